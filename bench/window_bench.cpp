// The window's cost for each frame of the show at 1280x960 (and at 1600x1200, where the
// enlargement is the picture's area itself), from the emulated screen to the picture
// presented: painting the dots, uploading them, the enlargement and the linear pass.
// The window's own shader pass (Sharp) is shown beside SDL's OpenGL renderer making the
// same picture in two passes (OpenGl_RendererEnlarges), beside the way the window drew
// before (enlarged on the CPU and uploaded whole: OpenGl_CpuEnlarges), and beside the
// painter's work alone. Each presenting figure has its floor measured in the same run,
// in batches of frames taken in turn with the window's after a batch of each to warm up:
// in a second window of the same size, SDL's renderer of the same kind (OpenGL, or the
// software one) uploading the picture's dots and drawing them once, nearest-neighbour,
// over the picture's area, and presenting. Medians over the pairs of batches: frame_ms,
// floor_ms, and x_floor, the median of the pairs' ratios.
//
// The CRT look (Look_*): the window's frame drawn by its CRT pass at 1920x1440 and
// 2880x2160, beside the sharp pass and beside an empty present (the buffer swapped with
// nothing drawn), all three in the same window, batches of each taken in turn: crt_ms,
// sharp_ms, empty_ms, and the medians of the pairs' ratios x_sharp and x_empty.
//
// The window opens on the desktop named by DISPLAY (Xvfb gives one; its OpenGL is
// Mesa's llvmpipe; give it a screen of 3000x2300 for the 4K window), else on SDL's
// offscreen driver; SDL_VIDEODRIVER picks another.
// Repetitions are Google Benchmark's own: --benchmark_repetitions=N.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "measured.h"
#include "sdl_screen.h"
#include "texture_painter.h"
#include "vga_palettes.h"

namespace {

struct Screen {
  std::vector<uint8_t> graphics = std::vector<uint8_t>(platform::kGraphicsBytes);
  platform::TextImage text{};
  platform::DacImage dac = platform::DefaultGraphicsPalette();
  platform::Picture picture;

