// The window display on SDL's offscreen video driver with the software renderer: the
// pixels the window shows for known pictures, its 4:3 letterbox, what the window's keys
// and its closing do to a run, and the command line without a graphical display. Then
// the window's own OpenGL pass on an Xvfb server of the test's own, and the program's
// window closed there during a run.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "intro_child.h"
#include "pc_services.h"
#include "renderer_presenter.h"
#include "run.h"
#include "support/owned_picture.h"
#include "support/owned_process.h"
#include "test_files.h"
#include "vga_palettes.h"
#include "window.h"
#include "window_icon.h"
#include "x_window.h"

namespace {

using platform::Picture;
using platform::VideoMode;

uint32_t Argb(const platform::DacImage& dac, uint8_t entry) {
  // A VGA's 6-bit DAC components as 8 bits: c * 255 / 63, rounded.
  const auto to8 = [](uint8_t c) { return static_cast<uint32_t>(std::lround(c * 255.0 / 63.0)); };
  return 0xFF000000u | to8(dac[entry * 3]) << 16 | to8(dac[entry * 3 + 1]) << 8 | to8(dac[entry * 3 + 2]);
}

class DiscardOutput final : public platform::HostOutput {
 public:
  long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
};

using Screen = testing_support::OwnedPicture;

// The window's pixels, read back.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);  // no GL library behind the window
  }

  std::unique_ptr<host::WindowDisplay> Open(int width, int height, double speed = 100,
                                            present::Look look = present::Look::Sharp) {
    host::WindowSettings settings;
    settings.speed = speed;  // 100: the tests' runs take little real time
    settings.look = look;
    std::unique_ptr<host::WindowDisplay> display;
    const host::Status status = host::OpenWindow(settings, width, height, display);
    EXPECT_TRUE(status.ok()) << status.message();
    return display;
  }

  // Shows `picture` in the window and reads the window's pixels back.
  static Shot ShowAndRead(host::WindowDisplay& display, const Picture& picture) {
    display.OnPicture(picture);
    return Read(display);
  }

  static Shot Read(host::WindowDisplay& display) {
    Shot shot;
    shot.pixels = display.screen().ReadPixels(shot.width, shot.height);
    return shot;
  }

  // The window pixel nearest the centre of dot (x, y) of a picture of dots_wide x
  // dots_high shown in `area`.
  static void DotCentre(const present::Rect& area, int dots_wide, int dots_high, int x, int y, int& px, int& py) {
    px = area.x + static_cast<int>((x + 0.5) * area.w / dots_wide);
    py = area.y + static_cast<int>((y + 0.5) * area.h / dots_high);
  }
};

// A frame of the show, taken from a headless run: its pixels and the palette in force.
// Frame `number` of the show, as the machine presented it.
Screen FrameOfTheShow(uint32_t number) {
  struct Catcher final : platform::PcObserver {
    uint32_t number = 0;
    Screen frame{VideoMode::Graphics320x200};
    void OnPicture(const Picture& p) override {
      if (p.presented && p.frame == number) frame = Screen(p);
    }
  } catcher;
  catcher.number = number;
  platform::EmulatedPc pc(platform::PromptScreen("INTRO"));
  pc.AddObserver(&catcher);
  host::RunIntro(pc);
  return catcher.frame;
}

// A text screen in the text mode's colours, its cells running through the codes and the
// attributes that do not blink.
Screen PatternedText() {
  Screen text(VideoMode::Text80x25);
  text.dac = platform::DefaultTextPalette();
  for (size_t i = 0; i < text.text.size(); i += 2) {
    text.text[i] = static_cast<uint8_t>(i / 2 * 7);
    text.text[i + 1] = static_cast<uint8_t>(i / 2 % 127 + 1);
  }
  return text;
}

