// Build tool: the program's icon in each size asked for, and the window's own icon as a
// table for the window module. Each icon is a tile with rounded corners (transparent
// around it). From 32 px up the tile shows the show itself: the first frame of the logo's
// hold (the grey logo on the plasma's blue) run on the emulated PC, the square of the 4:3
// picture around the logo. Below 32 px the whole logo could not be read, so the tile
// shows its mark instead: the logo's "T", light with a dark outline, on the plasma.
//   make_icons DIR NAME TABLE.cpp SIZE...
// writes DIR/SIZExSIZE/apps/NAME.png for each SIZE, and TABLE.cpp with the icon of the
// size window_icon.h names as kWindowIcon.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logo.h"
#include "logo_motion.h"
#include "run.h"
#include "show_phases.h"
#include "start_screen.h"
#include "vga_raster.h"
#include "window_icon.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "make_icons: %s\n", what.c_str());
  return 1;
}

// The first frame of the hold: the frames of the phases before it, and one.
constexpr uint32_t HoldFrame() {
  uint32_t frame = 1;
  for (size_t i = 0; i < intro::kShowPhases.size() && intro::kShowPhases[i].start != intro::PhaseStart::Hold; ++i) {
    frame += intro::kPhaseFrames[i];
  }
  return frame;
}

// Frame `frame` of the show as 8-bit RGB, 320x200.
class FrameCatcher final : public platform::PcObserver {
 public:
  explicit FrameCatcher(uint32_t frame) : frame_(frame) {}
  void OnPicture(const platform::Picture& picture) override {
    if (!picture.presented || picture.frame != frame_) return;
    raster::IndexedImage image;
    raster::Rasterize(picture, true, false, image);
    const std::array<raster::Rgb, 256> palette = raster::PaletteRgb(*picture.dac);
    width_ = image.width;
    height_ = image.height;
    rgb_.clear();
    for (const uint8_t index : image.pixels) rgb_.push_back(palette[index]);
  }
  const std::vector<raster::Rgb>& rgb() const { return rgb_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  uint32_t frame_;
  std::vector<raster::Rgb> rgb_;
  int width_ = 0, height_ = 0;
};

// A colour with its coverage, premultiplied, to be averaged.
struct Sum {
  double r = 0, g = 0, b = 0, a = 0;
  void Add(raster::Rgb c) {
    r += c.r;
    g += c.g;
    b += c.b;
    a += 1;
  }
};

constexpr int kSamples = 8;  // per pixel, in each direction

// Whether the point (x, y), in units of the tile's side from its top left corner, is on
// the tile: a square with corners rounded to a radius of 3/16 of its side.
bool OnTile(double x, double y) {
  constexpr double kRadius = 3.0 / 16;
  const double dx = std::max({kRadius - x, 0.0, x - (1 - kRadius)});
  const double dy = std::max({kRadius - y, 0.0, y - (1 - kRadius)});
  return x >= 0 && x < 1 && y >= 0 && y < 1 && dx * dx + dy * dy <= kRadius * kRadius;
}

// The logo's "T", from its bitmap: the opaque pixels joined to its top bar, within the
// letter's columns and rows (the italic "A" beside it leans into them).
class Mark {
 public:
  Mark() : inside_(static_cast<size_t>(kColumns) * kRows, false) {
    std::vector<std::pair<int, int>> todo = {{kSeedX, kSeedY}};
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      if (x < 0 || y < 0 || x >= kColumns || y >= kRows || inside_[Index(x, y)]) continue;
      if (render::kLogoBitmap[static_cast<size_t>(y) * render::kLogoWidth + x] == 0) continue;
      inside_[Index(x, y)] = true;
      todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
  }
  // The letter on the screen is kColumns wide and, rows squeezed as the hold shows them
  // and a 4:3 picture's pixels 1.2 times as tall as wide, Height() tall.
  static constexpr double Height() { return kRows * 59.0 / render::kLogoHeight * 1.2; }
  // Whether (x, y) in those units from the letter's top left is on it.
  bool At(double x, double y) const {
    const int column = static_cast<int>(std::floor(x)), row = static_cast<int>(std::floor(y / Height() * kRows));
    return column >= 0 && row >= 0 && column < kColumns && row < kRows && inside_[Index(column, row)];
  }
  int columns() const { return kColumns; }

