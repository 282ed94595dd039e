// The show in real terminals on an X server of the test's own (Xvfb): sixel in xterm as a
// VT340 with 256 colour registers and in mlterm, kitty graphics in kitty (Mesa's llvmpipe). The program
// stops itself after chosen frames (INTRO_TEST_TERMINAL_STOPS, tests/terminal_stops.cpp);
// the test then reads the screen until the terminal has painted that frame, and compares
// it pixel for pixel.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "intro_child.h"
#include "fit.h"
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
  FILE* p = ::popen(("DISPLAY=" + display + " import -window root -depth 8 ppm:- 2>/dev/null").c_str(), "r");
  if (p == nullptr) return shot;
  std::string data;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) data.append(buffer, n);
  ::pclose(p);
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
  static void SetUpTestSuite() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    server_ = ::fork();
    if (server_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (server_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }

  void SetUp() override { ASSERT_FALSE(display_.empty()) << "Xvfb is needed (tools/deps.sh)"; }
  void TearDown() override {
    if (terminal_ > 0) {
      ::kill(terminal_, SIGKILL);
      ::waitpid(terminal_, nullptr, 0);
    }
  }

  // Starts `terminal` (its command line up to the program it runs) running the intro.
  void Start(std::vector<std::string> terminal, const std::string& stops) {
    // The intro's pid (the inner shell's, which the intro replaces), then its exit code.
    const std::string script = scratch_.Path("run.sh");
    std::ofstream(script) << "sh -c 'echo $$ > \"" << scratch_.Path("pid") << "\"; exec \""
                          << std::filesystem::absolute(testing_files::StoppingIntroBinary()).string()
                          << "\" --display terminal > \"" << scratch_.Path("out") << "\" 2> \"" << scratch_.Path("err")
                          << "\"'\necho $? > '" << scratch_.Path("status") << "'\n";
    terminal.push_back("sh");
    terminal.push_back(script);
    terminal_ = ::fork();
    if (terminal_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::setenv("DISPLAY", display_.c_str(), 1);
      ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      ::setenv("INTRO_TEST_TERMINAL_STOPS", stops.c_str(), 1);
      for (const char* name : {"TMUX", "STY", "COLORTERM", "WAYLAND_DISPLAY"}) ::unsetenv(name);
      std::vector<char*> argv;
      for (std::string& a : terminal) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }

  // Waits for the intro to stop after `frame`, then for the screen to show it exactly in
  // the picture's area, with black around it; continues the intro.
  void ExpectFrameOnScreen(uint32_t frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const std::string line = "stopped after frame " + std::to_string(frame) + ": ";
    std::string err;
    pid_t pid = 0;
    for (;;) {
      err = testing_files::Slurp(scratch_.Path("err"));
      std::ifstream(scratch_.Path("pid")) >> pid;
      if (pid > 0 && err.find(line) != err.npos && Stopped(pid)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the intro did not stop there: " << err;
      ASSERT_EQ(::waitpid(terminal_, nullptr, WNOHANG), 0) << "the terminal ended: " << err;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
    while (!(difference = Compare(shot = Capture(display_), expected, *picture->dac, width, height, left, top)).empty()) {
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!difference.empty() && shot.width > 0) Keep(shot, frame);
    EXPECT_EQ(difference, "");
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

  // The screenshot of a frame that did not show, for a look: test-output/terminal-NNNN.ppm.
  static void Keep(const Screenshot& shot, uint32_t frame) {
    const char* dir = std::getenv("INTRO_TEST_OUTPUT");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    std::ofstream f(std::string(dir) + "/terminal-" + std::to_string(frame) + ".ppm", std::ios::binary);
    f << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  }

  static const testing_terminal::ShowPictures& Frames() {
    // Frame N is picture 75 + N.
    static const testing_terminal::ShowPictures frames({{374, 376}, {674, 676}, {974, 976}});
    return frames;
  }

  // Waits for the intro to end, and gives its exit code (-1: it did not end, or wrote
  // nothing to its standard output). The terminal need not close: mlterm now and then
  // stays open after its command has ended.
  int ExitCode() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string status;
    while ((status = testing_files::Slurp(scratch_.Path("status"))).find('\n') == status.npos) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return testing_files::Slurp(scratch_.Path("out")).size() > 0 ? std::stoi(status) : -1;
  }

  static inline pid_t server_ = 0;
  static inline std::string display_;
  testing_files::Scratch scratch_{"intro_screen"};
  pid_t terminal_ = 0;
};

// 120x40 cells of 6x13 dots and no border: 720x520, so 640x480 at 40,13.
TEST_F(TerminalScreenTest, XtermShowsEachSixelFrameExactly) {
  Start({"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-bw", "0", "-b", "0", "-geometry",
         "120x40+0+0", "-e"},
        "300,600,900");
  for (const uint32_t frame : {300u, 600u, 900u}) ASSERT_NO_FATAL_FAILURE(ExpectFrameOnScreen(frame));
  EXPECT_EQ(ExitCode(), 0);  // the message written, the show played to its end
}

// mlterm with no border or scroll bar: its cell size comes from its font, and the
// program says where the picture is. Its home is the scratch folder: mlterm keeps files
// of its own there (each sixel image it reads, among them).
TEST_F(TerminalScreenTest, MltermShowsEachSixelFrameExactly) {
  const std::string home = scratch_.Path("home");
  std::filesystem::create_directory(home);
  Start({"env", "HOME=" + home, "mlterm", "--border=0", "--sb=false", "-g", "120x40+0+0", "-e"}, "300,600,900");
  for (const uint32_t frame : {300u, 600u, 900u}) ASSERT_NO_FATAL_FAILURE(ExpectFrameOnScreen(frame));
  EXPECT_EQ(ExitCode(), 0);
}

TEST_F(TerminalScreenTest, KittyShowsEachFrameExactly) {
  Start({"kitty", "--config", "NONE", "-o", "initial_window_width=1000", "-o", "initial_window_height=700", "-o",
         "remember_window_size=no", "-o", "window_padding_width=0", "-o", "placement_strategy=top-left"},
        "300,600");
  for (const uint32_t frame : {300u, 600u}) ASSERT_NO_FATAL_FAILURE(ExpectFrameOnScreen(frame));
  EXPECT_EQ(ExitCode(), 0);
}

}  // namespace
