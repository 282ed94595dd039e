/*
 * Redraws an indexed picture as a colour tube would show it, at the output's size. CrtFor settles
 * the geometry, Prepare turns it into an entry for each output column and row, and PaintRows works
 * from those entries. Sums are made in linear light: palette codes are decoded first, dots are
 * blended across and then down, the grille and the phosphors' colours are applied, and sRGB codes
 * come last. Paint must run Prepare before it starts its threads, which share the prepared tables
 * read-only and write to a Scratch and output rows of their own.
 */
#include "crt.h"

#include "maths.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace present {
namespace {

// The cast truncates towards zero, so a negative fraction needs one less: -0.5 becomes 0, then -1.
// A whole number such as -2 stays.
int Floor(float x) {
  const auto n = static_cast<int>(x);
  return n - (x < static_cast<float>(n) ? 1 : 0);
}

double SrgbEncode(double light) {
  return light <= 0.0031308 ? 12.92 * light : 1.055 * Power(light, 1 / 2.4) - 0.055;
}

// ---- The phosphors: P22's chromaticities, white at D65, as sRGB's linear light --------

struct Chromaticity {
  double x, y;
};
constexpr Chromaticity kP22[3] = {{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}};
constexpr Chromaticity kSrgbPrimaries[3] = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};
constexpr Chromaticity kD65{0.3127, 0.3290};

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    }
  }
  return m;
}

// Taking the rows and columns in cyclic order gives each cofactor its sign without a separate plus
// or minus. The matrix must not be singular; for the constants here a zero determinant would stop
// the build.
constexpr Matrix Inverse(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix inverse{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The cofactor of m[j][i], over the determinant.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inverse[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  }
  return inverse;
}

// From a display's linear RGB to CIE XYZ: its primaries' XYZ, each scaled so that equal
// RGB is the white.
constexpr Matrix ToXyz(const Chromaticity (&primaries)[3], Chromaticity white) {
  // Each column is a primary's XYZ at Y = 1, found from its x and y. The scales solved for below
  // make the three columns add up to the white.
  Matrix p{};
  for (int j = 0; j < 3; ++j) {
    p[0][j] = primaries[j].x / primaries[j].y;
    p[1][j] = 1;
    p[2][j] = (1 - primaries[j].x - primaries[j].y) / primaries[j].y;
  }
  const double w[3] = {white.x / white.y, 1, (1 - white.x - white.y) / white.y};
  const Matrix inverse = Inverse(p);
  for (int j = 0; j < 3; ++j) {
    const double scale = inverse[j][0] * w[0] + inverse[j][1] * w[1] + inverse[j][2] * w[2];
    for (int i = 0; i < 3; ++i) p[i][j] *= scale;
  }
  return p;
}

// Read from the right: phosphor light to XYZ, then XYZ to sRGB. Both sides use the same white, so
// equal parts of the three phosphors stay neutral. P22's green lies outside sRGB's triangle, which
// makes its share of red negative.
constexpr Matrix kPhosphorsToSrgb = Multiply(Inverse(ToXyz(kSrgbPrimaries, kD65)), ToXyz(kP22, kD65));

// ---- The kernels ----------------------------------------------------------------------

// The spot's profile across, K(t) = 1 - 3t^2 + 2|t|^3 on -1..1 (its area 1), integrated
// from -1 to t: the share of a spot at distance t (in reaches) left of an edge that falls
// right of it.
float Edge(float t) {
  // Past the spot's reach the share stays at 0 or 1. For t = 0.5 the sum is 0.5 - 0.125 + 0.03125
  // = 0.40625, so 0.90625 of the spot falls to the right.
  const float a = std::min(t < 0 ? -t : t, 1.0f);
  const float e = a - a * a * a + 0.5f * a * a * a * a;
  return t < 0 ? 0.5f - e : 0.5f + e;
}

const std::array<uint8_t, 65536>& EncodeTable() {
  // Near black the sRGB curve rises 12.92 codes for each 1/255 of light, so a table of 256 entries
  // would skip dark codes. With 65536 a step is about 0.05 of a code.
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(SrgbEncode(i / 65535.0) * 255 + 0.5);
    return t;
  }();
  return table;
}

const std::array<float, 256>& LightTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      // The upper part follows the tube's gamma, so SrgbCode undoes SrgbLight there only if
      // tube::kGamma is 2.4.
      t[i] = static_cast<float>(v <= 0.04045 ? v / 12.92 : Power((v + 0.055) / 1.055, tube::kGamma));
    }
    return t;
  }();
  return table;
}

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

}  // namespace

