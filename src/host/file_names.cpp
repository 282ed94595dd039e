/*
 * Compares the tail of a name with an ending through tolower, whose argument is cast to unsigned
 * char because a negative char would be undefined there.
 */
#include "file_names.h"

#include <cctype>

namespace host {

bool HasEnding(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size() || (name.size() == ending.size() && ending != "/")) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(ending[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace host
