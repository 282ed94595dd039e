// What the terminal display sends for the whole show: bytes per frame, averaged over all
// its frames, and the encoder's time per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "half_block_encoder.h"
#include "run.h"

namespace {

struct ShowFrame {
  std::vector<uint8_t> pixels;
  platform::DacImage dac;
};

// Every presented frame of a headless run.
class FrameCollector final : public platform::PcObserver {
 public:
  void OnPicture(const platform::Picture& picture) override {
    if (!picture.presented) return;
    ShowFrame& frame = frames.emplace_back();
    frame.pixels.assign(picture.graphics, picture.graphics + platform::kGraphicsBytes);
    frame.dac = *picture.dac;
  }
  std::vector<ShowFrame> frames;
};

const std::vector<ShowFrame>& Show() {
  static const std::vector<ShowFrame> frames = [] {
    host::IntroMachine machine(platform::PromptScreen("intro"));
    FrameCollector collector;
    machine.Watch(collector);
    machine.Run();
    return std::move(collector.frames);
  }();
  return frames;
}

// One iteration plays the whole show to a freshly cleared terminal.
void BM_Show(benchmark::State& state, terminal::ColorDepth depth) {
  const std::vector<ShowFrame>& frames = Show();
  const terminal::Layout layout =
      terminal::LayoutFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  terminal::HalfBlockEncoder encoder(depth);
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    encoder.Restart(layout);
    bytes = 0;
    for (const ShowFrame& frame : frames) {
      out.clear();
      encoder.Encode(frame.pixels.data(), frame.dac, out);
      bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  const double n = static_cast<double>(frames.size());
  state.counters["frames"] = n;
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / n;
  state.counters["time_per_frame"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Show, truecolor, terminal::ColorDepth::TrueColor)
    ->Args({80, 25})
    ->Args({160, 50})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Show, xterm256, terminal::ColorDepth::Xterm256)
    ->Args({80, 25})
    ->Args({160, 50})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
