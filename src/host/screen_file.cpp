#include "screen_file.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ansi_screen.h"

namespace host {
namespace {

// Text art is small; a file larger than this is not one.
constexpr long kLargestArt = 16L << 20;

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == path.npos || (slash != path.npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

Status ReadArt(const std::string& path, std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Status::CannotRead("cannot read screen file '" + path + "': " + std::strerror(errno));
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kLargestArt) bytes.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) return Status::CannotRead("cannot read screen file '" + path + "': " + std::strerror(error));
  if (bytes.size() > kLargestArt) {
    return Status::CannotRead("screen file '" + path + "' is too large for text art (over 16 MiB)");
  }
  return Status::Ok();
}

// Reads a 4000-byte 80x25 character/attribute screen image. A file that cannot be read,
// or is not exactly that long, cannot be read as a screen.
Status LoadScreenImage(const std::string& path, std::array<uint8_t, 4000>& image) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Status::CannotRead("cannot read screen image '" + path + "': " + std::strerror(errno));
  const size_t n = std::fread(image.data(), 1, image.size(), f);
  const bool longer = std::fgetc(f) != EOF;
  std::fclose(f);
  if (n != image.size() || longer) {
    return Status::CannotRead("screen image '" + path +
                              "' is not an 80x25 text screen (it must be exactly 4000 bytes)");
  }
  return Status::Ok();
}

}  // namespace


Status LoadStartScreen(const std::string& path, const std::string& command, platform::PcSetup& setup,
                       std::string& note) {
  note.clear();
  const std::string extension = LowerExtension(path);
  if (extension == ".bin") {
    platform::TextImage image;
    if (Status status = LoadScreenImage(path, image); !status.ok()) return status;
    setup = platform::ImageScreen(image);
    return Status::Ok();
  }
  if (extension == ".ans" || extension == ".asc" || extension == ".diz" || extension == ".nfo") {
    std::string bytes;
    if (Status status = ReadArt(path, bytes); !status.ok()) return status;
    std::string remark;
    setup = platform::AnsiScreen(bytes, command, remark);
    if (!remark.empty()) note = "screen file '" + path + "': " + remark;
    return Status::Ok();
  }
  return Status::BadUsage("screen file '" + path +
                          "' is neither an 80x25 image (.bin) nor text art (.ans, .asc, .diz, .nfo)");
}

}  // namespace host