 private:
  static constexpr int kColumns = 37, kRows = 89, kSeedX = 15, kSeedY = 10;
  static size_t Index(int x, int y) { return static_cast<size_t>(y) * kColumns + x; }
  std::vector<bool> inside_;
};

// The part of the hold's picture a tile shows: the square of the 4:3 picture (its
// height, 3/4 of its width) around the logo.
struct Crop {
  int x = 0, width = 0;
};

// The icon of `size` as RGBA: from the hold's picture in `hold`, or the mark on the
// plasma alone in `plasma`.
std::vector<uint8_t> Icon(int size, const FrameCatcher& hold, const FrameCatcher& plasma, Crop crop,
                          const Mark& mark) {
  // The tile leaves a margin of 1/16 of the icon on each side.
  const double margin = size / 16.0, side = size - 2 * margin;
  const bool small = size < 32;
  const FrameCatcher& frame = small ? plasma : hold;
  // The mark 5/8 of the tile's side tall, centred; its outline a pixel wide at 16 px.
  const double mark_scale = side * 5.0 / 8.0 / Mark::Height();
  const double mark_left = (side - mark.columns() * mark_scale) / 2, mark_top = (side - Mark::Height() * mark_scale) / 2;
  const double outline = size / 16.0 / mark_scale;  // in the mark's units
  const raster::Rgb light{0xEC, 0xEC, 0xF4}, dark{0x08, 0x08, 0x18};
  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Sum sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double tx = (x + (sx + 0.5) / kSamples - margin) / side;
          const double ty = (y + (sy + 0.5) / kSamples - margin) / side;
          if (!OnTile(tx, ty)) continue;
          const int fx = crop.x + static_cast<int>(tx * crop.width), fy = static_cast<int>(ty * frame.height());
          const raster::Rgb behind = frame.rgb()[static_cast<size_t>(fy) * frame.width() + fx];
          if (!small) {
            sum.Add(behind);
            continue;
          }
          const double mx = (tx * side - mark_left) / mark_scale, my = (ty * side - mark_top) / mark_scale;
          if (mark.At(mx, my)) {
            sum.Add(light);
            continue;
          }
          // The outline: within `outline` of the letter, looked for on a ring of points.
          bool near = false;
          for (int k = 0; k < 16 && !near; ++k) {
            const double angle = k * 3.14159265358979 / 8;
            near = mark.At(mx + outline * std::cos(angle), my + outline * std::sin(angle));
          }
          sum.Add(near ? dark : behind);
        }
      }
      uint8_t* o = &out[(static_cast<size_t>(y) * size + x) * 4];
      if (sum.a > 0) {
        o[0] = static_cast<uint8_t>(sum.r / sum.a + 0.5);
        o[1] = static_cast<uint8_t>(sum.g / sum.a + 0.5);
        o[2] = static_cast<uint8_t>(sum.b / sum.a + 0.5);
      }
      o[3] = static_cast<uint8_t>(255 * sum.a / (kSamples * kSamples) + 0.5);
    }
  }
  return out;
}

bool WriteTable(const std::string& path, const std::vector<uint8_t>& rgba) {
  std::ofstream out(path, std::ios::binary);
  out << "// Made by make_icons from the show: do not edit.\n#include \"window_icon.h\"\n\n"
      << "namespace host {\n\n"
      << "const uint8_t kWindowIcon[kWindowIconSize * kWindowIconSize * 4] = {";
  for (size_t i = 0; i < rgba.size(); ++i) out << (i % 16 == 0 ? "\n   " : "") << ' ' << int{rgba[i]} << ',';
  out << "\n};\n\n}  // namespace host\n";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("usage: make_icons DIR NAME TABLE.cpp SIZE...");
  FrameCatcher catcher(HoldFrame()), plasma(1);  // the show's first frame is the plasma alone
  host::IntroMachine machine(platform::PromptScreen("intro"));
  machine.Watch(catcher);
  machine.Watch(plasma);
  machine.Run();
  if (catcher.rgb().empty() || plasma.rgb().empty()) return Fail("the show did not present its plasma and its hold");

  Crop crop;
  crop.width = catcher.width() * 3 / 4;
  const int centre = (intro::kHoldBox.x1 + intro::kHoldBox.x2 + 1) / 2;
  crop.x = std::clamp(centre - crop.width / 2, 0, catcher.width() - crop.width);
  const Mark mark;

  if (!WriteTable(argv[3], Icon(host::kWindowIconSize, catcher, plasma, crop, mark))) {
    return Fail(std::string("cannot write ") + argv[3]);
  }
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) return Fail(std::string("not an icon size: ") + argv[i]);
    const std::vector<uint8_t> rgba = Icon(size, catcher, plasma, crop, mark);
    const std::filesystem::path folder =
        std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / (std::string(argv[2]) + ".png")).string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), size * 4, nullptr)) {
      return Fail("cannot write " + path + ": " + image.message);
    }
  }
  return 0;
}
