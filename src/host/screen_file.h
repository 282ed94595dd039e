// The start screen a user names with --screen: an 80x25 image, or text art typed at the
// prompt.
#pragma once

#include <string>

#include "start_screen.h"
#include "status.h"

namespace host {

// Sets `setup`'s screen from `path`: a .bin file is the screen itself, exactly 4000 bytes;
// .ans, .asc, .diz and .nfo files (in either case) are typed at the prompt with ANSI.SYS,
// then `command`. A name of another kind is bad usage. `note` gets a remark on how the
// file was shown, or "".
Status LoadStartScreen(const std::string& path, const std::string& command, platform::PcSetup& setup,
                       std::string& note);

// The same for a file already read: `bytes` are the contents of the file named `name`
// (for a host that is handed files rather than paths, such as the web page).
Status StartScreenFromBytes(const std::string& name, const std::string& bytes, const std::string& command,
                            platform::PcSetup& setup, std::string& note);

// The largest screen file there is: larger ones are refused unread beyond this.
inline constexpr long kLargestScreenFile = 16L << 20;

}  // namespace host
