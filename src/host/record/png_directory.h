// --record DIR/: one PNG per picture, 000001.png on, and timing.txt giving each file's
// virtual time in milliseconds. The files are written into a new folder beside DIR,
// which takes DIR's place with the run's other outputs; a DIR that already holds
// anything is refused, so that no file of the user's is ever replaced or removed.
#pragma once

#include <cstdint>
#include <string>

#include "atomic_folder.h"
#include "composer.h"
#include "recording.h"

namespace record {

class PngDirectoryRecording final : public Recording {
 public:
  PngDirectoryRecording(int width, int height) : composer_(width, height) {}

  // Before the run: makes the folder the files go into.
  host::Status Open(const std::string& directory);
  void OnPicture(const platform::Picture& picture) override;
  host::Status Finish(host::OutputCommit& commit) override;

 private:
  std::string directory_;  // as named, with its trailing slash
  host::AtomicFolder folder_;  // what is made, removed unless it is put in place
  Composer composer_;
  size_t files_ = 0;
  std::string timing_;
  host::Status error_;
};

}  // namespace record