TEST_F(WindowTest, ShowsAFrameOfTheShowThroughItsPaletteAtEveryDot) {
  const Screen show = FrameOfTheShow(700);  // the logo over the plasma
  ASSERT_EQ(show.picture.frame, 700u);
  ASSERT_GT(std::set<uint8_t>(show.graphics.begin(), show.graphics.end()).size(), 32u);
  const Screen& screen = show;

  // A window of whole factors (5 by 6), the usual 4:3 one, and one of another shape.
  for (const auto& [width, height] : {std::pair{1600, 1200}, {1280, 960}, {1000, 700}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    auto display = Open(width, height);
    ASSERT_NE(display, nullptr);
    const Shot shot = ShowAndRead(*display, screen.picture);
    ASSERT_EQ(shot.pixels.size(), static_cast<size_t>(width) * height);
    const present::Rect area = display->screen().PictureArea();
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        int px = 0, py = 0;
        DotCentre(area, 320, 200, x, y, px, py);
        const uint32_t want = Argb(show.dac, show.graphics[y * 320 + x]);
        if (shot.At(px, py) != want && ++wrong <= 5) {
          ADD_FAILURE() << "dot " << x << "," << y << " at " << px << "," << py << ": " << std::hex
                        << shot.At(px, py) << " instead of " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    if (width == 1600) {
      // At whole factors every pixel is its dot's colour: nothing blurred.
      for (int py = 0; py < height && wrong == 0; ++py) {
        for (int px = 0; px < width; ++px) {
          const uint32_t want = Argb(show.dac, show.graphics[(py / 6) * 320 + px / 5]);
          if (shot.At(px, py) != want) {
            ADD_FAILURE() << "pixel " << px << "," << py << " is blurred";
            ++wrong;
            break;
          }
        }
      }
    }
  }
}

TEST_F(WindowTest, EnlargingOnTheCpuShowsTheSamePictureAsTheRenderer) {
  // The way the window draws when its renderer cannot draw into a texture.
  const Screen screen = FrameOfTheShow(700);
  for (const auto& [width, height] : {std::pair{1600, 1200}, {1280, 960}, {1000, 700}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    auto display = Open(width, height);
    ASSERT_NE(display, nullptr);
    const present::Rect area = display->screen().PictureArea();
    present::TexturePainter painter;
    painter.Paint(screen.picture, 0, area.w, area.h);
    display->screen().Draw(painter);
    const Shot by_renderer = Read(*display);
    display->screen().DrawEnlargedOnCpu(painter);
    const Shot by_cpu = Read(*display);
    ASSERT_FALSE(by_cpu.pixels.empty());
    EXPECT_TRUE(by_cpu.pixels == by_renderer.pixels);
  }
}

// SDL's renderer has no shader: the CRT look is drawn on the CPU and shown as it is.
TEST_F(WindowTest, TheRendererShowsTheCrtLookDrawnOnTheCpu) {
  const Screen screen = FrameOfTheShow(700);
  auto display = Open(1000, 800, 100, present::Look::Crt);
  ASSERT_NE(display, nullptr);
  const Shot shown = ShowAndRead(*display, screen.picture);
  const present::Rect area = display->screen().PictureArea();
  present::TexturePainter painter(present::Look::Crt);
  painter.Paint(screen.picture, 0, area.w, area.h);
  std::vector<uint32_t> want(static_cast<size_t>(area.w) * area.h);
  painter.WriteCrtArgb(want.data(), area.w * 4, area.w, area.h);
  ASSERT_EQ(shown.width, 1000);
  int wrong = 0;
  for (int y = 0; y < area.h; ++y) {
    for (int x = 0; x < area.w; ++x) wrong += shown.At(area.x + x, area.y + y) != want[static_cast<size_t>(y) * area.w + x];
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(shown.At(0, 0), 0xFF000000u) << "black around the picture";
}

TEST_F(WindowTest, GivesEveryRowTheSameHeightAtFourByThree) {
  // Rows of white and black: 200 rows in 960 pixels is 4.8 pixels a row, which nearest
  // neighbour alone can only give as rows of 4 and 5.
  Screen screen(VideoMode::Graphics320x200);
  for (int i = 0; i < 3; ++i) screen.dac[15 * 3 + i] = 63;
  for (int y = 0; y < 200; ++y) std::fill_n(screen.graphics.begin() + y * 320, 320, y % 2 ? 15 : 0);
  auto display = Open(1280, 960);
  ASSERT_NE(display, nullptr);
  const Shot shot = ShowAndRead(*display, screen.picture);
  ASSERT_FALSE(shot.pixels.empty());
  std::vector<double> white(960);
  for (int py = 0; py < 960; ++py) white[py] = (shot.At(640, py) & 0xFF) / 255.0;
  for (int y = 1; y < 199; y += 2) {
    // The light between the middles of the black rows on either side.
    double height = 0;
    for (int py = static_cast<int>((y - 0.5) * 4.8) + 1; py < static_cast<int>((y + 1.5) * 4.8); ++py) height += white[py];
    EXPECT_NEAR(height, 4.8, 0.25) << "row " << y;
  }
}

TEST_F(WindowTest, DrawsTextCellsFromTheFontInTheirColours) {
  Screen screen(VideoMode::Text80x25);
  screen.dac = platform::DefaultTextPalette();
  for (size_t i = 0; i < screen.text.size(); i += 2) {
    screen.text[i] = ' ';
    screen.text[i + 1] = 0x07;
  }
  struct Cell {
    int column;
    uint8_t code, attribute;
  };
  // A square bullet, a line that joins the next cell, a letter, and a blinking letter.
  const Cell cells[] = {{10, 0xFE, 0x4F}, {11, 0xC4, 0x1A}, {12, 'A', 0x0E}, {13, 'B', 0x9C}};
  constexpr int kRow = 5;
  for (const Cell& c : cells) {
    screen.text[(kRow * 80 + c.column) * 2] = c.code;
    screen.text[(kRow * 80 + c.column) * 2 + 1] = c.attribute;
  }
  const uint64_t blink_off_time = 300000;  // 21 refreshes in: blinking characters are off
  ASSERT_NE(raster::BlinkPhaseOn(0), raster::BlinkPhaseOn(blink_off_time));

  for (const uint64_t time_us : {uint64_t{0}, blink_off_time}) {
    SCOPED_TRACE(testing::Message() << "at " << time_us << " us");
    const bool blink_on = raster::BlinkPhaseOn(time_us);
    screen.picture.time_us = time_us;
    auto display = Open(1440, 1080);
    ASSERT_NE(display, nullptr);
    const Shot shot = ShowAndRead(*display, screen.picture);
    ASSERT_FALSE(shot.pixels.empty());
    const present::Rect area = display->screen().PictureArea();
    for (const Cell& c : cells) {
      SCOPED_TRACE(testing::Message() << "character " << std::hex << int{c.code});
      const uint32_t fg = Argb(screen.dac, screen.attribute_palette[c.attribute & 0x0F]);
      const uint32_t bg = Argb(screen.dac, screen.attribute_palette[(c.attribute >> 4) & 0x07]);
      const bool shown = (c.attribute & 0x80) == 0 || blink_on;
      const uint8_t* glyph = raster::Glyph(c.code);
      int wrong = 0, lit = 0;
      for (int line = 0; line < 16; ++line) {
        for (int dot = 0; dot < 9; ++dot) {
          // The ninth dot repeats the eighth for the line-drawing characters C0h..DFh.
          const int bit = dot < 8 ? 7 - dot : (c.code >= 0xC0 && c.code <= 0xDF ? 0 : -1);
          const bool on = shown && bit >= 0 && (glyph[line] >> bit & 1) != 0;
          lit += on;
          int px = 0, py = 0;
          DotCentre(area, 720, 400, c.column * 9 + dot, kRow * 16 + line, px, py);
          if (shot.At(px, py) != (on ? fg : bg) && ++wrong <= 3) {
            ADD_FAILURE() << "line " << line << " dot " << dot << " is " << std::hex << shot.At(px, py);
          }
        }
      }
      EXPECT_EQ(wrong, 0);
      if (shown) {
        EXPECT_GT(lit, 0) << "the glyph drew nothing";
      }
    }
  }
}

TEST_F(WindowTest, LetterboxesTheFourByThreePictureInBlack) {
  Screen screen(VideoMode::Graphics320x200);
  screen.dac[9 * 3] = 63;
  screen.dac[9 * 3 + 1] = 40;
  screen.dac[9 * 3 + 2] = 10;
  std::fill(screen.graphics.begin(), screen.graphics.end(), 9);
  const uint32_t colour = Argb(screen.dac, 9);

  for (const auto& [width, height] : {std::pair{1000, 500}, {500, 900}, {800, 600}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    auto display = Open(width, height);
    ASSERT_NE(display, nullptr);
    const Shot shot = ShowAndRead(*display, screen.picture);
    ASSERT_EQ(shot.pixels.size(), static_cast<size_t>(width) * height);
    // The picture's pixels make one rectangle; everything else is black.
    int left = width, right = -1, top = height, bottom = -1, other = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t p = shot.At(x, y);
        if (p == colour) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        } else if (p != 0xFF000000u) {
          ++other;
        }
      }
    }
    ASSERT_EQ(other, 0);
    const int w = right - left + 1, h = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) ASSERT_EQ(shot.At(x, y), colour) << x << "," << y;
    }
    EXPECT_EQ(w * 3, h * 4) << w << "x" << h;
    EXPECT_TRUE(width - w < 4 || height - h < 3) << "a " << w << "x" << h << " picture leaves room";
    EXPECT_LE(std::abs(left - (width - 1 - right)), 1);
    EXPECT_LE(std::abs(top - (height - 1 - bottom)), 1);
  }
}

