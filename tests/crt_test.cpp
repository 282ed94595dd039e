// The CRT look's model on the CPU (present/crt.h): what it draws at each size, that it
// keeps a flat field's light, that its beams grow with their light and part only when
// dim, that its grille shows only where there is room, its colours, and its tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "crt.h"

namespace {

using present::CrtPainter;

// A picture of the model's, as RGB bytes.
struct Drawn {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

Drawn Draw(const raster::IndexedImage& dots, const std::array<raster::Rgb, 256>& palette, int width, int height,
           unsigned threads = 1) {
  Drawn drawn{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  CrtPainter(threads).Paint(dots, palette, width, height, present::kRgbBytes, drawn.rgb.data(),
                            static_cast<size_t>(width) * 3);
  return drawn;
}

raster::IndexedImage Flat(int width, int height, uint8_t index = 1) {
  return raster::IndexedImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, index)};
}

std::array<raster::Rgb, 256> Palette(raster::Rgb one, raster::Rgb two = {}) {
  std::array<raster::Rgb, 256> palette{};
  palette[1] = one;
  palette[2] = two;
  return palette;
}

raster::Rgb Grey(uint8_t dac) {
  const uint8_t v = raster::DacTo8(dac);
  return {v, v, v};
}

TEST(CrtTest, ChoosesWhatItDrawsByThePixelsOfAScanLine) {
  struct Case {
    int width, height;
    bool beams;
    int triad;
  };
  const Case cases[] = {
      {1280, 960, false, 0},  // 2.4 pixels a line
      {1440, 1080, false, 0},  // 2.7: a 1080p screen
      {1600, 1200, true, 0},  // 3
      {1920, 1440, true, 0},  // 3.6: 1440p
      {2880, 2160, true, 3},  // 5.4: 4K, 960 triads of three pixels
      {5760, 4320, true, 6},  // 10.8: 8K, two pixels a stripe
  };
  for (const Case& c : cases) {
    const present::CrtSetup setup = present::CrtFor(c.width, c.height, 320, 200);
    EXPECT_EQ(setup.beams, c.beams) << c.width << "x" << c.height;
    EXPECT_EQ(setup.triad, c.triad) << c.width << "x" << c.height;
    EXPECT_GT(setup.spot_x, 0);
    EXPECT_LE(setup.spot_x, 0.5);
  }
}

// The mean light of a flat field, as the display shows it, is the tube's light of its
// level, whatever the lines and the grille take: within 3 %, at every size, for greys
// and colours; and white is white at every pixel.
TEST(CrtTest, AFlatFieldKeepsItsLight) {
  const raster::Rgb colours[] = {Grey(16), Grey(32), Grey(48), {raster::DacTo8(40), raster::DacTo8(20), 0}};
  for (const auto& [width, height] : {std::pair{1280, 960}, {1920, 1440}, {2880, 2160}}) {
    for (const bool text : {false, true}) {
      const raster::IndexedImage dots = text ? Flat(720, 400) : Flat(320, 200);
      for (const raster::Rgb colour : colours) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << (text ? " text" : "") << " colour "
                                        << int(colour.r) << "," << int(colour.g) << "," << int(colour.b));
        const Drawn drawn = Draw(dots, Palette(colour), width, height, 8);
        // The field's light in sRGB's terms: the sharp picture's light through the phosphors.
        const present::CrtSetup setup = present::CrtFor(width, height, dots.width, dots.height);
        const float tube[3] = {present::SrgbLight(colour.r), present::SrgbLight(colour.g),
                               present::SrgbLight(colour.b)};
        for (int c = 0; c < 3; ++c) {
          const double want = std::clamp(setup.phosphors[c * 3] * tube[0] + setup.phosphors[c * 3 + 1] * tube[1] +
                                             setup.phosphors[c * 3 + 2] * tube[2],
                                         0.0f, 1.0f);
          if (want < 0.01) continue;  // a colour's channel the phosphors leave dark
          double sum = 0;
          // Away from the picture's edges, where its light fades into the black around it.
          for (int y = height / 8; y < height * 7 / 8; ++y) {
            for (int x = width / 8; x < width * 7 / 8; ++x) sum += present::SrgbLight(drawn.At(x, y)[c]);
          }
          const double mean = sum / ((height * 7 / 8 - height / 8) * (width * 7 / 8 - width / 8));
          EXPECT_NEAR(mean / want, 1.0, 0.03) << "channel " << c;
        }
      }
      const Drawn white = Draw(dots, Palette({255, 255, 255}), width, height, 8);
      int not_white = 0;
      for (int y = 4; y < height - 4; ++y) {
        for (int x = 4; x < width - 4; ++x) not_white += white.At(x, y)[0] + white.At(x, y)[1] + white.At(x, y)[2] != 765;
      }
      EXPECT_EQ(not_white, 0) << width << "x" << height << (text ? " text" : "");
    }
  }
}

