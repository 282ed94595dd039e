// Where the logo is drawn in each frame of the zoom-in, hold, bounce and zoom-out. All of
// it is constexpr, so that the show's length can be worked out by the compiler.
#pragma once

#include <array>
#include <cstdint>

#include "pc.h"

namespace intro {

// Inclusive corners, in pixels of the 320x200 frame.
struct Box {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend constexpr bool operator==(const Box&, const Box&) = default;
};

inline constexpr Box kHoldBox{38, 71, 282, 129};

// The box for `zoom`: 2t - 1 wide with t = Trunc(4 zoom), 2u + 1 high with
// u = Trunc(zoom - 1), centred on column 160, row 100.
constexpr Box LogoBoxFromZoom(double zoom) {
  const auto t = static_cast<int>(4.0 * zoom);  // truncation toward zero
  const auto u = static_cast<int>(zoom - 1.0);
  return Box{static_cast<uint16_t>(161 - t), static_cast<uint16_t>(100 - u),
             static_cast<uint16_t>(t + 159), static_cast<uint16_t>(u + 100)};
}

// The six legs of the bounce, named for where each takes the logo from the hold box, and
// Done after the last; bounce_state() gives their numbers, 0 to 6.
enum class BounceLeg : uint8_t { ToLeftEdge, ToTop, ToRightEdge, BackToLeftEdge, ToBottom, BackUp, Done };

// What ends a leg: a corner of the box against a line.
enum class Turn : uint8_t {
  LeftAt,       // x1 = at
  TopAt,        // y1 = at
  RightAt,      // x2 = at
  BottomAt,     // y2 = at
  TopAbove,     // y1 < at
};

struct BounceLegRule {
  Turn turn;
  uint16_t at;
  int8_t dx, dy;  // the move of each frame on the leg, to both x and to both y
};

// ToLeftEdge: up and left to the left edge. ToTop: up and right to row 4, the plasma's
// first. ToRightEdge: down and right to one pixel past the right edge. BackToLeftEdge:
// down and left. ToBottom: down and right to one row past the bottom. BackUp: steeply up
// and right until above the hold box's top row.
inline constexpr std::array<BounceLegRule, 6> kBounceLegs = {{
    {Turn::LeftAt, 0, -1, -1},
    {Turn::TopAt, 4, +1, -1},
    {Turn::RightAt, platform::kGraphicsWidth, +1, +1},
    {Turn::LeftAt, 0, -1, +1},
    {Turn::BottomAt, platform::kGraphicsHeight, +1, +1},
    {Turn::TopAbove, kHoldBox.y1, +1, -3},
}};

class LogoMotion {
 public:
  constexpr void StartZoom() { zoom_ = 1.0; }
  // zoom := zoom*0.1 + zoom, and zoom := zoom - zoom*0.1, the product rounded first.
  constexpr void ZoomInStep() {
    const double p = zoom_ * 0.1;
    zoom_ = p + zoom_;
  }
  constexpr void ZoomOutStep() {
    const double p = zoom_ * 0.1;
    zoom_ = zoom_ - p;
  }
  constexpr void StartHold() { SetBox(kHoldBox); }
  constexpr void StartBounce() { leg_ = BounceLeg::ToLeftEdge; }
  // Tests the turns of the six legs in order, each seeing the leg the ones before it left,
  // then moves the box one step along the leg that holds now.
  constexpr void BounceStep() {
    for (uint8_t leg = 0; leg < kBounceLegs.size(); ++leg) {
      if (static_cast<uint8_t>(leg_) == leg && Reached(kBounceLegs[leg])) leg_ = static_cast<BounceLeg>(leg + 1);
    }
    if (leg_ == BounceLeg::Done) return;
    const BounceLegRule& rule = kBounceLegs[static_cast<uint8_t>(leg_)];
    x1_ = static_cast<uint16_t>(x1_ + rule.dx);
    x2_ = static_cast<uint16_t>(x2_ + rule.dx);
    y1_ = static_cast<uint8_t>(y1_ + rule.dy);
    y2_ = static_cast<uint8_t>(y2_ + rule.dy);
  }

  constexpr double zoom() const { return zoom_; }
  constexpr Box logo_box() const { return Box{x1_, y1_, x2_, y2_}; }
  constexpr BounceLeg leg() const { return leg_; }
  constexpr int16_t bounce_state() const { return static_cast<int16_t>(leg_); }

 private:
  constexpr void SetBox(const Box& box) {
    x1_ = box.x1;
    y1_ = static_cast<uint8_t>(box.y1);
    x2_ = box.x2;
    y2_ = static_cast<uint8_t>(box.y2);
  }
  constexpr bool Reached(const BounceLegRule& rule) const {
    switch (rule.turn) {
      case Turn::LeftAt: return x1_ == rule.at;
      case Turn::TopAt: return y1_ == rule.at;
      case Turn::RightAt: return x2_ == rule.at;
      case Turn::BottomAt: return y2_ == rule.at;
      case Turn::TopAbove: return y1_ < rule.at;
    }
    return false;
  }

  double zoom_ = 0.0;
  uint16_t x1_ = 0, x2_ = 0;  // stored as 16-bit words
  uint8_t y1_ = 0, y2_ = 0;   // and the rows as bytes
  BounceLeg leg_ = BounceLeg::ToLeftEdge;
};

}  // namespace intro
