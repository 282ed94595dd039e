// A presented picture's line of the trace (trace_line.h), as the program's --trace file
// (src/host/program/trace_file.h) and the web page's ?trace write it.
#pragma once

#include <string>

#include "pc_watch.h"

namespace host {

// Appends the line for `picture`, which was presented, to `out`.
void AppendTraceLine(const platform::Picture& picture, std::string& out);

}  // namespace host
