// Keeps the user's text screen and cursor row across the show, shapes the cursor, and
// writes lines to standard output through a 128-byte buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc.h"
#include "program_heap.h"

namespace console {

class TextScreen {
 public:
  explicit TextScreen(platform::Pc& pc) : pc_(pc) {}

  // Takes a 4000-byte block from the heap and copies the text screen at B800:0000 into it.
  void SaveTextScreen(platform::ProgramHeap& heap);
  // Copies that block back to B800:0000.
  void RestoreTextScreen();
  // The BIOS cursor row on page 0, counted from 1.
  uint8_t CursorRow();
  // Moves the BIOS cursor on page 0 to column x, row y, both counted from 1.
  void GotoXY(uint8_t x, uint8_t y);
  // Start line 1 above end line 0: the VGA shows no cursor.
  void CursorOff();
  // Scan lines 0 to 1.
  void CursorOn();

 private:
  platform::Pc& pc_;
  platform::FarPtr saved_;
};

// Standard output (DOS handle 1) through a 128-byte buffer in the program's data
// segment. On a character device each line goes out at its end; on a file the buffer
// goes out when it fills, and the rest at Close. After a failed write nothing more is
// written.
class StandardOutput {
 public:
  static constexpr uint16_t kBufferSize = 128;

  explicit StandardOutput(platform::Pc& pc);

  // Asks DOS once whether handle 1 is a character device.
  void Open();
  // The bytes of `text`, unchanged, then CR LF.
  void WriteLine(std::string_view text);
  // Hands what is left in the buffer to DOS.
  void Close();

  bool failed() const { return failed_; }

 private:
  void Put(uint8_t byte);
  void Flush();

  platform::Pc& pc_;
  platform::FarPtr buffer_;
  uint8_t* bytes_;
  uint16_t used_ = 0;
  bool device_ = false;
  bool failed_ = false;
};

}  // namespace console
