// A desktop's part in the window tests, on an X server: what a window manager does when
// the user presses a window's close button. Apart from the tests, whose SDL and host
// names Xlib's macros would clash with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_x {

// How a window shows itself to the desktop: its class (WM_CLASS), which the desktop
// matches with a desktop entry's StartupWMClass, and its icon (_NET_WM_ICON).
struct WindowLooks {
  std::string res_name, res_class;
  int icon_width = 0, icon_height = 0;
  std::vector<uint32_t> icon;  // the first icon's pixels, row by row, each 0xAARRGGBB
};

// The looks of the first top-level window named `name` shown on `display`; false when
// none is shown.
bool LooksOfShownWindow(const std::string& display, const std::string& name, WindowLooks& looks);

// Sends the close request (WM_DELETE_WINDOW) to every top-level window named `name` that
// is shown on `display`; how many there were, -1 when the display cannot be opened.
int CloseShownWindows(const std::string& display, const std::string& name);

}  // namespace testing_x
