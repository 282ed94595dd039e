// The host's end of DOS handle 1, as the PC sees it: where it goes, and what the host's
// console is sent. The program's own (a file descriptor, iconv) is in
// src/host/program/console_output.h.
#pragma once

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

// What the host's console is sent for the PC's console output, where its character set
// is not code page 437. The PC is handed one by its host (a host without a console, such
// as the web page, has none, and so carries no conversion at all).
class ConsoleTranslation {
 public:
  virtual ~ConsoleTranslation() = default;
  // Appends what the console is sent for `size` bytes at `data`.
  virtual void Convert(const uint8_t* data, size_t size, std::string& out) = 0;
};

}  // namespace platform