// SDL's renderer keeps what it drew where nothing is drawn again: the border is cleared
// whenever the picture leaves room, on one side only as on both.
TEST_F(WindowTest, TheRendererClearsTheBorderWhenOneSideOnlyIsShort) {
  constexpr int kWidth = 400, kHeight = 300;
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("renderer test", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    std::unique_ptr<host::RendererPresenter> presenter;
    const host::Status made = host::RendererPresenter::Create(window, presenter);
    ASSERT_TRUE(made.ok()) << made.message();
    Screen screen(VideoMode::Graphics320x200);
    screen.dac[9 * 3] = 63;
    std::fill(screen.graphics.begin(), screen.graphics.end(), 9);
    struct Case {
      const char* what;
      present::Rect area;
    };
    const Case cases[] = {{"short in width", {50, 0, 300, kHeight}},
                          {"short in height", {0, 40, kWidth, 220}},
                          {"short in both", {50, 40, 300, 220}}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      present::TexturePainter painter;
      const present::Rect whole{0, 0, kWidth, kHeight};
      painter.Paint(screen.picture, 0, whole.w, whole.h);
      presenter->Draw(painter, whole);  // the picture everywhere first
      painter.Paint(screen.picture, 0, c.area.w, c.area.h);
      presenter->Draw(painter, c.area);
      Shot shot;
      shot.pixels = presenter->ReadPixels(c.area, shot.width, shot.height);
      ASSERT_EQ(shot.pixels.size(), size_t{kWidth * kHeight});
      int stale = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const bool inside = x >= c.area.x && x < c.area.x + c.area.w && y >= c.area.y && y < c.area.y + c.area.h;
          if (!inside && shot.At(x, y) != 0xFF000000u && ++stale <= 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << " beside the picture is " << std::hex << shot.At(x, y);
          }
        }
      }
      EXPECT_EQ(stale, 0);
    }
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa's software OpenGL keeps allocations of its code generator at exit, made from a
// driver it has unloaded by then: the leak checker can neither name nor pass them.
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

