// --shot N:FILE.png[:4x3|:WxH]: frame N of the show, as the program presented it, in a
// PNG. The plain form holds the exact 320x200 bytes and the palette in force, with the
// 5:6 pixel shape of a 4:3 monitor recorded in pHYs; the sized forms are the same frame
// at 640x480 or WxH, for people to look at: each dot repeated, in the palette, or with
// --look crt the monitor's picture at that size, in RGB.
#pragma once

#include <string>
#include <vector>

#include "atomic_file.h"
#include "crt.h"
#include "pc_watch.h"
#include "recording_plan.h"
#include "status.h"

namespace record {

// Refuses, as bad usage, a shot that cannot be taken in `look`: the CRT look is drawn at
// a size, and the plain form's is the frame's own dots.
host::Status CheckShotLook(const Shot& shot, present::Look look);

class ShotTaker final : public platform::PcObserver {
 public:
  // Before the run: makes each shot's temporary file. Failures name the path.
  host::Status Open(const std::vector<Shot>& shots, present::Look look = present::Look::Sharp);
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
  present::Look look_ = present::Look::Sharp;
};

}  // namespace record
