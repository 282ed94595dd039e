// The intro loaded on an emulated PC and run, as DOS would run it from its prompt. The
// only door from the hosts to the machine itself: everything else watches it through
// pc_watch.h.
#pragma once

#include <memory>

#include "pc_watch.h"
#include "start_screen.h"

namespace platform {
class EmulatedPc;
}

namespace host {

// A fresh PC set up as `setup` says, with the intro to run on it.
class IntroMachine {
 public:
  explicit IntroMachine(const platform::PcSetup& setup);
  ~IntroMachine();
  IntroMachine(const IntroMachine&) = delete;
  IntroMachine& operator=(const IntroMachine&) = delete;

  // Adds a watcher, before Run; it must outlive the run.
  void Watch(platform::PcObserver& observer);
  platform::Keyboard& keyboard();
  // Runs the whole intro and returns its exit code. Once only.
  int Run();

 private:
  std::unique_ptr<platform::EmulatedPc> pc_;
};

// Runs the whole intro on `pc` and returns its exit code.
int RunIntro(platform::EmulatedPc& pc);

// Thrown from a watcher's callback to end the run at once (the window closed, the
// terminal hung up); the program catches it and exits with `exit_code`.
struct RunAborted {
  int exit_code;
};

}  // namespace host
