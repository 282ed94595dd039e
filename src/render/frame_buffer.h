// The off-screen frame, the show's palette and the copy that puts a frame on screen.
#pragma once

#include <cstdint>

#include "pc.h"
#include "program_heap.h"

namespace render {

// Copies `count` bytes, a word at a time. When the source offset is below the
// destination offset the copy runs from the top down, else from the bottom up, so an
// overlapping move within one segment leaves the destination holding the old source.
void FastMove(platform::Pc& pc, platform::FarPtr source, platform::FarPtr destination,
              uint16_t count);

class FrameBuffer {
 public:
  explicit FrameBuffer(platform::Pc& pc) : pc_(pc) {}

  // Takes the 64000-byte off-screen frame from the heap and clears it.
  void CreateVirtualScreen(platform::ProgramHeap& heap);
  // Loads the show palette into the DAC: greys in 0..127, dark blues in 128..255.
  void SetShowPalette();
  // Copies the off-screen frame to graphics memory.
  void PresentFrame();

  uint8_t* pixels() { return pixels_; }

 private:
  platform::Pc& pc_;
  platform::FarPtr address_;
  uint8_t* pixels_ = nullptr;
};

}  // namespace render
