// Mode 13h frames as terminal output: each character cell is an upper half block whose
// foreground is the upper pixel and whose background is the lower one. The encoder keeps
// what the terminal was last sent and sends only the cells that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fit.h"
#include "pc_watch.h"
#include "vga_raster.h"

namespace terminal {

enum class ColorDepth { TrueColor, Xterm256 };

// 24-bit colour when COLORTERM says "truecolor" or "24bit" (`colorterm` may be null).
ColorDepth ColorDepthFor(const char* colorterm);

// The colour of xterm's 256 (one of 16..255: the 6x6x6 cube and the grey ramp; 0..15 are
// left out because every terminal theme paints them differently) nearest to `rgb` as the
// eye sees them (in the Oklab space), so that a dark blue stays a blue where one is near
// enough, where the nearest in RGB is a grey.
uint8_t NearestXterm256(raster::Rgb rgb);

class HalfBlockEncoder {
 public:
  explicit HalfBlockEncoder(ColorDepth depth) : depth_(depth) {}

  // Starts over on a terminal whose contents are unknown, the picture at `fit` (in half
  // cells: present::HalfBlockFit): the next frame clears it to black and sends every cell
  // of the picture.
  void Restart(const present::TerminalFit& fit);

  // Appends to `out` what brings the terminal from the last frame to this one (`pixels`
  // are 320x200 DAC indices), inside the synchronized-output brackets.
  void Encode(const uint8_t* pixels, const platform::DacImage& dac, std::string& out);

  const present::TerminalFit& fit() const { return fit_; }

 private:
  // A colour as the terminal is told it: 0xRRGGBB, or an xterm colour number.
  using Colour = uint32_t;
  static constexpr Colour kUnknown = 0xFFFFFFFF;
  struct Cell {
    Colour top = kUnknown, bottom = kUnknown;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  void Sample(const uint8_t* pixels, const platform::DacImage& dac);
  Colour ToColour(raster::Rgb rgb);
  void PutCell(const Cell& cell, std::string& out);
  void MoveTo(int row, int column, std::string& out);
  void SetColours(Colour fg, Colour bg, std::string& out);
  void AppendColour(int selector, Colour colour, std::string& out) const;

  ColorDepth depth_;
  // The nearest of xterm's colours, for the colours met lately (a direct-mapped cache).
  struct Nearest {
    uint32_t rgb = 0xFFFFFFFF;
    uint8_t colour = 0;
  };
  std::vector<Nearest> nearest_;
  present::TerminalFit fit_;
  int width_ = 1, height_ = 1;     // the picture, in cells
  std::vector<int> column_start_;  // width + 1 pixel columns: where each cell column begins
  std::vector<int> half_start_;    // 2 * height + 1 pixel rows: where each half row begins
  std::vector<Cell> wanted_;       // this frame, per picture cell
  std::vector<Cell> shown_;        // what the terminal shows
  bool clear_ = true;

  // The terminal's state while a frame is written.
  Colour fg_ = kUnknown, bg_ = kUnknown;
  int cursor_row_ = -1, cursor_column_ = -1;  // -1: not known
};

}  // namespace terminal
