// The terminal display in a real terminal: a tmux pane of 80x25 that shows three lines
// of text, then runs the intro with the cursor at column 1 of the fourth row.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "intro_sequence.h"
#include "test_files.h"

namespace {

// What the pane runs. The intro's pid goes to $PIDFILE, its standard output to $OUT if
// set, and it runs at $SPEED (4 if unset); with $JOBS set the shell has job control, so
// that a stopped intro can be continued with fg after a line of input. $LIMIT caps the
// size of its files (in blocks of 512 bytes) and $TRACE names a trace to write; with
// $NOINT it starts with SIGINT ignored.
constexpr const char* kPaneScript = R"sh(
[ -n "$JOBS" ] && set -m
ulimit -c 0
printf 'alpha\nbeta\ngamma\n'
before=$(stty -g)
start=$(date +%s%N)
bash -c 'echo $$ > "$PIDFILE"; [ -n "$OUT" ] && exec > "$OUT"; [ -n "$LIMIT" ] && ulimit -f "$LIMIT"
  [ -n "$NOINT" ] && trap "" INT
  exec "$INTRO" --display terminal --speed "${SPEED:-4}" ${TRACE:+--trace "$TRACE"}'
code=$?
if [ "$code" -eq 148 ]; then
  [ "$(stty -g)" = "$before" ] && echo STOPPED-MODES=same || echo STOPPED-MODES=changed
  read -r _
  fg
  code=$?
fi
[ "$(stty -g)" = "$before" ] && echo MODES=same || echo MODES=changed
echo "EXIT=$code ELAPSED=$(( ($(date +%s%N) - start) / 1000000 ))"
exec sleep 600
)sh";

constexpr const char* kUpperHalfBlock = "\xE2\x96\x80";

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The colours named by the SGR codes in `text` (from capture-pane -e).
struct Colours {
  std::vector<std::array<int, 3>> rgb;  // 38;2 and 48;2
  std::vector<int> indexed;             // 38;5 and 48;5
};
Colours ColoursIn(const std::string& text) {
  Colours colours;
  for (size_t at = 0; (at = text.find("\x1b[", at)) != std::string::npos;) {
    const size_t end = text.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos) break;
    if (text[end] == 'm') {
      std::vector<int> n{0};
      for (size_t i = at + 2; i < end; ++i) {
        if (text[i] == ';') n.push_back(0);
        else n.back() = n.back() * 10 + (text[i] - '0');
      }
      for (size_t k = 0; k < n.size(); ++k) {
        if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
          colours.indexed.push_back(n[k + 2]);
          k += 2;
        } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
          colours.rgb.push_back({n[k + 2], n[k + 3], n[k + 4]});
          k += 4;
        }
      }
    }
    at = end;
  }
  return colours;
}

