// The floor a whole headless run is measured against: a C++ program that does nothing
// but copy a 320x200 frame once for each frame of the show.
#include <cstring>

#include "show_phases.h"

int main() {
  static unsigned char frame[64000], screen[64000];
  for (unsigned i = 0; i < intro::kShowFrames; ++i) {
    frame[i] = static_cast<unsigned char>(i);
    std::memcpy(screen, frame, sizeof frame);
    asm volatile("" : : "r"(screen) : "memory");  // every copy is made
  }
  return screen[0] == 1 ? 1 : 0;
}
