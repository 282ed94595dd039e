// What a run loads, as the dynamic loader logs it (LD_DEBUG=files): a headless run, a
// recording and the terminal display load none of the window's libraries (SDL2, OpenGL,
// X11, Wayland), and only a terminal console loads the character set conversion. The
// window display is a module found beside the program: one that is missing or cannot be
// loaded is said plainly with exit code 1, and the default display goes on to the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <pty.h>
#include <pwd.h>
#include <unistd.h>

#include <cstddef>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "intro_child.h"
#include "status.h"
#include "support/shell.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_files::Scratch;
using testing_files::Slurp;

enum class Console { File, Terminal };

struct Outcome {
  testing_files::Ran ran;        // how it ended; its standard error (File only)
  std::string out;               // standard output; on a terminal, all the terminal got
  std::set<std::string> loaded;  // each shared object the loader loaded, as it named it
};

// Runs `program` with `args` in a session of its own: with no terminal, standard output
// and error to files (File), or with a new pseudo-terminal of 80x25 as its controlling
// terminal and standard streams (Terminal). No desktop is named unless `env` names one.
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args, Console console,
                   const std::vector<std::string>& env = {}) {
  Scratch scratch("startup_test");
  testing_files::ChildSetup setup;
  setup.program = program.string();
  setup.new_session = true;
  setup.env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LD_DEBUG=files",
               "LD_DEBUG_OUTPUT=" + scratch.Path("ld")};
  setup.env.insert(setup.env.end(), env.begin(), env.end());
  const std::string out_path = scratch.Path("out");
  int master = -1, slave = -1;
  if (console == Console::Terminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    setup.in = setup.out = setup.err = setup.controlling_tty = slave;
  } else {
    setup.out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  Outcome outcome;
  // What the terminal got, taken as it comes so that the program never waits on it.
  const auto take = [&] {
    char buffer[4096];
    for (ssize_t n; master >= 0 && (n = ::read(master, buffer, sizeof buffer)) > 0;) outcome.out.append(buffer, n);
    return false;
  };
  testing_files::IntroChild child(args, setup);
  child.WaitUntil(take);
  outcome.ran = child.Wait();
  take();
  for (const int fd : {master, slave, console == Console::File ? setup.out : -1}) {
    if (fd >= 0) ::close(fd);
  }
  if (console == Console::File) outcome.out = Slurp(out_path);
  // "   PID:\tfile=NAME [0];  needed by ..." (or "dynamically loaded by") for each object
  // loaded, in LD_DEBUG_OUTPUT.PID.
  for (const auto& entry : fs::directory_iterator(scratch.dir())) {
    if (!entry.path().filename().string().starts_with("ld.")) continue;
    std::istringstream log(Slurp(entry.path()));
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find(":\tfile=");
      if (at == line.npos) continue;
      const size_t from = at + 7, end = line.find(" [", from);
      outcome.loaded.insert(line.substr(from, end == line.npos ? line.npos : end - from));
    }
  }
  return outcome;
}

bool LoadedAny(const Outcome& outcome, const std::vector<std::string>& prefixes) {
  for (const std::string& object : outcome.loaded) {
    const std::string name = fs::path(object).filename().string();
    for (const std::string& prefix : prefixes) {
      if (name.starts_with(prefix)) return true;
    }
  }
  return false;
}

bool LoadedWindowLibraries(const Outcome& outcome) {
  return LoadedAny(outcome, {INTRO_WINDOW_MODULE, "libSDL", "libGL", "libEGL", "libOpenGL", "libX", "libxcb",
                             "libwayland", "libdecor", "libdrm", "libgbm"});
}

bool LoadedPng(const Outcome& outcome) { return LoadedAny(outcome, {"libpng"}); }

bool LoadedCharsetConversion(const Outcome& outcome) {
  for (const std::string& object : outcome.loaded) {
    if (object.find("/gconv/") != object.npos) return true;
  }
  return false;
}

fs::path Program() { return fs::absolute(testing_files::IntroBinary()); }

std::string Names(const Outcome& outcome) {
  std::string names;
  for (const std::string& object : outcome.loaded) names += " " + object;
  return names;
}

