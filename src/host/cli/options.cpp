#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "file_names.h"
#include "output_kinds.h"
#include "screen_file.h"
#include "shots.h"
#include "show_phases.h"

namespace host {
namespace {

// What an option's value is, and so how it is read, checked and described.
enum class ValueType {
  None,    // a flag: no value
  Word,    // one of `words`
  Number,  // a number from `low` to `high`
  Size,    // WxH, the width from `low` to `high`, the height from `low2` to `high2`
  Path,    // a file name, ending in one of `words` when any are given
  Shot,    // N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from `low` to `high`, WxH as --size
};

// An option's value as its type reads it.
struct Value {
  std::string_view text;
  double number = 0;
  int width = 0, height = 0;
  Shot shot;
};

using Store = void (*)(Options& options, const Value& value);

// One option: how it is named, what its value is, its line in the usage, and where the
// value goes. Made by the functions below, one for each type of value.
struct Option {
  std::string_view name;
  std::string_view alias;  // a short form, or ""
  ValueType type = ValueType::None;
  std::string_view placeholder;  // the value in the usage, when the type does not give it
  std::string_view help;
  std::vector<std::string_view> words;  // the choices, or the endings a path may have
  double low = 0, high = 0, low2 = 0, high2 = 0;
  std::string_view default_value;  // in the usage, or ""
  Store store = nullptr;
  bool repeatable = false;  // a value may be given more than once; else once at most
};

constexpr std::string_view kPngEnding = ".png";
constexpr std::string_view kFourByThree = ":4x3";
// A picture's size, --size's and a shot's.
constexpr int kLeastSide = 16, kMostWidth = 7680, kMostHeight = 4320;

Option Flag(std::string_view name, std::string_view alias, std::string_view help, Store store) {
  Option o;
  o.name = name;
  o.alias = alias;
  o.help = help;
  o.store = store;
  return o;
}

Option Choice(std::string_view name, std::vector<std::string_view> words, std::string_view help,
              std::string_view default_value, Store store) {
  Option o = Flag(name, "", help, store);
  o.type = ValueType::Word;
  o.words = std::move(words);
  o.default_value = default_value;
  return o;
}

Option Number(std::string_view name, std::string_view placeholder, std::string_view help, double low, double high,
              std::string_view default_value, Store store) {
  Option o = Choice(name, {}, help, default_value, store);
  o.type = ValueType::Number;
  o.placeholder = placeholder;
  o.low = low;
  o.high = high;
  return o;
}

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
  Option o = Choice(name, std::move(endings), help, "", store);
  o.type = ValueType::Path;
  o.placeholder = placeholder;
  return o;
}

Option ShotOf(std::string_view name, std::string_view help, double low, double high, Store store) {
  Option o = Number(name, "N:FILE.png[:4x3|:WxH]", help, low, high, "", store);
  o.type = ValueType::Shot;
  return o;
}

Option Repeatable(Option option) {
  option.repeatable = true;
  return option;
}

// The endings --record takes, from the table of recordings.
std::vector<std::string_view> RecordingEndings() {
  std::vector<std::string_view> endings;
  for (const record::OutputKind& kind : record::OutputKinds()) endings.push_back(kind.ending);
  return endings;
}

// --screen's help, from the table of screen files.
std::string_view ScreenHelp() {
  static const std::string help = "start from text art typed at the prompt (" + ScreenEndings(ScreenKind::Art) +
                                  ") or from a 4000-byte 80x25 screen image (" + ScreenEndings(ScreenKind::Image) +
                                  ")";
  return help;
}

// Every option, once: the parser, its error messages and the usage all read this table.
const Option kOptions[] = {
    Choice("--display", {"window", "terminal", "none"}, "where to show it", "the best available",
           [](Options& o, const Value& v) {
             o.display = v.text == "window"     ? DisplayKind::Window
                         : v.text == "terminal" ? DisplayKind::Terminal
                                                : DisplayKind::None;
             o.display_named = true;
           }),
    Number("--speed", "X", "run the emulated clock X times as fast", 0.05, 1000, "1",
           [](Options& o, const Value& v) { o.speed = v.number; }),
    Choice("--pace", {"vga", "display"},
           "one frame per VGA refresh at 70 Hz, or per refresh of the monitor at --speed 1 only", "vga",
           [](Options& o, const Value& v) { o.pace = v.text == "display" ? Pace::Display : Pace::Vga; }),
    Choice("--terminal", {"blocks", "sixel", "kitty"},
           "how the terminal display draws: colour half blocks, sixel or the kitty graphics protocol",
           "what the terminal says it can show", [](Options& o, const Value& v) {
             o.terminal_graphics = v.text == "blocks"  ? terminal::Graphics::Blocks
                                   : v.text == "sixel" ? terminal::Graphics::Sixel
                                                       : terminal::Graphics::Kitty;
           }),
    Path("--screen", "FILE", {}, ScreenHelp(), [](Options& o, const Value& v) { o.screen_path = v.text; }),
    Path("--trace", "FILE", {}, "write one line per frame: <n> <phase> <box> <crc32>",
         [](Options& o, const Value& v) { o.trace_path = v.text; }),
    Repeatable(Path("--record", "", RecordingEndings(),
                    "record the whole run (implies --display none); repeatable, each path once",
                    [](Options& o, const Value& v) { o.record_paths.emplace_back(v.text); })),
    Size("--size", "picture size of a recording; even for a video", kLeastSide, kMostWidth, kLeastSide, kMostHeight,
         "640x480",
         [](Options& o, const Value& v) {
           o.width = v.width;
           o.height = v.height;
         }),
    Repeatable(ShotOf("--shot", "frame N of the show as a PNG: its 320x200 dots, at 640x480 with :4x3, at any size with :WxH; repeatable",
                      1, intro::kShowFrames, [](Options& o, const Value& v) { o.shots.push_back(v.shot); })),
    Choice("--look", {"sharp", "crt"},
           "how the window, videos, PNG folders and sized shots show the picture: sharp pixels, or a VGA "
           "monitor's scan lines, grille and phosphors, drawn for the size they are shown at",
           "sharp", [](Options& o, const Value& v) {
             o.look = v.text == "crt" ? present::Look::Crt : present::Look::Sharp;
           }),
    Choice("--dos-output", {"stdout", "console"},
           "where DOS's standard output goes: this program's standard output (DOS's console when that is a "
           "terminal) or the emulated console alone, as on a PC",
           "stdout", [](Options& o, const Value& v) { o.dos_output_console = v.text == "console"; }),
    Flag("--notify", "", "also show a failure in a desktop notification (by notify-send or gdbus)",
         [](Options& o, const Value&) { o.notify = true; }),
    Flag("--help", "-h", "show this help", [](Options& o, const Value&) { o.help = true; }),
    Flag("--version", "", "show the version", [](Options& o, const Value&) { o.version = true; }),
};

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Int(double value) { return std::to_string(static_cast<long long>(value)); }

// "a, b or c"
std::string Alternatives(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

std::vector<std::string> Words(const Option& option) {
  std::vector<std::string> words;
  for (const std::string_view word : option.words) {
    if (word.empty()) continue;
    if (option.type == ValueType::Path) words.push_back(word == "/" ? "DIR/" : "FILE" + std::string(word));
    else words.emplace_back(word);
  }
  return words;
}

// The value's form in the usage.
std::string Placeholder(const Option& option) {
  if (!option.placeholder.empty()) return std::string(option.placeholder);
  std::string out;
  for (const std::string& word : Words(option)) out += (out.empty() ? "" : "|") + word;
  return out;
}

// The range a value is taken from, for the usage and error messages ("" if none).
std::string Range(const Option& option) {
  switch (option.type) {
    case ValueType::Number:
      return "from " + Decimal(option.low) + " to " + Decimal(option.high);
    case ValueType::Size:
      return "from " + Int(option.low) + "x" + Int(option.low2) + " to " + Int(option.high) + "x" + Int(option.high2);
    case ValueType::Shot:
      return "N from " + Int(option.low) + " to " + Int(option.high) + ", WxH from " + Int(kLeastSide) + "x" +
             Int(kLeastSide) + " to " + Int(kMostWidth) + "x" + Int(kMostHeight);
    default:
      return "";
  }
}

// What the value must be, for an error message.
std::string Expected(const Option& option) {
  switch (option.type) {
    case ValueType::None:
      return "no value";
    case ValueType::Word:
      return Alternatives(Words(option));
    case ValueType::Number:
      return "a number " + Range(option);
    case ValueType::Size:
      return "WxH, " + Range(option);
    case ValueType::Path:
      return option.words.empty() ? "a file name" : Alternatives(Words(option));
    case ValueType::Shot:
      return "N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, " + Range(option);
  }
  return "";
}

bool ParseUnsigned(std::string_view s, uint32_t& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc{} && end == s.data() + s.size();
}

// A decimal number, [-]digits[.digits][e[+-]digits] (digits on at least one side of the
// point), read whole. Read with strtod in the C locale the program keeps, rather than
// std::from_chars, whose floating-point reader would load the maths library into every run.
bool ParseDecimal(std::string_view s, double& value) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != s.size()) return false;
  value = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}

