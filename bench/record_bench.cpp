// Each recording of the whole run beside ffmpeg making the same kind of file from the
// same pictures (as raw RGB frames on the recording's clock, read from a file, or at
// 1920x1440 from a pipe fed while the PC runs, through a pipe as large as the intro
// gives its own ffmpeg), the two taking turns in pairs so that the machine's load
// weighs on both alike. Each program runs under run_measured (bench/measured.h). For
// each side, medians over the rounds:
// - time_*_s, the wall time, and cpu_*_s, the processor time of the process and every
//   child it waited for (wait4's rusage), ffmpeg's with that of the thread that feeds
//   its pipe; with cpu_*_per_wall;
// - peak_*_MiB, the peak of the whole process tree's resident memory (the intro with
//   its ffmpeg): the sum over the tree sampled from /proc, and never below the program's
//   own peak;
// - size_*_MiB, the file (or the folder's files);
// each with its ratio ours / ffmpeg (*_x), the median of the pairs' ratios. The GIF is
// also set beside what `gifsicle -O3` makes of ours and of ffmpeg's, when gifsicle is
// installed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measured.h"
#include "gif_recording.h"
#include "recording.h"
#include "run.h"
#include "video_recording.h"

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

// The resident memory of a process and every process under it, read from /proc. Each
// process's parent is read once: a new one is looked at as it appears.
class TreeMemory {
 public:
  explicit TreeMemory(pid_t root) : root_(root) {}

  uint64_t ResidentBytes() {
    std::vector<pid_t> tree;
    if (DIR* proc = ::opendir("/proc")) {
      while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid > 0 && Under(pid)) tree.push_back(pid);
      }
      ::closedir(proc);
    }
    uint64_t bytes = 0;
    for (const pid_t pid : tree) {
      std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
      uint64_t size = 0, resident = 0;
      if (statm >> size >> resident) bytes += resident * page_;
    }
    return bytes;
  }

 private:
  pid_t Parent(pid_t pid) {
    if (const auto known = parent_.find(pid); known != parent_.end()) return known->second;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    int ppid = 0;
    char state = 0;
    if (std::getline(stat, line)) {
      const size_t close = line.rfind(')');  // the name may hold spaces and brackets
      if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) ppid = 0;
    }
    return parent_[pid] = ppid;
  }
  bool Under(pid_t pid) {
    for (int depth = 0; depth < 32 && pid > 1; ++depth, pid = Parent(pid)) {
      if (pid == root_) return true;
    }
    return false;
  }

  pid_t root_;
  std::map<pid_t, pid_t> parent_;
  const uint64_t page_ = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
};

struct Child {
  bool ok = false;
  double seconds = 0, cpu_seconds = 0, peak_mib = 0;
  double feeder_cpu_seconds = 0;  // of those cpu_seconds, the feeding thread's
};

// Runs `args` in directory `cwd`, standard output and error discarded (standard input
// from `input` when it is not -1), and waits for it, sampling its tree's memory.
Child RunChild(const std::vector<std::string>& args, const std::string& cwd, int input = -1) {
  uint64_t peak = 0;
  std::optional<TreeMemory> memory;
  bench::MeasuredSetup setup;
  setup.cwd = cwd;
  setup.input = input;
  setup.while_running = [&](pid_t pid) {
    if (!memory) memory.emplace(pid);
    peak = std::max(peak, memory->ResidentBytes());
  };
  const bench::Measured run = bench::RunMeasured(args, setup);
  Child child;
  child.ok = run.ok;
  child.seconds = run.wall_s;
  child.cpu_seconds = run.cpu_s;
  child.peak_mib = std::max(static_cast<double>(peak) / (1 << 20), run.peak_mib);
  return child;
}

bool Installed(const std::string& program) {
  Scratch scratch;
  return RunChild({program, "--version"}, scratch.Path(".")).ok;
}

// Every moment of a clock's picture as 24-bit RGB, written to a file.
class RawFrames final : public record::ClockedRecording {
 public:
  RawFrames(uint64_t numerator_us, uint64_t denominator, int width, int height, FILE* out)
      : ClockedRecording(numerator_us, denominator),
        width_(width),
        height_(height),
        out_(out),
        rgb_(static_cast<size_t>(width) * height * 3) {}
  host::Status Finish(host::OutputCommit&) override { return host::Status::Ok(); }
  uint64_t frames = 0;

 private:
  void Show(uint64_t moment_us) override {
    const platform::Picture& picture = held();
    const raster::IndexedImage& image = rasterizer_.At(picture, moment_us, width_, height_);
    const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(*picture.dac);
    uint8_t* out = rgb_.data();
    for (const uint8_t index : image.pixels) {
      *out++ = colours[index].r;
      *out++ = colours[index].g;
      *out++ = colours[index].b;
    }
    std::fwrite(rgb_.data(), 1, rgb_.size(), out_);
    ++frames;
  }
  raster::Rasterizer rasterizer_;
  int width_, height_;
  FILE* out_;
  std::vector<uint8_t> rgb_;
};

