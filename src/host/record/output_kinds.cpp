/*
 * Maps the ending of a path to a kind of recording and to what that kind can take. OutputKindOf
 * finds the row, the two checks read its flags, and its function pointer leads to an instance of
 * the Open template, which constructs and opens the recording. A new kind needs a row in the table
 * and a class whose constructor and Open fit the template.
 */
#include "output_kinds.h"

#include <type_traits>

#include "file_names.h"
#include "gif_recording.h"
#include "png_directory.h"
#include "status.h"
#include "video_recording.h"

namespace record {
namespace {

// A kind that holds any colour is made in the look asked for.
template <typename Kind, auto... how>
host::Status Open(const std::string& path, int width, int height, present::Look look,
                  std::unique_ptr<Recording>& recording) {
  std::unique_ptr<Kind> made;
  // Decided at compile time from the constructors: GifRecording has none that takes a look, so the
  // look is dropped for it.
  if constexpr (std::is_constructible_v<Kind, int, int, present::Look, decltype(how)...>) {
    made = std::make_unique<Kind>(width, height, look, how...);
  } else {
    made = std::make_unique<Kind>(width, height, how...);
  }
  host::Status status = made->Open(path);
  // On failure the caller's pointer is left as it was, and the half-opened recording is destroyed
  // on return.
  if (status.ok()) recording = std::move(made);
  return status;
}

constexpr OutputKind kOutputKinds[] = {
    {".gif", false, false, Open<GifRecording>},
    {".mp4", true, true, Open<VideoRecording, VideoFormat::Mp4>},
    {".webm", true, true, Open<VideoRecording, VideoFormat::WebM>},
    {".mkv", true, true, Open<VideoRecording, VideoFormat::Matroska>},
    {"/", false, true, Open<PngDirectoryRecording>},
};

}  // namespace

std::span<const OutputKind> OutputKinds() { return kOutputKinds; }

const OutputKind* OutputKindOf(std::string_view path) {
  for (const OutputKind& kind : kOutputKinds) {
    if (host::HasEnding(path, kind.ending)) return &kind;
  }
  return nullptr;
}

// A path of no known kind passes, since OpenRecording reports that itself. 641x480 is refused for
// .mp4 but accepted for .gif.
host::Status CheckRecordingSize(const std::string& path, int width, int height) {
  const OutputKind* kind = OutputKindOf(path);
  if (kind == nullptr || !kind->even_size || (width % 2 == 0 && height % 2 == 0)) return host::Status::Ok();
  return host::Status::BadUsage("bad value '" + std::to_string(width) + "x" + std::to_string(height) +
                                "' for --size: the recording " + host::Quoted(path) +
                                " needs an even width and height");
}

// Only the .gif row lacks any_colour, which is why the message can speak of a GIF.
host::Status CheckRecordingLook(const std::string& path, present::Look look) {
  const OutputKind* kind = OutputKindOf(path);
  if (kind == nullptr || kind->any_colour || look == present::Look::Sharp) return host::Status::Ok();
  return host::Status::BadUsage("--look crt cannot be recorded in " + host::Quoted(path) +
                                ": a GIF holds the DAC's 256 colours, not the monitor's; record a video or a "
                                "PNG folder in that look");
}

}  // namespace record
