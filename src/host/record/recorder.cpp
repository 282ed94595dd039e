#include "recorder.h"

#include <unistd.h>

#include <string_view>

#include "gif_recording.h"
#include "png_directory.h"
#include "video_recording.h"

namespace record {

std::string OpenRecording(const std::string& path, int width, int height, std::unique_ptr<Recording>& recording) {
  recording.reset();
  std::string error;
  const std::string_view name = path;
  if (name.ends_with("/")) {
    auto directory = std::make_unique<PngDirectoryRecording>(width, height);
    error = directory->Open(path);
    recording = std::move(directory);
  } else if (name.ends_with(".gif")) {
    auto gif = std::make_unique<GifRecording>(width, height);
    error = gif->Open(path);
    recording = std::move(gif);
  } else if (name.ends_with(".mp4") || name.ends_with(".webm") || name.ends_with(".mkv")) {
    auto video = std::make_unique<VideoRecording>(width, height);
    error = video->Open(path);
    recording = std::move(video);
  } else {
    error = "cannot record '" + path + "': not a .gif, .mp4, .webm or .mkv file, nor a directory ending in /";
  }
  if (!error.empty()) recording.reset();
  return error;
}

std::string Recorder::Open(const host::Options& options) {
  if (!options.record_path.empty()) {
    if (std::string error = OpenRecording(options.record_path, options.width, options.height, recording_);
        !error.empty()) {
      return error;
    }
    // A bar on a terminal, unless a display named on the command line is showing there.
    const bool headless = !options.display_named || options.display == host::DisplayKind::None;
    if (headless && ::isatty(STDERR_FILENO)) {
      progress_.emplace(stderr, "recording " + options.record_path, host::kShowFrames);
    }
  }
  if (!options.shots.empty()) {
    shots_ = std::make_unique<ShotTaker>();
    if (std::string error = shots_->Open(options.shots); !error.empty()) {
      recording_.reset();
      progress_.reset();
      shots_.reset();
      return error;
    }
  }
  return "";
}

void Recorder::OnPicture(const platform::Picture& picture) {
  if (recording_) recording_->OnPicture(picture);
  if (shots_) shots_->OnPicture(picture);
  if (progress_) progress_->Update(picture.frame);
}

void Recorder::OnExit(int exit_code, uint64_t time_us) {
  if (recording_) recording_->OnExit(exit_code, time_us);
  if (shots_) shots_->OnExit(exit_code, time_us);
}

std::string Recorder::Finish() {
  std::string errors;
  if (recording_) errors = recording_->Finish();
  if (progress_) {
    progress_->Done();
    progress_.reset();
  }
  if (shots_) {
    if (std::string error = shots_->Finish(); !error.empty()) {
      if (!errors.empty()) errors += '\n';
      errors += error;
    }
  }
  return errors;
}

}  // namespace record
