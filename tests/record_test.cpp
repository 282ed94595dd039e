// Recordings, read back with libpng's and giflib's own readers (and ffprobe for videos)
// and compared with the pictures the emulated PC showed.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pwd.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crt.h"
#include "emulated_pc.h"
#include "gif_lzw.h"
#include "gif_recording.h"
#include "pc_services.h"
#include "png_directory.h"
#include "run.h"
#include "shots.h"
#include "show_phases.h"
#include "vga_raster.h"
#include "intro_child.h"
#include "support/owned_picture.h"
#include "support/shell.h"
#include "support/status_ok.h"
#include "test_files.h"

namespace {

using testing_files::Slurp;
using testing_files::IntroChild;
using testing_files::Scratch;
using testing_files::TmpfsMount;

namespace fs = std::filesystem;

using testing_support::Ok;

// Finishes `output` (a recording or the shots) and puts what it made in place, as the
// program does once every output of a run is complete.
template <typename Output>
host::Status FinishAndCommit(Output& output) {
  host::OutputCommit commit;
  host::Status status = output.Finish(commit);
  if (status.ok()) status = commit.Commit();
  return status;
}

// ---- What the emulated PC showed -----------------------------------------------------

using Shown = testing_support::OwnedPicture;

uint32_t Rgb8(const platform::DacImage& dac, uint8_t index) {
  const auto c = [&](int k) { return static_cast<uint32_t>(std::lround(dac[index * 3 + k] * 255.0 / 63.0)); };
  return c(0) << 16 | c(1) << 8 | c(2);
}

// The colours `shown` puts on a width x height recording at moment `at_us`.
std::vector<uint32_t> ExpectedRgb(const Shown& shown, uint64_t at_us, int width, int height) {
  raster::IndexedImage native, scaled;
  raster::Rasterize(shown.picture, raster::BlinkPhaseOn(at_us), raster::CursorPhaseOn(at_us), native);
  const raster::IndexedImage* image = &native;
  if (native.width != width || native.height != height) {
    raster::ScaleNearest(native, width, height, scaled);
    image = &scaled;
  }
  std::vector<uint32_t> rgb(image->pixels.size());
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = Rgb8(shown.dac, image->pixels[i]);
  return rgb;
}

// Watches a run: every picture's time, copies of the pictures asked for by their
// number (0 on), by their show frame, and of the picture due at each moment asked for.
class Witness final : public platform::PcObserver {
 public:
  std::set<uint64_t> moments;
  std::set<size_t> picture_numbers;
  std::set<uint32_t> frames;

  std::vector<uint64_t> times;
  std::optional<Shown> last;
  std::map<uint64_t, Shown> at_moment;
  std::map<size_t, Shown> pictures;
  std::map<uint32_t, Shown> at_frame;
  uint64_t end_us = 0;

  void OnPicture(const platform::Picture& p) override {
    Settle(p.time_us);
    last.emplace(p);
    if (picture_numbers.count(times.size())) pictures.emplace(times.size(), p);
    if (p.presented && frames.count(p.frame)) at_frame.emplace(p.frame, p);
    times.push_back(p.time_us);
  }
  void OnExit(int, uint64_t time_us) override {
    Settle(time_us);
    end_us = time_us;
  }

 private:
  // The moments before `time_us` show the last picture, if it came no later than them.
  void Settle(uint64_t time_us) {
    if (!last) return;
    for (auto m = moments.lower_bound(last->picture.time_us); m != moments.end() && *m < time_us; ++m) {
      at_moment.emplace(*m, *last);
    }
  }
};

// Runs the whole intro from a prompt with `observers` watching.
void RunWhole(std::initializer_list<platform::PcObserver*> observers) {
  platform::EmulatedPc pc(platform::PromptScreen("intro"));
  for (platform::PcObserver* observer : observers) pc.AddObserver(observer);
  host::RunIntro(pc);
}

// ---- Files ---------------------------------------------------------------------------

struct Png {
  int width = 0, height = 0, bit_depth = 0, color_type = -1;
  std::vector<png_color> palette;
  bool has_phys = false;
  png_uint_32 phys_x = 0, phys_y = 0;
  int phys_unit = -1;
  std::vector<uint8_t> pixels;
};

// Only trivially destructible locals here: libpng leaves by longjmp.
bool ReadPngInto(FILE* file, png_structp png, png_infop info, Png& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.bit_depth = png_get_bit_depth(png, info);
  out.color_type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count) != 0) out.palette.assign(palette, palette + count);
  out.has_phys = png_get_pHYs(png, info, &out.phys_x, &out.phys_y, &out.phys_unit) != 0;
  out.pixels.resize(png_get_rowbytes(png, info) * out.height);
  for (int y = 0; y < out.height; ++y) png_read_row(png, &out.pixels[png_get_rowbytes(png, info) * y], nullptr);
  png_read_end(png, nullptr);
  return true;
}

std::optional<Png> ReadPng(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Png out;
  const bool ok = ReadPngInto(file, png, info, out);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  if (!ok) return std::nullopt;
  return out;
}

// A palette or RGB PNG's pixels as 0xRRGGBB.
std::vector<uint32_t> PngRgb(const Png& png) {
  if (png.color_type == PNG_COLOR_TYPE_RGB) {
    std::vector<uint32_t> rgb(png.pixels.size() / 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
      rgb[i] = static_cast<uint32_t>(png.pixels[3 * i]) << 16 | png.pixels[3 * i + 1] << 8 | png.pixels[3 * i + 2];
    }
    return rgb;
  }
  std::vector<uint32_t> rgb(png.pixels.size());
  for (size_t i = 0; i < rgb.size(); ++i) {
    const png_color& c = png.palette.at(png.pixels[i]);
    rgb[i] = static_cast<uint32_t>(c.red) << 16 | c.green << 8 | c.blue;
  }
  return rgb;
}

// The CRT look of `shown` at width x height as it shows at `at_us`, drawn by the model.
std::vector<uint32_t> CrtRgb(const Shown& shown, uint64_t at_us, int width, int height) {
  raster::IndexedImage native;
  raster::Rasterize(shown.picture, at_us, native);
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
  present::CrtPainter().Paint(native, raster::PaletteRgb(shown.dac), width, height, present::kRgbBytes, bytes.data(),
                              static_cast<size_t>(width) * 3);
  std::vector<uint32_t> rgb(bytes.size() / 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint32_t{bytes[3 * i]} << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
  return rgb;
}

std::vector<png_color> DacAs8(const platform::DacImage& dac) {
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = Rgb8(dac, static_cast<uint8_t>(i));
    colours[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
  }
  return colours;
}

bool SameColours(const std::vector<png_color>& a, const std::vector<png_color>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const png_color& x, const png_color& y) {
    return x.red == y.red && x.green == y.green && x.blue == y.blue;
  });
}

// A GIF as its decoder plays it: each frame's rectangle, delay, and the whole picture
// after it is drawn.
struct GifPlayback {
  int width = 0, height = 0;
  struct Frame {
    int x, y, w, h;
    int delay_cs;
    bool tight;  // its rectangle is exactly the one around what changed
  };
  std::vector<Frame> frames;
  uint64_t total_cs = 0;
  int loops = -1;  // the NETSCAPE2.0 block's count, 0 for ever; -1 without one: played once
};

