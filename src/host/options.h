// The command line of the stand-in PC and its displays. The intro itself reads none of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show_phases.h"
#include "status.h"

namespace host {

enum class DisplayKind { Best, None, Window, Terminal };
enum class Pace { Vga, Display };
// How the terminal display draws: what the terminal says it can show, or the one named.
enum class TerminalMode { Detect, Blocks, Sixel, Kitty };

// The show's length in frames, as the intro defines it.
using intro::kShowFrames;

struct Shot {
  uint32_t frame = 0;       // 1..kShowFrames
  std::string path;         // a .png file
  bool four_by_three = false;  // 640x480 instead of the frame's own 320x200
};

struct Options {
  DisplayKind display = DisplayKind::Best;
  bool display_named = false;
  std::string trace_path;
  double speed = 1.0;
  Pace pace = Pace::Vga;
  TerminalMode terminal_mode = TerminalMode::Detect;
  std::string screen_path;
  std::vector<std::string> record_paths;  // each FILE.gif, FILE.mp4/.webm/.mkv, or DIR/
  int width = 640, height = 480;
  std::vector<Shot> shots;
  bool help = false;
  bool version = false;
  std::string command_line;  // as typed, for the start screen's prompt
};

// Fills `options` from the arguments. A failure is bad usage, with one line naming the
// option and the value.
Status ParseOptions(int argc, const char* const* argv, Options& options);

// The usage text, made from the table of options.
const std::string& Usage();

}  // namespace host
