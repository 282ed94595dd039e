// The DOS program (build/dos) on two PCs of others. DOSBox runs it as a DOS user would,
// from a batch file on a drive C: of the test's own, with STATE.COM (tests/dos/state.asm)
// taking the machine's state before and after. Bochs, which checks real-mode segment
// limits as a 386 does, boots a floppy of the test's own (tests/dos/bochs_boot.asm) that
// runs one program without DOS and writes what it sees to Bochs's port E9h console.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "intro_child.h"
#include "test_files.h"

namespace {

using testing_files::ChildSetup;
using testing_files::IntroChild;
using testing_files::Ran;
using testing_files::Scratch;
using testing_files::Slurp;

// build/dos, and the tools, as CMake found them (src/platform/dos/CMakeLists.txt).
std::string DosFile(const std::string& name) { return std::string(INTRO_DOS_DIR) + "/" + name; }

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The native program's closing message, as it writes it to a file.
const std::string& NativeMessage() {
  static const std::string message = [] {
    IntroChild intro({"--display", "none"});
    return intro.Wait().out;
  }();
  return message;
}

// The lines of `text`, each without its CR LF.
std::vector<std::string> DosLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// ---- DOSBox -----------------------------------------------------------------------------

// STATE.COM's file: the vector table, the video mode, DOS's and the BIOS's break flags, the
// DAC, then the text screen.
constexpr size_t kScreenAt = 1024 + 3 + 768;
constexpr size_t kStateBytes = kScreenAt + 4000;

// The rows of the text screen in a state, each without its trailing blanks.
std::vector<std::string> ScreenRows(const std::string& state) {
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) {
    std::string row;
    for (int c = 0; c < 80; ++c) row += state[kScreenAt + 2 * (80 * r + c)];
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::string ScreenText(const std::string& state) {
  std::string text;
  for (const std::string& row : ScreenRows(state)) text += row + "\n";
  return text;
}

struct DosBoxRun {
  Ran dosbox;
  std::string errorlevel;     // as the batch file wrote it: 0, 1, 255 or "other"
  std::string before, after;  // STATE.COM's files
};

// Runs `command` in DOSBox, in C:\ (the folder `c`), between STATE.COM's two looks at the
// machine, and records its errorlevel. Waits for DOSBox to end, which the batch file's
// last line makes it do.
DosBoxRun RunDosBox(const std::filesystem::path& c, const std::string& command) {
  std::filesystem::copy_file(DosFile("test/STATE.COM"), c / "STATE.COM");
  WriteText(c / "RUN.BAT",
            "@echo off\r\n"
            "STATE.COM BEFORE.BIN\r\n" +
                command +
                "\r\n"
                "if errorlevel 255 goto e255\r\n"
                "if errorlevel 2 goto other\r\n"
                "if errorlevel 1 goto e1\r\n"
                "echo 0>RC.TXT\r\n"
                "goto state\r\n"
                ":e255\r\n"
                "echo 255>RC.TXT\r\n"
                "goto state\r\n"
                ":e1\r\n"
                "echo 1>RC.TXT\r\n"
                "goto state\r\n"
                ":other\r\n"
                "echo other>RC.TXT\r\n"
                ":state\r\n"
                "STATE.COM AFTER.BIN\r\n");
  const std::filesystem::path home = c.parent_path();
  WriteText(home / "dosbox.conf",
            "[sdl]\nfullscreen=false\noutput=surface\n"
            "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
            "[cpu]\ncore=auto\ncycles=max\n"
            "[mixer]\nnosound=true\n"
            "[speaker]\npcspeaker=false\ntandy=off\n"
            "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
            "[autoexec]\nmount c \"" + c.string() + "\"\nc:\ncall RUN.BAT\nexit\n");
  ChildSetup setup;
  setup.program = DOSBOX;
  setup.env = {"HOME=" + home.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  setup.limit_seconds = 300;
  IntroChild dosbox({"-conf", (home / "dosbox.conf").string()}, setup);
  DosBoxRun run;
  run.dosbox = dosbox.Wait();
  run.errorlevel = Slurp(c / "RC.TXT");
  run.errorlevel.erase(run.errorlevel.find_last_not_of(" \r\n") + 1);
  run.before = Slurp(c / "BEFORE.BIN");
  run.after = Slurp(c / "AFTER.BIN");
  return run;
}

// What the program must leave as it found it: everything STATE.COM looks at but the screen.
void ExpectMachineAsFound(const DosBoxRun& run) {
  ASSERT_EQ(run.before.size(), kStateBytes) << run.dosbox;
  ASSERT_EQ(run.after.size(), kStateBytes) << run.dosbox;
  for (size_t vector = 0; vector < 256; ++vector) {
    EXPECT_EQ(run.before.substr(vector * 4, 4), run.after.substr(vector * 4, 4)) << "vector " << std::hex << vector;
  }
  EXPECT_EQ(run.before[1024], run.after[1024]) << "the video mode";
  EXPECT_EQ(run.before[1025], run.after[1025]) << "DOS's Ctrl-Break checking";
  EXPECT_EQ(run.before[1026], run.after[1026]) << "the BIOS break flag";
  EXPECT_EQ(run.before.substr(1027, 768), run.after.substr(1027, 768)) << "the DAC";
}

// What standard output, sent to MSG.TXT, gets.
enum class Output { Nothing, Message, Usage };

struct DosBoxCase {
  const char* name;
  const char* program;  // in build/dos
  const char* command;
  const char* errorlevel;
  Output output;
  bool trace;              // TRACE.TXT is the checked-in trace; else there is none
  const char* screen_has;  // a line the screen shows afterwards, or ""
  bool trace_is_a_folder;  // C:\TRACE.TXT is a folder, which DOS cannot replace
};

const DosBoxCase kDosBoxCases[] = {
    {"Com", "INTRO.COM", "INTRO.COM /T > MSG.TXT", "0", Output::Message, true, "", false},
    {"Exe", "INTRO.EXE", "INTRO.EXE /t > MSG.TXT", "0", Output::Message, true, "", false},
    {"Help", "INTRO.COM", "INTRO.COM /? > MSG.TXT", "0", Output::Usage, false, "", false},
    {"BadSwitch", "INTRO.COM", "INTRO.COM /T /X > MSG.TXT", "1", Output::Nothing, false,
     "INTRO: invalid switch /X (INTRO /? lists them)", false},
    {"TraceNotWritten", "INTRO.COM", "INTRO.COM /T > MSG.TXT", "1", Output::Message, false,
     "INTRO: TRACE.TXT was not written: access denied", true},
};

class DosBox : public testing::TestWithParam<DosBoxCase> {};

TEST_P(DosBox, Runs) {
  const DosBoxCase& test = GetParam();
  Scratch scratch("intro_dosbox");
  const std::filesystem::path c = scratch.dir() / "c";
  std::filesystem::create_directory(c);
  std::filesystem::copy_file(DosFile(test.program), c / test.program);
  if (test.trace_is_a_folder) std::filesystem::create_directory(c / "TRACE.TXT");

  const DosBoxRun run = RunDosBox(c, test.command);
  ASSERT_EQ(run.errorlevel, test.errorlevel) << run.dosbox << "\nthe screen:\n" << ScreenText(run.after);
  ExpectMachineAsFound(run);
  const std::string output = Slurp(c / "MSG.TXT");
  switch (test.output) {
    case Output::Nothing: EXPECT_EQ(output, ""); break;
    case Output::Message: EXPECT_EQ(output, NativeMessage()); break;
    case Output::Usage: EXPECT_NE(output.find("\r\nINTRO [/T]\r\n"), std::string::npos) << output; break;
  }
  if (test.trace) {
    EXPECT_EQ(Slurp(c / "TRACE.TXT"), Slurp("tests/data/expected_trace.txt"));
  } else if (test.trace_is_a_folder) {
    EXPECT_TRUE(std::filesystem::is_directory(c / "TRACE.TXT"));
  } else {
    EXPECT_FALSE(std::filesystem::exists(c / "TRACE.TXT"));
  }
  EXPECT_FALSE(std::filesystem::exists(c / "TRACE.$$$")) << "the temporary file is left";
  if (*test.screen_has != '\0') {
    const std::vector<std::string> rows = ScreenRows(run.after);
    EXPECT_NE(std::find(rows.begin(), rows.end(), test.screen_has), rows.end()) << ScreenText(run.after);
  }
}

INSTANTIATE_TEST_SUITE_P(DosProgram, DosBox, testing::ValuesIn(kDosBoxCases),
                         [](const testing::TestParamInfo<DosBoxCase>& info) { return info.param.name; });

// The test build acts as the BIOS does on a Ctrl-Break during the first frame, and as DOS
// does on a Ctrl-C typed before the third line of the message (DOSBox delivers neither):
// the show's break guard clears the BIOS's break flag, "^C" is on the screen after the
// two lines before it, the exit code is 255, and the vectors are put back though the show
// did not remove its guard.
TEST(DosBoxCtrlC, EndsWith255) {
  Scratch scratch("intro_dosbox");
  const std::filesystem::path c = scratch.dir() / "c";
  std::filesystem::create_directory(c);
  std::filesystem::copy_file(DosFile("test/CTRLC.COM"), c / "CTRLC.COM");

  const DosBoxRun run = RunDosBox(c, "CTRLC.COM");
  ASSERT_EQ(run.errorlevel, "255") << run.dosbox << "\nthe screen:\n" << ScreenText(run.after);
  ExpectMachineAsFound(run);
  const std::vector<std::string> lines = DosLines(NativeMessage());
  ASSERT_GE(lines.size(), 3u);
  const std::vector<std::string> rows = ScreenRows(run.after);
  const auto first = std::find(rows.begin(), rows.end(), lines[0]);
  ASSERT_NE(first, rows.end()) << ScreenText(run.after);
  ASSERT_LE(first + 3, rows.end()) << ScreenText(run.after);
  EXPECT_EQ(first[1], lines[1]);
  EXPECT_EQ(first[2], "^C") << ScreenText(run.after);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), lines[2]), 0) << "a line after the Ctrl-C was written";
}

