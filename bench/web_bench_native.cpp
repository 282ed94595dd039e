// The native peer of the web page's unpaced runs, measured in-process as the page
// measures its own: the whole show with every picture copied (as the page's seek to the
// end keeps each), and the whole show with its trace lines. Prints the best and the
// median of RUNS runs of each, warm (after a run of each not counted), as JSON for
// bench/web_bench.js.
//   web_bench_native [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture_copy.h"
#include "picture_trace.h"
#include "run.h"

namespace {

class Discard final : public platform::HostOutput {
 public:
  long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
};

class Watcher final : public platform::PcObserver {
 public:
  explicit Watcher(bool trace) : trace_(trace) { text_.reserve(64 * 1024); }
  void OnPicture(const platform::Picture& picture) override {
    if (!trace_) copy_.Hold(picture);
    else if (picture.presented) host::AppendTraceLine(picture, text_);
  }

 private:
  bool trace_;
  host::PictureCopy copy_;
  std::string text_;
};

struct Times {
  double best, median;
};

// The times of `runs` whole runs, in ms.
Times Measure(bool trace, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Discard console;
    platform::PcSetup setup = platform::PromptScreen("intro");
    setup.stdout_kind = platform::StdoutKind::Console;
    setup.stdout_sink = &console;
    host::IntroMachine machine(setup);
    Watcher watcher(trace);
    machine.Watch(watcher);
    machine.Run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return Times{ms.front(), ms[ms.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  Measure(false, 1);  // warm: the code and the memory it uses touched once
  Measure(true, 1);
  const Times show = Measure(false, runs), trace = Measure(true, runs);
  std::printf(
      "{\"show\": {\"best\": %.3f, \"median\": %.3f}, \"trace\": {\"best\": %.3f, \"median\": %.3f}, "
      "\"runs\": %d}\n",
      show.best, show.median, trace.best, trace.median, runs);
  return 0;
}
