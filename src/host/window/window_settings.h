// What the window display is told of the run.
#pragma once

#include "look.h"

namespace host {

// How the window follows the emulated clock.
enum class Pace {
  Vga,      // one frame per VGA refresh, at 70 Hz times the speed
  Display,  // one frame per refresh of the monitor (at speed 1 only)
};

struct WindowSettings {
  double speed = 1.0;  // how fast the emulated clock goes
  Pace pace = Pace::Vga;
  present::Look look = present::Look::Sharp;
};

}  // namespace host
