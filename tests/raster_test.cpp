#include "vga_raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/owned_picture.h"

namespace {

using raster::IndexedImage;

// A text screen of spaces on black with its own attribute palette: colour k is DAC entry
// 100 + k, so a pixel shows whether the palette was applied and which colour it took.
struct TextScreen : testing_support::OwnedPicture {
  TextScreen() {
    for (size_t i = 0; i < text.size(); i += 2) {
      text[i] = ' ';
      text[i + 1] = 0x07;
    }
    for (int k = 0; k < 16; ++k) attribute_palette[k] = static_cast<uint8_t>(100 + k);
  }
  IndexedImage Draw(bool blink_on = true, bool cursor_on = true) const {
    IndexedImage out;
    raster::Rasterize(picture, blink_on, cursor_on, out);
    return out;
  }
};

uint8_t Dot(const IndexedImage& image, int row, int column, int line, int x) {
  return image.pixels[(row * 16 + line) * image.width + column * 9 + x];
}

bool GlyphBit(uint8_t code, int line, int x) { return raster::Glyph(code)[line] & (0x80 >> x); }

TEST(RasterFont, EveryCodeButTheBlankCellsHasInk) {
  for (int code = 0; code < 256; ++code) {
    int ink = 0;
    for (int line = 0; line < 16; ++line) ink += raster::Glyph(static_cast<uint8_t>(code))[line] != 0;
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    EXPECT_EQ(ink == 0, blank) << "code " << code;
  }
}

TEST(RasterFont, GlyphsAreTheCharactersOfCodePage437) {
  const uint8_t* block = raster::Glyph(0xDB);  // █
  for (int line = 0; line < 16; ++line) EXPECT_EQ(block[line], 0xFF) << "line " << line;

  const uint8_t* horizontal = raster::Glyph(0xC4);  // ─: full-width rows, the rest empty
  int full_rows = 0;
  for (int line = 0; line < 16; ++line) {
    EXPECT_TRUE(horizontal[line] == 0x00 || horizontal[line] == 0xFF) << "line " << line;
    full_rows += horizontal[line] == 0xFF;
  }
  EXPECT_GE(full_rows, 1);
  EXPECT_LE(full_rows, 2);

  const uint8_t* vertical = raster::Glyph(0xB3);  // │: the same dots on every row
  for (int line = 1; line < 16; ++line) EXPECT_EQ(vertical[line], vertical[0]) << "line " << line;
  EXPECT_NE(vertical[0], 0);

  // The small square ■ is a filled block of rows inside the cell, narrower than █.
  const uint8_t* square = raster::Glyph(0xFE);
  int square_rows = 0;
  for (int line = 0; line < 16; ++line) {
    if (square[line] == 0) continue;
    ++square_rows;
    EXPECT_NE(square[line], 0xFF);
  }
  EXPECT_GT(square_rows, 2);
  EXPECT_LT(square_rows, 16);

  // Distinct characters have distinct glyphs (a table in the font's own order would not).
  EXPECT_NE(std::vector<uint8_t>(raster::Glyph('A'), raster::Glyph('A') + 16),
            std::vector<uint8_t>(raster::Glyph('B'), raster::Glyph('B') + 16));
  EXPECT_NE(std::vector<uint8_t>(raster::Glyph(0x10), raster::Glyph(0x10) + 16),  // ►
            std::vector<uint8_t>(raster::Glyph(0x11), raster::Glyph(0x11) + 16));  // ◄
}

// Where a glyph is heaviest: its row (or column) with the most dots, the first of them,
// above (left of) or below (right of) the middle of its inked rows (columns).
enum class Side { kTop, kBottom, kLeft, kRight, kMiddle };
Side HeaviestSide(uint8_t code, bool by_rows) {
  int ink[16] = {};
  for (int line = 0; line < 16; ++line) {
    for (int x = 0; x < 8; ++x) {
      if (GlyphBit(code, line, x)) ++ink[by_rows ? line : x];
    }
  }
  const int count = by_rows ? 16 : 8;
  int first = -1, last = -1, heaviest = 0;
  for (int i = 0; i < count; ++i) {
    if (ink[i] == 0) continue;
    if (first < 0) first = i;
    last = i;
    if (ink[i] > ink[heaviest]) heaviest = i;
  }
  if (2 * heaviest < first + last) return by_rows ? Side::kTop : Side::kLeft;
  if (2 * heaviest > first + last) return by_rows ? Side::kBottom : Side::kRight;
  return Side::kMiddle;
}

// The stretches of dots in one row of a glyph.
int Runs(uint8_t row) {
  int runs = 0;
  for (int x = 0; x < 8; ++x) runs += (row & (0x80 >> x)) && (x == 0 || !(row & (0x100 >> x)));
  return runs;
}

TEST(RasterFont, ArrowsPointTheirWayAndDoubleLinesAreDouble) {
  struct Case {
    uint8_t code;
    const char* name;
    bool by_rows;
    Side heaviest;  // an arrow's head, a triangle's base
  };
  const Case cases[] = {
      {0x18, "up arrow", true, Side::kTop},        {0x19, "down arrow", true, Side::kBottom},
      {0x1A, "right arrow", false, Side::kRight},  {0x1B, "left arrow", false, Side::kLeft},
      {0x10, "right pointer", false, Side::kLeft}, {0x11, "left pointer", false, Side::kRight},
      {0x1E, "up triangle", true, Side::kBottom},  {0x1F, "down triangle", true, Side::kTop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(HeaviestSide(c.code, c.by_rows)), static_cast<int>(c.heaviest)) << c.name;
  }
  // ═: two full rows with one empty row between them, and nothing else.
  const uint8_t* horizontal = raster::Glyph(0xCD);
  std::vector<int> full;
  for (int line = 0; line < 16; ++line) {
    EXPECT_TRUE(horizontal[line] == 0x00 || horizontal[line] == 0xFF) << "line " << line;
    if (horizontal[line] == 0xFF) full.push_back(line);
  }
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[1] - full[0], 2);
  // ║: two strokes, the same on every row.
  const uint8_t* vertical = raster::Glyph(0xBA);
  EXPECT_EQ(Runs(vertical[0]), 2);
  for (int line = 1; line < 16; ++line) EXPECT_EQ(vertical[line], vertical[0]) << "line " << line;
}