// The window's own OpenGL pass, on an X server of the test's own (Xvfb, whose OpenGL is
// Mesa's software rasterizer), beside SDL's OpenGL renderer making the picture in two
// passes on the same server.
class SharpPassTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testing_support::XServer>("1920x1200x24");
    display_ = server_->display();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "SDL_FRAMEBUFFER_ACCELERATION", "SDL_OPENGL_LIBRARY"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // `picture` in a window of width x height, drawn by the shader pass or, with
  // `render_driver`, by that SDL renderer; the pixels read back.
  static Shot Draw(const Picture& picture, int width, int height, const char* render_driver = nullptr,
                   bool sharp = true, present::Look look = present::Look::Sharp) {
    if (render_driver != nullptr) {
      setenv("SDL_RENDER_DRIVER", render_driver, 1);
    } else {
      unsetenv("SDL_RENDER_DRIVER");
    }
    std::unique_ptr<host::SdlScreen> screen;
    const host::Status status = host::SdlScreen::Open("sharp pass test", width, height, screen);
    unsetenv("SDL_RENDER_DRIVER");
    Shot shot;
    EXPECT_TRUE(status.ok()) << status.message();
    if (screen == nullptr) return shot;
    EXPECT_EQ(screen->sharp_pass(), sharp && render_driver == nullptr);
    screen->Show();
    present::TexturePainter painter(look);
    const present::Rect area = screen->PictureArea();
    painter.Paint(picture, 0, area.w, area.h);
    screen->Draw(painter);
    shot.pixels = screen->ReadPixels(shot.width, shot.height);
    return shot;
  }

  static inline std::unique_ptr<testing_support::XServer> server_;
  static inline std::string display_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The largest difference of any colour component between two pictures of one size.
int LargestDifference(const Shot& a, const Shot& b) {
  int largest = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      largest = std::max(largest, std::abs(static_cast<int>(a.pixels[i] >> shift & 0xFF) -
                                           static_cast<int>(b.pixels[i] >> shift & 0xFF)));
    }
  }
  return largest;
}

