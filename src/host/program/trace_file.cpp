/*
 * Gathers the trace's lines in memory as pictures come and writes them in one go at the end: Open
 * comes first, Finish last.
 */
#include "trace_file.h"

#include <cerrno>
#include <cstdio>

#include "picture_trace.h"

namespace host {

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
    // With no open stream no call has set errno, so EBADF is the reason given.
    return CannotWrite(file_.path(), f == nullptr ? EBADF : errno);
  }
  if (Status status = file_.Close(); !status.ok()) return status;
  commit.Add(std::move(file_));
  return Status::Ok();
}

}  // namespace host
