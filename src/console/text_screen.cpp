#include "text_screen.h"

#include <cstring>

namespace console {

using platform::Registers;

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
  Registers regs;
  regs.ax = 0x0300;
  regs.bx = 0;  // page 0
  pc_.Int(0x10, regs);
  return static_cast<uint8_t>(regs.dh() + 1);
}

void TextScreen::GotoXY(uint8_t x, uint8_t y) {
  Registers regs;
  regs.ax = 0x0200;
  regs.bx = 0;
  regs.dx = Registers::Pair(static_cast<uint8_t>(y - 1), static_cast<uint8_t>(x - 1));
  pc_.Int(0x10, regs);
}

void TextScreen::SetCursorShape(uint8_t start, uint8_t end) {
  Registers regs;
  regs.ax = 0x0100;
  regs.cx = Registers::Pair(start, end);
  pc_.Int(0x10, regs);
}

void TextScreen::CursorOff() { SetCursorShape(1, 0); }

void TextScreen::CursorOn() { SetCursorShape(0, 1); }

StandardOutput::StandardOutput(platform::Pc& pc)
    : pc_(pc), buffer_(pc.Program().data), bytes_(pc.Memory(buffer_)) {}

void StandardOutput::Open() {
  Registers regs;
  regs.ax = 0x4400;
  regs.bx = 1;
  pc_.Int(0x21, regs);
  device_ = !regs.carry && (regs.dl() & 0x80) != 0;
}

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

void StandardOutput::Flush() {
  const uint16_t count = used_;
  used_ = 0;
  if (count == 0 || failed_) return;
  pc_.MemoryWritten(buffer_, count);
  Registers regs;
  regs.ax = 0x4000;
  regs.bx = 1;
  regs.cx = count;
  regs.ds = buffer_.segment;
  regs.dx = buffer_.offset;
  pc_.Int(0x21, regs);
  if (regs.carry || (!device_ && regs.ax < count)) failed_ = true;
}

}  // namespace console
