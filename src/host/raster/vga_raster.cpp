/*
 * Turns a picture of the emulated PC into an image of DAC indices, and tells when blinking alone
 * will next change how it looks. Virtual time becomes a count of refreshes, and both the phases
 * and their next change are worked out from that count, so the two agree. The mode decides between
 * a plain copy and drawing cell by cell. Scaling picks whole dots and never mixes them, so a
 * scaled image still holds valid indices. Nothing is kept between calls but the scaler's maps.
 */
#include "vga_raster.h"

#include <algorithm>
#include <cstring>

namespace raster {

// Made at build time by font_table from the console fonts.
extern const uint8_t kFont8x16[256][16];

namespace {

constexpr int kCellWide = 9;
constexpr int kCellHigh = 16;

// Refreshes of the 70 Hz display since time 0.
uint64_t Refreshes(uint64_t time_us) { return time_us * platform::kRefreshHz / 1'000'000; }
// The first virtual time of refresh `n`.
uint64_t RefreshStart(uint64_t n) { return (n * 1'000'000 + platform::kRefreshHz - 1) / platform::kRefreshHz; }
// The refreshes each phase of the cursor and of the blinking characters lasts.
constexpr uint64_t kCursorPhase = 8, kCharacterPhase = 16;

void CopyGraphics(const platform::Picture& picture, IndexedImage& out) {
  out.width = platform::kGraphicsWidth;
  out.height = platform::kGraphicsHeight;
  out.pixels.resize(platform::kGraphicsBytes);
  std::memcpy(out.pixels.data(), picture.graphics, platform::kGraphicsBytes);
}

// Draws every cell first and the cursor last, since the cursor covers dots of the cell it is in.
void DrawText(const platform::Picture& picture, bool blink_on, bool cursor_on, IndexedImage& out) {
  out.width = kTextDotsWide;
  out.height = kTextDotsHigh;
  out.pixels.resize(static_cast<size_t>(kTextDotsWide) * kTextDotsHigh);
  const platform::AttributePalette& colour = *picture.attribute_palette;
  // With the VGA's blink bit off, attribute bit 7 is the background's intensity.
  const uint8_t background_bits = picture.blink ? 0x07 : 0x0F;
  // A zero mask makes `hidden` false below for every cell, whatever `blink_on` says.
  const uint8_t blink_bit = picture.blink ? 0x80 : 0x00;

  for (int row = 0; row < platform::kTextRows; ++row) {
    for (int column = 0; column < platform::kTextColumns; ++column) {
      const uint8_t* cell = picture.text + (row * platform::kTextColumns + column) * 2;
      const uint8_t code = cell[0], attribute = cell[1];
      const uint8_t fg = colour[attribute & 0x0F];
      // Attribute 9Fh gives background 1 on a blinking character when the blink bit is on, and
      // background 9 on a steady one when it is off.
      const uint8_t bg = colour[(attribute >> 4) & background_bits];
      const bool hidden = (attribute & blink_bit) && !blink_on;
      // The line-graphics characters run on into the ninth column so that boxes join.
      const bool line_graphics = code >= 0xC0 && code <= 0xDF;
      const uint8_t* glyph = kFont8x16[code];
      uint8_t* dots = out.pixels.data() + row * kCellHigh * kTextDotsWide + column * kCellWide;
      for (int line = 0; line < kCellHigh; ++line, dots += kTextDotsWide) {
        const uint8_t bits = hidden ? 0 : glyph[line];
        for (int x = 0; x < 8; ++x) dots[x] = (bits & (0x80 >> x)) ? fg : bg;
        // Bit 0 is the glyph's eighth column; other characters get a background dot here, which
        // keeps them apart.
        dots[8] = (line_graphics && (bits & 1)) ? fg : bg;
      }
    }
  }

  const platform::Cursor& cursor = picture.cursor;
  if (!cursor_on || !cursor.Visible()) return;
  // Checked before the cell's attribute is read: a cursor off the screen would index past the
  // text.
  if (cursor.row >= platform::kTextRows || cursor.column >= platform::kTextColumns) return;
  const uint8_t attribute = picture.text[(cursor.row * platform::kTextColumns + cursor.column) * 2 + 1];
  const uint8_t fg = colour[attribute & 0x0F];
  const int first = std::min<int>(cursor.start_line, kCellHigh - 1);
  const int last = std::min<int>(cursor.end_line, kCellHigh - 1);
  uint8_t* dots = out.pixels.data() + (cursor.row * kCellHigh + first) * kTextDotsWide +
                  cursor.column * kCellWide;
  for (int line = first; line <= last; ++line, dots += kTextDotsWide) std::fill_n(dots, kCellWide, fg);
}

}  // namespace

std::array<Rgb, 256> PaletteRgb(const platform::DacImage& dac) {
  std::array<Rgb, 256> rgb;
  for (int i = 0; i < 256; ++i) {
    // The mask keeps each component in DacTo8's range: 63 gives 255, but 64 would give 259 and
    // wrap to 3.
    rgb[i] = Rgb{DacTo8(dac[i * 3] & 0x3F), DacTo8(dac[i * 3 + 1] & 0x3F), DacTo8(dac[i * 3 + 2] & 0x3F)};
  }
  return rgb;
}

bool CursorPhaseOn(uint64_t time_us) { return Refreshes(time_us) / kCursorPhase % 2 == 0; }
bool BlinkPhaseOn(uint64_t time_us) { return Refreshes(time_us) / kCharacterPhase % 2 == 0; }

Blinking WhatBlinks(const platform::Picture& picture) {
  Blinking blinking;
  if (picture.mode == platform::VideoMode::Graphics320x200) return blinking;
  const platform::Cursor& cursor = picture.cursor;
  blinking.cursor = cursor.Visible() && cursor.row < platform::kTextRows && cursor.column < platform::kTextColumns;
  // Attributes are the odd bytes; the search ends at the first one with bit 7 set.
  for (uint32_t i = 1; picture.blink && i < platform::kTextBytes && !blinking.characters; i += 2) {
    blinking.characters = (picture.text[i] & 0x80) != 0;
  }
  return blinking;
}

Phases PhasesAt(Blinking blinking, uint64_t time_us) {
  return Phases{!blinking.cursor || CursorPhaseOn(time_us), !blinking.characters || BlinkPhaseOn(time_us)};
}

uint64_t NextPhaseChange(Blinking blinking, uint64_t time_us) {
  // The characters' phases change where the cursor's do, every other time.
  const uint64_t period = blinking.cursor ? kCursorPhase : blinking.characters ? kCharacterPhase : 0;
  if (period == 0) return kNever;
  // The next multiple of the period after the current refresh. From time 0 with a cursor that is
  // refresh 8, at 114286 us. RefreshStart rounds up because 114285 us still counts as refresh 7: a
  // caller waiting until then would find the old phase.
  return RefreshStart((Refreshes(time_us) / period + 1) * period);
}

void Rasterize(const platform::Picture& picture, bool blink_on, bool cursor_on, IndexedImage& out) {
  if (picture.mode == platform::VideoMode::Graphics320x200) {
    CopyGraphics(picture, out);
  } else {
    DrawText(picture, blink_on, cursor_on, out);
  }
}

void Rasterize(const platform::Picture& picture, uint64_t time_us, IndexedImage& out) {
  Rasterize(picture, BlinkPhaseOn(time_us), CursorPhaseOn(time_us), out);
}

const uint8_t* Glyph(uint8_t code) { return kFont8x16[code]; }

void NearestScaler::Scale(const IndexedImage& in, int width, int height, IndexedImage& out) {
  out.width = std::max(width, 0);
  out.height = std::max(height, 0);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  if (out.pixels.empty()) return;
  // An empty source has no dot to take, so the output is all entry 0 and the maps stay as they
  // were.
  if (in.width <= 0 || in.height <= 0) {
    std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{0});
    return;
  }
  if (in.width != in_width_ || in.height != in_height_ || out.width != out_width_ || out.height != out_height_) {
    in_width_ = in.width;
    in_height_ = in.height;
    out_width_ = out.width;
    out_height_ = out.height;
    x_map_.resize(static_cast<size_t>(out.width));
    // The product is taken in 64 bits so that large sizes cannot overflow it. As x stays below the
    // output width, the result stays below the source's: from 320 to 640, x = 639 takes column
    // 319.
    for (int x = 0; x < out.width; ++x) x_map_[x] = static_cast<int>(static_cast<int64_t>(x) * in.width / out.width);
    y_map_.resize(static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) y_map_[y] = static_cast<int>(static_cast<int64_t>(y) * in.height / out.height);
  }
  int previous_source = -1;
  for (int y = 0; y < out.height; ++y) {
    uint8_t* to = out.pixels.data() + static_cast<size_t>(y) * out.width;
    if (y_map_[y] == previous_source) {
      std::memcpy(to, to - out.width, out.width);  // the same source row as the line above
      continue;
    }
    previous_source = y_map_[y];
    const uint8_t* from = in.pixels.data() + static_cast<size_t>(previous_source) * in.width;
    for (int x = 0; x < out.width; ++x) to[x] = from[x_map_[x]];
  }
}

// Builds the maps anew on each call; for many images of one size, keep a NearestScaler.
void ScaleNearest(const IndexedImage& in, int width, int height, IndexedImage& out) {
  NearestScaler().Scale(in, width, height, out);
}

}  // namespace raster
