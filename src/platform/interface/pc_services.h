// The BIOS and DOS services the program calls, each named for what it does. The
// registers for each are packed here and nowhere else.
#pragma once

#include <cstdint>

#include "pc.h"

namespace platform {

// The software interrupts of those services.
inline constexpr uint8_t kVideoInterrupt = 0x10;   // BIOS video
inline constexpr uint8_t kSystemInterrupt = 0x15;  // BIOS system services: the wait
inline constexpr uint8_t kCtrlBreakInterrupt = 0x1B;  // raised by the BIOS on Ctrl-Break
inline constexpr uint8_t kDosInterrupt = 0x21;

inline constexpr uint16_t kStandardOutput = 1;  // DOS handle

// int 10h function 00h. Mode 03h also loads the standard text palette into the DAC.
inline void SetVideoMode(Pc& pc, VideoMode mode) {
  Registers regs;
  regs.ax = static_cast<uint8_t>(mode);
  pc.Int(kVideoInterrupt, regs);
}

// int 10h function 01h: the text cursor from scan line `start` (CH) to `end` (CL). A VGA
// shows no cursor when `end` is above `start`.
inline void SetCursorShape(Pc& pc, uint8_t start, uint8_t end) {
  Registers regs;
  regs.ax = 0x0100;
  regs.cx = Registers::Pair(start, end);
  pc.Int(kVideoInterrupt, regs);
}

// A cursor position on display page 0, both counted from 0.
struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
};

// int 10h function 02h on page 0 (BH 0): row in DH, column in DL.
inline void SetCursorPosition(Pc& pc, CursorPosition position) {
  Registers regs;
  regs.ax = 0x0200;
  regs.bx = 0;
  regs.dx = Registers::Pair(position.row, position.column);
  pc.Int(kVideoInterrupt, regs);
}

// int 10h function 03h on page 0.
inline CursorPosition ReadCursorPosition(Pc& pc) {
  Registers regs;
  regs.ax = 0x0300;
  regs.bx = 0;
  pc.Int(kVideoInterrupt, regs);
  return CursorPosition{regs.dh(), regs.dl()};
}

// int 15h function 86h: waits `us` microseconds, CX the high word, DX the low. False when
// the BIOS refused the wait (carry set); the program goes on either way.
inline bool WaitMicroseconds(Pc& pc, uint32_t us) {
  Registers regs;
  regs.ax = 0x8600;
  regs.cx = static_cast<uint16_t>(us >> 16);
  regs.dx = static_cast<uint16_t>(us);
  pc.Int(kSystemInterrupt, regs);
  return !regs.carry;
}

// int 21h function 35h: the vector of interrupt `number` (ES:BX).
inline FarPtr GetInterruptVector(Pc& pc, uint8_t number) {
  Registers regs;
  regs.ax = Registers::Pair(0x35, number);
  pc.Int(kDosInterrupt, regs);
  return FarPtr{regs.es, regs.bx};
}

// int 21h function 25h: points interrupt `number` at `routine` (DS:DX).
inline void SetInterruptVector(Pc& pc, uint8_t number, FarPtr routine) {
  Registers regs;
  regs.ax = Registers::Pair(0x25, number);
  regs.ds = routine.segment;
  regs.dx = routine.offset;
  pc.Int(kDosInterrupt, regs);
}

// What a DOS handle leads to.
enum class HandleKind : uint8_t {
  NotOpen,          // DOS refused the question (carry set): no such handle
  File,
  CharacterDevice,  // the console, NUL, a printer...: bit 7 of the device information
};

// int 21h function 4400h, get device information, for `handle` (BX).
inline HandleKind QueryHandle(Pc& pc, uint16_t handle) {
  Registers regs;
  regs.ax = 0x4400;
  regs.bx = handle;
  pc.Int(kDosInterrupt, regs);
  if (regs.carry) return HandleKind::NotOpen;
  return (regs.dl() & 0x80) != 0 ? HandleKind::CharacterDevice : HandleKind::File;
}

// What DOS made of a write: the bytes it took, or the DOS error code (AX with carry set)
// when it refused them all.
struct WriteResult {
  bool failed = false;
  uint16_t written = 0;  // when not failed; may be short of the count asked for
  uint16_t error = 0;    // when failed: 06h invalid handle, 1Dh write fault, ...
};

// int 21h function 40h: writes `count` bytes at `buffer` (DS:DX) to `handle` (BX). The
// bytes must already be in the PC's memory, announced with Pc::MemoryWritten.
inline WriteResult WriteHandle(Pc& pc, uint16_t handle, FarPtr buffer, uint16_t count) {
  Registers regs;
  regs.ax = 0x4000;
  regs.bx = handle;
  regs.cx = count;
  regs.ds = buffer.segment;
  regs.dx = buffer.offset;
  pc.Int(kDosInterrupt, regs);
  if (regs.carry) return WriteResult{true, 0, regs.ax};
  return WriteResult{false, regs.ax, 0};
}

// int 21h function 4Ch: ends the program with `exit_code` (AL). DOS writes what is
// pending, puts back the interrupt vectors of the start, and does not come back.
inline void EndProgram(Pc& pc, uint8_t exit_code) {
  Registers regs;
  regs.ax = Registers::Pair(0x4C, exit_code);
  pc.Int(kDosInterrupt, regs);
}

}  // namespace platform
