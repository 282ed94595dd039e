// The whole run recorded, each figure beside its peer so that the ratios read at once:
// - our GIF at 640x480 beside ffmpeg's two-pass exact-palette GIF of the same pictures
//   (the same 50 moments a second, as raw frames from a file): size_x, time_x;
// - our MP4 at 640x480 beside ffmpeg alone encoding the same raw frames (70 a second,
//   from a file) with the same settings: time_x;
// - the intro's own peak memory recording an MP4 at 1920x1440;
// - the directory of PNGs.
// Every run is a child process, timed by the wall clock, with its own peak memory
// (without its children's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "composer.h"
#include "gif_recording.h"
#include "recording.h"
#include "run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/record_bench.XXXXXX";
    directory_ = ::mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~Scratch() { fs::remove_all(directory_); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }

 private:
  std::string directory_;
};

struct Child {
  bool ok = false;
  double seconds = 0;
  double peak_mib = 0;
};

// Runs `args` in directory `cwd` with standard output discarded and waits for it.
Child RunChild(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  Child child;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    // Its own peak, without the children it waits for (the intro's ffmpeg): VmHWM, read
    // until it ends.
    const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
      std::ifstream file(status_path);
      for (std::string line; std::getline(file, line);) {
        if (line.rfind("VmHWM:", 0) == 0) child.peak_mib = std::stod(line.substr(6)) / 1024;
      }
      ::usleep(5000);
    }
    child.ok = ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The intro program beside this benchmark.
std::string Intro() { return (fs::canonical("/proc/self/exe").parent_path() / "intro").string(); }

// Every moment of a clock's picture as 24-bit RGB, written to a file.
class RawFrames final : public record::ClockedRecording {
 public:
  RawFrames(uint64_t numerator_us, uint64_t denominator, int width, int height, FILE* out)
      : ClockedRecording(numerator_us, denominator), composer_(width, height), out_(out),
        rgb_(static_cast<size_t>(width) * height * 3) {}
  host::Status Finish(host::OutputCommit&) override { return host::Status::Ok(); }
  uint64_t frames = 0;

 private:
  void Show(uint64_t moment_us) override {
    const platform::Picture& picture = held();
    const raster::IndexedImage& image = composer_.Compose(picture, moment_us);
    uint8_t* out = rgb_.data();
    for (const uint8_t index : image.pixels) {
      for (int k = 0; k < 3; ++k) *out++ = raster::DacTo8((*picture.dac)[index * 3 + k]);
    }
    std::fwrite(rgb_.data(), 1, rgb_.size(), out_);
    ++frames;
  }
  record::Composer composer_;
  FILE* out_;
  std::vector<uint8_t> rgb_;
};

// The intro's arguments that record the whole run into `file` (in the directory it runs
// in, so that its prompt, and so its pictures, are the same in every run).
std::vector<std::string> RecordArgs(const std::string& file) { return {"--display", "none", "--record", file}; }

// The pictures of the run `intro ARGS` shows, on a clock of numerator / denominator
// microseconds, into `path`.
uint64_t WriteRawFrames(const std::string& path, const std::vector<std::string>& args, uint64_t numerator_us,
                        uint64_t denominator) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  RawFrames frames(numerator_us, denominator, 640, 480, file);
  std::string command_line = "intro";
  for (const std::string& arg : args) command_line += " " + arg;
  host::IntroMachine machine(platform::PromptScreen(command_line));
  machine.Watch(frames);
  machine.Run();
  std::fclose(file);
  return frames.frames;
}

