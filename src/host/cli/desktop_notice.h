// A failure shown on the desktop, for a run started from the desktop's menu, whose
// standard error nobody reads.
#pragma once

#include <string>

namespace host {

// Shows `summary` and `body` in a desktop notification by the first of notify-send
// (libnotify-bin) and gdbus (libglib2.0-bin) found on PATH, waiting for it to be handed
// over. Each is run directly, its arguments as they are, never through a shell; nothing
// is said when neither is installed or no notification can be shown.
void NotifyDesktop(const std::string& summary, const std::string& body);

}  // namespace host
