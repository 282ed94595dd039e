// Draws a one-byte-per-pixel bitmap stretched or shrunk into a box of the 320x200 frame,
// leaving out its transparent (0) pixels.
#pragma once

#include <array>
#include <cstdint>

#include "pc.h"

namespace render {

// Destination pixel (x1 + j, y1 + k) takes source pixel (j*x_step >> 16, k*y_step >> 16),
// with x_step = src_w*65536 / dest_w and y_step = src_h*65536 / dest_h truncated, unless that
// pixel is 0. Pixels that fall outside the frame are not drawn; an inverted box draws
// nothing.
//
// The show draws one constant bitmap at the same size for hundreds of frames, so the
// samples of the last box size are kept and only laid over the frame when it comes again.
class ScaleBlitter {
 public:
  // `source` must stay unchanged for the blitter's life.
  ScaleBlitter(const uint8_t* source, uint8_t src_w, uint8_t src_h)
      : source_(source), src_w_(src_w), src_h_(src_h) {}

  void ScaleBlit(uint8_t* screen, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

 private:
  void Sample(uint32_t dest_w, uint32_t dest_h, uint32_t visible_w, uint32_t visible_h);

  const uint8_t* source_;
  uint8_t src_w_, src_h_;
  // Rows of samples are padded with 0 to whole steps of the widest stores.
  static constexpr uint32_t kLayStep = 32;
  // The samples of the visible part of the last box, a row each stride_, padded with 0;
  // only what Sample wrote is read, so it is left unset (a small box touches only the
  // pages it needs).
  std::array<uint8_t, platform::kGraphicsHeight * platform::kGraphicsWidth> samples_;
  uint32_t stride_ = 0;
  uint32_t dest_w_ = 0, dest_h_ = 0, visible_w_ = 0, visible_h_ = 0;
};

}  // namespace render
