// 8-bit palette PNGs: every pixel a DAC entry, the palette the DAC in 8 bits.
#pragma once

#include <cstdio>
#include <string>

#include "pc_watch.h"
#include "status.h"
#include "vga_raster.h"

namespace record {

struct PngOptions {
  // A pHYs chunk giving the pixels the 5:6 shape (5 wide, 6 high) a 320x200 picture has
  // on a 4:3 monitor.
  bool vga_pixel_aspect = false;
  int compression = 6;  // zlib level, 0..9
};

// Loads libpng, once, for the pictures to come; a failure says it is missing. Writers
// that know they will write pictures call it as they open, to fail before a run.
host::Status LoadPngWriter();

// Writes `image` with the 256 colours of `dac` to `file`. Failures name `path`, the
// file's name in messages.
host::Status WritePalettePng(FILE* file, const std::string& path, const raster::IndexedImage& image,
                            const platform::DacImage& dac, const PngOptions& options);

}  // namespace record
