// The intro program as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ansi_screen.h"
#include "intro_child.h"
#include "show_phases.h"
#include "status.h"
#include "support/shell.h"
#include "test_files.h"

namespace {

using testing_files::ChildSetup;
using testing_files::IntroChild;
using testing_files::Ran;
using testing_files::RunIntro;
using testing_files::Scratch;
using testing_files::Slurp;

namespace fs = std::filesystem;

// The words of `line`, split at its spaces.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Whether `pid` sleeps in a write to its standard output: the write is blocked.
bool BlockedWritingStandardOutput(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  // The call a task sleeps in (its number and arguments), or "running".
  if (Slurp(proc + "/syscall").rfind(std::to_string(SYS_write) + " 0x1 ", 0) == 0) return true;
  // Where the kernel has it wait, for a kernel that keeps the call to itself.
  return Slurp(proc + "/wchan").find("pipe_write") != std::string::npos;
}

// Whether `pid` sleeps in the system call `number` (SYS_read, SYS_write), or, for a
// kernel that keeps the call to itself, in its `function` (pipe_read, pipe_write).
bool SleepsIn(pid_t pid, long number, const char* function) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (Slurp(proc + "/syscall").rfind(std::to_string(number) + " ", 0) == 0) return true;
  return Slurp(proc + "/wchan").find(function) != std::string::npos;
}

TEST(Cli, RedirectedToAFileTheMessageIsExactlyElevenLines) {
  Scratch scratch;
  const std::string path = scratch.Path("message.txt");
  ChildSetup setup;
  setup.out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Ran ran = RunIntro({"--display", "none"}, setup);
  ::close(setup.out);
  ASSERT_EQ(ran.exit_code, 0) << ran;
  const std::string message = Slurp(path);
  int lines = 0;
  size_t at = 0;
  while (at < message.size()) {
    ASSERT_EQ(static_cast<unsigned char>(message[at]), 0xFE) << "line " << lines + 1;
    const size_t end = message.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, 11);
  EXPECT_EQ(message.substr(message.size() - 4), ". \r\n");
}

