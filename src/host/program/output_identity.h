// Which file each output of a run reaches, however it is named: the one place where two
// outputs are found to be one file.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace host {

// Refuses, as bad usage, two of `paths` (the outputs of one run) that reach the same
// file, however they name it: through a link, a hard link, another spelling, or a file
// and a folder of one name; and a path inside a folder that another output (a path that
// ends in a slash) fills, even when that folder is a mount point. A file that does not
// exist yet is known by its folder and name.
Status CheckOneFileEach(const std::vector<std::string>& paths);

}  // namespace host
