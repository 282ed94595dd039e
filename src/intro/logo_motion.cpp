/*
 * Moves the logo in two separate ways. The zoom steps change zoom_, from which LogoBoxFromZoom
 * works out a centred box. BounceStep instead shifts the stored box that SetBox placed, without
 * changing its size.
 */
#include "logo_motion.h"

namespace intro {

Box LogoBoxFromZoom(double zoom) {
  // At zoom 30.91, where the zoom-in ends, t is 123 and u is 29: the box is 38,71 to 282,129, the
  // same as kHoldBox, so the logo does not jump.
  const auto t = static_cast<int>(4.0 * zoom);    // truncation toward zero
  const auto u = static_cast<int>(zoom - 1.0);
  return Box{static_cast<uint16_t>(161 - t), static_cast<uint16_t>(100 - u),
             static_cast<uint16_t>(t + 159), static_cast<uint16_t>(u + 100)};
}

void LogoMotion::ZoomInStep() {
  const double p = zoom_ * 0.1;
  zoom_ = p + zoom_;
}

void LogoMotion::ZoomOutStep() {
  const double p = zoom_ * 0.1;
  zoom_ = zoom_ - p;
}

void LogoMotion::SetBox(const Box& box) {
  x1_ = box.x1;
  y1_ = static_cast<uint8_t>(box.y1);
  x2_ = box.x2;
  y2_ = static_cast<uint8_t>(box.y2);
}

void LogoMotion::BounceStep() {
  if (bounce_state_ == 0 && x1_ == 0) bounce_state_ = 1;
  if (bounce_state_ == 1 && y1_ == 4) bounce_state_ = 2;
  if (bounce_state_ == 2 && x2_ == 320) bounce_state_ = 3;
  if (bounce_state_ == 3 && x1_ == 0) bounce_state_ = 4;
  if (bounce_state_ == 4 && y2_ == 200) bounce_state_ = 5;
  // Leg 5 climbs three rows a frame, from 142 down to 73 and then 70, and never meets 71 exactly;
  // hence less-than here, not equality.
  if (bounce_state_ == 5 && y1_ < 71) bounce_state_ = 6;

  static constexpr int kMoves[7][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {1, 1}, {1, -3}, {0, 0}};
  const int dx = kMoves[bounce_state_][0], dy = kMoves[bounce_state_][1];
  x1_ = static_cast<uint16_t>(x1_ + dx);
  x2_ = static_cast<uint16_t>(x2_ + dx);
  y1_ = static_cast<uint8_t>(y1_ + dy);
  y2_ = static_cast<uint8_t>(y2_ + dy);
}

}  // namespace intro
