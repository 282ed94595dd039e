/*
 * Collects a text line for each presented picture in memory and writes them all in one go at
 * Finish. Open must come first, since it creates the file that Finish fills and then hands to the
 * commit.
 */
#include "trace.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "crc32.h"

namespace host {

void AppendTraceLine(const platform::Picture& picture, std::string& out) {
  char number[16];
  const auto end = std::to_chars(number, number + sizeof number, picture.frame).ptr;
  out.append(number, end);
  out += ' ';
  out += picture.note.empty() ? std::string_view("? -") : picture.note;
  const uint32_t crc = Crc32(picture.graphics, platform::kGraphicsBytes);
  char hex[8];
  const auto digits = std::to_chars(hex, hex + sizeof hex, crc, 16).ptr - hex;
  out += ' ';
  // to_chars writes no leading zeros, so they are added here: 0x1a2b has 4 digits and becomes
  // "00001a2b".
  out.append(sizeof hex - digits, '0');
  out.append(hex, digits);
  out += '\n';
}

Status TraceWriter::Open(const std::string& path) {
  text_.reserve(64 * 1024);
  return file_.Create(path);  // written whole at the end
}

void TraceWriter::OnPicture(const platform::Picture& picture) {
  if (picture.presented) AppendTraceLine(picture, text_);
}

Status TraceWriter::Finish(OutputCommit& commit) {
  FILE* f = file_.file();
  if (f == nullptr || std::fwrite(text_.data(), 1, text_.size(), f) != text_.size()) {
    return CannotWrite(file_.path(), f == nullptr ? EBADF : errno);
  }
  // Closing comes before the handover, so a file whose close fails never reaches the commit.
  if (Status status = file_.Close(); !status.ok()) return status;
  commit.Add(std::move(file_));
  return Status::Ok();
}

}  // namespace host
