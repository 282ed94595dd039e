// What the terminal display sends for the show, each figure beside its peer in the same run:
// - sixel and kitty at 640x400 and 1280x800 pixel areas (8x16 cells): bytes and encode time
//   per frame of a whole picture, beside `chafa -f sixels` and `chafa -f kitty` given the
//   same picture at the same size (chafa's time is its whole process: it has no library
//   here), with the mean colour error of each sixel picture as libsixel decodes it (ours is
//   exact: 0), the sixel ones also apart for the pictures of the plasma alone and those
//   with the logo, and beside libsixel's own encoder called in this process on the same
//   picture in memory (as `img2sixel -d none` does it: at most 256 colours, by median cut,
//   no diffusion); and ours as the display streams the whole show (only what changed);
// - half blocks at 80x25 and 160x50 cells, truecolor: ours as streamed beside chafa with the
//   same symbols (upper half block, space, full block) drawing every frame whole, and beside
//   a naive encoder that sends every cell of every frame (the ceiling).
// - at 1280x960, each frame encoded after the one before (the median, the 99th percentile
//   and the slowest), beside libsixel's encoder and zlib alone; and the program itself on a
//   pseudo-terminal read as fast as it can, answering its queries at once: how many of the
//   show's frames it draws in real time, sixel and kitty in turn, three runs each.
// chafa and libsixel run on every 16th frame of the show; ours on the same frames, each
// picture ours and theirs in turn, and on all of them. Each figure is a median over the
// pictures, and each ratio the median of the pictures' own ratios where both sides had the
// same pictures (else, marked, the ratio of the medians).
#include <sixel.h>
#include <zlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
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
#include "measured.h"
#include "picture_copy.h"
#include "program.h"
#include "show_phases.h"
#include "terminal_display.h"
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

using bench::Median;

// The value `fraction` of the way up the sorted values (0.99: the 99th percentile).
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

struct Figures {
  std::vector<double> bytes, ms, errors;
  void Add(size_t b, double t) {
    bytes.push_back(static_cast<double>(b));
    ms.push_back(t);
  }
  // Of a picture that decodes (`e`, from SixelError, is -1 when it does not).
  void AddError(double e) {
    if (e >= 0) errors.push_back(e);
  }
};

// The median of ours[i] / theirs[i], or when the two are not of the same pictures the
// ratio of their medians (`paired` says which).
double Ratio(const std::vector<double>& ours, const std::vector<double>& theirs, bool paired) {
  if (!paired) return Median(ours) / Median(theirs);
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
  return Median(ratios);
}

void Row(const char* what, const Figures& ours, const Figures& peer, const char* peer_name) {
  const bool paired = ours.bytes.size() == peer.bytes.size();
  std::printf("%-34s %10.0f B %8.3f ms | %-34s %10.0f B %8.3f ms | bytes %.2fx time %.2fx%s", what,
              Median(ours.bytes), Median(ours.ms), peer_name, Median(peer.bytes), Median(peer.ms),
              Ratio(ours.bytes, peer.bytes, paired), Ratio(ours.ms, peer.ms, paired),
              paired ? "" : " (of the medians)");
  if (!ours.errors.empty() && !peer.errors.empty()) {
    std::printf(" | colour error %.2f vs %.2f", Median(ours.errors), Median(peer.errors));
  }
  std::printf("\n");
}

// `image` in the colours of `dac`, three bytes a dot.
std::vector<uint8_t> RgbDots(const raster::IndexedImage& image, const platform::DacImage& dac) {
  const std::array<raster::Rgb, 256> rgb = raster::PaletteRgb(dac);
  std::vector<uint8_t> dots;
  dots.reserve(image.pixels.size() * 3);
  for (const uint8_t index : image.pixels) dots.insert(dots.end(), {rgb[index].r, rgb[index].g, rgb[index].b});
  return dots;
}

