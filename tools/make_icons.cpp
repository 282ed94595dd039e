// Build tool: the program's icon in each size asked for, made from the show itself: the
// first frame of the logo's hold (the grey logo on the plasma's blue) run on the emulated
// PC, cut to the square of the 4:3 picture around the logo, and averaged down to each size.
//   make_icons DIR NAME SIZE...      writes DIR/SIZExSIZE/apps/NAME.png for each SIZE
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "logo_motion.h"
#include "run.h"
#include "show_phases.h"
#include "start_screen.h"
#include "vga_raster.h"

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

// Keeps frame `frame` of the show as 8-bit RGB.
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

// How much of each source pixel from `first` on falls into output pixel `i` of `size`
// over a source span `span` long: the weights of a box filter.
std::vector<std::pair<int, double>> Coverage(int first, double span, int size, int i) {
  const double from = first + span * i / size, to = first + span * (i + 1) / size;
  std::vector<std::pair<int, double>> weights;
  for (int p = static_cast<int>(from); p < to; ++p) {
    const double w = std::min<double>(p + 1, to) - std::max<double>(p, from);
    if (w > 0) weights.emplace_back(p, w / (to - from));
  }
  return weights;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: make_icons DIR NAME SIZE...");
  FrameCatcher catcher(HoldFrame());
  host::IntroMachine machine(platform::PromptScreen("intro"));
  machine.Watch(catcher);
  machine.Run();
  if (catcher.rgb().empty()) return Fail("the show did not present its hold");

  // The 4:3 picture's height as a square's side: 3/4 of its width, around the logo.
  const double span_x = catcher.width() * 3.0 / 4.0, span_y = catcher.height();
  const intro::Box box = intro::kHoldBox;
  const int centre = (box.x1 + box.x2 + 1) / 2;
  const int first_x = std::clamp(static_cast<int>(centre - span_x / 2), 0, catcher.width() - static_cast<int>(span_x));

  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) return Fail(std::string("not an icon size: ") + argv[i]);
    std::vector<uint8_t> out(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y) {
      const auto rows = Coverage(0, span_y, size, y);
      for (int x = 0; x < size; ++x) {
        const auto columns = Coverage(first_x, span_x, size, x);
        double r = 0, g = 0, b = 0;
        for (const auto& [row, wy] : rows) {
          for (const auto& [column, wx] : columns) {
            const raster::Rgb& p = catcher.rgb()[static_cast<size_t>(row) * catcher.width() + column];
            r += p.r * wx * wy;
            g += p.g * wx * wy;
            b += p.b * wx * wy;
          }
        }
        uint8_t* o = &out[(static_cast<size_t>(y) * size + x) * 3];
        o[0] = static_cast<uint8_t>(r + 0.5);
        o[1] = static_cast<uint8_t>(g + 0.5);
        o[2] = static_cast<uint8_t>(b + 0.5);
      }
    }
    const std::filesystem::path folder =
        std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / (std::string(argv[2]) + ".png")).string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, out.data(), size * 3, nullptr)) {
      return Fail("cannot write " + path + ": " + image.message);
    }
  }
  return 0;
}
