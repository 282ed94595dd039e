// The program's end of DOS handle 1: its standard output, written with write(2), and the
// console's character set, converted with iconv(3).
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_output.h"

namespace host {

// A host file descriptor.
class FdOutput final : public platform::HostOutput {
 public:
  // `on_signal`, when given, is called before every write and whenever a signal
  // interrupts one; it may throw to end the run instead of writing on.
  explicit FdOutput(int fd, void (*on_signal)() = nullptr) : fd_(fd), on_signal_(on_signal) {}
  long Write(const uint8_t* data, size_t size) override;

  // The errno of the first write that failed, 0 when none did. A reader that went away
  // (EPIPE) is not counted: the output was not wanted any more.
  int failure() const { return failure_; }

 private:
  int fd_;
  void (*on_signal_)();
  int failure_ = 0;
};

// What DOS should take `fd` for: a terminal is the console, another character device
// (such as /dev/null) a device, a closed descriptor no handle, anything else a file.
platform::StdoutKind ClassifyFd(int fd);

// The character set of the host's console: that of the locale the environment names
// (LC_ALL, LC_CTYPE, LANG). An unset, C or POSIX locale, or one the system lacks, counts
// as UTF-8, as terminals are today.
std::string HostConsoleCharset();

// Code page 437 as a host console in `charset` shows it, converted by iconv(3). BEL, BS,
// tab, LF and CR stay controls; the other control codes are shown as the PC draws them
// (01h the smiling face), never sent to a terminal as controls; a character the charset
// lacks becomes '?'.
class ConsoleCharset final : public platform::ConsoleTranslation {
 public:
  // "" keeps the bytes as they are.
  explicit ConsoleCharset(const std::string& charset);
  ~ConsoleCharset();
  ConsoleCharset(const ConsoleCharset&) = delete;
  ConsoleCharset& operator=(const ConsoleCharset&) = delete;

  // Whether bytes are converted at all.
  bool converts() const { return from_cp437_ != kNone; }
  // The bytes as they are when nothing is converted.
  void Convert(const uint8_t* data, size_t size, std::string& out) override;

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  void Append(iconv_t cd, const char* in, size_t size, std::string& out);

  iconv_t from_cp437_ = kNone;
  iconv_t from_utf32_ = kNone;  // for the control codes' pictures
};

}  // namespace host