// The loop count of the NETSCAPE2.0 application block among `blocks`, or -1.
int LoopCount(const ExtensionBlock* blocks, int count) {
  for (int i = 0; i + 1 < count; ++i) {
    const ExtensionBlock& id = blocks[i];
    const ExtensionBlock& data = blocks[i + 1];
    if (id.Function == APPLICATION_EXT_FUNC_CODE && id.ByteCount == 11 &&
        std::memcmp(id.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
        data.ByteCount == 3 && data.Bytes[0] == 1) {
      return data.Bytes[1] | data.Bytes[2] << 8;
    }
  }
  return -1;
}

// Plays `path`, calling look(canvas, from_us, to_us) after each frame with what shows
// during that frame's time. Without `draw`, reads only the frames' places and delays.
template <typename Look>
std::optional<GifPlayback> PlayGif(const std::string& path, Look&& look, bool draw = true) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return std::nullopt;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return std::nullopt;
  }
  GifPlayback playback;
  playback.width = gif->SWidth;
  playback.height = gif->SHeight;
  // Before the first image, where the reader keeps the blocks that come before it.
  if (gif->ImageCount > 0) {
    playback.loops = LoopCount(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
  }
  std::vector<uint32_t> canvas(static_cast<size_t>(gif->SWidth) * gif->SHeight, 0xFF000000u);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    if (!draw) {
      playback.frames.push_back({d.Left, d.Top, d.Width, d.Height, control.DelayTime, false});
      playback.total_cs += control.DelayTime;
      continue;
    }
    const std::vector<uint32_t> before = canvas;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        if (index == control.TransparentColor) continue;  // the canvas shows through
        const GifColorType& c = map->Colors[index];
        canvas[static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left + x] =
            static_cast<uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue;
      }
    }
    int top = gif->SHeight, bottom = -1, left = gif->SWidth, right = -1;
    for (int y = 0; y < gif->SHeight; ++y) {
      for (int x = 0; x < gif->SWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * gif->SWidth + x;
        if (before[at] == canvas[at]) continue;
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
    }
    const bool tight = left == d.Left && top == d.Top && right - left + 1 == d.Width && bottom - top + 1 == d.Height;
    playback.frames.push_back({d.Left, d.Top, d.Width, d.Height, control.DelayTime, tight});
    look(canvas, playback.total_cs * 10000, (playback.total_cs + control.DelayTime) * 10000);
    playback.total_cs += control.DelayTime;
  }
  DGifCloseFile(gif, &error);
  return playback;
}

// ---- The program as a user runs it -----------------------------------------------------

using testing_files::ChildSetup;
using testing_files::FifoReader;
using testing_files::KindAt;
using testing_files::MakeNullDevice;
using testing_files::Ran;
using testing_files::RunIntro;

uint64_t RunLengthUs() {
  Witness witness;
  RunWhole({&witness});
  return witness.end_us;
}

// ---- GIF -----------------------------------------------------------------------------

// `data` (the image data of a width x height image) decoded by giflib, inside a GIF of
// its own; nothing when giflib refuses it.
std::optional<std::vector<uint8_t>> DecodeImage(const std::vector<uint8_t>& data, int width, int height) {
  const auto size = [&](std::string& out) {
    for (const int value : {width, height}) out += {static_cast<char>(value), static_cast<char>(value >> 8)};
  };
  std::string head = "GIF89a";
  size(head);
  head += std::string("\xF7\0\0", 3) + std::string(3 * 256, '\0') + std::string("\x2C\0\0\0\0", 5);
  size(head);
  head += '\0';
  std::vector<uint8_t> file(head.begin(), head.end());
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x3B);
  struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
  } reader{file};
  const auto read = [](GifFileType* gif, GifByteType* out, int size) {
    Reader& r = *static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(size), r.bytes.size() - r.at);
    std::memcpy(out, r.bytes.data() + r.at, n);
    r.at += n;
    return static_cast<int>(n);
  };
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read, &error);
  if (gif == nullptr) return std::nullopt;
  std::optional<std::vector<uint8_t>> pixels;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const uint8_t* bits = gif->SavedImages[0].RasterBits;
    pixels.emplace(bits, bits + static_cast<size_t>(width) * height);
  }
  DGifCloseFile(gif, &error);
  return pixels;
}

TEST(GifLzw, EveryImageDecodesToItsPixels) {
  // Long runs make long chains of strings; noise and changing pictures fill the table,
  // so that a full table is weighed against a new one again and again.
  struct Case {
    const char* what;
    int code_size, width, height;
    std::function<uint8_t(int x, int y, std::mt19937& random)> pixel;
  };
  const Case cases[] = {
      {"one pixel", 2, 1, 1, [](int, int, std::mt19937&) { return uint8_t{3}; }},
      {"one index throughout", 8, 640, 200, [](int, int, std::mt19937&) { return uint8_t{200}; }},
      {"runs of every length", 4, 997, 150,
       [](int x, int y, std::mt19937&) { return static_cast<uint8_t>((x / (1 + y % 37) + y) % 16); }},
      {"noise of few indices", 2, 300, 300, [](int, int, std::mt19937& random) { return static_cast<uint8_t>(random() % 4); }},
      {"noise of every index", 8, 500, 400,
       [](int, int, std::mt19937& random) { return static_cast<uint8_t>(random()); }},
      {"noisy runs, the picture changing halfway", 5, 640, 480,
       [](int x, int y, std::mt19937& random) {
         const int run = y < 240 ? x / 8 : (x * 7 + y) / 3;
         return static_cast<uint8_t>(random() % 50 == 0 ? random() % 32 : run % 32);
       }},
  };
  record::GifLzw lzw;  // one coder for all, as a recording keeps one
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(7);
    std::vector<uint8_t> pixels;
    std::array<bool, 256> used{};
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) used[pixels.emplace_back(c.pixel(x, y, random))] = true;
    }
    std::vector<uint8_t> data;
    ASSERT_TRUE(lzw.Encode(pixels.data(), pixels.size(), c.code_size, used, data));
    const auto decoded = DecodeImage(data, c.width, c.height);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == pixels);
    if (std::string(c.what) == "one index throughout") {
      EXPECT_LT(data.size(), pixels.size() / 100) << "a run is coded as strings that grow";
    }
    // Over a limit the data is not written at all.
    std::vector<uint8_t> limited = {1, 2};
    EXPECT_FALSE(lzw.Encode(pixels.data(), pixels.size(), c.code_size, used, limited, data.size() - 1));
    EXPECT_EQ(limited, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(lzw.Encode(pixels.data(), pixels.size(), c.code_size, used, limited, data.size()));
  }
}

