#include "screen_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "end_signals.h"

namespace host {
namespace {

// The whole file; of a larger one than kLargestScreenFile, enough to tell so. An end
// signal ends a read that waits (a FIFO whose writer sends nothing more and keeps it open).
Status ReadScreenFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::CannotRead("read screen file", path, errno);
  char buffer[65536];
  int error = 0;
  while (bytes.size() <= kLargestScreenFile) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR || PendingEndSignal() != 0) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  if (error != 0) return Status::CannotRead("read screen file", path, error);
  return Status::Ok();
}

}  // namespace

Status LoadStartScreen(const std::string& path, const std::string& command, platform::PcSetup& setup,
                       std::string& note) {
  note.clear();
  if (Status status = CheckScreenName(path); !status.ok()) return status;
  std::string bytes;
  if (Status status = ReadScreenFile(path, bytes); !status.ok()) return status;
  return StartScreenFromBytes(path, bytes, command, setup, note);
}

}  // namespace host
