/*
 * Turns the bytes of a screen file into the PC's start screen. One table of endings decides the
 * kind of file, and the same table supplies the endings listed in error messages, so a new ending
 * needs only a new row. The kind then selects the path: an image is copied cell by cell, while
 * text art goes through AnsiScreen with the command.
 */
#include "screen_file.h"

#include <cstring>
#include <string_view>

#include "ansi_screen.h"
#include "file_names.h"

namespace host {
namespace {

// Every kind of screen file, by its ending.
struct ScreenFileKind {
  std::string_view ending;
  ScreenKind kind;
};
constexpr ScreenFileKind kScreenFileKinds[] = {
    {".ans", ScreenKind::Art}, {".asc", ScreenKind::Art}, {".diz", ScreenKind::Art},
    {".nfo", ScreenKind::Art}, {".bin", ScreenKind::Image},
};

// The kind of screen file `path` names by its ending; bad usage for another kind.
Status KindOf(const std::string& path, const ScreenFileKind*& kind) {
  kind = nullptr;
  for (const ScreenFileKind& each : kScreenFileKinds) {
    // The endings differ and are equally long, so at most one row can match; with none, `kind`
    // stays null.
    if (HasEnding(path, each.ending)) kind = &each;
  }
  if (kind != nullptr) return Status::Ok();
  return Status::BadUsage("screen file " + Quoted(path) + " is neither an 80x25 image (" +
                          ScreenEndings(ScreenKind::Image) + ") nor text art (" + ScreenEndings(ScreenKind::Art) + ")");
}

}  // namespace

std::string ScreenEndings(ScreenKind kind) {
  std::string endings;
  for (const ScreenFileKind& each : kScreenFileKinds) {
    if (each.kind == kind) endings += (endings.empty() ? "" : ", ") + std::string(each.ending);
  }
  return endings;
}

Status CheckScreenName(const std::string& name) {
  const ScreenFileKind* kind = nullptr;
  return KindOf(name, kind);
}

Status StartScreenFromBytes(const std::string& name, const std::string& bytes, const std::string& command,
                            platform::PcSetup& setup, std::string& note) {
  // Cleared first, so that a failure or an image does not leave an earlier call's remark behind.
  note.clear();
  const ScreenFileKind* kind = nullptr;
  if (Status status = KindOf(name, kind); !status.ok()) return status;
  // Exactly 16 MiB still passes. `setup` is assigned only after the checks, so a refused file
  // leaves it as it was.
  if (bytes.size() > kLargestScreenFile) {
    return Status::CannotRead("read screen file", name, "it is larger than 16 MiB");
  }
  if (kind->kind == ScreenKind::Image) {
    // The screen itself: 80x25 cells of character and attribute.
    platform::TextImage cells;
    // 80 x 25 cells of 2 bytes make 4000. The sizes must be equal because the copy below takes its
    // length from `cells`, not from `bytes`.
    if (bytes.size() != cells.size()) {
      return Status::CannotRead("screen image " + Quoted(name) +
                                " is not an 80x25 text screen (it must be exactly 4000 bytes)");
    }
    std::memcpy(cells.data(), bytes.data(), cells.size());
    // `command` plays no part for an image.
    setup = platform::ImageScreen(cells);
    return Status::Ok();
  }
  std::string remark;
  setup = platform::AnsiScreen(bytes, command, remark);
  if (!remark.empty()) note = "screen file " + Quoted(name) + ": " + remark;
  return Status::Ok();
}

}  // namespace host