TEST(RasterText, CellsShowTheirGlyphInTheAttributeColours) {
  struct Case {
    uint8_t code, attribute;
    int row, column;
  };
  const Case cases[] = {
      {0xFE, 0x1E, 0, 0},    // yellow on blue
      {0xC4, 0x07, 3, 79},   // grey on black, last column
      {0xDB, 0x4F, 24, 40},  // white on red, last row
      {'A', 0x70, 12, 7},    // black on grey
  };
  TextScreen screen;
  for (const Case& c : cases) screen.Put(c.row, c.column, c.code, c.attribute);
  const IndexedImage image = screen.Draw();
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  ASSERT_EQ(image.pixels.size(), 720u * 400u);

  for (const Case& c : cases) {
    const uint8_t fg = 100 + (c.attribute & 0x0F), bg = 100 + (c.attribute >> 4);
    for (int line = 0; line < 16; ++line) {
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(Dot(image, c.row, c.column, line, x), GlyphBit(c.code, line, x) ? fg : bg)
            << "code " << int(c.code) << " line " << line << " dot " << x;
      }
    }
  }
  // Cells left alone are spaces in colour 0 on colour 0's background.
  EXPECT_EQ(Dot(image, 5, 5, 8, 4), 100);
}

TEST(RasterText, OnlyLineGraphicsRepeatTheirEighthColumn) {
  TextScreen screen;
  const uint8_t codes[] = {0xC4, 0xDB, 0xB2, 'M', 0xFE};
  for (int i = 0; i < 5; ++i) screen.Put(1, i, codes[i], 0x1F);
  const IndexedImage image = screen.Draw();
  for (int i = 0; i < 5; ++i) {
    const uint8_t code = codes[i];
    const bool repeats = code >= 0xC0 && code <= 0xDF;
    for (int line = 0; line < 16; ++line) {
      const uint8_t expected = (repeats && GlyphBit(code, line, 7)) ? 115 : 101;
      EXPECT_EQ(Dot(image, 1, i, line, 8), expected) << "code " << int(code) << " line " << line;
    }
  }
  // ▓ has dots in its eighth column, so its plain ninth column is a real check.
  bool eighth_column_ink = false;
  for (int line = 0; line < 16; ++line) eighth_column_ink |= GlyphBit(0xB2, line, 7);
  EXPECT_TRUE(eighth_column_ink);
}

