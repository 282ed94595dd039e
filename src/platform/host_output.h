// The host's end of DOS handle 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class StdoutKind;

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
