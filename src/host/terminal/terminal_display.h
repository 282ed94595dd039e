// The show in the terminal that started it: mode 13h in colour half blocks on the
// alternate screen, the user's own screen untouched through the text-mode parts, and the
// terminal given back as it was on every way out.
#pragma once

#include <memory>
#include <string>

#include "display.h"
#include "fit.h"
#include "pc_watch.h"
#include "status.h"
#include "terminal_settings.h"

namespace terminal {

// Sees the pictures the terminal display sends: the tests' seam for looking at the
// terminal at pictures of their choosing (tests/terminal_stops.cpp).
class PictureWatch {
 public:
  // Whether `picture` is to be sent however late it comes, so that the watch sees it.
  virtual bool MustSee(const platform::Picture& picture) = 0;
  // After `picture` was sent, at `fit` on the terminal, and is out to the terminal.
  virtual void Sent(const platform::Picture& picture, const present::TerminalFit& fit) = 0;

 protected:
  ~PictureWatch() = default;
};

}  // namespace terminal

namespace host {

// Whether the process has a controlling terminal that can show the show (not TERM=dumb).
bool TerminalAvailable();

// The terminal display on /dev/tty, into `display`. Fails when there is no terminal.
Status OpenTerminalDisplay(const terminal::TerminalSettings& settings, std::unique_ptr<Display>& display);

}  // namespace host
