// The command line read into options: what each good one gives, and for each bad one the
// line that names the option and the value. Every failure of the command line is bad usage.
#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::DisplayKind;
using host::Options;
using host::Pace;

// Every field of `o` on one line, so that a difference shows where it is.
std::string Describe(const Options& o) {
  // The names are indexed by the enumerator's integer value, so their order has to follow
  // DisplayKind's; an enumerator past the fourth would read beyond the array unless a name is
  // added here too.
  const char* displays[] = {"best", "none", "window", "terminal"};
  std::ostringstream s;
  // Seventeen significant digits tell apart any two different doubles: 0.05 prints as
  // 0.050000000000000003, so a speed that is off by the last bit shows up instead of rounding to
  // the same text. Whether the display was named is printed on its own, since a named display and
  // a default one can be the same kind.
  s << std::setprecision(17) << displays[static_cast<int>(o.display)] << (o.display_named ? " (named)" : "")
    << ", speed " << o.speed << ", pace " << (o.pace == Pace::Display ? "display" : "vga") << ", screen '"
    << o.screen_path << "', trace '" << o.trace_path << "', record [";
  // Paths are printed in their stored order, so a list with the right files in the wrong order
  // compares as different.
  for (const std::string& path : o.record_paths) s << " " << path;
  s << " ], size " << o.width << "x" << o.height << ", shots [";
  // A shot given no size prints as 0x0, which keeps it distinct from one that asked for a size.
  for (const host::Shot& shot : o.shots)
    s << " " << shot.frame << ":" << shot.path << ":" << shot.width << "x" << shot.height;
  s << " ], look " << (o.look == present::Look::Crt ? "crt" : "sharp") << (o.help ? ", help" : "")
    << (o.version ? ", version" : "");
  return s.str();
}