// Down one column of a flat field at 1440p: the light from one scan line to the next
// falls far between dim lines and hardly at all between bright ones.
TEST(CrtTest, ScanLinesPartOnlyWhenDim) {
  struct Case {
    uint8_t dac;
    double least, most;  // of the darkest pixel's light over the brightest's
  };
  const Case cases[] = {{8, 0.0, 0.3}, {24, 0.0, 0.5}, {48, 0.6, 1.0}, {63, 0.99, 1.0}};
  double last = -1;
  for (const Case& c : cases) {
    const Drawn drawn = Draw(Flat(320, 200), Palette(Grey(c.dac)), 1920, 1440);
    float darkest = 1, brightest = 0;
    for (int y = 400; y < 1000; ++y) {
      const float light = present::SrgbLight(drawn.At(960, y)[1]);
      darkest = std::min(darkest, light);
      brightest = std::max(brightest, light);
    }
    const double ratio = darkest / brightest;
    EXPECT_GE(ratio, c.least) << "level " << int(c.dac);
    EXPECT_LE(ratio, c.most) << "level " << int(c.dac);
    EXPECT_GT(ratio, last) << "level " << int(c.dac) << ": the lines part no less than a dimmer field's";
    last = ratio;
  }
}

// One lit row of mode 13h (two scan lines) on black: the brighter, the taller its light,
// while the light it gives stays its own (the sum down a column is the level's light).
TEST(CrtTest, ABeamGrowsWithItsLight) {
  int last_height = 0;
  for (const uint8_t dac : {12, 24, 40, 63}) {
    raster::IndexedImage dots = Flat(320, 200, 0);
    std::fill_n(dots.pixels.begin() + 100 * 320, 320, 1);
    const Drawn drawn = Draw(dots, Palette(Grey(dac)), 2880, 2160);
    float peak = 0;
    for (int y = 0; y < 2160; ++y) peak = std::max(peak, present::SrgbLight(drawn.At(1441, y)[1]));
    int lit = 0;  // pixels at half the peak or more
    for (int y = 0; y < 2160; ++y) lit += present::SrgbLight(drawn.At(1441, y)[1]) >= peak / 2;
    EXPECT_GT(lit, last_height) << "level " << int(dac);
    last_height = lit;
    // Two scan lines of 5.4 pixels each, times the level's light; the grille's stripe
    // the column is in takes a share (it gives it back in the triad).
    double in_triad = 0;
    for (int x = 1440; x < 1443; ++x) {
      for (int y = 0; y < 2160; ++y) in_triad += present::SrgbLight(drawn.At(x, y)[1]);
    }
    EXPECT_NEAR(in_triad / 3 / (2 * 5.4 * present::SrgbLight(raster::DacTo8(dac))), 1.0, 0.03) << "level " << int(dac);
  }
}

// The grille's stripes at 4K: in each triad, the pixel of a colour's stripe has more of
// that colour than its neighbours; at 1440p every pixel of a row is alike.
TEST(CrtTest, TheGrilleShowsOnlyWhereThereIsRoom) {
  const raster::IndexedImage dots = Flat(320, 200);
  const Drawn four_k = Draw(dots, Palette(Grey(40)), 2880, 2160);
  const int y = 1080;
  for (int x = 960; x < 966; ++x) {
    const int own = x % 3;
    for (int c = 0; c < 3; ++c) {
      if (c == own) continue;
      EXPECT_GT(four_k.At(x, y)[own], four_k.At(x, y)[c] + 20) << "pixel " << x << " colour " << c;
    }
  }
  const Drawn qhd = Draw(dots, Palette(Grey(40)), 1920, 1440);
  for (int x = 960; x < 966; ++x) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(qhd.At(x, 720)[c], qhd.At(960, 720)[c]) << "pixel " << x;
  }
}

