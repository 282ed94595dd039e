#include "half_block_encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace terminal {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580
constexpr std::string_view kFullBlock = "\xE2\x96\x88";       // U+2588

// The six levels of each component in xterm's colour cube (colours 16..231).
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int NearestCubeLevel(int c) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(c - kCubeLevels[i]) < std::abs(c - kCubeLevels[best])) best = i;
  }
  return best;
}

int Distance(raster::Rgb a, int r, int g, int b) {
  const int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

void AppendNumber(int value, std::string& out) {
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

ColorDepth ColorDepthFor(const char* colorterm) {
  if (colorterm == nullptr) return ColorDepth::Xterm256;
  const std::string_view value(colorterm);
  return value == "truecolor" || value == "24bit" ? ColorDepth::TrueColor : ColorDepth::Xterm256;
}

uint8_t NearestXterm256(raster::Rgb rgb) {
  // The cube is a grid, so its nearest colour is the nearest level of each component.
  const int r = NearestCubeLevel(rgb.r), g = NearestCubeLevel(rgb.g), b = NearestCubeLevel(rgb.b);
  const int cube = 16 + 36 * r + 6 * g + b;
  const int cube_distance = Distance(rgb, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  // The greys 232..255 are 8, 18, ..., 238; the nearest is the one nearest the mean.
  const int mean = (rgb.r + rgb.g + rgb.b + 1) / 3;
  const int guess = std::clamp((mean - 8 + 5) / 10, 0, 23);
  int grey = guess, grey_distance = 1 << 30;
  for (int i = std::max(0, guess - 1); i <= std::min(23, guess + 1); ++i) {
    const int v = 8 + 10 * i;
    if (const int d = Distance(rgb, v, v, v); d < grey_distance) {
      grey = i;
      grey_distance = d;
    }
  }
  return static_cast<uint8_t>(grey_distance < cube_distance ? 232 + grey : cube);
}

void HalfBlockEncoder::Restart(const present::TerminalFit& fit) {
  fit_ = fit;
  width_ = std::clamp(fit.area.w / fit.cell_width, 1, platform::kGraphicsWidth);
  height_ = std::clamp(fit.area.h / fit.cell_height, 1, platform::kGraphicsHeight / 2);
  const int w = width_, halves = 2 * height_;
  column_start_.resize(w + 1);
  for (int c = 0; c <= w; ++c) column_start_[c] = c * platform::kGraphicsWidth / w;
  half_start_.resize(halves + 1);
  for (int h = 0; h <= halves; ++h) half_start_[h] = h * platform::kGraphicsHeight / halves;
  wanted_.assign(static_cast<size_t>(w) * height_, Cell{});
  shown_.assign(wanted_.size(), Cell{});
  clear_ = true;
}

HalfBlockEncoder::Colour HalfBlockEncoder::ToColour(raster::Rgb rgb) const {
  if (depth_ == ColorDepth::Xterm256) return NearestXterm256(rgb);
  return (Colour{rgb.r} << 16) | (Colour{rgb.g} << 8) | rgb.b;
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
    out += "\x1b[0m";
    fg_ = kUnknown;
    bg_ = kUnknown;
    SetColours(fg_, ToColour({0, 0, 0}), out);
    out += "\x1b[2J";
    cursor_row_ = cursor_column_ = -1;
    std::fill(shown_.begin(), shown_.end(), Cell{});
    clear_ = false;
  }
  const int w = width_;
  for (int row = 0; row < height_; ++row) {
    for (int column = 0; column < w; ++column) {
      const size_t i = static_cast<size_t>(row) * w + column;
      if (wanted_[i] == shown_[i]) continue;
      MoveTo(fit_.row() + row, fit_.column() + column, out);
      PutCell(wanted_[i], out);
      shown_[i] = wanted_[i];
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
    SetColours(kUnknown, cell.top, out);
    out += ' ';
  }
}

void HalfBlockEncoder::MoveTo(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  if (row == cursor_row_ && column > cursor_column_) {
    out += "\x1b[";
    if (column - cursor_column_ > 1) AppendNumber(column - cursor_column_, out);
    out += 'C';
  } else {
    out += "\x1b[";
    AppendNumber(row + 1, out);
    if (column > 0) {
      out += ';';
      AppendNumber(column + 1, out);
    }
    out += 'H';
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void HalfBlockEncoder::SetColours(Colour fg, Colour bg, std::string& out) {
  const bool new_fg = fg != kUnknown && fg != fg_;
  const bool new_bg = bg != kUnknown && bg != bg_;
  if (!new_fg && !new_bg) return;
  out += "\x1b[";
  if (new_fg) AppendColour(38, fg, out);
  if (new_fg && new_bg) out += ';';
  if (new_bg) AppendColour(48, bg, out);
  out += 'm';
  if (new_fg) fg_ = fg;
  if (new_bg) bg_ = bg;
}

void HalfBlockEncoder::AppendColour(int selector, Colour colour, std::string& out) const {
  AppendNumber(selector, out);
  if (depth_ == ColorDepth::Xterm256) {
    out += ";5;";
    AppendNumber(static_cast<int>(colour), out);
    return;
  }
  out += ";2;";
  AppendNumber(static_cast<int>(colour >> 16), out);
  out += ';';
  AppendNumber(static_cast<int>((colour >> 8) & 0xFF), out);
  out += ';';
  AppendNumber(static_cast<int>(colour & 0xFF), out);
}

}  // namespace terminal
