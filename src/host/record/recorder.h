// Everything recorded while the intro runs, as its plan says: any number of recordings
// (--record, each path once) and shots (--shot), with a progress bar on a terminal's
// standard error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc_watch.h"
#include "progress.h"
#include "recording.h"
#include "recording_plan.h"
#include "shots.h"
#include "status.h"

namespace record {

class Recorder final : public platform::PcObserver {
 public:
  // Before the run: opens every recording and shot. Failures name the path or value.
  host::Status Open(const RecordingPlan& plan);
  // Whether anything is to be recorded.
  bool active() const { return !recordings_.empty() || shots_ != nullptr; }

  void OnPicture(const platform::Picture& picture) override;
  void OnExit(int exit_code, uint64_t time_us) override;

  // After the run: writes every file and hands it to `commit`. Fails with a line for
  // each failure; nothing half-written is left.
  host::Status Finish(host::OutputCommit& commit);

 private:
  std::vector<std::unique_ptr<Recording>> recordings_;
  std::unique_ptr<ShotTaker> shots_;
  std::optional<ProgressBar> progress_;
};

// The recording `path` names (FILE.gif, FILE.mp4, FILE.webm, FILE.mkv or DIR/), opened at
// width x height in `look`. Failures name the path.
host::Status OpenRecording(const std::string& path, int width, int height, present::Look look,
                           std::unique_ptr<Recording>& recording);

}  // namespace record
