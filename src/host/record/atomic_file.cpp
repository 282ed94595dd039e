/*
 * Writes a file under a temporary name and renames it over the target on Commit. A non-empty
 * temporary_ means this object owns a file on disk, and Discard, which the destructor, Create and
 * move assignment all run, removes it. Commit clears that name after the rename, which ends the
 * ownership.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace record {

using host::Status;

Status CannotWrite(const std::string& path, int error) {
  return Status::CannotWrite("cannot write '" + path + "': " + std::strerror(error), error);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      file_(std::exchange(other.file_, nullptr)),
      write_failed_(other.write_failed_),
      committed_(other.committed_) {
  // A moved-from string may keep its text; left so, the source's destructor would unlink the file
  // now owned here.
  other.temporary_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
    file_ = std::exchange(other.file_, nullptr);
    write_failed_ = other.write_failed_;
    committed_ = other.committed_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { Discard(); }

Status AtomicFile::Create(const std::string& path) {
  Discard();
  path_ = path;
  committed_ = false;
  // The temporary name is the target's with ".part-PID" added, and a number after that
  // if this process is already writing one of that name.
  const std::string base = path + ".part-" + std::to_string(::getpid());
  for (int attempt = 1;; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // O_EXCL makes an existing name fail with EEXIST rather than be truncated, and the loop then
    // tries the next, up to 100 names.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporary_ = name;
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) {
        // Saved first, since the cleanup calls may change errno.
        const int error = errno;
        ::close(fd);
        Discard();
        return CannotWrite(path, error);
      }
      write_failed_ = false;
      return Status::Ok();
    }
    if (errno != EEXIST || attempt == 100) return CannotWrite(path, errno);
  }
}

Status AtomicFile::Failure(const char* what, int error) const {
  return Status::CannotWrite(std::string("cannot ") + what + " '" + path_ + "': " + std::strerror(error), error);
}

Status AtomicFile::Close() {
  // Closing again is harmless, but an earlier write failure is reported again, so Commit cannot
  // rename a damaged file.
  if (file_ == nullptr) return write_failed_ ? Failure("write", EIO) : Status::Ok();
  errno = 0;
  // ferror also catches writes that failed earlier, whose errno may be gone; EIO then stands in.
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  int error = errno;
  const bool closed = std::fclose(file_) == 0;
  if (error == 0) error = errno;
  file_ = nullptr;
  if (flushed && closed) return Status::Ok();
  write_failed_ = true;
  return Failure("write", error != 0 ? error : EIO);
}

Status AtomicFile::Commit() {
  if (temporary_.empty()) return Failure("write", ENOENT);
  if (Status status = Close(); !status.ok()) return status;
  // rename replaces an existing target in one step. If it fails, temporary_ stays set and Discard
  // still removes the file.
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return Failure("write", errno);
  temporary_.clear();
  committed_ = true;
  return Status::Ok();
}

void AtomicFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace record
