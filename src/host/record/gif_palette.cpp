#include "gif_palette.h"

#include <algorithm>
#include <bit>

namespace record {
namespace {

// The bits of the smallest code size that holds indices up to `largest`: 2 at least.
int CodeSize(int largest) { return std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(largest)))); }

}  // namespace

void GifPalette::Pick(const std::array<uint32_t, 256>& rgb, const std::array<bool, 256>& needed, bool transparent,
                      GifFrame& frame, GifFrameIndices& indices) {
  // The file's table, when it has, or has room for, every colour the changed pixels
  // need.
  bool fits = true;
  for (int i = 0; i < 256 && fits; ++i) {
    if (!needed[i] || global_index_.contains(rgb[i])) continue;
    fits = global_count_ < 256;
    if (fits) {
      global_[global_count_] = rgb[i];
      global_index_.emplace(rgb[i], static_cast<uint8_t>(global_count_++));
    }
  }
  std::array<int16_t, 256>& index = indices.of_entry;
  std::array<bool, 256>& taken = indices.used;
  taken.fill(false);
  int largest = 0, count = 0;
  if (fits) {
    for (int i = 0; i < 256; ++i) {
      if (needed[i]) taken[global_index_.find(rgb[i])->second] = true;
    }
    for (int i = 0; i < 256; ++i) {
      const auto found = global_index_.find(rgb[i]);
      index[i] = found != global_index_.end() && taken[found->second] ? found->second : GifFrameIndices::kNone;
    }
    for (int i = 0; i < 256; ++i) {
      if (taken[i]) largest = i, ++count;
    }
    frame.local = false;
  } else {
    // A table of just those colours, each once.
    std::array<uint32_t, 256>& table = frame.table;
    for (int i = 0; i < 256; ++i) {
      if (!needed[i]) continue;
      int at = 0;
      while (at < count && table[at] != rgb[i]) ++at;
      if (at == count) table[count++] = rgb[i];
    }
    for (int i = 0; i < 256; ++i) {
      int at = 0;
      while (at < count && table[at] != rgb[i]) ++at;
      index[i] = at < count ? static_cast<int16_t>(at) : GifFrameIndices::kNone;
      taken[i] = i < count;
    }
    largest = count - 1;
    frame.local = true;
  }
  // The transparent index: the first one no changed pixel takes.
  int free = -1;
  if (transparent && count < 256) {
    free = 0;
    while (taken[free]) ++free;
    taken[free] = true;
  }
  frame.transparent = free;
  frame.code_size = CodeSize(std::max(largest, free));
  if (frame.local) {
    frame.table_size = 1 << frame.code_size;
    std::fill(frame.table.begin() + count, frame.table.begin() + frame.table_size, 0u);
  }
}

}  // namespace record
