/*
 * Turns a 320x200 palette picture into escape sequences that draw it with two colours per
 * character cell. Restart lays out the grid and must run before Encode, since it sizes the tables
 * that Sample reads and fills. Encode then averages the pixels under each half cell, compares the
 * resulting cells with those sent before, and writes the differences through MoveTo, PutCell and
 * SetColours. Those three share a record of the terminal's colours and cursor that carries over
 * from frame to frame, so other output that changes either calls for a Restart.
 */
#include "half_block_encoder.h"

#include "crt.h"
#include "escapes.h"
#include "maths.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace terminal {
namespace {

constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580
constexpr std::string_view kFullBlock = "\xE2\x96\x88";       // U+2588

// The six levels of each component in xterm's colour cube (colours 16..231).
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

struct Lab {
  float l, a, b;
};

float CubeRoot(float x) { return static_cast<float>(present::Power(x, 1.0 / 3)); }

// A colour in Oklab: lightness and two axes of hue; distances there are as the eye sees.
Lab ToLab(raster::Rgb rgb) {
  const float r = present::SrgbLight(rgb.r), g = present::SrgbLight(rgb.g), b = present::SrgbLight(rgb.b);
  const float l = CubeRoot(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = CubeRoot(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = CubeRoot(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  // The coefficients of the last two rows sum to zero, and a grey has l = m = s, so its a and b
  // come out near 0.
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// Colours 16..255 in Oklab.
const std::array<Lab, 240>& XtermLab() {
  // Built once, on the first call; the index is the colour number less 16.
  static const std::array<Lab, 240> lab = [] {
    std::array<Lab, 240> table{};
    for (int i = 0; i < 216; ++i) {
      // Red changes slowest: i = 67 gives levels 1, 5, 1, which is (95, 255, 95), colour 83.
      table[i] = ToLab({static_cast<uint8_t>(kCubeLevels[i / 36]), static_cast<uint8_t>(kCubeLevels[i / 6 % 6]),
                        static_cast<uint8_t>(kCubeLevels[i % 6])});
    }
    for (int i = 0; i < 24; ++i) {
      // Greys from 8 to 238 in steps of 10, colours 232 to 255.
      const auto v = static_cast<uint8_t>(8 + 10 * i);
      table[216 + i] = ToLab({v, v, v});
    }
    return table;
  }();
  return lab;
}

constexpr size_t kNearestCached = 4096;

}  // namespace

ColorDepth ColorDepthFor(const char* colorterm) {
  if (colorterm == nullptr) return ColorDepth::Xterm256;
  const std::string_view value(colorterm);
  return value == "truecolor" || value == "24bit" ? ColorDepth::TrueColor : ColorDepth::Xterm256;
}

uint8_t NearestXterm256(raster::Rgb rgb) {
  const Lab want = ToLab(rgb);
  const std::array<Lab, 240>& lab = XtermLab();
  size_t best = 0;
  float best_distance = 1e30f;
  for (size_t k = 0; k < lab.size(); ++k) {
    const float dl = want.l - lab[k].l, da = want.a - lab[k].a, db = want.b - lab[k].b;
    // Squared distances order the same as true ones, so no root is taken; on a tie the lower
    // number stays.
    if (const float d = dl * dl + da * da + db * db; d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return static_cast<uint8_t>(16 + best);
}

void HalfBlockEncoder::Restart(const present::TerminalFit& fit) {
  fit_ = fit;
  // At most one cell per pixel column, and one half cell per pixel row: each then covers at least
  // one pixel, and Sample never divides by zero.
  width_ = std::clamp(fit.area.w / fit.cell_width, 1, platform::kGraphicsWidth);
  height_ = std::clamp(fit.area.h / fit.cell_height, 1, platform::kGraphicsHeight / 2);
  const int w = width_, halves = 2 * height_;
  column_start_.resize(w + 1);
  // Integer division spreads the remainder: 100 columns are 3 or 4 pixels wide (0, 3, 6, 9, 12,
  // 16...), and the last entry is exactly 320.
  for (int c = 0; c <= w; ++c) column_start_[c] = c * platform::kGraphicsWidth / w;
  half_start_.resize(halves + 1);
  for (int h = 0; h <= halves; ++h) half_start_[h] = h * platform::kGraphicsHeight / halves;
  wanted_.assign(static_cast<size_t>(w) * height_, Cell{});
  // Unknown equals no real colour, so each cell differs from it and is sent.
  shown_.assign(wanted_.size(), Cell{});
  clear_ = true;
}

HalfBlockEncoder::Colour HalfBlockEncoder::ToColour(raster::Rgb rgb) {
  const Colour rgb24 = (Colour{rgb.r} << 16) | (Colour{rgb.g} << 8) | rgb.b;
  if (depth_ == ColorDepth::TrueColor) return rgb24;
  if (nearest_.empty()) nearest_.resize(kNearestCached);
  // The product wraps to 32 bits and its top 12 pick one of the 4096 slots; a colliding colour
  // simply replaces the one there. An unused slot's key lies above any 24-bit colour, so it cannot
  // match.
  Nearest& cached = nearest_[(rgb24 * 2654435761u >> 20) % kNearestCached];
  if (cached.rgb != rgb24) cached = {rgb24, NearestXterm256(rgb)};
  return cached.colour;
}

// Each half cell takes the average of the pixels it covers.
void HalfBlockEncoder::Sample(const uint8_t* pixels, const platform::DacImage& dac) {
  const std::array<raster::Rgb, 256> palette = raster::PaletteRgb(dac);
  const int w = width_;
  for (int h = 0; h < 2 * height_; ++h) {
    const int y0 = half_start_[h], y1 = half_start_[h + 1];
    for (int c = 0; c < w; ++c) {
      const int x0 = column_start_[c], x1 = column_start_[c + 1];
      uint32_t r = 0, g = 0, b = 0;
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + y * platform::kGraphicsWidth;
        for (int x = x0; x < x1; ++x) {
          const raster::Rgb p = palette[row[x]];
          r += p.r;
          g += p.g;
          b += p.b;
        }
      }
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      // Adding n / 2 rounds to the nearest: a sum of 10 over 4 pixels gives 3, not 2.
      const raster::Rgb average{static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                                static_cast<uint8_t>((b + n / 2) / n)};
      Cell& cell = wanted_[(h / 2) * w + c];
      (h % 2 == 0 ? cell.top : cell.bottom) = ToColour(average);
    }
  }
}

void HalfBlockEncoder::Encode(const uint8_t* pixels, const platform::DacImage& dac, std::string& out) {
  Sample(pixels, dac);
  out += kSyncBegin;
  if (clear_) {
    // Everything around the picture is black; the picture's cells all follow.
    out += kResetColours;
    fg_ = kUnknown;
    bg_ = kUnknown;
    // The background must be set before the erase, which fills the screen with it.
    SetColours(fg_, ToColour({0, 0, 0}), out);
    out += kEraseScreen;
    // An unknown position makes the first move an absolute one.
    cursor_row_ = cursor_column_ = -1;
    std::fill(shown_.begin(), shown_.end(), Cell{});
    clear_ = false;
  }
  const int w = width_;
  for (int row = 0; row < height_; ++row) {
    for (int column = 0; column < w; ++column) {
      const size_t i = static_cast<size_t>(row) * w + column;
      // Cells are compared as the colours sent, so a pixel change that averages or maps to the
      // same colour costs nothing.
      if (wanted_[i] == shown_[i]) continue;
      MoveTo(fit_.row() + row, fit_.column() + column, out);
      PutCell(wanted_[i], out);
      shown_[i] = wanted_[i];
      // Writing a cell moves the cursor one column on, so a changed neighbour needs no move.
      ++cursor_column_;
    }
  }
  out += kSyncEnd;
}

// A cell of two colours is an upper half block. A cell of one colour needs only one of
// them right: a full block when the foreground already has it, else a space on it as the
// background. It looks the same and spares a colour code.
void HalfBlockEncoder::PutCell(const Cell& cell, std::string& out) {
  if (cell.top != cell.bottom) {
    SetColours(cell.top, cell.bottom, out);
    out += kUpperHalfBlock;
  } else if (cell.top == fg_ && cell.top != bg_) {
    out += kFullBlock;
  } else {
    // The foreground is left alone, as a space does not show it; if the background already
    // matches, no code is sent at all.
    SetColours(kUnknown, cell.top, out);
    out += ' ';
  }
}

void HalfBlockEncoder::MoveTo(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  if (row == cursor_row_ && column > cursor_column_) {
    out += kCsi;
    // A move of one needs no count, as that is the default.
    if (column - cursor_column_ > 1) AppendDecimal(column - cursor_column_, out);
    out += 'C';
  } else {
    out += kCsi;
    AppendDecimal(row + 1, out);
    // Column 1 is the default too: row 4, column 0 becomes "\x1b[5H".
    if (column > 0) {
      out += ';';
      AppendDecimal(column + 1, out);
    }
    out += 'H';
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void HalfBlockEncoder::SetColours(Colour fg, Colour bg, std::string& out) {
  // kUnknown as an argument means that this colour does not matter and stays as it is.
  const bool new_fg = fg != kUnknown && fg != fg_;
  const bool new_bg = bg != kUnknown && bg != bg_;
  if (!new_fg && !new_bg) return;
  out += kCsi;
  if (new_fg) AppendColour(38, fg, out);
  if (new_fg && new_bg) out += ';';
  if (new_bg) AppendColour(48, bg, out);
  out += 'm';
  if (new_fg) fg_ = fg;
  if (new_bg) bg_ = bg;
}

void HalfBlockEncoder::AppendColour(int selector, Colour colour, std::string& out) const {
  AppendDecimal(selector, out);
  if (depth_ == ColorDepth::Xterm256) {
    out += ";5;";
    AppendDecimal(static_cast<int>(colour), out);
    return;
  }
  // 0x336699 as a foreground becomes "38;2;51;102;153".
  out += ";2;";
  AppendDecimal(static_cast<int>(colour >> 16), out);
  out += ';';
  AppendDecimal(static_cast<int>((colour >> 8) & 0xFF), out);
  out += ';';
  AppendDecimal(static_cast<int>(colour & 0xFF), out);
}

}  // namespace terminal
