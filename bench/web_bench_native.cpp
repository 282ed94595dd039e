// The native peer of the web page's unpaced runs, measured in-process as the page
// measures its own: the whole show with every picture copied (as the page's seek to the
// end keeps each), or the whole show with its trace lines. Prints the time of one run of
// the part asked for, in ms, warm (after a run of it not counted), for bench/web_bench.js.
//   web_bench_native show|trace
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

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

// The time of one whole run, in ms.
double Measure(bool trace) {
  const auto start = std::chrono::steady_clock::now();
  Discard console;
  platform::PcSetup setup = platform::PromptScreen("intro");
  setup.stdout_kind = platform::StdoutKind::Console;
  setup.stdout_sink = &console;
  host::IntroMachine machine(setup);
  Watcher watcher(trace);
  machine.Watch(watcher);
  machine.Run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view part = argc == 2 ? argv[1] : "";
  if (part != "show" && part != "trace") {
    std::fprintf(stderr, "usage: web_bench_native show|trace\n");
    return 2;
  }
  const bool trace = part == "trace";
  Measure(trace);  // warm: the code and the memory it uses touched once
  std::printf("%.3f\n", Measure(trace));
  return 0;
}
