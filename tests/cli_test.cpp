// The intro program as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "intro_child.h"
#include "show_phases.h"
#include "test_files.h"

namespace {

using testing_files::Slurp;
using testing_files::Scratch;

namespace fs = std::filesystem;

std::string Binary() { return testing_files::IntroBinary(); }

struct Result {
  int exit_code = -1;
  std::string output;
};

// Runs `command` through the shell and collects its standard output.
Result Shell(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  Result r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Runs the intro with `args` (in `dir` when given); collects standard output and standard
// error together when `both`.
Result Sh(const std::string& args, bool both = false, const std::string& dir = "") {
  const std::string cd = dir.empty() ? "" : "cd '" + dir + "' && ";
  return Shell(cd + Binary() + " " + args + (both ? " 2>&1" : ""));
}

// The intro's exit code with `arg`, its standard output a pipe nobody reads any more.
int RunIntoClosedPipe(const char* arg) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::close(fds[0]);
  const std::string binary = Binary();
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    ::dup2(fds[1], STDOUT_FILENO);
    ::execl(binary.c_str(), binary.c_str(), arg, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the intro with `args` in `cwd`, standard output on `out`, standard error into
// `err_path`, `env` (NAME=VALUE) added to the environment.
pid_t Start(const std::vector<std::string>& args, const std::string& cwd, int out, const std::string& err_path,
            const std::vector<std::string>& env = {}) {
  testing_files::ChildSetup setup;
  setup.out = out;
  setup.err_path = err_path;
  setup.env = env;
  return testing_files::StartIntro(args, cwd, setup);
}

// How a child ended: its exit code, or 1000 + the signal that killed it.
int Ended(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Waits until `ready` holds while `pid` runs; false when the child ended first (or after
// a minute, so that a hung child fails the test instead of stalling it).
bool WaitUntil(pid_t pid, const std::function<bool()>& ready) {
  for (int i = 0; i < 6000; ++i) {
    if (ready()) return true;
    siginfo_t info{};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Cli, RedirectedToAFileTheMessageIsExactlyElevenLines) {
  const std::string path = ::testing::TempDir() + "/message.txt";
  ASSERT_EQ(Sh("--display none > " + path).exit_code, 0);
  const std::string message = Slurp(path);
  int lines = 0;
  size_t at = 0;
  while (at < message.size()) {
    ASSERT_EQ(static_cast<unsigned char>(message[at]), 0xFE) << "line " << lines + 1;
    const size_t end = message.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, 11);
  EXPECT_EQ(message.substr(message.size() - 4), ". \r\n");
}

// The intro ignores a failed write of its message, as DOS programs do, and ends with 0;
// the host says once on standard error that the message was lost, unless its reader
// simply went away.
TEST(Cli, ALostMessageIsSaidOnceButDoesNotChangeTheExitCode) {
  Scratch scratch;
  struct Case {
    const char* what;
    bool said;
  };
  for (const Case& c : {Case{"full disk", true}, Case{"reader went away", false}, Case{"no standard output", false}}) {
    SCOPED_TRACE(c.what);
    int out = -1;
    const std::string what = c.what;
    if (what == "full disk") {
      // A device of /dev/full's numbers, of the test's own.
      if (::mknod(scratch.Path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
        std::printf("skipped %s: cannot make a device node (%s)\n", c.what, std::strerror(errno));
        continue;
      }
      out = ::open(scratch.Path("full").c_str(), O_WRONLY);
    } else if (what == "reader went away") {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      ::close(fds[0]);
      out = fds[1];
    }
    const std::string err = scratch.Path("err.txt");
    const pid_t pid = Start({"--display", "none"}, scratch.dir(), out, err);
    if (out >= 0) ::close(out);
    EXPECT_EQ(Ended(pid), 0);
    const std::string said = Slurp(err);
    if (c.said) {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(said.rfind("intro: ", 0), 0u) << said;
      EXPECT_NE(said.find("standard output: No space left on device"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

// Whether `pid` sleeps in the kernel function `function`; nullopt when the kernel keeps
// where a process waits to itself (a sleeping process whose wait is "0").
std::optional<bool> SleepsIn(pid_t pid, const char* function) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string where = Slurp(proc + "/wchan"), stat = Slurp(proc + "/stat");
  const size_t state = stat.rfind(')');
  if (where == "0" && state != std::string::npos && stat.compare(state, 3, ") S") == 0) return std::nullopt;
  return where.find(function) != std::string::npos;
}

// Waits for `pid` to end, ending it after a minute so that a run that does not end fails
// its test instead of hanging it.
int EndedWithin(pid_t pid) {
  WaitUntil(pid, [] { return false; });
  ::kill(pid, SIGKILL);
  return Ended(pid);
}

// SIGTERM, SIGHUP and SIGQUIT end a run at once with 128 + the signal, in the middle of a
// recording, while ffmpeg has stopped reading, or while a start screen's FIFO waits for
// more; nothing half-written stays and no encoder is left running. In the window's wait
// after the run they end the wait, and the complete run keeps its files and its 0.
TEST(Cli, EndSignalsEndTheRunAndLeaveNothingHalfWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int signal;
    const char* ready;  // a name that shows the moment to signal; "" for anything made
    std::vector<std::string> kept;
    int exit_code = 128 + signal;
    const char* sleeps_in = nullptr;  // the moment to signal: the run waits in this kernel function
  };
  // The offscreen driver's libraries leave allocations of their own at SDL's shutdown,
  // which the sanitizer build would take for the intro's.
  const std::vector<std::string> window = {"SDL_VIDEODRIVER=offscreen",
                                           "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  const std::vector<std::string> video = {"--record", "run.mp4", "--size", "160x120"};
  const Case cases[] = {
      {"GIF", {"--record", "run.gif"}, SIGTERM, "", {}},
      {"frames", {"--record", "frames/"}, SIGHUP, "", {}},
      {"video", video, SIGQUIT, "", {}},
      {"video whose ffmpeg stopped reading", video, SIGTERM, "", {}, 143, "pipe_write"},
      {"screen FIFO held open", {"--display", "none", "--screen", "art.ans"}, SIGTERM, "", {"art.ans"}, 143,
       "pipe_read"},
      {"window", {"--display", "window", "--record", "run.gif"}, SIGTERM, "", {}},
      {"window's wait", {"--display", "window", "--record", "run.gif", "--speed", "100"}, SIGHUP, "run.gif",
       {"run.gif"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    Scratch scratch, logs;
    int writer = -1;  // the FIFO's, which sends a line and keeps it open
    if (what.starts_with("screen FIFO")) {
      ASSERT_EQ(::mkfifo(scratch.Path("art.ans").c_str(), 0600), 0);
      writer = ::open(scratch.Path("art.ans").c_str(), O_RDWR);
      ASSERT_EQ(::write(writer, "hello\r\n", 7), 7);
    }
    const int out = ::open("/dev/null", O_WRONLY);
    const pid_t pid = Start(c.args, scratch.dir(), out, logs.Path("err.txt"),
                            what.starts_with("window") ? window : std::vector<std::string>{});
    ::close(out);
    pid_t encoder = 0;
    const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    std::optional<bool> sleeping = false;
    const bool ready = WaitUntil(pid, [&] {
      if (what.starts_with("video") && encoder <= 0) {
        // ffmpeg once it runs: the child is the intro's own until its exec.
        pid_t child = 0;
        std::istringstream(Slurp(children)) >> child;
        if (child <= 0 || !Slurp("/proc/" + std::to_string(child) + "/comm").starts_with("ffmpeg")) return false;
        encoder = child;
        if (c.sleeps_in != nullptr) ::kill(encoder, SIGSTOP);
      }
      if (c.sleeps_in != nullptr) return !(sleeping = SleepsIn(pid, c.sleeps_in)) || *sleeping;
      if (encoder > 0) return true;
      if (*c.ready != '\0') return fs::exists(scratch.Path(c.ready));
      return !scratch.Names().empty();
    });
    if (!sleeping) {
      std::printf("skipped '%s': the kernel does not say where a process waits\n", c.what);
      ::kill(pid, SIGKILL);
      Ended(pid);
    } else {
      ASSERT_TRUE(ready) << "the run ended before it could be signalled: " << EndedWithin(pid);
      ASSERT_EQ(::kill(pid, c.signal), 0);
      EXPECT_EQ(EndedWithin(pid), c.exit_code);
      EXPECT_EQ(scratch.Names(), c.kept);
    }
    if (encoder > 0) {
      EXPECT_NE(::kill(encoder, 0), 0) << "ffmpeg " << encoder << " outlived the run";
      ::kill(encoder, SIGKILL);
    }
    if (writer >= 0) ::close(writer);
  }
}

// A signal that ends the run is seen while the message's write is blocked: here on a
// pipe that is full and that nobody reads.
TEST(Cli, AnEndSignalEndsABlockedWriteOfTheMessage) {
  Scratch scratch;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (::write(fds[1], filler.data(), filler.size()) > 0) {
  }
  for (char one = 'x'; ::write(fds[1], &one, 1) == 1;) {
  }
  ::fcntl(fds[1], F_SETFL, 0);
  const pid_t pid = Start({"--display", "none"}, scratch.dir(), fds[1], scratch.Path("err.txt"));
  ::close(fds[1]);
  std::optional<bool> blocked = false;
  const bool ready = WaitUntil(pid, [&] { return !(blocked = SleepsIn(pid, "pipe_write")) || *blocked; });
  if (!blocked) {
    ::kill(pid, SIGKILL);
    Ended(pid);
    ::close(fds[0]);
    GTEST_SKIP() << "the kernel does not say where a process waits";
  }
  ASSERT_TRUE(ready) << "the run ended before its write blocked: " << Ended(pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(EndedWithin(pid), 128 + SIGTERM);
  ::close(fds[0]);
}

// On a console the closing message's FEh is the small square whatever the locale; an
// unset, C or POSIX locale is taken for UTF-8.
TEST(Cli, TheMessageOnAConsoleIsInTheLocalesCharset) {
  for (const char* locale : {"", "LC_ALL=C", "LANG=POSIX", "LC_ALL=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    Scratch scratch;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> env = {"LANG=", "LC_ALL=", "LC_CTYPE="};
    if (*locale != '\0') env.push_back(locale);
    const pid_t pid = Start({"--display", "none"}, scratch.dir(), slave, scratch.Path("err.txt"), env);
    ::close(slave);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
    ::close(master);
    EXPECT_EQ(Ended(pid), 0);
    EXPECT_EQ(shown.rfind("\u25A0", 0), 0u) << shown;
    EXPECT_EQ(shown.find('\xFE'), std::string::npos) << shown;
  }
}

TEST(Cli, BadUsageIsOneLineNamingTheOptionThenTheUsageAndRunsNothing) {
  const std::string past_the_show = std::to_string(intro::kShowFrames + 1);
  struct Case {
    std::string args;
    const char* named;  // in the error line
  };
  const Case cases[] = {
      {"--frobnicate", "'--frobnicate'"},
      {"--display tv", "'tv' for --display: window, terminal or none"},
      {"--speed 0", "'0' for --speed: a number from 0.05 to 1000"},
      {"--speed 1e9", "'1e9' for --speed: a number from 0.05 to 1000"},
      {"--speed 1e-300", "'1e-300' for --speed"},
      {"--speed nan", "'nan' for --speed"},
      {"--speed fast", "'fast' for --speed"},
      {"--size 640", "'640' for --size: WxH, from 16x16 to 7680x4320"},
      {"--size 8x8", "'8x8' for --size"},
      {"--size 7681x480", "'7681x480' for --size"},
      {"--shot 0:a.png", "'0:a.png' for --shot"},
      {"--shot " + past_the_show + ":a.png", "for --shot: N:FILE.png or N:FILE.png:4x3, N from 1 to"},
      {"--shot 5:a.jpg", "'5:a.jpg' for --shot"},
      {"--record a.avi", "'a.avi' for --record"},
      {"--record .gif", "'.gif' for --record"},
      {"--trace", "--trace needs a value"},
      {"--help=1", "--help takes no value, not '1'"},
      {"--version=3", "--version takes no value, not '3'"},
      {"--pace display --speed 2", "--speed 1, not 2"},
      {"--record run.mp4 --size 641x480", "'641x480' for --size"},
      {"--record a.gif --record ./a.gif", "'./a.gif' is asked for twice"},
      {"--trace a.png --shot 5:a.png", "'a.png' is asked for twice"},
      {"--trace a.txt --trace b.txt", "option --trace is given twice, 'a.txt' and 'b.txt': it takes one value"},
      {"--screen a.ans --screen=b.ans", "option --screen is given twice, 'a.ans' and 'b.ans'"},
      {"--display window", "option --display is given twice, 'none' and 'window'"},  // after --display none
      {"--speed 2 --speed 2", "option --speed is given twice, '2' and '2'"},
  };
  for (const Case& c : cases) {
    const std::string dir = ::testing::TempDir() + "/bad_usage";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const Result r = Sh("--display none " + c.args, true, dir);
    EXPECT_EQ(r.exit_code, 2) << c.args;
    const size_t line_end = r.output.find('\n');
    const std::string first = r.output.substr(0, line_end);
    EXPECT_EQ(first.rfind("intro: ", 0), 0u) << c.args << ": " << r.output;
    EXPECT_NE(first.find(c.named), std::string::npos) << c.args << ": " << first;
    EXPECT_EQ(r.output.compare(line_end + 1, 13, "usage: intro "), 0) << c.args << ": " << r.output;
    EXPECT_EQ(r.output.find('\xFE'), std::string::npos) << c.args << ": the intro ran";
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.args << ": something was written";
  }
}

// A reader that has gone is no failure; a full disk is a write error.
TEST(Cli, HelpAndVersionTakeNoValueAndSurviveAReaderThatHasGone) {
  struct Case {
    const char* arg;
    const char* shows;
  };
  Scratch scratch;
  // A device of /dev/full's numbers, of the test's own.
  const bool full = ::mknod(scratch.Path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
  if (!full) std::printf("skipped a full disk: cannot make a device node (%s)\n", std::strerror(errno));
  for (const Case& c : {Case{"--help", "usage: intro [options]\n"}, Case{"-h", "usage: intro [options]\n"},
                        Case{"--version", "intro "}}) {
    const Result r = Sh(c.arg);
    EXPECT_EQ(r.exit_code, 0) << c.arg;
    EXPECT_EQ(r.output.rfind(c.shows, 0), 0u) << c.arg << ": " << r.output;
    // Standard output a pipe whose reader has gone before anything is written.
    EXPECT_EQ(RunIntoClosedPipe(c.arg), 0) << c.arg;
    if (!full) continue;
    const int out = ::open(scratch.Path("full").c_str(), O_WRONLY);
    EXPECT_EQ(Ended(Start({c.arg}, scratch.dir(), out, scratch.Path("err.txt"))), 1) << c.arg;
    ::close(out);
    const std::string said = Slurp(scratch.Path("err.txt"));
    EXPECT_EQ(said.rfind("intro: ", 0), 0u) << c.arg << ": " << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << c.arg << ": " << said;
  }
  const std::string help = Sh("--help").output;
  for (const char* option : {"--display", "--speed", "--pace", "--screen", "--trace", "--record", "--size", "--shot",
                             "--help", "--version"}) {
    EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  // The ranges, read as one line however the help is wrapped.
  std::string flat;
  for (const char ch : help) {
    if (ch != ' ' && ch != '\n') flat += ch;
    else if (!flat.empty() && flat.back() != ' ') flat += ' ';
  }
  EXPECT_NE(flat.find("from 0.05 to 1000"), std::string::npos) << help;
  EXPECT_NE(flat.find("from 16x16 to 7680x4320"), std::string::npos) << help;
}

TEST(Cli, AFileThatCannotBeReadOrWrittenIsExitCodeOneWhenEverItIsFound) {
  const std::string dir = ::testing::TempDir();
  struct Case {
    const char* what;
    std::string command;
    const char* named;
  };
  const Case cases[] = {
      {"trace at the start", Binary() + " --display none --trace /nonexistent/dir/t.txt", "/nonexistent/dir/t.txt"},
      // A file size limit, as a full disk would, fails the trace when it is written at the end.
      {"trace at the end", "bash -c \"ulimit -f 8; exec " + Binary() + " --display none --trace " + dir + "/big.txt\"",
       "big.txt"},
      {"screen image", Binary() + " --display none --screen /nonexistent/screen.bin", "/nonexistent/screen.bin"},
  };
  for (const Case& c : cases) {
    const Result r = Shell(c.command + " 2>&1 >/dev/null");
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.output;
    EXPECT_EQ(r.output.rfind("intro: ", 0), 0u) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.named), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(r.output.find("usage:"), std::string::npos) << c.what << ": " << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/big.txt"));
}

TEST(Cli, ScreenFilesByTheirNames) {
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid()) + "_";
  std::vector<std::string> made;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
    made.push_back(dir + name);
    return dir + name;
  };
  std::string wide(128, '\0');  // a SAUCE record: ANSI art 132 columns wide
  wide.replace(0, 7, "SAUCE00");
  wide[94] = 1;
  wide[95] = 1;
  wide[96] = static_cast<char>(132);
  struct Case {
    const char* name;
    std::string path;
    int exit_code;
    const char* says;  // on standard error
  };
  const Case cases[] = {
      {"ANSI art", write("art.ANS", "\x1b[1;33mhello\r\n"), 0, ""},
      {"a wide NFO", write("wide.nfo", "hello" + wide), 0, "drawn 132 columns wide, cut to 80"},
      {"an image of 4000 bytes", write("screen.bin", std::string(4000, '\x07')), 0, ""},
      {"an image of 3999 bytes", write("short.bin", std::string(3999, '\x07')), 1, "exactly 4000 bytes"},
      {"another kind of file", write("notes.txt", "hello"), 2, "neither an 80x25 image (.bin) nor text art"},
      {"a missing file", dir + "missing.ans", 1, "cannot read screen file"},
  };
  for (const Case& c : cases) {
    const std::string err = dir + "screen_stderr.txt";
    const Result r = Sh("--display none --screen '" + c.path + "' 2> " + err);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.output.find('\xFE') != std::string::npos, c.exit_code == 0) << c.name << ": the intro ran";
    const std::string said = Slurp(err);
    if (*c.says == '\0') {
      EXPECT_EQ(said, "") << c.name;
    } else {
      EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    }
    if (c.exit_code != 0) {
      EXPECT_NE(said.find(c.path), std::string::npos) << c.name << ": " << said;
    }
    std::remove(err.c_str());
  }
  for (const std::string& path : made) std::remove(path.c_str());
}

}  // namespace
