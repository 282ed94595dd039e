/*
 * Writes an output file through a temporary beside its destination, or straight into the
 * destination when that is a device, a FIFO or an open descriptor reached through /proc. Create
 * picks the way and opens the stream, Close flushes it and remembers a failure, and Complete
 * closes, syncs and hands on the mode and owner before the file can take its place. Discard undoes
 * an unfinished output; Create, move assignment and the destructor start with it, so an object can
 * be used again.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "file_names.h"

namespace host {

Status CannotWrite(const std::string& path, int error) { return Status::CannotWrite("write", path, error); }

// A write that failed earlier leaves the stream's error flag set but no errno by now, so errno is
// cleared first and EIO stands in when no call gives a reason. The stream is closed even after a
// failed flush, and the flush's error is preferred to the close's.
Status CloseWritten(FILE* file, const std::string& path) {
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (error == 0) error = errno;
  if (flushed && closed) return Status::Ok();
  return CannotWrite(path, error != 0 ? error : EIO);
}

// Starts as an empty output on the same file system, so the assignment's Discard finds nothing to
// remove.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept : PendingOutput(*other.fs_) { *this = std::move(other); }

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    static_cast<void>(Discard());
    PendingOutput::operator=(std::move(other));
    file_ = std::exchange(other.file_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    write_failed_ = other.write_failed_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { static_cast<void>(Discard()); }

Status AtomicFile::Create(const std::string& path) {
  static_cast<void>(Discard());
  Restart(path);
  write_failed_ = false;
  struct stat info {};
  if (fs_->Stat(AT_FDCWD, path.c_str(), info, 0) == 0) {
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return OpenInPlace(0);
    if (S_ISDIR(info.st_mode)) return Status::CannotWrite("write", path, "it is a directory", EISDIR);
    if (!S_ISREG(info.st_mode)) {
      return Status::CannotWrite("write", path, "it is neither a regular file nor a character device or FIFO");
    }
    // A file the user may not write is not replaced either.
    if (fs_->Access(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return CannotWrite(path, errno);
  } else if (errno != ENOENT) {
    return CannotWrite(path, errno);
  }
  // A symbolic link stays as it is: what it leads to is replaced.
  std::string target;
  bool through_proc = false;
  if (const int error = FollowLinks(*fs_, path, target, through_proc); error != 0) return CannotWrite(path, error);
  // A file that is open as one of our descriptors (--trace /dev/stderr 2>log) is added
  // to, as a write on that descriptor would.
  if (through_proc) return OpenInPlace(O_APPEND);
  if (const int error = OpenFolderOf(target); error != 0) return CannotWrite(path, error);
  int fd = -1;
  const int error = MakeTemporary(
      [&](const std::string& name) {
        // O_EXCL makes a name that is already taken fail with EEXIST instead of opening someone's
        // file. The mode 0666 is narrowed by the process's umask.
        fd = fs_->Open(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0 ? 0 : -1;
      },
      temporary_);
  if (error == EEXIST) {
    return Status::CannotWrite("write", path, "every name tried for a temporary file beside it is taken", EEXIST);
  }
  if (error != 0) return CannotWrite(path, error);
  // Set before the stream is opened, so that the Discard after a failed OpenStream removes the
  // file just made.
  holds_temporary_ = true;
  fd_ = fd;
  file_ = OpenStream(*fs_, fd);
  if (file_ == nullptr) {
    // Kept before Discard runs, whose own calls may change errno.
    const int stream_error = errno;
    return CannotWrite(path, stream_error).Also(Discard());
  }
  return Status::Ok();
}

// O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
Status AtomicFile::OpenInPlace(int flags) {
  // Nothing to rename: a FIFO's reader or a device takes the bytes as they come.
  const int fd = fs_->Open(AT_FDCWD, path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags, 0);
  if (Status status = Adopt(fd); !status.ok()) return status;
  in_place_ = true;
  return Status::Ok();
}

// Works on a temporary that Close has already closed; with a stream still open, an output in place
// or no temporary it gives EBADF. The open has O_TRUNC but no O_CREAT, so a temporary that has
// vanished is an error and is not made anew.
Status AtomicFile::Rewrite() {
  if (file_ != nullptr || in_place_ || !holds_temporary_) return CannotWrite(path_, EBADF);
  const int fd = fs_->Open(folder_fd_, temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
  if (Status status = Adopt(fd); !status.ok()) return status;
  write_failed_ = false;
  return Status::Ok();
}

Status AtomicFile::Adopt(int fd) {
  if (fd < 0) return CannotWrite(path_, errno);
  fd_ = fd;
  file_ = OpenStream(*fs_, fd);
  if (file_ == nullptr) return CannotWrite(path_, errno);
  return Status::Ok();
}

// May be called again: once closed, it repeats an earlier failure as EIO. That is how Complete
// refuses a file whose writes failed even if the caller ignored the first result.
Status AtomicFile::Close() {
  if (file_ == nullptr) return write_failed_ ? CannotWrite(path_, EIO) : Status::Ok();
  // file_ is emptied before the close, because fclose frees the stream even when it fails and
  // Discard must not close it a second time.
  Status status = CloseWritten(std::exchange(file_, nullptr), path_);
  fd_ = -1;
  write_failed_ = !status.ok();
  return status;
}

Status AtomicFile::Complete() {
  if (Status status = Close(); !status.ok()) return status;
  if (in_place_) return Status::Ok();
  if (!holds_temporary_) return CannotWrite(path_, ENOENT);
  // On the disk before it takes the old one's place (a program may have written it by
  // its name: it is opened again for that).
  const int fd = fs_->Open(folder_fd_, temporary_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return CannotWrite(path_, errno);
  const bool synced = fs_->Sync(fd) == 0;
  // The sync's errno is saved before Close can overwrite it. If both fail, the sync's error is the
  // one reported.
  const int error = errno;
  if (fs_->Close(fd) != 0 && synced) return CannotWrite(path_, errno);
  if (!synced) return CannotWrite(path_, error);
  return KeepModeAndOwner();
}

Status AtomicFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    fd_ = -1;
  }
  Status status = RemoveTemporary();
  CloseFolder();
  return status;
}

}  // namespace host
