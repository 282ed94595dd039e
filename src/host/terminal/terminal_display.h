// The show in the terminal that started it: mode 13h in colour half blocks on the
// alternate screen, the user's own screen untouched through the text-mode parts, and the
// terminal given back as it was on every way out.
#pragma once

#include <memory>
#include <string>

#include "display.h"
#include "status.h"

namespace host {

// Whether the process has a controlling terminal that can show the show (not TERM=dumb).
bool TerminalAvailable();

// The terminal display on /dev/tty, into `display`. Fails when there is no terminal.
Status OpenTerminalDisplay(const DisplaySettings& settings, std::unique_ptr<Display>& display);

}  // namespace host
