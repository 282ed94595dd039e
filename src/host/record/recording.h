// A recording of the whole run: it watches every picture and writes its file when the
// run is over.
#pragma once

#include <string>

#include "emulated_pc.h"

namespace record {

class Recording : public platform::PcObserver {
 public:
  // After the run: completes the file and puts it in place. Returns "" or a message
  // naming the path; on failure nothing of the recording is left.
  virtual std::string Finish() = 0;
};

}  // namespace record