TEST(GifRecording, PlaysEveryPictureDueAtItsMomentInExactColoursForTheWholeRun) {
  // At 320x200 the show's frames are their own bytes: every colour can be checked.
  Scratch scratch;
  const std::string path = scratch.Path("run.gif");
  Witness witness;
  for (uint64_t k = 0; k < 900; k += 23) witness.moments.insert(k * record::GifRecording::kMomentUs);
  witness.moments.insert(record::GifRecording::kMomentUs);  // the first change from the start screen
  {
    record::GifRecording gif(320, 200);
    ASSERT_TRUE(Ok(gif.Open(path)));
    RunWhole({&gif, &witness});
    ASSERT_TRUE(Ok(FinishAndCommit(gif)));
  }
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"run.gif"});

  size_t compared = 0, text_compared = 0;
  const auto playback = PlayGif(path, [&](const std::vector<uint32_t>& canvas, uint64_t from, uint64_t to) {
    for (auto m = witness.at_moment.lower_bound(from); m != witness.at_moment.end() && m->first < to; ++m) {
      ASSERT_EQ(canvas, ExpectedRgb(m->second, m->first, 320, 200)) << "at " << m->first << " us";
      ++compared;
      if (m->second.picture.mode == platform::VideoMode::Text80x25) ++text_compared;
    }
  });
  ASSERT_TRUE(playback);
  EXPECT_EQ(compared, witness.at_moment.size());
  EXPECT_GT(text_compared, 0u);
  EXPECT_LT(text_compared, compared);

  ASSERT_FALSE(playback->frames.empty());
  const auto& first = playback->frames.front();
  EXPECT_TRUE(first.x == 0 && first.y == 0 && first.w == 320 && first.h == 200);
  size_t partial = 0;
  for (size_t i = 0; i < playback->frames.size(); ++i) {
    const auto& f = playback->frames[i];
    ASSERT_GE(f.delay_cs, 2) << "frame " << i;
    ASSERT_TRUE(f.tight) << "frame " << i << " stores more or less than what changed";
    if (f.w * f.h < 320 * 200) ++partial;
  }
  EXPECT_GT(partial, 0u);
  const int64_t total_us = static_cast<int64_t>(playback->total_cs) * 10000;
  EXPECT_LE(std::llabs(total_us - static_cast<int64_t>(witness.end_us)), 20000) << total_us;
}

TEST(GifRecording, AStillScreenShowsItsCursorBlinkingAndARunOfNoTimeOnePicture) {
  struct Case {
    const char* what;
    uint32_t wait_us;  // on the prompt, before the program ends
    size_t frames;     // at least
  };
  for (const Case& c : {Case{"ends at once", 0, 1}, Case{"waits a second", 1000000, 8}}) {
    Scratch scratch;
    const std::string path = scratch.Path("still.gif");
    record::GifRecording gif(320, 200);
    ASSERT_TRUE(Ok(gif.Open(path)));
    Witness witness;
    for (uint64_t k = 0; k < 60; ++k) witness.moments.insert(k * record::GifRecording::kMomentUs);
    platform::EmulatedPc pc(platform::PromptScreen("intro"));
    pc.AddObserver(&gif);
    pc.AddObserver(&witness);
    pc.Run([&](platform::Pc& machine) {
      if (c.wait_us > 0) platform::WaitMicroseconds(machine, static_cast<uint32_t>(c.wait_us));
    });
    ASSERT_TRUE(Ok(FinishAndCommit(gif))) << c.what;
    size_t compared = 0;
    const auto playback = PlayGif(path, [&](const std::vector<uint32_t>& canvas, uint64_t from, uint64_t to) {
      for (auto m = witness.at_moment.lower_bound(from); m != witness.at_moment.end() && m->first < to; ++m) {
        ASSERT_EQ(canvas, ExpectedRgb(m->second, m->first, 320, 200)) << c.what << " at " << m->first << " us";
        ++compared;
      }
    });
    ASSERT_TRUE(playback) << c.what;
    EXPECT_EQ(compared, witness.at_moment.size()) << c.what;
    EXPECT_GE(playback->frames.size(), c.frames) << c.what;
    EXPECT_EQ(playback->total_cs, std::max<uint64_t>(2, (c.wait_us + 19999) / 20000 * 2)) << c.what;
  }
}

// ---- PNG directory -------------------------------------------------------------------

TEST(PngDirectoryRecording, OnePngPerPictureWithItsTimeInMilliseconds) {
  Scratch scratch;
  const std::string dir = scratch.Path("frames") + "/";
  Witness witness;
  witness.picture_numbers = {0, 1, 300, 700};
  {
    record::PngDirectoryRecording recording(320, 200);
    ASSERT_TRUE(Ok(recording.Open(dir)));
    RunWhole({&recording, &witness});
    ASSERT_TRUE(Ok(FinishAndCommit(recording)));
  }
  ASSERT_GT(witness.times.size(), intro::kShowFrames);

  std::istringstream timing(Slurp(dir + "timing.txt"));
  std::string name, ms;
  size_t n = 0;
  while (timing >> name >> ms) {
    char expected_name[16], expected_ms[32];
    std::snprintf(expected_name, sizeof expected_name, "%06zu.png", n + 1);
    std::snprintf(expected_ms, sizeof expected_ms, "%.3f", witness.times.at(n) / 1000.0);
    ASSERT_EQ(name, expected_name);
    ASSERT_EQ(ms, expected_ms) << name;
    ++n;
  }
  EXPECT_EQ(n, witness.times.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), static_cast<long>(n + 1));

  witness.pictures.emplace(witness.times.size() - 1, *witness.last);
  for (const auto& [number, shown] : witness.pictures) {
    char file[16];
    std::snprintf(file, sizeof file, "%06zu.png", number + 1);
    const auto png = ReadPng(dir + file);
    ASSERT_TRUE(png) << file;
    EXPECT_EQ(png->color_type, PNG_COLOR_TYPE_PALETTE) << file;
    EXPECT_TRUE(SameColours(png->palette, DacAs8(shown.dac))) << file;
    EXPECT_EQ(PngRgb(*png), ExpectedRgb(shown, shown.picture.time_us, 320, 200)) << file;
  }
}

// With the CRT look, each file is the look's picture in RGB, as the model draws it.
TEST(PngDirectoryRecording, TheCrtLookInRgb) {
  Scratch scratch;
  const std::string dir = scratch.Path("frames") + "/";
  Witness witness;
  witness.picture_numbers = {0, 300, 700};
  {
    record::PngDirectoryRecording recording(400, 300, present::Look::Crt);
    ASSERT_TRUE(Ok(recording.Open(dir)));
    RunWhole({&recording, &witness});
    ASSERT_TRUE(Ok(FinishAndCommit(recording)));
  }
  for (const auto& [number, shown] : witness.pictures) {
    char file[16];
    std::snprintf(file, sizeof file, "%06zu.png", number + 1);
    const auto png = ReadPng(dir + file);
    ASSERT_TRUE(png) << file;
    EXPECT_EQ(png->color_type, PNG_COLOR_TYPE_RGB) << file;
    EXPECT_EQ(PngRgb(*png), CrtRgb(shown, shown.picture.time_us, 400, 300)) << file;
  }
}

// However many threads encode the pictures, the files are the same, byte for byte.
TEST(PngDirectoryRecording, TheFilesDoNotDependOnHowManyWorkersWriteThem) {
  Scratch scratch;
  std::map<std::string, std::string> first;
  for (const unsigned workers : {1u, 3u}) {
    const std::string dir = scratch.Path("frames" + std::to_string(workers)) + "/";
    {
      record::PngDirectoryRecording recording(640, 480, present::Look::Sharp, workers);
      ASSERT_TRUE(Ok(recording.Open(dir)));
      RunWhole({&recording});
      ASSERT_TRUE(Ok(FinishAndCommit(recording)));
    }
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename()] = Slurp(entry.path());
    ASSERT_GT(files.size(), intro::kShowFrames);
    if (first.empty()) first = std::move(files);
    else EXPECT_TRUE(files == first) << workers << " workers";
  }
}

