// A display watches the emulated PC while the intro runs and feeds its keyboard.
#pragma once

#include "pc_watch.h"

namespace host {

class Display : public platform::PcObserver {
 public:
  // Before the run: the display may keep `keyboard` to feed it.
  virtual void Attach(platform::Keyboard& keyboard) = 0;
  // After the run, with the intro's exit code; returns the process's exit code.
  virtual int Finish(int exit_code) = 0;
};

// No display: the run is headless.
class NullDisplay final : public Display {
 public:
  void Attach(platform::Keyboard&) override {}
  void OnPicture(const platform::Picture&) override {}
  int Finish(int exit_code) override { return exit_code; }
};

}  // namespace host
