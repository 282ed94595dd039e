/*
 * Builds the error messages that name files, and quotes those names so that odd bytes cannot
 * disturb a terminal and the result can be pasted into a shell. PrintableLength steps through the
 * text one UTF-8 character at a time, and both quoting functions rest on its answer. The Status
 * makers all go through Cannot, which quotes the path and keeps the error number beside the
 * message.
 */
#include "status.h"

#include <cstring>

namespace host {
namespace {

// The length of the UTF-8 sequence of a printable character at the start of `text`, or
// 0 when it starts with a control character (C0, DEL, C1) or a byte that is no UTF-8.
size_t PrintableLength(std::string_view text) {
  // Read as unsigned, since a plain char may be negative from 0x80 up. `text` must not be empty:
  // byte 0 is read at once.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  size_t length = 0;
  uint32_t code = 0, least = 0;
  // `least` is the smallest code that needs this length, which rejects overlong forms: C1 81
  // decodes to 0x41, below 0x80, and gives 0.
  if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, least = 0x10000;
  else return 0;
  // A sequence cut off by the end of the text counts as not UTF-8.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // C1 controls arrive as well-formed two-byte sequences: C2 85 decodes to 0x85 and is refused
  // here.
  const bool c1 = code >= 0x80 && code < 0xA0;
  const bool surrogate = code >= 0xD800 && code < 0xE000;
  return code < least || code > 0x10FFFF || c1 || surrogate ? 0 : length;
}

// A byte between $'...', as C writes it.
void AppendEscaped(unsigned char c, std::string& out) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: {
      // Three octal digits, high bits first: 0x1B becomes \033 and 0xFF becomes \377.
      const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + (c >> 3 & 7)),
                            static_cast<char>('0' + (c & 7))};
      out.append(octal, sizeof octal);
    }
  }
}

}  // namespace

std::string Quoted(std::string_view name) {
  bool plain = true, single_quote = false, shell_special = false;
  for (size_t i = 0; i < name.size();) {
    const size_t length = PrintableLength(name.substr(i));
    if (length == 0) {
      plain = false;
      break;
    }
    // The first byte is enough, as the lead byte of a longer sequence is never an ASCII character.
    const char c = name[i];
    single_quote |= c == '\'';
    shell_special |= c == '"' || c == '$' || c == '`' || c == '\\';
    i += length;
  }
  // One pair of quotes will do unless the name has both a single quote and a character special
  // within double quotes. So it's becomes "it's", and an empty name becomes ''.
  if (plain && (!single_quote || !shell_special)) {
    const char quote = single_quote ? '"' : '\'';
    std::string out(1, quote);
    out.append(name);
    out += quote;
    return out;
  }
  // Runs of printable characters in single quotes (a quote itself as \'), the rest
  // escaped between $'...'.
  std::string out;
  // At most one of the two is true: `quoted` inside '...', `escaped` inside $'...'. Each change of
  // run closes the old one first, so a, newline, b becomes 'a'$'\n''b'.
  bool quoted = false, escaped = false;
  for (size_t i = 0; i < name.size();) {
    const size_t length = PrintableLength(name.substr(i));
    if (length == 0) {
      if (quoted) out += '\'';
      if (!escaped) out += "$'";
      AppendEscaped(static_cast<unsigned char>(name[i]), out);
      quoted = false;
      escaped = true;
      // Steps a single byte, so that reading can pick up again at the next valid character after a
      // broken sequence.
      ++i;
      continue;
    }
    if (escaped) out += '\'';
    escaped = false;
    // A single quote cannot stand within single quotes, so the run is closed around it: it's $5
    // becomes 'it'\''s $5'.
    if (name[i] == '\'') {
      if (quoted) out += '\'';
      out += "\\'";
      quoted = false;
    } else {
      if (!quoted) out += '\'';
      out.append(name.substr(i, length));
      quoted = true;
    }
    i += length;
  }
  if (quoted || escaped) out += '\'';
  if (out.empty()) out = "''";
  return out;
}

// Spaces and quotes alone do not cause quoting; one unprintable byte has the whole text quoted.
std::string QuotedUnlessPrintable(std::string_view text) {
  for (size_t i = 0, length; i < text.size(); i += length) {
    if ((length = PrintableLength(text.substr(i))) == 0) return Quoted(text);
  }
  return std::string(text);
}

Status Status::Cannot(Kind kind, std::string_view doing, std::string_view path, std::string_view reason,
                      int error_number) {
  std::string message = "cannot ";
  message += doing;
  message += ' ';
  message += Quoted(path);
  message += ": ";
  message += reason;
  return {kind, std::move(message), error_number};
}

Status Status::CannotRead(std::string_view doing, std::string_view path, int error) {
  return Cannot(Kind::CannotRead, doing, path, std::strerror(error), error);
}

Status Status::CannotRead(std::string_view doing, std::string_view path, std::string_view reason) {
  // The 0 stands for a failure with no errno behind it.
  return Cannot(Kind::CannotRead, doing, path, reason, 0);
}

Status Status::CannotWrite(std::string_view doing, std::string_view path, int error) {
  return Cannot(Kind::CannotWrite, doing, path, std::strerror(error), error);
}

Status Status::CannotWrite(std::string_view doing, std::string_view path, std::string_view reason, int error_number) {
  return Cannot(Kind::CannotWrite, doing, path, reason, error_number);
}

}  // namespace host
