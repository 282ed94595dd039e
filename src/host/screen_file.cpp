#include "screen_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ansi_screen.h"
#include "end_signals.h"
#include "file_names.h"

namespace host {
namespace {

// Every kind of screen file, by its ending.
struct ScreenFileKind {
  std::string_view ending;
  ScreenKind kind;
};
constexpr ScreenFileKind kScreenFileKinds[] = {
    {".ans", ScreenKind::Art}, {".asc", ScreenKind::Art}, {".diz", ScreenKind::Art},
    {".nfo", ScreenKind::Art}, {".bin", ScreenKind::Image},
};

// No screen file is this large: text art is small, and an image is 4000 bytes.
constexpr long kLargestArt = 16L << 20;

// The whole file, unless it is larger than kLargestArt. An end signal ends a read that
// waits (a FIFO whose writer sends nothing more and keeps it open).
Status ReadScreenFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::CannotRead("read screen file", path, errno);
  char buffer[65536];
  int error = 0;
  while (bytes.size() <= kLargestArt) {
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
  if (bytes.size() > kLargestArt) return Status::CannotRead("read screen file", path, "it is larger than 16 MiB");
  return Status::Ok();
}

}  // namespace

std::string ScreenEndings(ScreenKind kind) {
  std::string endings;
  for (const ScreenFileKind& each : kScreenFileKinds) {
    if (each.kind == kind) endings += (endings.empty() ? "" : ", ") + std::string(each.ending);
  }
  return endings;
}

Status LoadStartScreen(const std::string& path, const std::string& command, platform::PcSetup& setup,
                       std::string& note) {
  note.clear();
  const ScreenFileKind* kind = nullptr;
  for (const ScreenFileKind& each : kScreenFileKinds) {
    if (HasEnding(path, each.ending)) kind = &each;
  }
  if (kind == nullptr) {
    return Status::BadUsage("screen file " + Quoted(path) + " is neither an 80x25 image (" +
                            ScreenEndings(ScreenKind::Image) + ") nor text art (" + ScreenEndings(ScreenKind::Art) +
                            ")");
  }
  std::string bytes;
  if (Status status = ReadScreenFile(path, bytes); !status.ok()) return status;
  if (kind->kind == ScreenKind::Image) {
    // The screen itself: 80x25 cells of character and attribute.
    platform::TextImage cells;
    if (bytes.size() != cells.size()) {
      return Status::CannotRead("screen image " + Quoted(path) +
                                " is not an 80x25 text screen (it must be exactly 4000 bytes)");
    }
    std::memcpy(cells.data(), bytes.data(), cells.size());
    setup = platform::ImageScreen(cells);
    return Status::Ok();
  }
  std::string remark;
  setup = platform::AnsiScreen(bytes, command, remark);
  if (!remark.empty()) note = "screen file " + Quoted(path) + ": " + remark;
  return Status::Ok();
}

}  // namespace host