TEST(RasterText, BlinkingCharactersShowOnlyTheirBackgroundWhenOff) {
  TextScreen screen;
  screen.Put(2, 2, 0xDB, 0x9E);  // blinking yellow on blue
  screen.Put(2, 3, 0xDB, 0x1E);  // the same, steady
  screen.Put(2, 4, 0x20, 0xF0);  // blink bit with background colour 7
  for (bool on : {true, false}) {
    const IndexedImage image = screen.Draw(on);
    for (int line = 0; line < 16; ++line) {
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(Dot(image, 2, 2, line, x), on ? 114 : 101) << "blink on " << on;
        EXPECT_EQ(Dot(image, 2, 3, line, x), 114) << "blink on " << on;
        EXPECT_EQ(Dot(image, 2, 4, line, x), 107) << "blink on " << on;
      }
    }
  }
}

TEST(RasterText, WithTheBlinkBitOffBit7SelectsBrightBackgrounds) {
  TextScreen screen;
  screen.picture.blink = false;
  screen.Put(2, 2, 0xDB, 0x9E);  // yellow on bright blue
  screen.Put(2, 3, ' ', 0xF0);   // bright white background
  screen.Put(2, 5, 'M', 0x9E);   // the background of a letter: bright blue
  screen.Put(2, 4, ' ', 0x70);   // grey background
  for (bool on : {true, false}) {
    const IndexedImage image = screen.Draw(on);
    for (int line = 0; line < 16; ++line) {
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(Dot(image, 2, 2, line, x), 114) << "blink phase " << on;  // drawn in both phases
        EXPECT_EQ(Dot(image, 2, 3, line, x), 115) << "blink phase " << on;
        EXPECT_EQ(Dot(image, 2, 4, line, x), 107) << "blink phase " << on;
      }
      EXPECT_EQ(Dot(image, 2, 5, line, 8), 109) << "blink phase " << on;
    }
  }
}

TEST(RasterText, CursorCoversItsScanLinesInTheCellForeground) {
  struct Case {
    uint8_t start, end;
    bool disabled, cursor_on;
    int first, last;  // lines drawn; first > last when none
  };
  const Case cases[] = {
      {13, 14, false, true, 13, 14},  // the usual underline
      {0, 15, false, true, 0, 15},    // a full block
      {14, 31, false, true, 14, 15},  // clamped to the cell
      {6, 6, false, true, 6, 6},
      {13, 14, true, true, 1, 0},     // switched off
      {14, 13, false, true, 1, 0},    // start after end shows none
      {13, 14, false, false, 1, 0},   // the off phase of its blink
  };
  for (const Case& c : cases) {
    TextScreen screen;
    screen.Put(10, 20, ' ', 0x1A);  // green on blue
    screen.picture.cursor = platform::Cursor{10, 20, c.start, c.end, c.disabled};
    const IndexedImage image = screen.Draw(true, c.cursor_on);
    for (int line = 0; line < 16; ++line) {
      const bool lit = line >= c.first && line <= c.last;
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(Dot(image, 10, 20, line, x), lit ? 110 : 101)
            << "cursor " << int(c.start) << ".." << int(c.end) << " line " << line << " dot " << x;
      }
      EXPECT_EQ(Dot(image, 10, 21, line, 0), 100);  // the next cell is untouched
    }
    EXPECT_EQ(Dot(image, 11, 20, 0, 0), 100);  // and so is the cell below
  }
}

TEST(RasterGraphics, Mode13hIsCopiedAndStorageKept) {
  std::vector<uint8_t> graphics(platform::kGraphicsBytes);
  for (size_t i = 0; i < graphics.size(); ++i) graphics[i] = static_cast<uint8_t>(i * 7 ^ i >> 8);
  TextScreen screen;
  platform::Picture picture = screen.picture;
  picture.mode = platform::VideoMode::Graphics320x200;
  picture.graphics = graphics.data();

  IndexedImage out;
  raster::Rasterize(screen.picture, true, true, out);
  const uint8_t* storage = out.pixels.data();
  raster::Rasterize(picture, true, true, out);
  EXPECT_EQ(out.width, 320);
  EXPECT_EQ(out.height, 200);
  EXPECT_EQ(out.pixels, graphics);
  raster::Rasterize(screen.picture, true, true, out);
  EXPECT_EQ(out.pixels.data(), storage);
}

