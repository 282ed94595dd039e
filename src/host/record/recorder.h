// Everything recorded while the intro runs, as the command line asks for it: one
// recording (--record) and any number of shots (--shot), with a progress bar on a
// terminal's standard error.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pc_watch.h"
#include "options.h"
#include "progress.h"
#include "recording.h"
#include "shots.h"

namespace record {

class Recorder final : public platform::PcObserver {
 public:
  // Before the run. Returns "" or a message naming the path or value that is wrong.
  std::string Open(const host::Options& options);
  // Whether anything is to be recorded.
  bool active() const { return recording_ != nullptr || shots_ != nullptr; }

  void OnPicture(const platform::Picture& picture) override;
  void OnExit(int exit_code, uint64_t time_us) override;

  // After the run: writes every file. Returns "" or a message, a line for each failure;
  // nothing half-written is left.
  std::string Finish();

 private:
  std::unique_ptr<Recording> recording_;
  std::unique_ptr<ShotTaker> shots_;
  std::optional<ProgressBar> progress_;
};

// The recording `path` names (FILE.gif, FILE.mp4, FILE.webm, FILE.mkv or DIR/), opened at
// width x height. Returns "" or a message naming the path.
std::string OpenRecording(const std::string& path, int width, int height, std::unique_ptr<Recording>& recording);

}  // namespace record
