// A start screen from a screen file: an 80x25 image, or text art typed at the prompt.
// The program reads the file --screen names (src/host/program/screen_reader.h); the web
// page is handed its bytes.
#pragma once

#include <string>

#include "start_screen.h"
#include "status.h"

namespace host {

enum class ScreenKind {
  Image,  // the screen itself: 80x25 cells of character and attribute, 4000 bytes
  Art,    // text art, typed at the prompt with ANSI.SYS loaded
};

// The endings of one kind of screen file, as the usage lists them: ".ans, .asc, .diz,
// .nfo". They are matched without regard to case.
std::string ScreenEndings(ScreenKind kind);

// Bad usage when `name` is no screen file's: its ending names no kind.
Status CheckScreenName(const std::string& name);

// Sets `setup`'s screen from `bytes`, the contents of the file named `name`, of the kind
// its ending names: an image is the screen itself, exactly 4000 bytes; art is typed at
// the prompt, then `command`. A name of another kind is bad usage. `note` gets a remark
// on how the file was shown, or "".
Status StartScreenFromBytes(const std::string& name, const std::string& bytes, const std::string& command,
                            platform::PcSetup& setup, std::string& note);

// The largest screen file there is: larger ones are refused unread beyond this.
inline constexpr long kLargestScreenFile = 16L << 20;

}  // namespace host
