// What the terminal display sends for the show, each figure beside its peer in the same run:
// - sixel and kitty at 640x400 and 1280x800 pixel areas (8x16 cells): bytes and encode time
//   per frame of a whole picture, beside `chafa -f sixels` and `chafa -f kitty` given the
//   same picture at the same size (chafa's time is its whole process), with the mean colour
//   error of each sixel picture as libsixel decodes it (ours is exact: 0), the sixel ones
//   also apart for the pictures of the plasma alone and those with the logo, and beside
//   libsixel's own encoder (`img2sixel -d none`: at most 256 colours, by median cut); and
//   ours as the display streams the whole show (only what changed);
// - half blocks at 80x25 and 160x50 cells, truecolor: ours as streamed beside chafa with the
//   same symbols (upper half block, space, full block) drawing every frame whole, and beside
//   a naive encoder that sends every cell of every frame (the ceiling).
// chafa and img2sixel run on every 16th frame of the show; ours on the same frames and on all
// of them.
#include <sixel.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "half_block_encoder.h"
#include "kitty_encoder.h"
#include "picture_copy.h"
#include "run.h"
#include "sixel_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChafaEvery = 16;

std::vector<host::PictureCopy> ShowFrames() {
  struct Collector final : platform::PcObserver {
    void OnPicture(const platform::Picture& picture) override {
      if (picture.presented) frames.emplace_back().Hold(picture);
    }
    std::vector<host::PictureCopy> frames;
  } collector;
  collector.frames.reserve(1200);
  host::IntroMachine machine(platform::PromptScreen("intro"));
  machine.Watch(collector);
  machine.Run();
  return std::move(collector.frames);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs `command` through the shell; its standard output and wall time.
std::string Run(const std::string& command, double& ms) {
  const auto start = Clock::now();
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  ms = Ms(Clock::now() - start);
  return out;
}

// The picture as the display scales it, as a PPM file for chafa.
void WritePpm(const std::string& path, const raster::IndexedImage& image, const platform::DacImage& dac) {
  const std::array<raster::Rgb, 256> rgb = raster::PaletteRgb(dac);
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (const uint8_t index : image.pixels) f.put(char(rgb[index].r)).put(char(rgb[index].g)).put(char(rgb[index].b));
}

// Mean absolute error per component, in DAC steps (0..63), of a sixel picture decoded by libsixel
// against the exact picture; -1 when it does not decode at the picture's size.
double SixelError(std::string sixel, const raster::IndexedImage& exact, const platform::DacImage& dac) {
  const size_t begin = sixel.find("\x1bP");
  if (begin == sixel.npos) return -1;
  sixel.erase(0, begin);
  sixel_allocator_t* allocator = nullptr;
  if (sixel_allocator_new(&allocator, nullptr, nullptr, nullptr, nullptr) != SIXEL_OK) return -1;
  unsigned char *pixels = nullptr, *palette = nullptr;
  int width = 0, height = 0, colours = 0;
  double error = -1;
  if (sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()), static_cast<int>(sixel.size()), &pixels, &width,
                       &height, &palette, &colours, allocator) == SIXEL_OK &&
      width >= exact.width && height >= exact.height) {
    const std::array<raster::Rgb, 256> rgb = raster::PaletteRgb(dac);
    // Ours starts inside a cell; chafa's at its corner. Either way the picture is the last
    // exact.width x exact.height dots.
    const int dx = width - exact.width, dy = height - exact.height;
    double sum = 0;
    for (int y = 0; y < exact.height; ++y) {
      for (int x = 0; x < exact.width; ++x) {
        const raster::Rgb want = rgb[exact.pixels[static_cast<size_t>(y) * exact.width + x]];
        const unsigned char* got = palette + 3 * pixels[(y + dy) * width + x + dx];
        const auto six = [](int v) { return (v * 63 + 127) / 255; };  // at the DAC's own 6 bits
        sum += std::abs(six(got[0]) - six(want.r)) + std::abs(six(got[1]) - six(want.g)) +
               std::abs(six(got[2]) - six(want.b));
      }
    }
    error = sum / (3.0 * exact.width * exact.height);
  }
  sixel_allocator_free(allocator, pixels);
  sixel_allocator_free(allocator, palette);
  sixel_allocator_unref(allocator);
  return error;
}

