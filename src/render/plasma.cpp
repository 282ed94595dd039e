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
}

void Plasma::DrawPlasma(uint8_t* screen) {
  fall_phase_ = static_cast<uint8_t>(fall_phase_ - 2);
  rise_phase_ = static_cast<uint8_t>(rise_phase_ + 1);
  uint8_t row_phase = rise_phase_;
  alignas(16) uint8_t row[320];
  for (int r = 49; r >= 1; --r) {
    row_phase = static_cast<uint8_t>(row_phase + 1);
    const uint8_t a = shift_table_[static_cast<uint8_t>(fall_phase_ + r)];
    const uint8_t b = shift_table_[row_phase];
    const uint8_t w = wave_table_[2 * r];
    const uint8_t offset = static_cast<uint8_t>(a + b);
    for (int c = 0; c < 80; ++c) {
      const auto v = static_cast<uint8_t>(wave_table_[static_cast<uint8_t>(offset + 2 * c)] + w);
      const uint32_t colour = (v >> 1) + 127u;
      const uint32_t four = colour * 0x01010101u;
      std::memcpy(row + 4 * c, &four, 4);
    }
    uint8_t* block_row = screen + 1280 * r;
    for (int dy = 0; dy < 4; ++dy) std::memcpy(block_row + 320 * dy, row, 320);
  }
}

}  // namespace render