bool InRange(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// WxH, two whole numbers.
bool ReadSize(std::string_view text, int& width, int& height) {
  const size_t x = text.find('x');
  uint32_t w = 0, h = 0;
  if (x == text.npos || !ParseUnsigned(text.substr(0, x), w) || !ParseUnsigned(text.substr(x + 1), h)) return false;
  if (w > 1'000'000 || h > 1'000'000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// Reads `text` as `option`'s type says; false when it is not a value the option takes.
bool Read(const Option& option, std::string_view text, Value& value) {
  value.text = text;
  switch (option.type) {
    case ValueType::None:
      return true;
    case ValueType::Word:
      for (const std::string_view word : option.words) {
        if (!word.empty() && word == text) return true;
      }
      return false;
    case ValueType::Number: {
      return ParseDecimal(text, value.number) && InRange(value.number, option.low, option.high);
    }
    case ValueType::Size:
      return ReadSize(text, value.width, value.height) && InRange(value.width, option.low, option.high) &&
             InRange(value.height, option.low2, option.high2);
    case ValueType::Path:
      if (text.empty()) return false;
      if (option.words.empty()) return true;
      for (const std::string_view ending : option.words) {
        if (HasEnding(text, ending)) return true;
      }
      return false;
    case ValueType::Shot: {
      const size_t colon = text.find(':');
      if (colon == text.npos || !ParseUnsigned(text.substr(0, colon), value.shot.frame) ||
          !InRange(value.shot.frame, option.low, option.high)) {
        return false;
      }
      std::string_view path = text.substr(colon + 1);
      // The size, when one follows the name: 4x3 is 640x480.
      if (const size_t last = path.rfind(':'); last != path.npos && HasEnding(path.substr(0, last), kPngEnding)) {
        int& w = value.shot.width;
        int& h = value.shot.height;
        if (path.substr(last) == kFourByThree) {
          w = 640;
          h = 480;
        } else if (!ReadSize(path.substr(last + 1), w, h) || !InRange(w, kLeastSide, kMostWidth) ||
                   !InRange(h, kLeastSide, kMostHeight)) {
          return false;
        }
        path = path.substr(0, last);
      }
      if (!HasEnding(path, kPngEnding)) return false;
      value.shot.path = std::string(path);
      return true;
    }
  }
  return false;
}

const Option* Find(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// What the options ask for together.
Status CheckTogether(const Options& options) {
  if (options.pace == Pace::Display && options.speed != 1.0) {
    return Status::BadUsage("--pace display shows every frame once per refresh of the monitor, so it runs only at "
                            "--speed 1, not " + Decimal(options.speed));
  }
  for (const std::string& path : options.record_paths) {
    if (Status status = record::CheckRecordingSize(path, options.width, options.height); !status.ok()) return status;
    if (Status status = record::CheckRecordingLook(path, options.look); !status.ok()) return status;
  }
  for (const Shot& shot : options.shots) {
    if (Status status = record::CheckShotLook(shot, options.look); !status.ok()) return status;
  }
  if (options.look == present::Look::Crt && options.display == DisplayKind::Terminal) {
    return Status::BadUsage("--look crt is drawn at the size of a window, a page or a recording; the terminal "
                            "display shows the sharp dots its cells hold");
  }
  return Status::Ok();
}

// The help with its range and default: "help (from a to b; default: c)".
std::string HelpLine(const Option& option) {
  std::string help(option.help);
  std::string notes = Range(option);
  if (!option.default_value.empty()) {
    notes += notes.empty() ? "default: " : "; default: ";
    notes += option.default_value;
  }
  if (!notes.empty()) help += " (" + notes + ")";
  return help;
}

// "  --name VALUE  help (...)", the help wrapped to 80 columns from column 22.
void AppendUsageLine(const Option& option, std::string& out) {
  constexpr size_t kHelpColumn = 21, kWidth = 79;
  std::string left = "  ";
  if (!option.alias.empty()) {
    left += option.alias;
    left += ", ";
  }
  left += option.name;
  if (option.type != ValueType::None) {
    left += ' ';
    left += Placeholder(option);
  }
  const std::string help = HelpLine(option);

  out += left;
  size_t column = left.size();
  if (column + 1 > kHelpColumn) {
    out += '\n';
    column = 0;
  }
  out.append(kHelpColumn - column, ' ');
  column = kHelpColumn;
  std::string_view rest = help;
  bool first = true;
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    rest = space == rest.npos ? std::string_view() : rest.substr(space + 1);
    if (!first && column + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(kHelpColumn, ' ');
      column = kHelpColumn;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  out += '\n';
}

}  // namespace

const std::string& Usage() {
  static const std::string usage = [] {
    std::string out = "usage: " INTRO_PROGRAM " [options]\n" INTRO_SUMMARY ".\n";
    for (const Option& option : kOptions) AppendUsageLine(option, out);
    return out;
  }();
  return usage;
}

std::vector<OptionDoc> DescribeOptions() {
  std::vector<OptionDoc> docs;
  for (const Option& option : kOptions) {
    OptionDoc doc;
    doc.name = option.name;
    doc.alias = option.alias;
    if (option.type != ValueType::None) doc.value = Placeholder(option);
    doc.file = option.type == ValueType::Path;
    for (const std::string_view word : option.words) {
      if (word.empty()) continue;
      (doc.file ? doc.endings : doc.choices).emplace_back(word);
    }
    doc.help = HelpLine(option);
    docs.push_back(std::move(doc));
  }
  return docs;
}

Status ParseOptions(int argc, const char* const* argv, Options& options) {
  options.command_line = "intro";
  for (int i = 1; i < argc; ++i) {
    options.command_line += ' ';
    options.command_line += argv[i];
  }
  std::vector<std::pair<const Option*, std::string_view>> given;  // each value, by its option
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view name = arg, text;
    bool has_value = false;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
      name = arg.substr(0, eq);
      text = arg.substr(eq + 1);
      has_value = true;
    }
    const Option* option = Find(name);
    if (option == nullptr) return Status::BadUsage("unknown option " + Quoted(arg));
    const std::string shown(option->name);
    if (option->type == ValueType::None) {
      if (has_value) return Status::BadUsage("option " + shown + " takes no value, not " + Quoted(text));
    } else if (!has_value) {
      if (i + 1 >= argc) return Status::BadUsage("option " + shown + " needs a value (" + Expected(*option) + ")");
      text = argv[++i];
    }
    Value value;
    if (!Read(*option, text, value)) {
      return Status::BadUsage("bad value " + Quoted(text) + " for " + shown + ": " + Expected(*option));
    }
    // An option of one value given twice: which one was meant cannot be known.
    for (const auto& [earlier, earlier_text] : given) {
      if (earlier == option && option->type != ValueType::None && !option->repeatable) {
        return Status::BadUsage("option " + shown + " is given twice, " + Quoted(earlier_text) + " and " +
                                Quoted(text) + ": it takes one value");
      }
    }
    given.emplace_back(option, text);
    option->store(options, value);
  }
  return CheckTogether(options);
}

}  // namespace host
