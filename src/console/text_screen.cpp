/*
 * Copies the text screen to a heap block and back, and gathers output lines in program memory for
 * DOS to write. SaveTextScreen must come before RestoreTextScreen, which reads the block it took.
 * Open must precede WriteLine, as until then output is handled as a file's.
 */
#include "text_screen.h"

#include <cstring>

#include "pc_services.h"

namespace console {

void TextScreen::SaveTextScreen(platform::ProgramHeap& heap) {
  saved_ = heap.Take(platform::kTextBytes);
  std::memcpy(pc_.Memory(saved_), pc_.Memory(platform::kTextMemory), platform::kTextBytes);
  pc_.MemoryWritten(saved_, platform::kTextBytes);
}

void TextScreen::RestoreTextScreen() {
  std::memcpy(pc_.Memory(platform::kTextMemory), pc_.Memory(saved_), platform::kTextBytes);
  pc_.MemoryWritten(platform::kTextMemory, platform::kTextBytes);
}

uint8_t TextScreen::CursorRow() {
  return static_cast<uint8_t>(platform::ReadCursorPosition(pc_).row + 1);
}

// The BIOS counts from 0: GotoXY(1, 25) sets row 24, column 0, and a 0 here would wrap to 255.
void TextScreen::GotoXY(uint8_t x, uint8_t y) {
  platform::SetCursorPosition(pc_, {static_cast<uint8_t>(y - 1), static_cast<uint8_t>(x - 1)});
}

void TextScreen::CursorOff() { platform::SetCursorShape(pc_, 1, 0); }

void TextScreen::CursorOn() { platform::SetCursorShape(pc_, 0, 1); }

StandardOutput::StandardOutput(platform::Pc& pc)
    : pc_(pc), buffer_(pc.Program().data), bytes_(pc.Memory(buffer_)) {}

void StandardOutput::Open() {
  device_ = platform::QueryHandle(pc_, platform::kStandardOutput) == platform::HandleKind::CharacterDevice;
}

// Flushing at the 128th byte keeps used_ within the buffer for the next Put.
void StandardOutput::Put(uint8_t byte) {
  bytes_[used_++] = byte;
  if (used_ == kBufferSize) Flush();
}

void StandardOutput::WriteLine(std::string_view text) {
  for (const char c : text) Put(static_cast<uint8_t>(c));
  Put(0x0D);
  Put(0x0A);
  if (device_) Flush();
}

void StandardOutput::Close() { Flush(); }

// The count is reset even after a failure, so later Puts still have room and their bytes are
// dropped.
void StandardOutput::Flush() {
  const uint16_t count = used_;
  used_ = 0;
  if (count == 0 || failed_) return;
  pc_.MemoryWritten(buffer_, count);
  const platform::WriteResult result = platform::WriteHandle(pc_, platform::kStandardOutput, buffer_, count);
  // A device may take fewer bytes than asked; a file that does is full.
  if (result.failed || (!device_ && result.written < count)) failed_ = true;
}

}  // namespace console
