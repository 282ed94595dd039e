// Draws a one-byte-per-pixel bitmap stretched or shrunk into a box of the 320x200 frame,
// leaving out its transparent (0) pixels.
#pragma once

#include <array>
#include <cstdint>

#include "pc.h"

namespace render {

// Destination pixel (x1 + j, y1 + k) takes source pixel (j*x_step >> 16, k*y_step >> 16),
// with x_step = src_w*65536 / dest_w and y_step = src_h*65536 / dest_h truncated, unless that
// pixel is 0. Pixels that fall outside the frame are not drawn; an inverted box draws
// nothing.
//
// Which source column each destination column takes is worked out once per box width, and
// which source row each destination row takes once per box height, each a table: a size
// change costs the box's width plus its height in arithmetic. The show draws one bitmap at
// one size for hundreds of frames, so the samples of the box are kept and laid over the
// frame each time: at a size change they are copied out of the source through the tables,
// where the box is about as wide as the source as runs of columns that take consecutive
// source columns (each a stretch of a source row copied whole), where it is much narrower
// pixel by pixel.
class ScaleBlitter {
 public:
  // `source` must stay unchanged for the blitter's life; it is at most 255 wide.
  ScaleBlitter(const uint8_t* source, uint8_t src_w, uint8_t src_h)
      : source_(source), src_w_(src_w), src_h_(src_h) {}

  void ScaleBlit(uint8_t* screen, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

 private:
  // Columns first..first + length - 1 of the box take source columns from on.
  struct Run {
    uint16_t first, length, from;
  };

  void MapColumns(uint32_t dest_w);
  void MapRows(uint32_t dest_h);
  void Sample(uint32_t visible_w, uint32_t visible_h);

  const uint8_t* source_;
  uint8_t src_w_, src_h_;
  // The tables, for the box's first min(width, 320) columns and min(height, 200) rows: no
  // more can be seen.
  std::array<uint8_t, platform::kGraphicsWidth> columns_;  // each column's source column
  std::array<Run, platform::kGraphicsWidth> runs_;
  uint32_t run_count_ = 0;
  std::array<uint16_t, platform::kGraphicsHeight> row_starts_;  // offset of each row's source row
  uint32_t dest_w_ = 0, dest_h_ = 0;
  // Rows of samples are padded with 0 to whole steps of the widest stores.
  static constexpr uint32_t kLayStep = 32;
  // The samples of the visible part of the box, a row each stride_, padded with 0; only
  // what Sample wrote is read, so it is left unset (a small box touches only the pages it
  // needs).
  std::array<uint8_t, platform::kGraphicsHeight * platform::kGraphicsWidth> samples_;
  uint32_t stride_ = 0;
  uint32_t visible_w_ = 0, visible_h_ = 0;
  bool sampled_ = false;  // whether samples_ holds the box of the tables
};

}  // namespace render
