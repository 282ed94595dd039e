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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Binary() {
  const char* path = std::getenv("INTRO_BINARY");
  return path != nullptr ? path : "build/intro";
}

struct Result {
  int exit_code = -1;
  std::string output;
};

// Runs `args` through the shell with the intro binary first; collects standard output
// and standard error together when `both`.
Result Sh(const std::string& args, bool both = false) {
  const std::string command = Binary() + " " + args + (both ? " 2>&1" : "");
  FILE* p = ::popen(command.c_str(), "r");
  Result r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A folder of the test's own, removed with all it holds.
class Scratch {
 public:
  Scratch() {
    std::string name = (fs::temp_directory_path() / "cli_test.XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) dir_ = name;
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string dir() const { return dir_.string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      names.push_back(entry.path().lexically_relative(dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path dir_;
};

// Starts the intro with `args` in `cwd`, standard output on `out`, standard error into
// `err_path`, `env` (NAME=VALUE) added to the environment.
pid_t Start(const std::vector<std::string>& args, const std::string& cwd, int out, const std::string& err_path,
            const std::vector<std::string>& env = {}) {
  const std::string program = fs::absolute(Binary()).string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    else ::close(STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::dup2(in, STDIN_FILENO);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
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

// SIGTERM, SIGHUP and SIGQUIT end a run at once with 128 + the signal, in the middle of a
// recording or of the window's wait after it; nothing half-written stays and no encoder
// is left running.
TEST(Cli, EndSignalsEndTheRunAndLeaveNothingHalfWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int signal;
    const char* ready;  // a name that shows the moment to signal; "" for anything made
    std::vector<std::string> kept;
  };
  // The offscreen driver's libraries leave allocations of their own at SDL's shutdown,
  // which the sanitizer build would take for the intro's.
  const std::vector<std::string> window = {"SDL_VIDEODRIVER=offscreen",
                                           "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  const Case cases[] = {
      {"GIF", {"--record", "run.gif"}, SIGTERM, "", {}},
      {"frames", {"--record", "frames/"}, SIGHUP, "", {}},
      {"video", {"--record", "run.mp4", "--size", "160x120"}, SIGQUIT, "", {}},
      {"window", {"--display", "window", "--record", "run.gif"}, SIGTERM, "", {}},
      {"window's wait", {"--display", "window", "--record", "run.gif", "--speed", "100"}, SIGHUP, "run.gif",
       {"run.gif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch, logs;
    const int out = ::open("/dev/null", O_WRONLY);
    const pid_t pid = Start(c.args, scratch.dir(), out, logs.Path("err.txt"),
                            std::string(c.what).starts_with("window") ? window : std::vector<std::string>{});
    ::close(out);
    pid_t encoder = 0;
    const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    const bool ready = WaitUntil(pid, [&] {
      if (std::string(c.what) == "video") {
        std::istringstream(Slurp(children)) >> encoder;
        return encoder > 0;
      }
      if (*c.ready != '\0') return fs::exists(scratch.Path(c.ready));
      return !scratch.Names().empty();
    });
    ASSERT_TRUE(ready) << "the run ended before it could be signalled: " << Ended(pid);
    ASSERT_EQ(::kill(pid, c.signal), 0);
    EXPECT_EQ(Ended(pid), 128 + c.signal);
    EXPECT_EQ(scratch.Names(), c.kept);
    if (encoder > 0) {
      EXPECT_NE(::kill(encoder, 0), 0) << "ffmpeg " << encoder << " outlived the run";
    }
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
  const std::string proc = "/proc/" + std::to_string(pid);
  bool known = true;
  const bool blocked = WaitUntil(pid, [&] {
    const std::string where = Slurp(proc + "/wchan"), stat = Slurp(proc + "/stat");
    // A sleeping process whose wait is "0" is on a kernel that keeps it to itself.
    const size_t state = stat.rfind(')');
    known = !(where == "0" && state != std::string::npos && stat.compare(state, 3, ") S") == 0);
    return !known || where.find("pipe_write") != std::string::npos;
  });
  if (!known) {
    ::kill(pid, SIGKILL);
    Ended(pid);
    ::close(fds[0]);
    GTEST_SKIP() << "the kernel does not say where a process waits";
  }
  ASSERT_TRUE(blocked) << "the run ended before its write blocked: " << Ended(pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // A run that does not end is ended here, so that the test fails instead of hanging.
  WaitUntil(pid, [] { return false; });
  ::kill(pid, SIGKILL);
  EXPECT_EQ(Ended(pid), 128 + SIGTERM);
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

TEST(Cli, BadOptionsNameThemselvesAndRunNothing) {
  const char* bad[] = {"--frobnicate", "--display tv", "--speed 0", "--speed fast", "--size 640",
                       "--shot 0:a.png", "--shot 1128:a.png", "--shot 5:a.jpg", "--record a.avi",
                       "--trace"};
  for (const char* args : bad) {
    const Result r = Sh(std::string(args) + " --display none", true);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_NE(r.output.find("intro: "), std::string::npos) << args;
    EXPECT_NE(r.output.find("usage: intro"), std::string::npos) << args;
    EXPECT_EQ(r.output.find('\xFE'), std::string::npos) << args << ": the intro ran";
  }
  EXPECT_EQ(Sh("--help").exit_code, 0);
  EXPECT_NE(Sh("--version").output.find("intro "), std::string::npos);
}

TEST(Cli, TraceFileMatchesTheCheckedInTrace) {
  const std::string path = ::testing::TempDir() + "/trace.txt";
  ASSERT_EQ(Sh("--display none --trace " + path + " > /dev/null").exit_code, 0);
  EXPECT_EQ(Slurp(path), Slurp("tests/data/expected_trace.txt"));
  EXPECT_EQ(Sh("--display none --trace /nonexistent/dir/t.txt", true).exit_code, 2);
}

}  // namespace
