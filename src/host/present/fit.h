// Where a picture goes on each kind of output, in one place: the window and the page, the
// terminals, the recordings. Every fit says which rectangle of the output the picture
// fills and, with the picture's own size, by how much it is enlarged there: all that a
// pass drawing at the output's size needs.
#pragma once

namespace present {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Scale {
  int x = 1, y = 1;
  friend constexpr bool operator==(const Scale&, const Scale&) = default;
};

// The largest 4:3 rectangle centred in a width x height area: 4k x 3k dots for the
// largest whole k that fits, its offsets rounded down.
Rect Letterbox43(int width, int height);

// The smallest whole factors by which a width x height picture covers an area of
// area_width x area_height (at least 1 each).
Scale CoverScale(int width, int height, int area_width, int area_height);

// A picture of dots_wide x dots_high on an output.
struct Fit {
  Rect area;                         // where it goes, in the output's pixels
  int dots_wide = 0, dots_high = 0;  // the picture's own size
  Scale cover;                       // whole factors by which its dots cover the area
  // Output pixels per dot, along each axis.
  double scale_x() const { return dots_wide > 0 ? static_cast<double>(area.w) / dots_wide : 0; }
  double scale_y() const { return dots_high > 0 ? static_cast<double>(area.h) / dots_high : 0; }
};

// On a screen (the window's drawable, the page's canvas): the largest 4:3 area, centred,
// black around it, as a VGA monitor fills its screen whatever the mode's dots. (A
// recording's picture fills its whole frame, of the size the user chose.)
Fit ScreenFit(int output_width, int output_height, int dots_wide, int dots_high);

// A terminal's size in cells, and a cell's size in pixels.
struct TerminalSize {
  int columns = 80, rows = 24;
  int cell_width = 0, cell_height = 0;  // 0: not known
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A cell's size taken when the terminal tells none.
inline constexpr int kAssumedCellWidth = 8, kAssumedCellHeight = 16;

// A picture's place on a terminal: its rectangle in pixels from the terminal's top left,
// on the grid of the terminal's cells.
struct TerminalFit {
  int columns = 0, rows = 0;            // the terminal, in cells
  int cell_width = 1, cell_height = 1;  // a cell, in pixels
  Rect area;                            // the picture, in pixels
  // The cell holding the picture's top left corner, from 0, and how far into it.
  int column() const { return area.x / cell_width; }
  int row() const { return area.y / cell_height; }
  int x_offset() const { return area.x % cell_width; }
  int y_offset() const { return area.y % cell_height; }
  friend bool operator==(const TerminalFit&, const TerminalFit&) = default;
};

// The largest picture a terminal takes, in pixels: a sixel image starts at the top left of
// a cell, so the picture and its offset into its first cell count. None is larger than
// 7680x4320, whatever the terminal says.
struct PixelLimit {
  int width = 7680, height = 4320;
  friend constexpr bool operator==(const PixelLimit&, const PixelLimit&) = default;
};

// For a terminal that shows pictures (sixel, kitty graphics): the largest whole-number
// scale of 320x200 shown at 4:3 (320x240, the rows repeated as the window's nearest pass
// repeats them) that fits the terminal's cells and its limit, centred. The last row is
// left free: a picture that reaches it scrolls the screen in terminals that move the
// cursor below a picture. When even 320x240 does not fit, the largest 4:3 picture that
// does, at least 4x3.
TerminalFit PixelFit(const TerminalSize& size, PixelLimit limit = {});

// For colour half blocks, whose pixels are half cells (a cell 1 x 2 of them): the largest
// 4:3 picture (a cell taken as twice as tall as wide, so a half cell is square), centred,
// at most one pixel per half cell, in whole cells; on a terminal of exactly 80x25, the
// whole terminal, one 4x4 block of pixels per half cell.
TerminalFit HalfBlockFit(int columns, int rows);

}  // namespace present