TEST(RasterBlink, PhasesFollowThe70HzRefreshes) {
  struct Case {
    uint64_t time_us;
    bool cursor, characters;
  };
  // Refresh n starts at n * 1000000 / 70 us: 8 refreshes are 114285.7 us.
  const Case cases[] = {
      {0, true, true},           {114285, true, true},        // refresh 7
      {114286, false, true},     {228571, false, true},       // refreshes 8, 15
      {228572, true, false},     {342857, true, false},       // refreshes 16, 23
      {342858, false, false},    {457143, true, true},        // refreshes 24, 32
      {600'000, false, true},    {1'000'000, true, true},     // refreshes 42, 70
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raster::CursorPhaseOn(c.time_us), c.cursor) << c.time_us;
    EXPECT_EQ(raster::BlinkPhaseOn(c.time_us), c.characters) << c.time_us;
  }
}

// What blinks decides when the picture shows otherwise: the cursor every 8 refreshes, the
// characters every 16; a picture with nothing blinking shows alike at every moment.
TEST(RasterBlink, WhatBlinksAndWhenItNextChanges) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> make;
    bool cursor, characters;
    uint64_t next_after_0, next_after_114286;
  };
  const Case cases[] = {
      {"nothing", [](TextScreen&) {}, false, false, raster::kNever, raster::kNever},
      {"the cursor", [](TextScreen& s) { s.picture.cursor.disabled = false; }, true, false, 114286, 228572},
      {"a blinking character", [](TextScreen& s) { s.Put(24, 79, 'x', 0x87); }, false, true, 228572, 228572},
      {"both", [](TextScreen& s) { s.Put(0, 0, 'x', 0x87), s.picture.cursor.disabled = false; }, true, true, 114286,
       228572},
      {"bit 7 as intensity", [](TextScreen& s) { s.Put(0, 0, 'x', 0x87), s.picture.blink = false; }, false, false,
       raster::kNever, raster::kNever},
      {"a cursor below the screen",
       [](TextScreen& s) { s.picture.cursor.disabled = false, s.picture.cursor.row = 25; }, false, false,
       raster::kNever, raster::kNever},
      {"a cursor of no lines",
       [](TextScreen& s) { s.picture.cursor.disabled = false, s.picture.cursor.start_line = 15, s.picture.cursor.end_line = 3; },
       false, false, raster::kNever, raster::kNever},
      {"mode 13h", [](TextScreen& s) { s.Put(0, 0, 'x', 0x87), s.picture.mode = platform::VideoMode::Graphics320x200; },
       false, false, raster::kNever, raster::kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen;
    c.make(screen);
    const raster::Blinking blinking = raster::WhatBlinks(screen.picture);
    EXPECT_EQ(blinking.cursor, c.cursor);
    EXPECT_EQ(blinking.characters, c.characters);
    EXPECT_EQ(raster::NextPhaseChange(blinking, 0), c.next_after_0);
    EXPECT_EQ(raster::NextPhaseChange(blinking, 114286), c.next_after_114286);
    // Between changes the phases hold; at a change they differ, unless nothing blinks.
    const uint64_t next = raster::NextPhaseChange(blinking, 0);
    if (next == raster::kNever) {
      EXPECT_EQ(raster::PhasesAt(blinking, 0), raster::PhasesAt(blinking, 114286));
    } else {
      EXPECT_EQ(raster::PhasesAt(blinking, 0), raster::PhasesAt(blinking, next - 1));
      EXPECT_NE(raster::PhasesAt(blinking, 0), raster::PhasesAt(blinking, next));
    }
  }
}

TEST(RasterColour, DacComponentsScaleTo8Bits) {
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 4}, {21, 85}, {32, 130}, {42, 170}, {63, 255}};
  for (auto [six, eight] : cases) EXPECT_EQ(raster::DacTo8(six), eight) << int(six);

  platform::DacImage dac{};
  dac[0] = 63;
  dac[5 * 3 + 1] = 21;
  dac[255 * 3 + 2] = 42;
  const auto rgb = raster::PaletteRgb(dac);
  EXPECT_EQ(rgb[0], (raster::Rgb{255, 0, 0}));
  EXPECT_EQ(rgb[5], (raster::Rgb{0, 85, 0}));
  EXPECT_EQ(rgb[255], (raster::Rgb{0, 0, 170}));
}

TEST(RasterGeometry, ScaleNearestRepeatsAndDropsPixels) {
  const IndexedImage in{3, 2, {1, 2, 3, 4, 5, 6}};
  IndexedImage out;
  raster::ScaleNearest(in, 6, 4, out);
  EXPECT_EQ(out.width, 6);
  EXPECT_EQ(out.height, 4);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3,
                                              4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6}));
  raster::ScaleNearest(in, 2, 1, out);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{1, 2}));
}

}  // namespace
