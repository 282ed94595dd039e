// The window's cost for each frame of the show at 1280x960 (and at 1600x1200, where the
// enlargement is the picture's area itself), from the emulated screen to the picture
// presented: painting the dots, uploading them, the enlargement and the linear pass.
// The window's own shader pass (Sharp) is shown beside SDL's OpenGL renderer making the
// same picture in two passes (OpenGl_RendererEnlarges), beside the way the window drew
// before (enlarged on the CPU and uploaded whole: OpenGl_CpuEnlarges), and beside the
// painter's work alone. Each presenting figure has its floor measured in the same run:
// an empty present (clear and swap) in a window of the same size and kind (an OpenGL
// context of its own, or the same SDL renderer), as empty_ms, and the frame's time over
// it, x_empty.
//
// The window opens on the desktop named by DISPLAY (Xvfb gives one; its OpenGL is
// Mesa's llvmpipe), else on SDL's offscreen driver; SDL_VIDEODRIVER picks another.
// Repetitions are Google Benchmark's own: --benchmark_repetitions=N.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  host::TexturePainter painter;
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

// Milliseconds an empty present takes, over `times` of them, in a width x height window
// with an OpenGL context of its own (`render_driver` empty) or SDL's renderer
// `render_driver`; 0 when such a window cannot be made.
double EmptyPresentMs(const char* render_driver, int width, int height, int64_t times) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  const bool gl = *render_driver == '\0';
  SDL_Window* window = SDL_CreateWindow("window_bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_SHOWN | (gl ? SDL_WINDOW_OPENGL : 0));
  double ms = 0;
  if (window != nullptr && gl) {
    using Clear = void (*)(unsigned mask);
    using Finish = void (*)();
    constexpr unsigned kColourBufferBit = 0x4000;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
      const auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
      const auto finish = reinterpret_cast<Finish>(SDL_GL_GetProcAddress("glFinish"));
      SDL_GL_SetSwapInterval(0);
      const auto start = Clock::now();
      for (int64_t i = 0; i < times; ++i) {
        clear(kColourBufferBit);
        SDL_GL_SwapWindow(window);
        SDL_PumpEvents();
      }
      finish();
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(times);
      SDL_GL_DeleteContext(context);
    }
  } else if (window != nullptr) {
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0)) {  // SDL_RENDER_DRIVER names it
      uint32_t pixel = 0;
      const SDL_Rect one{0, 0, 1, 1};
      const auto start = Clock::now();
      for (int64_t i = 0; i < times; ++i) {
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_PumpEvents();
      }
      SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);  // waits for the queue
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(times);
      SDL_DestroyRenderer(renderer);
    }
  }
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ms;
}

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
  const raster::Rect area = window->PictureArea();
  Screen screen(mode);
  host::TexturePainter painter;
  uint64_t time_us = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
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
  const double frame_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(state.iterations());
  const int upload = path == Path::RendererEnlarges ? painter.dots_wide() * painter.dots_high()
                                                    : painter.width() * painter.height();
  state.counters["upload_MiB"] = upload * 4.0 / (1 << 20);
  window.reset();
  if (const double empty_ms = EmptyPresentMs(render_driver, width, height, state.iterations()); empty_ms > 0) {
    state.counters["empty_ms"] = empty_ms;
    state.counters["x_empty"] = frame_ms / empty_ms;
  }
}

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
BENCHMARK(BM_Sharp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGl_RendererEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGl_CpuEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sharp_1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGl_RendererEnlarges_1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGl_CpuEnlarges_1600x1200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sharp_Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGl_RendererEnlarges_Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGl_CpuEnlarges_Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Software_RendererEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Software_CpuEnlarges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
