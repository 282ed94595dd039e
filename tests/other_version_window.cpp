// A window module of another version of the program, for startup_test.cpp: the program
// must refuse it from its version alone, before it calls anything of it.
#include <unistd.h>

#include "window_module.h"

namespace {

[[noreturn]] void Used() {
  static const char said[] = "the window module of another version was used\n";
  if (::write(STDERR_FILENO, said, sizeof said - 1) < 0) ::_exit(4);
  ::_exit(3);
}

bool Available() { Used(); }

host::Status Open(const host::WindowSettings&, std::unique_ptr<host::ModuleDisplay>&) { Used(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const host::WindowModule* intro_window_module() {
  static const host::WindowModule module{"0.0.1-other", &Available, &Open};
  return &module;
}
