// --record DIR/: one PNG per picture, 000001.png on, and timing.txt giving each file's
// virtual time in milliseconds. The files keep temporary names until the run is over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "composer.h"
#include "recording.h"

namespace record {

class PngDirectoryRecording final : public Recording {
 public:
  PngDirectoryRecording(int width, int height) : composer_(width, height) {}
  ~PngDirectoryRecording() override;  // removes what an unfinished recording wrote

  // Before the run: makes the directory if it is not there.
  host::Status Open(const std::string& directory);
  void OnPicture(const platform::Picture& picture) override;
  host::Status Finish() override;

 private:
  std::string directory_;  // with its trailing slash
  bool made_directory_ = false;
  Composer composer_;
  std::vector<AtomicFile> files_;
  std::string timing_;
  AtomicFile timing_file_;
  host::Status error_;
};

}  // namespace record
