/*
 * Forwards file operations to the system calls, and builds two helpers on the same interface: a
 * stdio stream and a walk along symbolic links. The stream carries a small heap record of file
 * system and descriptor, which its callbacks receive on each write, seek or close and which
 * closing frees. Both helpers take the file system as an argument, so they work over another
 * implementation as well.
 */
#include "file_system.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

class PosixFileSystem final : public FileSystem {
 public:
  int Open(int folder, const char* path, int flags, mode_t mode) override {
    return ::openat(folder, path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t size) override { return ::write(fd, data, size); }
  off_t Seek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int Sync(int fd) override { return ::fsync(fd); }
  int Close(int fd) override { return ::close(fd); }
  int Stat(int folder, const char* path, struct stat& info, int flags) override {
    return ::fstatat(folder, path, &info, flags);
  }
  int IsMountPoint(int fd) override {
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself. The mask tells whether
    // the mount attribute was reported at all; without that check, an unreported one would read as
    // "no mount point".
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) == 0 &&
        (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
      return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? 1 : 0;
    }
    // Without the attribute: the folder is on another device than the one it is in.
    struct stat self {};
    struct stat parent {};
    if (::fstat(fd, &self) != 0 || ::fstatat(fd, "..", &parent, 0) != 0) return -1;
    return self.st_dev != parent.st_dev ? 1 : 0;
  }
  ssize_t ReadLink(int folder, const char* path, char* to, size_t size) override {
    return ::readlinkat(folder, path, to, size);
  }
  int Access(int folder, const char* path, int mode, int flags) override {
    return ::faccessat(folder, path, mode, flags);
  }
  int RealPath(const char* path, std::string& resolved) override {
    char name[PATH_MAX];
    if (::realpath(path, name) == nullptr) return -1;
    resolved = name;
    return 0;
  }
  int HoldsAnything(int fd) override {
    // Opened afresh because a descriptor opened with O_PATH, as the commit code's are, cannot be
    // read. The stream takes over the copy and closes it; `fd` stays the caller's.
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) {
      const int error = errno;
      if (copy >= 0) ::close(copy);
      errno = error;
      return -1;
    }
    int any = 0;
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        any = 1;
        break;
      }
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return any == 0 && error != 0 ? -1 : any;
  }
  int MakeFolder(int folder, const char* name, mode_t mode) override { return ::mkdirat(folder, name, mode); }
  int Rename(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) override {
    return ::renameat2(from_folder, from, to_folder, to, flags);
  }
  int Link(int from_folder, const char* from, int to_folder, const char* to) override {
    return ::linkat(from_folder, from, to_folder, to, 0);
  }
  int Remove(int folder, const char* name, int flags) override { return ::unlinkat(folder, name, flags); }
  int ChangeMode(int folder, const char* name, mode_t mode) override { return ::fchmodat(folder, name, mode, 0); }
  int ChangeOwner(int folder, const char* name, uid_t owner, gid_t group) override {
    return ::fchownat(folder, name, owner, group, AT_SYMLINK_NOFOLLOW);
  }
};

// A stream's descriptor and the file system it goes through.
struct Cookie {
  FileSystem* fs;
  int fd;
};

// Goes on after a short write: if 6 of 10 bytes went out, the next call starts at byte 6 with 4
// left. An interrupted write is retried from the same place. A failure after some progress reports
// the bytes already written.
ssize_t CookieWrite(void* cookie, const char* data, size_t size) {
  const Cookie& c = *static_cast<Cookie*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = c.fs->Write(c.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// stdio reads the new position back through `offset`, whichever `whence` was used.
int CookieSeek(void* cookie, off64_t* offset, int whence) {
  const Cookie& c = *static_cast<Cookie*>(cookie);
  const off_t at = c.fs->Seek(c.fd, static_cast<off_t>(*offset), whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int CookieClose(void* cookie) {
  Cookie* c = static_cast<Cookie*>(cookie);
  // The record is freed even when the close fails; the result still reaches the caller of fclose.
  const int result = c->fs->Close(c->fd);
  delete c;
  return result;
}

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem posix;
  return posix;
}

FILE* OpenStream(FileSystem& fs, int fd) {
  Cookie* cookie = new Cookie{&fs, fd};
  FILE* file = ::fopencookie(cookie, "wb", {nullptr, CookieWrite, CookieSeek, CookieClose});
  if (file == nullptr) {
    // Closing may change errno, so the reason the stream failed is saved first.
    const int error = errno;
    fs.Close(fd);
    delete cookie;
    errno = error;
  }
  return file;
}

int FollowLinks(FileSystem& fs, const std::string& path, std::string& target, bool& through_proc) {
  target = path;
  through_proc = false;
  for (int hops = 0;; ++hops) {
    if (target.starts_with("/proc/")) through_proc = true;
    struct stat info {};
    // A missing name ends the walk with success, `target` being the name that a new file would
    // get.
    if (fs.Stat(AT_FDCWD, target.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    // Up to 40 links are followed; a 41st, as in a loop, gives ELOOP.
    if (hops == 40) return ELOOP;
    char to[PATH_MAX];
    const ssize_t n = fs.ReadLink(AT_FDCWD, target.c_str(), to, sizeof to);
    if (n < 0) return errno;
    // readlink cuts a long target without saying so, so a full buffer counts as too long.
    if (static_cast<size_t>(n) == sizeof to) return ENAMETOOLONG;
    std::string next(to, static_cast<size_t>(n));
    // A relative link counts from the folder holding it: "out/a" pointing to "../b" becomes
    // "out/../b". With no slash in `target`, the link's text stands as it is.
    if (next.front() != '/') {
      const size_t slash = target.rfind('/');
      if (slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    }
    target = std::move(next);
  }
}

}  // namespace host