TEST_F(SharpPassTest, ShowsThePictureOfTheTwoPasses) {
  if (kLeakChecked) GTEST_SKIP() << "Mesa's OpenGL under the leak checker";
  const Screen show = FrameOfTheShow(700);
  const Screen& graphics = show;
  const Screen text = PatternedText();
  struct Case {
    const Screen* screen;
    int width, height;
  };
  // Whole factors (5 by 6), the usual window, one with black beside the picture, and text.
  const Case cases[] = {{&graphics, 1600, 1200}, {&graphics, 1280, 960}, {&graphics, 1000, 700}, {&text, 1280, 960}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.screen == &text ? " text" : ""));
    const Shot sharp = Draw(c.screen->picture, c.width, c.height);
    const Shot two_passes = Draw(c.screen->picture, c.width, c.height, "opengl");
    ASSERT_EQ(sharp.pixels.size(), static_cast<size_t>(c.width) * c.height);
    ASSERT_EQ(two_passes.pixels.size(), sharp.pixels.size());
    if (c.width == 1600) {
      int wrong = 0;
      for (int py = 0; py < c.height; ++py) {
        for (int px = 0; px < c.width; ++px) {
          wrong += sharp.At(px, py) != Argb(show.dac, show.graphics[(py / 6) * 320 + px / 5]);
        }
      }
      EXPECT_EQ(wrong, 0) << "pixels blurred at whole factors";
    }
    EXPECT_EQ(LargestDifference(sharp, two_passes), 0);
  }
}

// The CRT look's shader against its model on the CPU, on a server with room for a 4K
// window: within one level of every colour at every pixel, for a frame of the plasma,
// one of the logo and the text screen, at each of the model's ways of drawing (sharp
// rows at 2.4 pixels a scan line, beams at 3.6, beams and the grille at 5.4).
class CrtPassTest : public SharpPassTest {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testing_support::XServer>("2944x2240x24");
    display_ = server_->display();
  }
};

TEST_F(CrtPassTest, DrawsTheModelsPicture) {
  if (kLeakChecked) GTEST_SKIP() << "Mesa's OpenGL under the leak checker";
  std::vector<std::pair<std::string, Screen>> pictures;
  for (const auto& [name, frame] : {std::pair{"plasma", 100u}, {"logo", 700u}}) {
    pictures.emplace_back(name, FrameOfTheShow(frame));
  }
  pictures.emplace_back("text", PatternedText());
  for (const auto& [width, height] : {std::pair{1280, 960}, {1920, 1440}, {2880, 2160}}) {
    for (const auto& [name, screen] : pictures) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " " << name);
      const Shot shown = Draw(screen.picture, width, height, nullptr, true, present::Look::Crt);
      ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(width) * height);
      present::TexturePainter painter(present::Look::Crt);
      painter.Paint(screen.picture, 0, width, height);
      Shot model{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
      painter.WriteCrtArgb(model.pixels.data(), width * 4, width, height);
      int off = 0;  // pixels a level away
      for (size_t i = 0; i < model.pixels.size(); ++i) off += model.pixels[i] != shown.pixels[i];
      EXPECT_LE(LargestDifference(shown, model), 1) << off << " pixels differ";
      // The picture is not the sharp pass's (at 1280x960 the plasma's soft dot edges alone
      // tell them apart).
      EXPECT_GT(LargestDifference(shown, Draw(screen.picture, width, height)), 2);
    }
  }
}

TEST_F(SharpPassTest, FallsBackOnAnSdlRendererWithoutOpenGl) {
  setenv("SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1", 1);
  Screen screen(VideoMode::Graphics320x200);
  for (int y = 0; y < 200; ++y) std::fill_n(screen.graphics.begin() + y * 320, 320, y % 2 ? 15 : 1);
  screen.dac[1 * 3 + 2] = 42;
  for (int i = 0; i < 3; ++i) screen.dac[15 * 3 + i] = 63;
  const Shot shot = Draw(screen.picture, 1600, 1200, nullptr, false);
  ASSERT_EQ(shot.pixels.size(), size_t{1600} * 1200);
  for (int py = 0; py < 1200; py += 3) {
    ASSERT_EQ(shot.At(800, py), Argb(screen.dac, (py / 6) % 2 ? 15 : 1)) << "row " << py;
  }
}

