// The host's end of DOS handle 1.
#pragma once

#include <cstddef>
#include <cstdint>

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
  explicit FdOutput(int fd) : fd_(fd) {}
  long Write(const uint8_t* data, size_t size) override;

 private:
  int fd_;
};

// What DOS should take `fd` for: a terminal is the console, another character device
// (such as /dev/null) a device, a closed descriptor no handle, anything else a file.
StdoutKind ClassifyFd(int fd);

// Whether the host's locale writes UTF-8 (LC_ALL, LC_CTYPE, LANG, in that order).
bool HostLocaleIsUtf8();

}  // namespace platform