// The closing message as the pane shows it: code page 437's FEh is U+25A0.
std::vector<std::string> MessageLines() {
  std::vector<std::string> lines;
  for (const std::string_view line : intro::kClosingMessage) {
    std::string text;
    for (const char c : line) {
      if (c == '\xFE') text += "\xE2\x96\xA0";
      else text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

class TerminalTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("INTRO_BINARY");
    ASSERT_NE(binary, nullptr) << "INTRO_BINARY names the intro to run";
    binary_ = binary;
    ASSERT_NE(Shell("tmux -V 2>/dev/null").find("tmux"), std::string::npos) << "tmux is needed (tools/deps.sh)";
  }
  void TearDown() override { StopPane(); }

  // Starts a pane of its own tmux server; `env` adds to or removes from its environment.
  void StartPane(const std::string& env) {
    StopPane();
    static int panes = 0;
    const std::string name = "intro-terminal-" + std::to_string(::getpid()) + "-" + std::to_string(++panes);
    const std::string dir = ::testing::TempDir();
    script_ = dir + name + ".sh";
    pid_file_ = dir + name + ".pid";
    std::remove(pid_file_.c_str());
    std::ofstream(script_) << kPaneScript;
    tmux_ = "LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + name;
    const std::string command = "env " + env + " LC_ALL=C.UTF-8 INTRO='" + binary_ + "' PIDFILE='" + pid_file_ +
                                "' bash --noprofile --norc '" + script_ + "'";
    Shell(tmux_ + " new-session -d -x 80 -y 25 \"" + command + "\" 2>&1");
    started_ = true;
    socket_ = Format("#{socket_path}");
    if (!socket_.empty()) socket_.pop_back();
  }

  void StopPane() {
    if (!started_) return;
    Shell(tmux_ + " kill-server 2>/dev/null");
    if (!socket_.empty()) std::remove(socket_.c_str());
    std::remove(script_.c_str());
    std::remove(pid_file_.c_str());
    started_ = false;
  }

  std::string Capture(bool escapes) { return Shell(tmux_ + " capture-pane -p" + (escapes ? " -e" : "")); }
  std::vector<std::string> Lines() { return SplitLines(Capture(false)); }
  std::string Format(const char* format) { return Shell(tmux_ + " display-message -p '" + format + "'"); }
  bool AlternateScreen() { return Format("#{alternate_on}") == "1\n"; }
  bool CursorShown() { return Format("#{cursor_flag}") == "1\n"; }
  // The modes of the pane's terminal, as stty names them.
  std::string TerminalModes() {
    std::string tty = Format("#{pane_tty}");
    if (!tty.empty()) tty.pop_back();
    return Shell("stty -a -F '" + tty + "'");
  }
  void Keys(const char* keys) { Shell(tmux_ + " send-keys " + keys); }

  static bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits for the show and checks it is drawn in half blocks of its colours.
  void ExpectShowOnScreen(bool truecolor) {
    ASSERT_TRUE(WaitFor([&] { return Capture(false).find(kUpperHalfBlock) != std::string::npos; }, 20))
        << Capture(false);
    EXPECT_TRUE(AlternateScreen());
    EXPECT_FALSE(CursorShown());
    const Colours colours = ColoursIn(Capture(true));
    if (truecolor) {
      ASSERT_FALSE(colours.rgb.empty());
      EXPECT_TRUE(colours.indexed.empty());
      // Blue plasma and a grey logo: red and green always alike, never above blue.
      bool blue = false;
      for (const auto& [r, g, b] : colours.rgb) {
        ASSERT_TRUE(r == g && b >= r) << r << "," << g << "," << b;
        blue = blue || b > r;
      }
      EXPECT_TRUE(blue);
    } else {
      ASSERT_FALSE(colours.indexed.empty());
      EXPECT_TRUE(colours.rgb.empty());
      for (const int n : colours.indexed) ASSERT_GE(n, 16);  // never a theme's own 16
    }
  }

  pid_t IntroPid() {
    pid_t pid = 0;
    WaitFor([&] { return (std::ifstream(pid_file_) >> pid) && pid > 0; }, 10);
    return pid;
  }

  // The pane's lines once the script has printed the intro's exit code.
  std::vector<std::string> LinesAtExit() {
    std::vector<std::string> lines;
    WaitFor([&] {
      lines = Lines();
      for (const std::string& line : lines) {
        if (line.rfind("EXIT=", 0) == 0) return true;
      }
      return false;
    }, 40);
    return lines;
  }

  std::string binary_, script_, pid_file_, tmux_, socket_;
  bool started_ = false;
};

TEST_F(TerminalTmuxTest, WholeShowThenTheScreenAsItWasWithTheMessage) {
  StartPane("COLORTERM=truecolor");
  ExpectShowOnScreen(true);
  // The show lasts four seconds at this speed: a second on, it is still playing.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(AlternateScreen());
  EXPECT_NE(Capture(false).find(kUpperHalfBlock), std::string::npos);
  const std::vector<std::string> lines = LinesAtExit();
  ASSERT_GE(lines.size(), 16u) << Capture(false);
  EXPECT_EQ(lines[0], "alpha");
  EXPECT_EQ(lines[1], "beta");
  EXPECT_EQ(lines[2], "gamma");
  const std::vector<std::string> message = MessageLines();
  for (size_t i = 0; i < message.size(); ++i) EXPECT_EQ(lines[3 + i], message[i]) << "row " << 3 + i;
  EXPECT_EQ(lines[14], "MODES=same");
  int exit_code = -1, elapsed_ms = 0;
  ASSERT_EQ(std::sscanf(lines[15].c_str(), "EXIT=%d ELAPSED=%d", &exit_code, &elapsed_ms), 2) << lines[15];
  EXPECT_EQ(exit_code, 0);
  EXPECT_GE(elapsed_ms, 16571 / 4);  // the clock is followed, at four times its pace
  EXPECT_FALSE(AlternateScreen());
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(Capture(true).find("\x1b[38"), std::string::npos) << "colours left set";
  EXPECT_EQ(Capture(true).find("\x1b[48"), std::string::npos) << "colours left set";
}

// Column by column: whether the pane shows a block character there.
std::vector<bool> BlockColumns(const std::string& line) {
  std::vector<bool> columns;
  for (size_t i = 0; i < line.size();) {
    const auto lead = static_cast<uint8_t>(line[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string c = line.substr(i, length);
    columns.push_back(c == kUpperHalfBlock || c == "\xE2\x96\x88");
    i += length;
  }
  return columns;
}

TEST_F(TerminalTmuxTest, ResizeLaysThePictureOutAnew) {
  StartPane("COLORTERM=truecolor");
  ExpectShowOnScreen(true);
  Shell(tmux_ + " resize-window -x 100 -y 30");
  // 100x30 holds an 80x30 picture, 10 columns of black either side.
  const auto centred = [&] {
    const std::vector<std::string> lines = Lines();
    if (lines.size() != 30) return false;
    for (const std::string& line : lines) {
      const std::vector<bool> blocks = BlockColumns(line);
      for (size_t x = 0; x < blocks.size(); ++x) {
        if (blocks[x] && (x < 10 || x >= 90)) return false;
      }
    }
    return BlockColumns(lines[15]).size() > 10 && Capture(false).find(kUpperHalfBlock) != std::string::npos;
  };
  EXPECT_TRUE(WaitFor(centred, 10)) << Capture(false);
  EXPECT_TRUE(AlternateScreen());
}

// SIGTERM, SIGHUP and SIGQUIT end the run with 128 + the signal, even with the
// terminal's output stopped by Ctrl-S; a crash (here an abort sent from outside) and any
// other signal that ends a process give the terminal back before they take their course.
TEST_F(TerminalTmuxTest, SignalsThatEndTheRunGiveTheScreenBack) {
  struct Case {
    int signal;
    int exit_code;
    bool output_stopped = false;
  };
  const Case cases[] = {{SIGTERM, 143},       {SIGHUP, 129},  {SIGQUIT, 131}, {SIGABRT, 134},
                        {SIGTERM, 143, true}, {SIGUSR1, 138}, {SIGALRM, 142}, {SIGRTMIN, 128 + SIGRTMIN}};
  for (const Case c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.output_stopped ? ", output stopped" : ""));
    StartPane("-u COLORTERM OUT=/dev/null");  // the show is drawn on the terminal all the same
    ExpectShowOnScreen(false);
    const pid_t pid = IntroPid();
    ASSERT_GT(pid, 0);
    if (c.output_stopped) {
      Keys("C-s");
      // The show's next frame waits in its write for the terminal to take it.
      const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
      const std::string writing = std::to_string(SYS_write) + " ";
      ASSERT_TRUE(WaitFor([&] { return testing_files::Slurp(syscall).starts_with(writing); }, 20));
    }
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const std::vector<std::string> lines = LinesAtExit();
    ASSERT_GE(lines.size(), 5u) << Capture(false);
    EXPECT_EQ(lines[0], "alpha");
    EXPECT_EQ(lines[1], "beta");
    EXPECT_EQ(lines[2], "gamma");
    EXPECT_EQ(lines[lines.size() - 2], "MODES=same");  // after what the shell says of a crash
    EXPECT_EQ(lines.back().substr(0, lines.back().find(' ')), "EXIT=" + std::to_string(c.exit_code));
    EXPECT_FALSE(AlternateScreen());
    EXPECT_TRUE(CursorShown());
  }
}

// Ctrl-C is the emulated PC's; started with SIGINT ignored, the intro leaves it ignored
// and plays on to the end.
TEST_F(TerminalTmuxTest, CtrlCDuringTheShowEndsItWith255AtTheMessage) {
  struct Case {
    const char* env;
    const char* exit;
  };
  for (const Case c : {Case{"COLORTERM=truecolor", "EXIT=255 "}, Case{"COLORTERM=truecolor NOINT=1", "EXIT=0 "}}) {
    SCOPED_TRACE(c.env);
    StartPane(c.env);
    ExpectShowOnScreen(true);
    Keys("C-c");
    const std::vector<std::string> lines = LinesAtExit();
    ASSERT_GE(lines.size(), 5u) << Capture(false);
    EXPECT_EQ(lines[0], "alpha");
    EXPECT_EQ(lines[2], "gamma");
    EXPECT_EQ(lines[lines.size() - 1].substr(0, std::string_view(c.exit).size()), c.exit);
    EXPECT_EQ(lines[lines.size() - 2], "MODES=same");
    EXPECT_FALSE(AlternateScreen());
    EXPECT_TRUE(CursorShown());
  }
}

// A file-size limit fails the trace's write at the end: a write error (1), said on
// standard error, the terminal given back and nothing left.
TEST_F(TerminalTmuxTest, AFileSizeLimitIsAWriteErrorThatGivesTheTerminalBack) {
  testing_files::Scratch scratch;
  const std::string trace = scratch.Path("trace.txt");
  StartPane("COLORTERM=truecolor LIMIT=8 TRACE='" + trace + "'");
  ExpectShowOnScreen(true);
  const std::vector<std::string> lines = LinesAtExit();
  ASSERT_GE(lines.size(), 3u) << Capture(false);
  EXPECT_EQ(lines[lines.size() - 1].substr(0, 7), "EXIT=1 ");
  EXPECT_EQ(lines[lines.size() - 2], "MODES=same");
  EXPECT_NE(lines[lines.size() - 3].find("File too large"), std::string::npos) << lines[lines.size() - 3];
  EXPECT_FALSE(AlternateScreen());
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{});
}

