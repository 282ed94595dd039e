// The terminal display in a real terminal: a tmux pane of 80x25 (on a tmux server of the
// test's own) that shows three lines of text, then runs the intro with the cursor at
// column 1 of the fourth row. Every check reads the pane until it shows the state waited
// for, or the run's end.
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "intro_sequence.h"
#include "support/owned_process.h"
#include "support/shell.h"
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

// The pane at one moment, all read by one tmux command.
struct PaneView {
  bool alternate = false, cursor_shown = false;
  std::string text;     // capture-pane -p
  std::string colours;  // capture-pane -p -e: with its colours' SGR escapes
  std::vector<std::string> Lines() const { return SplitLines(text); }
  bool ShowsBlocks() const { return text.find(kUpperHalfBlock) != std::string::npos; }
};

class TerminalTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("INTRO_BINARY");
    ASSERT_NE(binary, nullptr) << "INTRO_BINARY names the intro to run";
    binary_ = binary;
    ASSERT_NE(testing_support::ShellOutput("tmux -V 2>/dev/null").find("tmux"), std::string::npos)
        << "tmux is needed (tools/deps.sh)";
  }
  void TearDown() override { StopPane(); }

  // Starts a pane of 80x25 on a tmux server of its own; `env` adds to or removes from its
  // environment. The server runs as the test's child (-D), on a socket in a scratch folder
  // of the pane's own, so that nothing of it outlives the test.
  void StartPane(const std::string& env) {
    StopPane();
    scratch_.emplace("intro_tmux");
    const std::string socket = scratch_->Path("socket");
    pid_file_ = scratch_->Path("pid");
    std::ofstream(scratch_->Path("pane.sh")) << kPaneScript;
    tmux_ = "LC_ALL=C.UTF-8 tmux -u -f /dev/null -S '" + socket + "'";
    server_.emplace(std::vector<std::string>{"tmux", "-u", "-f", "/dev/null", "-S", socket, "-D"},
                    std::vector<std::string>{"LC_ALL=C.UTF-8", "TMUX"});
    // Its socket taking connections, before a client would start another server.
    ASSERT_TRUE(Await([&] { return Accepts(socket); }, 120)) << "tmux's server never listened on " << socket;
    const std::string command = "env " + env + " LC_ALL=C.UTF-8 INTRO='" + binary_ + "' PIDFILE='" + pid_file_ +
                                "' bash --noprofile --norc '" + scratch_->Path("pane.sh") + "'";
    const auto made = testing_support::RunShell(tmux_ + " new-session -d -x 80 -y 25 \"" + command + "\" 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.out;
  }

  void StopPane() {
    // The pane's processes have sessions of their own; the intro goes first, then the
    // server with its panes' terminals.
    testing_support::KillIfOwn(ReadPid(), "PIDFILE=" + pid_file_);
    server_.reset();
    scratch_.reset();
  }

  static bool Accepts(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) return false;
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
  }

  std::string Tmux(const std::string& arguments) { return testing_support::ShellOutput(tmux_ + " " + arguments); }
  // The pane as it is now.
  PaneView View() {
    constexpr std::string_view kBetween = "\n== with colours ==\n";
    const std::string out = Tmux("display-message -p '#{alternate_on}#{cursor_flag}' \\; capture-pane -p \\; "
                                 "display-message -p '" + std::string(kBetween.substr(1, kBetween.size() - 2)) +
                                 "' \\; capture-pane -p -e");
    PaneView view;
    const size_t between = out.find(kBetween);
    if (out.size() < 3 || out[2] != '\n' || between == std::string::npos) return view;
    view.alternate = out[0] == '1';
    view.cursor_shown = out[1] == '1';
    view.text = out.substr(3, between + 1 - 3);
    view.colours = out.substr(between + kBetween.size());
    return view;
  }
  // The modes of the pane's terminal, as stty names them.
  std::string TerminalModes() {
    std::string tty = Tmux("display-message -p '#{pane_tty}'");
    if (!tty.empty()) tty.pop_back();
    return testing_support::ShellOutput("stty -a -F '" + tty + "'");
  }
  void Keys(const char* keys) { Tmux(std::string("send-keys ") + keys); }

  // Waits until `done` holds, reading it again every 20 ms; false when the tmux server
  // ended first, or when `seconds` passed (which only bounds a pane that shows nothing).
  bool Await(const std::function<bool()>& done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (!server_ || !server_->Running() || std::chrono::steady_clock::now() > until) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits for the show and checks it is drawn in half blocks of its colours, all seen at
  // one moment.
  void ExpectShowOnScreen(bool truecolor) {
    PaneView view;
    ASSERT_TRUE(Await([&] { return (view = View()).ShowsBlocks() || Exited(view); }, 120))
        << "waiting for the show's half blocks: " << view.text;
    ASSERT_TRUE(view.ShowsBlocks()) << "the run ended before the show was seen: " << view.text;
    EXPECT_TRUE(view.alternate);
    EXPECT_FALSE(view.cursor_shown);
    const Colours colours = ColoursIn(view.colours);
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
      // The plasma stays blue: on the whole, the colours chosen are bluer than grey.
      constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
      double red = 0, blue = 0;
      for (const int n : colours.indexed) {
        red += n < 232 ? kLevels[(n - 16) / 36] : 8 + 10 * (n - 232);
        blue += n < 232 ? kLevels[(n - 16) % 6] : 8 + 10 * (n - 232);
      }
      red /= static_cast<double>(colours.indexed.size());
      blue /= static_cast<double>(colours.indexed.size());
      EXPECT_GT(blue, 1.5 * red + 5) << "mean red " << red << ", blue " << blue;
    }
  }

  pid_t ReadPid() const {
    pid_t pid = 0;
    if (!pid_file_.empty()) std::ifstream(pid_file_) >> pid;
    return pid;
  }
  pid_t IntroPid() {
    Await([&] { return ReadPid() > 0; }, 120);
    return ReadPid();
  }

  // Whether the pane's script has printed the intro's exit code.
  static bool Exited(const PaneView& view) {
    for (const std::string& line : view.Lines()) {
      if (line.rfind("EXIT=", 0) == 0) return true;
    }
    return false;
  }

  // The pane once the script has printed the intro's exit code.
  PaneView AtExit() {
    PaneView view;
    EXPECT_TRUE(Await([&] { return Exited(view = View()); }, 180))
        << "waiting for the intro's exit code: " << view.text;
    return view;
  }

  std::string binary_, pid_file_, tmux_;
  std::optional<testing_files::Scratch> scratch_;
  std::optional<testing_support::OwnedProcess> server_;
};

