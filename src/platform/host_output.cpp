/*
 * Passes bytes to a host descriptor, and separately classifies descriptors and checks whether the
 * locale names UTF-8.
 */
#include "host_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {

long FdOutput::Write(const uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd_, data, size);
    if (n >= 0) return static_cast<long>(n);
    // EINTR means a signal struck before any byte went out, so retrying duplicates nothing.
    if (errno != EINTR) return -errno;
  }
}

StdoutKind ClassifyFd(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return StdoutKind::Closed;
  // Terminals are character devices too, so this test must precede S_ISCHR.
  if (::isatty(fd)) return StdoutKind::Console;
  if (S_ISCHR(st.st_mode)) return StdoutKind::Device;
  return StdoutKind::File;
}

bool HostLocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides: LC_ALL=C gives false even with LANG=en_US.UTF-8.
    if (value == nullptr || *value == '\0') continue;
    const std::string_view v(value);
    return v.find("UTF-8") != v.npos || v.find("utf8") != v.npos || v.find("UTF8") != v.npos ||
           v.find("utf-8") != v.npos;
  }
  return false;
}

}  // namespace platform
