/*
 * Drives the emulated PC from the outside and checks the state a program or a screen would see.
 * Apart from the code page table, each test builds a CaptureOutput, makes an EmulatedPc from a
 * MachineSetup that names what handle 1 is, and then pokes ports, calls the BIOS and DOS wrappers,
 * or passes a program to Run. Results are read back from the DAC, text memory, cursor, clock, exit
 * code and the bytes that reached the host. The output is declared before the machine that holds
 * its address, so it outlives it. Time is virtual, and key presses wait until the program does
 * something that lets them in.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "cp437.h"
#include "emulated_pc.h"
#include "pc_services.h"
#include "test_pc.h"
#include "vga_palettes.h"

namespace {

using platform::EmulatedPc;
using platform::FarPtr;
using platform::HandleKind;
using platform::StdoutKind;
using platform::VideoMode;
using testing_pc::CaptureOutput;
using testing_pc::DosWrite;
using testing_pc::MachineSetup;

// Nine bytes from index 254 fill three entries: 254 gets 1, 2, 3, 255 gets 4, 5, 6 and 0 gets 7,
// 8, 9. Entry n starts at byte n * 3 of dac(), so offset 254 * 3 + 2 holds the third component, 3.
// Reading from 255 has to wrap in the same way.
TEST(Dac, IndexAdvancesAfterEveryThirdDataByteForWritesAndReads) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::File, &out));
  pc.Out(platform::kDacWriteIndex, 254);
  for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) pc.Out(platform::kDacData, v);  // 254, 255, wraps to 0
  EXPECT_EQ(pc.dac()[254 * 3 + 2], 3);
  EXPECT_EQ(pc.dac()[255 * 3], 4);
  EXPECT_EQ(pc.dac()[0], 7);
  pc.Out(platform::kDacReadIndex, 255);
  const uint8_t expected[] = {4, 5, 6, 7, 8, 9};
  for (uint8_t e : expected) EXPECT_EQ(pc.In(platform::kDacData), e);
  pc.Out(platform::kDacWriteIndex, 10);
  // 0xFF masked to six bits is 63. The two zeros after it complete the entry, so the check does
  // not depend on how a partly written entry is held.
  pc.Out(platform::kDacData, 0xFF);  // six bits reach the DAC
  pc.Out(platform::kDacData, 0);
  pc.Out(platform::kDacData, 0);
  EXPECT_EQ(pc.dac()[30], 63);
}

// The overload of Out that takes a whole run must leave the same state as single writes, including
// state that dac() does not show. In the run, 1, C2h, 3 fill entry 254 as 1, 2, 3, and 4, 5 begin
// entry 255. The 46h completes it as 6 although two writes to other ports came between. The 7 then
// begins entry 0, but index 10 is set before its other components arrive.
TEST(Dac, ARunOfPortWritesDoesWhatTheWritesOneByOneDo) {
  using platform::PortWrite;
  // Entries completed across the wrap (the first as an index and its three components, one
  // with bits above the six), one left partly written around writes to other ports (the
  // read index, the diagnostic port), then one left partly written at the end.
  const PortWrite run[] = {
      {platform::kDacWriteIndex, 254}, {platform::kDacData, 1},     {platform::kDacData, 0xC2},
      {platform::kDacData, 3},         {platform::kDacData, 4},     {platform::kDacData, 5},
      {platform::kDacReadIndex, 254},  {platform::kDiagnosticPort, 'x'}, {platform::kDacData, 0x46},
      {platform::kDacData, 7},         {platform::kDacWriteIndex, 10},   {platform::kDacData, 8},
      {platform::kDacData, 9},
  };
  CaptureOutput out;
  EmulatedPc by_run(MachineSetup(StdoutKind::File, &out)), one_by_one(MachineSetup(StdoutKind::File, &out));
  by_run.Out(run);
  for (const PortWrite& write : run) one_by_one.Out(write.port, write.value);
  EXPECT_EQ(by_run.dac(), one_by_one.dac());
  EXPECT_EQ(by_run.dac()[255 * 3 + 2], 6);  // 46h's six bits
  // The DAC contents can match while the indexes or the component count differ, so both machines
  // are carried on by hand from where the run stopped.
  for (EmulatedPc* pc : {&by_run, &one_by_one}) {
    pc->Out(platform::kDacData, 10);  // completes entry 10
    // Reading the write index port gives the entry the next data byte goes to. The run left entry
    // 10 with 8 and 9, so this third byte moves the index to 11.
    EXPECT_EQ(pc->In(platform::kDacWriteIndex), 11);
    // The read index set to 254 in the middle of the run still holds: the data writes after it
    // moved only the write position.
    for (const uint8_t expected : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(pc->In(platform::kDacData), expected);
  }
  EXPECT_EQ(by_run.dac(), one_by_one.dac());
}

// Goes from text to graphics to text and back, because each switch has to undo what the mode
// before it left in memory and in the DAC.
TEST(Bios, ModeSwitchesClearMemoryAndLoadTheirPalettes) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::File, &out));
  EXPECT_EQ(pc.text()[0], 'C');  // the prompt of the start screen
  platform::SetVideoMode(pc, VideoMode::Graphics320x200);
  EXPECT_EQ(pc.mode(), VideoMode::Graphics320x200);
  const auto& dac = pc.dac();
  struct Entry { int i; uint8_t r, g, b; };
  // Samples of mode 13h's default palette: the first sixteen colours, both ends of the grey ramp
  // (16 and 31), two of the hues (32 and 40) and the black entries at the end.
  for (const Entry& e : {Entry{1, 0, 0, 42}, Entry{6, 42, 21, 0}, Entry{15, 63, 63, 63}, Entry{16, 0, 0, 0},
                         Entry{31, 63, 63, 63}, Entry{32, 0, 0, 63}, Entry{40, 63, 0, 0}, Entry{248, 0, 0, 0}}) {
    EXPECT_EQ(dac[e.i * 3], e.r) << e.i;
    EXPECT_EQ(dac[e.i * 3 + 1], e.g) << e.i;
    EXPECT_EQ(dac[e.i * 3 + 2], e.b) << e.i;
  }
  // A marker for the last check of the test: the second switch to graphics must clear it, even
  // with a text mode in between.
  pc.Memory(platform::kGraphicsMemory)[100] = 7;
  platform::SetVideoMode(pc, VideoMode::Text80x25);
  EXPECT_EQ(pc.mode(), VideoMode::Text80x25);
  // A cell is a character byte followed by its attribute byte, hence the step of two. ASSERT stops
  // at the first bad cell instead of reporting thousands.
  for (uint32_t i = 0; i < platform::kTextBytes; i += 2) {
    ASSERT_EQ(pc.text()[i], ' ');
    ASSERT_EQ(pc.text()[i + 1], 0x07);
  }
  EXPECT_EQ(pc.cursor().row, 0);
  EXPECT_EQ(pc.cursor().column, 0);
  EXPECT_EQ(pc.dac(), platform::DefaultTextPalette());
  // Text colour 6 (brown) reaches DAC entry 20, EGA colour 010100b: red 42, green 21.
  EXPECT_EQ(pc.dac()[platform::kTextAttributePalette[6] * 3 + 1], 21);
  platform::SetVideoMode(pc, VideoMode::Graphics320x200);
  EXPECT_EQ(pc.graphics()[100], 0);
}

// The 16 text colours as a VGA shows them in mode 3, red, green, blue of 0..63.
constexpr uint8_t kVgaTextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},   {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63},  {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

TEST(Bios, TextColoursAreTheVgaSixteenAtStartAndAfterEveryModeSet) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::File, &out));
  // Resolves a text colour in two steps, as the hardware does: the attribute palette gives a DAC
  // entry, and the DAC gives its components. Colour 6 goes to entry 20, bytes 60 to 62, which must
  // be 42, 21, 0. Taking a new snapshot on each call makes it see the current mode.
  const auto expect_vga_colours = [&](const char* when) {
    const platform::Picture picture = pc.Snapshot();
    for (int colour = 0; colour < 16; ++colour) {
      const uint8_t* rgb = &(*picture.dac)[(*picture.attribute_palette)[colour] * 3];
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[c], kVgaTextColours[colour][c]) << when << ", colour " << colour;
    }
  };
  expect_vga_colours("at start");
  platform::SetVideoMode(pc, VideoMode::Graphics320x200);
  for (int colour = 0; colour < 16; ++colour) {  // mode 13h's first 16 entries are the same colours
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pc.dac()[colour * 3 + c], kVgaTextColours[colour][c]) << "mode 13h " << colour;
  }
  // Blackens entry 7, which mode 13h had at 42, 42, 42, so the check after the next mode set also
  // covers a DAC the program has changed.
  pc.Out(platform::kDacWriteIndex, 7);
  for (int i = 0; i < 3; ++i) pc.Out(platform::kDacData, 0);
  platform::SetVideoMode(pc, VideoMode::Text80x25);
  expect_vga_colours("after mode 3");
}

TEST(Bios, BlinkBitIsOnAfterEveryModeSetAndSwitchable) {
  CaptureOutput out;
  platform::PcSetup setup = MachineSetup(StdoutKind::File, &out);
  setup.blink = false;  // a start screen in bright backgrounds
  EmulatedPc pc(setup);
  EXPECT_FALSE(pc.Snapshot().blink);
  platform::SetVideoMode(pc, VideoMode::Text80x25);
  EXPECT_TRUE(pc.Snapshot().blink);
  // Int 10h AX=1003h, which the intro never calls: BL 0 gives bright backgrounds, 1 blink.
  const auto set_blink = [&pc](uint16_t bl) {
    platform::Registers r;
    r.ax = 0x1003;
    r.bx = bl;
    pc.Int(platform::kVideoInterrupt, r);
  };
  set_blink(0);
  EXPECT_FALSE(pc.Snapshot().blink);
  // A graphics mode set turns the bit back on too, not just a text one.
  platform::SetVideoMode(pc, VideoMode::Graphics320x200);
  EXPECT_TRUE(pc.Snapshot().blink);
  // Cleared first because the mode set has already turned blink on; without this, the call with 1
  // would pass even if it did nothing.
  set_blink(0);
  set_blink(1);
  EXPECT_TRUE(pc.Snapshot().blink);
}

TEST(Bios, CursorPositionAndShape) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::File, &out));
  platform::SetCursorPosition(pc, {23, 5});
  const platform::CursorPosition at = platform::ReadCursorPosition(pc);
  EXPECT_EQ(at.row, 23);
  EXPECT_EQ(at.column, 5);
  // A start line below the end line, 1 against 0, is how a program hides the cursor; the shape 0
  // to 1 brings it back.
  platform::SetCursorShape(pc, 1, 0);  // hidden
  EXPECT_FALSE(pc.cursor().Visible());
  platform::SetCursorShape(pc, 0, 1);
  EXPECT_TRUE(pc.cursor().Visible());
  EXPECT_EQ(pc.cursor().end_line, 1);
}

TEST(Clock, WaitsAndFramesAdvanceVirtualTime) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::File, &out));
  EXPECT_TRUE(platform::WaitMicroseconds(pc, 66000));
  EXPECT_EQ(pc.NowUs(), 66000u);
  platform::SetVideoMode(pc, VideoMode::Graphics320x200);
  // Each write of all 320 * 200 = 64000 bytes presents one frame and takes a seventieth of a
  // second. That is 14285.71 microseconds, so the fractions must be carried: cutting each frame to
  // 14285 would end 50 microseconds short of the full second checked below.
  for (int i = 0; i < 70; ++i) pc.MemoryWritten(platform::kGraphicsMemory, 64000);
  EXPECT_EQ(pc.frames_presented(), 70u);
  EXPECT_EQ(pc.NowUs(), 66000u + 1000000u);
}

// The vector is read inside the run to see the change, and outside it to see that the end of the
// program put the old one back.
TEST(Dos, VectorsSetAndGetAndComeBackAtExit) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::File, &out));
  const FarPtr before = pc.Vector(platform::kCtrlBreakInterrupt);
  const int code = pc.Run([](platform::Pc& machine) {
    platform::SetInterruptVector(machine, platform::kCtrlBreakInterrupt, FarPtr{0x1234, 0x5678});
    EXPECT_EQ(platform::GetInterruptVector(machine, platform::kCtrlBreakInterrupt), (FarPtr{0x1234, 0x5678}));
    // Ends the program from within the lambda, so control goes straight to the return of Run with
    // code 7. The failure after it is recorded only if the call comes back.
    platform::EndProgram(machine, 7);
    ADD_FAILURE() << "4Ch returned";
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(pc.Vector(platform::kCtrlBreakInterrupt), before);
}

// The console and any other device both report as character devices. The Ctrl-C test below depends
// on the same split: those two kinds notice the key at a write, a file does not.
TEST(Dos, DeviceInformationForHandleOne) {
  struct Case { StdoutKind kind; HandleKind handle; };
  for (const Case& c : {Case{StdoutKind::Console, HandleKind::CharacterDevice},
                        Case{StdoutKind::Device, HandleKind::CharacterDevice}, Case{StdoutKind::File, HandleKind::File},
                        Case{StdoutKind::Closed, HandleKind::NotOpen}}) {
    CaptureOutput out;
    EmulatedPc pc(MachineSetup(c.kind, &out));
    EXPECT_EQ(platform::QueryHandle(pc, platform::kStandardOutput), c.handle) << static_cast<int>(c.kind);
  }
}

// A short write is a success with a smaller count: with room for 4 of the 10 bytes, failed stays
// false and written is 4, and a full disk gives 0 in the same way. Only a host error or a closed
// handle sets failed, and then error holds the DOS code, so a caller must compare the count as
// well as test the flag.
TEST(Dos, WriteReportsShortCountsAndErrorsAsDosDoes) {
  struct Case {
    const char* name;
    StdoutKind kind;
    // How many bytes the host side accepts; SIZE_MAX means no limit.
    size_t limit;
    // The errno the host write fails with, 0 for none.
    int fail_with;
    bool failed;
    uint16_t written, error;
  };
  const Case cases[] = {
      {"whole", StdoutKind::File, SIZE_MAX, 0, false, 10, 0},
      {"disk fills", StdoutKind::File, 4, 0, false, 4, 0},
      {"disk full", StdoutKind::File, 0, 0, false, 0, 0},
      {"reader gone", StdoutKind::File, SIZE_MAX, EPIPE, true, 0, 0x1D},
      {"bad handle", StdoutKind::File, SIZE_MAX, EBADF, true, 0, 0x06},
      {"no handle", StdoutKind::Closed, SIZE_MAX, 0, true, 0, 0x06},
  };
  for (const Case& c : cases) {
    CaptureOutput out;
    out.limit = c.limit;
    out.fail_with = c.fail_with;
    EmulatedPc pc(MachineSetup(c.kind, &out));
    // DOS takes the buffer as a far pointer, so the bytes must first be placed in the emulated
    // memory, here in the program's own data area.
    std::memcpy(pc.Memory(pc.Program().data), "0123456789", 10);
    const platform::WriteResult r = platform::WriteHandle(pc, platform::kStandardOutput, pc.Program().data, 10);
    EXPECT_EQ(r.failed, c.failed) << c.name;
    EXPECT_EQ(r.written, c.written) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

// The text on the cursor's row at the start of a run, from column 0.
std::string RowText(const EmulatedPc& pc, int row, int columns) {
  std::string text;
  // Takes the character bytes and skips the attributes between them: row 24, column 1 is at (24 *
  // 80 + 1) * 2 = 3842.
  for (int x = 0; x < columns; ++x) text += static_cast<char>(pc.text()[(row * 80 + x) * 2]);
  return text;
}

TEST(Dos, CtrlCIsNoticedAtTheNextWriteToACharacterDeviceEchoedAndEndsWith255) {
  struct Case {
    StdoutKind kind;
    int exit_code;
    const char* written;  // to the host
    const char* screen;   // on the start row and the row below it
  };
  const Case cases[] = {
      // DOS echoes "^C" and a line end on the console, whatever handle 1 is.
      {StdoutKind::Console, 255, "first^C\r\n", "first^C   "},
      {StdoutKind::Device, 255, "first", "^C        "},
      {StdoutKind::File, 0, "firstsecond", "          "},
  };
  for (const Case& c : cases) {
    CaptureOutput out;
    EmulatedPc pc(MachineSetup(c.kind, &out));
    // Taken before the run, because the echo's line end moves the cursor. The checks below need
    // this row to be above the last one; on row 24 the line end would scroll the text away from
    // it.
    const int row = pc.cursor().row;
    const int code = pc.Run([&](platform::Pc& machine) {
      DosWrite(machine, "first");
      pc.PressCtrlC();
      platform::WaitMicroseconds(machine, 0);  // no DOS call: nothing happens yet
      // On a character device this write finds the key, echoes it and ends the program before any
      // of "second" goes out. On a file no check is made, so both words arrive and the lambda
      // returns normally, which gives exit code 0.
      DosWrite(machine, "second");
    });
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(out.All(), c.written);
    EXPECT_EQ(RowText(pc, row, 10), c.screen) << c.written;
    if (c.exit_code == 255) {
      EXPECT_EQ(pc.cursor().row, row + 1) << c.written;
    }
  }
}

// A key pressed reaches the program at its next interrupt call, memory write, sti or
// wait: at the first write of a long run of them, not after the run.
TEST(Keyboard, CtrlBreakArrivesAtTheNextCallWriteStiOrWait) {
  struct Case {
    const char* what;
    std::function<void(platform::Pc&)> step;
  };
  const Case cases[] = {
      {"an interrupt call", [](platform::Pc& pc) { platform::ReadCursorPosition(pc); }},
      {"a memory write", [](platform::Pc& pc) {
         const FarPtr data = pc.Program().data;
         *pc.Memory(data) = 1;
         // The store through the pointer is plain host memory access that the machine cannot
         // notice. This call reports it, and so it is the point where a waiting key can arrive.
         pc.MemoryWritten(data, 1);
       }},
      {"a write of the whole screen", [](platform::Pc& pc) {
         std::memset(pc.Memory(platform::kGraphicsMemory), 3, platform::kGraphicsBytes);
         pc.MemoryWritten(platform::kGraphicsMemory, platform::kGraphicsBytes);
       }},
      {"sti", [](platform::Pc& pc) {
         pc.DisableInterrupts();
         pc.EnableInterrupts();
       }},
      {"a wait", [](platform::Pc& pc) { platform::WaitMicroseconds(pc, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureOutput out;
    EmulatedPc pc(MachineSetup(StdoutKind::Device, &out));
    const int code = pc.Run([&](platform::Pc& machine) {
      // Done before the key press, as this is itself an interrupt call and would let the break in
      // too early. It also makes graphics memory the visible screen for the whole-screen case.
      platform::SetVideoMode(machine, VideoMode::Graphics320x200);
      const uint8_t* flag = machine.Memory(platform::kBiosBreakFlag);
      pc.PressCtrlBreak();
      // ASSERT returns from the lambda, which here ends the emulated program, so the step is not
      // run once the premise has failed.
      ASSERT_EQ(*flag & 0x80, 0) << "the break came before the program did anything";
      c.step(machine);
      EXPECT_EQ(*flag & 0x80, 0x80) << "the break waits";
    });
    // The break has arrived, but the program makes no DOS write afterwards that would act on it,
    // so it still ends normally.
    EXPECT_EQ(code, 0);
  }
}

// A break takes effect in two stages: its arrival sets bit 7 of the BIOS flag and leaves a record
// with DOS, and the next DOS write to a character device ends the program with 255. Nothing of
// that write reaches the host.
TEST(Keyboard, CtrlBreakRaisesInt1BAndDosActsOnItLikeCtrlC) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::Device, &out));
  const int code = pc.Run([&](platform::Pc& machine) {
    pc.PressCtrlBreak();
    platform::ReadCursorPosition(machine);  // the break arrives: the BIOS flags it, DOS's handler records it
    EXPECT_EQ(*machine.Memory(platform::kBiosBreakFlag) & 0x80, 0x80);
    DosWrite(machine, "never");
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(out.All(), "");
}

TEST(Console, WritesAtTheCursorKeepingAttributesAndScrollsAtTheBottom) {
  CaptureOutput out;
  platform::PcSetup setup = MachineSetup(StdoutKind::Console, &out);
  // Attributes are the odd bytes, so this is offset 24 * 80 * 2 + 1 = 3841. The console has to
  // leave it alone when it writes a character there.
  setup.text_screen[(24 * 80) * 2 + 1] = 0x1E;  // yellow on blue at the start of the last row
  setup.cursor_row = 24;
  EmulatedPc pc(setup);
  // The literal is split because a hex escape takes every hex digit after it: "\xFEA" would be
  // read as one character.
  pc.Run([](platform::Pc& machine) { DosWrite(machine, "\xFE" "A\r\nB"); });
  // "\xFE""A" was written on row 24, then the line feed scrolled it up to row 23.
  EXPECT_EQ(pc.text()[(23 * 80) * 2], 0xFE);
  // The attribute survived the write on row 24 and then moved up with its row.
  EXPECT_EQ(pc.text()[(23 * 80) * 2 + 1], 0x1E);
  EXPECT_EQ(pc.text()[(23 * 80 + 1) * 2], 'A');
  EXPECT_EQ(pc.text()[(24 * 80) * 2], 'B');
  EXPECT_EQ(pc.cursor().row, 24);
  EXPECT_EQ(pc.cursor().column, 1);
  EXPECT_EQ(pc.text()[0], ' ');  // the prompt on row 0 scrolled off the top
  // Console output goes both ways: the host receives the same bytes, line end included, that were
  // drawn on the emulated screen.
  EXPECT_EQ(out.All(), "\xFE" "A\r\nB");
}

// The teletype scrolls with the attribute of the cell under the cursor: the line feed's
// column, or column 0 when a character wraps the bottom row.
TEST(Console, ScrollsTheNewBottomRowInTheAttributeUnderTheCursor) {
  struct Case {
    const char* name;
    uint8_t column;
    std::string text;
    // Only the background part of the expected attribute; the checks add the 0x0E foreground that
    // every cell of the bottom row has.
    uint8_t fill;
  };
  // Column 40 has background 0x10 + 5 * 0x10 = 0x60, so a line feed there fills with 0x6E. The
  // message is 13 characters long: without a carriage return the cursor stands at column 13,
  // background 0x70, and with one it is back at column 0, background 0x10. The wrap from column 79
  // must also give column 0's 0x10, not the 0x30 of the cell just written.
  const Case cases[] = {
      {"line feed at column 0", 0, "\n", 0x10},
      {"line feed at column 40", 40, "\n", 0x10 + (40 % 7) * 0x10},
      {"message line ending at column 12", 0, "\xFE Just Maybe.\r\n", 0x10},
      {"line feed without CR at column 13", 0, "\xFE Just Maybe.\n", 0x10 + (13 % 7) * 0x10},
      {"wrap from the last column", 79, "x", 0x10},
  };
  for (const Case& c : cases) {
    CaptureOutput out;
    platform::PcSetup setup = MachineSetup(StdoutKind::Console, &out);
    for (int column = 0; column < 80; ++column) {  // backgrounds 1..7 across the bottom row
      setup.text_screen[(24 * 80 + column) * 2 + 1] = static_cast<uint8_t>(0x10 + (column % 7) * 0x10 + 0x0E);
    }
    setup.cursor_row = 24;
    setup.cursor_column = c.column;
    EmulatedPc pc(setup);
    pc.Run([&](platform::Pc& machine) { DosWrite(machine, c.text.c_str()); });
    // Every case scrolls exactly once, as its last effect, so the whole bottom row must be blank
    // and in one attribute.
    for (int column = 0; column < 80; ++column) {
      ASSERT_EQ(pc.text()[(24 * 80 + column) * 2], ' ') << c.name;
      ASSERT_EQ(pc.text()[(24 * 80 + column) * 2 + 1], c.fill + 0x0E) << c.name << ", column " << column;
    }
    // Column 79 had 0x10 + 2 * 0x10 + 0x0E = 0x3E. Finding it one row up shows that the old row
    // moved with its own attributes and was not filled along with the new one.
    EXPECT_EQ(pc.text()[(23 * 80 + 79) * 2 + 1], 0x10 + (79 % 7) * 0x10 + 0x0E) << c.name;  // scrolled up
  }
}

// Code page 437 as IBM defines it, at least one code in each row of 16; the control
// codes are the pictures the PC shows for them.
TEST(CodePage437, EachCodeIsTheCharacterThePcShows) {
  struct Case {
    uint8_t code;
    char32_t character;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x02, 0x263B}, {0x07, 0x2022}, {0x0F, 0x263C},  // ☺ ☻ • ☼
      {0x10, 0x25BA}, {0x11, 0x25C4}, {0x12, 0x2195}, {0x16, 0x25AC},                  // ► ◄ ↕ ▬
      {0x18, 0x2191}, {0x19, 0x2193}, {0x1A, 0x2192}, {0x1B, 0x2190},                  // ↑ ↓ → ←
      {0x1C, 0x221F}, {0x1E, 0x25B2}, {0x1F, 0x25BC},                                  // ∟ ▲ ▼
      {0x20, 0x0020}, {0x2F, 0x002F}, {0x30, 0x0030}, {0x41, 0x0041}, {0x5C, 0x005C},
      {0x60, 0x0060}, {0x7E, 0x007E}, {0x7F, 0x2302},                                  // ⌂
      {0x80, 0x00C7}, {0x8F, 0x00C5}, {0x90, 0x00C9}, {0x9E, 0x20A7}, {0x9F, 0x0192},  // Ç Å É ₧ ƒ
      {0xA8, 0x00BF}, {0xA9, 0x2310}, {0xAF, 0x00BB},                                  // ¿ ⌐ »
      {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551}, {0xBB, 0x2557},                  // ░ │ ║ ╗
      {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xCE, 0x256C},                  // ─ ╔ ═ ╬
      {0xD5, 0x2552}, {0xDB, 0x2588}, {0xDF, 0x2580},                                  // ╒ █ ▀
      {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xE3, 0x03C0}, {0xEE, 0x03B5},                  // α ß π ε
      {0xF0, 0x2261}, {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},  // ≡ ∙ · ■ nbsp
  };
  for (const Case& c : cases) {
    // Compared as integers so that a failure prints numbers, with the code itself in hex to match
    // the table.
    EXPECT_EQ(static_cast<uint32_t>(platform::Cp437ToUnicode(c.code)), static_cast<uint32_t>(c.character))
        << std::hex << "code " << int(c.code);
  }
}

TEST(Observation, PicturesCarryTimeFramesAndNotes) {
  CaptureOutput out;
  EmulatedPc pc(MachineSetup(StdoutKind::File, &out));
  testing_pc::Recorder seen;
  // Added before the run starts, so that the start screen is the first picture recorded, at time
  // 0.
  pc.AddObserver(&seen);
  pc.Run([](platform::Pc& machine) {
    platform::SetVideoMode(machine, VideoMode::Graphics320x200);
    // Bytes sent to the diagnostic port collect into a note until the newline, which ends it and
    // is not part of it. The next frame presented carries the note.
    for (const char c : std::string_view("A -\n")) machine.Out(platform::kDiagnosticPort, static_cast<uint8_t>(c));
    machine.MemoryWritten(platform::kGraphicsMemory, 64000);
    machine.MemoryWritten(platform::kGraphicsMemory, 64000);
  });
  ASSERT_EQ(seen.notes.size(), 2u);
  EXPECT_EQ(seen.notes[0], "A -");
  EXPECT_EQ(seen.notes[1], "");  // a note belongs to one frame
  EXPECT_EQ(seen.times.front(), 0u);   // the start screen
  EXPECT_EQ(seen.exit_code, 0);
  // Two frames are 28571 microseconds, the fraction dropped once from the total; two frames cut
  // separately would give 28570.
  EXPECT_EQ(seen.exit_time_us, 2 * 1000000u / 70);
}

}  // namespace
