// The file system as the program's outputs see it: every call they make to read a path,
// make a temporary, write it and put it in place goes through a FileSystem, so that a
// test can fail any one of them and watch what the outputs do then. The real one is
// plain POSIX; each call is that of its name, on a folder descriptor and a name in it
// where POSIX has an *at form, and gives its result or -1 with errno set.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace host {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // openat, write, lseek, fsync, close, fstatat
  virtual int Open(int folder, const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Stat(int folder, const char* path, struct stat& info, int flags) = 0;
  // statx: whether the folder open as `fd` is where a file system is mounted: 1, 0, or -1.
  virtual int IsMountPoint(int fd) = 0;
  // readlinkat, faccessat
  virtual ssize_t ReadLink(int folder, const char* path, char* to, size_t size) = 0;
  virtual int Access(int folder, const char* path, int mode, int flags) = 0;
  // realpath: the absolute name of `path`, every link on the way followed, into `resolved`.
  virtual int RealPath(const char* path, std::string& resolved) = 0;
  // readdir: whether the folder open as `fd` holds anything but "." and "..": 1, 0, or -1.
  virtual int HoldsAnything(int fd) = 0;
  // mkdirat, renameat2, linkat, unlinkat, fchmodat, fchownat (of a link itself)
  virtual int MakeFolder(int folder, const char* name, mode_t mode) = 0;
  virtual int Rename(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) = 0;
  virtual int Link(int from_folder, const char* from, int to_folder, const char* to) = 0;
  virtual int Remove(int folder, const char* name, int flags) = 0;
  virtual int ChangeMode(int folder, const char* name, mode_t mode) = 0;
  virtual int ChangeOwner(int folder, const char* name, uid_t owner, gid_t group) = 0;
};

// Plain POSIX, for the program.
FileSystem& RealFileSystem();

// A stream for writing `fd` whose writes, seeks and close go through `fs`; it owns `fd`
// (closed with it, or at once when no stream can be made: null, errno set).
FILE* OpenStream(FileSystem& fs, int fd);

// The file `path` leads to through any symbolic links, which need not exist yet, into
// `target`; `through_proc` says whether a link on the way is one of /proc's to a
// descriptor already open (/dev/stderr leads through /proc/self/fd/2). 0 or an errno.
int FollowLinks(FileSystem& fs, const std::string& path, std::string& target, bool& through_proc);

}  // namespace host