  explicit Screen(platform::VideoMode mode) {
    for (uint32_t i = 0; i < graphics.size(); ++i) graphics[i] = static_cast<uint8_t>(i * 7 + i / 320);
    for (uint32_t i = 0; i < text.size(); i += 2) {
      text[i] = static_cast<uint8_t>(i / 2);
      text[i + 1] = static_cast<uint8_t>(i / 7);
    }
    picture.mode = mode;
    picture.graphics = graphics.data();
    picture.text = text.data();
    picture.dac = &dac;
    picture.attribute_palette = &platform::kTextAttributePalette;
  }
};

void Convert(benchmark::State& state, platform::VideoMode mode) {
  Screen screen(mode);
  present::TexturePainter painter;
  std::vector<uint32_t> texture;
  uint64_t time_us = 0;
  for (auto _ : state) {
    painter.Paint(screen.picture, time_us, 1280, 960);
    texture.resize(static_cast<size_t>(painter.width()) * painter.height());
    painter.WriteArgb(texture.data(), painter.width() * 4);
    benchmark::DoNotOptimize(texture.data());
    benchmark::ClobberMemory();
    time_us += 14286;
  }
  state.counters["texture_w"] = painter.width();
  state.counters["texture_h"] = painter.height();
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PaintOnly_Graphics(benchmark::State& state) { Convert(state, platform::VideoMode::Graphics320x200); }
void BM_PaintOnly_Text(benchmark::State& state) { Convert(state, platform::VideoMode::Text80x25); }

enum class Path { RendererEnlarges, CpuEnlarges };

using Clock = std::chrono::steady_clock;

// The floor: a window of its own with SDL's renderer `render_driver`, where a frame is an
// upload of dots_wide x dots_high dots, one nearest-neighbour draw of them over `area`
// and a present.
class FloorWindow {
 public:
  FloorWindow(const char* render_driver, int width, int height, int dots_wide, int dots_high, present::Rect area)
      : area_{area.x, area.y, area.w, area.h}, dots_(static_cast<size_t>(dots_wide) * dots_high), pitch_(dots_wide * 4) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, render_driver);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window_ = SDL_CreateWindow("window_bench floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_SHOWN);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ != nullptr) {
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, dots_wide,
                                   dots_high);
    }
  }
  ~FloorWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  bool ok() const { return texture_ != nullptr; }
  void Frame() {
    ++dots_[frames_++ % dots_.size()];
    SDL_UpdateTexture(texture_, nullptr, dots_.data(), pitch_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &area_);
    SDL_RenderPresent(renderer_);
    SDL_PumpEvents();
  }
  // Waits for the frames queued.
  void Finish() {
    uint32_t pixel = 0;
    const SDL_Rect one{0, 0, 1, 1};
    SDL_RenderReadPixels(renderer_, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Rect area_;
  std::vector<uint32_t> dots_;
  int pitch_;
  size_t frames_ = 0;
};

using bench::Median;

constexpr int kBatch = 20;  // frames
constexpr int kPairs = 15;

// Frame to present in a width x height window with `render_driver`, the way `path` says.
void Present(benchmark::State& state, const char* render_driver, Path path, platform::VideoMode mode,
             int width = 1280, int height = 960) {
  if (const char* display = getenv("DISPLAY"); getenv("SDL_VIDEODRIVER") == nullptr) {
    setenv("SDL_VIDEODRIVER", display != nullptr && *display != '\0' ? "x11" : "offscreen", 1);
  }
  if (*render_driver == '\0') {
    unsetenv("SDL_RENDER_DRIVER");  // the window's own shader pass
  } else {
    setenv("SDL_RENDER_DRIVER", render_driver, 1);
  }
  setenv("SDL_RENDER_VSYNC", "0", 1);  // the frame's cost, not the monitor's pace
  std::unique_ptr<host::SdlScreen> window;
  if (const host::Status status = host::SdlScreen::Open("window_bench", width, height, window); !status.ok()) {
    state.SkipWithError(status.message().c_str());
    return;
  }
  if (*render_driver == '\0' && !window->sharp_pass()) {
    state.SkipWithError("no OpenGL 2.1 for the shader pass");
    return;
  }
  window->Show();
  // The window's own OpenGL context, if it has one, made current again after the floor's.
  SDL_Window* gl_window = SDL_GL_GetCurrentWindow();
  SDL_GLContext gl_context = SDL_GL_GetCurrentContext();
  const present::Rect area = window->PictureArea();
  Screen screen(mode);
  present::TexturePainter painter;
  painter.Paint(screen.picture, 0, area.w, area.h);
  FloorWindow floor(*render_driver == '\0' ? "opengl" : render_driver, width, height, painter.dots_wide(),
                    painter.dots_high(), area);
  if (!floor.ok()) {
    state.SkipWithError("no window for the floor");
    return;
  }
  uint64_t time_us = 0;
  // Milliseconds a frame of the window takes, over a batch.
  const auto ours = [&] {
    if (gl_context != nullptr) SDL_GL_MakeCurrent(gl_window, gl_context);
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      painter.Paint(screen.picture, time_us, area.w, area.h);
      if (path == Path::RendererEnlarges) {
        window->Draw(painter);
      } else {
        window->DrawEnlargedOnCpu(painter);
      }
      window->Present();
      SDL_PumpEvents();
      time_us += 14286;
    }
    // Wait for the last frame, so that a renderer that queues its work pays for it.
    int shown_width = 0, shown_height = 0;
    benchmark::DoNotOptimize(window->ReadPixels(shown_width, shown_height));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBatch;
  };
  const auto floors = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) floor.Frame();
    floor.Finish();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBatch;
  };
  std::vector<double> frame_ms, floor_ms, ratios;
  for (auto _ : state) {
    ours();  // warm up
    floors();
    for (int pair = 0; pair < kPairs; ++pair) {
      double a = 0, b = 0;
      if (pair % 2 == 0) {
        a = ours();
        b = floors();
      } else {
        b = floors();
        a = ours();
      }
      frame_ms.push_back(a);
      floor_ms.push_back(b);
      ratios.push_back(a / b);
    }
  }
  const int upload = path == Path::RendererEnlarges ? painter.dots_wide() * painter.dots_high()
                                                    : painter.width() * painter.height();
  state.counters["upload_MiB"] = upload * 4.0 / (1 << 20);
  state.counters["frame_ms"] = Median(frame_ms);
  state.counters["floor_ms"] = Median(floor_ms);
  state.counters["x_floor"] = Median(ratios);
}
// The CRT look's frame in a width x height window, beside the sharp pass's and an empty
// present in the same window.
void Look(benchmark::State& state, int width, int height, platform::VideoMode mode) {
  if (const char* display = getenv("DISPLAY"); getenv("SDL_VIDEODRIVER") == nullptr) {
    setenv("SDL_VIDEODRIVER", display != nullptr && *display != '\0' ? "x11" : "offscreen", 1);
  }
  unsetenv("SDL_RENDER_DRIVER");
  setenv("SDL_RENDER_VSYNC", "0", 1);
  std::unique_ptr<host::SdlScreen> window;
  if (const host::Status status = host::SdlScreen::Open("window_bench", width, height, window); !status.ok()) {
    state.SkipWithError(status.message().c_str());
    return;
  }
  if (!window->sharp_pass()) {
    state.SkipWithError("no OpenGL 2.1 for the shader pass");
    return;
  }
  window->Show();
  using Finish = void (*)();
  const auto finish = reinterpret_cast<Finish>(SDL_GL_GetProcAddress("glFinish"));
  const present::Rect area = window->PictureArea();
  Screen screen(mode);
  present::TexturePainter crt(present::Look::Crt), sharp;
  constexpr int kFrames = 5, kLookPairs = 9;
  uint64_t time_us = 0;
  // Milliseconds a frame takes, over a batch: drawn by `painter`, or none drawn.
  const auto batch = [&](present::TexturePainter* painter) {
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      if (painter != nullptr) {
        painter->Paint(screen.picture, time_us, area.w, area.h);
        window->Draw(*painter);
      }
      window->Present();
      SDL_PumpEvents();
      time_us += 14286;
    }
    finish();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
  };
  std::vector<double> crt_ms, sharp_ms, empty_ms, x_sharp, x_empty;
  for (auto _ : state) {
    batch(&crt);  // warm up
    batch(&sharp);
    batch(nullptr);
    for (int pair = 0; pair < kLookPairs; ++pair) {
      double c = 0, p = 0, e = 0;
      if (pair % 2 == 0) {
        c = batch(&crt);
        p = batch(&sharp);
        e = batch(nullptr);
      } else {
        e = batch(nullptr);
        p = batch(&sharp);
        c = batch(&crt);
      }
      crt_ms.push_back(c);
      sharp_ms.push_back(p);
      empty_ms.push_back(e);
      x_sharp.push_back(c / p);
      x_empty.push_back(c / e);
    }
  }
  state.counters["crt_ms"] = Median(crt_ms);
  state.counters["sharp_ms"] = Median(sharp_ms);
  state.counters["empty_ms"] = Median(empty_ms);
  state.counters["x_sharp"] = Median(x_sharp);
  state.counters["x_empty"] = Median(x_empty);
}
void BM_Look_1920x1440(benchmark::State& s) { Look(s, 1920, 1440, platform::VideoMode::Graphics320x200); }
void BM_Look_2880x2160(benchmark::State& s) { Look(s, 2880, 2160, platform::VideoMode::Graphics320x200); }
void BM_Look_Text_2880x2160(benchmark::State& s) { Look(s, 2880, 2160, platform::VideoMode::Text80x25); }

