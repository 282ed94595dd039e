/*
 * Turns the arguments into settings in two passes: the first joins the words into the command
 * line, the second matches each option and checks its value with small parsers that refuse
 * malformed text. Settings are written as the loop goes, so a failure returns its message at once
 * and leaves earlier options applied; an empty message means success. A repeated option replaces
 * its earlier value, while shots add up.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace host {
namespace {

// Takes the whole text or nothing: from_chars reports overflow and accepts no sign or leading
// space here, and the end check refuses a tail, as in "12a".
bool ParseUnsigned(std::string_view s, uint32_t& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Splits at the first lowercase x, so a second one lands in the height and fails there. The
// outputs change only once both numbers pass, from 16x16 to 7680x4320.
bool ParseSize(std::string_view s, int& width, int& height) {
  const size_t x = s.find('x');
  uint32_t w = 0, h = 0;
  if (x == s.npos || !ParseUnsigned(s.substr(0, x), w) || !ParseUnsigned(s.substr(x + 1), h)) return false;
  if (w < 16 || h < 16 || w > 7680 || h > 4320) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// For "5:a.png:4x3" the first colon ends frame number 5, the last four characters set the flag and
// come off, and "a.png" is left. On failure the shot may be partly filled.
bool ParseShot(std::string_view s, Shot& shot) {
  const size_t colon = s.find(':');
  if (colon == s.npos || !ParseUnsigned(s.substr(0, colon), shot.frame)) return false;
  if (shot.frame < 1 || shot.frame > kShowFrames) return false;
  std::string_view path = s.substr(colon + 1);
  shot.four_by_three = path.ends_with(":4x3");
  if (shot.four_by_three) path.remove_suffix(4);
  // Tested after the suffix is gone, as .png must now be last; a bare ".png" is refused.
  if (path.size() <= 4 || !path.ends_with(".png")) return false;
  shot.path = std::string(path);
  return true;
}

// A trailing slash is enough for a folder, while a file needs a name before its ending, in lower
// case.
bool RecordPathKnown(std::string_view path) {
  if (path.empty()) return false;
  if (path.back() == '/') return true;
  for (const char* ext : {".gif", ".mp4", ".webm", ".mkv"}) {
    const std::string_view e(ext);
    if (path.size() > e.size() && path.ends_with(e)) return true;
  }
  return false;
}

}  // namespace

const char* Usage() {
  return "usage: intro [options]\n"
         "Plays the intro on a small emulated PC.\n"
         "  --display window|terminal|none  where to show it (default: the best available)\n"
         "  --speed X          run the emulated clock X times as fast (default 1)\n"
         "  --pace vga|display one frame per VGA refresh at 70 Hz (default), or per refresh\n"
         "                     of the monitor\n"
         "  --screen FILE      start from text art typed at the prompt (.ans, .asc, .diz,\n"
         "                     .nfo) or from a 4000-byte 80x25 screen image (.bin)\n"
         "  --trace FILE       write one line per frame: <n> <phase> <box> <crc32>\n"
         "  --record FILE.gif|FILE.mp4|FILE.webm|FILE.mkv|DIR/\n"
         "                     record the whole run (implies --display none)\n"
         "  --size WxH         picture size of a recording (default 640x480)\n"
         "  --shot N:FILE.png[:4x3]  frame N (1..1127) of the show as a PNG; repeatable\n"
         "  --help             show this help\n"
         "  --version          show the version\n";
}

std::string ParseOptions(int argc, const char* const* argv, Options& options) {
  options.command_line = "intro";
  for (int i = 1; i < argc; ++i) {
    options.command_line += ' ';
    options.command_line += argv[i];
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg, value;
    bool has_value = false;
    // Only a word starting with -- is split, at its first =, so "--trace=a=b" gives the value
    // "a=b".
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != arg.npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    if (name == "--version") {
      options.version = true;
      continue;
    }
    // A new option needs its name here and a branch below: with the name alone, its value would be
    // accepted and dropped.
    static constexpr std::string_view kWithValue[] = {"--display", "--trace", "--speed", "--pace",
                                                      "--screen",  "--record", "--size", "--shot"};
    bool known = false;
    for (const std::string_view n : kWithValue) known = known || n == name;
    if (!known) return "unknown option '" + std::string(arg) + "'";
    if (!has_value) {
      if (i + 1 >= argc) return "option '" + std::string(name) + "' needs a value";
      // The next word is the value even when it starts with --; the increment keeps the loop from
      // reading it again as an option.
      value = argv[++i];
    }
    const std::string bad = "bad value '" + std::string(value) + "' for " + std::string(name);
    if (name == "--display") {
      if (value == "none") options.display = DisplayKind::None;
      else if (value == "window") options.display = DisplayKind::Window;
      else if (value == "terminal") options.display = DisplayKind::Terminal;
      else return bad + " (window, terminal or none)";
      options.display_named = true;
    } else if (name == "--trace") {
      if (value.empty()) return bad;
      options.trace_path = value;
    } else if (name == "--speed") {
      double speed = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), speed);
      // from_chars also reads "inf" and "nan", hence the isfinite test.
      if (ec != std::errc{} || end != value.data() + value.size() || !std::isfinite(speed) ||
          speed <= 0 || speed > 1000) {
        return bad + " (a positive number)";
      }
      options.speed = speed;
    } else if (name == "--pace") {
      if (value == "vga") options.pace = Pace::Vga;
      else if (value == "display") options.pace = Pace::Display;
      else return bad + " (vga or display)";
    } else if (name == "--screen") {
      if (value.empty()) return bad;
      options.screen_path = value;
    } else if (name == "--record") {
      if (!RecordPathKnown(value)) return bad + " (FILE.gif, FILE.mp4, FILE.webm, FILE.mkv or DIR/)";
      options.record_path = value;
    } else if (name == "--size") {
      if (!ParseSize(value, options.width, options.height)) return bad + " (WxH, such as 640x480)";
    } else if (name == "--shot") {
      Shot shot;
      if (!ParseShot(value, shot)) return bad + " (N:FILE.png or N:FILE.png:4x3, N from 1 to 1127)";
      options.shots.push_back(shot);
    }
  }
  return "";
}

}  // namespace host
