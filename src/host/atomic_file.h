// A file written under a temporary name beside its target and renamed into place only
// when it is complete, so that a failed run leaves nothing half-written behind. A
// symbolic link is followed and stays a link: the temporary goes beside the file it
// leads to, and replaces that. A character device or a FIFO is not ours to replace: it
// is opened and written directly, and so is a file reached through /proc's links to open
// descriptors (/dev/stdout), added to as that descriptor would be.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "status.h"

namespace host {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary file unless it was committed

  // Creates an empty temporary file beside the file `path` leads to, or opens `path`
  // itself when it is a character device or FIFO (waiting for a FIFO's reader). Failures
  // name `path`.
  Status Create(const std::string& path);

  // The open temporary file, for writing; null once closed.
  FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temporary_; }  // "" when in place
  bool in_place() const { return in_place_; }

  // Flushes and closes the temporary file. Failures name `path`.
  Status Close();
  // Closes the temporary file and renames it to the file `path` leads to (in place:
  // closes it).
  Status Commit();
  // Closes and removes the temporary file (in place: closes it).
  void Discard();

 private:
  Status OpenInPlace(int flags);

  std::string path_, target_, temporary_;
  FILE* file_ = nullptr;
  bool write_failed_ = false;
  bool in_place_ = false;
};

// "cannot write 'PATH': REASON", the failure every output gives for a file.
Status CannotWrite(const std::string& path, int error);

// Flushes and closes `file`, written for `path`; fails, naming `path`, when a write did.
Status CloseWritten(FILE* file, const std::string& path);

// Makes the work name beside `target` with `make`: `target`.part-PID, or with -2, -3 ...
// after it when this process already has one of that name. `make` returns false, with
// errno set, when it cannot make a name. The name made, or "" with errno set.
std::string MakePartName(const std::string& target, const std::function<bool(const std::string&)>& make);

}  // namespace host