TEST_F(WindowTest, DrawsTheFirstPictureHoweverLateTheHostIs) {
  // At this speed a frame lasts far less than a microsecond of real time, so any later
  // picture would be skipped; the first one starts the clock and is always drawn.
  Screen screen(VideoMode::Graphics320x200);
  screen.dac[4 * 3 + 1] = 50;
  std::fill(screen.graphics.begin(), screen.graphics.end(), 4);
  screen.picture.time_us = 5000000;
  auto display = Open(640, 480, 1e9);
  ASSERT_NE(display, nullptr);
  const Shot shot = ShowAndRead(*display, screen.picture);
  ASSERT_FALSE(shot.pixels.empty());
  EXPECT_EQ(shot.At(320, 240), Argb(screen.dac, 4));
}

struct KeyOutcome {
  int exit_code = -1;
  int breaks = 0;
};

// Runs a program that shows three frames, counting the int 1Bh breaks it is given, then
// writes a byte to standard output, where DOS looks for Ctrl-C; `events` wait in the
// window's queue.

KeyOutcome RunWithKeys(host::WindowDisplay& display, const std::vector<SDL_Event>& events) {
  DiscardOutput sink;
  platform::PcSetup setup = platform::PromptScreen("INTRO");
  setup.stdout_kind = platform::StdoutKind::Device;
  setup.stdout_sink = &sink;
  platform::EmulatedPc pc(setup);
  display.Attach(pc);
  pc.AddObserver(&display);
  for (SDL_Event event : events) SDL_PushEvent(&event);
  KeyOutcome outcome;
  outcome.exit_code = pc.Run([&](platform::Pc& m) {
    const platform::FarPtr routine = m.PlaceRoutine([&](platform::Registers&) { ++outcome.breaks; });
    // Straight into the vector table: a DOS call would deliver the break already pressed.
    uint8_t* vector = m.Memory(platform::FarPtr{0, platform::kCtrlBreakInterrupt * 4});
    vector[0] = static_cast<uint8_t>(routine.offset), vector[1] = static_cast<uint8_t>(routine.offset >> 8);
    vector[2] = static_cast<uint8_t>(routine.segment), vector[3] = static_cast<uint8_t>(routine.segment >> 8);
    platform::SetVideoMode(m, platform::VideoMode::Graphics320x200);
    for (uint8_t i = 1; i <= 3; ++i) {
      *m.Memory(platform::kGraphicsMemory) = i;
      m.MemoryWritten(platform::kGraphicsMemory, 1);
    }
    const platform::ProgramMemory program = m.Program();
    *m.Memory(program.data) = 'x';
    static_cast<void>(platform::WriteHandle(m, platform::kStandardOutput, program.data, 1));
  });
  return outcome;
}

SDL_Event Key(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  return event;
}

TEST_F(WindowTest, PassesCtrlCAndCtrlBreakToTheEmulatedPc) {
  struct Case {
    const char* name;
    SDL_Event key;
    int exit_code, breaks;
  };
  const Case cases[] = {
      {"Ctrl+C", Key(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL), 255, 0},
      {"Ctrl+Pause", Key(SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_RCTRL), 0, 1},
      {"C alone", Key(SDLK_c, SDL_SCANCODE_C, KMOD_NONE), 0, 0},
      {"Pause alone", Key(SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_NONE), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto display = Open(640, 480);
    ASSERT_NE(display, nullptr);
    const KeyOutcome outcome = RunWithKeys(*display, {c.key});
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.breaks, c.breaks);
  }
}

TEST_F(WindowTest, ClosingTheWindowDuringTheRunEndsItWithCode130) {
  auto display = Open(640, 480);
  ASSERT_NE(display, nullptr);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  try {
    RunWithKeys(*display, {quit});
    ADD_FAILURE() << "the run went on";
  } catch (const host::RunAborted& aborted) {
    EXPECT_EQ(aborted.exit_code, 130);
  }
}

TEST_F(WindowTest, FinalScreenStaysUntilAKeyOrTheWindowClosesThenGivesTheExitCode) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  const SDL_Event space = Key(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE);
  for (SDL_Event end : {space, quit, close}) {
    auto display = Open(640, 480);
    ASSERT_NE(display, nullptr);
    Screen screen(VideoMode::Text80x25);
    display->OnPicture(screen.picture);
    SDL_PushEvent(&end);
    EXPECT_EQ(display->Finish(7), 7);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
}

