// 8-bit palette PNGs: every pixel a DAC entry, the palette the DAC in 8 bits; and RGB
// PNGs, for pictures drawn in more colours than the DAC's (the CRT look).
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pc_watch.h"
#include "status.h"
#include "vga_raster.h"

namespace record {

struct PngOptions {
  // A pHYs chunk giving the pixels the 5:6 shape (5 wide, 6 high) a 320x200 picture has
  // on a 4:3 monitor.
  bool vga_pixel_aspect = false;
  int compression = 6;  // zlib level, 0..9
  // Most rows repeat the one above (a picture enlarged, or the plasma's blocks): each row
  // is stored as its difference from the one above (filter Up), a repeated row all 0, and
  // zlib looks only for runs of a byte (Z_RLE): smaller and quicker for such pictures.
  bool rows_repeat = false;
};

// Loads libpng, once, for the pictures to come; a failure says it is missing. Writers
// that know they will write pictures call it as they open, to fail before a run.
host::Status LoadPngWriter();

// Writes pictures one after another, keeping the encoder's memory from one to the next:
// libpng (and zlib under it) is given its memory from one block, taken in order and all
// given back when the picture is written. The first picture sizes the block; the pictures
// after it ask nothing of the process's allocator, so the heap neither shrinks nor grows
// between them and their pages are touched once.
class PngWriter {
 public:
  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes `image` with the 256 colours of `dac` to `file`. Failures name `path`, the
  // file's name in messages.
  host::Status Write(FILE* file, const std::string& path, const raster::IndexedImage& image,
                     const platform::DacImage& dac, const PngOptions& options);
  // Writes width x height RGB pixels, 3 bytes each, in rows one after another.
  host::Status WriteRgb(FILE* file, const std::string& path, int width, int height, const uint8_t* rgb,
                        const PngOptions& options);

  // The encoder's memory for one picture: from the block while it lasts, else from the
  // allocator (and the block made that much larger for the next picture).
  void* Take(size_t bytes);
  void Give(void* memory);

 private:
  // Rows `row_bytes` apart, each pixel a byte of `palette` (libpng's png_color[256]) or,
  // without one, RGB.
  host::Status Write(FILE* file, const std::string& path, int width, int height, const uint8_t* pixels,
                     size_t row_bytes, const void* palette, const PngOptions& options);
  void Reset();

  std::unique_ptr<std::max_align_t[]> block_;
  size_t capacity_ = 0, used_ = 0, wanted_ = 0;  // bytes
  std::vector<unsigned char*> rows_;              // where each row of the picture starts
};

// One picture through a writer of its own.
host::Status WritePalettePng(FILE* file, const std::string& path, const raster::IndexedImage& image,
                            const platform::DacImage& dac, const PngOptions& options);

}  // namespace record
