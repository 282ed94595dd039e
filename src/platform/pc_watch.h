// What a host sees of the emulated PC and what it may do to it: the pictures the VGA
// shows, told to observers as they change, and the keyboard. Displays, recordings and the
// trace need nothing else of the machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interface/pc.h"

namespace platform {

inline constexpr int kRefreshHz = 70;  // the VGA's refresh in both modes

using DacImage = std::array<uint8_t, 768>;  // 256 entries of red, green, blue, 0..63
using TextImage = std::array<uint8_t, kTextBytes>;
using AttributePalette = std::array<uint8_t, 16>;  // text colour -> DAC entry

// The attribute of a cleared screen's cells: light grey on black.
inline constexpr uint8_t kBlankAttribute = 0x07;

// Fills `bytes` of text cells (character, attribute) with spaces in `attribute`; by
// default the blank cell a cleared screen holds.
inline void FillBlankCells(uint8_t* cells, size_t bytes, uint8_t attribute = kBlankAttribute) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = attribute;
  }
}

struct Cursor {
  uint8_t row = 0, column = 0;
  uint8_t start_line = 13, end_line = 14;  // scan lines of the 16-line cell
  bool disabled = false;                   // bit 5 of the start line turns it off
  bool Visible() const { return !disabled && start_line <= end_line; }
};

// What the VGA shows from `time_us` on, until the next picture.
struct Picture {
  VideoMode mode = VideoMode::Text80x25;
  uint64_t time_us = 0;
  bool presented = false;  // a graphics frame the program has just put on screen
  uint32_t frame = 0;      // graphics frames presented so far (this one included)
  const uint8_t* graphics = nullptr;              // kGraphicsBytes, mode 13h
  const uint8_t* text = nullptr;                  // kTextBytes, mode 03h
  const DacImage* dac = nullptr;                  // the palette in force
  const AttributePalette* attribute_palette = nullptr;
  // Text mode: attribute bit 7 blinks the character (the VGA's blink bit, set by every mode
  // switch), or, when off, selects background colours 8..15.
  bool blink = true;
  Cursor cursor;
  std::string_view note;  // the program's diagnostic line for this frame, if any
};

// Told of every picture as the machine shows it, then of the program's end. The
// pointers in a Picture are valid only during the call.
class PcObserver {
 public:
  virtual ~PcObserver() = default;
  virtual void OnPicture(const Picture& picture) = 0;
  virtual void OnExit(int /*exit_code*/, uint64_t /*time_us*/) {}
};

// The keys a host can press on the PC. Safe to call from another thread or from a
// signal handler.
class Keyboard {
 public:
  virtual void PressCtrlBreak() = 0;
  virtual void PressCtrlC() = 0;

 protected:
  ~Keyboard() = default;
};

}  // namespace platform
