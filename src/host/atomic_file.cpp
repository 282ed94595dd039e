#include "atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace host {
namespace {

// The file `path` leads to through any symbolic links, which need not exist yet; whether
// a link on the way is one of /proc's to a descriptor already open (/dev/stderr leads
// through /proc/self/fd/2). Returns 0 or an errno.
int FollowLinks(const std::string& path, std::string& target, bool& through_proc) {
  target = path;
  through_proc = false;
  for (int hops = 0;; ++hops) {
    if (target.starts_with("/proc/")) through_proc = true;
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
    if (hops == 40) return ELOOP;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), to, sizeof to);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == sizeof to) return ENAMETOOLONG;
    std::string next(to, static_cast<size_t>(n));
    if (next.front() != '/') {
      const size_t slash = target.rfind('/');
      if (slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    }
    target = std::move(next);
  }
}

}  // namespace

Status CannotWrite(const std::string& path, int error) {
  return Status::CannotWrite("write", path, error);
}

Status CloseWritten(FILE* file, const std::string& path) {
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (error == 0) error = errno;
  if (flushed && closed) return Status::Ok();
  return CannotWrite(path, error != 0 ? error : EIO);
}

std::string MakePartName(const std::string& target, const std::function<bool(const std::string&)>& make) {
  const std::string base = target + ".part-" + std::to_string(::getpid());
  for (int attempt = 1;; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (make(name)) return name;
    if (errno != EEXIST || attempt == 100) return "";
  }
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::exchange(other.file_, nullptr)),
      write_failed_(other.write_failed_),
      in_place_(other.in_place_) {
  other.temporary_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
    file_ = std::exchange(other.file_, nullptr);
    write_failed_ = other.write_failed_;
    in_place_ = other.in_place_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { Discard(); }

Status AtomicFile::Create(const std::string& path) {
  Discard();
  path_ = path;
  in_place_ = false;
  write_failed_ = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return OpenInPlace(0);
    if (S_ISDIR(info.st_mode)) return Status::CannotWrite("write", path, "it is a directory", EISDIR);
    if (!S_ISREG(info.st_mode)) {
      return Status::CannotWrite("write", path, "it is neither a regular file nor a character device or FIFO");
    }
  } else if (errno != ENOENT) {
    return CannotWrite(path, errno);
  }
  // A symbolic link stays as it is: what it leads to is replaced.
  std::string target;
  bool through_proc = false;
  if (const int error = FollowLinks(path, target, through_proc); error != 0) return CannotWrite(path, error);
  // A file that is open as one of our descriptors (--trace /dev/stderr 2>log) is added
  // to, as a write on that descriptor would.
  if (through_proc) return OpenInPlace(O_APPEND);
  target_ = target;
  int fd = -1;
  temporary_ = MakePartName(target, [&fd](const std::string& name) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd >= 0;
  });
  if (temporary_.empty()) return CannotWrite(path, errno);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    Discard();
    return CannotWrite(path, error);
  }
  return Status::Ok();
}

Status AtomicFile::OpenInPlace(int flags) {
  // Nothing to rename: a FIFO's reader or a device takes the bytes as they come.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) return CannotWrite(path_, errno);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    return CannotWrite(path_, error);
  }
  in_place_ = true;
  return Status::Ok();
}

Status AtomicFile::Close() {
  if (file_ == nullptr) return write_failed_ ? CannotWrite(path_, EIO) : Status::Ok();
  Status status = CloseWritten(std::exchange(file_, nullptr), path_);
  write_failed_ = !status.ok();
  return status;
}

Status AtomicFile::Commit() {
  if (in_place_) return Close();
  if (temporary_.empty()) return CannotWrite(path_, ENOENT);
  if (Status status = Close(); !status.ok()) return status;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return CannotWrite(path_, errno);
  temporary_.clear();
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

}  // namespace host
