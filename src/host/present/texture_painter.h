// Turns what the emulated VGA shows into 32-bit pixels for a screen that enlarges them
// itself: the raster's indexed image through the DAC, each dot repeated to the smallest
// integer multiple of the picture that covers the area it is shown in (the fit's cover
// scale). A linear pass then takes it down to the area itself, so integer factors stay
// perfectly sharp and other factors get evenly softened rows instead of uneven ones.
// With the CRT look the screen's shader draws the dots at the area's size itself, or the
// painter does, on the CPU, where the screen has no shader (crt.h).
#pragma once

#include <cstdint>

#include "crt.h"
#include "fit.h"
#include "pc_watch.h"
#include "vga_raster.h"

namespace present {

class TexturePainter {
 public:
  explicit TexturePainter(Look look = Look::Sharp);
  Look look() const { return look_; }

  // Draws `picture` as the VGA shows it at virtual time `time_us` (the phases of the
  // blinking cursor and characters) for an area of area_width x area_height.
  void Paint(const platform::Picture& picture, uint64_t time_us, int area_width, int area_height);

  // The size of the pixels Paint made: the picture's dots times scale().
  int width() const { return dots_wide() * scale_.x; }
  int height() const { return dots_high() * scale_.y; }
  Scale scale() const { return scale_; }
  // The picture's own size in dots.
  int dots_wide() const { return rasterizer_.dots().width; }
  int dots_high() const { return rasterizer_.dots().height; }

  // Writes them as ARGB8888 rows `pitch_bytes` apart.
  void WriteArgb(uint32_t* out, int pitch_bytes) const { Write(out, pitch_bytes, scale_); }
  // Writes the picture's dots alone, for a renderer that enlarges them itself.
  void WriteDotsArgb(uint32_t* out, int pitch_bytes) const { Write(out, pitch_bytes, Scale{}); }
  // Writes the picture as the CRT look draws it at width x height.
  void WriteCrtArgb(uint32_t* out, int pitch_bytes, int width, int height) const;

 private:
  void Write(uint32_t* out, int pitch_bytes, Scale scale) const;

  Look look_;
  raster::Rasterizer rasterizer_;
  Scale scale_;
  std::array<raster::Rgb, 256> rgb_{};
  uint32_t argb_[256] = {};
  mutable CrtPainter crt_;  // what it keeps between pictures is not the picture
};

}  // namespace present