CrtSetup CrtFor(int width, int height, int dots_wide, int dots_high) {
  CrtSetup s;
  s.width = width;
  s.height = height;
  s.dots_wide = dots_wide;
  s.dots_high = dots_high;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) s.phosphors[i * 3 + j] = static_cast<float>(kPhosphorsToSrgb[i][j]);
  }
  // The divisions below need sizes above zero; an empty output or picture gets its sizes and
  // phosphors and the defaults for the rest.
  if (width <= 0 || height <= 0 || dots_wide <= 0 || dots_high <= 0) return s;
  const double per_line = static_cast<double>(height) / tube::kScanLines;  // output pixels
  s.beams = per_line >= tube::kLinesFrom;
  if (per_line >= tube::kGrilleFrom) {
    // Whole pixels per stripe: the nearest to the tube's pitch, at least one.
    s.triad = 3 * std::max(1, static_cast<int>(width / (3.0 * tube::kTriadsAcross) + 0.5));
  }
  s.dots_per_px = static_cast<float>(static_cast<double>(dots_wide) / width);
  // The unit depends on the mode: scan lines per pixel with beams, dot rows per pixel without.
  // Prepare reads it the same two ways.
  s.down_per_px = static_cast<float>(s.beams ? static_cast<double>(tube::kScanLines) / height
                                             : static_cast<double>(dots_high) / height);
  s.rows_per_line = static_cast<float>(static_cast<double>(dots_high) / tube::kScanLines);
  // With beams the spot's own reach; without, half a pixel each way, as sharp as the
  // pixels allow.
  const double reach_px = s.beams ? tube::kSpot * per_line : 0.5;
  // In dots, and at most half a dot each way, so a spot crosses no more than one dot edge and two
  // dots are enough for a pixel. Without beams, 320 dots over 480 pixels give a reach of 0.5 * 320
  // / 480 = 0.333.
  s.spot_x = static_cast<float>(std::min(0.5, reach_px * dots_wide / width));
  s.spot_y = static_cast<float>(std::min(0.5, 0.5 * dots_high / height));
  return s;
}


uint8_t SrgbCode(float light) { return EncodeTable()[static_cast<size_t>(Clamp01(light) * 65535.0f + 0.5f)]; }

float SrgbLight(uint8_t code) { return LightTable()[code]; }

void CrtPainter::Prepare(int width, int height, int dots_wide, int dots_high) {
  // The entries depend on these four sizes alone, so pictures of one size reuse them.
  if (setup_.width == width && setup_.height == height && setup_.dots_wide == dots_wide &&
      setup_.dots_high == dots_high) {
    return;
  }
  const CrtSetup& s = setup_ = CrtFor(width, height, dots_wide, dots_high);
  columns_.resize(static_cast<size_t>(width));
  for (std::vector<float>& grille : grille_) grille.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    Column& column = columns_[static_cast<size_t>(x)];
    const float u = (static_cast<float>(x) + 0.5f) * s.dots_per_px;
    // k is the dot edge nearest the pixel's centre, with dot k - 1 to its left and dot k to its
    // right. For 320 dots over 480 pixels, pixel 1 has u = 1.0 and k = 1, right on the edge, so
    // dots 0 and 1 get half each.
    const int k = Floor(u + 0.5f);
    const float b = Edge((u - static_cast<float>(k)) / s.spot_x);
    const float weight[2] = {1.0f - b, b};
    for (int i = 0; i < 2; ++i) {
      const int dot = k - 1 + i;
      const bool inside = dot >= 0 && dot < dots_wide;
      // A dot outside the picture weighs nothing but keeps a valid index, so the painting loop can
      // read it without a test.
      column.dot[i] = std::clamp(dot, 0, dots_wide - 1);
      column.weight[i] = inside ? weight[i] : 0.0f;
    }
    for (int c = 0; c < 3; ++c) {
      // A stripe raises its own colour by twice what it takes from the other two, so over a whole
      // triad the changes cancel. With a triad of 6, pixels 0 and 1 are red's, 2 and 3 green's, 4
      // and 5 blue's.
      grille_[c][static_cast<size_t>(x)] =
          s.triad == 0 ? 0.0f : (x % s.triad) * 3 / s.triad == c ? 2 * s.grille : -s.grille;
    }
  }
  rows_.resize(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    Row& row = rows_[static_cast<size_t>(y)];
    const float down = (static_cast<float>(y) + 0.5f) * s.down_per_px;
    if (s.beams) {
      const int first = Floor(down - 0.5f);
      for (int i = 0; i < 2; ++i) {
        const int line = first + i;
        row.at[i] = down - (static_cast<float>(line) + 0.5f);
        row.row[i] = line >= 0 && line < tube::kScanLines
                         ? Floor((static_cast<float>(line) + 0.5f) * s.rows_per_line)
                         : -1;
      }
    } else {
      // Without beams the split is the one used across, and row.at holds a weight instead of a
      // distance.
      const int k = Floor(down + 0.5f);
      const float b = Edge((down - static_cast<float>(k)) / s.spot_y);
      const float weight[2] = {1.0f - b, b};
      for (int i = 0; i < 2; ++i) {
        const int dot_row = k - 1 + i;
        row.row[i] = dot_row >= 0 && dot_row < dots_high ? dot_row : -1;
        row.at[i] = weight[i];
      }
    }
  }
  // Bands of rows, at least 32 each.
  bands_ = static_cast<int>(std::min<unsigned>(threads_, static_cast<unsigned>(std::max(1, height / 32))));
  // One Scratch for each band, as the bands are painted at the same time.
  scratch_.resize(static_cast<size_t>(bands_));
  const size_t beam_width = s.beams ? static_cast<size_t>(width) : 0;
  for (Scratch& scratch : scratch_) {
    for (int c = 0; c < 3; ++c) {
      for (Line& line : scratch.lines) {
        line.light[c].resize(static_cast<size_t>(width));
        line.per_height[c].resize(beam_width);
        line.peak[c].resize(beam_width);
      }
      scratch.sum[c].resize(static_cast<size_t>(width));
      scratch.code_at[c].resize(static_cast<size_t>(width));
    }
  }
}