// Below three pixels a scan line, the picture is sharp: a pixel whose centre lies half a
// pixel or more from every edge of its dot is that dot's colour, in the tube's light;
// one nearer an edge is between the two dots.
TEST(CrtTest, BelowThreePixelsALineTheDotsStaySharp) {
  raster::IndexedImage dots = Flat(320, 200, 1);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) dots.pixels[static_cast<size_t>(y) * 320 + x] = (x + y) % 2 ? 2 : 1;
  }
  const auto palette = Palette({255, 0, 0}, {0, 0, 255});
  const Drawn drawn = Draw(dots, palette, 1280, 960);
  const Drawn red = Draw(Flat(320, 200, 1), palette, 1280, 960), blue = Draw(Flat(320, 200, 2), palette, 1280, 960);
  int whole = 0, mixed = 0, wrong = 0;
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const double dx = (x + 0.5) / 4, dy = (y + 0.5) / 4.8;  // in dots
      const double from_edge = std::min({(dx - std::floor(dx)) * 4, (std::ceil(dx) - dx) * 4,
                                         (dy - std::floor(dy)) * 4.8, (std::ceil(dy) - dy) * 4.8});
      const bool is_red = (static_cast<int>(dx) + static_cast<int>(dy)) % 2 == 0;
      const uint8_t* want = (is_red ? red : blue).At(x, y);
      const uint8_t* got = drawn.At(x, y);
      if (from_edge >= 0.5) {
        ++whole;
        wrong += !std::equal(got, got + 3, want);
      } else {
        ++mixed;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << whole << " pixels inside their dots";
  EXPECT_LT(mixed, whole / 2);
}

TEST(CrtTest, ColoursAreThePalettesThroughThePhosphors) {
  struct Case {
    raster::Rgb colour;
    int r_least, r_most, g_least, g_most, b_least, b_most;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 0, 0, 0, 0, 0},
      {{255, 255, 255}, 255, 255, 255, 255, 255, 255},
      {Grey(32), 130, 130, 130, 130, 130, 130},  // a grey is the sharp picture's
      // P22's red is a little orange, its green a little blue, beside sRGB's.
      {{255, 0, 0}, 235, 255, 0, 60, 0, 20},
      {{0, 255, 0}, 0, 40, 235, 255, 0, 60},
      {{0, 0, 255}, 0, 30, 0, 40, 235, 255},
  };
  for (const Case& c : cases) {
    const Drawn drawn = Draw(Flat(320, 200), Palette(c.colour), 1280, 960);
    const uint8_t* p = drawn.At(640, 480);
    SCOPED_TRACE(testing::Message() << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b) << " -> "
                                    << int(p[0]) << "," << int(p[1]) << "," << int(p[2]));
    EXPECT_GE(p[0], c.r_least);
    EXPECT_LE(p[0], c.r_most);
    EXPECT_GE(p[1], c.g_least);
    EXPECT_LE(p[1], c.g_most);
    EXPECT_GE(p[2], c.b_least);
    EXPECT_LE(p[2], c.b_most);
  }
}

TEST(CrtTest, TheSameWithAnyNumberOfThreads) {
  raster::IndexedImage dots = Flat(720, 400);
  for (size_t i = 0; i < dots.pixels.size(); ++i) dots.pixels[i] = static_cast<uint8_t>(i * 37 % 251);
  std::array<raster::Rgb, 256> palette{};
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 128};
  EXPECT_EQ(Draw(dots, palette, 2880, 2160, 1).rgb, Draw(dots, palette, 2880, 2160, 7).rgb);
}

// A painter keeps what the sizes decide from one picture to the next, and nothing of the
// pictures: the next one, or one at another size, comes out as from a new painter.
TEST(CrtTest, APainterKeepsNothingOfTheLastPicture) {
  raster::IndexedImage dots = Flat(320, 200);
  for (size_t i = 0; i < dots.pixels.size(); ++i) dots.pixels[i] = static_cast<uint8_t>(1 + i % 2);
  const std::array<raster::Rgb, 256> palette = Palette({255, 0, 0}, {0, 255, 255});
  CrtPainter painter(3);
  const auto paint = [&](const raster::IndexedImage& picture, int width, int height) {
    Drawn drawn{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    painter.Paint(picture, palette, width, height, present::kRgbBytes, drawn.rgb.data(),
                  static_cast<size_t>(width) * 3);
    return drawn.rgb;
  };
  const std::vector<uint8_t> fresh = Draw(dots, palette, 1280, 960).rgb;
  paint(Flat(320, 200), 1280, 960);
  EXPECT_EQ(paint(dots, 1280, 960), fresh);
  paint(Flat(320, 2), 1280, 960);  // its two rows, made last, are the next picture's first
  EXPECT_EQ(paint(dots, 1280, 960), fresh);
}

// The tables, made without the maths library, against it.
TEST(CrtTest, TheCurvesAreTheirFormulas) {
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    const double light = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(present::SrgbLight(static_cast<uint8_t>(i)), light, 1e-6) << i;
  }
  for (int i = 0; i <= 1000; ++i) {
    const double light = i / 1000.0;
    const double code = (light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055) * 255;
    EXPECT_NEAR(present::SrgbCode(static_cast<float>(light)), code, 0.5 + 0.06) << light;
  }
}

}  // namespace