void BM_Sharp(benchmark::State& s) { Present(s, "", Path::RendererEnlarges, platform::VideoMode::Graphics320x200); }
void BM_Sharp_1600x1200(benchmark::State& s) {
  Present(s, "", Path::RendererEnlarges, platform::VideoMode::Graphics320x200, 1600, 1200);
}
void BM_Sharp_Text(benchmark::State& s) { Present(s, "", Path::RendererEnlarges, platform::VideoMode::Text80x25); }
void BM_Software_RendererEnlarges(benchmark::State& s) {
  Present(s, "software", Path::RendererEnlarges, platform::VideoMode::Graphics320x200);
}
void BM_Software_CpuEnlarges(benchmark::State& s) {
  Present(s, "software", Path::CpuEnlarges, platform::VideoMode::Graphics320x200);
}
void BM_OpenGl_RendererEnlarges(benchmark::State& s) {
  Present(s, "opengl", Path::RendererEnlarges, platform::VideoMode::Graphics320x200);
}
void BM_OpenGl_CpuEnlarges(benchmark::State& s) {
  Present(s, "opengl", Path::CpuEnlarges, platform::VideoMode::Graphics320x200);
}
// 5x6 is the picture's area itself: the dots go straight to the window.
void BM_OpenGl_RendererEnlarges_1600x1200(benchmark::State& s) {
  Present(s, "opengl", Path::RendererEnlarges, platform::VideoMode::Graphics320x200, 1600, 1200);
}
void BM_OpenGl_CpuEnlarges_1600x1200(benchmark::State& s) {
  Present(s, "opengl", Path::CpuEnlarges, platform::VideoMode::Graphics320x200, 1600, 1200);
}
void BM_OpenGl_RendererEnlarges_Text(benchmark::State& s) {
  Present(s, "opengl", Path::RendererEnlarges, platform::VideoMode::Text80x25);
}
void BM_OpenGl_CpuEnlarges_Text(benchmark::State& s) {
  Present(s, "opengl", Path::CpuEnlarges, platform::VideoMode::Text80x25);
}

}  // namespace

BENCHMARK(BM_PaintOnly_Graphics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintOnly_Text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sharp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenGl_RendererEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenGl_CpuEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Sharp_1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenGl_RendererEnlarges_1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenGl_CpuEnlarges_1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Sharp_Text)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenGl_RendererEnlarges_Text)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenGl_CpuEnlarges_Text)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Software_RendererEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Software_CpuEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Look_1920x1440)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Look_2880x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Look_Text_2880x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