TEST_F(TerminalTmuxTest, WholeShowThenTheScreenAsItWasWithTheMessage) {
  StartPane("COLORTERM=truecolor");
  ExpectShowOnScreen(true);
  const PaneView end = AtExit();
  const std::vector<std::string> lines = end.Lines();
  ASSERT_GE(lines.size(), 16u) << end.text;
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
  EXPECT_FALSE(end.alternate);
  EXPECT_TRUE(end.cursor_shown);
  EXPECT_EQ(end.colours.find("\x1b[38"), std::string::npos) << "colours left set";
  EXPECT_EQ(end.colours.find("\x1b[48"), std::string::npos) << "colours left set";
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
  Tmux("resize-window -x 100 -y 30");
  // 100x30 holds an 80x30 picture, 10 columns of black either side.
  PaneView view;
  const auto centred = [&] {
    view = View();
    const std::vector<std::string> lines = view.Lines();
    if (lines.size() != 30) return false;
    for (const std::string& line : lines) {
      const std::vector<bool> blocks = BlockColumns(line);
      for (size_t x = 0; x < blocks.size(); ++x) {
        if (blocks[x] && (x < 10 || x >= 90)) return false;
      }
    }
    return BlockColumns(lines[15]).size() > 10 && view.ShowsBlocks();
  };
  ASSERT_TRUE(Await([&] { return centred() || Exited(view); }, 120)) << "waiting for the picture at 100x30: " << view.text;
  EXPECT_TRUE(centred()) << "the run ended before the picture was laid out anew: " << view.text;
  EXPECT_TRUE(view.alternate);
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
      ASSERT_TRUE(Await([&] { return testing_files::Slurp(syscall).starts_with(writing); }, 120))
          << "waiting for the intro to wait in a write: " << testing_files::Slurp(syscall);
    }
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const PaneView end = AtExit();
    const std::vector<std::string> lines = end.Lines();
    ASSERT_GE(lines.size(), 5u) << end.text;
    EXPECT_EQ(lines[0], "alpha");
    EXPECT_EQ(lines[1], "beta");
    EXPECT_EQ(lines[2], "gamma");
    EXPECT_EQ(lines[lines.size() - 2], "MODES=same");  // after what the shell says of a crash
    EXPECT_EQ(lines.back().substr(0, lines.back().find(' ')), "EXIT=" + std::to_string(c.exit_code));
    EXPECT_FALSE(end.alternate);
    EXPECT_TRUE(end.cursor_shown);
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
    const PaneView end = AtExit();
    const std::vector<std::string> lines = end.Lines();
    ASSERT_GE(lines.size(), 5u) << end.text;
    EXPECT_EQ(lines[0], "alpha");
    EXPECT_EQ(lines[2], "gamma");
    EXPECT_EQ(lines[lines.size() - 1].substr(0, std::string_view(c.exit).size()), c.exit);
    EXPECT_EQ(lines[lines.size() - 2], "MODES=same");
    EXPECT_FALSE(end.alternate);
    EXPECT_TRUE(end.cursor_shown);
  }
}

