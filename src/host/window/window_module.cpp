// The window module's entry point: what the program calls once it has loaded the module.
#include "window_module.h"

#include "window_display.h"

namespace {

host::Status Open(const host::WindowSettings& settings, std::unique_ptr<host::ModuleDisplay>& display) {
  std::unique_ptr<host::Display> window;
  host::Status status = host::OpenWindowDisplay(settings, window);
  display = window ? host::CatchAborts(std::move(window)) : nullptr;
  return status;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const host::WindowModule* intro_window_module() {
  static const host::WindowModule module{INTRO_VERSION, &host::WindowAvailable, &Open};
  return &module;
}
