// A file the run writes (--trace, --record FILE, --shot), made under a short temporary
// name in the folder of the file it replaces and put in place by the run's OutputCommit
// only when every output of the run is complete, so that a failed or interrupted run
// leaves nothing half-written and replaces no file of the user's.
//
// A symbolic link is followed and stays a link: the temporary goes beside the file it
// leads to, and replaces that, keeping its mode (and its owner and group where that is
// permitted). A file the user may not write is refused, as the shell's `>` would refuse
// it. A character device or a FIFO is not ours to replace: it is opened and written
// directly, and so is a file reached through /proc's links to open descriptors
// (/dev/stdout), added to as that descriptor would be.
#pragma once

#include <cstdio>
#include <string>

#include "file_system.h"
#include "output_commit.h"
#include "status.h"

namespace host {

class AtomicFile final : public PendingOutput {
 public:
  explicit AtomicFile(FileSystem& fs = RealFileSystem()) : PendingOutput(fs) {}
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  ~AtomicFile() override;  // removes the temporary unless it was committed

  // Creates an empty temporary file beside the file `path` leads to, or opens `path`
  // itself when it is a character device or FIFO (waiting for a FIFO's reader). Failures
  // name `path`.
  Status Create(const std::string& path);

  // The open temporary file, for writing; null once closed.
  FILE* file() const { return file_; }
  // Its descriptor, for a program that writes a file written in place; -1 once closed.
  int fd() const { return file_ != nullptr ? fd_ : -1; }

  // Flushes and closes the temporary file. Failures name `path`.
  Status Close();
  // Opens the closed temporary again, empty, for writing: an output that waits for its
  // bytes holds no descriptor of its own meanwhile. Failures name `path`.
  Status Rewrite();
  // Closes and removes the temporary (in place: closes it).
  Status Discard() override;

 private:
  bool is_folder() const override { return false; }
  Status Complete() override;
  Status OpenInPlace(int flags);
  // Writes through `fd`, just opened (-1: the open failed, as errno tells).
  Status Adopt(int fd);

  FILE* file_ = nullptr;
  int fd_ = -1;
  bool write_failed_ = false;
};

// "cannot write 'PATH': REASON", the failure every output gives for a file.
Status CannotWrite(const std::string& path, int error);

// Flushes and closes `file`, written for `path`; fails, naming `path`, when a write did.
Status CloseWritten(FILE* file, const std::string& path);

}  // namespace host
