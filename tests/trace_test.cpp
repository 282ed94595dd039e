// The checked-in trace, held against the program's own and against a model of every
// frame worked out from the plasma's and the blit's closed forms. When a frame differs,
// the test names it and leaves its expected and actual pictures as PNG files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logo.h"
#include "png_writer.h"
#include "intro_child.h"
#include "test_files.h"

namespace {

using testing_files::ChildSetup;
using testing_files::Ran;
using testing_files::RunIntro;
using testing_files::Slurp;

namespace fs = std::filesystem;

// Where a failing test leaves its pictures: beside the test's output in the build tree.
fs::path OutputDir() {
  const char* dir = std::getenv("INTRO_TEST_OUTPUT");
  fs::path path = dir != nullptr ? fs::path(dir) : fs::path(::testing::TempDir());
  fs::create_directories(path);
  return path;
}

// One line of a trace: "<n> <phase> <x1,y1,x2,y2|-> <crc32>".
struct TraceLine {
  uint32_t frame = 0;
  char phase = '?';
  bool has_box = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t crc = 0;
  std::string text;
};

std::vector<TraceLine> ParseTrace(const std::string& text) {
  std::vector<TraceLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    TraceLine t;
    t.text = line;
    char box[64] = {};
    if (std::sscanf(line.c_str(), "%u %c %63s %x", &t.frame, &t.phase, box, &t.crc) != 4) {
      t.frame = 0;  // a line that is not a trace line matches nothing
    }
    t.has_box = std::sscanf(box, "%d,%d,%d,%d", &t.x1, &t.y1, &t.x2, &t.y2) == 4;
    lines.push_back(t);
  }
  return lines;
}

// A frame of the show from first principles: the n-th plasma call in closed form, then
// the logo sampled into the line's box, with rows 0..3 left black.
class FrameModel {
 public:
  FrameModel() {
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin(i / 41.0);
      wave_[i] = static_cast<uint8_t>(std::lround(s * 63 + 64));
      shift_[i] = static_cast<uint8_t>(std::lround(s * 127));
    }
    for (int i = 0; i < 256; ++i) {
      const uint8_t grey = static_cast<uint8_t>(i / 2), blue = static_cast<uint8_t>((i - 128) / 10);
      dac_[i * 3] = i < 128 ? grey : 0;
      dac_[i * 3 + 1] = i < 128 ? grey : 0;
      dac_[i * 3 + 2] = i < 128 ? grey : blue;
    }
  }

  std::vector<uint8_t> Frame(const TraceLine& line) const {
    std::vector<uint8_t> pixels(320 * 200, 0);
    const int n = static_cast<int>(line.frame);
    for (int r = 1; r < 50; ++r) {
      for (int c = 0; c < 80; ++c) {
        const int a = shift_[((r - 2 * n) % 256 + 256) % 256], b = shift_[((n + 50 - r) % 256 + 256) % 256];
        const auto colour = static_cast<uint8_t>(127 + (wave_[(a + b + 2 * c) % 256] + wave_[2 * r]) / 2);
        for (int dy = 0; dy < 4; ++dy) {
          for (int dx = 0; dx < 4; ++dx) pixels[(4 * r + dy) * 320 + 4 * c + dx] = colour;
        }
      }
    }
    if (!line.has_box) return pixels;
    const uint32_t dest_w = line.x2 - line.x1 + 1, dest_h = line.y2 - line.y1 + 1;
    const uint32_t x_step = (render::kLogoWidth << 16) / dest_w, y_step = (render::kLogoHeight << 16) / dest_h;
    for (uint32_t k = 0; k < dest_h; ++k) {
      for (uint32_t j = 0; j < dest_w; ++j) {
        const uint32_t x = line.x1 + j, y = line.y1 + k;
        const uint8_t source = render::kLogoBitmap[(k * y_step >> 16) * render::kLogoWidth + (j * x_step >> 16)];
        if (x < 320 && y < 200 && source != 0) pixels[y * 320 + x] = source;
      }
    }
    return pixels;
  }

  const platform::DacImage& dac() const { return dac_; }

 private:
  uint8_t wave_[256] = {}, shift_[256] = {};
  platform::DacImage dac_{};
};

uint32_t Crc(const std::vector<uint8_t>& pixels) {
  return static_cast<uint32_t>(crc32(0L, pixels.data(), static_cast<uInt>(pixels.size())));
}

