// The window module's entry point: what the program calls once it has loaded the module.
#include "window_module.h"

#include "window_display.h"

extern "C" __attribute__((visibility("default"))) const host::WindowModule* intro_window_module() {
  static const host::WindowModule module{INTRO_VERSION, &host::WindowAvailable, &host::OpenWindowDisplay};
  return &module;
}
