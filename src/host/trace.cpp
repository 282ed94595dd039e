#include "trace.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace host {

void AppendTraceLine(const platform::Picture& picture, std::string& out) {
  char number[16];
  const auto end = std::to_chars(number, number + sizeof number, picture.frame).ptr;
  out.append(number, end);
  out += ' ';
  out += picture.note.empty() ? std::string_view("? -") : picture.note;
  const uLong crc = crc32(0L, picture.graphics, platform::kGraphicsBytes);
  char hex[10];
  std::snprintf(hex, sizeof hex, " %08lx", crc);
  out += hex;
  out += '\n';
}

std::string TraceWriter::Open(const std::string& path) {
  path_ = path;
  temporary_ = path + ".part";
  const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return "cannot write trace file '" + path + "': " + std::strerror(errno);
  ::close(fd);
  ::unlink(temporary_.c_str());  // written whole at the end
  text_.reserve(64 * 1024);
  return "";
}

void TraceWriter::OnPicture(const platform::Picture& picture) {
  if (picture.presented) AppendTraceLine(picture, text_);
}

std::string TraceWriter::Finish() {
  FILE* f = std::fopen(temporary_.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(text_.data(), 1, text_.size(), f) == text_.size();
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temporary_.c_str(), path_.c_str()) == 0) return "";
  const std::string error = std::strerror(errno);
  std::remove(temporary_.c_str());
  return "cannot write trace file '" + path_ + "': " + error;
}

}  // namespace host
