// The floor a whole headless run is measured against: a C++ program that does no more
// than the show's frames must, each frame filling the 62720 bytes under the plasma
// (rows 4..199) and copying the 64000-byte frame to the screen.
#include <cstring>

#include "show_phases.h"

int main() {
  static unsigned char frame[64000], screen[64000];
  constexpr unsigned kPlasmaFrom = 4 * 320;
  for (unsigned i = 0; i < intro::kShowFrames; ++i) {
    std::memset(frame + kPlasmaFrom, static_cast<int>(i), sizeof frame - kPlasmaFrom);
    asm volatile("" : : "r"(frame) : "memory");  // every fill is made
    std::memcpy(screen, frame, sizeof frame);
    asm volatile("" : : "r"(screen) : "memory");  // every copy is made
  }
  return screen[kPlasmaFrom] == 1 ? 1 : 0;
}
