/*
 * Turns a file of ANSI art into the PC's 80-column text screen with a prompt and a typed command
 * below it. AnsiScreen has ReadSauce split off the trailing record, feeds the rest to an
 * AnsiConsole through Type, and copies out the last screenful. Type is a state machine that passes
 * text to Put and finished sequences to Control. The console's rows live in one growing buffer:
 * row_, top_ and height_ count from its start, while saved_row_ counts from top_.
 */
#include "ansi_screen.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Capping each parameter after every digit keeps the next step small: at most 9999 * 10 + 9, far
// from overflowing an int.
constexpr int kLargestParameter = 9999;
constexpr int kWidestArt = 1024;

// Low byte first: A0h 00h gives 160. The casts to unsigned keep bytes from 80h up from being
// sign-extended. The caller must make sure that at + 1 is inside `s`.
uint16_t Little16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// The bytes of a control sequence after CSI: parameters, then any private markers and
// intermediates, then the final byte that names it.
constexpr uint8_t kFirstIntermediate = 0x20, kLastIntermediate = 0x3F;
constexpr uint8_t kFirstFinal = 0x40, kLastFinal = 0x7E;

// ANSI colour numbers (red is 1, blue 4) as the PC's (blue is 1, red 4).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// `content` is a view into `file`, so the file's bytes must outlive it. Without a record at the
// very end, the returned Sauce keeps its defaults.
Sauce ReadSauce(std::string_view file, std::string_view& content) {
  Sauce sauce;
  content = file;
  if (file.size() >= sauce::kRecordBytes && file.substr(file.size() - sauce::kRecordBytes).starts_with(sauce::kId)) {
    const std::string_view record = file.substr(file.size() - sauce::kRecordBytes);
    const auto byte = [&](size_t field) { return static_cast<uint8_t>(record[field]); };
    content = file.substr(0, file.size() - sauce::kRecordBytes);
    sauce.present = true;
    // For other kinds of data the width and the colour flag keep their defaults, though the record
    // is still cut off the content.
    if (byte(sauce::kDataType) == sauce::kCharacterData && byte(sauce::kFileType) <= sauce::kLastTextFileType) {
      sauce.width = Little16(record, sauce::kWidth);
      sauce.ice_colours = (byte(sauce::kFlags) & sauce::kIceColours) != 0;
    }
    const size_t comment_lines = byte(sauce::kCommentLines);
    const size_t comment_bytes = sauce::kCommentId.size() + sauce::kCommentLineBytes * comment_lines;
    if (comment_lines != 0 && content.size() >= comment_bytes &&
        content.substr(content.size() - comment_bytes).starts_with(sauce::kCommentId)) {
      content.remove_suffix(comment_bytes);
    }
  }
  // This cut is made with or without a record, and it also drops a comment block whose line count
  // was wrong if the marker stands before it.
  if (const size_t end = content.find(static_cast<char>(ascii::kEndOfFile)); end != content.npos) {
    content = content.substr(0, end);
  }
  return sauce;
}

AnsiConsole::AnsiConsole(int wrap_column) : cells_(kTextBytes) {
  FillBlankCells(cells_.data(), cells_.size());
  wrap_column_ = 1;
  SetWrapColumn(wrap_column);
}

// The cursor must stay left of the wrap column: at column 119 of 160-column art, a change to 80
// pulls it back to 79.
void AnsiConsole::SetWrapColumn(int wrap_column) {
  wrap_column_ = std::clamp(wrap_column, 1, kWidestArt);
  column_ = std::min(column_, wrap_column_ - 1);
}

TextImage AnsiConsole::Screen() const {
  TextImage screen;
  std::memcpy(screen.data(), Row(top_), kTextBytes);
  return screen;
}

// Reverse swaps only the two base colours; bold and blink stay on top. Foreground 7 on background
// 1 with bold is 1Fh, and with reverse as well 79h.
uint8_t AnsiConsole::Attribute() const {
  const uint8_t fg = reverse_ ? background_ : foreground_;
  const uint8_t bg = reverse_ ? foreground_ : background_;
  return static_cast<uint8_t>(fg | (bold_ ? 0x08 : 0) | bg << 4 | (blink_ ? 0x80 : 0));
}

void AnsiConsole::Touch(int row) { height_ = std::max(height_, row + 1); }

void AnsiConsole::Put(uint8_t code) {
  // Columns past the 80th are not stored, but the cursor still counts them, so wide art is cropped
  // and yet breaks its lines where it was drawn to.
  if (column_ < kTextColumns) {
    uint8_t* cell = &cells_[row_ * kRowBytes + column_ * 2];
    cell[0] = code;
    cell[1] = Attribute();
    Touch(row_);
  }
  if (++column_ >= wrap_column_) {
    // The column is reset first because LineFeed, when it scrolls, takes the new row's attribute
    // from the cell under the cursor.
    column_ = 0;
    LineFeed();
  }
}

