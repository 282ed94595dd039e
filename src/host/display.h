// A display watches the emulated PC while the intro runs and feeds its keyboard.
#pragma once

#include "pc_watch.h"

namespace host {

// How a display follows the emulated clock.
enum class Pace {
  Vga,      // one frame per VGA refresh, at 70 Hz times the speed
  Display,  // one frame per refresh of the monitor (at speed 1 only)
};

// What a display is told of the run: how fast the emulated clock goes, its pace, and how
// the terminal display draws.
// How the terminal display draws: what the terminal says it can show, or the one named.
enum class TerminalMode { Detect, Blocks, Sixel, Kitty };

struct DisplaySettings {
  double speed = 1.0;
  Pace pace = Pace::Vga;
  TerminalMode terminal_mode = TerminalMode::Detect;
  bool dos_output_to_host = true;  // DOS's standard output reaches the program's
};

class Display : public platform::PcObserver {
 public:
  // Before the run: the display may keep `keyboard` to feed it.
  virtual void Attach(platform::Keyboard& keyboard) = 0;
  // After the run, with the intro's exit code; returns the process's exit code.
  virtual int Finish(int exit_code) = 0;
};

// Thrown from a display's callback to end the run at once (the window closed, the
// terminal hung up); main catches it and exits with `exit_code`.
struct RunAborted {
  int exit_code;
};

}  // namespace host
