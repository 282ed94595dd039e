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

Status Recorder::Open(const host::Options& options) {
  std::string label;
  for (const std::string& path : options.record_paths) {
    std::unique_ptr<Recording>& recording = recordings_.emplace_back();
    if (Status status = OpenRecording(path, options.width, options.height, recording); !status.ok()) {
      recordings_.clear();
      return status;
    }
    label += (label.empty() ? "recording " : ", ") + path;
  }
  if (!options.shots.empty()) {
    shots_ = std::make_unique<ShotTaker>();
    if (Status status = shots_->Open(options.shots); !status.ok()) {
      recordings_.clear();
      shots_.reset();
      return status;
    }
  }
  // A bar on a terminal, unless a display named on the command line is showing there.
  const bool headless = !options.display_named || options.display == host::DisplayKind::None;
  if (!recordings_.empty() && headless && ::isatty(STDERR_FILENO)) {
    progress_.emplace(stderr, label, host::kShowFrames);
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
  for (const auto& recording : recordings_) status.Also(recording->Finish(commit));
  if (progress_) {
    progress_->Done();
    progress_.reset();
  }
  if (shots_) status.Also(shots_->Finish(commit));
  return status;
}

}  // namespace record
