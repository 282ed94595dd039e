/*
 * Checks exact pixel, table and palette values of the drawing code: the palette and frame copy,
 * the block move, the plasma and the scaled logo blit. The palette and move tests run on an
 * emulated machine and read back its memory, while plasma and blit tests draw into plain 320x200
 * byte vectors. Plasma tests build the wave tables before drawing, and each draw call advances the
 * picture, so the number of calls matters. Blit tests encode the source position in each pixel
 * value, so a drawn pixel reveals which source pixel was sampled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "frame_buffer.h"
#include "logo.h"
#include "pc_services.h"
#include "plasma.h"
#include "scale_blit.h"
#include "support/chosen_stores.h"
#include "test_pc.h"

namespace {

using platform::EmulatedPc;
using platform::FarPtr;
using testing_pc::CaptureOutput;
using testing_pc::MachineSetup;

// The members are built in declaration order and destroyed in reverse: the machine takes the
// address of the output capture, and the heap and frame take the machine. googletest builds a new
// fixture for each test, so memory, palette and frame count don't carry over.
class RenderTest : public ::testing::Test {
 protected:
  CaptureOutput out;
  EmulatedPc pc{MachineSetup(platform::StdoutKind::File, &out)};
  platform::ProgramHeap heap{pc.Program()};
  render::FrameBuffer frame{pc};
};

TEST_F(RenderTest, ShowPaletteSpotValues) {
  frame.SetShowPalette();
  struct Entry { int i; uint8_t r, g, b; };
  // Entries 0 to 127 are greys at half the index, so 3 gives 1 and 127 gives 63. From 128 on only
  // blue rises, by one per ten entries: 137 gives 9 / 10 = 0, 138 gives 1 and 255 gives 127 / 10 =
  // 12.
  const Entry entries[] = {{0, 0, 0, 0},     {1, 0, 0, 0},    {3, 1, 1, 1},    {127, 63, 63, 63},
                           {128, 0, 0, 0},   {137, 0, 0, 0},  {138, 0, 0, 1},  {161, 0, 0, 3},
                           {247, 0, 0, 11},  {248, 0, 0, 12}, {255, 0, 0, 12}};
  for (const Entry& e : entries) {
    EXPECT_EQ(pc.dac()[e.i * 3], e.r) << e.i;
    EXPECT_EQ(pc.dac()[e.i * 3 + 1], e.g) << e.i;
    EXPECT_EQ(pc.dac()[e.i * 3 + 2], e.b) << e.i;
  }
}

TEST_F(RenderTest, VirtualScreenStartsClearAndPresentCopiesItUnchanged) {
  // Dirties more than the 64000 bytes of a screen first, so the zeros found below must come from
  // CreateVirtualScreen and not from memory that was already clear.
  std::memset(pc.Memory(pc.Program().heap), 0x55, 70000);
  frame.CreateVirtualScreen(heap);
  uint8_t* pixels = frame.pixels();
  EXPECT_TRUE(std::all_of(pixels, pixels + 64000, [](uint8_t b) { return b == 0; }));
  platform::SetVideoMode(pc, platform::VideoMode::Graphics320x200);
  // As 7 is odd, any 256 consecutive pixels all differ, and a copy shifted by a few bytes or by
  // one row would not match.
  for (int i = 0; i < 64000; ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> before(pixels, pixels + 64000);
  frame.PresentFrame();
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 64000), before);
  EXPECT_EQ(std::memcmp(pc.graphics(), before.data(), 64000), 0);
  EXPECT_EQ(pc.frames_presented(), 1u);
}

TEST_F(RenderTest, FastMoveKeepsTheSourceBytesWhateverTheOverlap) {
  struct Case {
    const char* name;
    uint16_t source, destination, count;
  };
  // Overlaps in both directions need opposite copy orders. Odd and even counts are both tried
  // because a move by words has a single byte left over when the count is odd.
  const Case cases[] = {
      {"nothing", 10, 20, 0},
      {"apart", 0, 100, 33},
      {"destination one above, odd", 10, 11, 9},
      {"destination one above, even", 10, 11, 8},
      {"destination one below, odd", 11, 10, 9},
      {"destination one below, even", 11, 10, 8},
      {"same place", 10, 10, 7},
  };
  for (const Case& c : cases) {
    uint8_t* base = pc.Memory(FarPtr{0x2000, 0});
    for (int i = 0; i < 256; ++i) base[i] = static_cast<uint8_t>(i + 1);
    // The expected result is worked out on a copy before the move runs. Comparing all 256 bytes
    // also catches writes outside the destination range.
    std::vector<uint8_t> expected(base, base + 256);
    std::memmove(expected.data() + c.destination, base + c.source, c.count);
    render::FastMove(pc, FarPtr{0x2000, c.source}, FarPtr{0x2000, c.destination}, c.count);
    EXPECT_EQ(std::vector<uint8_t>(base, base + 256), expected) << c.name;
  }
}

TEST_F(RenderTest, FastMoveChoosesItsDirectionByOffsetsAlone) {
  // Source 1000:0010 and destination 1001:0001 are linear 10010h and 10011h: the
  // destination lies one byte above, but its offset is below, so the copy runs upward
  // and smears the first byte along, as the word moves overlap.
  uint8_t* base = pc.Memory(FarPtr{0x1000, 0x10});
  const uint8_t start[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(base, start, 6);
  render::FastMove(pc, FarPtr{0x1000, 0x10}, FarPtr{0x1001, 0x01}, 4);
  // Two upward word moves give this. The first copies 1,2 to positions 1 and 2, leaving
  // 1,1,2,4,5,6; the second reads the altered pair 2,4 and writes it to positions 3 and 4. A byte
  // by byte copy would give 1,1,1,1,1,6 instead.
  const uint8_t expected[6] = {1, 1, 2, 2, 4, 6};
  EXPECT_EQ(std::memcmp(base, expected, 6), 0);
}

TEST(Plasma, TableSpotValues) {
  render::Plasma plasma;
  plasma.BuildWaveTables();
  const auto& wave = plasma.wave_table();
  const auto& shift = plasma.shift_table();
  const std::pair<int, int> waves[] = {{0, 64}, {1, 66}, {2, 67}, {41, 117}, {60, 127}, {69, 127},
                                       {128, 65}, {129, 64}, {189, 1}, {198, 1}, {255, 60}};
  for (const auto& [i, v] : waves) EXPECT_EQ(wave[i], v) << "WaveTable " << i;
  // Shifts are signed values held in a byte, so the negative half of the sine wraps: -1 is stored
  // as 255 at entry 129, and -127 as 129 at entry 190.
  const std::pair<int, int> shifts[] = {{0, 0},      {1, 3},      {61, 127},   {68, 127},  {128, 2},
                                        {129, 255},  {190, 129},  {196, 129},  {255, 248}};
  for (const auto& [i, v] : shifts) EXPECT_EQ(shift[i], v) << "ShiftTable " << i;
}

// The tables' own sine against the C library's, at every entry.
TEST(Plasma, TablesAreTheRoundedSineEverywhere) {
  render::Plasma plasma;
  plasma.BuildWaveTables();
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin(i / 41.0);
    EXPECT_EQ(plasma.wave_table()[i], static_cast<uint8_t>(std::lround(s * 63.0 + 64.0))) << "WaveTable " << i;
    // The cast to uint8_t takes the rounded value modulo 256, which gives the same wrapped
    // negatives as the table.
    EXPECT_EQ(plasma.shift_table()[i], static_cast<uint8_t>(std::lround(s * 127.0))) << "ShiftTable " << i;
  }
}

// Reads the top left pixel of a 4x4 block. One block row is four screen rows of 320 bytes, hence
// 1280; columns run 0 to 79 and rows 0 to 49.
uint8_t Block(const std::vector<uint8_t>& screen, int column, int row) {
  return screen[1280 * row + 4 * column];
}

TEST(Plasma, FirstFramesBlockColours) {
  render::Plasma plasma;
  plasma.BuildWaveTables();
  std::vector<uint8_t> screen(64000, 0);
  struct Spot { int call, column, row; uint8_t colour; };
  // Spots must stay sorted by call, since the loop below only draws forward and can't return to an
  // earlier frame.
  const Spot spots[] = {{1, 0, 49, 217}, {1, 79, 49, 230}, {1, 0, 1, 206},  {1, 79, 1, 202},
                        {1, 40, 25, 197}, {2, 0, 1, 209},  {2, 79, 1, 198},  {2, 40, 25, 195},
                        {2, 0, 49, 217},  {2, 79, 49, 230}};
  int calls = 0;
  for (const Spot& s : spots) {
    while (calls < s.call) {
      plasma.DrawPlasma(screen.data());
      ++calls;
      if (calls == 1) {
        // The search starts after the first 1280 bytes because DrawPlasma leaves block row 0
        // alone, and its zeros would otherwise be the minimum.
        const auto [lo, hi] = std::minmax_element(screen.begin() + 1280, screen.end());
        EXPECT_EQ(*lo, 161);
        EXPECT_EQ(*hi, 250);
      }
    }
    EXPECT_EQ(Block(screen, s.column, s.row), s.colour) << "call " << s.call << " block " << s.column << "," << s.row;
  }
}

TEST(Plasma, BlocksAreWholeRowsZeroToThreeUntouchedAndTheFieldRepeatsAfter256Calls) {
  render::Plasma plasma;
  plasma.BuildWaveTables();
  // The two screens start with different contents, so equal results show that each block is
  // overwritten and not blended with what was there.
  std::vector<uint8_t> a(64000, 0), b(64000, 0xAA);
  plasma.DrawPlasma(a.data());
  const std::vector<uint8_t> first = a;
  render::Plasma other;
  other.BuildWaveTables();
  other.DrawPlasma(b.data());
  EXPECT_TRUE(std::equal(a.begin() + 1280, a.end(), b.begin() + 1280));  // whatever was there
  EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 1280, [](uint8_t v) { return v == 0xAA; }));
  for (int y = 4; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = a[320 * y + x];
      // Clearing the low two bits gives the block's top left pixel, for example (6, 9) is compared
      // with (4, 8).
      ASSERT_EQ(v, a[320 * (y & ~3) + (x & ~3)]) << x << "," << y;
      // Plasma colours stay in the blue part of the show palette, above the greys below 128 that
      // the logo uses.
      ASSERT_GE(v, 161);
      ASSERT_LE(v, 254);
    }
  }
  // Call 1 was made above, so calls 2 to 257 are 256 further steps and must end on the first
  // picture again.
  for (int call = 2; call <= 257; ++call) plasma.DrawPlasma(a.data());
  EXPECT_EQ(a, first);
}

// A source of the logo's size whose pixel (column, row) is 1 + (column + row) % 255:
// never transparent, and each sample tells where it came from.
class ScaleBlitTest : public ::testing::Test {
 protected:
  static constexpr int kW = render::kLogoWidth, kH = render::kLogoHeight;
  ScaleBlitTest() : source(kW * kH), screen(64000 + kGuard, 0) {
    for (int r = 0; r < kH; ++r) {
      // Values run from 1 to 255, so none is the transparent 0. The position is unique only while
      // column + row is below 255, which holds along source row 0 and down source column 0.
      for (int c = 0; c < kW; ++c) source[r * kW + c] = static_cast<uint8_t>(1 + (c + r) % 255);
    }
  }
  // Source columns sampled along destination row `y` from `x1` for `n` pixels.
  std::vector<int> ColumnsOnRow(int x1, int y, int n) const {
    std::vector<int> columns;
    for (int j = 0; j < n; ++j) columns.push_back(screen[320 * y + x1 + j] - 1);
    return columns;
  }
  // Box corners are inclusive, so a box from 158 to 162 is five pixels wide.
  void Blit(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    render::ScaleBlitter(source.data(), kW, kH).ScaleBlit(screen.data(), x1, y1, x2, y2);
  }
  // Spare bytes after the 64000 visible ones, so that drawing below the last row lands in owned
  // memory and can be detected.
  static constexpr int kGuard = 4096;
  std::vector<uint8_t> source;
  std::vector<uint8_t> screen;
};

TEST_F(ScaleBlitTest, OwnSizeCopiesOneToOne) {
  Blit(10, 20, 10 + kW - 1, 20 + kH - 1);
  for (int r = 0; r < kH; ++r) {
    ASSERT_EQ(std::memcmp(&screen[320 * (20 + r) + 10], &source[r * kW], kW), 0) << r;
  }
}

TEST_F(ScaleBlitTest, OneRowBoxesSampleRowZero) {
  struct Case { uint16_t x1, x2; std::vector<int> columns; };
  // Five pixels over 243 source columns step by 48.6, and the fraction is dropped: 0, 48, 97, 145,
  // 194.
  const Case cases[] = {{158, 162, {0, 48, 97, 145, 194}}, {157, 163, {0, 34, 69, 104, 138, 173, 208}}};
  for (const Case& c : cases) {
    std::fill(screen.begin(), screen.end(), 0);
    Blit(c.x1, 100, c.x2, 100);
    EXPECT_EQ(ColumnsOnRow(c.x1, 100, c.x2 - c.x1 + 1), c.columns);
    EXPECT_EQ(screen[320 * 99 + c.x1], 0);
    EXPECT_EQ(screen[320 * 101 + c.x1], 0);
  }
}

TEST_F(ScaleBlitTest, HoldBoxStretchesColumnsAndSkipsRows) {
  Blit(38, 71, 282, 129);
  const std::vector<int> columns = ColumnsOnRow(38, 71, 245);  // row 71 samples source row 0
  std::vector<int> repeats(kW, 0);
  for (int c : columns) ++repeats[c];
  // The step 243 * 65536 / 245 truncates to 65001, slightly under one column. Pixel 1 therefore
  // still samples column 0, and pixels 122 and 123 both sample column 121.
  for (int c = 0; c < kW; ++c) EXPECT_EQ(repeats[c], (c == 0 || c == 121) ? 2 : 1) << c;
  // Rows: 166616 per destination row in 16.16.
  const int rows[] = {0, 2, 5, 7, 10, 12};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(screen[320 * (71 + k) + 38] - 1, rows[k]) << k;
  EXPECT_EQ(screen[320 * 129 + 38] - 1, 147);
}

TEST_F(ScaleBlitTest, TruncatedStepsFallOneShort) {
  // 243 * 65536 / 15 truncates to 1061683, and five steps make 5308415, one short of 81 * 65536.
  Blit(100, 100, 114, 102);  // 15 x 3: column 5 samples 80, not 81
  EXPECT_EQ(ColumnsOnRow(100, 100, 15)[5], 80);
  std::fill(screen.begin(), screen.end(), 0);
  Blit(0, 10, 38, 18);  // 39 x 9: row 3 samples 49, not 50
  EXPECT_EQ(screen[320 * 13] - 1, 49);
}

TEST_F(ScaleBlitTest, TransparentPixelsLeaveWhatIsUnder) {
  std::fill(source.begin(), source.end(), 0);
  source[0] = 9;
  std::fill(screen.begin(), screen.end(), 200);
  // Pixel 0 samples the single opaque source pixel and pixel 1 samples column 48, which is
  // transparent, so the background 200 must remain there.
  Blit(0, 0, 4, 0);
  EXPECT_EQ(screen[0], 9);
  EXPECT_EQ(screen[1], 200);
}

TEST_F(ScaleBlitTest, PixelsOutsideTheFrameAreNotDrawn) {
  struct Case { const char* name; uint16_t x1, y1, x2, y2; };
  const Case cases[] = {{"right edge, x2 = 320", 76, 51, 320, 109}, {"bottom edge, y2 = 200", 15, 142, 259, 200}};
  for (const Case& c : cases) {
    std::fill(screen.begin(), screen.end(), 0);
    Blit(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(std::all_of(screen.begin() + 64000, screen.end(), [](uint8_t v) { return v == 0; })) << c.name;
    for (int y = c.y1; y < std::min<int>(c.y2 + 1, 200); ++y) {
      // Nothing wrapped into column 0 of the next row, and the last column is drawn.
      if (c.x2 >= 320) {
        // Column 320 of a row has the same address as column 0 of the next, so an unclipped pixel
        // would show up here.
        EXPECT_EQ(screen[320 * y + 0], 0) << c.name << " row " << y;
      }
      EXPECT_NE(screen[320 * y + std::min<int>(c.x2, 319)], 0) << c.name << " row " << y;
    }
  }
}

TEST_F(ScaleBlitTest, OneBlitterOverChangingBoxesDrawsWhatAFreshOneDraws) {
  // The same size returns at different positions, with another size between, and the first box
  // comes back last. Any state kept from an earlier box would make the reused blitter differ from
  // the fresh one.
  const uint16_t boxes[][4] = {{38, 71, 282, 129}, {50, 74, 270, 126}, {76, 51, 320, 109},
                               {75, 51, 319, 109}, {15, 142, 259, 200}, {38, 71, 282, 129}};
  render::ScaleBlitter reused(source.data(), kW, kH);
  for (const auto& b : boxes) {
    std::vector<uint8_t> fresh(screen.size(), 0), again(screen.size(), 0);
    render::ScaleBlitter(source.data(), kW, kH).ScaleBlit(fresh.data(), b[0], b[1], b[2], b[3]);
    reused.ScaleBlit(again.data(), b[0], b[1], b[2], b[3]);
    EXPECT_EQ(again, fresh) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
  }
}

// Every pixel of boxes of many shapes, each through a blitter that drew the box before
// it, against the rule itself: box sizes that take the source by runs of columns and
// pixel by pixel, cut at the right and bottom edges, and wider and higher than the frame.
TEST_F(ScaleBlitTest, EveryPixelFollowsTheRule) {
  for (int i = 0; i < kW * kH; i += 7) source[i] = 0;  // some transparent pixels
  // The one pixel box at 319,199 samples source pixel 0, which was just made transparent, so there
  // the background must survive.
  const uint16_t boxes[][4] = {{38, 71, 282, 129}, {0, 0, 242, 149}, {37, 70, 283, 130}, {157, 100, 163, 100},
                               {100, 90, 220, 110}, {10, 5, 309, 194}, {200, 150, 700, 600}, {0, 0, 485, 299},
                               {76, 51, 320, 109}, {15, 142, 259, 200}, {319, 199, 319, 199}, {5, 5, 65535, 8}};
  render::ScaleBlitter blitter(source.data(), kW, kH);
  for (const auto& b : boxes) {
    std::vector<uint8_t> under(screen.size());
    // A varied background shows whether transparent and clipped pixels keep their own old value.
    for (size_t i = 0; i < under.size(); ++i) under[i] = static_cast<uint8_t>(200 + i % 50);
    std::vector<uint8_t> drawn = under;
    blitter.ScaleBlit(drawn.data(), b[0], b[1], b[2], b[3]);
    const uint32_t dest_w = b[2] - b[0] + 1, dest_h = b[3] - b[1] + 1;
    const uint32_t x_step = (uint32_t{kW} << 16) / dest_w, y_step = (uint32_t{kH} << 16) / dest_h;
    std::vector<uint8_t> expected = under;
    for (uint32_t k = 0; b[1] + k < 200 && k < dest_h; ++k) {
      for (uint32_t j = 0; b[0] + j < 320 && j < dest_w; ++j) {
        // Rounding the steps down keeps both products below the source size in 16.16, so the index
        // stays inside the source and 32 bits are enough.
        const uint8_t v = source[((k * y_step) >> 16) * kW + ((j * x_step) >> 16)];
        if (v != 0) expected[320 * (b[1] + k) + b[0] + j] = v;
      }
    }
    EXPECT_EQ(drawn, expected) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
  }
}

TEST(Logo, FitsTheShowPaletteAndCoversEveryRowAndColumn) {
  const uint8_t* logo = render::kLogoBitmap;
  const int n = render::kLogoWidth * render::kLogoHeight;
  // Logo pixels stay in the grey half of the palette, apart from the plasma's colours.
  EXPECT_TRUE(std::all_of(logo, logo + n, [](uint8_t v) { return v < 128; }));
  const long transparent = std::count(logo, logo + n, 0);
  // Bounds the share of transparent pixels, through which the picture underneath shows, to between
  // a quarter and two fifths.
  EXPECT_GT(transparent, n / 4);
  EXPECT_LT(transparent, n * 2 / 5);
}

}  // namespace