// Runs `args` in `scratch` as each iteration, reporting its time, the size of its output
// (`output` there) and its memory.
void Measure(benchmark::State& state, const std::vector<std::string>& args, const Scratch& scratch,
             const std::string& output_name) {
  const std::string output = scratch.Path(output_name);
  Child child;
  for (auto _ : state) {
    fs::remove_all(output);
    child = RunChild(args, scratch.Path("."));
    if (!child.ok) {
      state.SkipWithError(("failed: " + args[0]).c_str());
      return;
    }
    state.SetIterationTime(child.seconds);
  }
  uint64_t bytes = 0;
  if (fs::is_directory(output)) {
    for (const auto& entry : fs::directory_iterator(output)) bytes += entry.file_size();
  } else {
    bytes = fs::file_size(output);
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peak_MiB"] = child.peak_mib;
}

// The intro recording `args`, writing `output` in `scratch`.
void MeasureIntro(benchmark::State& state, const std::vector<std::string>& args, const std::string& output) {
  Scratch scratch;
  std::vector<std::string> command = {Intro()};
  command.insert(command.end(), args.begin(), args.end());
  Measure(state, command, scratch, output);
}

// Where a command writes its output, and its figures over the rounds.
struct Side {
  std::vector<std::string> args;
  std::string output;  // in the scratch directory
  std::vector<double> seconds;
  double mib = 0, peak_mib = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The intro recording the run as `intro_args` say, beside ffmpeg reading the same
// pictures as raw frames at `rate` a second from a file and `encode` writing them. The
// two take turns, kRounds times, so that the machine's load weighs on both alike;
// each figure is a median.
void BesideFfmpeg(benchmark::State& state, const std::vector<std::string>& intro_args, const std::string& output,
                  int rate, const std::vector<std::string>& encode) {
  constexpr int kRounds = 7;
  Scratch scratch;
  const std::string raw = scratch.Path("frames.rgb");
  const uint64_t frames = WriteRawFrames(raw, intro_args, 1000000, rate);
  Side ours{{Intro()}, output, {}};
  ours.args.insert(ours.args.end(), intro_args.begin(), intro_args.end());
  Side ffmpeg{{"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
               "-video_size", "640x480", "-framerate", std::to_string(rate), "-i", raw, "-an"},
              "ffmpeg_" + output, {}};
  ffmpeg.args.insert(ffmpeg.args.end(), encode.begin(), encode.end());
  ffmpeg.args.insert(ffmpeg.args.end(), {"-y", ffmpeg.output});
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (Side* side : round % 2 == 0 ? std::array{&ours, &ffmpeg} : std::array{&ffmpeg, &ours}) {
        fs::remove(scratch.Path(side->output));
        const Child child = RunChild(side->args, scratch.Path("."));
        if (!child.ok) {
          state.SkipWithError(("failed: " + side->args[0]).c_str());
          return;
        }
        side->seconds.push_back(child.seconds);
        side->peak_mib = std::max(side->peak_mib, child.peak_mib);
        side->mib = static_cast<double>(fs::file_size(scratch.Path(side->output))) / (1 << 20);
      }
      ratios.push_back(ours.seconds.back() / ffmpeg.seconds.back());
    }
    state.SetIterationTime(Median(ours.seconds));
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["ours_s"] = Median(ours.seconds);
  state.counters["ffmpeg_s"] = Median(ffmpeg.seconds);
  state.counters["time_x"] = Median(ratios);
  state.counters["ours_MiB"] = ours.mib;
  state.counters["ffmpeg_MiB"] = ffmpeg.mib;
  state.counters["size_x"] = ours.mib / ffmpeg.mib;
  state.counters["ours_peak_MiB"] = ours.peak_mib;
  state.counters["ffmpeg_peak_MiB"] = ffmpeg.peak_mib;
}

void BM_GifBesideFfmpegExactPalette(benchmark::State& state) {
  static_assert(1000000 / record::GifRecording::kMomentUs == 50);
  BesideFfmpeg(state, RecordArgs("run.gif"), "run.gif", 50,
               {"-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=none"});
}

void BM_Mp4BesideFfmpegAlone(benchmark::State& state) {
  // The settings the intro gives ffmpeg for an MP4.
  BesideFfmpeg(state, RecordArgs("run.mp4"), "run.mp4", platform::kRefreshHz,
               {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p", "-f", "mp4"});
}

void BM_Mp4WholeRun1920x1440(benchmark::State& state) {
  std::vector<std::string> args = RecordArgs("run.mp4");
  args.insert(args.end(), {"--size", "1920x1440"});
  MeasureIntro(state, args, "run.mp4");
}

void BM_PngDirectoryWholeRun(benchmark::State& state) { MeasureIntro(state, RecordArgs("run/"), "run"); }

}  // namespace

BENCHMARK(BM_GifBesideFfmpegExactPalette)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Mp4BesideFfmpegAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Mp4WholeRun1920x1440)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PngDirectoryWholeRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK_MAIN();