// A picture that cannot be written fails the recording with the file's name and why, and
// the folder goes: the file system fills up part of the way through the run.
TEST(PngDirectoryRecording, AFileSystemThatFillsUpFailsTheRecordingAndLeavesNothing) {
  Scratch scratch;
  const std::string dir = scratch.Path("frames") + "/";
  TmpfsMount mount(scratch.Path("."));  // 4 MiB, less than the run's pictures take
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  fs::create_directory(dir);
  host::Status status;
  {
    record::PngDirectoryRecording recording(640, 480, present::Look::Sharp, 3);
    ASSERT_TRUE(Ok(recording.Open(dir)));
    RunWhole({&recording});
    status = FinishAndCommit(recording);
  }
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find(dir + "0"), std::string::npos) << status.message();
  EXPECT_NE(status.message().find(std::strerror(ENOSPC)), std::string::npos) << status.message();
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"frames"});
}

// The files go into a folder of their own that takes the target's place at the end (or
// into an empty mount point itself); a user's file is never replaced or removed,
// whenever it shows up.
TEST(PngDirectoryRecording, NeverReplacesOrRemovesAFileOfTheUsers) {
  enum When { kNever, kBefore, kDuring };
  struct Case {
    const char* what;
    bool empty_folder;  // an empty "frames" is there before
    When user_file;     // frames/mine.png of the user's comes
    bool recorded;
    bool mount_point = false;  // the empty folder is where a file system is mounted
    bool run_fails = false;    // another output of the run fails, so nothing is put in place
  };
  const Case cases[] = {
      {"a new folder", false, kNever, true},
      {"an empty folder", true, kNever, true},
      {"a folder with a file", true, kBefore, false},
      {"a file put there during the run", false, kDuring, false},
      {"a file put in the empty folder during the run", true, kDuring, false},
      // A mount point cannot be replaced: the files go straight into it.
      {"an empty mount point", true, kNever, true, true},
      {"an empty mount point, the run failing", true, kNever, false, true, true},
      {"an empty folder, the run failing", true, kNever, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const std::string dir = scratch.Path("frames") + "/";
    const auto put_users_file = [&] {
      fs::create_directories(dir);
      std::ofstream(dir + "mine.png") << "the user's";
    };
    if (c.empty_folder) fs::create_directory(dir);
    std::optional<TmpfsMount> mount;
    if (c.mount_point && !mount.emplace(dir).mounted()) {
      std::printf("skipped '%s': cannot mount a tmpfs (%s)\n", c.what, std::strerror(errno));
      continue;
    }
    if (c.user_file == kBefore) put_users_file();
    host::Status status;
    {
      record::PngDirectoryRecording recording(32, 20);
      status = recording.Open(dir);
      if (status.ok()) {
        platform::EmulatedPc pc(platform::PromptScreen("intro"));
        pc.AddObserver(&recording);
        pc.Run([](platform::Pc&) {});  // the start screen, one picture
        if (c.user_file == kDuring) put_users_file();
        if (c.run_fails) {
          host::OutputCommit dropped;
          status = recording.Finish(dropped);
        } else {
          status = FinishAndCommit(recording);
        }
      }
    }
    if (c.recorded) {
      EXPECT_TRUE(Ok(status));
      EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"frames", "frames/000001.png", "frames/timing.txt"}));
    } else if (c.run_fails) {
      EXPECT_TRUE(Ok(status));
      EXPECT_EQ(scratch.Names(), std::vector<std::string>{"frames"});
    } else {
      EXPECT_NE(status.message().find(dir), std::string::npos) << status.message();
      EXPECT_EQ(Slurp(dir + "mine.png"), "the user's");
      EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"frames", "frames/mine.png"}));
    }
  }
}

// ---- Shots ---------------------------------------------------------------------------

TEST(ShotTaker, HoldsTheFrameAsPresentedAndTheShowPalette) {
  Scratch scratch;
  const std::vector<record::Shot> shots = {
      {1, scratch.Path("first.png")},
      {intro::kShowFrames / 2, scratch.Path("middle.png")},
      {intro::kShowFrames, scratch.Path("last.png")},
      {intro::kShowFrames / 2, scratch.Path("middle43.png"), 640, 480},
      {intro::kShowFrames, scratch.Path("last-sized.png"), 1000, 700},
  };
  Witness witness;
  witness.frames = {1, intro::kShowFrames / 2, intro::kShowFrames};
  record::ShotTaker taker;
  ASSERT_TRUE(Ok(taker.Open(shots)));
  RunWhole({&taker, &witness});
  ASSERT_TRUE(Ok(FinishAndCommit(taker)));
  EXPECT_EQ(scratch.Names(),
            (std::vector<std::string>{"first.png", "last-sized.png", "last.png", "middle.png", "middle43.png"}));

  for (const record::Shot& shot : shots) {
    const auto png = ReadPng(shot.path);
    ASSERT_TRUE(png) << shot.path;
    const Shown& frame = witness.at_frame.at(shot.frame);
    EXPECT_EQ(png->color_type, PNG_COLOR_TYPE_PALETTE) << shot.path;
    EXPECT_EQ(png->bit_depth, 8) << shot.path;
    EXPECT_TRUE(SameColours(png->palette, DacAs8(frame.dac))) << shot.path;
    if (shot.width > 0) {
      raster::IndexedImage native{320, 200, frame.graphics}, scaled;
      raster::ScaleNearest(native, shot.width, shot.height, scaled);
      EXPECT_EQ(png->width, shot.width);
      EXPECT_EQ(png->height, shot.height);
      EXPECT_EQ(png->pixels, scaled.pixels) << shot.path;
    } else {
      EXPECT_EQ(png->width, 320);
      EXPECT_EQ(png->height, 200);
      EXPECT_EQ(png->pixels, frame.graphics) << shot.path;
      // Pixels 5 wide and 6 high: 6 across to every 5 down.
      EXPECT_TRUE(png->has_phys);
      EXPECT_EQ(png->phys_x, 6u);
      EXPECT_EQ(png->phys_y, 5u);
      EXPECT_EQ(png->phys_unit, PNG_RESOLUTION_UNKNOWN);
    }
  }
  // The frames differ, so a shot of the wrong frame would have shown above.
  EXPECT_NE(witness.at_frame.at(1).graphics, witness.at_frame.at(563).graphics);
}

// With the CRT look, a shot is the look's picture at its size, in RGB.
TEST(ShotTaker, TheCrtLookAtTheShotsSize) {
  Scratch scratch;
  const std::vector<record::Shot> shots = {{400, scratch.Path("logo.png"), 1920, 1440},
                                           {100, scratch.Path("plasma.png"), 640, 480}};
  Witness witness;
  witness.frames = {100, 400};
  record::ShotTaker taker;
  ASSERT_TRUE(Ok(taker.Open(shots, present::Look::Crt)));
  RunWhole({&taker, &witness});
  ASSERT_TRUE(Ok(FinishAndCommit(taker)));
  for (const record::Shot& shot : shots) {
    const auto png = ReadPng(shot.path);
    ASSERT_TRUE(png) << shot.path;
    EXPECT_EQ(png->color_type, PNG_COLOR_TYPE_RGB) << shot.path;
    EXPECT_EQ(png->width, shot.width) << shot.path;
    const Shown& frame = witness.at_frame.at(shot.frame);
    EXPECT_TRUE(PngRgb(*png) == CrtRgb(frame, frame.picture.time_us, shot.width, shot.height)) << shot.path;
  }
  // A shot of the frame's own dots has no size to draw the look at.
  record::ShotTaker sizeless;
  const host::Status refused = sizeless.Open({{5, scratch.Path("dots.png")}}, present::Look::Crt);
  EXPECT_EQ(refused.kind(), host::Status::Kind::BadUsage) << refused.message();
}

