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

Status TraceWriter::Open(const std::string& path) {
  path_ = path;
  temporary_ = path + ".part";
  const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    const int error = errno;
    return Status::CannotWrite("cannot write trace file '" + path + "': " + std::strerror(error), error);
  }
  ::close(fd);
  ::unlink(temporary_.c_str());  // written whole at the end
  text_.reserve(64 * 1024);
  return Status::Ok();
}

void TraceWriter::OnPicture(const platform::Picture& picture) {
  if (picture.presented) AppendTraceLine(picture, text_);
}

Status TraceWriter::Finish() {
  FILE* f = std::fopen(temporary_.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(text_.data(), 1, text_.size(), f) == text_.size();
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temporary_.c_str(), path_.c_str()) == 0) return Status::Ok();
  const int error = errno;
  std::remove(temporary_.c_str());
  return Status::CannotWrite("cannot write trace file '" + path_ + "': " + std::strerror(error), error);
}

}  // namespace host