// Past the bottom row the screen scrolls as the BIOS teletype scrolls it: the new row
// takes the attribute of the cell under the cursor.
void AnsiConsole::LineFeed() {
  if (row_ < top_ + kTextRows - 1) {
    ++row_;
    return;
  }
  const uint8_t fill = cells_[row_ * kRowBytes + std::min(column_, kTextColumns - 1) * 2 + 1];
  // Scrolling moves no cells: a row is added at the end and top_ steps down, so the buffer always
  // holds the full screen that Screen copies.
  const size_t start = cells_.size();
  cells_.resize(start + kRowBytes);
  FillBlankCells(&cells_[start], kRowBytes, fill);
  ++top_;
  ++row_;
  if (top_ >= 8 * kKeptRows) {  // forget the oldest rows now and then
    // Dropping most rows at once keeps the costly erase rare. All absolute row numbers move by the
    // same amount; saved_row_ is relative to top_ and needs no change.
    const int drop = top_ - kKeptRows;
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<ptrdiff_t>(drop * kRowBytes));
    top_ -= drop;
    row_ -= drop;
    height_ = std::max(height_ - drop, 0);
  }
}

void AnsiConsole::Erase(int from_row, int from_column, int to_row, int to_column) {
  // A cursor right of the 80th column (art wider than the screen) erases from the next row.
  const size_t first = from_column < kTextColumns ? from_row * kRowBytes + from_column * 2 : (from_row + 1) * kRowBytes;
  const size_t last = to_row * kRowBytes + std::min(to_column, kTextColumns - 1) * 2;
  // Both ends are inclusive, hence the + 2 for the last cell. With the cursor past column 80,
  // erasing to the end of its own row puts first beyond last, and nothing is erased.
  if (first <= last) FillBlankCells(&cells_[first], last - first + 2, Attribute());
  Touch(to_row);
}

// The count stops at kMaxParameters + 1, a value that tells Type to ignore the digits of surplus
// parameters.
void AnsiConsole::StartParameter() {
  if (parameter_count_ < kMaxParameters) parameters_[parameter_count_] = -1;  // empty so far
  if (parameter_count_ <= kMaxParameters) ++parameter_count_;
}

// An empty parameter gets the fallback just as an absent one does, but a typed 0 comes back as 0.
int AnsiConsole::Parameter(int i, int fallback) const {
  if (i >= std::min(parameter_count_, kMaxParameters) || parameters_[i] < 0) return fallback;
  return parameters_[i];
}

void AnsiConsole::Select(int parameter) {
  if (parameter == 0) {
    foreground_ = 7;
    background_ = 0;
    bold_ = blink_ = reverse_ = false;
  } else if (parameter == 1) {
    // Bold is kept apart from the colour, so a later 31 gives bright red rather than cancelling
    // it.
    bold_ = true;
  } else if (parameter == 5) {
    blink_ = true;
  } else if (parameter == 7) {
    reverse_ = true;
  } else if (parameter >= 30 && parameter <= 37) {
    foreground_ = kPcColour[parameter - 30];
  } else if (parameter >= 40 && parameter <= 47) {
    background_ = kPcColour[parameter - 40];
  }
}

void AnsiConsole::Control(uint8_t final_byte) {
  const int bottom = top_ + kTextRows - 1;
  const int count = std::max(Parameter(0, 1), 1);  // a move of 0 moves by 1
  switch (final_byte) {
    case 'A': row_ = std::max(top_, row_ - count); break;
    case 'B': row_ = std::min(bottom, row_ + count); break;
    case 'C': column_ = std::min(wrap_column_ - 1, column_ + count); break;
    case 'D': column_ = std::max(0, column_ - count); break;
    case 'H':
    case 'f':
      // Positions count from 1, row first: 5;10 sets row top_ + 4 and column 9. Values out of
      // range are clamped, so this never scrolls.
      row_ = top_ + std::clamp(Parameter(0, 1), 1, kTextRows) - 1;
      column_ = std::clamp(Parameter(1, 1), 1, wrap_column_) - 1;
      break;
    case 's':
      // Saved relative to the screen, so that a restore after scrolling returns to the same place
      // on it.
      saved_row_ = row_ - top_;
      saved_column_ = column_;
      break;
    case 'u':
      row_ = top_ + saved_row_;
      column_ = std::min(saved_column_, wrap_column_ - 1);
      break;
    case 'J':
      switch (Parameter(0, 0)) {
        case 0: Erase(row_, column_, bottom, kTextColumns - 1); break;
        case 1: Erase(top_, 0, row_, column_); break;
        case 2:
          Erase(top_, 0, bottom, kTextColumns - 1);
          row_ = top_;
          column_ = 0;
          break;
        default: break;
      }
      break;
    case 'K':
      switch (Parameter(0, 0)) {
        case 0: Erase(row_, column_, row_, kTextColumns - 1); break;
        case 1: Erase(row_, 0, row_, column_); break;
        case 2: Erase(row_, 0, row_, kTextColumns - 1); break;
        default: break;
      }
      break;
    case 'm':
      if (parameter_count_ == 0) Select(0);
      for (int i = 0; i < std::min(parameter_count_, kMaxParameters); ++i) Select(Parameter(i, 0));
      break;
    default:
      break;  // not one ANSI.SYS knows: skipped
  }
}

