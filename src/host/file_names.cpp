/*
 * Compares and splits file names as plain text, without asking the file system.
 */
#include "file_names.h"

#include <cctype>
#include <string>

namespace host {

bool HasEnding(std::string_view name, std::string_view ending) {
  // A name no longer than the ending has nothing before it, which only "/" may do.
  if (name.size() < ending.size() || (name.size() == ending.size() && ending != "/")) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 127 can be.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(ending[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace host

namespace host {

std::string WithoutEndSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void SplitName(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = path;
  } else {
    // "/a" keeps "/" as its folder, where cutting at the slash would leave it empty.
    folder = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace host
