// One line of a trace: "<frame> <note> <crc32>\n", the frame counted from 1, the note the
// program's diagnostic line for the frame ("? -" when it wrote none), the CRC-32 of the
// frame's 64000 pixels in eight lower-case hex digits. Written the same by every program
// that traces the show: the native one (trace.cpp), the web page's and the DOS one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagnostic_line.h"

namespace host {

inline constexpr size_t kMaxTraceNote = platform::kDiagnosticLineChars;  // longer notes are cut there
inline constexpr size_t kMaxTraceLine = 10 + 1 + kMaxTraceNote + 1 + 8 + 1;

// Writes the line at `out`, which holds kMaxTraceLine bytes; returns its length.
inline size_t FormatTraceLine(char* out, uint32_t frame, std::string_view note, uint32_t crc) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + frame % 10);
    frame /= 10;
  } while (frame != 0);
  char* at = out;
  while (count > 0) *at++ = digits[--count];
  *at++ = ' ';
  if (note.empty()) note = "? -";
  if (note.size() > kMaxTraceNote) note = note.substr(0, kMaxTraceNote);
  for (const char c : note) *at++ = c;
  *at++ = ' ';
  for (int shift = 28; shift >= 0; shift -= 4) *at++ = "0123456789abcdef"[(crc >> shift) & 15];
  *at++ = '\n';
  return static_cast<size_t>(at - out);
}

}  // namespace host
