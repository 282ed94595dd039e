// --trace: one line per presented frame, "<n> <phase> <box> <crc32>", written to a
// temporary file beside the target and put in place with the run's other outputs when
// the run is complete (a device or FIFO is written directly).
#pragma once

#include <cstdint>
#include <string>

#include "atomic_file.h"
#include "pc_watch.h"
#include "status.h"

namespace host {

class TraceWriter final : public platform::PcObserver {
 public:
  // Fails when the file cannot be written, naming the path.
  Status Open(const std::string& path);
  void OnPicture(const platform::Picture& picture) override;
  // Writes the file and hands it to `commit`. Fails naming the path.
  Status Finish(OutputCommit& commit);

 private:
  AtomicFile file_;
  std::string text_;
};

}  // namespace host