// The intro ignores a failed write of its message, as DOS programs do, and ends with 0;
// the host says once on standard error that the message was lost, unless its reader
// simply went away.
TEST(Cli, ALostMessageIsSaidOnceButDoesNotChangeTheExitCode) {
  Scratch scratch;
  struct Case {
    const char* what;
    bool said;
  };
  for (const Case& c : {Case{"full disk", true}, Case{"reader went away", false}, Case{"no standard output", false}}) {
    SCOPED_TRACE(c.what);
    ChildSetup setup;
    setup.out = ChildSetup::kClosed;
    const std::string what = c.what;
    if (what == "full disk") {
      // A device of /dev/full's numbers, of the test's own.
      if (::mknod(scratch.Path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
        std::printf("skipped %s: cannot make a device node (%s)\n", c.what, std::strerror(errno));
        continue;
      }
      setup.out = ::open(scratch.Path("full").c_str(), O_WRONLY);
    } else if (what == "reader went away") {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      ::close(fds[0]);
      setup.out = fds[1];
    }
    const Ran ran = RunIntro({"--display", "none"}, setup);
    if (setup.out >= 0) ::close(setup.out);
    EXPECT_EQ(ran.exit_code, 0) << ran;
    const std::string& said = ran.err;
    if (c.said) {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(said.rfind(INTRO_PROGRAM ": ", 0), 0u) << said;
      EXPECT_NE(said.find("standard output: No space left on device"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

// SIGTERM, SIGHUP and SIGQUIT end a run at once with 128 + the signal, in the middle of a
// recording, while ffmpeg has stopped reading, or while a start screen's FIFO waits for
// more; nothing half-written stays and no encoder is left running. In the window's wait
// after the run they end the wait, and the complete run keeps its files and its 0. A
// signal the intro was started with ignored (nohup) stays ignored.
TEST(Cli, EndSignalsEndTheRunAndLeaveNothingHalfWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int signal;
    const char* ready;  // a name that shows the moment to signal; "" for anything made
    std::vector<std::string> kept;
    bool ignored = false;  // the signal ignored by the intro's parent: the run goes on to 0
    bool complete = false;  // the run is complete when the signal comes: it ends with 0
    bool stops_encoder = false;  // ffmpeg stops reading, and the run waits in its write
  };
  // The offscreen driver's libraries leave allocations of their own at SDL's shutdown,
  // which the sanitizer build would take for the intro's.
  const std::vector<std::string> window = {"SDL_VIDEODRIVER=offscreen",
                                           "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  const Case cases[] = {
      {"GIF", {"--record", "run.gif"}, SIGTERM, "", {}},
      {"frames", {"--record", "frames/"}, SIGHUP, "", {}},
      {"video", {"--record", "run.mp4", "--size", "160x120"}, SIGQUIT, "", {}},
      {"video whose ffmpeg stopped reading", {"--record", "run.mp4", "--size", "160x120"}, SIGTERM, "", {}, false,
       false, true},
      // A FIFO whose writer sent a line and keeps it open.
      {"screen FIFO", {"--display", "none", "--screen", "art.ans"}, SIGTERM, "", {"art.ans"}},
      {"window", {"--display", "window", "--record", "run.gif"}, SIGTERM, "", {}},
      {"window's wait", {"--display", "window", "--record", "run.gif", "--speed", "100"}, SIGHUP, "run.gif",
       {"run.gif"}, false, true},
      {"GIF under nohup", {"--record", "run.gif"}, SIGHUP, "", {"run.gif"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    ChildSetup setup;
    setup.dir = scratch.dir();
    setup.out = ChildSetup::kNull;
    if (std::string(c.what).starts_with("window")) setup.env = window;
    if (c.ignored) setup.ignored = {c.signal};
    setup.limit_seconds = 60;  // a run that does not end is killed, so that the test fails instead of hanging
    const bool fifo = std::string(c.what) == "screen FIFO";
    int writer = -1;
    if (fifo) {
      ASSERT_EQ(::mkfifo(scratch.Path("art.ans").c_str(), 0600), 0);
      writer = ::open(scratch.Path("art.ans").c_str(), O_RDWR);
      ASSERT_EQ(::write(writer, "hello\r\n", 7), 7);
    }
    IntroChild child(c.args, setup);
    const pid_t pid = child.pid();
    pid_t encoder = 0;
    const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    const bool ready = child.WaitUntil([&] {
      if (std::string(c.what).starts_with("video")) {
        // ffmpeg once it runs: until its exec the child is the intro's own.
        pid_t started = 0;
        if (encoder <= 0) std::istringstream(Slurp(children)) >> started;
        if (started > 0 && Slurp("/proc/" + std::to_string(started) + "/comm").starts_with("ffmpeg")) {
          encoder = started;
          if (c.stops_encoder) ::kill(encoder, SIGSTOP);
        }
        // The frames go to the pipe by reference (vmsplice), or copied into it.
        return encoder > 0 && (!c.stops_encoder || SleepsIn(pid, SYS_vmsplice, "pipe_wait_writable") ||
                               SleepsIn(pid, SYS_write, "pipe_write"));
      }
      if (fifo) return SleepsIn(pid, SYS_read, "pipe_read");
      if (*c.ready != '\0') return fs::exists(scratch.Path(c.ready));
      return !scratch.Names().empty();
    });
    ASSERT_TRUE(ready) << "the run ended before it could be signalled: " << child.Wait();
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const Ran ran = child.Wait();
    EXPECT_EQ(ran.exit_code, c.ignored || c.complete ? 0 : 128 + c.signal) << ran;
    EXPECT_EQ(scratch.Names(), c.kept);
    if (encoder > 0) {
      EXPECT_NE(::kill(encoder, 0), 0) << "ffmpeg " << encoder << " outlived the run";
      ::kill(encoder, SIGKILL);
    }
    if (writer >= 0) ::close(writer);
  }
}

// A signal that ends the run is seen while the message's write is blocked: here on a
// pipe that is full and that nobody reads.
TEST(Cli, AnEndSignalEndsABlockedWriteOfTheMessage) {
  Scratch scratch;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (::write(fds[1], filler.data(), filler.size()) > 0) {
  }
  for (char one = 'x'; ::write(fds[1], &one, 1) == 1;) {
  }
  ::fcntl(fds[1], F_SETFL, 0);
  ChildSetup setup;
  setup.dir = scratch.dir();
  setup.out = fds[1];
  setup.limit_seconds = 60;  // a run that does not end is killed, so that the test fails instead of hanging
  IntroChild child({"--display", "none"}, setup);
  ::close(fds[1]);
  ASSERT_TRUE(child.WaitUntil([&] { return BlockedWritingStandardOutput(child.pid()); }))
      << "the run ended before its write blocked: " << child.Wait();
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.Wait().exit_code, 128 + SIGTERM) << child.Wait();
  ::close(fds[0]);
}

// A Ctrl-C typed on the terminal during a video recording reaches the intro alone, not
// the ffmpeg making the video: the run ends with 255 at the message and the video is kept.
TEST(Cli, CtrlCOnTheTerminalDuringAVideoEndsWith255AndKeepsTheVideo) {
  Scratch scratch;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The terminal's output held (Ctrl-S): the message's first write waits, so that the
  // Ctrl-C comes while the run goes on, however fast the machine is. Ctrl-C lets it go.
  ASSERT_EQ(::write(master, "\x13", 1), 1);
  ChildSetup setup;
  setup.dir = scratch.dir();
  setup.in = setup.out = slave;
  setup.new_session = true;
  setup.controlling_tty = slave;
  IntroChild child({"--record", "x.mp4", "--size", "160x120"}, setup);
  ::close(slave);
  ASSERT_TRUE(child.WaitUntil([&] { return BlockedWritingStandardOutput(child.pid()); }))
      << "the run ended before its message: " << child.Wait();
  ASSERT_EQ(::write(master, "\x03", 1), 1);
  const Ran ran = child.Wait();
  ::close(master);
  EXPECT_EQ(ran.exit_code, 255) << ran;
  ASSERT_EQ(scratch.Names(), std::vector<std::string>{"x.mp4"});
  EXPECT_GT(fs::file_size(scratch.Path("x.mp4")), 0u);
}

// On a console the closing message's FEh is the small square whatever the locale; an
// unset, C or POSIX locale is taken for UTF-8.
TEST(Cli, TheMessageOnAConsoleIsInTheLocalesCharset) {
  for (const char* locale : {"", "LC_ALL=C", "LANG=POSIX", "LC_ALL=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    Scratch scratch;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> env = {"LANG=", "LC_ALL=", "LC_CTYPE="};
    if (*locale != '\0') env.push_back(locale);
    ChildSetup setup;
    setup.dir = scratch.dir();
    setup.out = slave;
    setup.env = env;
    IntroChild child({"--display", "none"}, setup);
    ::close(slave);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
    ::close(master);
    EXPECT_EQ(child.Wait().exit_code, 0) << child.Wait();
    EXPECT_EQ(shown.rfind("\u25A0", 0), 0u) << shown;
    EXPECT_EQ(shown.find('\xFE'), std::string::npos) << shown;
  }
}

// The last picture of a run recorded as a folder of frames, as RGB rows below the first
// text row (the prompt, with the command line, which differs between the runs).
std::string LastPictureBelowThePrompt(const std::string& folder) {
  std::vector<std::string> frames;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") frames.push_back(entry.path().string());
  }
  std::sort(frames.begin(), frames.end());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (frames.empty() || !png_image_begin_read_from_file(&image, frames.back().c_str())) return "";
  image.format = PNG_FORMAT_RGB;
  std::string rgb(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return "";
  const size_t row = static_cast<size_t>(image.width) * 3, first = 2 * image.height / 25;  // past the prompt's row
  return rgb.substr(first * row);
}

// With --dos-output console the message is written on the emulated screen, as when the
// program's standard output is a terminal, and nowhere else: the run ends on the screen
// a terminal's run ends on, not on a file's.
TEST(Cli, DosOutputOnTheConsoleIsTheEmulatedScreenAlone) {
  Scratch scratch;
  const auto args = [&](const char* folder, std::vector<std::string> more) {
    more.insert(more.end(), {"--record", scratch.Path(folder) + "/", "--size", "320x240"});
    return more;
  };
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ChildSetup terminal, file, console;
  terminal.out = slave;
  file.out = ::open(scratch.Path("file.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  console.out = ::open(scratch.Path("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  IntroChild on_terminal(args("terminal", {}), terminal);
  IntroChild to_file(args("file", {}), file);
  IntroChild on_console(args("console", {"--dos-output", "console"}), console);
  for (const int fd : {slave, file.out, console.out}) ::close(fd);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  ::close(master);
  for (IntroChild* child : {&on_terminal, &to_file, &on_console}) EXPECT_EQ(child->Wait().exit_code, 0) << child->Wait();
  EXPECT_NE(shown.find("\u25A0"), std::string::npos) << "the terminal got no message: " << shown;
  const std::string message = Slurp(scratch.Path("file.txt"));
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 11) << message;
  EXPECT_EQ(Slurp(scratch.Path("console.txt")), "") << "the program's standard output got DOS's";
  const std::string on_screen = LastPictureBelowThePrompt(scratch.Path("console"));
  ASSERT_FALSE(on_screen.empty());
  EXPECT_TRUE(on_screen == LastPictureBelowThePrompt(scratch.Path("terminal"))) << "it ends otherwise than on a terminal";
  EXPECT_FALSE(on_screen == LastPictureBelowThePrompt(scratch.Path("file"))) << "the message is not on the screen";
}

TEST(Cli, BadUsageIsOneLineNamingTheOptionThenTheUsageAndRunsNothing) {
  const std::string past_the_show = std::to_string(intro::kShowFrames + 1);
  struct Case {
    std::string args;
    const char* named;  // in the error line
  };
  const Case cases[] = {
      {"--frobnicate", "'--frobnicate'"},
      {"--display tv", "'tv' for --display: window, terminal or none"},
      {"--speed 0", "'0' for --speed: a number from 0.05 to 1000"},
      {"--speed 1e9", "'1e9' for --speed: a number from 0.05 to 1000"},
      {"--speed 1e-300", "'1e-300' for --speed"},
      {"--speed nan", "'nan' for --speed"},
      {"--speed fast", "'fast' for --speed"},
      {"--size 640", "'640' for --size: WxH, from 16x16 to 7680x4320"},
      {"--size 8x8", "'8x8' for --size"},
      {"--size 7681x480", "'7681x480' for --size"},
      {"--shot 0:a.png", "'0:a.png' for --shot"},
      {"--shot " + past_the_show + ":a.png", "for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to"},
      {"--shot 5:a.jpg", "'5:a.jpg' for --shot"},
      {"--record a.avi", "'a.avi' for --record"},
      {"--record .gif", "'.gif' for --record"},
      {"--trace", "--trace needs a value"},
      {"--help=1", "--help takes no value, not '1'"},
      {"--version=3", "--version takes no value, not '3'"},
      {"--pace display --speed 2", "--speed 1, not 2"},
      {"--record run.mp4 --size 641x480", "'641x480' for --size"},
      {"--record a.gif --record ./a.gif", "'a.gif' and './a.gif' are one file"},
      {"--trace a.png --shot 5:a.png", "'a.png' is asked for twice"},
      {"--trace a.txt --trace b.txt", "option --trace is given twice, 'a.txt' and 'b.txt'"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::filesystem::path& dir = scratch.dir();
    ChildSetup setup;
    setup.dir = dir;
    const Ran r = RunIntro(Words("--display none " + c.args), setup);
    EXPECT_EQ(r.exit_code, 2) << c.args << ": " << r;
    const size_t line_end = r.err.find('\n');
    const std::string first = r.err.substr(0, line_end);
    EXPECT_EQ(first.rfind(INTRO_PROGRAM ": ", 0), 0u) << c.args << ": " << r.err;
    EXPECT_NE(first.find(c.named), std::string::npos) << c.args << ": " << first;
    const std::string usage = "usage: " INTRO_PROGRAM " ";
    EXPECT_EQ(r.err.compare(line_end + 1, usage.size(), usage), 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args << ": the intro ran";
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.args << ": something was written";
  }
}

// A reader that has gone is no failure; a full disk is a write error.
TEST(Cli, HelpAndVersionTakeNoValueAndSurviveAReaderThatHasGone) {
  struct Case {
    const char* arg;
    const char* shows;
  };
  Scratch scratch;
  // A device of /dev/full's numbers, of the test's own.
  const bool full = ::mknod(scratch.Path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
  if (!full) std::printf("skipped a full disk: cannot make a device node (%s)\n", std::strerror(errno));
  for (const Case& c : {Case{"--help", "usage: " INTRO_PROGRAM " [options]\n"},
                        Case{"-h", "usage: " INTRO_PROGRAM " [options]\n"}, Case{"--version", INTRO_PROGRAM " 1."}}) {
    const Ran r = RunIntro({c.arg});
    EXPECT_EQ(r.exit_code, 0) << c.arg << ": " << r;
    EXPECT_EQ(r.out.rfind(c.shows, 0), 0u) << c.arg << ": " << r.out;
    // Standard output a pipe whose reader has gone before anything is written.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ChildSetup gone;
    gone.out = fds[1];
    const Ran into_gone = RunIntro({c.arg}, gone);
    ::close(fds[1]);
    EXPECT_EQ(into_gone.exit_code, 0) << c.arg << ": " << into_gone;
    if (!full) continue;
    ChildSetup onto_full;
    onto_full.out = ::open(scratch.Path("full").c_str(), O_WRONLY);
    const Ran into_full = RunIntro({c.arg}, onto_full);
    ::close(onto_full.out);
    EXPECT_EQ(into_full.exit_code, 1) << c.arg << ": " << into_full;
    EXPECT_EQ(into_full.err.rfind(INTRO_PROGRAM ": ", 0), 0u) << c.arg << ": " << into_full.err;
    EXPECT_NE(into_full.err.find("No space left on device"), std::string::npos) << c.arg << ": " << into_full.err;
  }
  const std::string help = RunIntro({"--help"}).out;
  for (const char* option : {"--display", "--speed", "--pace", "--screen", "--trace", "--record", "--size", "--shot",
                             "--look", "--dos-output", "--notify", "-h, --help", "--version"}) {
    EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  // The ranges, read as one line however the help is wrapped.
  std::string flat;
  for (const char ch : help) {
    if (ch != ' ' && ch != '\n') flat += ch;
    else if (!flat.empty() && flat.back() != ' ') flat += ' ';
  }
  EXPECT_NE(flat.find("from 0.05 to 1000"), std::string::npos) << help;
  EXPECT_NE(flat.find("from 16x16 to 7680x4320"), std::string::npos) << help;
}

TEST(Quoted, NamesAreQuotedWithControlCharactersEscapedAndPasteBackIntoAShell) {
  struct Case {
    std::string name;
    const char* shown;
  };
  const Case cases[] = {
      {"run.gif", "'run.gif'"},
      {"", "''"},
      {"two words/and $HOME", "'two words/and $HOME'"},
      {"it's", "\"it's\""},
      {"it's $HOME", "'it'\\''s $HOME'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},  // printable UTF-8 stays as it is
      {"art\x1b]0;title\x07.ans", "'art'$'\\033'']0;title'$'\\a''.ans'"},
      {"\x1b[31m", "$'\\033''[31m'"},
      {"line\nbreak\t", "'line'$'\\n''break'$'\\t'"},
      {"del\x7f", "'del'$'\\177'"},
      {"\xC2\x9B" "2J", "$'\\302\\233''2J'"},  // C1 CSI, as UTF-8
      {"l\xE9gende", "'l'$'\\351''gende'"},    // Latin-1, no UTF-8
      {"\xE2\x82", "$'\\342\\202'"},        // a sequence cut short
      {"it's\n", "'it'\\''s'$'\\n'"},
  };
  for (const Case& c : cases) {
    const std::string shown = host::Quoted(c.name);
    EXPECT_EQ(shown, c.shown);
    // bash reads the quoted name back as the name itself (the script given to it in
    // single quotes, which sh takes as they are).
    std::string script = "printf %s " + shown, quoted_script = "'";
    for (const char ch : script) quoted_script += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    EXPECT_EQ(testing_support::ShellOutput("bash -c " + quoted_script + "'"), c.name) << shown;
  }
}

TEST(Cli, AFileThatCannotBeReadOrWrittenIsExitCodeOneWhenEverItIsFound) {
  Scratch scratch;
  const std::string dir = scratch.dir();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* named;
    rlim_t file_limit = RLIM_INFINITY;
  };
  const Case cases[] = {
      {"trace at the start", {"--display", "none", "--trace", "/nonexistent/dir/t.txt"}, "/nonexistent/dir/t.txt"},
      // A file size limit, as a full disk would, fails the trace when it is written at the end.
      {"trace at the end", {"--display", "none", "--trace", dir + "/big.txt"}, "big.txt", 8 << 10},
      {"screen image", {"--display", "none", "--screen", "/nonexistent/screen.bin"}, "/nonexistent/screen.bin"},
      // A name that would retitle the terminal is shown escaped.
      {"a name holding an escape sequence", {"--display", "none", "--screen", "/nonexistent/\x1b]0;owned\x07.ans"},
       "'/nonexistent/'$'\\033'']0;owned'$'\\a''.ans'"},
  };
  for (const Case& c : cases) {
    ChildSetup setup;
    setup.out = ChildSetup::kNull;
    setup.file_limit = c.file_limit;
    const Ran r = RunIntro(c.args, setup);
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r;
    EXPECT_EQ(r.err.rfind(INTRO_PROGRAM ": ", 0), 0u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << c.what << ": " << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/big.txt"));
}

TEST(Cli, ScreenFilesByTheirNames) {
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid()) + "_";
  std::vector<std::string> made;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
    made.push_back(dir + name);
    return dir + name;
  };
  namespace sauce = platform::sauce;
  std::string wide(sauce::kRecordBytes, '\0');  // a SAUCE record: ANSI art 132 columns wide
  wide.replace(0, sauce::kId.size(), sauce::kId);
  wide[sauce::kDataType] = sauce::kCharacterData;
  wide[sauce::kFileType] = 1;  // ANSI
  wide[sauce::kWidth] = static_cast<char>(132);
  struct Case {
    const char* name;
    std::string path;
    int exit_code;
    const char* says;  // on standard error
  };
  const Case cases[] = {
      {"ANSI art", write("art.ANS", "\x1b[1;33mhello\r\n"), 0, ""},
      {"a wide NFO", write("wide.nfo", "hello" + wide), 0, "drawn 132 columns wide, cut to 80"},
      {"an image of 4000 bytes", write("screen.bin", std::string(4000, '\x07')), 0, ""},
      {"an image of 3999 bytes", write("short.bin", std::string(3999, '\x07')), 1, "exactly 4000 bytes"},
      {"another kind of file", write("notes.txt", "hello"), 2, "neither an 80x25 image (.bin) nor text art"},
      {"a missing file", dir + "missing.ans", 1, "cannot read screen file"},
  };
  for (const Case& c : cases) {
    const Ran r = RunIntro({"--display", "none", "--screen", c.path});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r;
    EXPECT_EQ(r.out.find('\xFE') != std::string::npos, c.exit_code == 0) << c.name << ": the intro ran";
    const std::string& said = r.err;
    if (*c.says == '\0') {
      EXPECT_EQ(said, "") << c.name;
    } else {
      EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    }
    if (c.exit_code != 0) {
      EXPECT_NE(said.find(c.path), std::string::npos) << c.name << ": " << said;
    }
  }
  for (const std::string& path : made) std::remove(path.c_str());
}

}  // namespace
