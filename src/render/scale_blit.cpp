#include "scale_blit.h"

#include <algorithm>

#include "frame_buffer.h"

namespace render {

void ScaleBlit(uint8_t* screen, const uint8_t* source, uint8_t src_w, uint8_t src_h, uint16_t x1,
               uint16_t y1, uint16_t x2, uint16_t y2) {
  if (x2 < x1 || y2 < y1 || src_w == 0 || src_h == 0) return;
  const uint32_t dest_w = uint32_t{x2} - x1 + 1;
  const uint32_t dest_h = uint32_t{y2} - y1 + 1;
  const uint32_t x_step = (uint32_t{src_w} << 16) / dest_w;
  const uint32_t y_step = (uint32_t{src_h} << 16) / dest_h;
  if (x1 >= kScreenWidth || y1 >= kScreenHeight) return;
  const uint32_t visible_w = std::min<uint32_t>(dest_w, kScreenWidth - x1);
  const uint32_t visible_h = std::min<uint32_t>(dest_h, kScreenHeight - y1);
  uint8_t* dest = screen + kScreenWidth * y1 + x1;
  uint32_t row_accumulator = 0;
  for (uint32_t k = 0; k < visible_h; ++k) {
    const uint8_t* row = source + (row_accumulator >> 16) * src_w;
    uint32_t column_accumulator = 0;
    for (uint32_t j = 0; j < visible_w; ++j) {
      const uint8_t pixel = row[column_accumulator >> 16];
      if (pixel != 0) dest[j] = pixel;
      column_accumulator += x_step;
    }
    dest += kScreenWidth;
    row_accumulator += y_step;
  }
}

}  // namespace render
