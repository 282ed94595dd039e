// The show in real terminals on an X server of the test's own (Xvfb): sixel in xterm as a
// VT340 with 256 colour registers and in mlterm, kitty graphics in kitty (Mesa's llvmpipe).
// The intro starts once the terminal has its size; it stops itself after chosen frames
// (INTRO_TEST_TERMINAL_STOPS, tests/terminal_stops.cpp); the test then reads the screen
// until the terminal has painted that frame, and compares it pixel for pixel. A frame that does not show leaves
// its screenshot in the build's test-output/.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fit.h"
#include "intro_child.h"
#include "intro_sequence.h"
#include "support/owned_process.h"
#include "support/shell.h"
#include "terminal_show.h"
#include "test_files.h"

namespace {

using testing_terminal::Dac6;
using testing_terminal::Expected;
using testing_terminal::To6;

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The whole screen of `display`, through ImageMagick's import.
Screenshot Capture(const std::string& display) {
  Screenshot shot;
  const std::string data =
      testing_support::ShellOutput("DISPLAY=" + display + " import -window root -depth 8 ppm:- 2>/dev/null");
  int max = 0, consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &max, &consumed) != 3 || max != 255) {
    return Screenshot{};
  }
  shot.rgb.assign(data.begin() + consumed + 1, data.end());
  if (shot.rgb.size() != static_cast<size_t>(shot.width) * shot.height * 3) return Screenshot{};
  return shot;
}

class TerminalScreenTest : public ::testing::Test {
 protected:
  static constexpr int kColumns = 120, kRows = 40;  // every terminal's size here

