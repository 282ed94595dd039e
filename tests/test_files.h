// Files for tests: a file's bytes, a scratch folder of the test's own, a file system
// mounted on one, what is at a path, a FIFO's reader and a device node of the test's own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace testing_files {

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A folder of the test's own under the temporary directory, removed with all it holds.
class Scratch {
 public:
  explicit Scratch(const std::string& prefix = "intro_test") {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(name.data()) != nullptr) dir_ = name;
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& dir() const { return dir_; }
  // The names in the folder, recursively, relative to it, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      names.push_back(entry.path().lexically_relative(dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path dir_;
};

// A tmpfs mounted on a folder of the test's own (as root), unmounted when it goes.
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& folder) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// What is at `path` now, its links not followed.
std::string KindAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISLNK(info.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
  if (S_ISCHR(info.st_mode)) return "device";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISDIR(info.st_mode)) return "directory";
  return "file";
}

// A reader on a FIFO, open before its writer comes: everything written until the writer
// closes it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    got_ = std::async(std::launch::async, [fd = fd_] {
      std::string got;
      pollfd wait{fd, POLLIN, 0};
      // Woken only once a writer came: by its bytes, then by its going.
      while (fd >= 0 && ::poll(&wait, 1, -1) > 0) {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN) break;
      }
      return got;
    });
  }
  ~FifoReader() {
    Got();
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits for the writer to finish; a writer that never came is stood in for (through
  // the reader's own descriptor: the FIFO may no longer be at its path).
  std::string Got() {
    if (!got_.valid()) return got_text_;
    const std::string fifo = "/proc/self/fd/" + std::to_string(fd_);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    got_text_ = got_.get();
    return got_text_;
  }

 private:
  int fd_ = -1;
  std::future<std::string> got_;
  std::string got_text_;
};

// A device of /dev/null's numbers in a scratch folder; false where nodes cannot be made.
bool MakeNullDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

}  // namespace testing_files
