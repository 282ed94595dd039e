// What each frame of a GIF recording stores. Every frame stores only the rectangle that
// changed and is left on screen under the next one. A pixel in it that stays as it was
// is written as the transparent index, or in its colour when the frame needs that colour
// anyway (so that the frame's indices, and its codes, stay few). Two ways are weighed,
// by how many runs of one index each makes: every such pixel in its colour, and runs of
// them transparent wherever that makes fewer runs; when neither has clearly fewer, both
// are coded and the shorter kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit.h"
#include "gif_format.h"
#include "gif_lzw.h"
#include "gif_palette.h"
#include "vga_raster.h"

namespace record {

class GifFramePlan {
 public:
  GifFramePlan(int width, int height);

  // The rectangle around every pixel whose colour changed, from what the GIF shows so
  // far to `image` in the colours `rgb` (0xRRGGBB); false when none did.
  bool FindChange(const raster::IndexedImage& image, const std::array<uint32_t, 256>& rgb, present::Rect& rect);
  // Takes the pixels of the rectangle FindChange found: `needed` gets the DAC entries
  // the changed ones take; true when some pixel stays as it was (and so may be
  // transparent). What the GIF shows becomes the picture.
  bool Take(const raster::IndexedImage& image, const std::array<uint32_t, 256>& rgb, const present::Rect& rect,
            std::array<bool, 256>& needed);
  // Codes the pixels taken into `frame`'s data, with its table, transparent index and
  // code size and the entries' `indices` (GifPalette::Pick).
  void Code(const GifFrameIndices& indices, GifFrame& frame);

 private:
  struct Run {
    size_t start, length;
    size_t cost[2] = {};
    uint8_t from[2] = {};
  };
  // A run's index written as option 0 (its colour) or 1 (transparent).
  uint8_t Symbol(const Run& run, int option, int transparent) const {
    return static_cast<uint8_t>(option == 0 ? pixels_[run.start] : transparent);
  }
  // The fewest changes of index along the frame of pixels_ (whose runs are runs_) when
  // runs of pixels that stay may be written as the transparent index; then that frame,
  // into symbols_.
  size_t ClearRunChanges(int transparent);
  void WriteClearRuns(int transparent);

  int width_, height_;
  std::vector<uint32_t> canvas_;  // what the GIF shows so far, as 0xRRGGBB
  std::vector<uint8_t> repeats_;  // for each row of a moment: the same as the row above
  std::vector<uint16_t> pixels_;  // the frame's indices, kKept on those that may be transparent
  std::vector<uint8_t> symbols_;  // the frame as coded
  std::vector<Run> runs_;
  GifLzw lzw_;
  std::vector<uint8_t> trial_;
};

}  // namespace record
