/*
 * Carries a program's output to a host descriptor and turns code page 437 text into the host's
 * character set. ClassifyFd tells what kind of thing the descriptor is, HostConsoleCharset names
 * the set the user's locale asks for, and ConsoleCharset converts to it, passing bytes through
 * unchanged when it has no converters. FdOutput does the writing and keeps the first error worth
 * reporting.
 */
#include "console_output.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cp437.h"

namespace host {

// Returns the bytes taken, which may be fewer than size, or a negative errno. The signal hook runs
// before each attempt, so an interrupted write sees to the signal before it is retried. A write
// that takes nothing of a non-empty buffer is reported as ENOSPC rather than retried without end.
// EPIPE is returned but not kept in failure_.
long FdOutput::Write(const uint8_t* data, size_t size) {
  for (;;) {
    if (on_signal_ != nullptr) on_signal_();
    const ssize_t n = ::write(fd_, data, size);
    if (n > 0 || (n == 0 && size == 0)) return static_cast<long>(n);
    const int error = n == 0 ? ENOSPC : errno;
    if (error == EINTR) continue;
    if (failure_ == 0 && error != EPIPE) failure_ = error;
    return -error;
  }
}

platform::StdoutKind ClassifyFd(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return platform::StdoutKind::Closed;
  // Asked before the character device test, because a terminal is a character device too. Pipes
  // and sockets end up as File below.
  if (::isatty(fd)) return platform::StdoutKind::Console;
  if (S_ISCHR(st.st_mode)) return platform::StdoutKind::Device;
  return platform::StdoutKind::File;
}

std::string HostConsoleCharset() {
  // A locale object of its own reads the user's environment without changing the locale of the
  // process.
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return "UTF-8";
  // Copied into a string because the text belongs to the locale freed next.
  std::string charset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  // The C and POSIX locales' character set is ASCII.
  if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII") return "UTF-8";
  return charset;
}

ConsoleCharset::ConsoleCharset(const std::string& charset) {
  if (charset.empty()) return;
  // The suffix lets iconv put a similar character in place of one the target set lacks.
  const std::string to = charset + "//TRANSLIT";
  from_cp437_ = ::iconv_open(to.c_str(), "IBM437");
  from_utf32_ = ::iconv_open(to.c_str(), "UTF-32LE");
  if (from_cp437_ == kNone || from_utf32_ == kNone) {
    // A charset iconv does not know: the bytes go out as they are.
    if (from_cp437_ != kNone) ::iconv_close(from_cp437_);
    if (from_utf32_ != kNone) ::iconv_close(from_utf32_);
    from_cp437_ = from_utf32_ = kNone;
  }
}

ConsoleCharset::~ConsoleCharset() {
  if (from_cp437_ != kNone) ::iconv_close(from_cp437_);
  if (from_utf32_ != kNone) ::iconv_close(from_utf32_);
}

void ConsoleCharset::Append(iconv_t cd, const char* in, size_t size, std::string& out) {
  char* in_at = const_cast<char*>(in);
  while (size > 0) {
    char buffer[256];
    char* out_at = buffer;
    size_t room = sizeof buffer;
    const size_t result = ::iconv(cd, &in_at, &size, &out_at, &room);
    out.append(buffer, static_cast<size_t>(out_at - buffer));
    // E2BIG just means the 256-byte buffer is full: its contents are already appended and the loop
    // goes on from where iconv stopped. Other errors cost one input unit, four bytes of UTF-32 or
    // one of code page 437, so the loop always advances.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';  // a character that cannot be converted at all
      const size_t unit = cd == from_utf32_ ? 4 : 1;
      in_at += std::min(unit, size);
      size -= std::min(unit, size);
    }
  }
  char* out_at = nullptr;
  ::iconv(cd, nullptr, nullptr, &out_at, nullptr);  // back to the initial state
}

void ConsoleCharset::Convert(const uint8_t* data, size_t size, std::string& out) {
  if (!converts()) {
    out.append(reinterpret_cast<const char*>(data), size);
    return;
  }
  // iconv takes code page 437's control range for the ASCII controls; the console shows
  // those bytes as pictures instead, all but the five that move its cursor or sound.
  const auto shown_as_picture = [](uint8_t c) {
    return (c < 0x20 && c != 0x07 && c != 0x08 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0x7F;
  };
  // Ordinary bytes are converted in runs, and a picture byte ends the run before it. For 41 01 42
  // that is "A", then the picture for 01, then "B"; the extra turn at i == size sends the last
  // run.
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && !shown_as_picture(data[i])) continue;
    Append(from_cp437_, reinterpret_cast<const char*>(data + start), i - start, out);
    if (i < size) {
      const char32_t c = platform::Cp437ToUnicode(data[i]);
      // Lowest byte first whatever the host's byte order, as UTF-32LE demands: U+263A becomes 3A
      // 26 00 00.
      const char utf32[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                             static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
      Append(from_utf32_, utf32, sizeof utf32, out);
    }
    start = i + 1;
  }
}

}  // namespace host
