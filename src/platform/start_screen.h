// How the PC stands when the program starts: the text screen and cursor DOS leaves, and
// where standard output goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host_output.h"
#include "pc_watch.h"

namespace platform {

struct PcSetup {
  TextImage text_screen{};  // the screen when the program starts
  uint8_t cursor_row = 0, cursor_column = 0;
  StdoutKind stdout_kind = StdoutKind::Closed;
  HostOutput* stdout_sink = nullptr;  // not owned; required unless Closed
  ConsoleTranslation* console_translation = nullptr;  // not owned; none: bytes unchanged
  bool blink = true;  // the VGA's blink bit; off, attribute bit 7 gives bright backgrounds
};

// COMMAND.COM's prompt with `command` typed after it, cut at the screen's width.
std::string PromptLine(std::string_view command);

// A start screen: a DOS prompt with `command` typed on it, the cursor on the next row.
PcSetup PromptScreen(std::string_view command);

// A start screen from an 80x25 character/attribute image, the cursor at column 0 of the
// row below its last non-blank row (the last row when that is the bottom one).
PcSetup ImageScreen(const TextImage& image);

}  // namespace platform