// The run `intro ARGS` shows (run in the scratch folder, so that its prompt, and so its
// pictures, are the same in every run), on a clock of numerator / denominator
// microseconds at width x height, as raw frames into `out`. The number of frames.
uint64_t WriteRawFrames(FILE* out, const std::vector<std::string>& args, uint64_t numerator_us, uint64_t denominator,
                        int width, int height) {
  RawFrames frames(numerator_us, denominator, width, height, out);
  std::string command_line = "intro";
  for (const std::string& arg : args) command_line += " " + arg;
  host::IntroMachine machine(platform::PromptScreen(command_line));
  machine.Watch(frames);
  machine.Run();
  return frames.frames;
}

using bench::Median;

uint64_t OutputBytes(const std::string& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return fs::file_size(path, error);
  uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(path, error)) bytes += entry.file_size();
  return bytes;
}

// One side of a comparison and its figures over the rounds.
struct Side {
  std::vector<std::string> args;
  std::string output;  // in the scratch folder
  std::vector<double> seconds, cpu_seconds, peaks, feeder_cpu_seconds;  // a round each
  double mib = 0;
};

struct Comparison {
  std::vector<std::string> intro_args;  // ours records `output`
  std::string output;
  int width = 640, height = 480;
  int rate = 0;                       // raw frames a second for ffmpeg
  std::vector<std::string> encode;    // ffmpeg's output options
  bool through_pipe = false;          // raw frames made during ffmpeg's run instead of before
  int rounds = 7;
};

// Runs ffmpeg's side once, from the raw frames in `raw` or from a pipe fed now; the
// feeding thread's processor time is ffmpeg's side's too.
Child RunFfmpeg(const Comparison& c, const Side& side, const Scratch& scratch) {
  if (!c.through_pipe) return RunChild(side.args, scratch.Path("."));
  std::signal(SIGPIPE, SIG_IGN);  // an ffmpeg that fails fails its side, not the feeder
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  // As the intro sizes the pipe to its ffmpeg.
  const int wanted = record::EncoderPipeBytes(static_cast<size_t>(c.width) * c.height * 3);
  if (wanted > 0) ::fcntl(pipe_ends[1], F_SETPIPE_SZ, wanted);
  double feeder_cpu = 0;
  std::thread feeder([&] {
    const auto thread_cpu = [] {
      timespec t{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    const double start = thread_cpu();
    FILE* out = ::fdopen(pipe_ends[1], "wb");
    WriteRawFrames(out, c.intro_args, 1000000, static_cast<uint64_t>(c.rate), c.width, c.height);
    std::fclose(out);
    feeder_cpu = thread_cpu() - start;
  });
  Child child = RunChild(side.args, scratch.Path("."), pipe_ends[0]);
  ::close(pipe_ends[0]);
  feeder.join();
  child.cpu_seconds += feeder_cpu;
  child.feeder_cpu_seconds = feeder_cpu;
  return child;
}

// Our recording beside ffmpeg's, in rounds that take turns; false when a side failed.
bool Compare(benchmark::State& state, const Comparison& c, Side& ours, Side& ffmpeg, const Scratch& scratch) {
  const std::string raw = c.through_pipe ? "pipe:0" : scratch.Path("frames.rgb");
  uint64_t frames = 0;
  if (!c.through_pipe) {
    FILE* file = std::fopen(raw.c_str(), "wb");
    if (file == nullptr) return false;
    frames = WriteRawFrames(file, c.intro_args, 1000000, static_cast<uint64_t>(c.rate), c.width, c.height);
    std::fclose(file);
  }
  ours.args = {bench::Beside(INTRO_PROGRAM)};
  ours.args.insert(ours.args.end(), c.intro_args.begin(), c.intro_args.end());
  ours.output = c.output;
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  ffmpeg.args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                 "-video_size", size, "-framerate", std::to_string(c.rate), "-i", raw, "-an"};
  ffmpeg.args.insert(ffmpeg.args.end(), c.encode.begin(), c.encode.end());
  ffmpeg.output = "ffmpeg_" + c.output;
  // Into a folder: one numbered file a frame.
  ffmpeg.args.insert(ffmpeg.args.end(), {"-y", ffmpeg.output + (c.output.ends_with("/") ? "%06d.png" : "")});
  for (int round = 0; round < c.rounds; ++round) {
    for (Side* side : round % 2 == 0 ? std::array{&ours, &ffmpeg} : std::array{&ffmpeg, &ours}) {
      fs::remove_all(scratch.Path(side->output));
      if (side == &ffmpeg && c.output.ends_with("/")) fs::create_directory(scratch.Path(side->output));
      const Child child = side == &ours ? RunChild(side->args, scratch.Path(".")) : RunFfmpeg(c, *side, scratch);
      if (!child.ok) {
        state.SkipWithError(("failed: " + side->args[0]).c_str());
        return false;
      }
      side->seconds.push_back(child.seconds);
      side->cpu_seconds.push_back(child.cpu_seconds);
      side->peaks.push_back(child.peak_mib);
      side->feeder_cpu_seconds.push_back(child.feeder_cpu_seconds);
      side->mib = static_cast<double>(OutputBytes(scratch.Path(side->output))) / (1 << 20);
    }
  }
  if (frames > 0) state.counters["raw_frames"] = static_cast<double>(frames);
  const auto put = [&](const std::string& name, double value) { state.counters[name] = value; };
  // The median of the rounds' ratios ours / ffmpeg.
  const auto paired = [](const std::vector<double>& ours_values, const std::vector<double>& ffmpeg_values) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours_values.size(); ++i) ratios.push_back(ours_values[i] / ffmpeg_values[i]);
    return Median(ratios);
  };
  const double ours_s = Median(ours.seconds), ffmpeg_s = Median(ffmpeg.seconds);
  const double ours_cpu = Median(ours.cpu_seconds), ffmpeg_cpu = Median(ffmpeg.cpu_seconds);
  put("time_ours_s", ours_s);
  put("time_ffmpeg_s", ffmpeg_s);
  put("time_x", paired(ours.seconds, ffmpeg.seconds));
  put("cpu_ours_s", ours_cpu);
  put("cpu_ffmpeg_s", ffmpeg_cpu);
  if (c.through_pipe) put("cpu_feeder_s", Median(ffmpeg.feeder_cpu_seconds));
  put("cpu_x", paired(ours.cpu_seconds, ffmpeg.cpu_seconds));
  put("cpu_ours_per_wall", ours_cpu / ours_s);
  put("cpu_ffmpeg_per_wall", ffmpeg_cpu / ffmpeg_s);
  put("peak_ours_MiB", Median(ours.peaks));
  put("peak_ffmpeg_MiB", Median(ffmpeg.peaks));
  put("peak_x", paired(ours.peaks, ffmpeg.peaks));
  put("size_ours_MiB", ours.mib);
  put("size_ffmpeg_MiB", ffmpeg.mib);
  put("size_x", ours.mib / ffmpeg.mib);
  state.SetIterationTime(ours_s);
  return true;
}

