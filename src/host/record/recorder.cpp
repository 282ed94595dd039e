/*
 * Opens the outputs a run asks for and passes the run's events on to them. Recorder::Open makes
 * one recording per path through OpenRecording, and a ShotTaker if there are shots. OnPicture and
 * OnExit then go to each in turn, and Finish collects their results in one status while they add
 * their outputs to the commit.
 */
#include "recorder.h"

#include <unistd.h>

#include "output_kinds.h"

namespace record {

using host::Status;

Status OpenRecording(const std::string& path, int width, int height, present::Look look,
                     std::unique_ptr<Recording>& recording) {
  recording.reset();
  const OutputKind* kind = OutputKindOf(path);
  if (kind == nullptr) {
    std::string endings;
    for (const OutputKind& each : OutputKinds()) endings += (endings.empty() ? "" : ", ") + std::string(each.ending);
    return Status::BadUsage("cannot record " + host::Quoted(path) + ": its name ends in none of " + endings);
  }
  // Size and look are checked before open, so a refused request constructs no recording and
  // touches no file.
  if (Status status = CheckRecordingSize(path, width, height); !status.ok()) return status;
  if (Status status = CheckRecordingLook(path, look); !status.ok()) return status;
  return kind->open(path, width, height, look, recording);
}

Status Recorder::Open(const RecordingPlan& plan) {
  std::string label;
  for (const std::string& path : plan.paths) {
    std::unique_ptr<Recording>& recording = recordings_.emplace_back();
    if (Status status = OpenRecording(path, plan.width, plan.height, plan.look, recording); !status.ok()) {
      // All or nothing: one failure also drops the recordings already opened for earlier paths.
      recordings_.clear();
      return status;
    }
    label += (label.empty() ? "recording " : ", ") + host::Quoted(path);
  }
  if (!plan.shots.empty()) {
    shots_ = std::make_unique<ShotTaker>();
    if (Status status = shots_->Open(plan.shots, plan.look); !status.ok()) {
      recordings_.clear();
      shots_.reset();
      return status;
    }
  }
  // Shots alone get no bar, and neither does a run whose standard error is not a terminal.
  if (!recordings_.empty() && plan.progress_frames > 0 && ::isatty(STDERR_FILENO)) {
    progress_.emplace(stderr, label, plan.progress_frames);
  }
  return Status::Ok();
}

void Recorder::OnPicture(const platform::Picture& picture) {
  for (const auto& recording : recordings_) recording->OnPicture(picture);
  if (shots_) shots_->OnPicture(picture);
  if (progress_) progress_->Update(picture.frame);
}

void Recorder::OnExit(int exit_code, uint64_t time_us) {
  for (const auto& recording : recordings_) recording->OnExit(exit_code, time_us);
  if (shots_) shots_->OnExit(exit_code, time_us);
}

Status Recorder::Finish(host::OutputCommit& commit) {
  Status status;
  // Each recording is finished even after another has failed.
  for (const auto& recording : recordings_) status.Also(recording->Finish(commit));
  if (progress_) {
    // Ends the bar's line, so that later messages start on a line of their own.
    progress_->Done();
    progress_.reset();
  }
  if (shots_) status.Also(shots_->Finish(commit));
  return status;
}

}  // namespace record
