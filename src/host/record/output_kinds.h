// The kinds of recording --record makes, each known by the ending of its path. The one
// table of them: the command line reads which endings it takes and which kinds need an
// even size, its usage lists them, and OpenRecording makes each.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "look.h"
#include "recording.h"
#include "status.h"

namespace record {

struct OutputKind {
  std::string_view ending;  // ".gif", or "/" for a folder; matched without regard to case
  bool even_size;           // its encoder takes only an even width and height
  bool any_colour;          // it holds any colours (not only the DAC's), as the CRT look needs
  // Opens a recording of this kind at `path`, width x height, in `look`, into `recording`.
  host::Status (*open)(const std::string& path, int width, int height, present::Look look,
                       std::unique_ptr<Recording>& recording);
};

// Every kind, in the order the usage lists them.
std::span<const OutputKind> OutputKinds();

// The kind `path` names, or null when it names none.
const OutputKind* OutputKindOf(std::string_view path);

// Refuses, as bad usage, a size that `path`'s kind of recording cannot be made at (a
// video's encoder takes only an even width and height).
host::Status CheckRecordingSize(const std::string& path, int width, int height);
// Refuses, as bad usage, a look that `path`'s kind of recording cannot hold.
host::Status CheckRecordingLook(const std::string& path, present::Look look);

}  // namespace record
