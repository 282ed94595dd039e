// What the terminal display is told of the run.
#pragma once

#include <optional>

namespace terminal {

// How the terminal display draws.
enum class Graphics { Blocks, Sixel, Kitty };

class PictureWatch;

struct TerminalSettings {
  double speed = 1.0;  // how fast the emulated clock goes
  // The way of drawing named on the command line; none: what the terminal says it can show.
  std::optional<Graphics> graphics;
  bool dos_output_to_host = true;  // DOS's standard output reaches the program's
  PictureWatch* watch = nullptr;   // a test's seam (terminal_display.h), or none
};

}  // namespace terminal