// Runs the parser as main would, with "intro" in the program's place, so a case lists only the
// arguments after it.
host::Status Parse(const std::vector<std::string>& args, Options& options) {
  std::vector<const char*> argv = {"intro"};
  // The pointers borrow the characters of `args`, which therefore has to stay alive and unchanged
  // through the call. No null pointer follows the last one, so the count passed below is the only
  // bound.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(ParseOptions, GoodCommandLinesGiveTheirValues) {
  struct Case {
    std::vector<std::string> args;
    // It is applied to a default Options, so a field it leaves alone must still have its default
    // after parsing. That also catches an option that changes something besides its own value.
    std::function<void(Options&)> expect;  // what differs from the defaults
  };
  // The kind is captured by value because the returned function runs later, in the loop, when this
  // call's parameter is gone. It sets both fields, as choosing a display also records that the
  // user named one.
  const auto display = [](DisplayKind kind) {
    return [kind](Options& o) {
      o.display = kind;
      o.display_named = true;
    };
  };
  // Values come both as a separate argument and after an equals sign. The empty case pins that no
  // arguments change nothing, and `--pace vga` with a speed expects only the speed to differ, so
  // vga is the default pace. 0.05 and 1000 are the ends of the speed range and are themselves
  // allowed.
  const Case cases[] = {
      {{}, [](Options&) {}},
      {{"--display", "window"}, display(DisplayKind::Window)},
      {{"--display=terminal"}, display(DisplayKind::Terminal)},
      {{"--display", "none"}, display(DisplayKind::None)},
      {{"--speed", "0.05"}, [](Options& o) { o.speed = 0.05; }},
      {{"--speed=1000"}, [](Options& o) { o.speed = 1000; }},
      {{"--speed", "1.5e2"}, [](Options& o) { o.speed = 150; }},
      {{"--speed", ".5"}, [](Options& o) { o.speed = 0.5; }},
      {{"--pace", "display"}, [](Options& o) { o.pace = Pace::Display; }},
      {{"--pace", "vga", "--speed", "2.5"}, [](Options& o) { o.speed = 2.5; }},
      {{"--screen", "art.ANS", "--trace", "t.txt"},
       [](Options& o) {
         o.screen_path = "art.ANS";
         o.trace_path = "t.txt";
       }},
      // Repeatable, in the order given; endings in either case; a folder by its slash.
      {{"--record", "a.gif", "--record", "frames/", "--record=B.MP4", "--record", "c.webm", "--record", "d.Mkv"},
       [](Options& o) {
         // The paths come back spelled as given: B.MP4 and d.Mkv keep their capitals although
         // their endings are matched in either case.
         o.record_paths = {"a.gif", "frames/", "B.MP4", "c.webm", "d.Mkv"};
       }},
      {{"--size", "16x16"}, [](Options& o) { o.width = o.height = 16; }},
      {{"--record", "v.mp4", "--size=7680x4320"},
       [](Options& o) {
         // This is the largest size allowed, and both sides are even, as a video needs.
         o.record_paths = {"v.mp4"};
         o.width = 7680;
         o.height = 4320;
       }},
      {{"--size", "641x481"},
       [](Options& o) {  // odd is fine without a video
         o.width = 641;
         o.height = 481;
       }},
      {{"--shot", "1:first.png", "--shot", "1127:last.PNG:4x3", "--shot", "2:a:b.png:2880x2160"},
       [](Options& o) {
         // The size after a shot's name is optional: without one it stays 0x0, and 4x3 stands for
         // 640x480. In `2:a:b.png:2880x2160` the frame ends at the first colon and the size starts
         // after the last, so the name keeps its own colon as a:b.png.
         o.shots = {{1, "first.png", 0, 0}, {1127, "last.PNG", 640, 480}, {2, "a:b.png", 2880, 2160}};
       }},
      {{"--look", "crt", "--record", "v.mp4", "--record", "frames/", "--shot", "9:a.png:4x3", "--display", "window"},
       [](Options& o) {
         // The crt look goes with a video, a PNG folder, a sized shot and a window. The bad cases
         // below hold its refusals: a GIF, a shot without a size and the terminal display.
         o.look = present::Look::Crt;
         o.record_paths = {"v.mp4", "frames/"};
         o.shots = {{9, "a.png", 640, 480}};
         o.display = host::DisplayKind::Window;
         o.display_named = true;
       }},
      {{"--look=sharp", "--shot", "9:a.png"}, [](Options& o) { o.shots = {{9, "a.png", 0, 0}}; }},
      {{"-h"}, [](Options& o) { o.help = true; }},
      {{"--help", "--version"},
       [](Options& o) {
         // Asking for help does not end the reading, so the version flag after it is set as well.
         o.help = true;
         o.version = true;
       }},
  };
  for (const Case& c : cases) {
    // The arguments joined by single spaces, such as `intro --speed 0.05`, serve both as the label
    // of a failure and as the expected command_line.
    std::string line = "intro";
    for (const std::string& arg : c.args) line += " " + arg;
    Options options, expected;
    const host::Status status = Parse(c.args, options);
    // A refused line ends the test here, before options from a failed parse are compared; the
    // checks below let the remaining cases run.
    ASSERT_TRUE(status.ok()) << line << ": " << status.message();
    c.expect(expected);
    EXPECT_EQ(Describe(options), Describe(expected)) << line;
    // Describe leaves command_line out and `expected` never has it set, so it is compared
    // separately.
    EXPECT_EQ(options.command_line, line);
  }
}