void WritePng(const fs::path& path, const std::vector<uint8_t>& pixels, const platform::DacImage& dac) {
  raster::IndexedImage image{320, 200, pixels};
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  const host::Status status = record::WritePalettePng(f, path, image, dac, record::PngOptions{});
  std::fclose(f);
  ASSERT_TRUE(status.ok()) << status.message();
}

// Compares a trace with the checked-in one. Returns "" when they agree; otherwise a
// report of the first frame that differs, whose pictures it writes into `dir`: the
// model's as NNNN-expected.png, the program's own as NNNN-actual.png.
std::string CompareWithCheckedIn(const std::string& actual_text, const fs::path& dir) {
  const std::vector<TraceLine> expected = ParseTrace(Slurp("tests/data/expected_trace.txt"));
  const std::vector<TraceLine> actual = ParseTrace(actual_text);
  for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    const std::string want = i < expected.size() ? expected[i].text : "(no line)";
    const std::string got = i < actual.size() ? actual[i].text : "(no line)";
    if (want == got) continue;
    std::string report = "the trace differs first at line " + std::to_string(i + 1) + ":\n  expected " +
                         want + "\n  actual   " + got + "\n";
    if (i < expected.size() && expected[i].frame != 0) {
      const TraceLine& line = expected[i];
      char name[16];
      std::snprintf(name, sizeof name, "%04u", line.frame);
      const fs::path expected_png = dir / (std::string(name) + "-expected.png");
      const fs::path actual_png = dir / (std::string(name) + "-actual.png");
      const FrameModel model;
      WritePng(expected_png, model.Frame(line), model.dac());
      RunIntro({"--display", "none", "--shot", std::to_string(line.frame) + ":" + actual_png.string()},
               {.out = ChildSetup::kNull});
      report += "  pictures of frame " + std::to_string(line.frame) + ": " + expected_png.string() + " (expected) and " +
                actual_png.string() + " (actual)\n";
    }
    return report;
  }
  return "";
}

TEST(Trace, ProgramMatchesTheCheckedInTrace) {
  const fs::path dir = OutputDir();
  const fs::path path = dir / "trace.txt";
  const Ran ran = RunIntro({"--display", "none", "--trace", path.string()}, {.out = ChildSetup::kNull});
  ASSERT_EQ(ran.exit_code, 0) << ran;
  EXPECT_EQ(CompareWithCheckedIn(Slurp(path), dir), "")
      << "if the show was changed on purpose, rebaseline: cmake --build build --target rebaseline_trace";
}

// The checked-in trace is not only what some build once printed: every frame of it is
// the frame the closed forms give.
TEST(Trace, EveryCheckedInFrameIsTheModelsFrame) {
  const std::vector<TraceLine> lines = ParseTrace(Slurp("tests/data/expected_trace.txt"));
  ASSERT_FALSE(lines.empty());
  const FrameModel model;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].frame, i + 1) << lines[i].text;
    ASSERT_EQ(lines[i].has_box, lines[i].phase >= 'B' && lines[i].phase <= 'E') << lines[i].text;
    ASSERT_EQ(Crc(model.Frame(lines[i])), lines[i].crc) << lines[i].text;
  }
}

TEST(Trace, AMismatchNamesTheFrameAndLeavesBothPictures) {
  const testing_files::Scratch scratch("trace-mismatch");
  const fs::path& dir = scratch.dir();
  const std::string checked_in = Slurp("tests/data/expected_trace.txt");
  const std::vector<TraceLine> lines = ParseTrace(checked_in);
  ASSERT_GE(lines.size(), 500u);
  const std::string want = lines[499].text;
  const std::string got = want.substr(0, want.size() - 8) + (lines[499].crc == 0 ? "00000001" : "00000000");
  std::string text = checked_in;
  text.replace(text.find("\n" + want + "\n") + 1, want.size(), got);

  const std::string report = CompareWithCheckedIn(text, dir);
  EXPECT_NE(report.find("line 500:"), std::string::npos) << report;
  EXPECT_NE(report.find("expected " + want + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("actual   " + got + "\n"), std::string::npos) << report;
  for (const char* name : {"0500-expected.png", "0500-actual.png"}) {
    EXPECT_GT(fs::exists(dir / name) ? fs::file_size(dir / name) : 0, 1000u) << name;
  }
  EXPECT_EQ(CompareWithCheckedIn(checked_in, dir), "");
}

}  // namespace
