// The command line of the stand-in PC and its displays. The intro itself reads none of it,
// and neither does any part of the host: the program hands each part its own settings.
// The options are a table (option_table.h); their values are read as option_values.h
// says, and the usage is made from the table (option_usage.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recording_plan.h"
#include "status.h"
#include "terminal_settings.h"
#include "window_settings.h"

namespace host {

enum class DisplayKind { Best, None, Window, Terminal };

using record::Shot;

struct Options {
  DisplayKind display = DisplayKind::Best;
  bool display_named = false;
  std::string trace_path;
  double speed = 1.0;
  Pace pace = Pace::Vga;
  std::optional<terminal::Graphics> terminal_graphics;  // none: as the terminal answers
  std::string screen_path;
  std::vector<std::string> record_paths;  // each FILE.gif, FILE.mp4/.webm/.mkv, or DIR/
  int width = 640, height = 480;
  present::Look look = present::Look::Sharp;
  std::vector<Shot> shots;
  bool dos_output_console = false;  // DOS's standard output is the emulated console alone
  bool notify = false;              // a failure is also shown in a desktop notification
  bool help = false;
  bool version = false;
  std::string command_line;  // as typed, for the start screen's prompt
};

// Fills `options` from the arguments. A failure is bad usage, with one line naming the
// option and the value.
Status ParseOptions(int argc, const char* const* argv, Options& options);

}  // namespace host
