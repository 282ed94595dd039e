// A file written under a temporary name beside its target and renamed into place only
// when it is complete, so that a failed run leaves nothing half-written behind.
#pragma once

#include <cstdio>
#include <string>

#include "status.h"

namespace record {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary file unless it was committed

  // Creates an empty temporary file in the directory of `path`. Failures name `path`.
  host::Status Create(const std::string& path);

  // The open temporary file, for writing; null once closed.
  FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temporary_; }
  bool committed() const { return committed_; }

  // Flushes and closes the temporary file. Failures name `path`.
  host::Status Close();
  // Closes the temporary file and renames it to `path`.
  host::Status Commit();
  // Closes and removes the temporary file.
  void Discard();

 private:
  host::Status Failure(const char* what, int error) const;

  std::string path_, temporary_;
  FILE* file_ = nullptr;
  bool write_failed_ = false;
  bool committed_ = false;
};

// "cannot write 'PATH': REASON", the failure every recording gives for a file.
host::Status CannotWrite(const std::string& path, int error);

}  // namespace record