// The intro's arguments that record the whole run into `file`.
std::vector<std::string> RecordArgs(const std::string& file) { return {"--display", "none", "--record", file}; }

void BM_Gif(benchmark::State& state) {
  static_assert(1000000 / record::GifRecording::kMomentUs == 50);
  Comparison c;
  c.intro_args = RecordArgs("run.gif");
  c.output = "run.gif";
  c.rate = 50;
  c.encode = {"-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=none"};
  Scratch scratch;
  Side ours, ffmpeg;
  for (auto _ : state) {
    if (!Compare(state, c, ours, ffmpeg, scratch)) return;
  }
  if (!Installed("gifsicle")) return;
  // The optimiser's smallest GIF of each, exact as ours is.
  for (Side* side : {&ours, &ffmpeg}) {
    const std::string name = side == &ours ? "ours" : "ffmpeg";
    const Child child =
        RunChild({"gifsicle", "-O3", "--no-warnings", side->output, "-o", "gifsicle_" + side->output}, scratch.Path("."));
    if (!child.ok) return state.SkipWithError("failed: gifsicle");
    const double mib = static_cast<double>(OutputBytes(scratch.Path("gifsicle_" + side->output))) / (1 << 20);
    state.counters["gifsicle_of_" + name + "_MiB"] = mib;
    state.counters["gifsicle_of_" + name + "_s"] = child.seconds;
    state.counters["size_x_gifsicle_of_" + name] = ours.mib / mib;
  }
  state.counters["time_x_gifsicle_of_ours"] = Median(ours.seconds) / state.counters["gifsicle_of_ours_s"].value;
}

void BM_Mp4(benchmark::State& state) {
  // The settings the intro gives ffmpeg for an MP4.
  Comparison c;
  c.intro_args = RecordArgs("run.mp4");
  c.output = "run.mp4";
  c.rate = platform::kRefreshHz;
  c.encode = record::EncoderOutputOptions(record::VideoFormat::Mp4, false);
  if (state.range(0) != 640) {
    c.intro_args.insert(c.intro_args.end(), {"--size", "1920x1440"});
    c.width = 1920;
    c.height = 1440;
    c.through_pipe = true;  // the raw frames would take 9 GiB
    c.rounds = 3;
  }
  Scratch scratch;
  Side ours, ffmpeg;
  for (auto _ : state) {
    if (!Compare(state, c, ours, ffmpeg, scratch)) return;
  }
}

void BM_PngDirectory(benchmark::State& state) {
  // ffmpeg's PNGs are RGB: it makes no palette of its own for them.
  Comparison c;
  c.intro_args = RecordArgs("run/");
  c.output = "run/";
  c.rate = platform::kRefreshHz;
  c.encode = {"-f", "image2"};
  c.rounds = 3;
  Scratch scratch;
  Side ours, ffmpeg;
  for (auto _ : state) {
    if (!Compare(state, c, ours, ffmpeg, scratch)) return;
  }
}

}  // namespace

BENCHMARK(BM_Gif)->Name("Gif640x480")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Mp4)->Name("Mp4")->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PngDirectory)->Name("PngDirectory640x480")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_MAIN();
