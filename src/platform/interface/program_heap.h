// The program's heap: blocks taken from the area DOS gave it, in order, never freed.
#pragma once

#include <cstdint>

#include "pc.h"

namespace platform {

class ProgramHeap {
 public:
  explicit ProgramHeap(const ProgramMemory& memory)
      : next_(memory.heap.Linear()), end_(next_ + memory.heap_size) {}

  // A block of `size` bytes, as a normalised pointer (offset below 16). Returns a null
  // pointer when the heap is exhausted.
  FarPtr Take(uint32_t size) {
    if (size > end_ - next_) return FarPtr{};
    const FarPtr block = FarPtr::FromLinear(next_);
    next_ += (size + 15) & ~uint32_t{15};
    if (next_ > end_) next_ = end_;
    return block;
  }

 private:
  uint32_t next_;
  uint32_t end_;
};

}  // namespace platform
