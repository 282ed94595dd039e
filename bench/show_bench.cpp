// The show's work for one frame (plasma, the logo in the hold box, present) and its
// parts, each beside the floors of touching a frame's 64000 bytes at all, measured in
// the same run: a memset and a memcpy of 64000 bytes (memset_ns, memcpy_ns), and the
// ratios of the work's time to them (x_memset, x_memcpy). And the whole show run
// in-process, headless, beside one 64000-byte copy per frame of the show (copies_ms,
// x_copies).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "emulated_pc.h"
#include "frame_buffer.h"
#include "logo.h"
#include "pc_services.h"
#include "plasma.h"
#include "run.h"
#include "scale_blit.h"
#include "show_phases.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds a call of `work` takes, over `times` calls.
template <typename Work>
double NanosecondsEach(int64_t times, Work&& work) {
  const auto start = Clock::now();
  for (int64_t i = 0; i < times; ++i) {
    work();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(times);
}

// Runs `work` as the benchmark's loop, then the floors as many times, and reports both.
template <typename Work>
void BesideFloors(benchmark::State& state, Work&& work) {
  const auto start = Clock::now();
  for (auto _ : state) {
    work();
    benchmark::ClobberMemory();
  }
  const int64_t times = state.iterations();
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(times);
  std::vector<uint8_t> from(64000, 1), to(64000);
  const double memset_ns = NanosecondsEach(times, [&] {
    std::memset(to.data(), static_cast<int>(to[7]) + 1, to.size());
    benchmark::DoNotOptimize(to.data());
  });
  const double memcpy_ns = NanosecondsEach(times, [&] {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  });
  state.counters["memset_ns"] = memset_ns;
  state.counters["memcpy_ns"] = memcpy_ns;
  state.counters["x_memset"] = ns / memset_ns;
  state.counters["x_memcpy"] = ns / memcpy_ns;
}

void ShowFrame(benchmark::State& state) {
  platform::EmulatedPc pc{platform::PcSetup{}};
  platform::ProgramHeap heap(pc.Program());
  render::FrameBuffer frame(pc);
  frame.CreateVirtualScreen(heap);
  render::Plasma plasma;
  plasma.BuildWaveTables();
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  platform::SetVideoMode(pc, platform::VideoMode::Graphics320x200);
  BesideFloors(state, [&] {
    plasma.DrawPlasma(frame.pixels());
    logo.ScaleBlit(frame.pixels(), 38, 71, 282, 129);
    frame.PresentFrame();
  });
}
BENCHMARK(ShowFrame);

void PlasmaAlone(benchmark::State& state) {
  std::vector<uint8_t> screen(64000);
  render::Plasma plasma;
  plasma.BuildWaveTables();
  BesideFloors(state, [&] { plasma.DrawPlasma(screen.data()); });
}
BENCHMARK(PlasmaAlone);

// The hold box again and again, as in the hold and the bounce.
void HoldBoxBlit(benchmark::State& state) {
  std::vector<uint8_t> screen(64000);
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  BesideFloors(state, [&] { logo.ScaleBlit(screen.data(), 38, 71, 282, 129); });
}
BENCHMARK(HoldBoxBlit);

// A new size every frame, as at worst in the zooms (which change size every third frame).
void ZoomBoxBlit(benchmark::State& state) {
  std::vector<uint8_t> screen(64000);
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  uint16_t grow = 0;
  BesideFloors(state, [&] {
    grow = static_cast<uint16_t>((grow + 1) & 1);
    logo.ScaleBlit(screen.data(), 38, 71, static_cast<uint16_t>(282 - grow), 129);
  });
}
BENCHMARK(ZoomBoxBlit);

// The whole show on a fresh machine, nobody watching, the message to nowhere: the
// process's work without its start-up, beside one 64000-byte copy per frame of the show.
void WholeShow(benchmark::State& state) {
  struct Discard final : platform::HostOutput {
    long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
  } discard;
  platform::PcSetup setup = platform::PromptScreen("intro");
  setup.stdout_kind = platform::StdoutKind::Device;
  setup.stdout_sink = &discard;
  const auto start = Clock::now();
  for (auto _ : state) {
    host::IntroMachine machine(setup);
    benchmark::DoNotOptimize(machine.Run());
  }
  const int64_t times = state.iterations();
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(times);
  std::vector<uint8_t> from(64000, 1), to(64000);
  const double copies_ns = NanosecondsEach(times, [&] {
    for (unsigned i = 0; i < intro::kShowFrames; ++i) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
  });
  state.counters["copies_ms"] = copies_ns / 1e6;
  state.counters["x_copies"] = ns / copies_ns;
}
BENCHMARK(WholeShow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