// libsixel's encoder on `image` in memory, as img2sixel -d none runs it; its time in `ms`.
std::string LibsixelEncode(const raster::IndexedImage& image, const platform::DacImage& dac, double& ms) {
  std::vector<uint8_t> pixels = RgbDots(image, dac);
  std::string out;
  const auto start = Clock::now();
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  const auto write = [](char* data, int size, void* priv) {
    static_cast<std::string*>(priv)->append(data, static_cast<size_t>(size));
    return size;
  };
  if (SIXEL_SUCCEEDED(sixel_output_new(&output, write, &out, nullptr)) &&
      SIXEL_SUCCEEDED(sixel_dither_new(&dither, 256, nullptr)) &&
      SIXEL_SUCCEEDED(sixel_dither_initialize(dither, pixels.data(), image.width, image.height,
                                              SIXEL_PIXELFORMAT_RGB888, SIXEL_LARGE_AUTO, SIXEL_REP_AUTO,
                                              SIXEL_QUALITY_AUTO))) {
    sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    if (SIXEL_FAILED(sixel_encode(pixels.data(), image.width, image.height, 3, dither, output))) out.clear();
  }
  if (dither != nullptr) sixel_dither_unref(dither);
  if (output != nullptr) sixel_output_unref(output);
  ms = Ms(Clock::now() - start);
  return out;
}

// Whether the picture shows the logo, whose greys are the palette's first half (the
// plasma's blues the second, black entry 0).
bool ShowsLogo(const platform::Picture& picture) {
  return std::any_of(picture.graphics, picture.graphics + platform::kGraphicsBytes,
                     [](uint8_t index) { return index > 0 && index < 128; });
}

// The program on a pseudo-terminal of 160x61 cells of 8x16 pixels (a 1280x960 picture)
// whose other side the bench reads as fast as it can, answering each device attributes
// query at once; its standard output there too, so that the text is the terminal's own
// screen. How many of the show's frames the display sends, as its watch counts them.
class CountFrames final : public terminal::PictureWatch {
 public:
  bool MustSee(const platform::Picture&) override { return false; }
  void Sent(const platform::Picture& picture, const present::TerminalFit&) override {
    if (picture.presented && picture.frame != last_) {
      last_ = picture.frame;
      ++count_;
    }
  }
  int count() const { return count_; }

 private:
  uint32_t last_ = 0;
  int count_ = 0;
};

int FramesDrawnOnAFastPty(const char* graphics) {
  int master = -1, slave = -1;
  winsize size{61, 160, 1280, 976};
  int report[2];
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0 || ::pipe(report) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(master);
    ::close(report[0]);
    ::unsetenv("TMUX");
    ::unsetenv("STY");
    ::setenv("TERM", "xterm-256color", 1);
    const char* argv[] = {"intro", "--display", "terminal", "--terminal", graphics, nullptr};
    CountFrames watch;
    host::RunProgram(5, const_cast<char**>(argv), host::Seams{&watch});
    const int count = watch.count();
    if (::write(report[1], &count, sizeof count) != sizeof count) ::_exit(1);
    ::_exit(0);
  }
  ::close(slave);
  ::close(report[1]);
  constexpr std::string_view kQuery = "\x1b[c", kAnswer = "\x1b[?62;4c";
  std::string tail;
  for (char buffer[1 << 16];;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      if (::waitpid(child, nullptr, WNOHANG) == child) break;
      continue;
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    const std::string seen = tail + std::string(buffer, static_cast<size_t>(n));
    for (size_t at = 0; (at = seen.find(kQuery, at)) != std::string::npos; at += kQuery.size()) {
      if (at + kQuery.size() > tail.size() && ::write(master, kAnswer.data(), kAnswer.size()) < 0) break;
    }
    tail = seen.substr(seen.size() - std::min<size_t>(seen.size(), kQuery.size() - 1));
  }
  ::waitpid(child, nullptr, 0);
  int count = -1;
  if (::read(report[0], &count, sizeof count) != sizeof count) count = -1;
  ::close(report[0]);
  ::close(master);
  return count;
}

// The frames drawn at 1280x960 on a fast pseudo-terminal, sixel and kitty in turn, three
// runs each (each the whole show, in real time): the median, beside the show's frames.
void FramesDrawn() {
  std::vector<double> drawn[2];
  for (int run = 0; run < 3; ++run) {
    for (int kind = 0; kind < 2; ++kind) drawn[kind].push_back(FramesDrawnOnAFastPty(kind == 0 ? "sixel" : "kitty"));
  }
  std::printf("\n1280x960 on a pseudo-terminal read as fast as it can, the show in real time (median of 3 runs)\n");
  for (int kind = 0; kind < 2; ++kind) {
    std::printf("%-34s %4.0f of %u frames drawn (runs: %.0f %.0f %.0f)\n", kind == 0 ? "sixel" : "kitty (zlib)",
                Median(drawn[kind]), intro::kShowFrames, drawn[kind][0], drawn[kind][1], drawn[kind][2]);
  }
}