TEST(Startup, OnlyTheWindowLoadsItsLibrariesOnlyATerminalTheCharsetConversionOnlyPicturesLibpng) {
  Scratch scratch("startup_test");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Console console;
    int exit_code;
    bool window_libraries, charset_conversion, png;
  };
  const Case cases[] = {
      {"headless, the message to a file", {"--display", "none"}, Console::File, 0, false, false, false},
      {"a recording", {"--record", scratch.Path("run.gif"), "--size", "32x24"}, Console::File, 0, false, false, false},
      {"a shot", {"--shot", "1:" + scratch.Path("one.png")}, Console::File, 0, false, false, true},
      {"headless, the message to a terminal", {"--display", "none"}, Console::Terminal, 0, false, true, false},
      {"the terminal display", {"--display", "terminal", "--speed", "1000"}, Console::Terminal, 0, false, true, false},
      // The window asked for where there is no desktop: it is loaded, then says why not.
      {"the window", {"--display", "window"}, Console::File, 1, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunProgram(Program(), c.args, c.console, {"TERM=xterm-256color"});
    EXPECT_EQ(run.ran.exit_code, c.exit_code) << run.ran << run.out.substr(0, 400);
    ASSERT_FALSE(run.loaded.empty()) << "the loader logged nothing";
    EXPECT_EQ(LoadedWindowLibraries(run), c.window_libraries) << Names(run);
    EXPECT_EQ(LoadedCharsetConversion(run), c.charset_conversion) << Names(run);
    EXPECT_EQ(LoadedPng(run), c.png) << Names(run);
    // The program needs no maths library: libpng and SDL2 bring their own, and so does the
    // shared C++ runtime of the sanitizer build (the program links its own in).
    if (!c.png && !c.window_libraries && !LoadedAny(run, {"libstdc++"})) {
      EXPECT_FALSE(LoadedAny(run, {"libm."})) << Names(run);
    }
  }
}

// Where libpng cannot be loaded (here: a file of its name that is no library, found
// first), a run that would write pictures says so before anything runs; others run.
TEST(Startup, WithoutLibpngPicturesAreRefusedAtTheStart) {
  Scratch scratch("startup_nopng");
  const fs::path libs = scratch.dir() / "libs";
  fs::create_directories(libs);
  std::ofstream(libs / "libpng16.so.16") << "not a library\n";
  const std::string library_path = "LD_LIBRARY_PATH=" + libs.string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string said;
  };
  const Case cases[] = {
      {"a shot", {"--shot", "1:" + scratch.Path("one.png")}, 1,
       INTRO_PROGRAM ": cannot write PNG pictures: libpng16.so.16 cannot be loaded (Debian's libpng16-16): "},
      {"a folder of frames", {"--record", scratch.Path("frames") + "/"}, 1, INTRO_PROGRAM ": cannot write PNG pictures: "},
      {"a GIF", {"--record", scratch.Path("run.gif"), "--size", "32x24"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunProgram(Program(), c.args, Console::File, {library_path});
    EXPECT_EQ(run.ran.exit_code, c.exit_code) << run.ran;
    if (c.said.empty()) {
      EXPECT_EQ(run.ran.err, "");
    } else {
      EXPECT_EQ(run.ran.err.rfind(c.said, 0), 0u) << run.ran.err;
      EXPECT_EQ(run.out, "") << "the show ran";
    }
  }
  EXPECT_FALSE(fs::exists(scratch.Path("one.png")));
  EXPECT_FALSE(fs::exists(scratch.Path("frames")));
}

// The name under which `module` needs SDL2 (libSDL2-2.0.so.0).
std::string SdlName(const fs::path& module) {
  std::istringstream needed(testing_support::ShellOutput("patchelf --print-needed '" + module.string() + "'"));
  for (std::string line; std::getline(needed, line);) {
    if (line.starts_with("libSDL2")) return line;
  }
  return "";
}

// The program copied alone, beside a window module whose SDL2 cannot be found, and beside
// the module of another version (tests/other_version_window.cpp).
class MissingWindow : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path module = Program().parent_path() / INTRO_WINDOW_MODULE;
    const fs::path other = Program().parent_path() / "other-version" / INTRO_WINDOW_MODULE;
    ASSERT_TRUE(fs::exists(module)) << module;
    ASSERT_TRUE(fs::exists(other)) << other;
    fs::create_directories(alone_.dir() / "bin");
    fs::copy_file(Program(), alone_.dir() / "bin" / INTRO_PROGRAM);
    fs::copy_file(Program(), without_sdl_.dir() / INTRO_PROGRAM);
    fs::copy_file(module, without_sdl_.dir() / INTRO_WINDOW_MODULE);
    fs::copy_file(Program(), other_version_.dir() / INTRO_PROGRAM);
    fs::copy_file(other, other_version_.dir() / INTRO_WINDOW_MODULE);
    // Its SDL2 renamed to one no system has.
    const std::string patch = "patchelf --replace-needed " + SdlName(module) + " libSDL2-absent.so.0 '" +
                              (without_sdl_.dir() / INTRO_WINDOW_MODULE).string() + "'";
    ASSERT_EQ(std::system(patch.c_str()), 0) << patch << " (Debian's patchelf)";
  }

  Scratch alone_{"startup_alone"}, without_sdl_{"startup_nosdl"}, other_version_{"startup_other"};
};

