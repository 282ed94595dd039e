// A whole headless run (`intro --display none`, the message to /dev/null) beside its
// floor, startup_floor (a C++ program that copies 64000 bytes once per frame of the
// show), run in pairs, the order alternating:
// - the wall time of each, the median of each and the ratio of the medians, with the
//   median of the pairs' own ratios;
// - the shared objects each has mapped when it ends (its /proc/PID/maps, read while it
//   is held at its exit by ptrace), the intro's named;
// - the peak memory of each.
//   startup_bench [PAIRS [INTRO]]   (default: 200 pairs, the intro beside the bench)
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Program {
  std::string name;
  std::vector<std::string> args;
};

struct Run {
  double ms = 0;
  double peak_mib = 0;
};

double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<char*> Argv(const Program& program) {
  std::vector<char*> argv;
  for (const std::string& arg : program.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// One run, standard output to /dev/null, from spawn to the end of its wait.
Run Time(const Program& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = Argv(program);
  const double start = Now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "startup_bench: cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.ms = Now() - start;
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "startup_bench: %s failed\n", argv[0]);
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
  const std::string intro_path = argc > 2 ? argv[2] : (here / "intro").string();
  const Program intro{"intro --display none", {intro_path, "--display", "none"}};
  const Program floor{"startup_floor", {(here / "startup_floor").string()}};

  for (int i = 0; i < 5; ++i) Time(i % 2 ? intro : floor);  // warm the page cache
  std::vector<double> intro_ms, floor_ms, ratios, intro_peak, floor_peak;
  for (int i = 0; i < pairs; ++i) {
    Run a, b;
    if (i % 2 == 0) {
      a = Time(intro);
      b = Time(floor);
    } else {
      b = Time(floor);
      a = Time(intro);
    }
    intro_ms.push_back(a.ms);
    floor_ms.push_back(b.ms);
    ratios.push_back(a.ms / b.ms);
    intro_peak.push_back(a.peak_mib);
    floor_peak.push_back(b.peak_mib);
  }
  const std::set<std::string> intro_objects = MappedObjects(intro);
  const std::set<std::string> floor_objects = MappedObjects(floor);

  std::printf("%d pairs, medians\n", pairs);
  std::printf("%-22s %9s %9s %9s\n", "", "intro", "floor", "ratio");
  std::printf("%-22s %9.2f %9.2f %8.2fx  (median of the pairs' ratios %.2fx)\n", "wall time, ms",
              Median(intro_ms), Median(floor_ms), Median(intro_ms) / Median(floor_ms), Median(ratios));
  std::printf("%-22s %9zu %9zu %8.2fx\n", "shared objects mapped", intro_objects.size(), floor_objects.size(),
              static_cast<double>(intro_objects.size()) / static_cast<double>(floor_objects.size()));
  std::printf("%-22s %9.1f %9.1f %8.2fx\n", "peak memory, MiB", Median(intro_peak), Median(floor_peak),
              Median(intro_peak) / Median(floor_peak));
  std::printf("the intro's shared objects:");
  for (const std::string& object : intro_objects) std::printf(" %s", std::filesystem::path(object).filename().c_str());
  std::printf("\n");
  return 0;
}
