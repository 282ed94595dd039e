// The colours of a GIF recording. The DAC names many colours more than once (the show's
// palette gives each blue ten entries), so frames are stored by colour, not by DAC
// entry. The file's table holds each colour once, in the order the run first shows them;
// a frame whose colours no longer fit in it has a table of its own.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "gif_format.h"

namespace record {

// How a frame writes its pixels: each DAC entry's index, and the indices it may write.
struct GifFrameIndices {
  static constexpr int16_t kNone = -1;  // an entry whose colour the frame's table lacks
  std::array<int16_t, 256> of_entry{};
  std::array<bool, 256> used{};
};

class GifPalette {
 public:
  // Chooses `frame`'s table for the colours (0xRRGGBB) of the DAC entries the changed
  // pixels need, with a transparent index when `transparent`: the file's, when it has,
  // or has room for, every one of them, else one of just those colours. Sets the frame's
  // table, transparent index and code size, and `indices`.
  void Pick(const std::array<uint32_t, 256>& rgb, const std::array<bool, 256>& needed, bool transparent,
            GifFrame& frame, GifFrameIndices& indices);
  // The file's table: each colour the run has shown, once.
  const std::array<uint32_t, 256>& table() const { return global_; }

 private:
  std::array<uint32_t, 256> global_{};
  int global_count_ = 0;
  std::unordered_map<uint32_t, uint8_t> global_index_;
};

}  // namespace record
