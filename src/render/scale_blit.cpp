#include "scale_blit.h"

#include <algorithm>

#include "frame_buffer.h"
#include "wide_stores.h"

namespace render {
namespace {

// `height` rows of `width` samples (`stride` apart) over the frame from `dest` on, each
// sample that is not 0 in place of the pixel under it. Run with the widest stores to be had.
[[gnu::always_inline]] inline void LaySamples(const uint8_t* samples, uint32_t stride, uint32_t width, uint32_t height,
                                              uint8_t* dest) {
  for (uint32_t k = 0; k < height; ++k) {
    uint8_t* __restrict row = dest + platform::kGraphicsWidth * k;
    const uint8_t* __restrict from = samples + k * stride;
    for (uint32_t j = 0; j < width; ++j) {
      const uint8_t under = row[j];  // read whatever the sample, so that rows go whole
      row[j] = from[j] != 0 ? from[j] : under;
    }
  }
}

}  // namespace

void ScaleBlitter::Sample(uint32_t dest_w, uint32_t dest_h, uint32_t visible_w, uint32_t visible_h) {
  dest_w_ = dest_w;
  dest_h_ = dest_h;
  visible_w_ = visible_w;
  visible_h_ = visible_h;
  const uint32_t x_step = (uint32_t{src_w_} << 16) / dest_w;
  const uint32_t y_step = (uint32_t{src_h_} << 16) / dest_h;
  stride_ = (visible_w + kLayStep - 1) / kLayStep * kLayStep;
  uint8_t* out = samples_.data();
  uint32_t row_accumulator = 0;
  for (uint32_t k = 0; k < visible_h; ++k) {
    const uint8_t* row = source_ + (row_accumulator >> 16) * src_w_;
    uint32_t column_accumulator = 0;  // 16-bit fraction, source column above it
    for (uint32_t j = 0; j < visible_w; ++j) {
      out[j] = row[column_accumulator >> 16];
      column_accumulator += x_step;
    }
    std::fill(out + visible_w, out + stride_, uint8_t{0});
    out += stride_;
    row_accumulator += y_step;
  }
}

void ScaleBlitter::ScaleBlit(uint8_t* screen, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  if (x2 < x1 || y2 < y1 || src_w_ == 0 || src_h_ == 0) return;
  if (x1 >= platform::kGraphicsWidth || y1 >= platform::kGraphicsHeight) return;
  const uint32_t dest_w = uint32_t{x2} - x1 + 1;
  const uint32_t dest_h = uint32_t{y2} - y1 + 1;
  const uint32_t visible_w = std::min<uint32_t>(dest_w, platform::kGraphicsWidth - x1);
  const uint32_t visible_h = std::min<uint32_t>(dest_h, platform::kGraphicsHeight - y1);
  if (dest_w != dest_w_ || dest_h != dest_h_ || visible_w != visible_w_ || visible_h != visible_h_) {
    Sample(dest_w, dest_h, visible_w, visible_h);
  }
  // Rows laid whole steps of the widest stores, up to the stride, where the frame's row
  // has room: the samples past the box are 0, so those pixels keep what they hold.
  const uint32_t lay_w = x1 + stride_ <= platform::kGraphicsWidth ? stride_ : visible_w;
  uint8_t* const dest = screen + platform::kGraphicsWidth * y1 + x1;
  WithWidestStores([&] { LaySamples(samples_.data(), stride_, lay_w, visible_h, dest); });
}

}  // namespace render
