#include "recorder.h"

#include <unistd.h>

#include <string_view>

#include "gif_recording.h"
#include "png_directory.h"
#include "video_recording.h"

namespace record {

using host::Status;

Status OpenRecording(const std::string& path, int width, int height, std::unique_ptr<Recording>& recording) {
  recording.reset();
  Status status;
  const std::string_view name = path;
  if (name.ends_with("/")) {
    auto directory = std::make_unique<PngDirectoryRecording>(width, height);
    status = directory->Open(path);
    recording = std::move(directory);
  } else if (name.ends_with(".gif")) {
    auto gif = std::make_unique<GifRecording>(width, height);
    status = gif->Open(path);
    recording = std::move(gif);
  } else if (name.ends_with(".mp4") || name.ends_with(".webm") || name.ends_with(".mkv")) {
    auto video = std::make_unique<VideoRecording>(width, height);
    status = video->Open(path);
    recording = std::move(video);
  } else {
    status = Status::BadUsage("cannot record '" + path +
                              "': not a .gif, .mp4, .webm or .mkv file, nor a directory ending in /");
  }
  if (!status.ok()) recording.reset();
  return status;
}

Status Recorder::Open(const RecordingPlan& plan) {
  std::string label;
  for (const std::string& path : plan.paths) {
    std::unique_ptr<Recording>& recording = recordings_.emplace_back();
    if (Status status = OpenRecording(path, plan.width, plan.height, recording); !status.ok()) {
      recordings_.clear();
      return status;
    }
    label += (label.empty() ? "recording " : ", ") + path;
  }
  if (!plan.shots.empty()) {
    shots_ = std::make_unique<ShotTaker>();
    if (Status status = shots_->Open(plan.shots); !status.ok()) {
      recordings_.clear();
      shots_.reset();
      return status;
    }
  }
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

Status Recorder::Finish() {
  Status status;
  for (const auto& recording : recordings_) status.Also(recording->Finish());
  if (progress_) {
    progress_->Done();
    progress_.reset();
  }
  if (shots_) status.Also(shots_->Finish());
  return status;
}

}  // namespace record