// The shot that was taken is handed on complete; the run it belongs to fails, and so it
// is never put in place either.
TEST(ShotTaker, AFrameNeverShownIsNamedAndLeavesNoFile) {
  Scratch scratch;
  record::ShotTaker taker;
  ASSERT_TRUE(Ok(taker.Open({{5, scratch.Path("taken.png")}, {1200, scratch.Path("never.png")}})));
  RunWhole({&taker});
  host::Status status;
  {
    host::OutputCommit commit;
    status = taker.Finish(commit);
  }
  const std::string& error = status.message();
  EXPECT_EQ(status.kind(), host::Status::Kind::CannotWrite) << error;
  EXPECT_NE(error.find("frame 1200"), std::string::npos) << error;
  EXPECT_NE(error.find(scratch.Path("never.png")), std::string::npos) << error;
  EXPECT_EQ(error.find("taken.png"), std::string::npos) << error;
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{});
}

// More shots than a process has descriptors, in one folder: each is written, and none
// holds a descriptor while it waits for its frame.
TEST(ShotTaker, AnyNumberOfShotsInOneRun) {
  Scratch scratch;
  std::vector<record::Shot> shots;
  for (uint32_t i = 0; i < 400; ++i) {
    shots.push_back({1 + i * 7 % intro::kShowFrames, scratch.Path("shot" + std::to_string(i) + ".png"),
                     i % 2 == 0 ? 640 : 0, i % 2 == 0 ? 480 : 0});
  }
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit few = before;
  few.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  host::Status status;
  {
    record::ShotTaker taker;
    status = taker.Open(shots);
    if (status.ok()) {
      RunWhole({&taker});
      status = FinishAndCommit(taker);
    }
  }
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(Ok(status));
  EXPECT_EQ(scratch.Names().size(), shots.size());
  for (const record::Shot& shot : shots) {
    const auto png = ReadPng(shot.path);
    ASSERT_TRUE(png) << shot.path;
    EXPECT_EQ(png->width, shot.width > 0 ? 640 : 320) << shot.path;
  }
}

// ---- The command line ----------------------------------------------------------------

TEST(RecordCommand, GifOfTheWholeRunAt640x480WithNothingOnAStandardErrorThatIsNoTerminal) {
  Scratch scratch;
  const Ran ran = RunIntro({"--record", "run.gif"}, {.dir = scratch.dir(), .out = ChildSetup::kNull});
  ASSERT_EQ(ran.exit_code, 0) << ran;
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"run.gif"});
  const auto playback =
      PlayGif(scratch.Path("run.gif"), [](const std::vector<uint32_t>&, uint64_t, uint64_t) {}, false);
  ASSERT_TRUE(playback);
  EXPECT_EQ(playback->width, 640);
  EXPECT_EQ(playback->height, 480);
  EXPECT_LE(std::llabs(static_cast<int64_t>(playback->total_cs) * 10000 - static_cast<int64_t>(RunLengthUs())),
            20000);
  EXPECT_EQ(playback->loops, 0) << "the GIF does not play again and again";
}

TEST(RecordCommand, GifsAtTheSizeLimitsFreeEverythingTheyTake) {
  // Run under the sanitizer build, a leak ends the program with an error.
  for (const auto& [width, height] : {std::pair{16, 16}, {7680, 16}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Scratch scratch;
    const Ran ran = RunIntro({"--record", "x.gif", "--size", size}, {.dir = scratch.dir(), .out = ChildSetup::kNull});
    ASSERT_EQ(ran.exit_code, 0) << size << ": " << ran;
    EXPECT_EQ(ran.err, "") << size;
    const auto playback =
        PlayGif(scratch.Path("x.gif"), [](const std::vector<uint32_t>&, uint64_t, uint64_t) {}, false);
    ASSERT_TRUE(playback) << size;
    EXPECT_EQ(playback->width, width);
    EXPECT_EQ(playback->height, height);
  }
}

TEST(RecordCommand, AGifWrittenInPlaceIsTheFileWrittenToAFile) {
  // A FIFO cannot go back to its start for the table: it gets the whole file at the end.
  Scratch scratch;
  const std::string fifo = scratch.Path("in-place.gif");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0) << std::strerror(errno);
  FifoReader reader(fifo);
  const Ran ran = RunIntro({"--record", "in-place.gif", "--record", "file.gif", "--size", "160x120"},
                           {.dir = scratch.dir(), .out = ChildSetup::kNull});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  const std::string file = Slurp(scratch.Path("file.gif"));
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(reader.Got() == file);
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"file.gif", "in-place.gif"}));
}

