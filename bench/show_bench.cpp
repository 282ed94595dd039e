// One frame of the show (plasma, the logo in the hold box, present) beside a plain
// 64000-byte memcpy, the cost of presenting alone; and the whole show run in-process,
// headless, beside 1127 such copies.
#include <benchmark/benchmark.h>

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

void Memcpy64000(benchmark::State& state) {
  std::vector<uint8_t> from(64000, 1), to(64000);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), 64000);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Memcpy64000);

void ShowFrame(benchmark::State& state) {
  platform::EmulatedPc pc{platform::PcSetup{}};
  platform::ProgramHeap heap(pc.Program());
  render::FrameBuffer frame(pc);
  frame.CreateVirtualScreen(heap);
  render::Plasma plasma;
  plasma.BuildWaveTables();
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  platform::SetVideoMode(pc, platform::VideoMode::Graphics320x200);
  for (auto _ : state) {
    plasma.DrawPlasma(frame.pixels());
    logo.ScaleBlit(frame.pixels(), 38, 71, 282, 129);
    frame.PresentFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ShowFrame);

void PlasmaAlone(benchmark::State& state) {
  std::vector<uint8_t> screen(64000);
  render::Plasma plasma;
  plasma.BuildWaveTables();
  for (auto _ : state) {
    plasma.DrawPlasma(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlasmaAlone);

// The hold box again and again, as in the hold and the bounce.
void HoldBoxBlit(benchmark::State& state) {
  std::vector<uint8_t> screen(64000);
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  for (auto _ : state) {
    logo.ScaleBlit(screen.data(), 38, 71, 282, 129);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(HoldBoxBlit);

// A new size every frame, as at worst in the zooms (which change size every third frame).
void ZoomBoxBlit(benchmark::State& state) {
  std::vector<uint8_t> screen(64000);
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  uint16_t grow = 0;
  for (auto _ : state) {
    grow = static_cast<uint16_t>((grow + 1) & 1);
    logo.ScaleBlit(screen.data(), 38, 71, static_cast<uint16_t>(282 - grow), 129);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ZoomBoxBlit);

// The whole show on a fresh machine, nobody watching, the message to nowhere: the
// process's work without its start-up.
void WholeShow(benchmark::State& state) {
  struct Discard final : platform::HostOutput {
    long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
  } discard;
  platform::PcSetup setup = platform::PromptScreen("intro");
  setup.stdout_kind = platform::StdoutKind::Device;
  setup.stdout_sink = &discard;
  for (auto _ : state) {
    host::IntroMachine machine(setup);
    benchmark::DoNotOptimize(machine.Run());
  }
}
BENCHMARK(WholeShow)->Unit(benchmark::kMillisecond);

// What WholeShow is measured against: one 64000-byte copy per frame of the show.
void WholeShowCopies(benchmark::State& state) {
  std::vector<uint8_t> from(64000, 1), to(64000);
  for (auto _ : state) {
    for (unsigned i = 0; i < intro::kShowFrames; ++i) {
      std::memcpy(to.data(), from.data(), 64000);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(WholeShowCopies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
