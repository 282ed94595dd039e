#include "plasma.h"

#include <cmath>
#include <cstring>

namespace render {

void Plasma::BuildWaveTables() {
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin(i / 41.0);
    wave_table_[i] = static_cast<uint8_t>(std::lround(s * 63.0 + 64.0));
    shift_table_[i] = static_cast<uint8_t>(std::lround(s * 127.0));
  }
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < 128 + kBlockColumns; ++k) stride_two_[p][k] = wave_table_[(2 * k + p) & 255];
  }
}

void Plasma::DrawPlasma(uint8_t* screen) {
  fall_phase_ = static_cast<uint8_t>(fall_phase_ - 2);
  rise_phase_ = static_cast<uint8_t>(rise_phase_ + 1);
  uint8_t row_phase = rise_phase_;
  for (int r = kBlockRows - 1; r >= 1; --r) {  // block row 0 is never drawn
    row_phase = static_cast<uint8_t>(row_phase + 1);
    const uint8_t a = shift_table_[static_cast<uint8_t>(fall_phase_ + r)];
    const uint8_t b = shift_table_[row_phase];
    const uint8_t w = wave_table_[2 * r];
    // Block c reads wave_table_[(a + b + 2c) mod 256]: a run of stride_two_.
    const uint8_t offset = static_cast<uint8_t>(a + b);
    const uint8_t* wave = &stride_two_[offset & 1][offset >> 1];
    uint8_t colours[kBlockColumns];
    for (int c = 0; c < kBlockColumns; ++c) {
      const auto v = static_cast<uint8_t>(wave[c] + w);  // at most 254: never wraps
      colours[c] = static_cast<uint8_t>((v >> 1) + 127);
    }
    uint8_t* block_row = screen + kBlock * platform::kGraphicsWidth * r;
    for (int dy = 0; dy < kBlock; ++dy) {
      uint8_t* line = block_row + platform::kGraphicsWidth * dy;
      for (int c = 0; c < kBlockColumns; ++c) {
        const uint32_t four = colours[c] * 0x01010101u;  // the block's 4 pixels in one store
        std::memcpy(line + 4 * c, &four, 4);
      }
    }
  }
}

}  // namespace render
