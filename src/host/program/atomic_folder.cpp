/*
 * Gives the run a folder to fill: a temporary one beside the destination, or the existing empty
 * folder itself where that cannot be replaced. Create decides which and leaves a descriptor of the
 * folder in inside_fd_; CreateInside makes files relative to it and notes their names. Discard
 * removes exactly the noted files and then the temporary folder, while Keep forgets the names so
 * that the files outlive the object.
 */
#include "atomic_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "file_names.h"

namespace host {

AtomicFolder::AtomicFolder(AtomicFolder&& other) noexcept : PendingOutput(*other.fs_) { *this = std::move(other); }

AtomicFolder& AtomicFolder::operator=(AtomicFolder&& other) noexcept {
  if (this != &other) {
    static_cast<void>(Discard());
    PendingOutput::operator=(std::move(other));
    inside_fd_ = std::exchange(other.inside_fd_, -1);
    // The source is left with no names, so its destructor removes none of the files that now
    // belong here.
    inside_ = std::exchange(other.inside_, {});
  }
  return *this;
}

AtomicFolder::~AtomicFolder() { static_cast<void>(Discard()); }

Status AtomicFolder::Create(const std::string& path) {
  static_cast<void>(Discard());
  Restart(path);
  std::string target;
  bool through_proc = false;
  if (const int error = FollowLinks(*fs_, WithoutEndSlashes(path), target, through_proc); error != 0) {
    return Status::CannotWrite("record into", path, error);
  }
  struct stat info {};
  if (fs_->Stat(AT_FDCWD, target.c_str(), info, 0) == 0) {
    std::string resolved;
    // Resolving gives the folder its real last name: a path ending in "runs/." would otherwise
    // split into the parent "runs" and the name ".", and the temporary would go inside the folder
    // instead of beside it.
    if (fs_->RealPath(target.c_str(), resolved) != 0) return Status::CannotWrite("record into", path, errno);
    target = resolved;
    // An empty folder that can be replaced falls through to the temporary below; one taken in
    // place is finished here, with inside_fd_ already set.
    if (Status status = TakeEmptyFolder(target); !status.ok() || in_place_) return status;
  } else if (errno != ENOENT) {
    return Status::CannotWrite("record into", path, errno);
  }
  int error = OpenFolderOf(target);
  if (error == 0) {
    error = MakeTemporary([&](const std::string& name) { return fs_->MakeFolder(folder_fd_, name.c_str(), 0777); },
                          temporary_);
  }
  if (error == EEXIST) {
    return Status::CannotWrite("make directory", path, "every name tried for a temporary folder beside it is taken",
                               EEXIST);
  }
  if (error != 0) return Status::CannotWrite("make directory", path, error);
  holds_temporary_ = true;
  // O_PATH is enough for a descriptor that serves as the base for opening and removing files by
  // name, and needs no read permission on the folder.
  inside_fd_ = fs_->Open(folder_fd_, temporary_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (inside_fd_ < 0) {
    error = errno;
    return Status::CannotWrite("make directory", path, error).Also(Discard());
  }
  return Status::Ok();
}

// The folder `folder` (links followed) exists: it must be empty and writable. Where it
// cannot be replaced (a mount point, the root, a folder in one the user may not change),
// it is taken to be written into in place.
Status AtomicFolder::TakeEmptyFolder(const std::string& folder) {
  const int fd = fs_->Open(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    return errno == ENOTDIR ? Status::CannotWrite("record into", path_, "it is not a directory", ENOTDIR)
                            : Status::CannotWrite("record into", path_, errno);
  }
  // Above zero the folder holds something, zero means empty, and below zero the look itself failed
  // with errno set.
  const int holds = fs_->HoldsAnything(fd);
  int error = holds < 0 ? errno : 0;
  if (holds > 0) {
    fs_->Close(fd);
    return Status::CannotWrite("record into", path_, "it already holds files (name a new or empty directory)");
  }
  // Asked through the descriptor, so the answer is about the same folder that was just found
  // empty, even if its path now leads elsewhere.
  if (error == 0 && fs_->Access(fd, ".", W_OK, AT_EACCESS) != 0) error = errno;
  int mount_point = 0;
  if (error == 0 && (mount_point = fs_->IsMountPoint(fd)) < 0) error = errno;
  if (error != 0) {
    fs_->Close(fd);
    return Status::CannotWrite("record into", path_, error);
  }
  std::string parent, name;
  SplitName(folder, parent, name);
  // The root has no name in a parent to put another folder under, and a mount point cannot be
  // renamed over.
  bool fixed = name.empty() || mount_point == 1;
  if (!fixed && fs_->Access(AT_FDCWD, parent.c_str(), W_OK, AT_EACCESS) != 0) {
    // These three errors say that the parent may not be changed, which is a reason to write in
    // place. Another error leaves the question open and fails the output.
    if (errno != EACCES && errno != EROFS && errno != EPERM) {
      error = errno;
      fs_->Close(fd);
      return Status::CannotWrite("record into", path_, error);
    }
    fixed = true;
  }
  if (fixed) {
    // The descriptor now belongs to the object and Discard closes it; on the other paths it is
    // closed here.
    inside_fd_ = fd;  // the files go straight into it
    in_place_ = true;
  } else {
    fs_->Close(fd);
  }
  return Status::Ok();
}

FILE* AtomicFolder::CreateInside(const std::string& name) {
  if (inside_fd_ < 0) {
    errno = EBADF;
    return nullptr;
  }
  const int fd = fs_->Open(inside_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // Noted after the exclusive creation succeeded and before the stream is opened: a file that was
  // there already never gets on the list, and one whose stream fails to open is still removed by
  // Discard.
  inside_.push_back(name);
  return OpenStream(*fs_, fd);
}

Status AtomicFolder::Complete() {
  if (in_place_) return Status::Ok();
  if (!holds_temporary_) return Status::CannotWrite("record into", path_, ENOENT);
  return KeepModeAndOwner();
}

void AtomicFolder::Keep() { inside_.clear(); }

Status AtomicFolder::Discard() {
  // Only what this output made: a folder is ours from its mkdir on, its files from their
  // exclusive creation.
  Status status;
  if (inside_fd_ >= 0) {
    size_t left = 0;
    int error = 0;
    std::string first;
    for (const std::string& name : inside_) {
      // A file that is already gone counts as removed. The first failure alone keeps its name and
      // error; with three files left, the message names one and adds "2 more".
      if (fs_->Remove(inside_fd_, name.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (left++ == 0) {
        first = name;
        error = errno;
      }
    }
    if (left > 0 && (in_place_ || !holds_temporary_)) {
      // Those in a temporary folder are named with it, below.
      const std::string more = left > 1 ? " (and " + std::to_string(left - 1) + " more of the run's files)" : "";
      status = Status::CannotWrite("remove", WithoutEndSlashes(path_) + "/" + first,
                                   std::string(std::strerror(error)) + more, error);
    }
    fs_->Close(inside_fd_);
    inside_fd_ = -1;
  }
  inside_.clear();
  // Comes after the files are removed, since a folder can be removed only when it is empty.
  status.Also(RemoveTemporary());
  CloseFolder();
  return status;
}

}  // namespace host