// A file-size limit fails the trace's write at the end: a write error (1), said on
// standard error, the terminal given back and nothing left.
TEST_F(TerminalTmuxTest, AFileSizeLimitIsAWriteErrorThatGivesTheTerminalBack) {
  testing_files::Scratch scratch;
  const std::string trace = scratch.Path("trace.txt");
  StartPane("COLORTERM=truecolor LIMIT=8 TRACE='" + trace + "'");
  ExpectShowOnScreen(true);
  const PaneView end = AtExit();
  const std::vector<std::string> lines = end.Lines();
  ASSERT_GE(lines.size(), 3u) << end.text;
  EXPECT_EQ(lines[lines.size() - 1].substr(0, 7), "EXIT=1 ");
  EXPECT_EQ(lines[lines.size() - 2], "MODES=same");
  EXPECT_NE(lines[lines.size() - 3].find("File too large"), std::string::npos) << lines[lines.size() - 3];
  EXPECT_FALSE(end.alternate);
  EXPECT_TRUE(end.cursor_shown);
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{});
}

TEST_F(TerminalTmuxTest, SuspendGivesTheScreenBackAndContinueRedraws) {
  // At the clock's own pace, the show goes on long after it is continued.
  StartPane("COLORTERM=truecolor JOBS=1 SPEED=1");
  ExpectShowOnScreen(true);
  Keys("C-z");
  PaneView stopped;
  ASSERT_TRUE(Await([&] { return (stopped = View()).text.find("STOPPED-MODES=") != std::string::npos; }, 120))
      << "waiting for the stopped intro's shell: " << stopped.text;
  ASSERT_GE(stopped.Lines().size(), 3u) << stopped.text;
  EXPECT_EQ(stopped.Lines()[0], "alpha");
  EXPECT_EQ(stopped.Lines()[2], "gamma");
  EXPECT_NE(stopped.text.find("STOPPED-MODES=same"), std::string::npos);
  EXPECT_FALSE(stopped.ShowsBlocks());
  EXPECT_FALSE(stopped.alternate);
  EXPECT_TRUE(stopped.cursor_shown);

  Keys("Enter");  // fg
  ExpectShowOnScreen(true);
  // Continued, the show has the keys' echo off again: read while the show is still on.
  const std::string modes = TerminalModes();
  EXPECT_NE(modes.find(" -echo "), std::string::npos) << modes;
  EXPECT_TRUE(View().alternate) << "the show ended before the terminal's modes were read";
  const PaneView end = AtExit();
  const std::vector<std::string> lines = end.Lines();
  ASSERT_GE(lines.size(), 2u) << end.text;
  EXPECT_EQ(lines[lines.size() - 1].substr(0, 7), "EXIT=0 ");
  EXPECT_EQ(lines[lines.size() - 2], "MODES=same");
  const std::vector<std::string> message = MessageLines();
  ASSERT_GE(lines.size(), message.size() + 2);
  for (size_t i = 0; i < message.size(); ++i) {
    EXPECT_EQ(lines[lines.size() - 2 - message.size() + i], message[i]);
  }
  EXPECT_FALSE(end.alternate);
}

}  // namespace
