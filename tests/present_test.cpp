// How pictures reach the screens: the fits of every output, and the pacer's rule of when
// a screen draws, on a clock of the test's own (the screen's sleeps move it on).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit.h"
#include "pacer.h"
#include "support/owned_picture.h"
#include "vga_palettes.h"

namespace {

using platform::Picture;
using platform::VideoMode;
using present::Rect;
using present::TerminalFit;

// ---- Fits -----------------------------------------------------------------------------

TEST(FitTest, Letterbox43IsTheLargestCentred4By3) {
  struct Case {
    int width, height;
    Rect rect;
  };
  const Case cases[] = {
      {1000, 600, {100, 0, 800, 600}}, {800, 800, {0, 100, 800, 600}},
      {640, 480, {0, 0, 640, 480}},    {1920, 1080, {240, 0, 1440, 1080}},
      {1366, 768, {171, 0, 1024, 768}}, {3, 3, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(present::Letterbox43(c.width, c.height), c.rect) << c.width << "x" << c.height;
}

// What a pass drawing at the output's size is given: the area, the whole factors that
// cover it, and the output pixels per dot.
TEST(FitTest, ScreensShowTheLargest4By3AreaWithTheFactorsThatCoverIt) {
  struct Case {
    const char* name;
    present::Fit fit;
    Rect area;
    present::Scale cover;
    double scale_x, scale_y;
  };
  const Case cases[] = {
      {"window, mode 13h", present::ScreenFit(1600, 1200, 320, 200), {0, 0, 1600, 1200}, {5, 6}, 5, 6},
      {"window, text", present::ScreenFit(1920, 1080, 720, 400), {240, 0, 1440, 1080}, {2, 3}, 2, 2.7},
      {"small page", present::ScreenFit(300, 300, 320, 200), {0, 37, 300, 225}, {1, 2}, 300 / 320.0, 225 / 200.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fit.area, c.area);
    EXPECT_EQ(c.fit.cover, c.cover);
    EXPECT_DOUBLE_EQ(c.fit.scale_x(), c.scale_x);
    EXPECT_DOUBLE_EQ(c.fit.scale_y(), c.scale_y);
  }
}

TEST(FitTest, PixelTerminalsTakeTheLargestWholeScaleCentredAboveTheLastRow) {
  struct Case {
    present::TerminalSize size;
    TerminalFit expected;
    int column, row, x_offset, y_offset;
  };
  const Case cases[] = {
      {{80, 25, 8, 16}, {80, 25, 8, 16, {160, 72, 320, 240}}, 20, 4, 0, 8},
      {{160, 50, 8, 16}, {160, 50, 8, 16, {160, 32, 960, 720}}, 20, 2, 0, 0},  // 1280x784: three times
      {{120, 40, 6, 13}, {120, 40, 6, 13, {40, 13, 640, 480}}, 6, 1, 4, 0},    // 720x507
      {{80, 24, 0, 0}, {80, 24, 8, 16, {160, 64, 320, 240}}, 20, 4, 0, 0},     // no pixel size: 8x16 cells
      {{30, 10, 7, 15}, {30, 10, 7, 15, {15, 0, 180, 135}}, 2, 0, 1, 0},       // below 320x240: the largest 4:3
      {{1, 1, 1, 1}, {1, 1, 1, 1, {0, 0, 4, 3}}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.columns << "x" << c.size.rows);
    const TerminalFit fit = present::PixelFit(c.size);
    EXPECT_EQ(fit, present::PixelFit(c.size, present::PixelLimit{}));
    EXPECT_EQ(fit, c.expected);
    EXPECT_EQ(fit.column(), c.column);
    EXPECT_EQ(fit.row(), c.row);
    EXPECT_EQ(fit.x_offset(), c.x_offset);
    EXPECT_EQ(fit.y_offset(), c.y_offset);
  }
}

// Within the terminal's own limit on a picture (its offset into its first cell counted, as
// a sixel image starts at the cell's corner), and never beyond 7680x4320.
TEST(FitTest, PixelTerminalsStayWithinTheirLimit) {
  struct Case {
    const char* what;
    present::TerminalSize size;
    present::PixelLimit limit;
    present::Rect area;
  };
  const Case cases[] = {
      // 1596x1183: 1280x960 would fit, but not xterm's 1000x1000.
      {"full-screen xterm", {266, 92, 6, 13}, {1000, 1000}, {318, 231, 960, 720}},
      {"the same with no limit told", {266, 92, 6, 13}, {}, {158, 111, 1280, 960}},
      // 960x768: 960x720 at (0,24) is 8 rows into its cell, 728 rows of image.
      {"a limit the offset oversteps", {120, 49, 8, 16}, {960, 727}, {160, 144, 640, 480}},
      // 80000x24000 pixels: 7680x5760 is too high, 5760x4320 and 5440x4080 overstep with
      // their offsets (840 and 960 rows into a cell).
      {"cells of 1000x1000 pixels", {80, 25, 1000, 1000}, {}, {37440, 10080, 5120, 3840}},
      // The largest 4:3 within 293x185 (the limit less what an offset into a cell may add).
      {"a limit below 320x240", {80, 25, 8, 16}, {300, 200}, {198, 100, 244, 183}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TerminalFit fit = present::PixelFit(c.size, c.limit);
    EXPECT_EQ(fit.area, c.area);
    const present::PixelLimit most;
    EXPECT_LE(fit.x_offset() + fit.area.w, std::min(c.limit.width, most.width));
    EXPECT_LE(fit.y_offset() + fit.area.h, std::min(c.limit.height, most.height));
  }
}

TEST(FitTest, HalfBlocksAreFourByThreeCentredAndClassic80x25) {
  // In half cells: a cell is one pixel wide and two high.
  struct Case {
    int columns, rows;
    int left, top, width, height;  // in cells
  };
  const Case cases[] = {
      {80, 25, 0, 0, 80, 25},  // the plasma's own grid
      {80, 24, 8, 0, 64, 24},
      {160, 50, 13, 0, 133, 50},
      {40, 50, 0, 17, 40, 15},       // narrow: width decides
      {400, 150, 66, 25, 267, 100},  // never more than a pixel per half cell
      {1, 1, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const TerminalFit expected{c.columns, c.rows, 1, 2, {c.left, 2 * c.top, c.width, 2 * c.height}};
    EXPECT_EQ(present::HalfBlockFit(c.columns, c.rows), expected) << c.columns << "x" << c.rows;
  }
  // Everywhere: inside the terminal, centred, 4:3 to within a cell, as large as it can be.
  for (int columns = 1; columns <= 400; ++columns) {
    for (int rows = 1; rows <= 150; ++rows) {
      if (columns == 80 && rows == 25) continue;
      const TerminalFit f = present::HalfBlockFit(columns, rows);
      const int left = f.column(), top = f.row(), width = f.area.w, height = f.area.h / 2;
      ASSERT_EQ(f.y_offset(), 0);
      ASSERT_TRUE(width >= 1 && height >= 1 && left + width <= columns && top + height <= rows);
      ASSERT_LE(std::abs(2 * left + width - columns), 1);
      ASSERT_LE(std::abs(2 * top + height - rows), 1);
      ASSERT_LE(height, 100);
      ASSERT_LE(std::abs(3 * width - 8 * height), 8) << columns << "x" << rows;
      ASSERT_TRUE(height == rows || height == 100 || width == columns) << columns << "x" << rows;
    }
  }
}

// ---- The pacer ------------------------------------------------------------------------

// A screen the test owns at `time_us`, its text cells blank.
struct Shown : testing_support::OwnedPicture {
  Shown(VideoMode mode, uint64_t time_us, bool cursor = false) : OwnedPicture(mode) {
    picture.time_us = time_us;
    picture.cursor.disabled = !cursor;
    platform::FillBlankCells(text.data(), text.size());
  }
};

// The show's frames: mode 13h, one a refresh from `first_us`, numbered from 1.
std::vector<Shown> Frames(int count, uint64_t first_us = 0) {
  std::vector<Shown> frames;
  frames.reserve(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    Shown& s = frames.emplace_back(VideoMode::Graphics320x200, first_us + static_cast<uint64_t>(n) * 1000000 / 70);
    s.picture.presented = true;
    s.picture.frame = static_cast<uint32_t>(n + 1);
  }
  return frames;
}

struct Drawing {
  uint32_t frame;
  uint64_t time_us;       // the moment it was drawn for
  double real_us;         // on the test's clock, from its start
  raster::Phases phases;  // of its text's cursor and characters then
};

// A screen on a clock of the test's own: a wait moves the clock to its end (while the
// screen is not ready, a millisecond at most), a drawing takes `draw_us` of it. It may be
// made not ready, or to want pictures drawn however late.
class TestScreen final : public present::LiveScreen {
 public:
  void Wait(Clock::time_point until) override {
    if (!Ready()) until = std::min(until, now_ + std::chrono::milliseconds(1));
    if (until > now_) now_ = until;
    if (ready_after_waits > 0) --ready_after_waits;
  }
  Clock::time_point Now() override { return now_; }
  bool Ready() override { return ready_after_waits == 0; }
  bool MustDraw(const Picture& picture) override { return must_draw_frames && picture.frame % 2 == 0; }
  void Draw(const Picture& picture, uint64_t time_us) override {
    drawings.push_back({picture.frame, time_us, RealUs(), raster::PhasesAt(raster::WhatBlinks(picture), time_us)});
    now_ += std::chrono::microseconds(draw_us);
  }
  double RealUs() const { return std::chrono::duration<double, std::micro>(now_ - start_).count(); }
  // The clock stands still while the process is stopped... or does not: it jumps on.
  void Jump(int64_t us) { now_ += std::chrono::microseconds(us); }

  std::vector<Drawing> drawings;
  int64_t draw_us = 0;
  int ready_after_waits = 0;      // not ready until that many more waits
  bool must_draw_frames = false;  // the even frames are to be drawn however late

 private:
  Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
  Clock::time_point now_ = start_;
};

std::vector<uint32_t> FramesDrawn(const TestScreen& screen) {
  std::vector<uint32_t> frames;
  for (const Drawing& d : screen.drawings) frames.push_back(d.frame);
  return frames;
}

// Pictures that come in time are drawn at their times, each once.
TEST(RealTimePacerTest, DrawsEveryPictureInTimeAtItsTime) {
  for (const double speed : {1.0, 2.5}) {
    SCOPED_TRACE(speed);
    TestScreen screen;
    screen.draw_us = 2000;
    present::RealTimePacer pacer(screen, speed);
    std::vector<Shown> frames = Frames(20, 500000);
    for (const Shown& f : frames) pacer.OnPicture(f.picture);
    pacer.OnExit(frames.back().picture.time_us + 14285);
    ASSERT_EQ(screen.drawings.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(screen.drawings[k].frame, frames[k].picture.frame);
      EXPECT_EQ(screen.drawings[k].time_us, frames[k].picture.time_us);
      // The first starts the clock; each later one waits for its time.
      const double due = static_cast<double>(frames[k].picture.time_us - frames[0].picture.time_us) / speed;
      EXPECT_NEAR(screen.drawings[k].real_us, due, 1) << k;
    }
  }
}

// A host too slow to draw every picture draws those that stand when it is free: the clock
// keeps its pace, no picture is drawn after the next one's time, and none twice.
TEST(RealTimePacerTest, ASlowScreenSkipsPicturesAndKeepsThePace) {
  struct Case {
    int64_t draw_us;
    bool must_draw;  // the even frames must be drawn
  };
  for (const Case c : {Case{20000, false}, Case{35000, false}, Case{20000, true}}) {
    SCOPED_TRACE(testing::Message() << c.draw_us << " us a drawing" << (c.must_draw ? ", even frames owed" : ""));
    TestScreen screen;
    screen.draw_us = c.draw_us;
    screen.must_draw_frames = c.must_draw;
    present::RealTimePacer pacer(screen, 1.0);
    std::vector<Shown> frames = Frames(70);
    for (const Shown& f : frames) pacer.OnPicture(f.picture);
    const uint64_t end_us = 1000000;
    pacer.OnExit(end_us);

    const std::vector<uint32_t> drawn = FramesDrawn(screen);
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front(), 1u) << "the first picture starts the clock";
    EXPECT_EQ(drawn.back(), 70u) << "the last picture stands to the end";
    EXPECT_LT(drawn.size(), frames.size()) << "nothing was skipped";
    for (size_t k = 1; k < drawn.size(); ++k) ASSERT_GT(drawn[k], drawn[k - 1]) << "drawn twice or out of order";
    for (const Drawing& d : screen.drawings) {
      if (c.must_draw || d.frame == 70) continue;
      // It still stood when it was drawn: the next picture was not due yet.
      ASSERT_LT(d.real_us, static_cast<double>(frames[d.frame].picture.time_us)) << "frame " << d.frame;
    }
    if (c.must_draw) {
      for (uint32_t f = 2; f <= 70; f += 2) EXPECT_NE(std::find(drawn.begin(), drawn.end(), f), drawn.end()) << f;
    } else {
      // About one picture per drawing's time, and the run's time is the clock's: over by
      // the drawing under way at the end and the last picture's at most.
      EXPECT_NEAR(static_cast<double>(drawn.size()), 1e6 / static_cast<double>(c.draw_us), 3);
      EXPECT_LE(screen.RealUs(), static_cast<double>(end_us + 2 * c.draw_us));
    }
  }
}

// While no new picture comes, text is drawn again at each change of what blinks in it.
TEST(RealTimePacerTest, TextIsDrawnAgainWhenItsCursorOrCharactersBlink) {
  struct Case {
    const char* name;
    bool cursor, blinking_character, blink_bit;
    size_t drawings;  // over a second from time 0: phases of 8 refreshes, 16 with no cursor
  };
  const Case cases[] = {
      {"cursor", true, false, true, 9},        // 70 / 8 phases
      {"characters", false, true, true, 5},    // 70 / 16
      {"both", true, true, true, 9},
      {"nothing blinks", false, false, true, 1},
      {"bit 7 is intensity", false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown text(VideoMode::Text80x25, 0, c.cursor);
    if (c.blinking_character) text.text[2 * 100 + 1] = 0x87;
    text.picture.blink = c.blink_bit;
    TestScreen screen;
    present::RealTimePacer pacer(screen, 1.0);
    pacer.OnPicture(text.picture);
    pacer.OnExit(1000000);
    ASSERT_EQ(screen.drawings.size(), c.drawings);
    for (size_t k = 1; k < screen.drawings.size(); ++k) {
      const Drawing& d = screen.drawings[k];
      EXPECT_NE(d.phases, screen.drawings[k - 1].phases) << k;
      // Drawn at the refresh the phase changes on.
      EXPECT_EQ(d.time_us, raster::NextPhaseChange(raster::WhatBlinks(text.picture), screen.drawings[k - 1].time_us));
    }
  }
}

// A screen that is not ready lets its moments pass: the picture is drawn once it is, if it
// still stands; one that stops standing first is skipped; the last, however late.
TEST(RealTimePacerTest, AScreenNotReadyDrawsThePictureStandingWhenItIs) {
  TestScreen screen;
  present::RealTimePacer pacer(screen, 1.0);
  std::vector<Shown> frames = Frames(4);
  frames[1].picture.time_us = 100000;
  frames[2].picture.time_us = 100001;
  frames[3].picture.time_us = 200000;
  screen.ready_after_waits = 3;
  pacer.OnPicture(frames[0].picture);
  pacer.OnPicture(frames[1].picture);  // the first drawn late, then the second in time
  screen.ready_after_waits = 1000;
  pacer.OnPicture(frames[2].picture);
  pacer.OnPicture(frames[3].picture);  // the third never: its time is over
  screen.ready_after_waits = 2;
  pacer.OnExit(200000);
  EXPECT_EQ(FramesDrawn(screen), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_GT(screen.drawings[0].real_us, 0);
  EXPECT_LT(screen.drawings[0].real_us, 100000);
}

// One frame of the show per refresh of a 60 Hz monitor: every frame drawn, a monitor's
// refresh apart, the emulated clock slowed to match; text keeps the VGA's time.
TEST(RealTimePacerTest, PacedByTheMonitorEveryFrameIsDrawnARefreshApart) {
  TestScreen screen;
  screen.draw_us = 3000;
  const double monitor_us = 1e6 / 60;
  present::RealTimePacer pacer(screen, 1.0, monitor_us);
  std::vector<Shown> frames = Frames(30);
  for (const Shown& f : frames) pacer.OnPicture(f.picture);
  pacer.OnExit(frames.back().picture.time_us + 14285);
  ASSERT_EQ(FramesDrawn(screen).size(), frames.size());
  for (size_t k = 1; k < frames.size(); ++k) {
    EXPECT_EQ(screen.drawings[k].frame, k + 1);
    EXPECT_NEAR(screen.drawings[k].real_us - screen.drawings[k - 1].real_us, monitor_us, 2) << k;
  }

  // A host slower than the monitor slows the show further instead of skipping.
  TestScreen slow;
  slow.draw_us = 25000;
  present::RealTimePacer slow_pacer(slow, 1.0, monitor_us);
  for (const Shown& f : frames) slow_pacer.OnPicture(f.picture);
  EXPECT_EQ(FramesDrawn(slow).size(), frames.size());
}

// After a stop the clock goes on from where it was: nothing is skipped for the time the
// process was stopped.
TEST(RealTimePacerTest, ResumedTheClockGoesOnFromWhereItStopped) {
  TestScreen screen;
  present::RealTimePacer pacer(screen, 1.0);
  std::vector<Shown> frames = Frames(10);
  for (int k = 0; k < 5; ++k) pacer.OnPicture(frames[k].picture);
  screen.Jump(5000000);  // five seconds stopped
  pacer.Resume();
  for (int k = 5; k < 10; ++k) pacer.OnPicture(frames[k].picture);
  EXPECT_EQ(FramesDrawn(screen).size(), 10u);
}

class CountingScreen final : public present::Screen {
 public:
  void Draw(const Picture& picture, uint64_t time_us) override { drawn.emplace_back(picture.frame, time_us); }
  std::vector<std::pair<uint32_t, uint64_t>> drawn;
};

// A screen that draws only changes draws a picture once, again when it blinks or the
// screen lost it; one that draws every moment (a recording) draws each moment.
TEST(PacerTest, DrawsChangesOrEveryMoment) {
  Shown graphics(VideoMode::Graphics320x200, 0);
  graphics.picture.frame = 1;
  Shown text(VideoMode::Text80x25, 50000, true);
  text.picture.frame = 2;

  CountingScreen changes;
  present::Pacer pacer(changes);
  EXPECT_FALSE(pacer.Moment(0)) << "nothing stands yet";
  pacer.Hold(graphics.picture);
  EXPECT_TRUE(pacer.Moment(0));
  EXPECT_FALSE(pacer.Moment(40000));
  EXPECT_EQ(pacer.NextChange(40000), present::kNever);
  pacer.Lost();
  EXPECT_TRUE(pacer.Moment(40000));
  pacer.Hold(text.picture);
  EXPECT_TRUE(pacer.Moment(50000));
  EXPECT_FALSE(pacer.Moment(100000)) << "the cursor's phase is the same";
  EXPECT_EQ(pacer.NextChange(100000), 114286u);
  EXPECT_TRUE(pacer.Moment(114286));
  EXPECT_EQ(changes.drawn, (std::vector<std::pair<uint32_t, uint64_t>>{{1, 0}, {1, 40000}, {2, 50000}, {2, 114286}}));

  CountingScreen every;
  present::Pacer recording(every, present::Pacer::Draws::EveryMoment);
  present::MomentClock clock(20000, 1);
  recording.Hold(graphics.picture);
  clock.RunUntil(text.picture.time_us, [&](uint64_t moment) { recording.Moment(moment); });
  recording.Hold(text.picture);
  clock.RunUntil(90000, [&](uint64_t moment) { recording.Moment(moment); });
  EXPECT_EQ(every.drawn, (std::vector<std::pair<uint32_t, uint64_t>>{{1, 0}, {1, 20000}, {1, 40000}, {2, 60000}, {2, 80000}}));
}

}  // namespace