TEST_F(MissingWindow, IsSaidWhenAskedForAndTheDefaultGoesOnToTheTerminal) {
  struct Case {
    const char* what;
    fs::path program;
    std::vector<std::string> args;
    Console console;
    int exit_code;
    std::vector<std::string> said;  // on standard error, or on the terminal
    bool noted = false;             // by default: a note of why there is no window
  };
  const fs::path alone = alone_.dir() / "bin" / INTRO_PROGRAM, without_sdl = without_sdl_.dir() / INTRO_PROGRAM;
  const fs::path other_version = other_version_.dir() / INTRO_PROGRAM;
  const std::string looked_for = (alone_.dir() / "bin" / INTRO_WINDOW_MODULE_FROM_PROGRAM).lexically_normal().string();
  const Case cases[] = {
      {"no module", alone, {"--display", "window"}, Console::File, 1,
       {INTRO_PROGRAM ": cannot open a window: the window display is not installed", looked_for}},
      {"no SDL2", without_sdl, {"--display", "window"}, Console::File, 1,
       {INTRO_PROGRAM ": cannot open a window: the window display '", "needs SDL2", "libSDL2-absent.so.0"}},
      {"another version", other_version, {"--display", "window"}, Console::File, 1,
       {INTRO_PROGRAM ": cannot open a window: '" + (other_version_.dir() / INTRO_WINDOW_MODULE).string() +
        "' is not the window display of " INTRO_PROGRAM " " INTRO_VERSION}},
      // The terminal's alternate screen: the terminal display plays instead, after a note
      // of why when a module is there.
      {"no module, by default", alone, {"--speed", "1000"}, Console::Terminal, 0, {"\x1b[?1049h"}},
      {"no SDL2, by default", without_sdl, {"--speed", "1000"}, Console::Terminal, 0,
       {INTRO_PROGRAM ": note: cannot open a window: the window display '", "libSDL2-absent.so.0", "\x1b[?1049h"},
       true},
      {"another version, by default", other_version, {"--speed", "1000"}, Console::Terminal, 0,
       {INTRO_PROGRAM ": note: cannot open a window: '", "\x1b[?1049h"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunProgram(c.program, c.args, c.console, {"DISPLAY=:4242", "TERM=xterm-256color"});
    EXPECT_EQ(run.ran.exit_code, c.exit_code) << run.ran;
    const std::string& said = c.console == Console::File ? run.ran.err : run.out;
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), said.npos) << part << " in: " << said;
    EXPECT_EQ(said.find(": note: ") != said.npos, c.noted) << said;
    if (c.console == Console::File) {
      EXPECT_EQ(run.out, "");
    }
  }
}

