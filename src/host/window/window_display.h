// The window display: the emulated PC's screen in a window of the host's desktop.
#pragma once

#include <memory>
#include <string>

#include "display.h"
#include "status.h"
#include "window_settings.h"

namespace host {

// Whether a graphical display can be opened here (an X11 or Wayland session, or a video
// driver named in SDL_VIDEODRIVER).
bool WindowAvailable();

// Opens the window into `display`, hidden until the display is attached to the PC. Fails
// when there is no graphical display.
Status OpenWindowDisplay(const WindowSettings& settings, std::unique_ptr<Display>& display);

}  // namespace host
