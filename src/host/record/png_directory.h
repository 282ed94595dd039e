// --record DIR/: one PNG per picture, 000001.png on, and timing.txt giving each file's
// virtual time in milliseconds. The files are written into a new folder beside DIR,
// which takes DIR's place with the run's other outputs; a DIR that already holds
// anything is refused, so that no file of the user's is ever replaced or removed.
//
// Each picture is drawn at its own size as the machine shows it; scaling and encoding it
// (or drawing it in the CRT look, in RGB) are done by worker threads, one picture each at a time, so that a run is not held to
// one processor's pace of compressing. What is written does not depend on how many work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atomic_folder.h"
#include "crt.h"
#include "recording.h"
#include "vga_raster.h"

namespace record {

class PngDirectoryRecording final : public Recording {
 public:
  // `workers` 0: one per processor, at most 8.
  PngDirectoryRecording(int width, int height, present::Look look = present::Look::Sharp, unsigned workers = 0);
  ~PngDirectoryRecording() override;

  // Before the run: makes the folder the files go into.
  host::Status Open(const std::string& directory);
  void OnPicture(const platform::Picture& picture) override;
  host::Status Finish(host::OutputCommit& commit) override;

 private:
  // A picture to be written: its file, open, and the picture at its own size.
  struct Job {
    size_t number = 0;
    FILE* file = nullptr;
    std::string shown;  // the name the user will know it by
    raster::IndexedImage native;
    platform::DacImage dac{};
  };
  void Work();
  void StopWorkers();
  // Keeps the failure of the lowest-numbered file.
  void Fail(size_t number, host::Status status);

  std::string directory_;  // as named, with its trailing slash
  host::AtomicFolder folder_;  // what is made, removed unless it is put in place
  int width_, height_;
  present::Look look_;
  size_t files_ = 0;
  std::string timing_;

  std::mutex mutex_;  // over what follows
  std::condition_variable job_ready_, room_;
  std::deque<Job> jobs_;
  size_t most_jobs_ = 0;  // waiting at once
  bool closing_ = false;
  host::Status error_;
  size_t error_number_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace record
