/*
 * Holds the frame in heap memory, loads the show's palette and copies the finished frame to
 * graphics memory. CreateVirtualScreen has to run first, since it sets both the address
 * PresentFrame copies from and the pointer pixels() hands out. Bytes stored through a raw pointer
 * are then reported with MemoryWritten.
 */
#include "frame_buffer.h"

#include <cstring>

namespace render {

using platform::FarPtr;

void FastMove(platform::Pc& pc, FarPtr source, FarPtr destination, uint16_t count) {
  if (count == 0) return;
  const uint8_t* s = pc.Memory(source);
  uint8_t* d = pc.Memory(destination);
  const uint32_t from = source.Linear(), to = destination.Linear();
  const bool overlap = from < to + count && to < from + count;
  auto move_word = [&](int at) {
    uint16_t word;
    std::memcpy(&word, s + at, 2);  // read whole before it is written
    std::memcpy(d + at, &word, 2);
  };
  if (!overlap) {
    std::memcpy(d, s, count);  // no byte is both read and written: order cannot matter
  } else if (source.offset < destination.offset) {
    // An odd count moves its top byte first, so the words below end at offset 0: for 5 bytes, byte
    // 4, then the words at 2 and 0.
    if (count & 1) d[count - 1] = s[count - 1];
    for (int at = count - 2 - (count & 1); at >= 0; at -= 2) move_word(at);
  } else {
    if (count & 1) d[0] = s[0];
    for (int at = count & 1; at + 1 < count; at += 2) move_word(at);
  }
  pc.MemoryWritten(destination, count);
}

void FrameBuffer::CreateVirtualScreen(platform::ProgramHeap& heap) {
  address_ = heap.Take(platform::kGraphicsBytes);
  pixels_ = pc_.Memory(address_);
  std::memset(pixels_, 0, platform::kGraphicsBytes);
  pc_.MemoryWritten(address_, platform::kGraphicsBytes);
}

void FrameBuffer::SetShowPalette() {
  // One index write is enough, as the DAC steps to the next entry after three data writes.
  pc_.Out(platform::kDacWriteIndex, 0);
  for (int i = 0; i < 256; ++i) {
    if (i < 128) {
      const auto grey = static_cast<uint8_t>(i / 2);
      pc_.Out(platform::kDacData, grey);
      pc_.Out(platform::kDacData, grey);
      pc_.Out(platform::kDacData, grey);
    } else {
      pc_.Out(platform::kDacData, 0);
      pc_.Out(platform::kDacData, 0);
      pc_.Out(platform::kDacData, static_cast<uint8_t>((i - 128) / 10));
    }
  }
}

void FrameBuffer::PresentFrame() { FastMove(pc_, address_, platform::kGraphicsMemory, platform::kGraphicsBytes); }

}  // namespace render
