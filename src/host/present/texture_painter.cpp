/*
 * Rasterises a picture into palette indices and writes them out as 32-bit pixels at whole-number
 * enlargements, or through the CPU's CRT painter. Paint has to come first: it leaves the dots, the
 * palette and the scale behind, and the const writers read those, so one Paint can serve several
 * writes.
 */
#include "texture_painter.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace present {

// hardware_concurrency may answer 0 when the count is unknown; the clamp turns that into 1.
TexturePainter::TexturePainter(Look look)
    : look_(look), crt_(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) {}

void TexturePainter::Paint(const platform::Picture& picture, uint64_t time_us, int area_width, int area_height) {
  const raster::IndexedImage& dots = rasterizer_.Dots(picture, time_us);
  scale_ = CoverScale(dots.width, dots.height, area_width, area_height);
  rgb_ = raster::PaletteRgb(*picture.dac);
  for (int i = 0; i < 256; ++i) argb_[i] = raster::Argb(rgb_[i]);
}

void TexturePainter::WriteCrtArgb(uint32_t* out, int pitch_bytes, int width, int height) const {
  crt_.Paint(rasterizer_.dots(), rgb_, width, height, kArgbWords, reinterpret_cast<uint8_t*>(out),
             static_cast<size_t>(pitch_bytes));
}

void TexturePainter::Write(uint32_t* out, int pitch_bytes, Scale scale) const {
  const raster::IndexedImage& image = rasterizer_.dots();
  const int out_width = image.width * scale.x;
  const size_t row_bytes = static_cast<size_t>(out_width) * sizeof(uint32_t);
  auto* row_out = reinterpret_cast<uint8_t*>(out);
  const uint8_t* in = image.pixels.data();
  for (int y = 0; y < image.height; ++y, in += image.width) {
    auto* first = reinterpret_cast<uint32_t*>(row_out);
    uint32_t* p = first;
    if (scale.x == 1) {
      for (int x = 0; x < image.width; ++x) *p++ = argb_[in[x]];
    } else {
      for (int x = 0; x < image.width; ++x) {
        const uint32_t colour = argb_[in[x]];
        for (int k = 0; k < scale.x; ++k) *p++ = colour;
      }
    }
    row_out += pitch_bytes;
    // The first row is still in the output, so with scale.y 3 it is built once and copied twice.
    // Bytes between row_bytes and the pitch stay untouched.
    for (int k = 1; k < scale.y; ++k, row_out += pitch_bytes) std::memcpy(row_out, first, row_bytes);
  }
}

}  // namespace present
