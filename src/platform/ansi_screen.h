// ANSI art as DOS shows it: a file typed to the console with ANSI.SYS loaded, then the
// prompt the intro is started from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc_watch.h"
#include "start_screen.h"

namespace platform {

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