// ---- Bochs ------------------------------------------------------------------------------

// Boots `program` (a file of build/dos) on Bochs, in virtual-8086 mode if `v86`, with
// `top` the paragraph past its memory; returns what it wrote between "=== start" and
// "=== end", those lines left out, or "" when the run did not get that far.
std::string RunBochs(const Scratch& scratch, const std::string& program, bool v86, const std::string& top) {
  const std::string floppy = scratch.Path("floppy.img");
  ChildSetup nasm;
  nasm.program = DOS_NASM;
  std::vector<std::string> args = {"-f", "bin", "-DPROGRAM=\"" + DosFile(program) + "\"", "-DTOP=" + top,
                                   "-o", floppy, std::string(INTRO_DOS_TESTS) + "/bochs_boot.asm"};
  if (v86) args.push_back("-DV86=1");
  const Ran assembled = IntroChild(args, nasm).Wait();
  if (assembled.exit_code != 0) {
    ADD_FAILURE() << "nasm: " << assembled;
    return "";
  }
  WriteText(scratch.Path("bochsrc"),
            "megs: 16\n"
            "romimage: file=/usr/share/bochs/BIOS-bochs-latest\n"
            "vgaromimage: file=/usr/share/vgabios/vgabios.bin\n"
            "floppya: 1_44=" + floppy + ", status=inserted\n"
            "boot: floppy\n"
            "display_library: sdl2\n"
            "log: " + scratch.Path("bochs.log") + "\n"
            "panic: action=fatal\nerror: action=report\ninfo: action=ignore\n"
            "port_e9_hack: enabled=1\n"
            "clock: sync=none\n"
            "com1: enabled=1, mode=null\n"
            "sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy\nspeaker: enabled=0\n");
  // Bochs's debugger, built in, waits for a command at the start: carry on.
  WriteText(scratch.Path("debugger"), "continue\n");
  ChildSetup setup;
  setup.program = BOCHS;
  setup.dir = scratch.dir().string();
  setup.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  setup.limit_seconds = 300;
  const Ran ran = IntroChild({"-q", "-f", scratch.Path("bochsrc"), "-rc", scratch.Path("debugger")}, setup).Wait();
  const std::string start = "\n=== start\n", end = "=== end\n";
  const size_t from = ran.out.find(start);
  const size_t to = ran.out.find(end, from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) {
    ADD_FAILURE() << "Bochs did not run it to its end: " << ran << "\n" << ran.out << "\n"
                  << Slurp(scratch.Path("bochs.log"));
    return "";
  }
  return ran.out.substr(from + start.size(), to - from - start.size());
}

