// --screen FILE: the start screen read from the file the user names (screen_file.h).
#pragma once

#include <string>

#include "screen_file.h"
#include "start_screen.h"
#include "status.h"

namespace host {

// Sets `setup`'s screen from the file at `path`, as StartScreenFromBytes does. A name of
// no kind of screen file is bad usage, told before the file is read; a file that cannot
// be read, or an end signal while the read waits, cannot read. `note` gets a remark on
// how the file was shown, or "".
Status LoadStartScreen(const std::string& path, const std::string& command, platform::PcSetup& setup,
                       std::string& note);

}  // namespace host