TEST(RecordCommand, VideosHaveSeventyFramesASecondForTheWholeRun) {
  const uint64_t length_us = RunLengthUs();
  const uint64_t frames = (length_us * 70 + 999999) / 1000000;  // one for each 70th begun
  struct Case {
    const char* file;
    const char* codec;
  };
  // An ending in capitals names the same kind.
  for (const Case& c :
       {Case{"run.mp4", "h264"}, Case{"run.webm", "vp9"}, Case{"run.mkv", "h264"}, Case{"RUN.WEBM", "vp9"}}) {
    Scratch scratch;
    const Ran ran =
        RunIntro({"--record", c.file, "--size", "160x120"}, {.dir = scratch.dir(), .out = ChildSetup::kNull});
    ASSERT_EQ(ran.exit_code, 0) << c.file << ": " << ran;
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{c.file});
    const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of "
                              "default=noprint_wrappers=1 '" + scratch.Path(c.file) + "'";
    const auto [report, probe_exit] = testing_support::RunShell(probe);
    ASSERT_EQ(probe_exit, 0) << "ffprobe (Debian's ffmpeg package) is needed: " << report;
    EXPECT_NE(report.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("width=160\nheight=120\n"), std::string::npos) << report;
    EXPECT_NE(report.find("r_frame_rate=70/1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << report;
  }
}

// Video frames at the start, the middle and the end of run.mp4 in `scratch`, decoded, each
// beside the picture of its moment in frames/.
void VideoFramesMatchThePngs(const Scratch& scratch, int kWidth, int kHeight) {
  std::vector<std::pair<double, std::string>> pngs;  // each picture's moment in ms, and its file
  std::istringstream timing(Slurp(scratch.Path("frames/timing.txt")));
  for (std::string name, ms; timing >> name >> ms;) pngs.emplace_back(std::stod(ms), name);
  ASSERT_FALSE(pngs.empty());
  const uint64_t frames = (RunLengthUs() * 70 + 999999) / 1000000;
  // The plasma alone, the logo over it, and the text screen after the show.
  for (const uint64_t frame : {frames / 5, frames / 2, frames - 2}) {
    const double at_ms = frame * 1000.0 / 70;
    const auto png_at = std::prev(std::upper_bound(pngs.begin(), pngs.end(), std::pair{at_ms, std::string("~")}));
    SCOPED_TRACE(testing::Message() << "video frame " << frame << ", " << png_at->second);
    const auto [decoded, decoded_exit] = testing_support::RunShell(
        "ffmpeg -v error -i '" + scratch.Path("run.mp4") + "' -vf 'select=eq(n\\," + std::to_string(frame) +
        ")' -vsync passthrough -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(decoded_exit, 0) << "ffmpeg (Debian's ffmpeg package) is needed";
    ASSERT_EQ(decoded.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    const auto png = ReadPng(scratch.Path("frames/" + png_at->second));
    ASSERT_TRUE(png);
    const std::vector<uint32_t> want = PngRgb(*png);
    ASSERT_EQ(want.size(), static_cast<size_t>(kWidth) * kHeight);
    // The mean difference of red, green and blue over the blocks of 2x2 pixels that share
    // one colour in the video's 4:2:0.
    double difference[3] = {0, 0, 0};
    const size_t blocks = static_cast<size_t>(kWidth / 2) * (kHeight / 2);
    for (int y = 0; y + 1 < kHeight; y += 2) {
      for (int x = 0; x + 1 < kWidth; x += 2) {
        for (int k = 0; k < 3; ++k) {
          int shown = 0, wanted = 0;
          for (const int i : {y * kWidth + x, y * kWidth + x + 1, (y + 1) * kWidth + x, (y + 1) * kWidth + x + 1}) {
            shown += static_cast<uint8_t>(decoded[3 * static_cast<size_t>(i) + k]);
            wanted += (want[static_cast<size_t>(i)] >> (16 - 8 * k)) & 0xFF;
          }
          difference[k] += std::abs(shown - wanted) / 4.0 / static_cast<double>(blocks);
        }
      }
    }
    for (int k = 0; k < 3; ++k) EXPECT_LT(difference[k], 6.0) << "RGB"[k] << " differs by " << difference[k];
  }
}

// A video's frame, decoded by ffmpeg, has the colours of the PNG the same run recorded for
// that moment: the 4:2:0 video keeps the colour of each block of 2x2 pixels to within a
// few steps on average. The
// same in the CRT look, at a height where it draws its scan lines (3 pixels a line).
TEST(RecordCommand, AVideosFramesHaveTheColoursOfThePngsOfTheirMoments) {
  for (const bool crt : {false, true}) {
    SCOPED_TRACE(crt ? "--look crt" : "sharp");
    const int kWidth = crt ? 320 : 160, kHeight = crt ? 1200 : 120;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    Scratch scratch;
    std::vector<std::string> args = {"--record", "run.mp4", "--record", "frames/", "--size", size};
    if (crt) args.insert(args.end(), {"--look", "crt"});
    const Ran ran = RunIntro(args, {.dir = scratch.dir(), .out = ChildSetup::kNull});
    ASSERT_EQ(ran.exit_code, 0) << ran;
    VideoFramesMatchThePngs(scratch, kWidth, kHeight);
  }
}

// Whatever fails, nothing is left and every file of the user's is as it was: the old
// file, a link to it and a hard link of it.
TEST(RecordCommand, WhatCannotBeWrittenIsNamedAndLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    const char* named;  // in the message
    const char* path_dir = nullptr;
    rlim_t file_limit = RLIM_INFINITY;
  };
  const Case cases[] = {
      // Found before the run or after it, a file that cannot be written is exit code 1;
      // only a bad option or value is 2.
      {"no such directory", {"--record", "missing/run.gif"}, 1, "missing/run.gif"},
      {"shot into no directory", {"--shot", "5:missing/shot.png"}, 1, "missing/shot.png"},
      {"a file where the directory goes", {"--record", "plain/"}, 1, "plain/"},
      {"directory cannot be made", {"--record", "missing/frames/"}, 1, "missing/frames/"},
      {"second recording cannot be made", {"--record", "run.gif", "--record", "missing/run.mp4"}, 1,
       "missing/run.mp4"},
      {"odd video size", {"--record", "run.mp4", "--size", "641x480"}, 2, "641x480"},
      {"the same file twice", {"--record", "run.gif", "--record", "./run.gif"}, 2, "./run.gif"},
      {"a link to another output", {"--trace", "old.txt", "--record", "link.gif"}, 2,
       "'old.txt' and 'link.gif' are one file"},
      {"a hard link of another output", {"--trace", "old.txt", "--shot", "5:hard.png"}, 2,
       "'old.txt' and 'hard.png' are one file"},
      {"a shot into the frames' folder", {"--record", "fr/", "--shot", "1:fr/000001.png"}, 2,
       "'fr/000001.png' is in 'fr/'"},
      {"a shot and frames of one name", {"--shot", "5:new.png", "--record", "new.png/"}, 2,
       "'new.png/' and 'new.png' are one file"},
      {"no ffmpeg", {"--record", "run.mp4"}, 1, "ffmpeg", "/nonexistent"},
      // 1 KiB holds less than the GIF's header and its first picture, whatever the rest.
      {"full disk, GIF", {"--record", "run.gif"}, 1, "run.gif", nullptr, 1 << 10},
      {"full disk, PNGs", {"--record", "frames/"}, 1, "frames/", nullptr, 8 << 10},
      {"full disk, shot", {"--shot", "600:shot.png:4x3"}, 1, "shot.png", nullptr, 4 << 10},
      // ffmpeg says why it stopped.
      {"full disk, video", {"--record", "run.mp4", "--size", "160x120"}, 1, "ffmpeg stopped: ", nullptr, 16 << 10},
      // The trace fits and the GIF does not: the old trace stays.
      {"full disk, the second output", {"--trace", "old.txt", "--record", "run.gif"}, 1, "'run.gif'", nullptr,
       64 << 10},
  };
  const std::vector<std::string> users = {"hard.png", "link.gif", "old.txt", "plain"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    std::ofstream(scratch.Path("plain")) << "not a directory";
    std::ofstream(scratch.Path("old.txt")) << "the user's";
    ASSERT_EQ(::symlink("old.txt", scratch.Path("link.gif").c_str()), 0);
    ASSERT_EQ(::link(scratch.Path("old.txt").c_str(), scratch.Path("hard.png").c_str()), 0);
    ChildSetup setup{.dir = scratch.dir(), .out = ChildSetup::kNull, .file_limit = c.file_limit};
    if (c.path_dir != nullptr) setup.env = {std::string("PATH=") + c.path_dir};
    const Ran ran = RunIntro(c.args, setup);
    EXPECT_EQ(ran.exit_code, c.exit_code) << ran;
    EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.rfind(INTRO_PROGRAM ": ", 0), 0u) << ran.err;
    EXPECT_EQ(scratch.Names(), users);
    EXPECT_EQ(Slurp(scratch.Path("old.txt")), "the user's");
    EXPECT_EQ(fs::hard_link_count(scratch.Path("old.txt")), 2u) << "the old file was replaced";
  }
}

// As an ordinary user (the user nobody, when the test runs as root), a file or an empty
// folder the user may not write is refused before the run, as the shell's `>` would
// refuse it, and left as it is.
TEST(RecordCommand, WhatTheUserMayNotWriteIsRefusedAsTheShellWould) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "running as root, with no user nobody to run as";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {"a write-protected file", {"--trace", "protected.txt"}, "'protected.txt': Permission denied"},
      {"a shot of a write-protected file", {"--shot", "5:protected.png"}, "'protected.png': Permission denied"},
      {"a write-protected empty folder", {"--record", "locked/"}, "'locked/': Permission denied"},
  };
  const testing_files::ProgramCopy program;  // for the user nobody
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    for (const char* name : {"protected.txt", "protected.png"}) {
      std::ofstream(scratch.Path(name)) << "the user's";
      ::chmod(scratch.Path(name).c_str(), 0444);
    }
    fs::create_directory(scratch.Path("locked"));
    ::chmod(scratch.Path("locked").c_str(), 0555);
    ChildSetup setup{.dir = scratch.dir(), .out = ChildSetup::kNull};
    if (::geteuid() == 0) {
      for (const std::string name : {"", "protected.txt", "protected.png", "locked"}) {
        ASSERT_EQ(::chown(scratch.Path(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << name;
      }
      setup.uid = nobody->pw_uid;
      setup.gid = nobody->pw_gid;
      setup.program = program.path();
    }
    const Ran ran = RunIntro(c.args, setup);
    if (ran.exit_code == 125) GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_EQ(ran.exit_code, 1) << ran;
    EXPECT_EQ(ran.err.rfind(INTRO_PROGRAM ": ", 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"locked", "protected.png", "protected.txt"}));
    EXPECT_EQ(Slurp(scratch.Path("protected.txt")), "the user's");
    EXPECT_EQ(Slurp(scratch.Path("protected.png")), "the user's");
  }
}

// A FIFO whose reader holds the program in its last output's completion, just before
// the commit: until Release(), only its first bytes are taken.
class HeldFifo {
 public:
  explicit HeldFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0666) != 0) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) ::fcntl(fd_, F_SETPIPE_SZ, 4096);  // a writer of more waits for us
  }
  ~HeldFifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Whether the writer has begun.
  bool Written() const {
    pollfd wait{fd_, POLLIN, 0};
    return ::poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
  }
  // Takes everything, so that the writer goes on, until it closes the FIFO.
  void Release(IntroChild& child) {
    ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    char buffer[1 << 16];
    child.WaitUntil([&] {
      ssize_t n;
      while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      }
      return n == 0 || errno != EAGAIN;
    });
  }

 private:
  int fd_ = -1;
};