// The program itself, its window loaded from the module, on the same X server: closed
// as a desktop closes it while the run goes on, the run ends at once with 130 and keeps
// none of its files.
class ProgramWindowTest : public SharpPassTest {};

TEST_F(ProgramWindowTest, ClosedDuringTheRunEndsItWith130AndKeepsNoFile) {
  if (kLeakChecked) GTEST_SKIP() << "Mesa's OpenGL under the leak checker";
  testing_files::Scratch scratch("window_test");
  // At a twentieth of the speed the run lasts minutes: the window is closed during it.
  testing_files::ChildSetup setup;
  setup.limit_seconds = 60;
  testing_files::IntroChild intro({"--display", "window", "--speed", "0.05", "--trace", scratch.Path("trace.txt")},
                                  setup);
  EXPECT_TRUE(intro.WaitUntil([&] { return testing_x::CloseShownWindows(display_, INTRO_PROGRAM) != 0; }))
      << intro.Wait();
  const testing_files::Ran ran = intro.Wait();
  EXPECT_EQ(ran.exit_code, 130) << ran;
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{});
}

// The program's window shows the desktop the desktop entry's class (its StartupWMClass,
// the application's id) and the program's icon, with its transparent corners.
TEST_F(ProgramWindowTest, CarriesTheDesktopEntrysClassAndTheIcon) {
  if (kLeakChecked) GTEST_SKIP() << "Mesa's OpenGL under the leak checker";
  testing_files::ChildSetup setup;
  setup.limit_seconds = 60;
  testing_files::IntroChild intro({"--display", "window", "--speed", "0.05"}, setup);
  testing_x::WindowLooks looks;
  EXPECT_TRUE(intro.WaitUntil([&] { return testing_x::LooksOfShownWindow(display_, INTRO_PROGRAM, looks); }))
      << intro.Wait();
  EXPECT_EQ(looks.res_class, INTRO_APP_ID);
  EXPECT_EQ(looks.res_name, INTRO_APP_ID);
  ASSERT_EQ(looks.icon_width, host::kWindowIconSize);
  ASSERT_EQ(looks.icon_height, host::kWindowIconSize);
  ASSERT_GE(looks.icon.size(), static_cast<size_t>(host::kWindowIconSize * host::kWindowIconSize));
  // Each pixel as the program's icon has it (RGBA), the corners clear, the middle opaque.
  for (size_t i = 0; i < static_cast<size_t>(host::kWindowIconSize * host::kWindowIconSize); ++i) {
    const uint8_t* rgba = &host::kWindowIcon[i * 4];
    const uint32_t argb = uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
    if (rgba[3] == 0) continue;  // a clear pixel's colour is nothing to keep
    ASSERT_EQ(looks.icon[i], argb) << "pixel " << i;
  }
  EXPECT_EQ(looks.icon.front() >> 24, 0u);
  EXPECT_EQ(looks.icon[host::kWindowIconSize * host::kWindowIconSize / 2 + host::kWindowIconSize / 2] >> 24, 0xFFu);
  testing_x::CloseShownWindows(display_, INTRO_PROGRAM);
  EXPECT_EQ(intro.Wait().exit_code, 130);
}

TEST(WindowCommandLine, WithoutAGraphicalDisplay) {
  ASSERT_NE(std::getenv("INTRO_BINARY"), nullptr);
  struct Case {
    const char* env;  // added to an environment without any display
    std::vector<std::string> args;
    int exit_code;
    const char* said;  // in the message on standard error
    size_t lines;      // on standard output
  };
  const Case cases[] = {
      // Asked for by name, the window fails at once and says why: not a usage fault.
      {"", {"--display", "window"}, 1, "neither DISPLAY nor WAYLAND_DISPLAY", 0},
      {"DISPLAY=:4242", {"--display", "window"}, 1, "DISPLAY=':4242'", 0},
      // Left to choose, the intro runs without one and writes its closing message.
      {"", {}, 0, "", 11},
      {"DISPLAY=:4242", {}, 0, "", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.env << "' intro " << (c.args.empty() ? "" : c.args[0]));
    testing_files::ChildSetup setup;
    setup.env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (*c.env != '\0') setup.env.push_back(c.env);
    setup.limit_seconds = 60;  // a window that opened where nobody sees it would wait for a key
    const testing_files::Ran run = testing_files::RunIntro(c.args, setup);
    EXPECT_EQ(run.exit_code, c.exit_code) << run;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.lines);
  }
}

}  // namespace
