// run_measured PROGRAM ARGS...: runs PROGRAM (its standard streams this launcher's) and
// waits for it, then writes to descriptor 3 "WALL_NS USER_US SYSTEM_US MAXRSS_KIB EXIT"
// for it (its rusage from wait4, with whatever it waited for) and exits as it did. Built
// static and small, so that what PROGRAM starts from is this launcher, not a benchmark
// holding many MiB: a child made by spawning shares its parent's memory until it runs
// its program, and the kernel counts that in the child's peak.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: run_measured PROGRAM [ARGS...] (the report to descriptor 3)\n");
    return 2;
  }
  ::fcntl(3, F_SETFD, FD_CLOEXEC);  // the report is not the program's
  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::fprintf(stderr, "run_measured: cannot run %s\n", argv[1]);
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const long long wall_ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  char line[128];
  const int n = std::snprintf(line, sizeof line, "%lld %lld %lld %ld %d\n", wall_ns,
                              usage.ru_utime.tv_sec * 1000000LL + usage.ru_utime.tv_usec,
                              usage.ru_stime.tv_sec * 1000000LL + usage.ru_stime.tv_usec, usage.ru_maxrss, code);
  if (n > 0 && ::write(3, line, static_cast<size_t>(n)) != n) return 125;
  return code;
}