struct Figures {
  double bytes = 0, ms = 0, error = 0;
  int n = 0, errors = 0;
  void Add(size_t b, double t) {
    bytes += double(b);
    ms += t;
    ++n;
  }
  // Of a picture that decodes (`e`, from SixelError, is -1 when it does not).
  void AddError(double e) {
    if (e < 0) return;
    error += e;
    ++errors;
  }
  double Bytes() const { return n ? bytes / n : 0; }
  double Time() const { return n ? ms / n : 0; }
  double Error() const { return errors ? error / errors : -1; }
};

void Row(const char* what, const Figures& ours, const Figures& peer, const char* peer_name) {
  std::printf("%-34s %10.0f B %8.3f ms | %-22s %10.0f B %8.3f ms | bytes %.2fx time %.2fx", what, ours.Bytes(),
              ours.Time(), peer_name, peer.Bytes(), peer.Time(), ours.Bytes() / peer.Bytes(), ours.Time() / peer.Time());
  if (ours.errors > 0 && peer.errors > 0) std::printf(" | colour error %.2f vs %.2f", ours.Error(), peer.Error());
  std::printf("\n");
}

// Whether the picture shows the logo, whose greys are the palette's first half (the
// plasma's blues the second, black entry 0).
bool ShowsLogo(const platform::Picture& picture) {
  return std::any_of(picture.graphics, picture.graphics + platform::kGraphicsBytes,
                     [](uint8_t index) { return index > 0 && index < 128; });
}

}  // namespace