TEST_F(TerminalTmuxTest, SuspendGivesTheScreenBackAndContinueRedraws) {
  // At the clock's own pace, the show goes on long after it is continued.
  StartPane("COLORTERM=truecolor JOBS=1 SPEED=1");
  ExpectShowOnScreen(true);
  Keys("C-z");
  ASSERT_TRUE(WaitFor([&] { return Capture(false).find("STOPPED-MODES=") != std::string::npos; }, 10))
      << Capture(false);
  const std::vector<std::string> stopped = Lines();
  EXPECT_EQ(stopped[0], "alpha");
  EXPECT_EQ(stopped[2], "gamma");
  EXPECT_NE(Capture(false).find("STOPPED-MODES=same"), std::string::npos);
  EXPECT_EQ(Capture(false).find(kUpperHalfBlock), std::string::npos);
  EXPECT_FALSE(AlternateScreen());
  EXPECT_TRUE(CursorShown());

  Keys("Enter");  // fg
  ExpectShowOnScreen(true);
  // Continued, the show has the keys' echo off again: read while the show is still on.
  const std::string modes = TerminalModes();
  EXPECT_NE(modes.find(" -echo "), std::string::npos) << modes;
  EXPECT_TRUE(AlternateScreen()) << "the show ended before the terminal's modes were read";
  const std::vector<std::string> lines = LinesAtExit();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 1].substr(0, 7), "EXIT=0 ");
  EXPECT_EQ(lines[lines.size() - 2], "MODES=same");
  const std::vector<std::string> message = MessageLines();
  ASSERT_GE(lines.size(), message.size() + 2);
  for (size_t i = 0; i < message.size(); ++i) {
    EXPECT_EQ(lines[lines.size() - 2 - message.size() + i], message[i]);
  }
  EXPECT_FALSE(AlternateScreen());
}

}  // namespace
