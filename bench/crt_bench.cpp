// The CRT look on the CPU, as a recording draws each frame of it (--record run.mp4 --look
// crt --size 2880x2160): a frame of the show's logo over the plasma and one of the text
// screen, at 2880x2160, beside floors making a frame of the same size, taking turns in
// pairs of batches so that the machine's load weighs on all alike:
// - sharp: the sharp recording's frame, the dots repeated to the size and each put
//   through the palette into RGB (what the video draws without the look);
// - memcpy: a copy of a frame's 18.7 MB, the least a frame of that size can take.
// The look is drawn by as many threads as the video gives it (a processor each, at most
// 8: Crt), and by one (Crt_OneThread). Each figure is the median over the pairs: ms the
// look's time a frame, <floor>_ms the floor's, and x_<floor> the median of the pairs'
// ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "crt.h"
#include "emulated_pc.h"
#include "measured.h"
#include "pc_services.h"
#include "run.h"
#include "vga_raster.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 2880, kHeight = 2160, kPairs = 9, kBatch = 4;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3;

using bench::Median;

double MillisecondsEach(const std::function<void()>& work) {
  const auto start = Clock::now();
  for (int i = 0; i < kBatch; ++i) {
    work();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBatch;
}

// A picture's dots and colours, as a recording has them.
struct Frame {
  raster::IndexedImage dots;
  std::array<raster::Rgb, 256> palette{};
};

// Show frame `number` (mode 13h), or the text screen at the end of the run.
Frame Take(uint32_t number) {
  struct Catcher final : platform::PcObserver {
    uint32_t number = 0;
    Frame frame;
    bool taken = false;
    void OnPicture(const platform::Picture& p) override {
      if (taken || (number != 0 && !(p.presented && p.frame == number))) return;
      raster::Rasterize(p, p.time_us, frame.dots);
      frame.palette = raster::PaletteRgb(*p.dac);
      taken = number != 0;
    }
  } catcher;
  catcher.number = number;
  platform::EmulatedPc pc(platform::PromptScreen("INTRO"));
  pc.AddObserver(&catcher);
  host::RunIntro(pc);
  return catcher.frame;
}

void Paired(benchmark::State& state, const Frame& frame, unsigned threads) {
  std::vector<uint8_t> out(kFrameBytes), copy_from(kFrameBytes, 1);
  present::CrtPainter crt(threads);
  raster::Rasterizer sizer;
  const auto look = [&] {
    crt.Paint(frame.dots, frame.palette, kWidth, kHeight, present::kRgbBytes, out.data(), size_t{kWidth} * 3);
    benchmark::DoNotOptimize(out.data());
  };
  const auto sharp = [&] {
    const raster::IndexedImage& sized = sizer.Sized(frame.dots, kWidth, kHeight);
    uint8_t* p = out.data();
    for (const uint8_t index : sized.pixels) {
      const raster::Rgb c = frame.palette[index];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p += 3;
    }
    benchmark::DoNotOptimize(out.data());
  };
  const auto copy = [&] {
    std::memcpy(out.data(), copy_from.data(), kFrameBytes);
    benchmark::DoNotOptimize(out.data());
  };
  std::vector<double> ms, sharp_ms, copy_ms, x_sharp, x_copy;
  for (auto _ : state) {
    MillisecondsEach(look);  // warm
    MillisecondsEach(sharp);
    MillisecondsEach(copy);
    for (int pair = 0; pair < kPairs; ++pair) {
      double a = 0, b = 0, c = 0;
      if (pair % 2 == 0) {
        a = MillisecondsEach(look);
        b = MillisecondsEach(sharp);
        c = MillisecondsEach(copy);
      } else {
        c = MillisecondsEach(copy);
        b = MillisecondsEach(sharp);
        a = MillisecondsEach(look);
      }
      ms.push_back(a);
      sharp_ms.push_back(b);
      copy_ms.push_back(c);
      x_sharp.push_back(a / b);
      x_copy.push_back(a / c);
    }
  }
  state.counters["threads"] = threads;
  state.counters["ms"] = Median(ms);
  state.counters["sharp_ms"] = Median(sharp_ms);
  state.counters["memcpy_ms"] = Median(copy_ms);
  state.counters["x_sharp"] = Median(x_sharp);
  state.counters["x_memcpy"] = Median(x_copy);
}

const unsigned kVideoThreads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);

void BM_Crt_Logo(benchmark::State& state) { Paired(state, Take(400), kVideoThreads); }
void BM_Crt_Text(benchmark::State& state) { Paired(state, Take(0), kVideoThreads); }
void BM_Crt_OneThread_Logo(benchmark::State& state) { Paired(state, Take(400), 1); }
void BM_Crt_OneThread_Text(benchmark::State& state) { Paired(state, Take(0), 1); }

}  // namespace

BENCHMARK(BM_Crt_Logo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Crt_Text)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Crt_OneThread_Logo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Crt_OneThread_Text)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
