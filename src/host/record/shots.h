// --shot N:FILE.png[:4x3]: frame N of the show, as the program presented it, in a PNG.
// The plain form holds the exact 320x200 bytes and the palette in force, with the 5:6
// pixel shape of a 4:3 monitor recorded in pHYs; the 4:3 form is the same frame at
// 640x480, for people to look at.
#pragma once

#include <string>
#include <vector>

#include "atomic_file.h"
#include "pc_watch.h"
#include "recording_plan.h"
#include "status.h"

namespace record {

class ShotTaker final : public platform::PcObserver {
 public:
  // Before the run: makes each shot's temporary file. Failures name the path.
  host::Status Open(const std::vector<Shot>& shots);
  void OnPicture(const platform::Picture& picture) override;
  // After the run: hands every shot written to `commit`. Fails with a line for each shot
  // whose frame never came or that could not be written; those leave no file.
  host::Status Finish(host::OutputCommit& commit);

 private:
  struct Pending {
    Shot shot;
    host::AtomicFile file;
    bool taken = false;
    host::Status error;
  };
  std::vector<Pending> shots_;
};

}  // namespace record
