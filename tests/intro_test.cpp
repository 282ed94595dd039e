#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "intro_sequence.h"
#include "logo_motion.h"
#include "pc_services.h"
#include "picture_trace.h"
#include "run.h"
#include "show_phases.h"
#include "support/chosen_stores.h"
#include "test_pc.h"
#include "vga_palettes.h"

namespace {

using intro::BounceLeg;
using intro::Box;
using intro::LogoBoxFromZoom;
using intro::LogoMotion;
using testing_pc::CaptureOutput;
using testing_pc::MachineSetup;

// The zoom in each of `frames` frames of a zoom phase: stepped at every third frame.
std::vector<double> ZoomPhase(LogoMotion& motion, bool grow, int frames) {
  std::vector<double> zooms;
  for (int f = 1; f <= frames; ++f) {
    if (f % 3 == 0) grow ? motion.ZoomInStep() : motion.ZoomOutStep();
    zooms.push_back(motion.zoom());
  }
  return zooms;
}

TEST(LogoMotion, ZoomBoxesFrameByFrame) {
  LogoMotion motion;
  motion.StartZoom();
  const std::vector<double> b = ZoomPhase(motion, true, 108);
  EXPECT_GE(b[107], 30.0);
  EXPECT_LT(b[104], 30.0);
  EXPECT_NEAR(b[107], 30.91268, 1e-5);
  const std::vector<double> e = ZoomPhase(motion, false, 99);  // E goes on from B's zoom
  EXPECT_LE(e[98], 1.0);
  EXPECT_GT(e[95], 1.0);
  EXPECT_NEAR(e[98], 0.95530, 1e-5);

  struct Row { char phase; int first, last; Box box; };
  const Row rows[] = {
      {'B', 1, 8, {157, 100, 163, 100}},  {'B', 9, 14, {156, 100, 164, 100}},
      {'B', 24, 26, {153, 99, 167, 101}}, {'B', 105, 107, {49, 73, 271, 127}},
      {'B', 108, 108, {38, 71, 282, 129}}, {'E', 1, 2, {38, 71, 282, 129}},
      {'E', 3, 5, {50, 74, 270, 126}},    {'E', 78, 83, {154, 100, 166, 100}},
      {'E', 93, 98, {157, 100, 163, 100}}, {'E', 99, 99, {158, 100, 162, 100}},
  };
  for (const Row& row : rows) {
    for (int f = row.first; f <= row.last; ++f) {
      const double zoom = row.phase == 'B' ? b[f - 1] : e[f - 1];
      EXPECT_EQ(LogoBoxFromZoom(zoom), row.box) << row.phase << " frame " << f;
    }
  }
  EXPECT_EQ(LogoBoxFromZoom(b[107]), intro::kHoldBox);
}

TEST(LogoMotion, BouncePathFromTheHoldBox) {
  LogoMotion motion;
  motion.StartHold();
  motion.StartBounce();
  struct Leg { BounceLeg leg; int16_t state; int last_frame; Box box_after; };
  const Leg legs[] = {{BounceLeg::ToLeftEdge, 0, 38, {0, 33, 244, 91}},
                      {BounceLeg::ToTop, 1, 67, {29, 4, 273, 62}},
                      {BounceLeg::ToRightEdge, 2, 114, {76, 51, 320, 109}},
                      {BounceLeg::BackToLeftEdge, 3, 190, {0, 127, 244, 185}},
                      {BounceLeg::ToBottom, 4, 205, {15, 142, 259, 200}},
                      {BounceLeg::BackUp, 5, 229, {39, 70, 283, 128}},
                      {BounceLeg::Done, 6, 230, {39, 70, 283, 128}}};
  int frame = 0;
  for (const Leg& leg : legs) {
    while (frame < leg.last_frame) {
      motion.BounceStep();
      ++frame;
      const Box box = motion.logo_box();
      ASSERT_EQ(box.x2 - box.x1 + 1, 245);
      ASSERT_EQ(box.y2 - box.y1 + 1, 59);
      ASSERT_EQ(motion.bounce_state(), leg.state) << "frame " << frame;
      ASSERT_EQ(motion.leg(), leg.leg) << "frame " << frame;
    }
    EXPECT_EQ(motion.logo_box(), leg.box_after) << "state " << leg.state;
  }
}

// The whole intro on a fresh machine.
struct WholeRun {
  explicit WholeRun(platform::StdoutKind kind, bool ctrl_c_at_frame_500 = false) {
    platform::PcSetup setup = MachineSetup(kind, &out);
    setup.cursor_row = 7;  // the prompt and cursor of the start screen, moved down
    setup.cursor_column = 12;
    pc = std::make_unique<platform::EmulatedPc>(setup);
    seen.on_picture = [this, ctrl_c_at_frame_500](const platform::Picture& p) {
      if (!p.presented) {
        if (!frame_times.empty() && text_back_us == 0 && p.mode == platform::VideoMode::Text80x25) {
          text_back_us = p.time_us;
        }
        return;
      }
      frame_times.push_back(p.time_us);
      host::AppendTraceLine(p, trace);
      for (int i = 0; i < 1280; ++i) top_rows_black = top_rows_black && p.graphics[i] == 0;
      if (ctrl_c_at_frame_500 && p.frame == 500) pc->PressCtrlC();
    };
    pc->AddObserver(&seen);
    exit_code = host::RunIntro(*pc);
  }
  CaptureOutput out;
  std::unique_ptr<platform::EmulatedPc> pc;
  testing_pc::Recorder seen;
  std::string trace;
  std::vector<uint64_t> frame_times;  // of each show frame
  uint64_t text_back_us = 0;          // when the text screen first shows after the show
  bool top_rows_black = true;
  int exit_code = -1;
};

std::string Message() {
  std::string all;
  for (const auto line : intro::kClosingMessage) all += std::string(line) + "\r\n";
  return all;
}

TEST(IntroSequence, ShowsSevenPhasesOfFixedLengthsMatchingTheCheckedInTrace) {
  const WholeRun run(platform::StdoutKind::File);
  EXPECT_EQ(run.exit_code, 0);
  std::map<char, int> frames;
  for (const auto& note : run.seen.notes) ++frames[note.empty() ? '?' : note[0]];
  const std::map<char, int> expected = {{'A', 100}, {'B', 108}, {'C', 200}, {'D', 230},
                                        {'E', 99},  {'F', 90},  {'G', 300}};
  EXPECT_EQ(frames, expected);
  for (size_t i = 0; i < intro::kShowPhases.size(); ++i) {  // as the compiler counted them
    EXPECT_EQ(frames[intro::kShowPhases[i].letter], static_cast<int>(intro::kPhaseFrames[i]));
  }
  EXPECT_TRUE(run.top_rows_black);
  std::ifstream file("tests/data/expected_trace.txt");
  ASSERT_TRUE(file) << "run from the source root";
  std::stringstream want;
  want << file.rdbuf();
  EXPECT_EQ(run.trace, want.str());
  // D's last frame repeats its box; E's first is one pixel left and one down of it.
  EXPECT_EQ(run.seen.notes[636], "D 39,70,283,128");
  EXPECT_EQ(run.seen.notes[637], "D 39,70,283,128");
  EXPECT_EQ(run.seen.notes[638], "E 38,71,282,129");
}

TEST(IntroSequence, WritesTheMessageToAFileAndRestoresTheScreen) {
  const WholeRun run(platform::StdoutKind::File);
  EXPECT_EQ(run.out.All(), Message());
  const uint8_t* text = run.pc->text();
  EXPECT_EQ(text[0], 'C');  // the start screen is back, the message not on it
  EXPECT_EQ(text[(7 * 80) * 2], ' ');
  EXPECT_EQ(run.pc->cursor().row, 7);
  EXPECT_EQ(run.pc->cursor().column, 0);
  EXPECT_EQ(run.pc->dac(), platform::DefaultTextPalette());  // not the one from before
  EXPECT_EQ(run.pc->cursor().start_line, 0);
  EXPECT_EQ(run.pc->cursor().end_line, 1);
  // The fades take their time: 75 waits of 5 ms, 75 of 0, 32 of 3; and a refresh a frame.
  EXPECT_EQ(run.seen.exit_time_us, 375000u + 96000u + intro::kShowFrames * 1000000u / 70u);
}

// The show's frames keep the 70 Hz clock: frame 1 comes as the fade-out's 75 steps of
// 5 ms end, frame n n - 1 refreshes later, and the text screen comes back once the last
// frame has had its refresh.
TEST(IntroSequence, FramesComeOnTheSeventyHertzClockFromTheFadesEnd) {
  const WholeRun run(platform::StdoutKind::File);
  constexpr uint64_t kFadeEndUs = 75 * 5000;
  const auto refresh_us = [](uint64_t k) { return k * 1000000 / 70; };  // when refresh k begins
  ASSERT_EQ(run.frame_times.size(), intro::kShowFrames);
  for (uint64_t n = 1; n <= intro::kShowFrames; ++n) {
    ASSERT_EQ(run.frame_times[n - 1], kFadeEndUs + refresh_us(n - 1)) << "frame " << n;
  }
  EXPECT_EQ(run.text_back_us, kFadeEndUs + refresh_us(intro::kShowFrames));
}

TEST(IntroSequence, OnTheConsoleTheMessageStartsAtColumnOneOfTheSavedRow) {
  const WholeRun run(platform::StdoutKind::Console);
  EXPECT_EQ(run.exit_code, 0);
  const uint8_t* text = run.pc->text();
  for (int line = 0; line < 11; ++line) {
    const std::string_view want = intro::kClosingMessage[line];
    std::string row;
    for (size_t i = 0; i < want.size(); ++i) row += static_cast<char>(text[((7 + line) * 80 + i) * 2]);
    EXPECT_EQ(row, want) << "line " << line + 1;
  }
  EXPECT_EQ(text[(7 * 80) * 2 + 1], 0x07);  // the restored screen's attributes stay
  EXPECT_EQ(run.pc->cursor().row, 18);
  EXPECT_EQ(run.pc->cursor().column, 0);
  EXPECT_EQ(run.out.writes.size(), 11u);  // a line at a time
}

TEST(IntroSequence, WatchersSeeEveryStepOfTheFades) {
  CaptureOutput out;
  platform::EmulatedPc pc(MachineSetup(platform::StdoutKind::File, &out));
  std::vector<std::pair<uint64_t, int>> text_pictures;  // time, DAC entry 7's red
  bool graphics_seen = false;
  testing_pc::Recorder seen;
  seen.on_picture = [&](const platform::Picture& p) {
    graphics_seen = graphics_seen || p.mode == platform::VideoMode::Graphics320x200;
    if (p.mode == platform::VideoMode::Text80x25 && !graphics_seen) {
      text_pictures.emplace_back(p.time_us, (*p.dac)[7 * 3]);
    }
  };
  pc.AddObserver(&seen);
  host::RunIntro(pc);
  // The start screen, then each of the 75 steps of the fade-out for its 5 ms.
  ASSERT_EQ(text_pictures.size(), 76u);
  EXPECT_EQ(text_pictures[0], std::make_pair(uint64_t{0}, 42));
  for (int step = 1; step <= 75; ++step) {
    EXPECT_EQ(text_pictures[step].first, (step - 1) * 5000u) << step;
    EXPECT_EQ(text_pictures[step].second, std::max(42 - step, 0)) << step;
  }
}

TEST(IntroSequence, CtrlCDuringTheShowEndsItWith255WhenTheMessageIsWritten) {
  const WholeRun device(platform::StdoutKind::Device, true);
  EXPECT_EQ(device.exit_code, 255);
  EXPECT_EQ(device.out.All(), "");
  EXPECT_EQ(device.seen.notes.size(), intro::kShowFrames);  // the show itself cannot be stopped
  EXPECT_EQ(device.pc->Vector(platform::kCtrlBreakInterrupt), platform::EmulatedPc::kDosBreakHandler);
  const WholeRun file(platform::StdoutKind::File, true);  // DOS never looks on a file write
  EXPECT_EQ(file.exit_code, 0);
  EXPECT_EQ(file.out.All(), Message());
}

}  // namespace
