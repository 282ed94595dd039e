/*
 * Places a picture on an output by integer arithmetic alone, keeping no state between calls.
 * ScreenFit letterboxes the output and derives the covering factors from the resulting area.
 * PixelFit tries whole scales downwards and falls back on Letterbox43, while HalfBlockFit works in
 * cells and converts to half cells at the end.
 */
#include "fit.h"

#include <algorithm>

#include "pc_watch.h"

namespace present {

Rect Letterbox43(int width, int height) {
  if (width <= 0 || height <= 0) return Rect{};
  const int units = std::min(width / 4, height / 3);
  const int w = units * 4, h = units * 3;
  return Rect{(width - w) / 2, (height - h) / 2, w, h};
}

Scale CoverScale(int width, int height, int area_width, int area_height) {
  // Division rounded up: 320 dots over 1440 pixels give (1440 + 319) / 320 = 5. The size must not
  // be 0; an area of 0 gives 1.
  const auto cover = [](int size, int area) { return std::max(1, (area + size - 1) / size); };
  return Scale{cover(width, area_width), cover(height, area_height)};
}

Fit ScreenFit(int output_width, int output_height, int dots_wide, int dots_high) {
  const Rect area = Letterbox43(output_width, output_height);
  return Fit{area, dots_wide, dots_high, CoverScale(dots_wide, dots_high, area.w, area.h)};
}

TerminalFit PixelFit(const TerminalSize& size, PixelLimit limit) {
  TerminalFit fit;
  fit.columns = std::max(size.columns, 1);
  fit.rows = std::max(size.rows, 1);
  fit.cell_width = size.cell_width > 0 ? size.cell_width : kAssumedCellWidth;
  fit.cell_height = size.cell_height > 0 ? size.cell_height : kAssumedCellHeight;
  const PixelLimit most;
  limit.width = std::clamp(limit.width, 4, most.width);
  limit.height = std::clamp(limit.height, 3, most.height);
  const int area_width = fit.columns * fit.cell_width;
  const int area_height = std::max(size.rows - 1, 1) * fit.cell_height;
  Rect& a = fit.area;
  // Sets fit.area even when it returns false, because the offsets into the cell that the limit
  // test adds are computed from it.
  const auto place = [&](int w, int h) {
    a = Rect{std::max((area_width - w) / 2, 0), std::max((area_height - h) / 2, 0), w, h};
    return fit.x_offset() + w <= limit.width && fit.y_offset() + h <= limit.height;
  };
  constexpr int kWide = platform::kGraphicsWidth, kHigh = platform::kGraphicsWidth * 3 / 4;
  // The terminal's area bounds the first scale; the limit may still refuse it, and a smaller scale
  // moves the centred corner, so each one is placed and tested anew.
  for (int scale = std::min(area_width / kWide, area_height / kHigh); scale >= 1; --scale) {
    if (place(kWide * scale, kHigh * scale)) return fit;
  }
  // Smaller than 320x240: the largest 4:3 picture within the area and the limit, less
  // what an offset into a cell may add.
  const Rect letterbox = Letterbox43(std::min(area_width, limit.width - fit.cell_width + 1),
                                     std::min(area_height, limit.height - fit.cell_height + 1));
  // Raises the empty Rect that Letterbox43 gives for too small a space to 4x3.
  place(std::max(letterbox.w, 4), std::max(letterbox.h, 3));
  return fit;
}

TerminalFit HalfBlockFit(int columns, int rows) {
  TerminalFit fit;
  fit.columns = std::max(columns, 1);
  fit.rows = std::max(rows, 1);
  fit.cell_width = 1;
  fit.cell_height = 2;
  int width = fit.columns, height = fit.rows;  // in cells
  if (fit.columns != platform::kTextColumns || fit.rows != platform::kTextRows) {
    // Height first: 4:3 with square half cells is 8 columns for every 3 rows.
    height = std::min(fit.rows, platform::kGraphicsHeight / 2);
    width = (16 * height + 3) / 6;  // 8 * height / 3, rounded
    if (width > fit.columns) {
      width = fit.columns;
      // Too wide, so the height follows from the width: 40 columns by 24 rows first give 64 wide,
      // then 40 wide and 124 / 8 = 15 cells high.
      height = std::clamp((3 * width + 4) / 8, 1, fit.rows);
    }
    width = std::max(width, 1);
  }
  // Halving before doubling keeps y even, so the picture starts on a whole cell: 9 spare rows give
  // 4 cells, y = 8.
  fit.area = Rect{(fit.columns - width) / 2, (fit.rows - height) / 2 * 2, width, 2 * height};
  return fit;
}

}  // namespace present