// What plain real mode does, which the boot floppy checks before it starts the program.
constexpr const char* kPlainRealMode =
    "plain real mode: DS past 64 KiB faults\n"
    "plain real mode: SS past 64 KiB faults\n";

// The start-up of the program with a test of its own (tests/dos/unreal_test.asm).
TEST(Bochs, FourGibLimitsAndTheirRepair) {
  Scratch scratch("intro_bochs");
  EXPECT_EQ(RunBochs(scratch, "test/UNREAL.COM", false, "9F00h"),
            std::string(kPlainRealMode) +
                "start-up: DS past 64 KiB works, repairs 0\n"
                "start-up: ES past 64 KiB works, repairs 0\n"
                "start-up: FS past 64 KiB works, repairs 0\n"
                "start-up: GS past 64 KiB works, repairs 0\n"
                "start-up: SS past 64 KiB works, repairs 0\n"
                "limits lost: DS past 64 KiB works, repairs 1\n"
                "limits lost: ES past 64 KiB works, repairs 1\n"
                "limits lost: FS past 64 KiB works, repairs 1\n"
                "limits lost: GS past 64 KiB works, repairs 1\n"
                "limits lost: SS past 64 KiB works, repairs 1\n"
                "IRQ4: taken by the vector before, repairs 0\n"
                "int 0Dh with no interrupt in service: taken for a fault, repairs 1\n"
                "routine from the program's stack: works\n"
                "routine from another stack: works\n"
                "exit 0\n");
}

