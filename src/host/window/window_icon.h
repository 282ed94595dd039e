// The window's icon (the desktop's _NET_WM_ICON), the program's icon at one size as
// 8-bit RGBA, row by row: made at build time by tools/make_icons.cpp.
#pragma once

#include <cstdint>

namespace host {

inline constexpr int kWindowIconSize = 64;
extern const uint8_t kWindowIcon[kWindowIconSize * kWindowIconSize * 4];

}  // namespace host