// Bypasses the state machine: control bytes in `text` are drawn as characters and not obeyed.
void AnsiConsole::Print(std::string_view text) {
  for (const char c : text) Put(static_cast<uint8_t>(c));
}

// The state is kept between calls, so a sequence may be split across two of them.
void AnsiConsole::Type(std::string_view bytes) {
  for (const char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (state_ == State::Escape) {
      if (byte == '[') {
        state_ = State::Sequence;
        parameter_count_ = 0;
        private_sequence_ = false;
        continue;
      }
      state_ = State::Text;  // a lone ESC is dropped; the byte after it is text
    } else if (state_ == State::Sequence) {
      if (byte >= '0' && byte <= '9') {
        if (parameter_count_ == 0) StartParameter();
        if (parameter_count_ <= kMaxParameters) {  // later ones are read and forgotten
          int& p = parameters_[parameter_count_ - 1];
          // The max turns the empty mark -1 into 0 before the first digit: 12 goes from -1 to 1 to
          // 12.
          p = std::min(std::max(p, 0) * 10 + (byte - '0'), kLargestParameter);
        }
        continue;
      }
      if (byte == ';') {
        // A leading semicolon opens two parameters, the first empty: in ;5H the row falls back to
        // 1 and the column is 5.
        if (parameter_count_ == 0) StartParameter();
        StartParameter();
        continue;
      }
      // Digits and the semicolon also lie in this range and must be tested first. A marked
      // sequence such as ?7h is read to its final byte and then ignored.
      if (byte >= kFirstIntermediate && byte <= kLastIntermediate) {
        private_sequence_ = true;
        continue;
      }
      state_ = State::Text;
      if (byte >= kFirstFinal && byte <= kLastFinal) {
        if (!private_sequence_) Control(byte);
        continue;
      }
      // Anything else breaks the sequence off and is itself text.
    }
    switch (byte) {
      case ascii::kEscape: state_ = State::Escape; break;
      case ascii::kBell: break;
      case ascii::kBackspace: column_ = std::max(column_ - 1, 0); break;
      case ascii::kTab:
        // Writes at least one space, overwriting what is there: from column 3 five of them, from
        // column 8 eight. A wrap to column 0 ends the loop too.
        do Put(' ');
        while (column_ % 8 != 0);
        break;
      case ascii::kLineFeed: LineFeed(); break;
      case ascii::kCarriageReturn: column_ = 0; break;
      default: Put(byte); break;
    }
  }
}

PcSetup AnsiScreen(std::string_view file, std::string_view command, std::string& note) {
  std::string_view content;
  const Sauce sauce = ReadSauce(file, content);
  const int width = sauce.width > 0 ? std::min(sauce.width, kWidestArt) : kTextColumns;
  note.clear();
  if (width != kTextColumns) {
    note = "drawn " + std::to_string(sauce.width) + " columns wide, " +
           (width > kTextColumns ? "cut" : "padded") + " to 80";
  }
  // The art is typed at its own width so that its lines break correctly; only then does the
  // console narrow to 80 for the prompt.
  AnsiConsole console(width);
  console.Type(content);
  console.SetWrapColumn(kTextColumns);
  // COMMAND.COM's prompt in the console's own grey (art that ends in black would hide
  // it) on a fresh line, the command typed on it, and Enter.
  console.Type("\x1b[0m");
  if (console.cursor_column() != 0) console.Type("\r\n");
  console.Print(PromptLine(command));
  // A prompt line that exactly fills the row has already wrapped to column 0, and a second break
  // would leave an empty line.
  if (console.cursor_column() != 0) console.Type("\r\n");

  PcSetup setup;
  setup.text_screen = console.Screen();
  setup.cursor_row = static_cast<uint8_t>(console.cursor_row() - console.top());
  setup.cursor_column = 0;
  // With iCE colours the attribute's top bit means a bright background, so blinking must be off.
  setup.blink = !sauce.ice_colours;
  return setup;
}

}  // namespace platform
