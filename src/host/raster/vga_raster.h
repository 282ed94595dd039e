// What a VGA monitor shows of the emulated PC, as pixels: mode 13h as its 320x200
// indices, the text mode as 720x400 dots of 9x16 cells drawn from an 8x16 font. Every
// pixel is a DAC entry, so the picture's colours are the DAC's at that moment.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc_watch.h"

namespace raster {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// A 6-bit DAC component as 8 bits, as a VGA shows it: c * 255 / 63, rounded.
constexpr uint8_t DacTo8(uint8_t c) { return static_cast<uint8_t>((c * 255 + 31) / 63); }

// The 256 DAC entries as 8-bit colours: the one conversion every picture of the PC's
// colours goes through.
std::array<Rgb, 256> PaletteRgb(const platform::DacImage& dac);

// A colour as the word 0xAARRGGBB.
constexpr uint32_t Argb(Rgb c, uint8_t alpha = 0xFF) {
  return uint32_t{alpha} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// An image whose pixels are DAC entries.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // row-major, width * height
};

inline constexpr int kTextDotsWide = 720;
inline constexpr int kTextDotsHigh = 400;

// Blink phases at virtual time `time_us`: the cursor blinks every 8 refreshes of 70 Hz
// (on 8, off 8), blinking characters every 16 (on 16, off 16).
bool CursorPhaseOn(uint64_t time_us);
bool BlinkPhaseOn(uint64_t time_us);

// Draws `picture` into `out` (resized as needed: 320x200 in mode 13h, 720x400 in text
// mode). In text mode: attribute bit 7 blinks the character (hidden when `blink_on` is
// false) and the background takes colours 0..7, or, when the picture's blink bit is off,
// bit 7 selects background colours 8..15 and nothing blinks; the cursor is drawn when it is visible
// and `cursor_on`, over its shape's scan lines in the cursor cell's foreground colour;
// characters C0h..DFh repeat their eighth column into the ninth.
void Rasterize(const platform::Picture& picture, bool blink_on, bool cursor_on, IndexedImage& out);
// The same as the VGA shows it at virtual time `time_us`: with the blink phases then.
void Rasterize(const platform::Picture& picture, uint64_t time_us, IndexedImage& out);

inline constexpr uint64_t kNever = UINT64_MAX;

// What of a picture blinks: its cursor (visible, on the screen) and its characters (some
// with attribute bit 7 while the picture's blink bit is on). Nothing in mode 13h.
struct Blinking {
  bool cursor = false, characters = false;
};
Blinking WhatBlinks(const platform::Picture& picture);

// The phases of what blinks at virtual time `time_us`, what does not blink counted as on:
// two moments whose phases compare equal show the picture alike.
struct Phases {
  bool cursor_on = true, characters_on = true;
  friend constexpr bool operator==(const Phases&, const Phases&) = default;
};
Phases PhasesAt(Blinking blinking, uint64_t time_us);
// The first virtual time after `time_us` at which those phases change; kNever when
// nothing blinks.
uint64_t NextPhaseChange(Blinking blinking, uint64_t time_us);

// The 8x16 glyph of code page 437 character `code`: 16 rows, bit 7 the leftmost dot.
// Codes 00h, 20h and FFh are blank.
const uint8_t* Glyph(uint8_t code);

// Nearest-neighbour resampling: output dot (x, y) takes source dot (x * in.width / width,
// y * in.height / height). The scaler keeps the source column and row of every output
// dot for the last pair of sizes, so a recording that scales every picture the same way
// divides only when the sizes change; `out` is another image, its storage kept.
class NearestScaler {
 public:
  void Scale(const IndexedImage& in, int width, int height, IndexedImage& out);

 private:
  int in_width_ = -1, in_height_ = -1, out_width_ = -1, out_height_ = -1;
  std::vector<int> x_map_, y_map_;
};

// The same, once.
void ScaleNearest(const IndexedImage& in, int width, int height, IndexedImage& out);

// The picture at a moment and a size: what every screen and recording draws from. Its
// images are kept from call to call, their storage reused.
class Rasterizer {
 public:
  // `picture` as the VGA shows it at virtual time `time_us`, at its own size.
  const IndexedImage& Dots(const platform::Picture& picture, uint64_t time_us) {
    Rasterize(picture, time_us, dots_);
    return dots_;
  }
  // What Dots made last.
  const IndexedImage& dots() const { return dots_; }
  // `dots` at width x height, nearest dot: `dots` itself when that is its size.
  const IndexedImage& Sized(const IndexedImage& dots, int width, int height) {
    if (dots.width == width && dots.height == height) return dots;
    scaler_.Scale(dots, width, height, sized_);
    return sized_;
  }
  // Both: `picture` at `time_us`, at width x height.
  const IndexedImage& At(const platform::Picture& picture, uint64_t time_us, int width, int height) {
    return Sized(Dots(picture, time_us), width, height);
  }

 private:
  IndexedImage dots_, sized_;
  NearestScaler scaler_;
};

}  // namespace raster