// A 1280x960 picture (160x61 cells of 8x16): each frame of the show encoded after the one
// before, as the display streams them: the median, the 99th percentile and the slowest.
// Beside them, for sixel libsixel's encoder, for kitty zlib alone at the same level on the
// same RGB (the floor of the compressed stream), on every 16th frame.
void LargePictures(const std::vector<host::PictureCopy>& frames) {
  const terminal::TerminalSize size{160, 61, 8, 16};
  const present::TerminalFit fit = present::PixelFit(size);
  std::printf("\n%dx%d pixels: the picture at %dx%d, each frame after the one before\n", size.columns * 8,
              size.rows * 16, fit.area.w, fit.area.h);
  for (const bool sixel : {true, false}) {
    terminal::SixelEncoder sixel_encoder;
    terminal::KittyEncoder kitty_encoder(terminal::KittyTransport::Stream);
    terminal::PictureEncoder& encoder = sixel ? static_cast<terminal::PictureEncoder&>(sixel_encoder) : kitty_encoder;
    encoder.Restart(size);
    std::vector<double> ours, peer;
    std::string out;
    raster::Rasterizer rasterizer;
    for (size_t i = 0; i < frames.size(); ++i) {
      const platform::Picture& picture = frames[i].picture();
      out.clear();
      const auto start = Clock::now();
      encoder.Encode(picture, picture.time_us, out);
      ours.push_back(Ms(Clock::now() - start));
      if (i % kChafaEvery != 0) continue;
      const raster::IndexedImage& scaled = rasterizer.At(picture, picture.time_us, fit.area.w, fit.area.h);
      double ms = 0;
      if (sixel) {
        LibsixelEncode(scaled, *picture.dac, ms);
      } else {
        const std::vector<uint8_t> data = RgbDots(scaled, *picture.dac);
        std::vector<uint8_t> compressed(compressBound(data.size()));
        uLongf length = compressed.size();
        const auto zlib_start = Clock::now();
        compress2(compressed.data(), &length, data.data(), data.size(), Z_BEST_SPEED);
        ms = Ms(Clock::now() - zlib_start);
      }
      peer.push_back(ms);
    }
    std::printf("%-34s median %6.3f ms  p99 %6.3f ms  slowest %6.3f ms | %-30s median %6.3f ms  p99 %6.3f ms\n",
                sixel ? "sixel, the show streamed" : "kitty (zlib), the show streamed", Median(ours),
                Percentile(ours, 0.99), Percentile(ours, 1.0), sixel ? "libsixel's encoder, whole" : "zlib alone, whole",
                Median(peer), Percentile(peer, 0.99));
  }
}

}  // namespace

