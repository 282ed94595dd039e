/*
 * Holds the command line as data: small builder functions each fill an Option, and the array made
 * with them pairs it with a captureless function that copies a read Value into host::Options. The
 * builders are layered, Choice on Flag, Number and Path on Choice, Size and ShotOf on Number, and
 * each outer one overwrites the type its inner one set. OptionTable gives out the whole array and
 * FindOption searches it by name; both refer to the array itself, which lasts as long as the
 * program.
 */
#include "option_table.h"

#include <string>
#include <utility>

#include "output_kinds.h"
#include "screen_file.h"
#include "show_phases.h"

namespace cli {
namespace {

// The base of the other builders: the type stays ValueType::None and the bounds stay 0 unless a
// caller changes them. Only views of the text are kept, so whatever they point at must outlive the
// table.
Option Flag(std::string_view name, std::string_view alias, std::string_view help, Store store) {
  Option o;
  o.name = name;
  o.alias = alias;
  o.help = help;
  o.store = store;
  return o;
}

// Passes no alias, so only an option made directly with Flag can have a short form, as --help
// does. The default given here is text for the usage and is not stored by anything in the table,
// so a changed default must be changed in host::Options as well.
Option Choice(std::string_view name, std::vector<std::string_view> words, std::string_view help,
              std::string_view default_value, Store store) {
  Option o = Flag(name, "", help, store);
  o.type = ValueType::Word;
  o.words = std::move(words);
  o.default_value = default_value;
  return o;
}

// The type must be replaced after Choice: left as Word with an empty list of words, the option
// would refuse every value.
Option Number(std::string_view name, std::string_view placeholder, std::string_view help, double low, double high,
              std::string_view default_value, Store store) {
  Option o = Choice(name, {}, help, default_value, store);
  o.type = ValueType::Number;
  o.placeholder = placeholder;
  o.low = low;
  o.high = high;
  return o;
}

// Both width bounds come before both height bounds. All four are doubles, so arguments in the
// wrong order still compile.
Option Size(std::string_view name, std::string_view help, double low_width, double high_width, double low_height,
            double high_height, std::string_view default_value, Store store) {
  Option o = Number(name, "WxH", help, low_width, high_width, default_value, store);
  o.type = ValueType::Size;
  o.low2 = low_height;
  o.high2 = high_height;
  return o;
}

// `endings` empty: any name.
Option Path(std::string_view name, std::string_view placeholder, std::vector<std::string_view> endings,
            std::string_view help, Store store) {
  // The endings travel in `words`, the field that holds the choices of a Word option; the type set
  // next decides how they are read.
  Option o = Choice(name, std::move(endings), help, "", store);
  o.type = ValueType::Path;
  o.placeholder = placeholder;
  return o;
}

// The bounds are those of the frame number N. The limits of a shot's WxH are not kept in the
// option: they are the constants kLeastSide, kMostWidth and kMostHeight.
Option ShotOf(std::string_view name, std::string_view help, double low, double high, Store store) {
  Option o = Number(name, "N:FILE.png[:4x3|:WxH]", help, low, high, "", store);
  o.type = ValueType::Shot;
  return o;
}

// Takes and returns an Option by value, so it can wrap any builder's result inside the table's
// initialiser.
Option Repeatable(Option option) {
  option.repeatable = true;
  return option;
}

// The endings --record takes, from the table of recordings.
std::vector<std::string_view> RecordingEndings() {
  // Views, not copies: the endings in the table of recordings must stay alive as long as these
  // options do.
  std::vector<std::string_view> endings;
  for (const record::OutputKind& kind : record::OutputKinds()) endings.push_back(kind.ending);
  return endings;
}

// --screen's help, from the table of screen files.
std::string_view ScreenHelp() {
  // Static because Option::help is only a view: a plain local string would be destroyed on return
  // and leave the table pointing at freed text.
  static const std::string help = "start from text art typed at the prompt (" + host::ScreenEndings(host::ScreenKind::Art) +
                                  ") or from a 4000-byte 80x25 screen image (" + host::ScreenEndings(host::ScreenKind::Image) +
                                  ")";
  return help;
}

// Every option, once: the parser, its error messages and the usage all read this table.
const Option kOptions[] = {
    Choice("--display", {"window", "terminal", "none"}, "where to show it", "the best available",
           [](host::Options& o, const Value& v) {
             // The last branch takes every other word, so this relies on Read having refused those
             // not listed. A word added to the list needs a branch of its own here, or it is
             // stored as None.
             o.display = v.text == "window"     ? host::DisplayKind::Window
                         : v.text == "terminal" ? host::DisplayKind::Terminal
                                                : host::DisplayKind::None;
             // Records that the option was given, which the display kind alone cannot show when it
             // equals the initial one.
             o.display_named = true;
           }),
    Number("--speed", "X", "run the emulated clock X times as fast", 0.05, 1000, "1",
           [](host::Options& o, const Value& v) { o.speed = v.number; }),
    Choice("--pace", {"vga", "display"},
           "one frame per VGA refresh at 70 Hz, or per refresh of the monitor at --speed 1 only", "vga",
           [](host::Options& o, const Value& v) { o.pace = v.text == "display" ? host::Pace::Display : host::Pace::Vga; }),
    Choice("--terminal", {"blocks", "sixel", "kitty"},
           "how the terminal display draws: colour half blocks, sixel or the kitty graphics protocol",
           "what the terminal says it can show", [](host::Options& o, const Value& v) {
             // Kitty is the fallback here, under the same rule as --display: a new word needs its
             // own branch.
             o.terminal_graphics = v.text == "blocks"  ? terminal::Graphics::Blocks
                                   : v.text == "sixel" ? terminal::Graphics::Sixel
                                                       : terminal::Graphics::Kitty;
           }),
    Path("--screen", "FILE", {}, ScreenHelp(), [](host::Options& o, const Value& v) { o.screen_path = v.text; }),
    Path("--trace", "FILE", {}, "write one line per frame: <n> <phase> <box> <crc32>",
         [](host::Options& o, const Value& v) { o.trace_path = v.text; }),
    Repeatable(Path("--record", "", RecordingEndings(),
                    "record the whole run (implies --display none); repeatable, each path once",
                    [](host::Options& o, const Value& v) { o.record_paths.emplace_back(v.text); })),
    Size("--size", "picture size of a recording; even for a video", kLeastSide, kMostWidth, kLeastSide, kMostHeight,
         "640x480",
         [](host::Options& o, const Value& v) {
           o.width = v.width;
           o.height = v.height;
         }),
    Repeatable(ShotOf("--shot",
                      "frame N of the show as a PNG: its 320x200 dots, at 640x480 with :4x3, at any size with :WxH; "
                      "repeatable",
                      1, intro::kShowFrames, [](host::Options& o, const Value& v) { o.shots.push_back(v.shot); })),
    Choice("--look", {"sharp", "crt"},
           "how the window, videos, PNG folders and sized shots show the picture: sharp pixels, or a VGA "
           "monitor's scan lines, grille and phosphors, drawn for the size they are shown at",
           "sharp", [](host::Options& o, const Value& v) {
             o.look = v.text == "crt" ? present::Look::Crt : present::Look::Sharp;
           }),
    Choice("--dos-output", {"stdout", "console"},
           "where DOS's standard output goes: this program's standard output (DOS's console when that is a "
           "terminal) or the emulated console alone, as on a PC",
           "stdout", [](host::Options& o, const Value& v) { o.dos_output_console = v.text == "console"; }),
    Flag("--notify", "", "also show a failure in a desktop notification (by notify-send or gdbus)",
         [](host::Options& o, const Value&) { o.notify = true; }),
    Flag("--help", "-h", "show this help", [](host::Options& o, const Value&) { o.help = true; }),
    Flag("--version", "", "show the version", [](host::Options& o, const Value&) { o.version = true; }),
};

}  // namespace

std::span<const Option> OptionTable() { return kOptions; }

// Compares whole names, so "--disp" finds nothing and gives null. The pointer is into the table
// and is not the caller's to free.
const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    // Most options have "" as their alias. Without the emptiness test, an empty name would match
    // the first of them, --display.
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

}  // namespace cli
