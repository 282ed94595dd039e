// Runs a program under run_measured (beside the benchmarks) and reads back its report:
// the program's own wall time, processor time and peak memory, untouched by the memory of
// the benchmark that starts it. Also the median every benchmark reports its figures by.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// The middle one of `values` (the upper of the two middle ones when their number is even);
// 0 when there are none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Measured {
  bool ok = false;  // it ran and exited 0
  double wall_s = 0, cpu_s = 0, peak_mib = 0;
};

struct MeasuredSetup {
  std::string cwd;        // empty: this process's
  int input = -1;         // standard input, when not -1
  bool quiet = true;      // standard output and error to /dev/null
  // Called about every 5 ms while the program runs, with the launcher's process id.
  std::function<void(pid_t)> while_running;
};

inline std::string Beside(const std::string& name) {
  return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

inline Measured RunMeasured(const std::vector<std::string>& args, const MeasuredSetup& setup = {}) {
  std::vector<std::string> all = {Beside("run_measured")};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& arg : all) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (setup.input >= 0) posix_spawn_file_actions_adddup2(&actions, setup.input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  if (!setup.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
  pid_t pid = -1;
  Measured measured;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    ::close(report[1]);
    report[1] = -1;
    int status = 0;
    if (setup.while_running) {
      pid_t ended = 0;
      while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
        setup.while_running(pid);
        ::usleep(5000);
      }
    } else {
      while (::waitpid(pid, &status, 0) < 0) {
      }
    }
    char line[128] = {};
    const ssize_t n = ::read(report[0], line, sizeof line - 1);
    long long wall_ns = 0, user_us = 0, system_us = 0;
    long maxrss_kib = 0;
    int code = -1;
    if (n > 0 && std::sscanf(line, "%lld %lld %lld %ld %d", &wall_ns, &user_us, &system_us, &maxrss_kib, &code) == 5) {
      measured.ok = code == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      measured.wall_s = static_cast<double>(wall_ns) / 1e9;
      measured.cpu_s = static_cast<double>(user_us + system_us) / 1e6;
      measured.peak_mib = static_cast<double>(maxrss_kib) / 1024.0;
    }
  }
  if (report[1] >= 0) ::close(report[1]);
  ::close(report[0]);
  posix_spawn_file_actions_destroy(&actions);
  return measured;
}

}  // namespace bench
