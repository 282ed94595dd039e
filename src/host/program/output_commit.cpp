#include "output_commit.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "file_names.h"

namespace host {
namespace {

// Whether a rename's flags are what the file system does not have.
bool FlagsUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Whether a hard link is what the file system does not have.
bool LinksUnsupported(int error) { return error == EPERM || error == EOPNOTSUPP || error == EMLINK; }

// How many names a temporary may try before the folder is taken to be full of them.
constexpr int kTemporaryAttempts = 1000;

// A folder's descriptor, shared by the outputs that go into it: any number of outputs
// hold one descriptor a folder.
struct OpenFolder {
  FileSystem* fs;
  int fd;
  ~OpenFolder() { fs->Close(fd); }
};

std::map<std::pair<FileSystem*, std::string>, std::weak_ptr<OpenFolder>>& OpenFolders() {
  static std::map<std::pair<FileSystem*, std::string>, std::weak_ptr<OpenFolder>> open;
  return open;
}

}  // namespace

PendingOutput::PendingOutput(PendingOutput&& other) noexcept : fs_(other.fs_) { *this = std::move(other); }

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    CloseFolder();
    fs_ = other.fs_;
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    folder_hold_ = std::move(other.folder_hold_);
    name_ = std::move(other.name_);
    temporary_ = std::exchange(other.temporary_, "");
    holds_temporary_ = std::exchange(other.holds_temporary_, false);
    in_place_ = std::exchange(other.in_place_, false);
    placed_ = std::exchange(other.placed_, false);
    linked_ = std::exchange(other.linked_, false);
    aside_ = std::exchange(other.aside_, "");
  }
  return *this;
}

void PendingOutput::Restart(const std::string& path) {
  CloseFolder();
  path_ = path;
  folder_.clear();
  name_.clear();
  temporary_.clear();
  holds_temporary_ = in_place_ = placed_ = linked_ = false;
  aside_.clear();
}

