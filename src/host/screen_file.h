// The start screen a user names with --screen: an 80x25 image, or text art typed at the
// prompt.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "start_screen.h"
#include "status.h"

namespace host {

// Reads a 4000-byte 80x25 character/attribute screen image. A file that cannot be read,
// or is not exactly that long, cannot be read as a screen.
Status LoadScreenImage(const std::string& path, std::array<uint8_t, 4000>& image);

// Sets `setup`'s screen from `path`: a .bin file is the screen itself, exactly 4000 bytes;
// .ans, .asc, .diz and .nfo files (in either case) are typed at the prompt with ANSI.SYS,
// then `command`. A name of another kind is bad usage. `note` gets a remark on how the
// file was shown, or "".
Status LoadStartScreen(const std::string& path, const std::string& command, platform::PcSetup& setup,
                            std::string& note);

}  // namespace host
