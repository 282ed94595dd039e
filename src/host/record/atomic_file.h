// A file written under a temporary name beside its target and renamed into place only
// when it is complete, so that a failed run leaves nothing half-written behind.
#pragma once

#include <cstdio>
#include <string>

namespace record {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary file unless it was committed

  // Creates an empty temporary file in the directory of `path`. Returns "" or a message
  // naming `path`.
  std::string Create(const std::string& path);

  // The open temporary file, for writing; null once closed.
  FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temporary_; }
  bool committed() const { return committed_; }

  // Flushes and closes the temporary file. Returns "" or a message naming `path`.
  std::string Close();
  // Closes the temporary file and renames it to `path`. Returns "" or a message.
  std::string Commit();
  // Closes and removes the temporary file.
  void Discard();

 private:
  std::string Failure(const char* what, int error) const;

  std::string path_, temporary_;
  FILE* file_ = nullptr;
  bool write_failed_ = false;
  bool committed_ = false;
};

// "cannot write 'PATH': REASON", the message every recording gives for a file.
std::string CannotWrite(const std::string& path, int error);

}  // namespace record
