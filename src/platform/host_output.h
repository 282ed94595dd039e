// The host's end of DOS handle 1.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Where DOS handle 1 goes on the host, and what kind of file DOS takes it for.
enum class StdoutKind {
  Console,  // the screen: text is echoed at the cursor and sent to the host
  Device,   // another character device (NUL)
  File,     // a file or a pipe: written in blocks
  Closed,   // no handle 1
};

class HostOutput {
 public:
  virtual ~HostOutput() = default;
  // Writes up to `size` bytes. Returns how many went out, or -errno when none did.
  virtual long Write(const uint8_t* data, size_t size) = 0;
};

// A host file descriptor.
class FdOutput final : public HostOutput {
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
StdoutKind ClassifyFd(int fd);

// The character set of the host's console: that of the locale the environment names
// (LC_ALL, LC_CTYPE, LANG). An unset, C or POSIX locale, or one the system lacks, counts
// as UTF-8, as terminals are today.
std::string HostConsoleCharset();

// What the host's console is sent for the PC's console output, where its character set
// is not code page 437. The PC is handed one by its host (a host without a console, such
// as the web page, has none, and so carries no conversion at all).
class ConsoleTranslation {
 public:
  virtual ~ConsoleTranslation() = default;
  // Appends what the console is sent for `size` bytes at `data`.
  virtual void Convert(const uint8_t* data, size_t size, std::string& out) = 0;
};

// Code page 437 as a host console in `charset` shows it, converted by iconv(3). BEL, BS,
// tab, LF and CR stay controls; the other control codes are shown as the PC draws them
// (01h the smiling face), never sent to a terminal as controls; a character the charset
// lacks becomes '?'.
class ConsoleCharset final : public ConsoleTranslation {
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

}  // namespace platform