void CrtPainter::Paint(const raster::IndexedImage& dots, const std::array<raster::Rgb, 256>& palette, int width,
                       int height, PixelFormat format, uint8_t* out, size_t stride) {
  if (width <= 0 || height <= 0 || dots.width <= 0 || dots.height <= 0) return;
  Prepare(width, height, dots.width, dots.height);
  // Done for every picture, outside Prepare, because the palette can change while the sizes stay.
  for (int i = 0; i < 256; ++i) {
    light_[i][0] = SrgbLight(palette[static_cast<size_t>(i)].r);
    light_[i][1] = SrgbLight(palette[static_cast<size_t>(i)].g);
    light_[i][2] = SrgbLight(palette[static_cast<size_t>(i)].b);
  }
  const int bands = bands_;
  if (bands <= 1) return PaintRows(0, height, dots, format, out, stride, scratch_[0]);
  std::vector<std::thread> workers;
  // Band 0 is left to the calling thread. Neighbouring bands compute their common border alike, so
  // no row is missed or painted twice: 100 rows in 3 bands split at 33 and 66.
  for (int band = 1; band < bands; ++band) {
    Scratch& scratch = scratch_[static_cast<size_t>(band)];
    workers.emplace_back([=, this, &dots, &scratch] {
      PaintRows(height * band / bands, height * (band + 1) / bands, dots, format, out, stride, scratch);
    });
  }
  PaintRows(0, height / bands, dots, format, out, stride, scratch_[0]);
  // The workers hold references to dots and write to out, so they must end before Paint returns.
  for (std::thread& worker : workers) worker.join();
}

