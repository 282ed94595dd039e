#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>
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

// `path` without the slashes that end it ("/" stays).
std::string WithoutEndSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder `target` is in and its name there.
void SplitName(const std::string& target, std::string& folder, std::string& name) {
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = target;
  } else {
    folder = target.substr(0, slash == 0 ? 1 : slash);
    name = target.substr(slash + 1);
  }
}

// A name of our own for a temporary beside the target, short so that any name and path
// the file system takes for the target work for it too: made by `make`, which returns
// false with errno set when it cannot make a name. The name made, or "" with errno set.
std::string MakeTemporary(const std::function<bool(const std::string&)>& make) {
  const std::string base = ".intro-" + std::to_string(::getpid());
  for (int attempt = 1;; ++attempt) {
    std::string name = base;
    if (attempt > 1) name.append(1, '-').append(std::to_string(attempt));
    name.append(".part");
    if (make(name)) return name;
    if (errno != EEXIST || attempt == 100) return "";
  }
}

// Gives the temporary `temporary` the mode of the file `name` it replaces, and its owner
// and group where we may (the owner only as root; the group when we are in it).
void KeepModeAndOwner(int folder_fd, const std::string& name, const std::string& temporary) {
  struct stat old {};
  if (::fstatat(folder_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) return;  // nothing replaced
  struct stat made {};
  if (::fstatat(folder_fd, temporary.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (old.st_uid != made.st_uid || old.st_gid != made.st_gid) {
    if (::fchownat(folder_fd, temporary.c_str(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
      static_cast<void>(
          ::fchownat(folder_fd, temporary.c_str(), static_cast<uid_t>(-1), old.st_gid, AT_SYMLINK_NOFOLLOW));
    }
  }
  // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
  ::fchmodat(folder_fd, temporary.c_str(), old.st_mode & 07777, 0);
}

// Whether the folder open as `fd` is where a file system is mounted.
bool IsMountPoint(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) == 0 &&
      (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat self {};
  struct stat parent {};
  return ::fstat(fd, &self) == 0 && ::fstatat(fd, "..", &parent, 0) == 0 && self.st_dev != parent.st_dev;
}

// Whether the folder open as `fd` holds anything; false when it cannot be read (said by
// `error`).
bool HoldsAnything(int fd, int& error) {
  error = 0;
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (dir == nullptr) {
    error = errno;
    if (copy >= 0) ::close(copy);
    return false;
  }
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  return any;
}

// What a file of the run is known by: the device and inode of the file `path` reaches,
// or of its folder and its name there when it does not exist yet, or (its folder
// missing too) its absolute name.
std::tuple<dev_t, ino_t, std::string> Reached(const std::string& path) {
  std::string target;
  bool through_proc = false;
  FollowLinks(WithoutEndSlashes(path), target, through_proc);
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) return {info.st_dev, info.st_ino, ""};
  std::string folder, name;
  SplitName(target, folder, name);
  if (::stat(folder.c_str(), &info) == 0) return {info.st_dev, info.st_ino, name};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(target, error);
  return {0, 0, (error ? std::filesystem::path(target) : absolute).lexically_normal().string()};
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

Status CheckOneFileEach(const std::vector<std::string>& paths) {
  std::vector<std::tuple<dev_t, ino_t, std::string>> reached;
  for (size_t i = 0; i < paths.size(); ++i) {
    reached.push_back(Reached(paths[i]));
    for (size_t j = 0; j < i; ++j) {
      if (reached[j] != reached[i]) continue;
      return Status::BadUsage(Quoted(paths[j]) + " and " + Quoted(paths[i]) +
                              " are one file: each output needs a file of its own");
    }
  }
  return Status::Ok();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept { *this = std::move(other); }

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    name_ = std::move(other.name_);
    temporary_ = std::exchange(other.temporary_, "");
    file_ = std::exchange(other.file_, nullptr);
    write_failed_ = other.write_failed_;
    in_place_ = other.in_place_;
    is_folder_ = other.is_folder_;
    inside_fd_ = std::exchange(other.inside_fd_, -1);
    inside_ = std::exchange(other.inside_, {});
  }
  return *this;
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Reset() {
  Discard();
  in_place_ = false;
  write_failed_ = false;
  is_folder_ = false;
}

Status AtomicFile::Create(const std::string& path) {
  Reset();
  path_ = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return OpenInPlace(0);
    if (S_ISDIR(info.st_mode)) return Status::CannotWrite("write", path, "it is a directory", EISDIR);
    if (!S_ISREG(info.st_mode)) {
      return Status::CannotWrite("write", path, "it is neither a regular file nor a character device or FIFO");
    }
    // A file the user may not write is not replaced either.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return CannotWrite(path, errno);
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
  std::string folder;
  SplitName(target, folder, name_);
  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return CannotWrite(path, errno);
  int fd = -1;
  temporary_ = MakeTemporary([&](const std::string& name) {
    fd = ::openat(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd >= 0;
  });
  if (temporary_.empty()) {
    const int error = errno;
    Discard();
    return CannotWrite(path, error);
  }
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

Status AtomicFile::CreateFolder(const std::string& path) {
  Reset();
  path_ = path;
  is_folder_ = true;
  std::string target;
  bool through_proc = false;
  if (const int error = FollowLinks(WithoutEndSlashes(path), target, through_proc); error != 0) {
    return Status::CannotWrite("record into", path, error);
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr) return Status::CannotWrite("record into", path, errno);
    target = resolved;
    if (Status status = TakeEmptyFolder(target); !status.ok() || in_place_) return status;
  } else if (errno != ENOENT) {
    return Status::CannotWrite("record into", path, errno);
  }
  std::string folder;
  SplitName(target, folder, name_);
  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ >= 0) {
    temporary_ = MakeTemporary([&](const std::string& name) { return ::mkdirat(folder_fd_, name.c_str(), 0777) == 0; });
  }
  if (!temporary_.empty()) inside_fd_ = ::openat(folder_fd_, temporary_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (inside_fd_ < 0) {
    const int error = errno;
    Discard();
    return Status::CannotWrite("make directory", path, error);
  }
  return Status::Ok();
}

// The folder `folder` (links followed) exists: it must be empty and writable. Where it
// cannot be replaced (a mount point, the root, a folder in one the user may not change),
// it is taken to be written into in place.
Status AtomicFile::TakeEmptyFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOTDIR ? Status::CannotWrite("record into", path_, "it is not a directory", ENOTDIR)
                            : Status::CannotWrite("record into", path_, errno);
  }
  int error = 0;
  if (HoldsAnything(fd, error)) {
    ::close(fd);
    return Status::CannotWrite("record into", path_, "it already holds files (name a new or empty directory)");
  }
  if (error == 0 && ::faccessat(fd, ".", W_OK, AT_EACCESS) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    return Status::CannotWrite("record into", path_, error);
  }
  std::string parent, name;
  SplitName(folder, parent, name);
  if (name.empty() || IsMountPoint(fd) || ::faccessat(AT_FDCWD, parent.c_str(), W_OK, AT_EACCESS) != 0) {
    inside_fd_ = fd;  // the files go straight into it
    in_place_ = true;
  } else {
    ::close(fd);
  }
  return Status::Ok();
}

FILE* AtomicFile::CreateInside(const std::string& name) {
  if (inside_fd_ < 0) {
    errno = EBADF;
    return nullptr;
  }
  const int fd = ::openat(inside_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  inside_.push_back(name);
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

Status AtomicFile::Close() {
  if (file_ == nullptr) return write_failed_ ? CannotWrite(path_, EIO) : Status::Ok();
  Status status = CloseWritten(std::exchange(file_, nullptr), path_);
  write_failed_ = !status.ok();
  return status;
}

Status AtomicFile::Commit() {
  if (Status status = Close(); !status.ok()) return status;
  if (in_place_) {
    inside_.clear();  // the folder's files stay
    return Status::Ok();
  }
  if (temporary_.empty()) return CannotWrite(path_, ENOENT);
  KeepModeAndOwner(folder_fd_, name_, temporary_);
  if (::renameat(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str()) != 0) {
    const int error = errno;
    if (!is_folder_) return CannotWrite(path_, error);
    // Takes the place of nothing or of an empty folder; a folder that got files since
    // the run began is left as it is.
    if (error == ENOTEMPTY || error == EEXIST) {
      return Status::CannotWrite("record into", path_, "it got files of its own during the run", error);
    }
    return Status::CannotWrite("record into", path_, error);
  }
  temporary_.clear();
  inside_.clear();
  return Status::Ok();
}

void AtomicFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // Only what this output made: a folder is ours from its mkdir on, its files from their
  // exclusive creation.
  if (inside_fd_ >= 0) {
    for (const std::string& name : inside_) ::unlinkat(inside_fd_, name.c_str(), 0);
    ::close(inside_fd_);
    inside_fd_ = -1;
  }
  inside_.clear();
  if (!temporary_.empty()) {
    ::unlinkat(folder_fd_, temporary_.c_str(), is_folder_ ? AT_REMOVEDIR : 0);
    temporary_.clear();
  }
  if (folder_fd_ >= 0) {
    ::close(folder_fd_);
    folder_fd_ = -1;
  }
}

Status OutputCommit::Commit() {
  std::stable_partition(outputs_.begin(), outputs_.end(), [](const AtomicFile& output) { return output.is_folder(); });
  for (AtomicFile& output : outputs_) {
    if (Status status = output.Commit(); !status.ok()) {
      outputs_.clear();
      return status;
    }
  }
  outputs_.clear();
  return Status::Ok();
}

}  // namespace host
