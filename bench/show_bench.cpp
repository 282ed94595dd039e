// The show's work for one frame and its parts, each beside a floor that touches the same
// bytes in the plainest way, the two (or three) taking turns in pairs of batches so that
// the machine's load weighs on all alike. Each figure is the median over the pairs: ns
// the work's time, <floor>_ns the floor's, and x_<floor> the median of the pairs' ratios.
// - ShowFrame, a frame of the hold (plasma, logo, present): beside a memset of the
//   plasma's 62720 bytes and a memcpy of the 64000-byte frame (fill_copy), and beside the
//   memcpy alone;
// - PlasmaAlone: beside a memset of the 62720 bytes it covers;
// - HoldBoxBlit, the logo in the hold box again and again (the hold and the bounce), and
//   ZoomBoxBlit, the same box a pixel wider or narrower every frame (more size changes
//   than the zooms have, at their largest size): beside a memset of the box's rows;
// - ZoomFrames, the frames of the zoom-in and the zoom-out in turn, the boxes the show
//   draws (plasma, logo, present): beside fill_copy and beside the memcpy alone;
// - WholeShow, the whole show run in-process, headless: beside fill_copy once for each
//   frame of the show.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "frame_buffer.h"
#include "logo.h"
#include "measured.h"
#include "pc_services.h"
#include "plasma.h"
#include "run.h"
#include "scale_blit.h"
#include "show_phases.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPairs = 41;
constexpr size_t kPlasmaFrom = 4 * 320, kFrameBytes = 64000;

using bench::Median;