// Nothing is replaced unless everything is: when one output cannot be put in place at
// the commit, every file already replaced is put back, in any folder, and whatever is
// left is named.
TEST(RecordCommand, AnOutputThatFailsAtTheCommitPutsBackEveryOther) {
  const passwd* nobody = ::getpwnam("nobody");
  const testing_files::ProgramCopy program;  // for the user nobody
  struct Case {
    const char* what;
    std::vector<std::string> args;  // the last output is "hold.gif", held at the commit
    std::function<void(const Scratch&)> at_commit;
    const char* named;
    bool as_nobody = false;  // root would write the read-only folder anyway
  };
  const Case cases[] = {
      {"a folder made read-only",
       {"--trace", "A/t.txt", "--record", "B/a.gif", "--record", "hold.gif", "--size", "64x48"},
       [](const Scratch& s) { ::chmod(s.Path("B").c_str(), 0555); },
       "cannot write 'B/a.gif': Permission denied", true},
      {"a folder of frames that gains a file",
       {"--record", "d1/", "--record", "d2/", "--record", "hold.gif", "--size", "64x48"},
       [](const Scratch& s) { std::ofstream(s.Path("d2/late.txt")) << "the user's"; },
       "cannot record into 'd2/': it got files of its own during the run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    for (const char* folder : {"A", "B", "d2"}) fs::create_directory(scratch.Path(folder));
    std::ofstream(scratch.Path("A/t.txt")) << "the user's trace";
    std::ofstream(scratch.Path("B/a.gif")) << "the user's GIF";
    HeldFifo hold(scratch.Path("hold.gif"));
    ASSERT_GE(hold.fd(), 0) << std::strerror(errno);
    struct stat trace_before {};
    ::stat(scratch.Path("A/t.txt").c_str(), &trace_before);
    ChildSetup setup{.dir = scratch.dir(), .out = ChildSetup::kNull};
    if (c.as_nobody && ::geteuid() == 0) {
      if (nobody == nullptr) {
        std::printf("skipped '%s': running as root, with no user nobody to run as\n", c.what);
        continue;
      }
      for (const std::string name : {"", "A", "B", "A/t.txt", "B/a.gif", "hold.gif"}) {
        ASSERT_EQ(::chown(scratch.Path(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << name;
      }
      setup.uid = nobody->pw_uid;
      setup.gid = nobody->pw_gid;
      setup.program = program.path();
    }
    IntroChild child(c.args, setup);
    ASSERT_TRUE(child.WaitUntil([&] { return hold.Written(); })) << child.Wait();
    c.at_commit(scratch);
    hold.Release(child);
    const Ran ran = child.Wait();
    ::chmod(scratch.Path("B").c_str(), 0755);
    if (ran.exit_code == 125) GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_EQ(ran.exit_code, 1) << ran;
    EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
    // The user's files as they were, the same files; d1 never there.
    struct stat trace_after {};
    ::stat(scratch.Path("A/t.txt").c_str(), &trace_after);
    EXPECT_EQ(trace_after.st_ino, trace_before.st_ino) << "the trace was replaced";
    EXPECT_TRUE(Slurp(scratch.Path("A/t.txt")) == "the user's trace") << "the trace was written over";
    EXPECT_TRUE(Slurp(scratch.Path("B/a.gif")) == "the user's GIF") << "the GIF was written over";
    // Only what could not be removed is left (the read-only folder's temporary), and
    // the message names it.
    std::vector<std::string> expected = {"A", "A/t.txt", "B", "B/a.gif", "d2", "hold.gif"};
    if (fs::exists(scratch.Path("d2/late.txt"))) expected.push_back("d2/late.txt");
    std::string unexplained;
    for (const std::string& name : scratch.Names()) {
      if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
      if (!c.as_nobody || !name.starts_with("B/." INTRO_PROGRAM "-") || ran.err.find(host::Quoted(name)) == std::string::npos) {
        unexplained += " " + name;
      }
    }
    EXPECT_EQ(unexplained, "") << "left, and not named: " << ran.err;
  }
}

// A folder of the user's that holds files is refused before the run: not one of them is
// replaced or removed, even where a name the recording needs is taken by a folder.
TEST(RecordCommand, AFramesFolderThatHoldsFilesIsRefusedAndKept) {
  Scratch scratch;
  fs::create_directories(scratch.Path("fr/000700.png"));
  std::ofstream(scratch.Path("fr/000001.png")) << "the user's picture";
  const Ran ran = RunIntro({"--record", "fr/"}, {.dir = scratch.dir(), .out = ChildSetup::kNull});
  EXPECT_EQ(ran.exit_code, 1) << ran;
  EXPECT_EQ(ran.err.rfind(INTRO_PROGRAM ": ", 0), 0u) << ran.err;
  EXPECT_NE(ran.err.find("'fr/': it already holds files"), std::string::npos) << ran.err;
  EXPECT_EQ(Slurp(scratch.Path("fr/000001.png")), "the user's picture");
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"fr", "fr/000001.png", "fr/000700.png"}));
}

// When ffmpeg fails, the user reads its own last line, whole, however long.
TEST(RecordCommand, FfmpegsLastLineIsShownWhole) {
  Scratch tools;
  const std::string line = "Error writing trailer: " + std::string(3000, 'x') + " and so on to the end";
  std::ofstream(tools.Path("ffmpeg")) << "#!/bin/sh\necho 'an earlier line' >&2\necho '" << line
                                      << "' >&2\nexit 1\n";
  ::chmod(tools.Path("ffmpeg").c_str(), 0755);
  Scratch scratch;
  const Ran ran = RunIntro({"--record", "run.mp4", "--size", "160x120"},
                           {.dir = scratch.dir(), .out = ChildSetup::kNull, .env = {"PATH=" + tools.dir().string()}});
  EXPECT_EQ(ran.exit_code, 1) << ran;
  EXPECT_NE(ran.err.find("cannot record 'run.mp4': ffmpeg stopped: '" + line + "'\n"), std::string::npos) << ran.err;
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{});
}

