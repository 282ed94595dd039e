// A desktop's part in the window tests, on an X server: what a window manager does when
// the user presses a window's close button. Apart from the tests, whose SDL and host
// names Xlib's macros would clash with.
#pragma once

#include <string>

namespace testing_x {

// Sends the close request (WM_DELETE_WINDOW) to every top-level window named `name` that
// is shown on `display`; how many there were, -1 when the display cannot be opened.
int CloseShownWindows(const std::string& display, const std::string& name);

}  // namespace testing_x
