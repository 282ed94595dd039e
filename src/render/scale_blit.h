// Draws a one-byte-per-pixel bitmap stretched or shrunk into a box of the 320x200 frame,
// leaving out its transparent (0) pixels.
#pragma once

#include <cstdint>

namespace render {

// Destination pixel (x1 + j, y1 + k) takes source pixel (j*xStep >> 16, k*yStep >> 16)
// with xStep = srcW*65536 / destW and yStep = srcH*65536 / destH, truncated. Pixels that
// fall outside the frame are not drawn; an inverted box draws nothing.
void ScaleBlit(uint8_t* screen, const uint8_t* source, uint8_t src_w, uint8_t src_h, uint16_t x1,
               uint16_t y1, uint16_t x2, uint16_t y2);

}  // namespace render