// Started from the desktop's menu without its window display, the program says why in a
// desktop notification, by notify-send or else gdbus (when notify-send finds no
// notification service): stand-ins of the test's own on PATH keep what they were given.
TEST_F(MissingWindow, FromTheMenuItSaysWhyInANotification) {
  struct Case {
    const char* tool;
    std::vector<std::string> given;  // in the arguments the tool got
  };
  const std::string why = "the window display is not installed";
  const Case cases[] = {
      {"notify-send", {"--app-name=" INTRO_TITLE, "--icon=" INTRO_APP_ID, INTRO_TITLE " could not play", why,
                       INTRO_PROGRAM "-window"}},
      {"gdbus", {"--method=org.freedesktop.Notifications.Notify", "'" INTRO_TITLE " could not play'", "'cannot open a window: " + why}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    Scratch bin("startup_bin");
    const std::string given = bin.Path("given.txt");
    {
      std::ofstream tool(bin.Path(c.tool));
      tool << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << given << "'\n";
    }
    fs::permissions(bin.Path(c.tool), fs::perms::owner_all);
    if (std::string_view(c.tool) != "notify-send") {  // one that finds no notification service
      std::ofstream(bin.Path("notify-send")) << "#!/bin/sh\nexit 1\n";
      fs::permissions(bin.Path("notify-send"), fs::perms::owner_all);
    }
    const Outcome run = RunProgram(alone_.dir() / "bin" / INTRO_PROGRAM,
                                   {"--display", "window", "--dos-output", "console", "--notify"}, Console::File,
                                   {"DISPLAY=:4242", "PATH=" + bin.dir().string() + ":/usr/bin:/bin"});
    EXPECT_EQ(run.ran.exit_code, 1) << run.ran;
    const std::string got = Slurp(given);
    for (const std::string& part : c.given) EXPECT_NE(got.find(part), got.npos) << part << " in: " << got;
  }
  // Without --notify nothing is shown.
  Scratch bin("startup_bin");
  {
    std::ofstream tool(bin.Path("notify-send"));
    tool << "#!/bin/sh\ntouch '" << bin.Path("shown") << "'\n";
  }
  fs::permissions(bin.Path("notify-send"), fs::perms::owner_all);
  RunProgram(alone_.dir() / "bin" / INTRO_PROGRAM, {"--display", "window"}, Console::File,
             {"DISPLAY=:4242", "PATH=" + bin.dir().string() + ":/usr/bin:/bin"});
  EXPECT_FALSE(fs::exists(bin.Path("shown")));
}


// The user nobody, when the test runs as root and may act as another user; else null.
const passwd* OtherUser() {
  const passwd* nobody = ::getpwnam("nobody");
  return ::geteuid() == 0 ? nobody : nullptr;
}

// `from` copied to `to` by the user nobody (OtherUser), as another user of the machine
// would plant it; true when it was.
bool PlantAsOtherUser(const fs::path& from, const fs::path& to) {
  testing_files::ChildSetup setup;
  setup.program = "/bin/sh";
  setup.uid = OtherUser()->pw_uid;
  setup.gid = OtherUser()->pw_gid;
  testing_files::IntroChild child({"-c", "mkdir -p \"$1\" && cp \"$2\" \"$3\"", "sh", to.parent_path().string(),
                                   from.string(), to.string()},
                                  setup);
  const testing_files::Ran ran = child.Wait();
  EXPECT_EQ(ran.exit_code, 0) << "planting " << to << " as nobody: " << ran;
  return ran.exit_code == 0;
}

// The module is loaded from one place, where only root or the program's owner could
// have put it: beside the program, or for a program in a bin/ folder in the installed
// layout's folder of modules; a module or a folder on the way that another user owns or
// may write is refused, naming it. As root, the scratch tree is the user nobody's, who
// plants a module in it; the program is root's.
TEST(WindowModule, IsLoadedOnlyFromWhereNoOtherUserCouldHavePutIt) {
  struct Case {
    const char* what;
    const char* program;  // in the scratch tree
    bool installed;       // the module in the installed layout's folder, else beside the program
    bool planted;         // the tree the user nobody's, who puts the module there
    bool as_root;         // it needs root and the user nobody
    void (*change)(const fs::path& module);  // then done to the module as root
    bool loaded;
    const char* said;  // after the module's path, or the path refused, on standard error
  };
  const auto same = [](const fs::path&) {};
  const Case cases[] = {
      {"a build tree, a module planted in the installed layout's folder", "build/" INTRO_PROGRAM, true, true, true, same,
       false, "not installed (no "},
      {"an installed program, a module planted in its tree", "bin/" INTRO_PROGRAM, true, true, true, same, false,
       "is owned by another user (uid "},
      {"an installed program, its folder of modules writable by all", "bin/" INTRO_PROGRAM, true, false, false,
       [](const fs::path& module) { fs::permissions(module.parent_path(), fs::perms::others_write, fs::perm_options::add); },
       false, "can be written by any user"},
      {"a build tree, a module writable by all", "build/" INTRO_PROGRAM, false, false, false,
       [](const fs::path& module) { fs::permissions(module, fs::perms::others_write, fs::perm_options::add); }, false,
       "can be written by any user"},
      {"a build tree, a module its group's other users can write", "build/" INTRO_PROGRAM, false, false, true,
       [](const fs::path& module) {
         ASSERT_EQ(::chown(module.c_str(), -1, OtherUser()->pw_gid), 0);
         fs::permissions(module, fs::perms::group_write, fs::perm_options::add);
       },
       false, "can be written by its group's other users"},
      // root's own group holds no other user: its write bit lets nobody else in.
      {"a build tree, a module of its owner's own group", "build/" INTRO_PROGRAM, false, false, true,
       [](const fs::path& module) { fs::permissions(module, fs::perms::group_write, fs::perm_options::add); }, true,
       "cannot open a window on DISPLAY=':4242'"},
      {"an installed program, all of it its owner's", "bin/" INTRO_PROGRAM, true, false, false, same, true,
       "cannot open a window on DISPLAY=':4242'"},
  };
  const fs::path module = Program().parent_path() / INTRO_WINDOW_MODULE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_root && OtherUser() == nullptr) {
      std::printf("skipped '%s': it needs root, and the user nobody to act as\n", c.what);
      continue;
    }
    Scratch tree("startup_tree");
    const fs::path program = tree.dir() / c.program;
    const fs::path placed = c.installed ? (tree.dir() / "bin" / INTRO_WINDOW_MODULE_FROM_PROGRAM).lexically_normal()
                                        : program.parent_path() / INTRO_WINDOW_MODULE;
    fs::create_directories(program.parent_path());
    fs::copy_file(Program(), program);
    if (c.planted) {
      ASSERT_EQ(::chown(tree.dir().c_str(), OtherUser()->pw_uid, OtherUser()->pw_gid), 0);
      fs::copy_file(module, tree.dir() / "source.so");  // where nobody can read it
      if (!PlantAsOtherUser(tree.dir() / "source.so", placed)) continue;
    } else {
      fs::create_directories(placed.parent_path());
      fs::copy_file(module, placed);
    }
    c.change(placed);
    const Outcome run = RunProgram(program, {"--display", "window"}, Console::File, {"DISPLAY=:4242"});
    EXPECT_EQ(run.ran.exit_code, 1) << run.ran;
    EXPECT_EQ(LoadedAny(run, {INTRO_WINDOW_MODULE}), c.loaded) << Names(run);
    EXPECT_NE(run.ran.err.find(c.said), std::string::npos) << run.ran.err;
    if (!c.loaded) {
      // Where a program in a build tree looks: beside itself, and nowhere else.
      const fs::path looked = c.installed && program.parent_path().filename() != "bin"
                                  ? program.parent_path() / INTRO_WINDOW_MODULE
                                  : placed;
      EXPECT_NE(run.ran.err.find(host::Quoted(looked.string())), std::string::npos) << run.ran.err;
    }
  }
}

