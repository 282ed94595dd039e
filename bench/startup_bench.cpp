// A whole headless run (`intro --display none`, the message to /dev/null) beside its
// floor, startup_floor (a C++ program that fills the plasma's 62720 bytes and copies the
// 64000-byte frame once per frame of the show), run in pairs, the order alternating, each
// through run_measured (bench/measured.h):
// - the wall time of each, the median of each and the median of the pairs' ratios;
// - the peak memory of each (its own, from wait4), likewise;
// - the shared objects each has mapped when it ends (its /proc/PID/maps, read while it
//   is held at its exit by ptrace), the intro's named.
//   startup_bench [PAIRS [INTRO]]   (default: 200 pairs, the intro beside the bench)
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "measured.h"

extern char** environ;

namespace {

struct Program {
  std::string name;
  std::vector<std::string> args;
};

std::vector<char*> Argv(const Program& program) {
  std::vector<char*> argv;
  for (const std::string& arg : program.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// One run, standard output to /dev/null (and its error too).
bench::Measured Time(const Program& program) {
  const bench::Measured run = bench::RunMeasured(program.args);
  if (!run.ok) {
    std::fprintf(stderr, "startup_bench: %s failed\n", program.name.c_str());
    std::exit(1);
  }
  return run;
}

// The shared objects `program` has mapped as it exits.
std::set<std::string> MappedObjects(const Program& program) {
  std::vector<char*> argv = Argv(program);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::freopen("/dev/null", "w", stdout);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);  // stopped at its exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  std::set<std::string> objects;
  while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == line.npos) continue;
        const std::string path = line.substr(slash);
        if (path.find(".so") != path.npos) objects.insert(path);
      }
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  }
  return objects;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::string intro_path = argc > 2 ? argv[2] : (here / INTRO_PROGRAM).string();
  const Program intro{"intro --display none", {intro_path, "--display", "none"}};
  const Program floor{"startup_floor", {(here / "startup_floor").string()}};

  for (int i = 0; i < 5; ++i) Time(i % 2 ? intro : floor);  // warm the page cache
  std::vector<double> intro_ms, floor_ms, ratios, intro_peak, floor_peak, peak_ratios;
  for (int i = 0; i < pairs; ++i) {
    bench::Measured a, b;
    if (i % 2 == 0) {
      a = Time(intro);
      b = Time(floor);
    } else {
      b = Time(floor);
      a = Time(intro);
    }
    intro_ms.push_back(a.wall_s * 1e3);
    floor_ms.push_back(b.wall_s * 1e3);
    ratios.push_back(a.wall_s / b.wall_s);
    intro_peak.push_back(a.peak_mib);
    floor_peak.push_back(b.peak_mib);
    peak_ratios.push_back(a.peak_mib / b.peak_mib);
  }
  const std::set<std::string> intro_objects = MappedObjects(intro);
  const std::set<std::string> floor_objects = MappedObjects(floor);

  std::printf("%d pairs, medians; ratio: the median of the pairs' ratios\n", pairs);
  std::printf("%-22s %9s %9s %9s\n", "", "intro", "floor", "ratio");
  std::printf("%-22s %9.2f %9.2f %8.2fx\n", "wall time, ms", Median(intro_ms), Median(floor_ms), Median(ratios));
  std::printf("%-22s %9.2f %9.2f %8.2fx\n", "peak memory, MiB", Median(intro_peak), Median(floor_peak),
              Median(peak_ratios));
  std::printf("%-22s %9zu %9zu\n", "shared objects mapped", intro_objects.size(), floor_objects.size());
  std::printf("the intro's shared objects:");
  for (const std::string& object : intro_objects) std::printf(" %s", std::filesystem::path(object).filename().c_str());
  std::printf("\n");
  return 0;
}
