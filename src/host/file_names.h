// File names as the program takes them from the user.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether `name` ends in `ending` (".gif", "/"), without regard to case, after a name of
// its own: ".gif" alone is no GIF's name, though "/" is a folder's.
bool HasEnding(std::string_view name, std::string_view ending);

// `path` without the slashes that end it ("/" stays).
std::string WithoutEndSlashes(std::string path);

// The folder `path` is in ("." for a bare name) and its name there.
void SplitName(const std::string& path, std::string& folder, std::string& name);

}  // namespace host