// A module cut short, or whose headers are damaged, is refused before the loader maps
// it (a segment past the file's end would end the program with SIGBUS): asked for, the
// run ends 1 saying so; by default, with a desktop named, the run goes on without it and
// notes why.
TEST(WindowModule, ADamagedModuleIsRefusedWithAMessageNeverACrash) {
  const std::string whole = Slurp(Program().parent_path() / INTRO_WINDOW_MODULE);
  ASSERT_GT(whole.size(), 64u << 10);
  // The whole module with `bytes` written at `offset`.
  const auto patched = [&](size_t offset, const auto& bytes) {
    std::string module = whole;
    std::memcpy(module.data() + offset, &bytes, sizeof bytes);
    return module;
  };
  ElfW(Ehdr) header;
  std::memcpy(&header, whole.data(), sizeof header);
  struct Case {
    const char* what;
    std::string module;
    const char* said;
  };
  const Case cases[] = {
      {"cut at 1 KiB", whole.substr(0, 1 << 10), "it is cut short"},
      {"cut at 4 KiB", whole.substr(0, 4 << 10), "it is cut short"},
      {"cut at 16 KiB", whole.substr(0, 16 << 10), "it is cut short"},
      {"cut at 64 KiB", whole.substr(0, 64 << 10), "it is cut short"},
      {"program headers past its end",
       patched(offsetof(ElfW(Ehdr), e_phoff), static_cast<decltype(header.e_phoff)>(whole.size())),
       "its program headers do not fit"},
      {"of another machine",
       patched(offsetof(ElfW(Ehdr), e_machine), static_cast<decltype(header.e_machine)>(header.e_machine ^ 1)),
       "it is built for another machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch tree("startup_damaged");
    fs::copy_file(Program(), tree.dir() / INTRO_PROGRAM);
    std::ofstream(tree.dir() / INTRO_WINDOW_MODULE, std::ios::binary) << c.module;
    const std::string damaged =
        "cannot open a window: the window display " + host::Quoted(tree.Path(INTRO_WINDOW_MODULE)) + " is damaged: ";
    const Outcome asked = RunProgram(tree.dir() / INTRO_PROGRAM, {"--display", "window"}, Console::File,
                                     {"DISPLAY=:4242"});
    EXPECT_EQ(asked.ran.exit_code, 1) << asked.ran;
    EXPECT_EQ(asked.ran.err.find(INTRO_PROGRAM ": " + damaged + c.said), 0u) << asked.ran.err;
    const Outcome by_default = RunProgram(tree.dir() / INTRO_PROGRAM, {}, Console::File, {"DISPLAY=:4242"});
    EXPECT_EQ(by_default.ran.exit_code, 0) << by_default.ran;
    EXPECT_NE(by_default.ran.err.find(INTRO_PROGRAM ": note: " + damaged), std::string::npos) << by_default.ran.err;
    EXPECT_NE(by_default.out, "") << "the closing message was not shown";
    EXPECT_FALSE(LoadedWindowLibraries(asked) || LoadedWindowLibraries(by_default)) << Names(asked) << Names(by_default);
  }
}

// A name from outside that a message repeats (the module's path, which the loader's own
// text repeats too; the desktop the environment names) reaches standard error quoted,
// never as the raw escape it holds.
TEST(WindowModule, AnEscapeInANameNeverReachesStandardErrorRaw) {
  const std::string escape = "\x1b[31m";
  Scratch tree("startup_escape");
  // A module whose SDL2 is a library without SDL's functions: the loader says which
  // symbol is missing, after the module's path.
  const fs::path folder = tree.dir() / ("in" + escape + "red");
  fs::create_directories(folder);
  fs::copy_file(Program(), folder / INTRO_PROGRAM);
  const fs::path module = tree.dir() / INTRO_WINDOW_MODULE;  // patched where sh can name it
  fs::copy_file(Program().parent_path() / INTRO_WINDOW_MODULE, module);
  const std::string patch = "patchelf --replace-needed " + SdlName(module) + " libz.so.1 '" + module.string() + "'";
  ASSERT_EQ(std::system(patch.c_str()), 0) << patch;
  fs::rename(module, folder / INTRO_WINDOW_MODULE);
  struct Case {
    const char* what;
    fs::path program;
    std::vector<std::string> env;
    std::string said;
  };
  const Case cases[] = {
      {"the module's path", folder / INTRO_PROGRAM, {"DISPLAY=:4242"},
       host::Quoted((folder / INTRO_WINDOW_MODULE).string()) + " cannot be loaded"},
      {"DISPLAY", Program(), {"DISPLAY=" + escape + ":4242"}, "DISPLAY=" + host::Quoted(escape + ":4242")},
      {"WAYLAND_DISPLAY", Program(), {"WAYLAND_DISPLAY=" + escape, "XDG_RUNTIME_DIR=" + tree.dir().string()},
       "WAYLAND_DISPLAY=" + host::Quoted(escape)},
      {"SDL_VIDEODRIVER", Program(), {"SDL_VIDEODRIVER=" + escape}, "SDL_VIDEODRIVER=" + host::Quoted(escape)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunProgram(c.program, {"--display", "window"}, Console::File, c.env);
    EXPECT_EQ(run.ran.exit_code, 1) << run.ran;
    EXPECT_NE(run.ran.err.find(c.said), std::string::npos) << run.ran.err;
    EXPECT_EQ(run.ran.err.find('\x1b'), std::string::npos) << host::Quoted(run.ran.err);
  }
}

}  // namespace