// --trace, --record and --shot write a FIFO or a device in place and follow a link.
TEST(RecordCommand, OutputsThatAreNoFilesAreWrittenNotReplaced) {
  const std::string expected_trace = Slurp("tests/data/expected_trace.txt");
  ASSERT_FALSE(expected_trace.empty());
  enum Make { kFifo, kDevice, kLinkToFile, kLinkToDevice };
  struct Case {
    const char* option;
    const char* value;  // the target's name, and for a shot its frame before it
    Make make;
    const char* kind_after;
    const char* starts;  // what the FIFO's reader or the link's file gets first; "" nothing
  };
  const Case cases[] = {
      {"--trace", "out.txt", kFifo, "fifo", "1 A - "},
      {"--trace", "out.txt", kLinkToFile, "link to real", "1 A - "},
      {"--trace", "out.txt", kDevice, "device", ""},
      {"--record", "out.gif", kFifo, "fifo", "GIF89a"},
      {"--record", "out.gif", kLinkToFile, "link to real", "GIF89a"},
      {"--record", "out.mp4", kFifo, "fifo", ""},
      {"--shot", "5:out.png", kLinkToDevice, "link to null", ""},
      {"--shot", "5:out.png", kFifo, "fifo", "\x89PNG"},
  };
  for (const Case& c : cases) {
    const std::string value = c.value;
    const std::string name = value.substr(value.find(':') + 1);
    SCOPED_TRACE(std::string(c.option) + " " + value + " as " + c.kind_after);
    Scratch scratch;
    const std::string target = scratch.Path(name);
    bool made = true;
    switch (c.make) {
      case kFifo: made = ::mkfifo(target.c_str(), 0666) == 0; break;
      case kDevice: made = MakeNullDevice(target); break;
      case kLinkToFile: made = ::symlink("real", target.c_str()) == 0; break;
      case kLinkToDevice: made = MakeNullDevice(scratch.Path("null")) && ::symlink("null", target.c_str()) == 0; break;
    }
    if (!made) {
      std::printf("skipped: %s\n", std::strerror(errno));
      continue;
    }
    std::optional<FifoReader> reader;
    if (c.make == kFifo) reader.emplace(target);
    std::vector<std::string> args = {c.option, value};
    if (std::string(c.option) == "--record") args.insert(args.end(), {"--size", "160x120"});
    const Ran ran = RunIntro(args, {.dir = scratch.dir(), .out = ChildSetup::kNull});
    const std::string got = reader ? reader->Got() : c.make == kLinkToFile ? Slurp(scratch.Path("real")) : "";
    EXPECT_EQ(ran.exit_code, 0) << ran;
    EXPECT_EQ(KindAt(target), c.kind_after);
    EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got.substr(0, 16);
    if (std::string(c.option) == "--trace" && c.make != kDevice) {
      EXPECT_EQ(got, expected_trace);
    }
    if (value.ends_with(".mp4")) {
      EXPECT_NE(got.find("ftyp"), std::string::npos) << "not an MP4 of " << got.size() << " bytes";
    }
    std::vector<std::string> names = {name};
    if (c.make == kLinkToFile) names.push_back("real");
    if (c.make == kLinkToDevice) names.push_back("null");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(scratch.Names(), names) << "a temporary stayed, or something else was made";
  }
}

TEST(RecordCommand, SeveralRecordingsOfOneRun) {
  Scratch scratch;
  const Ran ran = RunIntro({"--record", "a.gif", "--record", "b.gif", "--record", "c.mkv", "--size", "64x48"},
                           {.dir = scratch.dir(), .out = ChildSetup::kNull});
  ASSERT_EQ(ran.exit_code, 0) << ran;
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"a.gif", "b.gif", "c.mkv"}));
  // The same pictures make the same file, byte for byte.
  const std::string a = Slurp(scratch.Path("a.gif"));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, Slurp(scratch.Path("b.gif")));
  EXPECT_GT(fs::file_size(scratch.Path("c.mkv")), 0u);
}

TEST(RecordCommand, ShowsProgressOnATerminalOnOneLineThatFitsIt) {
  struct Case {
    unsigned short columns;  // 0: the terminal does not say, taken as 80
    std::string path;
    bool whole_path;  // shown, or shortened in its middle
  };
  const std::string long_path = "a-folder-with-a-rather-long-name-for-the-recording/run.gif";
  const Case cases[] = {{0, "run.gif", true}, {40, long_path, false}, {80, long_path, false}, {200, long_path, true}};
  std::string all_frames = std::to_string(intro::kShowFrames);
  all_frames += '/';
  all_frames += std::to_string(intro::kShowFrames);
  for (const Case& c : cases) {
    Scratch scratch;
    fs::create_directories(scratch.Path(c.path).substr(0, scratch.Path(c.path).rfind('/')));
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = c.columns;
    size.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const Ran ran = RunIntro({"--record", c.path, "--size", "64x48"},
                             {.dir = scratch.dir(), .out = ChildSetup::kNull, .err = slave});
    ::close(slave);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
    ::close(master);
    ASSERT_EQ(ran.exit_code, 0) << shown;
    EXPECT_EQ(shown.back(), '\n') << c.path;
    // Every drawing goes back to the line's start and stays narrower than the terminal:
    // the line never wraps, so it is redrawn in place.
    const size_t width = c.columns == 0 ? 79 : c.columns - 1u;
    std::vector<std::string> drawings;
    for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos;) {
      const size_t end = shown.find_first_of("\r", at + 1);
      std::string drawing = shown.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      at = end == std::string::npos ? shown.size() : end;
      if (drawing == "\n") continue;  // the line's end
      if (drawing.size() >= 3 && drawing.ends_with("\x1b[K")) drawing.resize(drawing.size() - 3);
      EXPECT_EQ(drawing.find('\n'), std::string::npos) << drawing;
      EXPECT_LE(drawing.size(), width) << drawing;
      drawings.push_back(drawing);
    }
    ASSERT_FALSE(drawings.empty()) << shown;
    for (const std::string& drawing : drawings) {
      EXPECT_NE(drawing.find("run.gif"), std::string::npos) << drawing;
      EXPECT_EQ(drawing.find(c.path) != std::string::npos, c.whole_path) << drawing;
    }
    EXPECT_NE(drawings.back().find(all_frames + " frames"), std::string::npos) << drawings.back();
  }
}

}  // namespace
