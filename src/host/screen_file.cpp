#include "screen_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ansi_screen.h"

namespace host {
namespace {

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == path.npos || (slash != path.npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The whole file; of a larger one than kLargestScreenFile, enough to tell so.
Status ReadScreenFile(const std::string& path, std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Status::CannotRead("cannot read screen file '" + path + "': " + std::strerror(errno));
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kLargestScreenFile) bytes.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) return Status::CannotRead("cannot read screen file '" + path + "': " + std::strerror(error));
  return Status::Ok();
}

// Whether `path` names a screen image (.bin) or text art; bad usage for another kind.
Status ScreenKind(const std::string& path, bool& image) {
  const std::string extension = LowerExtension(path);
  image = extension == ".bin";
  if (!image && extension != ".ans" && extension != ".asc" && extension != ".diz" && extension != ".nfo") {
    return Status::BadUsage("screen file '" + path +
                            "' is neither an 80x25 image (.bin) nor text art (.ans, .asc, .diz, .nfo)");
  }
  return Status::Ok();
}

}  // namespace

Status LoadStartScreen(const std::string& path, const std::string& command, platform::PcSetup& setup,
                       std::string& note) {
  note.clear();
  bool image = false;
  if (Status status = ScreenKind(path, image); !status.ok()) return status;
  std::string bytes;
  if (Status status = ReadScreenFile(path, bytes); !status.ok()) return status;
  return StartScreenFromBytes(path, bytes, command, setup, note);
}

Status StartScreenFromBytes(const std::string& name, const std::string& bytes, const std::string& command,
                            platform::PcSetup& setup, std::string& note) {
  note.clear();
  bool image = false;
  if (Status status = ScreenKind(name, image); !status.ok()) return status;
  if (bytes.size() > kLargestScreenFile) {
    return Status::CannotRead("screen file '" + name + "' is too large for a screen (over 16 MiB)");
  }
  if (image) {
    // The screen itself: 80x25 cells of character and attribute.
    platform::TextImage cells;
    if (bytes.size() != cells.size()) {
      return Status::CannotRead("screen image '" + name +
                                "' is not an 80x25 text screen (it must be exactly 4000 bytes)");
    }
    std::memcpy(cells.data(), bytes.data(), cells.size());
    setup = platform::ImageScreen(cells);
    return Status::Ok();
  }
  std::string remark;
  setup = platform::AnsiScreen(bytes, command, remark);
  if (!remark.empty()) note = "screen file '" + name + "': " + remark;
  return Status::Ok();
}

}  // namespace host