void CrtPainter::PaintRows(int from, int to, const raster::IndexedImage& dots, PixelFormat format, uint8_t* out,
                           size_t stride, Scratch& scratch) const {
  const CrtSetup& s = setup_;
  const size_t width = static_cast<size_t>(s.width);
  auto& lines = scratch.lines;
  for (Line& line : lines) line.row = -1;  // this picture's rows are yet to be made
  int next = 0;
  // Makes a dot row's light across the output, or finds it among the last three made. An output
  // row needs at most two, and neighbouring output rows often need the same ones. When a new one
  // is needed, the oldest made is overwritten.
  const auto light_of = [&](int row) -> const Line& {
    for (const Line& line : lines) {
      if (line.row == row) return line;
    }
    Line& line = lines[next];
    next = (next + 1) % 3;
    line.row = row;
    const uint8_t* dot = dots.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(s.dots_wide);
    for (size_t x = 0; x < width; ++x) {
      const Column& col = columns_[x];
      const float* l0 = light_[dot[col.dot[0]]];
      const float* l1 = light_[dot[col.dot[1]]];
      for (int c = 0; c < 3; ++c) line.light[c][x] = l0[c] * col.weight[0] + l1[c] * col.weight[1];
    }
    if (s.beams) {
      for (int c = 0; c < 3; ++c) {
        const float* light = line.light[c].data();
        float* per_height = line.per_height[c].data();
        float* peak = line.peak[c].data();
        for (size_t x = 0; x < width; ++x) {
          // The beam widens with light, from dim_beam at black to 1 scan line at full light; half
          // light is three quarters of the way. Never exceeding 1, it cannot reach past the two
          // lines kept for a pixel. Dividing the peak by the height keeps the beam's total light
          // equal to the dot's. dim_beam must be above 0, or black would divide by zero.
          const float height = s.dim_beam + (1.0f - s.dim_beam) * light[x] * (2.0f - light[x]);
          per_height[x] = 1.0f / height;
          peak[x] = light[x] / height;
        }
      }
    }
    return line;
  };

  auto& sum = scratch.sum;
  auto& code_at = scratch.code_at;
  const std::array<uint8_t, 65536>& encode = EncodeTable();
  const float* m = s.phosphors;
  for (int y = from; y < to; ++y) {
    const Row& row = rows_[static_cast<size_t>(y)];
    for (std::vector<float>& channel : sum) std::fill(channel.begin(), channel.end(), 0.0f);
    for (int i = 0; i < 2; ++i) {
      if (row.row[i] < 0) continue;
      const Line& line = light_of(row.row[i]);
      for (int c = 0; c < 3; ++c) {
        float* total = sum[c].data();
        if (s.beams) {
          // The beam's profile, 1 - 3t^2 + 2t^3 at t = distance / height (to 1).
          const float d = row.at[i] < 0 ? -row.at[i] : row.at[i];
          const float* per_height = line.per_height[c].data();
          const float* peak = line.peak[c].data();
          for (size_t x = 0; x < width; ++x) {
            const float reach = d * per_height[x];
            // From the beam's edge outwards t stays 1 and the profile is exactly 0, so the loop
            // needs no branch.
            const float t = reach < 1.0f ? reach : 1.0f;
            total[x] += peak[x] * (1.0f - t * t * (3.0f - 2.0f * t));
          }
        } else {
          const float share = row.at[i];
          const float* light = line.light[c].data();
          for (size_t x = 0; x < width; ++x) total[x] += light[x] * share;
        }
      }
    }
    // The grille, then the phosphors in sRGB's terms, each step over the row at once.
    for (int c = 0; c < 3; ++c) {
      float* v = sum[c].data();
      const float* grille = grille_[c].data();
      // Overlapping beams can add up to more than 1, and the grille's limit below holds only for 0
      // to 1.
      for (size_t x = 0; x < width; ++x) v[x] = Clamp01(v[x]);
      if (s.triad == 0) continue;
      // The limit leaves room for the stripe's double gain, so with s.grille up to 1 the result
      // stays within 0 to 1. At v = 0.8 it is 0.1: a grille of 1 gives 1.0 in the colour's own
      // stripe and 0.7 in the other two, still 0.8 on average. Black and full light show no
      // stripes.
      for (size_t x = 0; x < width; ++x) v[x] += grille[x] * std::min(v[x], (1.0f - v[x]) * 0.5f);
    }
    const float *r = sum[0].data(), *g = sum[1].data(), *b = sum[2].data();
    for (int c = 0; c < 3; ++c) {
      const float* row_m = m + 3 * c;
      int32_t* at = code_at[c].data();
      for (size_t x = 0; x < width; ++x) {
        // The clamp comes before the cast because the matrix has negative entries; the result must
        // be an index into the 65536 codes.
        at[x] = static_cast<int32_t>(Clamp01(row_m[0] * r[x] + row_m[1] * g[x] + row_m[2] * b[x]) * 65535.0f + 0.5f);
      }
    }
    uint8_t* p = out + static_cast<size_t>(y) * stride;
    for (size_t x = 0; x < width; ++x, p += format.bytes) {
      p[format.r] = encode[static_cast<size_t>(code_at[0][x])];
      p[format.g] = encode[static_cast<size_t>(code_at[1][x])];
      p[format.b] = encode[static_cast<size_t>(code_at[2][x])];
      // A negative alpha offset means that the format has no such byte.
      if (format.alpha >= 0) p[format.alpha] = 0xFF;
    }
  }
}

}  // namespace present