// The whole show on a processor that checks the limits: each frame's note on port E9h in
// the checked-in trace's order, then the message, then exit code 0.
TEST(Bochs, TheShow) {
  Scratch scratch("intro_bochs");
  std::string expected = kPlainRealMode;
  std::istringstream trace(Slurp("tests/data/expected_trace.txt"));
  for (std::string line; std::getline(trace, line);) {
    const size_t note = line.find(' ') + 1;
    expected += line.substr(note, line.rfind(' ') - note) + "\n";
  }
  expected += NativeMessage() + "exit 0\n";
  EXPECT_EQ(RunBochs(scratch, "INTRO.COM", false, "9F00h"), expected);
}

// Where the program cannot run, the start-up says why on one line and ends with exit code 1.
struct RefusalCase {
  const char* name;
  bool v86;
  const char* top;  // the PSP is at 1000h
  const char* line;
};

const RefusalCase kRefusals[] = {
    {"VirtualEight086", true, "9F00h",
     "INTRO cannot run in virtual 8086 mode: start it without EMM386, QEMM or Windows.\r\n"},
    {"TooLittleMemory", false, "4000h", "INTRO needs [0-9]+ KB of free conventional memory\\.\r\n"},
};

class BochsRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(BochsRefusal, SaysWhy) {
  Scratch scratch("intro_bochs");
  const std::string out = RunBochs(scratch, "INTRO.COM", GetParam().v86, GetParam().top);
  EXPECT_TRUE(std::regex_match(out, std::regex(std::string(kPlainRealMode) + GetParam().line + "exit 1\n"))) << out;
}

INSTANTIATE_TEST_SUITE_P(DosProgram, BochsRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
