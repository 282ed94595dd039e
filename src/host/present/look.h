// How the picture looks on the window, the page and in the recordings: sharp pixels (the
// default), or the VGA monitor's (crt.h).
#pragma once

namespace present {

enum class Look { Sharp, Crt };

}  // namespace present
