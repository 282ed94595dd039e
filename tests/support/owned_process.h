// The processes a test starts (servers, terminals, the intro) are the test's own: each
// leads a process group of its own, the kernel kills it when the test's process ends
// however it ends (a failed assertion, a library calling exit(), CTest's timeout), and
// the test ends it with its group on every path. None of them keeps the test's standard
// output or error, which CTest reads to their end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace testing_support {

// Called in a child between fork() and exec: the kernel kills it when `test` (the
// parent's pid, taken before the fork) ends. With `own_group`, it leads a process group
// of its own, which the test can end whole.
inline void TieToTest(pid_t test, bool own_group = true) {
  if (own_group) ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != test) ::_exit(127);  // the test ended before the tie was made
}

// Kills the process group `leader` leads (the leader alone when it leads none, as after
// a session of its own). Called before the leader is reaped, so that its number cannot
// have been taken by another process meanwhile.
inline void KillGroup(pid_t leader) {
  if (leader > 0 && ::kill(-leader, SIGKILL) != 0) ::kill(leader, SIGKILL);
}

// KillGroup, then the leader reaped.
inline void EndGroup(pid_t leader) {
  if (leader <= 0) return;
  KillGroup(leader);
  while (::waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Kills `pid` when it is still a process of the test's: one whose environment holds
// `mark` (a NAME=VALUE only the test gave, such as a path in its scratch folder). For a
// process the test did not start itself (a program in a terminal's session): its number,
// read from a file, may belong to another process by now.
inline void KillIfOwn(pid_t pid, const std::string& mark) {
  if (pid <= 0) return;
  std::ifstream environment("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  for (std::string entry; std::getline(environment, entry, '\0');) {
    if (entry == mark) {
      ::kill(pid, SIGKILL);
      return;
    }
  }
}

// The environment with `changes` (NAME=VALUE added or replacing; a NAME alone removed).
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.size() > name.size()) env.push_back(change);
  }
  return env;
}

// A program the test runs beside it, found on PATH, with `env` changed as
// EnvironmentWith does, its standard streams on /dev/null and no other descriptor of the
// test's but `keep_fd`. Ended with its group when this goes.
class OwnedProcess {
 public:
  OwnedProcess() = default;
  explicit OwnedProcess(std::vector<std::string> argv, const std::vector<std::string>& env = {},
                        int keep_fd = -1) {
    // Everything the child needs is made here: the child of a process with threads may
    // only call what a signal handler may.
    std::vector<std::string> environment = EnvironmentWith(env);
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      TieToTest(test);
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      if (keep_fd >= 0 && keep_fd < 3) ::_exit(126);
      if (keep_fd < 0) {
        ::close_range(3, ~0U, 0);
      } else {
        if (keep_fd > 3) ::close_range(3, keep_fd - 1, 0);
        ::close_range(keep_fd + 1, ~0U, 0);
      }
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // so that End() finds the group even before the child ran
  }
  ~OwnedProcess() { End(); }
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Whether it is still running (not ended, not reaped).
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 && !(::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_);
  }

  // Ends it and everything in its group.
  void End() {
    EndGroup(pid_);
    pid_ = -1;
  }

  // Asks it to end (SIGTERM), as a server then removes its socket and lock file, and
  // waits until it has; what is left of its group after `grace` is killed.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) {
    if (pid_ > 0 && ::kill(pid_, SIGTERM) == 0) {
      const auto until = std::chrono::steady_clock::now() + grace;
      while (Running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    End();
  }

 private:
  pid_t pid_ = -1;
};

// An X server of the test's own (Xvfb) on a display it takes itself (-displayfd: the
// server writes the display's number once it accepts connections).
class XServer {
 public:
  explicit XServer(const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // -noreset: the server would otherwise start over each time its last client goes,
    // and refuse the next one meanwhile.
    const int writer = ::fcntl(fds[1], F_DUPFD, 3);  // the child's copy, without O_CLOEXEC
    ::close(fds[1]);
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(writer), "-screen", "0", screen,
                                             "-nolisten", "tcp", "-noreset"},
                    std::vector<std::string>{}, writer);
    ::close(writer);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  ~XServer() {
    if (server_) server_->Stop();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or "" when no server could be started.
  const std::string& display() const { return display_; }
  bool Running() const { return server_ && server_->Running(); }

 private:
  std::optional<OwnedProcess> server_;
  std::string display_;
};

}  // namespace testing_support
