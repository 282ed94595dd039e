#include "vga_palettes.h"

namespace platform {
namespace {

// An EGA colour number: bits 0..2 blue, green, red at two thirds, bits 3..5 at one third.
void SetEga(std::array<uint8_t, 768>& dac, int entry, int ega) {
  for (int c = 0; c < 3; ++c) {
    const int primary = (ega >> (2 - c)) & 1;
    const int secondary = (ega >> (5 - c)) & 1;
    dac[entry * 3 + c] = static_cast<uint8_t>(42 * primary + 21 * secondary);
  }
}

}  // namespace

std::array<uint8_t, 768> DefaultTextPalette() {
  std::array<uint8_t, 768> dac{};
  for (int i = 0; i < 64; ++i) SetEga(dac, i, i);
  return dac;
}

std::array<uint8_t, 768> DefaultGraphicsPalette() {
  std::array<uint8_t, 768> dac{};
  // The 16 text colours as the attribute controller maps them.
  for (int i = 0; i < 16; ++i) SetEga(dac, i, kTextAttributePalette[i]);
  static constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) dac[(16 + i) * 3 + c] = kGreys[i];
  }
  // Hue rings: three intensities, each at three saturations. Each ring runs blue,
  // magenta, red, yellow, green, cyan and back, four steps between neighbours.
  static constexpr uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int entry = 32;
  for (const auto& level : kLevels) {
    const uint8_t lo = level[0], hi = level[4];
    for (int step = 0; step < 24; ++step) {
      const int leg = step / 4, k = step % 4;
      const uint8_t up = level[k], down = level[4 - k];
      uint8_t r = lo, g = lo, b = lo;
      switch (leg) {
        case 0: r = up; b = hi; break;    // blue -> magenta
        case 1: r = hi; b = down; break;  // magenta -> red
        case 2: r = hi; g = up; break;    // red -> yellow
        case 3: r = down; g = hi; break;  // yellow -> green
        case 4: g = hi; b = up; break;    // green -> cyan
        default: g = down; b = hi; break; // cyan -> blue
      }
      dac[entry * 3] = r;
      dac[entry * 3 + 1] = g;
      dac[entry * 3 + 2] = b;
      ++entry;
    }
  }
  return dac;  // entries 248..255 stay black
}

}  // namespace platform