int main() {
  const std::vector<host::PictureCopy> frames = ShowFrames();
  char dir_name[] = "/tmp/terminal_bench.XXXXXX";
  if (::mkdtemp(dir_name) == nullptr) return 1;
  const std::string dir = dir_name, ppm = dir + "/frame.ppm";
  const bool chafa = std::system("chafa --version > /dev/null 2>&1") == 0;
  const bool img2sixel = std::system("command -v img2sixel > /dev/null 2>&1") == 0;
  std::printf("%zu frames; chafa and img2sixel on every %dth%s%s\n", frames.size(), kChafaEvery,
              chafa ? "" : " (chafa missing)", img2sixel ? "" : " (img2sixel missing)");

  for (const auto& [w, h] : {std::pair{640, 400}, std::pair{1280, 800}}) {
    const terminal::TerminalSize size{w / 8, h / 16, 8, 16};
    const terminal::Placement p = terminal::PlacementFor(size);
    std::printf("\n%dx%d pixels: the picture at %dx%d\n", w, h, p.width, p.height);
    for (const bool sixel : {true, false}) {
      Figures whole, peer, libsixel, streamed;
      Figures split[2][2];  // [with the logo][ours, peer]
      terminal::SixelEncoder sixel_encoder;
      terminal::KittyEncoder kitty_encoder(terminal::KittyTransport::Stream);
      terminal::PictureEncoder& encoder =
          sixel ? static_cast<terminal::PictureEncoder&>(sixel_encoder) : kitty_encoder;
      terminal::ScaledPicture scaled;
      std::string out;
      for (size_t i = 0; i < frames.size(); i += kChafaEvery) {
        const platform::Picture& picture = frames[i].picture();
        encoder.Restart(size);
        out.clear();
        const auto start = Clock::now();
        encoder.Encode(picture, out);
        whole.Add(out.size(), Ms(Clock::now() - start));
        const bool logo = ShowsLogo(picture);
        split[logo][0].Add(out.size(), Ms(Clock::now() - start));
        scaled.Make(picture, p.width, p.height);
        if (sixel) whole.AddError(SixelError(out, scaled.image(), *picture.dac));
        WritePpm(ppm, scaled.image(), *picture.dac);
        double ms = 0;
        if (sixel && img2sixel) {
          const std::string theirs = Run("img2sixel -d none " + ppm, ms);
          libsixel.Add(theirs.size(), ms);
          libsixel.AddError(SixelError(theirs, scaled.image(), *picture.dac));
        }
        if (!chafa) continue;
        // Without a terminal chafa takes a cell as 8x8 dots: the same picture size as ours.
        const std::string theirs = Run(std::string("chafa -f ") + (sixel ? "sixels" : "kitty") + " --stretch -s " +
                                           std::to_string(p.width / 8) + "x" + std::to_string(p.height / 8) + " " + ppm,
                                       ms);
        peer.Add(theirs.size(), ms);
        split[logo][1].Add(theirs.size(), ms);
        if (sixel) peer.AddError(SixelError(theirs, scaled.image(), *picture.dac));
      }
      encoder.Restart(size);
      for (const host::PictureCopy& frame : frames) {
        out.clear();
        const auto start = Clock::now();
        encoder.Encode(frame.picture(), out);
        streamed.Add(out.size(), Ms(Clock::now() - start));
      }
      Row(sixel ? "sixel, whole pictures" : "kitty (zlib), whole pictures", whole, peer,
          sixel ? "chafa -f sixels" : "chafa -f kitty");
      if (sixel) {
        Row("  of them the plasma alone", split[0][0], split[0][1], "chafa -f sixels");
        Row("  of them with the logo", split[1][0], split[1][1], "chafa -f sixels");
        if (img2sixel) Row("sixel, whole pictures", whole, libsixel, "img2sixel -d none");
      }
      Row(sixel ? "sixel, the show streamed" : "kitty (zlib), the show streamed", streamed, peer,
          sixel ? "chafa -f sixels" : "chafa -f kitty");
    }
  }

  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{160, 50}}) {
    std::printf("\n%dx%d cells, half blocks, truecolor\n", columns, rows);
    Figures streamed, peer, naive;
    terminal::HalfBlockEncoder encoder(terminal::ColorDepth::TrueColor);
    const terminal::Layout layout = terminal::LayoutFor(columns, rows);
    encoder.Restart(layout);
    std::string out;
    for (const host::PictureCopy& frame : frames) {
      out.clear();
      const auto start = Clock::now();
      encoder.Encode(frame.picture().graphics, *frame.picture().dac, out);
      streamed.Add(out.size(), Ms(Clock::now() - start));
    }
    // The ceiling: every cell of every frame, both its colours set, each row from its start.
    for (const host::PictureCopy& frame : frames) {
      const auto start = Clock::now();
      out.clear();
      const std::array<raster::Rgb, 256> rgb = raster::PaletteRgb(*frame.picture().dac);
      const uint8_t* pixels = frame.picture().graphics;
      for (int r = 0; r < layout.height; ++r) {
        terminal::AppendCursorTo(layout.top + r, layout.left, out);
        for (int c = 0; c < layout.width; ++c) {
          const int x = c * platform::kGraphicsWidth / layout.width;
          const raster::Rgb top = rgb[pixels[(2 * r) * platform::kGraphicsHeight / (2 * layout.height) * platform::kGraphicsWidth + x]];
          const raster::Rgb bottom = rgb[pixels[(2 * r + 1) * platform::kGraphicsHeight / (2 * layout.height) * platform::kGraphicsWidth + x]];
          char cell[64];
          out.append(cell, static_cast<size_t>(std::snprintf(cell, sizeof cell, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm\xE2\x96\x80",
                                                             top.r, top.g, top.b, bottom.r, bottom.g, bottom.b)));
        }
      }
      naive.Add(out.size(), Ms(Clock::now() - start));
    }
    if (chafa) {
      for (size_t i = 0; i < frames.size(); i += kChafaEvery) {
        raster::IndexedImage image;
        raster::Rasterize(frames[i].picture(), true, false, image);
        WritePpm(ppm, image, *frames[i].picture().dac);
        double ms = 0;
        const std::string theirs = Run("chafa -f symbols -c full --symbols vhalf+space+solid --stretch -s " +
                                           std::to_string(layout.width) + "x" + std::to_string(layout.height) + " " + ppm,
                                       ms);
        peer.Add(theirs.size(), ms);
      }
    }
    Row("half blocks, the show streamed", streamed, peer, "chafa, same symbols");
    Row("half blocks, the show streamed", streamed, naive, "naive: every cell");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
