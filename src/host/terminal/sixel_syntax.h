// The pieces of a sixel image as the encoder writes them, and what each costs in bytes:
// the image's start and size, colour selections and definitions, runs of one sixel.
#pragma once

#include <cstdint>
#include <string>

namespace terminal {

// The rows of pixels a band of sixels covers.
inline constexpr int kSixelBand = 6;
// Between the passes over one band (back to its left edge), and between bands.
inline constexpr char kSixelReturn = '$', kSixelNextBand = '-';

// A 6-bit DAC component as a sixel colour's percentage: (c * 100 + 31) / 63. The 101
// percentages resolve all 64 levels, so the terminal's colour maps back to the DAC's.
constexpr int SixelPercent(uint8_t c) { return ((c & 0x3F) * 100 + 31) / 63; }

// The image's start, with its size in pixels (a pixel's aspect 1:1).
void AppendSixelStart(int width, int height, std::string& out);

// `count` sixels of `code`, as a repeat when that is shorter.
void AppendRun(char code, int count, std::string& out);
// The bytes of `count` sixels of one kind, as AppendRun writes them.
int RunBytes(int count);

// Selects colour register `colour`; with `define`, gives it the colour `rgb18` (6 bits a
// component, red highest) first.
void AppendSelect(int colour, bool define, int32_t rgb18, std::string& out);
// The bytes of a selection without a definition.
int SelectBytes(int colour);

}  // namespace terminal
