#include "output_kinds.h"

#include "file_names.h"
#include "gif_recording.h"
#include "png_directory.h"
#include "status.h"
#include "video_recording.h"

namespace record {
namespace {

template <typename Kind, auto... how>
host::Status Open(const std::string& path, int width, int height, std::unique_ptr<Recording>& recording) {
  auto made = std::make_unique<Kind>(width, height, how...);
  host::Status status = made->Open(path);
  if (status.ok()) recording = std::move(made);
  return status;
}

constexpr OutputKind kOutputKinds[] = {
    {".gif", false, Open<GifRecording>},
    {".mp4", true, Open<VideoRecording, VideoFormat::Mp4>},
    {".webm", true, Open<VideoRecording, VideoFormat::WebM>},
    {".mkv", true, Open<VideoRecording, VideoFormat::Matroska>},
    {"/", false, Open<PngDirectoryRecording>},
};

}  // namespace

std::span<const OutputKind> OutputKinds() { return kOutputKinds; }

const OutputKind* OutputKindOf(std::string_view path) {
  for (const OutputKind& kind : kOutputKinds) {
    if (host::HasEnding(path, kind.ending)) return &kind;
  }
  return nullptr;
}

host::Status CheckRecordingSize(const std::string& path, int width, int height) {
  const OutputKind* kind = OutputKindOf(path);
  if (kind == nullptr || !kind->even_size || (width % 2 == 0 && height % 2 == 0)) return host::Status::Ok();
  return host::Status::BadUsage("bad value '" + std::to_string(width) + "x" + std::to_string(height) +
                                "' for --size: the recording " + host::Quoted(path) +
                                " needs an even width and height");
}

}  // namespace record
