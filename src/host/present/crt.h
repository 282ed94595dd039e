// The look of a VGA monitor (docs/crt.md): the picture's scan lines as beams whose height
// grows with their brightness, an aperture grille where the output has room for it, the
// tube's phosphors and gamma, then the display's sRGB. One model, drawn at the output's
// size: by the window's and the page's shader (crt_shader.h) and, here, on the CPU for the
// recordings, the shots and wherever no shader can be had. CrtFor says what the model
// draws at a size, from the same figures for all of them, and CrtPainter draws it; what
// it draws is the oracle the shaders are tested against.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "look.h"
#include "vga_raster.h"

namespace present {

// The tube's figures.
namespace tube {
// Visible scan lines: mode 13h's 200 rows drawn twice each, the text mode's 400.
inline constexpr int kScanLines = 400;
// The light of a DAC level v (0..1): ((v + 0.055) / 1.055) to this power, v / 12.92 near
// black. That is sRGB's curve, which was drawn from a CRT's (its power, raised by the
// black level a monitor is set to), so a flat field has the light the sharp picture's
// code gives it on an sRGB display.
inline constexpr double kGamma = 2.4;
// A scan line's beam: its height, in scan lines from its centre to where its light ends,
// is kDimBeam for a black line and grows with the line's light c as
// kDimBeam + (1 - kDimBeam) * c * (2 - c), to 1 at full light.
inline constexpr float kDimBeam = 0.5f;
// The spot's reach across, from its centre, in scan lines (and half a dot at most).
inline constexpr float kSpot = 0.5f;
// Phosphor triads across the visible width: 0.28 mm on a 14-inch tube's 265 mm or so.
inline constexpr int kTriadsAcross = 960;
// How strongly the grille shows: the share of light each stripe's own phosphor takes
// from its neighbours'.
inline constexpr float kGrille = 0.5f;
// From this many output pixels per scan line the lines are drawn; below, sharp rows.
inline constexpr double kLinesFrom = 3;
// From this many the grille too.
inline constexpr double kGrilleFrom = 5;
}  // namespace tube

// What the model draws for a picture of dots_wide x dots_high shown at width x height
// pixels, in the terms the shaders take as uniforms. Positions are measured from the
// picture's top left corner, at each pixel's centre.
struct CrtSetup {
  int width = 0, height = 0;
  int dots_wide = 0, dots_high = 0;
  bool beams = false;        // the scan lines as beams; else the dot rows, sharp
  int triad = 0;             // the grille's triad in output pixels (a multiple of 3); 0: none
  float dots_per_px = 0;     // across
  float down_per_px = 0;     // down: scan lines per pixel with beams, dot rows without
  float rows_per_line = 0;   // dot rows per scan line
  float spot_x = 0;          // the spot's reach across, in dots (0 < spot_x <= 0.5)
  float spot_y = 0;          // without beams, the reach down, in dot rows (0 < spot_y <= 0.5)
  float dim_beam = tube::kDimBeam;
  float grille = tube::kGrille;
  float phosphors[9] = {};   // row by row: sRGB's linear light from the phosphors' light
};
CrtSetup CrtFor(int width, int height, int dots_wide, int dots_high);

// The sRGB code of a linear light (clamped to 0..1), rounded; and the light of a code,
// which is also the tube's light for an 8-bit DAC component (raster::DacTo8's).
uint8_t SrgbCode(float light);
float SrgbLight(uint8_t code);

// Where each colour goes in an output pixel's bytes; alpha, when there is one, is 255.
struct PixelFormat {
  int bytes, r, g, b, alpha;  // alpha -1: none
};
inline constexpr PixelFormat kRgbBytes{3, 0, 1, 2, -1};
// 32-bit words 0xAARRGGBB, in this machine's byte order.
inline constexpr PixelFormat kArgbWords =
    std::endian::native == std::endian::little ? PixelFormat{4, 2, 1, 0, 3} : PixelFormat{4, 1, 2, 3, 0};

// The model on the CPU. It keeps what depends only on the sizes from one picture to the
// next, and splits the rows among `threads` threads (what it draws does not depend on
// how many).
class CrtPainter {
 public:
  explicit CrtPainter(unsigned threads = 1) : threads_(threads == 0 ? 1 : threads) {}

  // `dots` in the colours of `palette`, as the model draws it at width x height, into
  // `out`, rows `stride` bytes apart.
  void Paint(const raster::IndexedImage& dots, const std::array<raster::Rgb, 256>& palette, int width, int height,
             PixelFormat format, uint8_t* out, size_t stride);

 private:
  struct Column {
    int dot[2];        // the dots either side of the dot edge nearest the pixel, in the picture
    float weight[2];   // their shares of its light (0 for a dot outside the picture)
  };
  struct Row {
    int row[2];        // with beams, the two scan lines' dot rows; else the dot rows either
                       // side of the nearest row edge; -1: none
    float at[2];       // with beams, each line's distance from the pixel in scan lines;
                       // else each row's share of the pixel's light
  };
  // What a band of rows works in, sized with the rest by Prepare. A line is a dot row's
  // light across the output, each colour apart, and with beams its beam's 1 / height and
  // its light over its height; the last three lines made are kept (row -1: none yet).
  struct Line {
    int row = -1;
    std::vector<float> light[3], per_height[3], peak[3];
  };
  struct Scratch {
    Line lines[3];
    std::vector<float> sum[3];          // a pixel row's light, each colour apart
    std::vector<int32_t> code_at[3];    // each colour's place in the table of sRGB codes
  };
  void Prepare(int width, int height, int dots_wide, int dots_high);
  void PaintRows(int from, int to, const raster::IndexedImage& dots, PixelFormat format, uint8_t* out,
                 size_t stride, Scratch& scratch) const;

  unsigned threads_;
  CrtSetup setup_;
  int bands_ = 0;                 // bands of rows, a thread each
  std::vector<Scratch> scratch_;  // a band's each
  std::vector<Column> columns_;
  // Each colour's gain from the grille at each column, times min(light, (1 - light) / 2).
  std::vector<float> grille_[3];
  std::vector<Row> rows_;
  float light_[256][3] = {};  // the palette's colours as the tube's light
};

}  // namespace present
