// The PC as the intro sees it: software interrupts, I/O ports, real-mode memory and
// a place for the program's own interrupt routines. Nothing else of the machine or of
// whoever watches it is visible from here.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace platform {

// A real-mode address. Linear address = segment * 16 + offset.
struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;

  constexpr uint32_t Linear() const { return (uint32_t{segment} << 4) + offset; }
  // Linear address `linear` normalised: its offset below 16.
  static constexpr FarPtr FromLinear(uint32_t linear) {
    return FarPtr{static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
  }
  constexpr uint32_t Packed() const { return (uint32_t{segment} << 16) | offset; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

// The registers an interrupt service reads and writes.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, ds = 0, es = 0;
  bool carry = false;

  constexpr uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  constexpr uint8_t al() const { return static_cast<uint8_t>(ax); }
  constexpr uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  constexpr uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  constexpr uint8_t cl() const { return static_cast<uint8_t>(cx); }
  constexpr uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  constexpr uint8_t dl() const { return static_cast<uint8_t>(dx); }
  static constexpr uint16_t Pair(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
  }
};

// An interrupt routine of the program. It receives the registers of the interrupted
// code and must leave them as it found them unless it means to change them.
using InterruptRoutine = std::function<void(Registers&)>;

// Where DOS loaded the program: its data segment, and the memory it handed the program
// for its heap.
struct ProgramMemory {
  FarPtr data;
  uint32_t data_size = 0;
  FarPtr heap;
  uint32_t heap_size = 0;
};

// The two video modes the VGA is used in, by their BIOS mode numbers.
enum class VideoMode : uint8_t { Text80x25 = 0x03, Graphics320x200 = 0x13 };

// The screens of those modes: 80x25 cells of character and attribute at B800:0000, and
// 320x200 pixels of one DAC entry each at A000:0000.
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr uint32_t kTextBytes = kTextColumns * kTextRows * 2;
inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr uint32_t kGraphicsBytes = kGraphicsWidth * kGraphicsHeight;

// Fixed addresses of the PC.
inline constexpr FarPtr kGraphicsMemory{0xA000, 0x0000};
inline constexpr FarPtr kTextMemory{0xB800, 0x0000};
inline constexpr FarPtr kBiosBreakFlag{0x0040, 0x0071};

// Whether the `length` bytes from linear address `start` meet the `area_length` bytes
// from `area`: a store into graphics memory, for one, presents a frame.
inline constexpr bool Overlaps(uint32_t start, uint32_t length, uint32_t area, uint32_t area_length) {
  return start < area + area_length && area < start + length;
}

// VGA DAC ports.
inline constexpr uint16_t kDacReadIndex = 0x3C7;
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;

// An OUT instruction's operands: `value` written to `port`.
struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
};

// A port that ignores what it is given on a plain PC; the emulated one collects lines
// written to it and stamps them on the next frame shown, which lets a program tell its
// watchers what each frame holds.
inline constexpr uint16_t kDiagnosticPort = 0xE9;

class Pc {
 public:
  virtual ~Pc() = default;

  // Raises software interrupt `number` (int nn) with `regs`.
  virtual void Int(uint8_t number, Registers& regs) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // OUT instructions one after the other, in order, as that many calls of Out would
  // make them.
  virtual void Out(std::span<const PortWrite> writes) = 0;
  // A string of bytes to one port (rep outsb), as that many calls of Out would make them.
  virtual void OutString(uint16_t port, std::span<const uint8_t> bytes) = 0;
  virtual uint8_t In(uint16_t port) = 0;

  // The byte at `address`; the bytes after it up to the end of its 64 KiB segment
  // follow it in memory. Stores through this pointer must be announced with
  // MemoryWritten, as a device on the bus would see them.
  virtual uint8_t* Memory(FarPtr address) = 0;
  virtual void MemoryWritten(FarPtr address, uint32_t length) = 0;

  // cli / sti.
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // Gives one of the program's interrupt routines a far address that an interrupt
  // vector can hold. Called once per routine, at start-up.
  virtual FarPtr PlaceRoutine(InterruptRoutine routine) = 0;

  virtual ProgramMemory Program() const = 0;
};

}  // namespace platform
