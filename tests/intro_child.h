// The intro program as a child of the test: started with its standard streams,
// environment, signals, session and file size limit set as a case needs, and reaped into
// one result: how it ended (an exit code, or the signal that killed it) and what it wrote.
// It is the test's own (support/owned_process.h): in a process group of its own, ended
// with it when the test ends first.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/owned_process.h"
#include "test_files.h"

namespace testing_files {

// The intro CTest names (INTRO_BINARY), else the build's.
inline std::string IntroBinary() {
  const char* path = std::getenv("INTRO_BINARY");
  return path != nullptr ? path : "build/intro";
}

// Beside it, the program that stops itself at the frames INTRO_TEST_TERMINAL_STOPS names
// (tests/terminal_stops.cpp).
inline std::string StoppingIntroBinary() {
  return (std::filesystem::path(IntroBinary()).parent_path() / "intro_stops").string();
}

// A copy of the intro that any user may run, for a child run as another user (ChildSetup's
// uid): the build may sit in a folder only its owner can enter (a clone in root's home,
// or in a folder made by mktemp -d).
class ProgramCopy {
 public:
  ProgramCopy() {
    namespace fs = std::filesystem;
    fs::permissions(folder_.dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(IntroBinary(), path());
  }
  std::string path() const { return folder_.Path("intro"); }

 private:
  Scratch folder_{"intro_program"};
};

// How a child ended and what it wrote. Exactly one of the two says how it ended: a child
// that exited has its code and no signal; one a signal killed has exit_code -1.
struct Ran {
  int exit_code = -1;
  int signal = 0;
  std::string out, err;  // its standard output and error, where the test took them
};

inline std::ostream& operator<<(std::ostream& os, const Ran& ran) {
  if (ran.signal != 0) {
    os << "killed by signal " << ran.signal << " (" << ::strsignal(ran.signal) << ")";
  } else {
    os << "exit " << ran.exit_code;
  }
  if (!ran.err.empty()) os << "; standard error: " << ran.err;
  return os;
}

// How the child is set up. By default it reads /dev/null, and the test takes what it
// writes to standard output and error; signals are as a shell leaves them (default, none
// blocked).
struct ChildSetup {
  static constexpr int kNull = -2;     // /dev/null
  std::string program = {};            // the program to run; "" for the intro (IntroBinary)
  static constexpr int kCapture = -3;  // a pipe whose bytes end up in Ran::out or Ran::err
  static constexpr int kClosed = -1;   // no descriptor at all
  std::string dir = {};                // where it runs; "" for the test's own
  int in = kNull;                      // standard input from this descriptor
  int out = kCapture;                  // standard output onto this descriptor
  int err = kCapture;                  // standard error onto this descriptor
  std::vector<std::string> env = {};   // NAME=VALUE added or replacing; a NAME alone removes it
  rlim_t file_limit = RLIM_INFINITY;   // every file's largest size, as a full disk would
  uid_t uid = static_cast<uid_t>(-1);  // run as this user and group (root may): the child
  gid_t gid = static_cast<gid_t>(-1);  // ends with 125 when it cannot be
  std::vector<int> ignored = {};       // signals it starts with ignored, as under nohup
  bool new_session = false;            // a session of its own, without a controlling terminal
  int controlling_tty = -1;            // with new_session: this terminal as its controlling one
  int limit_seconds = 180;             // a child still running after this is killed (SIGKILL)
};

// The intro started with `args`. Wait() reaps it; a child not waited for is killed and
// reaped when this goes, so that a failed assertion leaves nothing running.
class IntroChild {
 public:
  IntroChild(const std::vector<std::string>& args, const ChildSetup& setup = {})
      : limit_(std::chrono::steady_clock::now() + std::chrono::seconds(setup.limit_seconds)) {
    const std::string program =
        std::filesystem::absolute(setup.program.empty() ? IntroBinary() : setup.program).string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The environment, made here: the child of a process with threads may only call
    // what a signal handler may.
    std::vector<std::string> env = testing_support::EnvironmentWith(setup.env);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if ((setup.out == ChildSetup::kCapture && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (setup.err == ChildSetup::kCapture && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
      for (const int fd : {out_pipe[0], out_pipe[1]}) {
        if (fd >= 0) ::close(fd);
      }
      return;
    }
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!setup.dir.empty() && ::chdir(setup.dir.c_str()) != 0) ::_exit(126);
      if (setup.new_session) {
        ::setsid();
        if (setup.controlling_tty >= 0) ::ioctl(setup.controlling_tty, TIOCSCTTY, 0);
      }
      // Every descriptor is opened before any is moved, so that none takes another's number.
      const auto source = [](int fd, int pipe_end, int null_flags) {
        if (fd == ChildSetup::kCapture) return pipe_end;
        if (fd == ChildSetup::kNull) return ::open("/dev/null", null_flags);
        return fd;
      };
      const int fds[3] = {source(setup.in, -1, O_RDONLY), source(setup.out, out_pipe[1], O_WRONLY),
                          source(setup.err, err_pipe[1], O_WRONLY)};
      int moved[3];
      for (int i = 0; i < 3; ++i) moved[i] = fds[i] >= 0 ? ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3) : -1;
      for (int i = 0; i < 3; ++i) {
        if (moved[i] >= 0) ::dup2(moved[i], i);
        else ::close(i);
      }
      ::close_range(3, ~0U, 0);  // nothing of the test's own stays open in the intro
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
      }
      for (const int s : setup.ignored) ::signal(s, SIG_IGN);
      if (setup.file_limit != RLIM_INFINITY) {
        const rlimit limit{setup.file_limit, setup.file_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (setup.uid != static_cast<uid_t>(-1) &&
          (::setgroups(0, nullptr) != 0 || ::setgid(setup.gid) != 0 || ::setuid(setup.uid) != 0)) {
        ::_exit(125);
      }
      testing_support::TieToTest(test, !setup.new_session);  // a new session leads its own group
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    // The group made here too, so that it is there to be ended even before the child ran.
    if (pid_ > 0 && !setup.new_session) ::setpgid(pid_, pid_);
    for (int fd : {out_pipe[1], err_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    for (int fd : {out_fd_, err_fd_}) {
      if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
  }
  ~IntroChild() {
    if (pid_ > 0 && !reaped_) {
      testing_support::KillGroup(pid_);
      Wait();
    }
    for (int fd : {out_fd_, err_fd_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  IntroChild(const IntroChild&) = delete;
  IntroChild& operator=(const IntroChild&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until `ready` holds while the child runs, taking what it writes meanwhile; false
  // when it ended first or outlived its limit.
  bool WaitUntil(const std::function<bool()>& ready) {
    while (!ready()) {
      if (Ended() || std::chrono::steady_clock::now() > limit_) return false;
      Take(10);
    }
    return true;
  }

  // How it ended, once it has; killed when it outlives its limit.
  Ran Wait() {
    if (reaped_) return ran_;
    if (pid_ <= 0) {
      ran_.err = "the child could not be started";
      reaped_ = true;
      return ran_;
    }
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > limit_) testing_support::KillGroup(pid_);
      Take(10);
    }
    // Everything the child wrote is in its pipes now; a process it left behind may hold
    // them open, so they are read until empty, not until closed.
    while (Take(0)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(status)) {
      ran_.exit_code = WEXITSTATUS(status);
    } else {
      ran_.signal = WTERMSIG(status);
    }
    return ran_;
  }

 private:
  bool Ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }

  // Reads what the captured pipes hold, waiting up to `ms` for something; whether
  // anything came.
  bool Take(int ms) {
    if (out_fd_ < 0 && err_fd_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return false;
    }
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (::poll(fds, 2, ms) <= 0) return false;
    bool got = false;
    char buffer[4096];
    for (auto [fd, into] : {std::pair{&out_fd_, &ran_.out}, std::pair{&err_fd_, &ran_.err}}) {
      if (*fd < 0) continue;
      ssize_t n;
      while ((n = ::read(*fd, buffer, sizeof buffer)) > 0) {
        into->append(buffer, static_cast<size_t>(n));
        got = true;
      }
      if (n == 0) {  // every writer has closed it
        ::close(*fd);
        *fd = -1;
      }
    }
    return got;
  }

  std::chrono::steady_clock::time_point limit_;
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  bool reaped_ = false;
  Ran ran_;
};

// Runs the intro with `args` to its end.
inline Ran RunIntro(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
  return IntroChild(args, setup).Wait();
}

}  // namespace testing_files