// Nanoseconds a call of `work` takes, over `times` calls.
double NanosecondsEach(int64_t times, const std::function<void()>& work) {
  const auto start = Clock::now();
  for (int64_t i = 0; i < times; ++i) {
    work();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(times);
}

struct Floor {
  std::string name;
  std::function<void()> work;
};

// `work` and each floor `batch` times in turn, kPairs times over, the order turning.
void Paired(benchmark::State& state, const std::function<void()>& work, const std::vector<Floor>& floors,
            int64_t batch) {
  std::vector<double> ns;
  std::vector<std::vector<double>> floor_ns(floors.size()), ratios(floors.size());
  for (auto _ : state) {
    NanosecondsEach(batch, work);  // warm
    for (const Floor& floor : floors) NanosecondsEach(batch, floor.work);
    for (int pair = 0; pair < kPairs; ++pair) {
      std::vector<double> floor_now(floors.size());
      const auto run_floors = [&] {
        for (size_t f = 0; f < floors.size(); ++f) floor_now[f] = NanosecondsEach(batch, floors[f].work);
      };
      double work_now = 0;
      if (pair % 2 == 0) {
        work_now = NanosecondsEach(batch, work);
        run_floors();
      } else {
        run_floors();
        work_now = NanosecondsEach(batch, work);
      }
      ns.push_back(work_now);
      for (size_t f = 0; f < floors.size(); ++f) {
        floor_ns[f].push_back(floor_now[f]);
        ratios[f].push_back(work_now / floor_now[f]);
      }
    }
  }
  state.counters["ns"] = Median(ns);
  for (size_t f = 0; f < floors.size(); ++f) {
    state.counters[floors[f].name + "_ns"] = Median(floor_ns[f]);
    state.counters["x_" + floors[f].name] = Median(ratios[f]);
  }
}

// The floors, on buffers of their own.
struct Floors {
  std::vector<uint8_t> from = std::vector<uint8_t>(kFrameBytes, 1), to = std::vector<uint8_t>(kFrameBytes);
  uint8_t value = 0;

  void Fill() {
    std::memset(to.data() + kPlasmaFrom, ++value, kFrameBytes - kPlasmaFrom);
    benchmark::DoNotOptimize(to.data());
  }
  void Copy() {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
  }
  // The rows of box x1..x2, y1..y2 of the frame, each by a memset.
  void FillBox(int x1, int y1, int x2, int y2) {
    ++value;
    for (int y = y1; y <= y2; ++y) std::memset(to.data() + 320 * y + x1, value, static_cast<size_t>(x2 - x1 + 1));
    benchmark::DoNotOptimize(to.data());
  }
  Floor FillCopy() {
    return {"fill_copy", [this] {
              Fill();
              Copy();
            }};
  }
  Floor Memcpy() {
    return {"memcpy", [this] { Copy(); }};
  }
};

// A machine with the show's frame, palette and tables set up, as the show has them.
struct ShowParts {
  platform::EmulatedPc pc{platform::PcSetup{}};
  platform::ProgramHeap heap{pc.Program()};
  render::FrameBuffer frame{pc};
  render::Plasma plasma;
  render::ScaleBlitter logo{render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight};

  ShowParts() {
    frame.CreateVirtualScreen(heap);
    plasma.BuildWaveTables();
    platform::SetVideoMode(pc, platform::VideoMode::Graphics320x200);
  }
  void Frame(const std::array<uint16_t, 4>& box) {
    plasma.DrawPlasma(frame.pixels());
    logo.ScaleBlit(frame.pixels(), box[0], box[1], box[2], box[3]);
    frame.PresentFrame();
  }
};

constexpr std::array<uint16_t, 4> kHold = {38, 71, 282, 129};

void ShowFrame(benchmark::State& state) {
  ShowParts show;
  Floors floors;
  Paired(state, [&] { show.Frame(kHold); }, {floors.FillCopy(), floors.Memcpy()}, 1000);
}
BENCHMARK(ShowFrame)->Iterations(1);

void PlasmaAlone(benchmark::State& state) {
  std::vector<uint8_t> screen(kFrameBytes);
  render::Plasma plasma;
  plasma.BuildWaveTables();
  Floors floors;
  Paired(state, [&] { plasma.DrawPlasma(screen.data()); }, {{"memset", [&] { floors.Fill(); }}}, 1000);
}
BENCHMARK(PlasmaAlone)->Iterations(1);

void HoldBoxBlit(benchmark::State& state) {
  std::vector<uint8_t> screen(kFrameBytes);
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  Floors floors;
  Paired(state, [&] { logo.ScaleBlit(screen.data(), kHold[0], kHold[1], kHold[2], kHold[3]); },
         {{"memset_rows", [&] { floors.FillBox(kHold[0], kHold[1], kHold[2], kHold[3]); }}}, 1000);
}
BENCHMARK(HoldBoxBlit)->Iterations(1);

void ZoomBoxBlit(benchmark::State& state) {
  std::vector<uint8_t> screen(kFrameBytes);
  render::ScaleBlitter logo(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight);
  Floors floors;
  uint16_t grow = 0;
  Paired(state,
         [&] {
           grow ^= 1;
           logo.ScaleBlit(screen.data(), kHold[0], kHold[1], static_cast<uint16_t>(kHold[2] - grow), kHold[3]);
         },
         {{"memset_rows", [&] { floors.FillBox(kHold[0], kHold[1], kHold[2], kHold[3]); }}}, 1000);
}
BENCHMARK(ZoomBoxBlit)->Iterations(1);

// The show's own boxes for the zoom-in (B) and the zoom-out (E), from its notes
// ("B x1,y1,x2,y2"), in order.
std::vector<std::array<uint16_t, 4>> ZoomBoxes() {
  struct Notes final : platform::PcObserver {
    void OnPicture(const platform::Picture& picture) override {
      std::array<unsigned, 4> v{};
      char phase = 0;
      const std::string note(picture.note);
      if (std::sscanf(note.c_str(), "%c %u,%u,%u,%u", &phase, &v[0], &v[1], &v[2], &v[3]) == 5 &&
          (phase == 'B' || phase == 'E')) {
        boxes.push_back({static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
                         static_cast<uint16_t>(v[3])});
      }
    }
    std::vector<std::array<uint16_t, 4>> boxes;
  } notes;
  host::IntroMachine machine(platform::PromptScreen("intro"));
  machine.Watch(notes);
  machine.Run();
  return notes.boxes;
}

void ZoomFrames(benchmark::State& state) {
  const std::vector<std::array<uint16_t, 4>> boxes = ZoomBoxes();
  if (boxes.empty()) return state.SkipWithError("the show noted no zoom");
  ShowParts show;
  Floors floors;
  size_t next = 0;
  Paired(state,
         [&] {
           show.Frame(boxes[next]);
           next = (next + 1) % boxes.size();
         },
         {floors.FillCopy(), floors.Memcpy()}, static_cast<int64_t>(boxes.size()) * 5);
  state.counters["frames"] = static_cast<double>(boxes.size());
}
BENCHMARK(ZoomFrames)->Iterations(1);

// The whole show on a fresh machine, nobody watching, the message to nowhere: the
// process's work without its start-up.
void WholeShow(benchmark::State& state) {
  struct Discard final : platform::HostOutput {
    long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
  } discard;
  platform::PcSetup setup = platform::PromptScreen("intro");
  setup.stdout_kind = platform::StdoutKind::Device;
  setup.stdout_sink = &discard;
  Floors floors;
  Paired(state,
         [&] {
           host::IntroMachine machine(setup);
           benchmark::DoNotOptimize(machine.Run());
         },
         {{"fill_copy_frames",
           [&] {
             for (unsigned i = 0; i < intro::kShowFrames; ++i) {
               floors.Fill();
               floors.Copy();
             }
           }}},
         4);
}
BENCHMARK(WholeShow)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
