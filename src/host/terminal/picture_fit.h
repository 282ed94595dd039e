// Where a terminal that shows pictures puts the VGA's: the largest whole-number scale of
// 320x200 shown at 4:3 (320x240, the rows repeated as the window's nearest pass repeats
// them) that fits the terminal's cells, centred; and the picture made at that size.
#pragma once

#include <array>
#include <cstdint>

#include "pc_watch.h"
#include "vga_raster.h"

namespace terminal {

// A terminal's size in cells, and a cell's size in pixels.
struct TerminalSize {
  int columns = 80, rows = 24;
  int cell_width = 0, cell_height = 0;  // 0: not known
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A cell's size taken when the terminal tells none.
inline constexpr int kAssumedCellWidth = 8, kAssumedCellHeight = 16;

struct Placement {
  int width = 0, height = 0;     // the picture, in pixels
  int column = 0, row = 0;       // the cell holding its top left corner, from 0
  int x_offset = 0, y_offset = 0;  // pixels into that cell
  int cell_width = 0, cell_height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The picture's place on a terminal of `size`. The last row is left free: a picture that
// reaches it scrolls the screen in terminals that move the cursor below a picture. When
// even 320x240 does not fit, the largest 4:3 picture that does, at least 4x3.
Placement PlacementFor(const TerminalSize& size);

// The picture as the terminal is sent it: the VGA's dots (320x200, or 720x400 in text
// mode) scaled to the placement's size, nearest dot.
class ScaledPicture {
 public:
  // Makes `image` from `picture` at `width` x `height`.
  void Make(const platform::Picture& picture, int width, int height);
  const raster::IndexedImage& image() const { return image_; }
  // How many of the image's columns each dot spans, counted from its left edge: the
  // whole number that widens the dots to it, else 1.
  int dot_columns() const {
    return dots_.width > 0 && image_.width % dots_.width == 0 ? image_.width / dots_.width : 1;
  }

 private:
  raster::IndexedImage dots_;
  raster::IndexedImage image_;
  raster::NearestScaler scaler_;
};

}  // namespace terminal
