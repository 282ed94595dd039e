// ANSI art as DOS shows it: a file typed to the console with ANSI.SYS loaded, then the
// prompt the intro is started from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc_watch.h"
#include "start_screen.h"

namespace platform {

// The control bytes the console acts on, and the end-of-file mark `type` stops at.
namespace ascii {
inline constexpr uint8_t kBell = 0x07;  // ignored: ANSI.SYS beeps, the screen stays
inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kLineFeed = 0x0A;
inline constexpr uint8_t kCarriageReturn = 0x0D;
inline constexpr uint8_t kEndOfFile = 0x1A;  // Ctrl-Z
inline constexpr uint8_t kEscape = 0x1B;
}  // namespace ascii

// The SAUCE record's layout: 128 bytes at the very end of the file, after the art (and
// after an optional comment block of 64-byte lines headed "COMNT"), its fields at these
// offsets. Numbers are little-endian.
namespace sauce {
inline constexpr size_t kRecordBytes = 128;
inline constexpr std::string_view kId = "SAUCE";  // at 0, then the version "00"
inline constexpr size_t kDataType = 94;           // 1 byte
inline constexpr size_t kFileType = 95;           // 1 byte
inline constexpr size_t kWidth = 96;              // TInfo1, 2 bytes: columns, for character art
inline constexpr size_t kCommentLines = 104;      // 1 byte: the comment block's lines
inline constexpr size_t kFlags = 105;             // TFlags, 1 byte
inline constexpr uint8_t kCharacterData = 1;      // the data type of text art
inline constexpr uint8_t kLastTextFileType = 2;   // ASCII 0, ANSI 1, ANSI animation 2
inline constexpr uint8_t kIceColours = 0x01;      // the flag: bit 7 of an attribute is a bright background
inline constexpr std::string_view kCommentId = "COMNT";
inline constexpr size_t kCommentLineBytes = 64;
}  // namespace sauce

// What a SAUCE record at the end of a file says about the text art before it.
struct Sauce {
  bool present = false;
  int width = 0;             // columns the art was drawn for; 0 when not given
  bool ice_colours = false;  // attribute bit 7 selects a bright background, not blinking
};

// Splits a file into the bytes `type` shows and its SAUCE record: the record, its comment
// block and everything from the first Ctrl-Z on are left out of `content`.
Sauce ReadSauce(std::string_view file, std::string_view& content);

// The console with ANSI.SYS: an 80x25 screen over the rows that have scrolled off its
// top. Understands the cursor moves CSI A/B/C/D/H/f, CSI s/u, erasing with CSI J/K, the
// colours of CSI m (0, 1, 5, 7, 30-37, 40-47) and CR, LF, BS, TAB; other sequences are
// skipped. Characters wrap at `wrap_column` (columns past the 80th are not shown).
class AnsiConsole {
 public:
  explicit AnsiConsole(int wrap_column = kTextColumns);

  void Type(std::string_view bytes);
  // Writes every byte as its character, control codes included.
  void Print(std::string_view text);
  // Where characters wrap from now on (1..1024); the cursor stays left of it.
  void SetWrapColumn(int wrap_column);

  // Rows from the first kept one (at least the last kKeptRows scrolled off, then the
  // screen's 25), each 80 cells of character and attribute.
  int rows() const { return static_cast<int>(cells_.size() / kRowBytes); }
  const uint8_t* Row(int row) const { return &cells_[static_cast<size_t>(row) * kRowBytes]; }
  // Rows down to the last one anything was written or erased on.
  int height() const { return height_; }
  int cursor_row() const { return row_; }  // among rows()
  int cursor_column() const { return column_; }
  int top() const { return top_; }  // the first row on the screen

  TextImage Screen() const;

  static constexpr int kKeptRows = 2048;

 private:
  static constexpr size_t kRowBytes = kTextColumns * 2;

  void Put(uint8_t code);
  void LineFeed();
  void Control(uint8_t final_byte);
  void Select(int parameter);
  void Erase(int from_row, int from_column, int to_row, int to_column);  // inclusive
  void Touch(int row);
  uint8_t Attribute() const;
  void StartParameter();
  int Parameter(int i, int fallback) const;

  std::vector<uint8_t> cells_;
  int wrap_column_;
  int row_ = 0, column_ = 0, top_ = 0, height_ = 0;
  int saved_row_ = 0, saved_column_ = 0;  // on the screen
  uint8_t foreground_ = 7, background_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false;

  enum class State { Text, Escape, Sequence } state_ = State::Text;
  static constexpr int kMaxParameters = 16;
  int parameters_[kMaxParameters] = {};
  int parameter_count_ = 0;
  bool private_sequence_ = false;
};

// The PC as DOS leaves it after `type FILE` at the prompt of a cleared screen, then
// `command` typed at a fresh prompt in grey on black: the cursor on the row below it. A SAUCE width other
// than 80 columns is cut or padded to 80, and said so in `note`; iCE colours turn the
// VGA's blink off.
PcSetup AnsiScreen(std::string_view file, std::string_view command, std::string& note);

}  // namespace platform
