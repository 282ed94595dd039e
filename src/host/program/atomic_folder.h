// A folder the run fills (--record DIR/), made under a short temporary name beside the
// new or empty folder it takes the place of, and put in place by the run's OutputCommit
// with the run's other outputs. A folder that holds anything is refused, so that no file
// of the user's is ever replaced or removed. An empty folder that cannot be replaced (a
// mount point, or one in a folder the user may not change) is written into in place
// instead, and emptied again when the run fails.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "file_system.h"
#include "output_commit.h"
#include "status.h"

namespace host {

class AtomicFolder final : public PendingOutput {
 public:
  explicit AtomicFolder(FileSystem& fs = RealFileSystem()) : PendingOutput(fs) {}
  AtomicFolder(AtomicFolder&& other) noexcept;
  AtomicFolder& operator=(AtomicFolder&& other) noexcept;
  ~AtomicFolder() override;  // removes the temporary, and what was made in it, unless committed

  // Makes the temporary folder for the new or empty folder `path` names (which may end
  // in slashes), or takes the folder itself when it cannot be replaced. A folder that
  // holds anything is refused. Failures name `path`.
  Status Create(const std::string& path);

  // Creates the new file `name` in the folder, for writing (it goes with the folder if
  // the folder is discarded). Null, with errno set, when it cannot.
  FILE* CreateInside(const std::string& name);

  // Removes what was made in the folder, and the temporary folder.
  Status Discard() override;

 private:
  bool is_folder() const override { return true; }
  Status Complete() override;
  void Keep() override;
  Status TakeEmptyFolder(const std::string& folder);

  int inside_fd_ = -1;               // the folder's own descriptor, where its files go
  std::vector<std::string> inside_;  // the files made in it
};

}  // namespace host
