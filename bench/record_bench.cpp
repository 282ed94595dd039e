// How long recording the whole run takes, and how big the result is: the GIF at
// 640x480, and the directory of PNGs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "recorder.h"
#include "run.h"

namespace {

// Records one whole run into `path` and returns the bytes written.
uint64_t RecordRun(const std::string& path, benchmark::State& state) {
  host::IntroMachine machine(platform::PromptScreen("intro --record " + path));
  std::unique_ptr<record::Recording> recording;
  if (const host::Status status = record::OpenRecording(path, 640, 480, recording); !status.ok()) {
    state.SkipWithError(status.message().c_str());
    return 0;
  }
  machine.Watch(*recording);
  machine.Run();
  if (const host::Status status = recording->Finish(); !status.ok()) {
    state.SkipWithError(status.message().c_str());
    return 0;
  }
  uint64_t bytes = 0;
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) bytes += entry.file_size();
  } else {
    bytes = std::filesystem::file_size(path);
  }
  return bytes;
}

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/record_bench.XXXXXX";
    directory_ = ::mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~Scratch() { std::filesystem::remove_all(directory_); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }

 private:
  std::string directory_;
};

void BM_RecordWholeRunGif(benchmark::State& state) {
  Scratch scratch;
  uint64_t bytes = 0;
  for (auto _ : state) bytes = RecordRun(scratch.Path("run.gif"), state);
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_RecordWholeRunGif)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordWholeRunPngDirectory(benchmark::State& state) {
  Scratch scratch;
  uint64_t bytes = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(scratch.Path("run"));
    bytes = RecordRun(scratch.Path("run/"), state);
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["files"] =
      static_cast<double>(std::distance(std::filesystem::directory_iterator(scratch.Path("run")), {}));
}
BENCHMARK(BM_RecordWholeRunPngDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
