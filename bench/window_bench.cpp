// The window's per-frame cost of turning the emulated screen into its texture's pixels,
// for a picture shown 1280x960: rasterizing, the DAC lookup and the integer scaling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

void BM_Graphics320x200To1280x960(benchmark::State& state) { Convert(state, platform::VideoMode::Graphics320x200); }
void BM_Text720x400To1280x960(benchmark::State& state) { Convert(state, platform::VideoMode::Text80x25); }

}  // namespace

BENCHMARK(BM_Graphics320x200To1280x960)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text720x400To1280x960)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