int main() {
  const std::vector<host::PictureCopy> frames = ShowFrames();
  char dir_name[] = "/tmp/terminal_bench.XXXXXX";
  if (::mkdtemp(dir_name) == nullptr) return 1;
  const std::string dir = dir_name, ppm = dir + "/frame.ppm";
  const bool chafa = std::system("chafa --version > /dev/null 2>&1") == 0;
  std::printf("%zu frames; chafa and libsixel on every %dth%s\n", frames.size(), kChafaEvery,
              chafa ? "" : " (chafa missing)");

  for (const auto& [w, h] : {std::pair{640, 400}, std::pair{1280, 800}}) {
    const terminal::TerminalSize size{w / 8, h / 16, 8, 16};
    const present::TerminalFit fit = present::PixelFit(size);
    const int pw = fit.area.w, ph = fit.area.h;
    std::printf("\n%dx%d pixels: the picture at %dx%d\n", w, h, pw, ph);
    for (const bool sixel : {true, false}) {
      Figures whole, peer, libsixel, streamed;
      Figures split[2][2];  // [with the logo][ours, peer]
      terminal::SixelEncoder sixel_encoder;
      terminal::KittyEncoder kitty_encoder(terminal::KittyTransport::Stream);
      terminal::PictureEncoder& encoder =
          sixel ? static_cast<terminal::PictureEncoder&>(sixel_encoder) : kitty_encoder;
      raster::Rasterizer rasterizer;
      std::string out;
      for (size_t i = 0; i < frames.size(); i += kChafaEvery) {
        const platform::Picture& picture = frames[i].picture();
        const raster::IndexedImage& scaled = rasterizer.At(picture, picture.time_us, pw, ph);
        double ms = 0;
        std::string theirs;
        const bool libsixel_first = sixel && (i / kChafaEvery) % 2 == 1;  // in turn
        if (libsixel_first) theirs = LibsixelEncode(scaled, *picture.dac, ms);
        encoder.Restart(size);
        out.clear();
        const auto start = Clock::now();
        encoder.Encode(picture, picture.time_us, out);
        const double our_ms = Ms(Clock::now() - start);
        if (sixel && !libsixel_first) theirs = LibsixelEncode(scaled, *picture.dac, ms);
        whole.Add(out.size(), our_ms);
        const bool logo = ShowsLogo(picture);
        split[logo][0].Add(out.size(), our_ms);
        if (sixel) {
          whole.AddError(SixelError(out, scaled, *picture.dac));
          libsixel.Add(theirs.size(), ms);
          libsixel.AddError(SixelError(theirs, scaled, *picture.dac));
        }
        WritePpm(ppm, scaled, *picture.dac);
        if (!chafa) continue;
        // Without a terminal chafa takes a cell as 8x8 dots: the same picture size as ours.
        theirs = Run(std::string("chafa -f ") + (sixel ? "sixels" : "kitty") + " --stretch -s " +
                                           std::to_string(pw / 8) + "x" + std::to_string(ph / 8) + " " + ppm,
                                       ms);
        peer.Add(theirs.size(), ms);
        split[logo][1].Add(theirs.size(), ms);
        if (sixel) peer.AddError(SixelError(theirs, scaled, *picture.dac));
      }
      encoder.Restart(size);
      for (const host::PictureCopy& frame : frames) {
        out.clear();
        const auto start = Clock::now();
        encoder.Encode(frame.picture(), frame.time_us(), out);
        streamed.Add(out.size(), Ms(Clock::now() - start));
      }
      Row(sixel ? "sixel, whole pictures" : "kitty (zlib), whole pictures", whole, peer,
          sixel ? "chafa -f sixels (whole process)" : "chafa -f kitty (whole process)");
      if (sixel) {
        Row("  of them the plasma alone", split[0][0], split[0][1], "chafa -f sixels (whole process)");
        Row("  of them with the logo", split[1][0], split[1][1], "chafa -f sixels (whole process)");
        Row("sixel, whole pictures", whole, libsixel, "libsixel's encoder, -d none");
      }
      Row(sixel ? "sixel, the show streamed" : "kitty (zlib), the show streamed", streamed, peer,
          sixel ? "chafa -f sixels (whole process)" : "chafa -f kitty (whole process)");
    }
  }

  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{160, 50}}) {
    std::printf("\n%dx%d cells, half blocks, truecolor\n", columns, rows);
    Figures streamed, peer, naive;
    terminal::HalfBlockEncoder encoder(terminal::ColorDepth::TrueColor);
    const present::TerminalFit fit = present::HalfBlockFit(columns, rows);
    encoder.Restart(fit);
    const int left = fit.column(), top_row = fit.row(), width = fit.area.w, height = fit.area.h / 2;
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
      for (int r = 0; r < height; ++r) {
        terminal::AppendCursorTo(top_row + r, left, out);
        for (int c = 0; c < width; ++c) {
          const int x = c * platform::kGraphicsWidth / width;
          const raster::Rgb top = rgb[pixels[(2 * r) * platform::kGraphicsHeight / (2 * height) * platform::kGraphicsWidth + x]];
          const raster::Rgb bottom = rgb[pixels[(2 * r + 1) * platform::kGraphicsHeight / (2 * height) * platform::kGraphicsWidth + x]];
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
                                           std::to_string(width) + "x" + std::to_string(height) + " " + ppm,
                                       ms);
        peer.Add(theirs.size(), ms);
      }
    }
    Row("half blocks, the show streamed", streamed, peer, "chafa, same symbols (whole process)");
    Row("half blocks, the show streamed", streamed, naive, "naive: every cell");
  }
  std::filesystem::remove_all(dir);
  LargePictures(frames);
  FramesDrawn();
  return 0;
}
