// The window display is a module of its own, window.so: it links SDL2 (and through
// it OpenGL, X11, Wayland), which the program does not, so that a headless run, a
// recording or the terminal display never maps them. The program loads the module only
// when a window is wanted, from one place: INTRO_WINDOW_MODULE_FROM_PROGRAM
// (../lib/<multiarch>/talmora-intro/window.so) once installed, else beside itself, as in
// the build tree; and only a module that nobody but root or the program's owner could
// have put there, whose ELF headers hold together (window_loader.cpp). The module resolves the host's functions (the end signals, the raster) against the
// program, which exports them; its own it keeps to itself.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "display.h"
#include "module_display.h"
#include "status.h"
#include "window_settings.h"

namespace host {

// What the module gives the program. `version` comes first and is the program's
// INTRO_VERSION: a module of another build is refused before anything else is read.
struct WindowModule {
  const char* version;
  bool (*available)();
  Status (*open)(const WindowSettings& settings, std::unique_ptr<ModuleDisplay>& display);
};

// Whether the environment variable `name` is set to something.
inline bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether the environment names a desktop session (DISPLAY, WAYLAND_DISPLAY) or one of
// SDL's video drivers (SDL_VIDEODRIVER): the only places the window opens on
// (SdlScreen::OpenVideo). Without one, the program does not even load the module.
inline bool DesktopNamed() {
  return EnvironmentSet("SDL_VIDEODRIVER") || EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
}

// The program's side. Whether a window can be opened here: false without a desktop
// session, and when the module or SDL2 cannot be loaded; then `refused` says why a
// module that is there was not loaded (empty when none is installed).
bool WindowModuleAvailable(std::string& refused);

// Loads the module and opens the window into `display`. A module or SDL2 that cannot be
// loaded is a NoDisplay failure that says so.
Status OpenWindowModule(const WindowSettings& settings, std::unique_ptr<Display>& display);

}  // namespace host

// The module's one entry point.
extern "C" const host::WindowModule* intro_window_module();
#define INTRO_WINDOW_MODULE_ENTRY "intro_window_module"
