// The product logo, made at build time from assets/logo.png: one show-palette index per
// pixel, row-major, 0 transparent.
#pragma once

#include <cstdint>

namespace render {

inline constexpr int kLogoWidth = 243;
inline constexpr int kLogoHeight = 150;
extern const uint8_t kLogoBitmap[kLogoWidth * kLogoHeight];

}  // namespace render
