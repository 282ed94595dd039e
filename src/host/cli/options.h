// The command line of the stand-in PC and its displays. The intro itself reads none of it,
// and neither does any part of the host: the program hands each part its own settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display.h"
#include "recording_plan.h"
#include "status.h"

namespace host {

enum class DisplayKind { Best, None, Window, Terminal };

using record::Shot;

struct Options {
  DisplayKind display = DisplayKind::Best;
  bool display_named = false;
  std::string trace_path;
  double speed = 1.0;
  Pace pace = Pace::Vga;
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