int PendingOutput::OpenFolderOf(const std::string& target) {
  SplitName(target, folder_, name_);
  auto& open = OpenFolders();
  std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<OpenFolder>& slot = open[{fs_, folder_}];
  std::shared_ptr<OpenFolder> held = slot.lock();
  if (held == nullptr) {
    const int fd = fs_->Open(AT_FDCWD, folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    held.reset(new OpenFolder{fs_, fd});
    slot = held;
  }
  folder_fd_ = held->fd;
  folder_hold_ = std::move(held);
  return 0;
}

void PendingOutput::CloseFolder() {
  folder_hold_.reset();
  folder_fd_ = -1;
}

int PendingOutput::MakeTemporary(const std::function<int(const std::string&)>& make, std::string& made) {
  // Short, so that any name and path the file system takes for the target work for the
  // temporary too; numbered through the whole run, so that any number of outputs share
  // a folder, and a name left by an earlier process of our number is only stepped over.
  static std::atomic<unsigned> numbered{0};
  const std::string base = "." INTRO_PROGRAM "-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = base + std::to_string(++numbered) + ".part";
    if (make(name) == 0) {
      made = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

std::string PendingOutput::Beside(const std::string& name) const {
  if (folder_ == "." && path_.find('/') == std::string::npos) return name;
  return folder_ + (folder_.ends_with('/') ? "" : "/") + name;
}

Status PendingOutput::RemoveTemporary() {
  if (!holds_temporary_) return Status::Ok();
  holds_temporary_ = false;
  if (fs_->Remove(folder_fd_, temporary_.c_str(), is_folder() ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) {
    return Status::Ok();
  }
  return Status::CannotWrite("remove the temporary", Beside(temporary_), errno);
}

Status PendingOutput::KeepModeAndOwner() {
  struct stat old {};
  if (fs_->Stat(folder_fd_, name_.c_str(), old, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status::Ok() : Failed(errno);  // nothing replaced
  }
  struct stat made {};
  if (fs_->Stat(folder_fd_, temporary_.c_str(), made, AT_SYMLINK_NOFOLLOW) != 0) return Failed(errno);
  if (old.st_uid != made.st_uid || old.st_gid != made.st_gid) {
    if (fs_->ChangeOwner(folder_fd_, temporary_.c_str(), old.st_uid, old.st_gid) != 0) {
      static_cast<void>(fs_->ChangeOwner(folder_fd_, temporary_.c_str(), static_cast<uid_t>(-1), old.st_gid));
    }
  }
  // After the owner: a change of owner clears the set-user-ID and set-group-ID bits. A
  // mode that cannot be kept (a private file made readable to others) is no replacement.
  if (fs_->ChangeMode(folder_fd_, temporary_.c_str(), old.st_mode & 07777) != 0) return Failed(errno);
  return Status::Ok();
}

Status PendingOutput::Failed(int error) const {
  if (!is_folder()) return Status::CannotWrite("write", path_, error);
  if (error == ENOTEMPTY || error == EEXIST) {
    return Status::CannotWrite("record into", path_, "it got files of its own during the run", error);
  }
  return Status::CannotWrite("record into", path_, error);
}

Status PendingOutput::KeptAs(const std::string& name, int error) const {
  return Status::CannotWrite("put back", path_,
                             "what it was is kept as " + Quoted(Beside(name)) + " (" + std::strerror(error) + ")",
                             error);
}

Status PendingOutput::CheckOldIsEmpty(const std::string& name) const {
  const int fd = fs_->Open(folder_fd_, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return Failed(errno);
  const int holds = fs_->HoldsAnything(fd);
  const int error = errno;
  fs_->Close(fd);
  if (holds < 0) return Failed(error);
  return holds == 0 ? Status::Ok() : Failed(ENOTEMPTY);
}

Status PendingOutput::PutInPlace() {
  if (in_place_) return Status::Ok();
  const char* temporary = temporary_.c_str();
  const char* name = name_.c_str();
  // Where nothing is, the new one takes the name, unless something came since.
  if (fs_->Rename(folder_fd_, temporary, folder_fd_, name, RENAME_NOREPLACE) == 0) {
    placed_ = true;
    holds_temporary_ = false;
    return Status::Ok();
  }
  if (errno == EEXIST) return ReplaceExisting(true);
  if (!FlagsUnsupported(errno)) return Failed(errno);
  // A file system without renameat2's flags.
  struct stat info {};
  if (fs_->Stat(folder_fd_, name, info, AT_SYMLINK_NOFOLLOW) == 0) return ReplaceExisting(false);
  if (errno != ENOENT) return Failed(errno);
  if (!is_folder()) {
    if (fs_->Link(folder_fd_, temporary, folder_fd_, name) == 0) {
      placed_ = linked_ = true;  // the temporary goes once every output is in place
      return Status::Ok();
    }
    if (errno == EEXIST) return ReplaceExisting(false);
    if (!LinksUnsupported(errno)) return Failed(errno);
  }
  if (fs_->Rename(folder_fd_, temporary, folder_fd_, name, 0) != 0) return Failed(errno);
  placed_ = true;
  holds_temporary_ = false;
  return Status::Ok();
}

// What is at the target's name now is kept under a temporary name until the commit is
// over: swapped with the new one where the file system can, else linked or renamed
// aside before the new one is renamed in.
Status PendingOutput::ReplaceExisting(bool exchange) {
  struct stat old {};
  if (fs_->Stat(folder_fd_, name_.c_str(), old, AT_SYMLINK_NOFOLLOW) != 0) return Failed(errno);
  if (is_folder() != S_ISDIR(old.st_mode)) return Failed(is_folder() ? ENOTDIR : EISDIR);
  // An empty folder only: one that got files is the user's.
  if (is_folder()) {
    if (Status status = CheckOldIsEmpty(name_); !status.ok()) return status;
  }
  if (exchange) {
    if (fs_->Rename(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      placed_ = true;
      holds_temporary_ = false;
      aside_ = temporary_;
      if (is_folder()) {
        // Files that came just before the swap are the user's too.
        if (Status status = CheckOldIsEmpty(aside_); !status.ok()) return status.Also(PutBack());
      }
      return Status::Ok();
    }
    if (!FlagsUnsupported(errno)) return Failed(errno);
  }
  // Without the exchange: a file kept by a second name (the target's name never
  // empty), else, and a folder always, renamed aside.
  const auto link_aside = [&](const std::string& aside) {
    return fs_->Link(folder_fd_, name_.c_str(), folder_fd_, aside.c_str());
  };
  const auto rename_aside = [&](const std::string& aside) {
    struct stat taken {};
    if (fs_->Stat(folder_fd_, aside.c_str(), taken, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return -1;
    }
    return errno == ENOENT ? fs_->Rename(folder_fd_, name_.c_str(), folder_fd_, aside.c_str(), 0) : -1;
  };
  int error = is_folder() ? EPERM : MakeTemporary(link_aside, aside_);
  const bool renamed_aside = error != 0 && LinksUnsupported(error);
  if (renamed_aside) error = MakeTemporary(rename_aside, aside_);
  if (error != 0) return Failed(error);
  Status status;
  if (is_folder()) status = CheckOldIsEmpty(aside_);
  if (status.ok() && fs_->Rename(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str(), 0) == 0) {
    placed_ = true;
    holds_temporary_ = false;
    return Status::Ok();
  }
  if (status.ok()) status = Failed(errno);
  // Nothing of the new one is in place: the old one back as it was.
  const int undone = renamed_aside ? fs_->Rename(folder_fd_, aside_.c_str(), folder_fd_, name_.c_str(), 0)
                                   : fs_->Remove(folder_fd_, aside_.c_str(), 0);
  if (undone != 0) return status.Also(KeptAs(aside_, errno));
  aside_.clear();
  return status;
}

Status PendingOutput::PutBack() {
  if (!placed_) return Status::Ok();
  const char* temporary = temporary_.c_str();
  const char* name = name_.c_str();
  if (linked_) {
    // The new one has its temporary's name as well.
    if (fs_->Remove(folder_fd_, name, 0) != 0) return Status::CannotWrite("remove the new", path_, errno);
    placed_ = linked_ = false;
    return Status::Ok();
  }
  if (aside_.empty()) {
    // Nothing was there: the new one back under its temporary name.
    if (fs_->Rename(folder_fd_, name, folder_fd_, temporary, 0) != 0) {
      return Status::CannotWrite("remove the new", path_, errno);
    }
    placed_ = false;
    holds_temporary_ = true;
    return Status::Ok();
  }
  if (aside_ == temporary_) {
    // Swapped: swapped back.
    if (fs_->Rename(folder_fd_, temporary, folder_fd_, name, RENAME_EXCHANGE) != 0) return KeptAs(aside_, errno);
    placed_ = false;
    holds_temporary_ = true;
    aside_.clear();
    return Status::Ok();
  }
  // Kept by another name: a folder first makes room for it; a file just goes.
  if (is_folder()) {
    if (fs_->Rename(folder_fd_, name, folder_fd_, temporary, 0) != 0) return KeptAs(aside_, errno);
    holds_temporary_ = true;
  }
  placed_ = false;
  if (fs_->Rename(folder_fd_, aside_.c_str(), folder_fd_, name, 0) != 0) return KeptAs(aside_, errno);
  aside_.clear();
  return Status::Ok();
}

Status PendingOutput::DropOld() {
  Status status;
  if (linked_) {
    // The new one's second name.
    if (fs_->Remove(folder_fd_, temporary_.c_str(), 0) != 0) {
      const int error = errno;
      status = Status::CannotWrite("remove the temporary", Beside(temporary_),
                                   std::string(std::strerror(error)) + ", a second name of the new " + Quoted(path_) +
                                       ", which is in place",
                                   error);
    }
    linked_ = false;
  } else if (!aside_.empty()) {
    if (fs_->Remove(folder_fd_, aside_.c_str(), is_folder() ? AT_REMOVEDIR : 0) != 0) {
      const int error = errno;
      status = Status::CannotWrite("remove the old", path_,
                                   "it is kept as " + Quoted(Beside(aside_)) + " (" + std::strerror(error) +
                                       "), and the new one is in place",
                                   error);
    }
    aside_.clear();
  }
  placed_ = false;
  Keep();
  return status;
}

Status OutputCommit::Commit() {
  std::stable_partition(outputs_.begin(), outputs_.end(), [](const auto& output) { return output->is_folder(); });
  Status status;
  for (const auto& output : outputs_) {
    if (status = output->Complete(); !status.ok()) break;
  }
  size_t placed = 0;
  while (status.ok() && placed < outputs_.size()) {
    status = outputs_[placed]->PutInPlace();
    if (status.ok()) ++placed;
  }
  if (!status.ok()) {
    while (placed > 0) status.Also(outputs_[--placed]->PutBack());
    return status.Also(Discard());
  }
  for (const auto& output : outputs_) status.Also(output->DropOld());
  outputs_.clear();
  return status;
}

Status OutputCommit::Discard() {
  Status status;
  for (const auto& output : outputs_) status.Also(output->Discard());
  outputs_.clear();
  return status;
}

}  // namespace host
