// A recording of the whole run: it watches every picture and writes its file when the
// run is over.
#pragma once

#include <string>

#include "atomic_file.h"
#include "pacer.h"
#include "pc_watch.h"
#include "status.h"

namespace record {

class Recording : public platform::PcObserver {
 public:
  // After the run: completes the file and hands it to `commit`, which puts it in place
  // with the run's other outputs. Failures name the path; on failure nothing of the
  // recording is left.
  virtual host::Status Finish(host::OutputCommit& commit) = 0;
};

// A recording on a clock of its own: each moment of the clock shows the picture that
// stands then, the last one whose time is not after it (present/pacer.h).
class ClockedRecording : public Recording, private present::Screen {
 public:
  void OnPicture(const platform::Picture& picture) final;
  void OnExit(int exit_code, uint64_t time_us) final;

 protected:
  ClockedRecording(uint64_t numerator_us, uint64_t denominator) : clock_(numerator_us, denominator) {}
  // Adds the held picture, as it shows at `moment_us`, to the recording.
  virtual void Show(uint64_t moment_us) = 0;
  const platform::Picture& held() const { return pacer_.picture(); }

 private:
  void Draw(const platform::Picture&, uint64_t moment_us) override { Show(moment_us); }

  present::MomentClock clock_;
  present::Pacer pacer_{*this, present::Pacer::Draws::EveryMoment};
};

}  // namespace record
