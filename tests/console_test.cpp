/*
 * Runs the console helpers (palette fades, text screen, standard output, Ctrl-Break guard) against
 * an emulated PC and checks what they leave in its DAC, text memory, cursor, vectors and captured
 * writes. The fader tests observe through a hooked wait interrupt: each wait records its length
 * and the palette at that moment, so one list gives the timing and the other the picture step by
 * step. The output tests compare the size of each write as well as the joined bytes. The guard
 * tests raise Ctrl-Break and then make the machine run, since the press is acted on only then.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "break_guard.h"
#include "fader.h"
#include "pc_services.h"
#include "test_pc.h"
#include "text_screen.h"

namespace {

using platform::EmulatedPc;
using platform::FarPtr;
using platform::Registers;
using testing_pc::CaptureOutput;
using testing_pc::MachineSetup;

// A machine whose int 15h is hooked: every wait the fader asks for is recorded, with the
// DAC as it stood then.
class ConsoleTest : public ::testing::Test {
 protected:
  // The handler only records and returns. It captures the fixture, whose vectors are already built
  // when this body runs, though they are declared after the machine.
  ConsoleTest() {
    const FarPtr hook = pc.PlaceRoutine([this](Registers& r) {
      waits.push_back({r.cx, r.dx});
      dacs.push_back(pc.dac());
    });
    platform::SetInterruptVector(pc, platform::kSystemInterrupt, hook);
  }
  // Entry 0 gets the three given components and the other 255 entries become black. The index is
  // set once, as the DAC advances by itself after each component; entry0 must hold at least three
  // values.
  void LoadDac(const std::vector<uint8_t>& entry0) {
    pc.Out(platform::kDacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) pc.Out(platform::kDacData, i < 3 ? entry0[i] : 0);
  }

  // Declared before the machine, which is set up with its address and so must be destroyed first.
  CaptureOutput out;
  EmulatedPc pc{MachineSetup(platform::StdoutKind::File, &out)};
  console::Fader fader{pc};
  std::vector<std::pair<uint16_t, uint16_t>> waits;
  std::vector<platform::DacImage> dacs;
};

TEST_F(ConsoleTest, WaitMsPassesMicrosecondsInCxDx) {
  struct Case { uint16_t ms, cx, dx; };
  // The count is 32 bits, high word in CX: 66 ms is 66000 = 101D0h, so CX is 1 and DX is 01D0h.
  // The largest argument, 65535, gives 03E7FC18h, which shows that the product is not cut to 16
  // bits.
  for (const Case& c : {Case{0, 0, 0}, Case{66, 0x0001, 0x01D0}, Case{65535, 0x03E7, 0xFC18}}) {
    waits.clear();
    fader.WaitMs(c.ms);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].first, c.cx) << c.ms;
    EXPECT_EQ(waits[0].second, c.dx) << c.ms;
  }
}

TEST_F(ConsoleTest, FadeOutTakes75StepsToBlackEachWithItsWait) {
  // With a wait of 0 the interrupt is still called at each step, so the count stays 75.
  for (const uint16_t ms : {5, 0}) {
    waits.clear();
    dacs.clear();
    pc.Out(platform::kDacWriteIndex, 0);  // a full 6-bit palette
    for (int i = 0; i < 768; ++i) pc.Out(platform::kDacData, static_cast<uint8_t>(i % 64));
    const platform::DacImage before = pc.dac();
    fader.FadeOut(ms);
    ASSERT_EQ(waits.size(), 75u) << ms;
    EXPECT_EQ(waits[0].second, ms * 1000);
    EXPECT_EQ(fader.saved_palette(), before);
    // Component 191 starts at 191 % 64 = 63, the brightest value, and drops by one before the
    // first wait. It therefore reaches 0 at step 63, and the remaining 12 steps hold black.
    EXPECT_EQ(dacs[0][63 * 3 + 2], before[63 * 3 + 2] - 1);  // after step 1
    EXPECT_EQ(dacs[62], platform::DacImage{});                 // black from step 63
    EXPECT_EQ(fader.work_palette(), platform::DacImage{});
    EXPECT_EQ(pc.dac(), platform::DacImage{});
  }
}

TEST_F(ConsoleTest, FadeInRaisesEachComponentToItsSavedValueAndEndsExact) {
  LoadDac({0, 21, 63});
  fader.FadeOut(0);
  waits.clear();
  dacs.clear();
  fader.FadeIn(3);
  ASSERT_EQ(waits.size(), 32u);
  EXPECT_EQ(waits[0].second, 3000);
  // Each component climbs by one a step and stops at its saved value: 21 is reached at step 21,
  // while 63 has only got to 32 when the steps run out.
  for (int step = 1; step <= 32; ++step) {
    const auto& dac = dacs[step - 1];
    EXPECT_EQ(dac[0], 0) << step;
    EXPECT_EQ(dac[1], std::min(step, 21)) << step;
    EXPECT_EQ(dac[2], step) << step;
  }
  EXPECT_EQ(pc.dac()[2], 63);  // the final write
  // The last jump from 32 to 63 goes to the DAC from the saved palette; the work palette keeps the
  // value of the last step.
  EXPECT_EQ(fader.work_palette()[2], 32);
  EXPECT_EQ(pc.dac(), fader.saved_palette());
}

TEST_F(ConsoleTest, FadeInWithNothingSavedOrFromBlackStaysBlack) {
  LoadDac({10, 20, 30});
  // The saved palette starts out all zero, so this fade replaces the loaded colours with black.
  fader.FadeIn(0);  // no FadeOut yet
  EXPECT_EQ(pc.dac(), platform::DacImage{});
  fader.FadeOut(0);  // on an already black display
  fader.FadeIn(0);
  EXPECT_EQ(pc.dac(), platform::DacImage{});
}

TEST(TextScreen, SavesAndRestoresEveryByteAndTheCursorRow) {
  CaptureOutput out;
  platform::PcSetup setup = MachineSetup(platform::StdoutKind::File, &out);
  // 13 is odd, so any 256 bytes in a row all differ, and a shifted or partly copied screen would
  // not compare equal.
  for (uint32_t i = 0; i < platform::kTextBytes; ++i) setup.text_screen[i] = static_cast<uint8_t>(i * 13 + 1);
  EmulatedPc pc(setup);
  platform::ProgramHeap heap(pc.Program());
  console::TextScreen screen(pc);
  screen.SaveTextScreen(heap);
  platform::SetVideoMode(pc, platform::VideoMode::Text80x25);
  screen.RestoreTextScreen();
  EXPECT_EQ(std::memcmp(pc.text(), setup.text_screen.data(), platform::kTextBytes), 0);

  // The BIOS counts rows and columns from 0, the console calls from 1: BIOS row 24 is row 25, and
  // GotoXY's column 1 is column 0.
  struct Row { uint8_t bios_row, saved_row; };
  for (const Row& c : {Row{0, 1}, Row{24, 25}}) {
    platform::SetCursorPosition(pc, {c.bios_row, 33});
    EXPECT_EQ(screen.CursorRow(), c.saved_row);
    screen.GotoXY(1, c.saved_row);
    EXPECT_EQ(pc.cursor().row, c.bios_row);
    EXPECT_EQ(pc.cursor().column, 0);
  }
  screen.CursorOff();
  EXPECT_FALSE(pc.cursor().Visible());
  screen.CursorOn();
  EXPECT_TRUE(pc.cursor().Visible());
  EXPECT_EQ(pc.cursor().start_line, 0);
  EXPECT_EQ(pc.cursor().end_line, 1);
}

TEST(StandardOutput, ADeviceGetsEachLineAtItsEndAFileGets128ByteBlocks) {
  const std::string line(50, 'x');  // 52 bytes with CR LF
  struct Case { platform::StdoutKind kind; std::vector<size_t> writes; };
  // Three lines of 52 bytes and an empty one of 2 make 158 bytes. A file gets them as 128 + 30,
  // the first block ending 24 bytes into the third line; a device gets one write a line.
  for (const Case& c : {Case{platform::StdoutKind::Device, {52, 52, 52, 2}},
                        Case{platform::StdoutKind::File, {128, 30}}}) {
    CaptureOutput out;
    EmulatedPc pc(MachineSetup(c.kind, &out));
    console::StandardOutput output(pc);
    output.Open();
    for (int i = 0; i < 3; ++i) output.WriteLine(line);
    output.WriteLine("");
    output.Close();
    std::vector<size_t> sizes;
    for (const auto& w : out.writes) sizes.push_back(w.size());
    EXPECT_EQ(sizes, c.writes);
    EXPECT_EQ(out.All(), line + "\r\n" + line + "\r\n" + line + "\r\n\r\n");
  }
}

TEST(StandardOutput, AfterAFailedWriteNothingMoreIsWritten) {
  struct Case { const char* name; platform::StdoutKind kind; size_t limit; size_t written; };
  // The limit is on the total taken. The file's first block of 128 is cut at 100, which counts as
  // failure and stops the rest; the device takes 52 + 8 bytes and no failure is recorded.
  const Case cases[] = {
      {"short write to a file", platform::StdoutKind::File, 100, 100},
      {"short write to a device is no failure", platform::StdoutKind::Device, 60, 60},
  };
  for (const Case& c : cases) {
    CaptureOutput out;
    out.limit = c.limit;
    EmulatedPc pc(MachineSetup(c.kind, &out));
    console::StandardOutput output(pc);
    output.Open();
    for (int i = 0; i < 5; ++i) output.WriteLine(std::string(50, 'y'));
    output.Close();
    EXPECT_EQ(out.All().size(), c.written) << c.name;
    EXPECT_EQ(output.failed(), c.kind == platform::StdoutKind::File) << c.name;
  }
  CaptureOutput refused;
  refused.fail_with = EPIPE;
  EmulatedPc pc(MachineSetup(platform::StdoutKind::Device, &refused));
  console::StandardOutput output(pc);
  output.Open();
  output.WriteLine("a");
  EXPECT_TRUE(output.failed());
  // The sink would accept data again, but the failure is remembered, so the second line is not
  // even tried.
  refused.fail_with = 0;
  output.WriteLine("b");
  EXPECT_EQ(refused.All(), "");
}

class BreakGuardTest : public ::testing::Test {
 protected:
  CaptureOutput out;
  EmulatedPc pc{MachineSetup(platform::StdoutKind::Device, &out)};
  console::BreakGuard guard{pc};
};

TEST_F(BreakGuardTest, InstallAndRemoveLeaveTheVectorAsItWas) {
  const FarPtr original = pc.Vector(platform::kCtrlBreakInterrupt);
  guard.RemoveBreakGuard();  // never installed
  EXPECT_EQ(pc.Vector(platform::kCtrlBreakInterrupt), original);
  guard.InstallBreakGuard();
  EXPECT_EQ(pc.Vector(platform::kCtrlBreakInterrupt), guard.handler());
  // Saving again here would store the guard's own handler as the original, and removal could then
  // no longer bring the first vector back.
  guard.InstallBreakGuard();  // a second install keeps the first saved vector
  EXPECT_EQ(guard.saved_break_vector(), original);
  guard.RemoveBreakGuard();
  EXPECT_EQ(pc.Vector(platform::kCtrlBreakInterrupt), original);
  // Stands for a vector someone else set after the removal; a second removal must not overwrite it
  // with the old saved one.
  platform::SetInterruptVector(pc, platform::kCtrlBreakInterrupt, FarPtr{0x4444, 0x10});
  guard.RemoveBreakGuard();  // already removed: changes nothing
  EXPECT_EQ(pc.Vector(platform::kCtrlBreakInterrupt), (FarPtr{0x4444, 0x10}));
}

TEST_F(BreakGuardTest, CtrlBreakGoesNoFurtherThanTheHandler) {
  int previous_calls = 0;
  const FarPtr previous = pc.PlaceRoutine([&](Registers&) { ++previous_calls; });
  platform::SetInterruptVector(pc, platform::kCtrlBreakInterrupt, previous);
  guard.InstallBreakGuard();
  *pc.Memory(platform::kBiosBreakFlag) = 0x7F;  // every bit but the break flag
  pc.PressCtrlBreak();
  platform::ReadCursorPosition(pc);  // the next moment the machine runs
  // Bit 7, the break flag, is clear, and the byte differs from the 7Fh put there, so the handler
  // did run.
  EXPECT_EQ(*pc.Memory(platform::kBiosBreakFlag), 0x0E);
  EXPECT_EQ(previous_calls, 0);
  // The same press now reaches the previous routine, which shows that the zero count above was the
  // guard's doing.
  guard.RemoveBreakGuard();
  pc.PressCtrlBreak();
  platform::ReadCursorPosition(pc);
  EXPECT_EQ(previous_calls, 1);
}

TEST_F(BreakGuardTest, WithTheGuardInPlaceDosNeverHearsOfTheBreak) {
  const int code = pc.Run([&](platform::Pc& machine) {
    guard.InstallBreakGuard();
    pc.PressCtrlBreak();
    console::StandardOutput output(machine);
    output.Open();
    // Written through DOS with the break already pressed. On a device the line goes out at its
    // end, so the test needs no Close to see it.
    output.WriteLine("still here");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.All(), "still here\r\n");
}

}  // namespace