  static void SetUpTestSuite() { server_ = std::make_unique<testing_support::XServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override { ASSERT_FALSE(server_->display().empty()) << "Xvfb is needed (tools/deps.sh)"; }
  void TearDown() override {
    // The intro runs in the terminal's session, not in its group: it goes first.
    testing_support::KillIfOwn(ReadPid("pid"), "HOME=" + scratch_.Path("home"));
    terminal_.reset();
    if (go_ >= 0) ::close(go_);
  }

  // Starts `terminal` (its command line up to the program it runs), waits until it has
  // given the shell it runs a terminal of kColumns x kRows, then lets the shell run the
  // intro in its place, its standard output the terminal itself. After the intro the
  // shell shows a prompt, then runs `dump`, which has the terminal write its screen's
  // text where Dump reads it.
  void Start(std::vector<std::string> terminal, const std::string& stops, const std::string& dump) {
    const std::string go = scratch_.Path("go");
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    go_ = ::open(go.c_str(), O_RDWR | O_CLOEXEC);  // no wait for a reader: the line waits for the shell's read
    ASSERT_GE(go_, 0);
    // The shell's pid, the go-ahead; then the intro's pid (the inner shell's, which the
    // intro replaces) and its exit code.
    const std::string script = scratch_.Path("run.sh");
    std::ofstream(script) << "echo $$ > '" << scratch_.Path("shell") << "'\nread go < '" << go << "'\n"
                          << "sh -c 'echo $$ > \"" << scratch_.Path("pid") << "\"; exec \""
                          << std::filesystem::absolute(testing_files::StoppingIntroBinary()).string()
                          << "\" --display terminal 2> \"" << scratch_.Path("err") << "\"'\necho $? > '"
                          << scratch_.Path("status") << "'\nprintf '" << kPrompt << "'\n"
                          << dump << "\nexec sleep 600\n";
    terminal.push_back("sh");
    terminal.push_back(script);
    // A home of its own: mlterm keeps files there (each sixel image it reads, among them),
    // kitty its cache.
    const std::string home = scratch_.Path("home");
    std::filesystem::create_directory(home);
    terminal_.emplace(terminal, std::vector<std::string>{
                                    "DISPLAY=" + server_->display(), "HOME=" + home, "LIBGL_ALWAYS_SOFTWARE=1",
                                    "LP_NUM_THREADS=2", "INTRO_TEST_TERMINAL_STOPS=" + stops, "TMUX", "STY", "COLORTERM",
                                    "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"});
    std::string seen = "no shell yet";
    const std::string ended = Await([&] {
      seen = SizeText(size_ = TerminalSize());
      return size_.ws_col == kColumns && size_.ws_row == kRows;
    }, 180);
    ASSERT_EQ(ended, "") << "waiting for the terminal to be " << kColumns << "x" << kRows << "; it is " << seen;
    ASSERT_EQ(::write(go_, "go\n", 3), 3);
  }

  // The text of the terminal's screen as its dump wrote it (`path`, or the newest file in
  // `folder`), its lines without the spaces that end them; empty until it is whole (the
  // prompt in it).
  std::vector<std::string> Dump(const std::string& path, const std::string& folder = "") const {
    std::string file = path;
    std::error_code error;
    if (!folder.empty()) {
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".snp") file = entry.path().string();
      }
    }
    const std::string text = file.empty() ? "" : testing_files::Slurp(file);
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty() || !lines.back().starts_with(std::string_view(kPrompt).substr(0, 6))) return {};
    return lines;
  }

  // Waits for the screen's text, and checks that it holds the closing message on its first
  // eleven lines (each line's leading square in whatever the locale makes of it) and the
  // prompt below them: the terminal's own screen given back, with the message on it.
  void ExpectMessageAndPrompt(const std::function<std::vector<std::string>()>& dump) {
    std::vector<std::string> lines;
    ASSERT_EQ(Await([&] { return !(lines = dump()).empty(); }, 180, true), "") << "waiting for the terminal's screen";
    const size_t message = std::size(intro::kClosingMessage);
    ASSERT_EQ(lines.size(), message + 1) << testing::PrintToString(lines);
    for (size_t i = 0; i < message; ++i) {
      std::string want(intro::kClosingMessage[i].substr(1));
      while (!want.empty() && want.back() == ' ') want.pop_back();
      EXPECT_TRUE(lines[i].ends_with(want)) << "line " << i << ": " << lines[i];
    }
    EXPECT_EQ(lines[message], "PROMPT$");
  }

  // Waits until `state` holds, reading it again every 50 ms: "" then, else why it no
  // longer can (the terminal or, unless `after_run`, the intro ended) or that `seconds`
  // passed without it.
  std::string Await(const std::function<bool()>& state, int seconds, bool after_run = false) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (state()) return "";
      std::string contradiction;
      if (!terminal_->Running()) contradiction = "the terminal ended";
      const std::string status = testing_files::Slurp(scratch_.Path("status"));
      if (status.find('\n') != std::string::npos && !after_run) {
        contradiction = "the intro ended with " + status + testing_files::Slurp(scratch_.Path("err"));
      }
      if (!contradiction.empty()) return state() ? "" : contradiction;  // it may have come meanwhile
      if (std::chrono::steady_clock::now() > until) return "nothing came in " + std::to_string(seconds) + " s";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  pid_t ReadPid(const char* name) const {
    pid_t pid = 0;
    std::ifstream(scratch_.Path(name)) >> pid;
    return pid;
  }

  // The size of the terminal the shell runs on (its standard error: its input is the
  // go-ahead's FIFO while it waits), as the intro reads it; all 0 before the shell runs.
  winsize TerminalSize() const {
    winsize size{};
    const pid_t shell = ReadPid("shell");
    if (shell <= 0) return size;
    const int tty = ::open(("/proc/" + std::to_string(shell) + "/fd/2").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return size;
    if (::ioctl(tty, TIOCGWINSZ, &size) != 0) size = winsize{};
    ::close(tty);
    return size;
  }
  static std::string SizeText(const winsize& size) {
    return std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row) + " cells of " +
           std::to_string(size.ws_xpixel) + "x" + std::to_string(size.ws_ypixel) + " pixels";
  }

  // Waits for the intro to stop after `frame`, then for the screen to show it exactly in
  // the picture's area, with black around it; continues the intro.
  void ExpectFrameOnScreen(uint32_t frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const std::string line = "stopped after frame " + std::to_string(frame) + ": ";
    std::string err;
    pid_t pid = 0;
    const std::string stop = Await([&] {
      err = testing_files::Slurp(scratch_.Path("err"));
      pid = ReadPid("pid");
      return pid > 0 && err.find(line) != err.npos && Stopped(pid);
    }, 180);
    ASSERT_EQ(stop, "") << "waiting for the intro to stop after frame " << frame << "; it said: " << err;
    int width = 0, height = 0, left = 0, top = 0;
    ASSERT_EQ(std::sscanf(err.c_str() + err.find(line) + line.size(), "picture %dx%d at %d,%d", &width, &height,
                          &left, &top),
              4);
    const platform::Picture* picture = nullptr;
    for (const host::PictureCopy& copy : Frames().pictures()) {
      if (copy.picture().presented && copy.picture().frame == frame) picture = &copy.picture();
    }
    ASSERT_NE(picture, nullptr);
    const std::vector<uint8_t> expected = Expected(*picture, width, height);
    std::string difference = "no screenshot";
    Screenshot shot;
    std::string resized;
    const std::string shown = Await([&] {
      // A terminal that changed its size since the start shows what the intro drew for
      // the other one: no later read of the screen can show this frame.
      if (const winsize now = TerminalSize(); now.ws_col != size_.ws_col || now.ws_row != size_.ws_row ||
                                              now.ws_xpixel != size_.ws_xpixel || now.ws_ypixel != size_.ws_ypixel) {
        resized = "the terminal went from " + SizeText(size_) + " to " + SizeText(now) + " during the run";
        return true;
      }
      difference = Compare(shot = Capture(server_->display()), expected, *picture->dac, width, height, left, top);
      return difference.empty();
    }, 60);
    if (!difference.empty() && shot.width > 0) Keep(shot, frame);
    ASSERT_EQ(resized, "");
    EXPECT_EQ(difference, "") << "waiting for the screen to show frame " << frame << " (" << width << "x" << height
                              << " at " << left << "," << top << "): " << shown;
    ::kill(pid, SIGCONT);
  }

  static bool Stopped(pid_t pid) {
    const std::string stat = testing_files::Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != stat.npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
  }

  // "" when the screenshot shows the picture exactly (each pixel its DAC entry's colour at
  // the DAC's 6 bits), with a row and a column of black around it; else the first fault.
  static std::string Compare(const Screenshot& shot, const std::vector<uint8_t>& expected,
                             const platform::DacImage& dac, int width, int height, int left, int top) {
    if (shot.width < left + width + 1 || shot.height < top + height + 1 || left < 1 || top < 1) return "no screenshot";
    for (int y = -1; y <= height; ++y) {
      for (int x = -1; x <= width; ++x) {
        const bool inside = x >= 0 && y >= 0 && x < width && y < height;
        const uint8_t* p = &shot.rgb[(static_cast<size_t>(top + y) * shot.width + left + x) * 3];
        const uint32_t want = inside ? Dac6(dac, expected[static_cast<size_t>(y) * width + x]) : 0;
        if (To6(p[0], p[1], p[2]) != want) {
          char text[128];
          std::snprintf(text, sizeof text, "pixel %d,%d of the picture is %d,%d,%d, not %06x at 6 bits", x, y, p[0],
                        p[1], p[2], want);
          return text;
        }
      }
    }
    return "";
  }

  // The screenshot of a frame that did not show, for a look:
  // test-output/<test>-frame-N.ppm in the build tree.
  static void Keep(const Screenshot& shot, uint32_t frame) {
    const char* dir = std::getenv("INTRO_TEST_OUTPUT");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    const std::string path = std::string(dir) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "-frame-" + std::to_string(frame) + ".ppm";
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    std::cerr << "The screen is kept in " << path << "\n";
  }

  static const testing_terminal::ShowPictures& Frames() {
    // Frame N is picture 75 + N.
    static const testing_terminal::ShowPictures frames({{374, 376}, {674, 676}, {974, 976}});
    return frames;
  }

  // Waits for the intro to end, and gives its exit code (-1: it did not end).
  int ExitCode() {
    std::string status;
    const std::string ended = Await([&] {
      return (status = testing_files::Slurp(scratch_.Path("status"))).find('\n') != std::string::npos;
    }, 180);
    return ended.empty() ? std::stoi(status) : -1;
  }

  static constexpr const char* kPrompt = "PROMPT$ ";

  static inline std::unique_ptr<testing_support::XServer> server_;
  testing_files::Scratch scratch_{"intro_screen"};
  std::optional<testing_support::OwnedProcess> terminal_;
  int go_ = -1;
  winsize size_{};  // the terminal's, when the intro started
};