TEST(ParseOptions, BadCommandLinesAreBadUsageNamingTheOptionAndTheValue) {
  struct Case {
    std::vector<std::string> args;
    // The full text is compared, so rewording a message or changing a limit it quotes means
    // changing its cases here.
    const char* message;
  };
  // Many values sit just outside a limit or are forms strtod would accept, such as ` 2`, `+2`,
  // `0x2`, `nan` and `inf`. 4294967312 is 2^32 + 16, which would wrap to a valid 16 in 32 bits.
  // Rules that join two options are tried with either one first, as with --size and --record, so
  // they can only be settled once the whole line is read. Giving the same value twice is refused
  // like two different ones.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--display"}, "option --display needs a value (window, terminal or none)"},
      {{"--display", "tv"}, "bad value 'tv' for --display: window, terminal or none"},
      {{"--display="}, "bad value '' for --display: window, terminal or none"},
      {{"--speed", "0.049"}, "bad value '0.049' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "1000.5"}, "bad value '1000.5' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "nan"}, "bad value 'nan' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "inf"}, "bad value 'inf' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "2x"}, "bad value '2x' for --speed: a number from 0.05 to 1000"},
      {{"--speed", " 2"}, "bad value ' 2' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "+2"}, "bad value '+2' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "0x2"}, "bad value '0x2' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "2e"}, "bad value '2e' for --speed: a number from 0.05 to 1000"},
      {{"--speed", "."}, "bad value '.' for --speed: a number from 0.05 to 1000"},
      {{"--size", "15x16"}, "bad value '15x16' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--size", "16x15"}, "bad value '16x15' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--size", "7681x16"}, "bad value '7681x16' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--size", "16x4321"}, "bad value '16x4321' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--size", "4294967312x16"}, "bad value '4294967312x16' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--size", "640"}, "bad value '640' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--size", "640x480x2"}, "bad value '640x480x2' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--size", "+640x480"}, "bad value '+640x480' for --size: WxH, from 16x16 to 7680x4320"},
      {{"--shot", "0:a.png"}, "bad value '0:a.png' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "1128:a.png"}, "bad value '1128:a.png' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "5:a.jpg"}, "bad value '5:a.jpg' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "5:.png"}, "bad value '5:.png' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "5:a.png:4x4"}, "bad value '5:a.png:4x4' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "a.png"}, "bad value 'a.png' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "5:a.png:15x16"}, "bad value '5:a.png:15x16' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "5:a.png:7680x4321"}, "bad value '5:a.png:7680x4321' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--shot", "5:a.png:"}, "bad value '5:a.png:' for --shot: N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from 1 to 1127, WxH from 16x16 to 7680x4320"},
      {{"--look", "tv"}, "bad value 'tv' for --look: sharp or crt"},
      {{"--look", "crt", "--record", "a.gif"},
       "--look crt cannot be recorded in 'a.gif': a GIF holds the DAC's 256 colours, not the monitor's; record a "
       "video or a PNG folder in that look"},
      {{"--shot", "5:a.png", "--look", "crt"},
       "--look crt draws a shot at a size: give it one, as 5:a.png:WxH or :4x3 (5:a.png holds the frame's own dots)"},
      {{"--look", "crt", "--display", "terminal"},
       "--look crt is drawn at the size of a window, a page or a recording; the terminal display shows the sharp "
       "dots its cells hold"},
      {{"--record", "a.avi"}, "bad value 'a.avi' for --record: FILE.gif, FILE.mp4, FILE.webm, FILE.mkv or DIR/"},
      {{"--record", ".gif"}, "bad value '.gif' for --record: FILE.gif, FILE.mp4, FILE.webm, FILE.mkv or DIR/"},
      {{"--record", "frames"}, "bad value 'frames' for --record: FILE.gif, FILE.mp4, FILE.webm, FILE.mkv or DIR/"},
      {{"--trace="}, "bad value '' for --trace: a file name"},
      {{"--screen"}, "option --screen needs a value (a file name)"},
      {{"--help=1"}, "option --help takes no value, not '1'"},
      {{"--version="}, "option --version takes no value, not ''"},
      {{"--pace", "display", "--speed", "2"},
       "--pace display shows every frame once per refresh of the monitor, so it runs only at --speed 1, not 2"},
      {{"--record", "v.mp4", "--size", "641x480"},
       "bad value '641x480' for --size: the recording 'v.mp4' needs an even width and height"},
      {{"--size", "640x481", "--record", "v.WEBM"},
       "bad value '640x481' for --size: the recording 'v.WEBM' needs an even width and height"},
      // An option of one value, given twice in any form; the repeatable ones may be.
      {{"--trace", "a.txt", "--trace", "b.txt"}, "option --trace is given twice, 'a.txt' and 'b.txt': it takes one value"},
      {{"--screen", "a.ans", "--screen=b.ans"}, "option --screen is given twice, 'a.ans' and 'b.ans': it takes one value"},
      {{"--display=none", "--display", "none"}, "option --display is given twice, 'none' and 'none': it takes one value"},
      {{"--speed", "2", "--record", "a.gif", "--speed", "3"},
       "option --speed is given twice, '2' and '3': it takes one value"},
      {{"--size", "64x48", "--size", "64x48"}, "option --size is given twice, '64x48' and '64x48': it takes one value"},
  };
  for (const Case& c : cases) {
    std::string line = "intro";
    for (const std::string& arg : c.args) line += " " + arg;
    // Each case starts from fresh options, so a value read for one line cannot count as given in
    // the next.
    Options options;
    const host::Status status = Parse(c.args, options);
    // The kind and the text are checked independently, so a message under the wrong kind still
    // fails. What a refused line leaves in `options` is not checked.
    EXPECT_EQ(status.kind(), host::Status::Kind::BadUsage) << line;
    EXPECT_EQ(status.message(), c.message) << line;
  }
}

}  // namespace
