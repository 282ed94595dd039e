#include "escapes.h"

#include <charconv>

namespace terminal {

void AppendDecimal(int value, std::string& out) {
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void AppendCursorTo(int row, int column, std::string& out) {
  out += kCsi;
  AppendDecimal(row + 1, out);
  out += ';';
  AppendDecimal(column + 1, out);
  out += 'H';
}

std::string EndOfCut(std::string_view written) {
  bool in_string = false, kitty_string = false, kitty_open = false;
  size_t keys = 0;  // where the kitty command's keys begin
  for (size_t at = 0; (at = written.find('\x1b', at)) != written.npos;) {
    if (at + 1 == written.size()) {
      // Cut between the escape and what follows it: inside a string that can only be its
      // terminator.
      std::string end = in_string ? "\\" : "";
      if (kitty_open || (in_string && kitty_string)) end += kKittyEndTransmission;
      return end;
    }
    const char next = written[at + 1];
    if (in_string) {
      if (next == '\\') {
        in_string = false;
        if (kitty_string) {
          // A command's keys run to its ';'; "m=1" among them leaves its transmission open.
          const std::string_view command = written.substr(keys, at - keys);
          const std::string_view key_list = command.substr(0, command.find(';'));
          kitty_open = key_list.starts_with("m=1") || key_list.find(",m=1") != key_list.npos;
        }
      }
    } else if (next == 'P' || next == '_' || next == ']') {
      in_string = true;
      kitty_string = written.substr(at, kKittyBegin.size()) == kKittyBegin;
      keys = at + kKittyBegin.size();
    }
    at += 2;
  }
  // A kitty command cut short may have opened a transmission: ending one that is not
  // open is answered with an error, which q=2 keeps quiet.
  std::string end = in_string ? std::string(kStringEnd) : "";
  if (kitty_open || (in_string && kitty_string)) end += kKittyEndTransmission;
  return end;
}

}  // namespace terminal
