// --trace: one line per presented frame, "<n> <phase> <box> <crc32>", written to a
// temporary file beside the target and renamed into place when the run is complete (a
// device or FIFO is written directly).
#pragma once

#include <cstdint>
#include <string>

#include "pc_watch.h"
#include "record/atomic_file.h"

namespace host {

class TraceWriter final : public platform::PcObserver {
 public:
  // Returns "" or a message naming the path.
  std::string Open(const std::string& path);
  void OnPicture(const platform::Picture& picture) override;
  // Writes the file. Returns "" or a message naming the path.
  std::string Finish();

 private:
  record::AtomicFile file_;
  std::string text_;
};

// The lines for one presented picture, as TraceWriter writes it.
void AppendTraceLine(const platform::Picture& picture, std::string& out);

}  // namespace host
