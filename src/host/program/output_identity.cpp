#include "output_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "file_names.h"
#include "file_system.h"

namespace host {
namespace {

// What a file is known by: the device and inode of the file a path reaches, or of its
// folder and its name there when it does not exist yet, or (its folder missing too) its
// absolute name.
using Identity = std::tuple<dev_t, ino_t, std::string>;

// The file the links of `path` lead to.
std::string Target(const std::string& path) {
  std::string target;
  bool through_proc = false;
  static_cast<void>(FollowLinks(RealFileSystem(), WithoutEndSlashes(path), target, through_proc));
  return target;
}

// What the file `target` (a path whose links are followed) is known by.
Identity Reached(const std::string& target) {
  FileSystem& fs = RealFileSystem();
  struct stat info {};
  if (fs.Stat(AT_FDCWD, target.c_str(), info, 0) == 0) return {info.st_dev, info.st_ino, ""};
  // Spelled another way (x/../a.png for a.png) where the folder on the way is missing.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(target, error);
  if (error) absolute = target;
  for (const std::string& spelling : {target, absolute.lexically_normal().string()}) {
    std::string folder, name;
    SplitName(spelling, folder, name);
    if (fs.Stat(AT_FDCWD, folder.c_str(), info, 0) == 0) return {info.st_dev, info.st_ino, name};
  }
  return {0, 0, absolute.lexically_normal().string()};
}

// The folder the file `target` (a path whose links are followed) is in.
Identity FolderOf(const std::string& target) {
  std::string folder, name;
  SplitName(target, folder, name);
  return Reached(Target(folder));
}

}  // namespace

Status CheckOneFileEach(const std::vector<std::string>& paths) {
  std::vector<Identity> reached, folders;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string target = Target(paths[i]);
    reached.push_back(Reached(target));
    folders.push_back(FolderOf(target));
    for (size_t j = 0; j < i; ++j) {
      if (reached[j] == reached[i]) {
        if (paths[j] == paths[i]) return Status::BadUsage(Quoted(paths[i]) + " is asked for twice as an output");
        return Status::BadUsage(Quoted(paths[j]) + " and " + Quoted(paths[i]) +
                                " are one file: each output needs a file of its own");
      }
      // A file in a folder another output fills.
      for (const auto& [folder, inside] : {std::pair(j, i), std::pair(i, j)}) {
        if (paths[folder].ends_with('/') && reached[folder] == folders[inside]) {
          return Status::BadUsage(Quoted(paths[inside]) + " is in " + Quoted(paths[folder]) +
                                  ", which a recording fills: each output needs a file of its own");
        }
      }
    }
  }
  return Status::Ok();
}

}  // namespace host