// 120x40 cells of 6x13 dots and no border: 720x520, so 640x480 at 40,13. xterm prints its
// screen's text (media copy, CSI i) through a command of the test's own.
TEST_F(TerminalScreenTest, XtermShowsEachSixelFrameExactly) {
  const std::string dump = scratch_.Path("screen.txt");
  Start({"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-xrm",
         "XTerm*printerCommand: cat > '" + dump + "'", "-xrm", "XTerm*printAttributes: 0", "-bw", "0", "-b", "0",
         "-geometry", "120x40+0+0", "-e"},
        "300,600,900", "printf '\\033[i'");
  for (const uint32_t frame : {300u, 600u, 900u}) ASSERT_NO_FATAL_FAILURE(ExpectFrameOnScreen(frame));
  EXPECT_EQ(ExitCode(), 0);  // the show played to its end
  ExpectMessageAndPrompt([&] { return Dump(dump); });
}

// mlterm with no border or scroll bar: its cell size comes from its font, and the
// program says where the picture is. It saves its screen's text in its home (a snapshot).
TEST_F(TerminalScreenTest, MltermShowsEachSixelFrameExactly) {
  Start({"mlterm", "--border=0", "--sb=false", "-g", "120x40+0+0", "-e"}, "300,600,900",
        "printf '\\033]5379;snapshot\\007'");
  for (const uint32_t frame : {300u, 600u, 900u}) ASSERT_NO_FATAL_FAILURE(ExpectFrameOnScreen(frame));
  EXPECT_EQ(ExitCode(), 0);
  ExpectMessageAndPrompt([&] { return Dump("", scratch_.Path("home/.mlterm")); });
}

// kitty's window in cells, so that its size is known before it is shown; its log (its
// standard error) kept, which names every sequence it could not parse: there is none. Its
// screen's text through its remote control.
TEST_F(TerminalScreenTest, KittyShowsEachFrameExactly) {
  const std::string log = scratch_.Path("kitty.log"), dump = scratch_.Path("screen.txt");
  Start({"sh", "-c", "exec \"$0\" \"$@\" 2> '" + log + "'", "kitty", "--config", "NONE", "-o",
         "initial_window_width=120c", "-o", "initial_window_height=40c", "-o", "remember_window_size=no", "-o",
         "window_padding_width=0", "-o", "placement_strategy=top-left", "-o", "allow_remote_control=yes"},
        "300,600", "kitty @ get-text > '" + dump + "'");
  for (const uint32_t frame : {300u, 600u}) ASSERT_NO_FATAL_FAILURE(ExpectFrameOnScreen(frame));
  EXPECT_EQ(ExitCode(), 0);
  ExpectMessageAndPrompt([&] { return Dump(dump); });
  const std::string logged = testing_files::Slurp(log);
  EXPECT_EQ(logged.find("ERROR"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Unknown"), std::string::npos) << logged;
}

}  // namespace
