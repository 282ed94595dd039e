// The palettes a VGA BIOS loads when it sets a mode.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// Mode 13h: 16 text colours, 16 greys, nine 24-colour hue rings, 8 blacks.
std::array<uint8_t, 768> DefaultGraphicsPalette();

// Mode 03h: the 64 EGA colours in entries 0..63, black above.
std::array<uint8_t, 768> DefaultTextPalette();

// Mode 03h: the attribute controller's mapping of the 16 text colours to DAC entries.
inline constexpr std::array<uint8_t, 16> kTextAttributePalette = {
    0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace platform
