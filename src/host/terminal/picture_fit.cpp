/*
 * Fits a 4:3 picture into a terminal's pixel area, splitting its corner into a cell and an offset
 * inside that cell, and renders pictures at the chosen size.
 */
#include "picture_fit.h"

#include <algorithm>

namespace terminal {

Placement PlacementFor(const TerminalSize& size) {
  Placement p;
  p.cell_width = size.cell_width > 0 ? size.cell_width : kAssumedCellWidth;
  p.cell_height = size.cell_height > 0 ? size.cell_height : kAssumedCellHeight;
  const int area_width = std::max(size.columns, 1) * p.cell_width;
  const int area_height = std::max(size.rows - 1, 1) * p.cell_height;
  constexpr int kWide = platform::kGraphicsWidth, kHigh = platform::kGraphicsWidth * 3 / 4;
  // 100x30 cells of 9x18 leave 900x522 pixels: scale 2, 640x480. The corner at (130, 21) is column
  // 14 plus 4 pixels, row 1 plus 3.
  if (const int scale = std::min(area_width / kWide, area_height / kHigh); scale >= 1) {
    p.width = kWide * scale;
    p.height = kHigh * scale;
  } else {
    const raster::Rect fit = raster::Letterbox43(area_width, area_height);
    p.width = std::max(fit.w, 4);
    p.height = std::max(fit.h, 3);
  }
  // The 4x3 minimum can exceed a tiny area, so negative margins become 0.
  const int x = std::max((area_width - p.width) / 2, 0), y = std::max((area_height - p.height) / 2, 0);
  p.column = x / p.cell_width;
  p.x_offset = x % p.cell_width;
  p.row = y / p.cell_height;
  p.y_offset = y % p.cell_height;
  return p;
}

void ScaledPicture::Make(const platform::Picture& picture, int width, int height) {
  raster::Rasterize(picture, raster::BlinkPhaseOn(picture.time_us), raster::CursorPhaseOn(picture.time_us), dots_);
  scaler_.Scale(dots_, width, height, image_);
}

}  // namespace terminal
