// Where the logo is drawn in each frame of the zoom-in, hold, bounce and zoom-out.
#pragma once

#include <cstdint>

namespace intro {

// Inclusive corners in VirtualScreen pixels.
struct Box {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend constexpr bool operator==(const Box&, const Box&) = default;
};

inline constexpr Box kHoldBox{38, 71, 282, 129};

// The box for a zoom: 2t - 1 wide with t = Trunc(4 Zoom), 2u + 1 high with
// u = Trunc(Zoom - 1), centred on column 160, row 100.
Box LogoBoxFromZoom(double zoom);

class LogoMotion {
 public:
  static constexpr int16_t kBounceDone = 6;

  void StartZoom() { zoom_ = 1.0; }
  // Zoom := Zoom*0.1 + Zoom, and Zoom := Zoom - Zoom*0.1, the product rounded first.
  void ZoomInStep();
  void ZoomOutStep();
  void StartHold() { SetBox(kHoldBox); }
  void StartBounce() { bounce_state_ = 0; }
  // Tests the six turns of the path in order, then moves the box one step.
  void BounceStep();

  double zoom() const { return zoom_; }
  Box logo_box() const { return Box{x1_, y1_, x2_, y2_}; }
  int16_t bounce_state() const { return bounce_state_; }

 private:
  void SetBox(const Box& box);

  double zoom_ = 0.0;
  uint16_t x1_ = 0, x2_ = 0;  // stored as 16-bit words
  uint8_t y1_ = 0, y2_ = 0;   // and the rows as bytes
  int16_t bounce_state_ = 0;
};

}  // namespace intro
