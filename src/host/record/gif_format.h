// The GIF89a file a recording writes: the logical screen with the file's table of 256
// colours and the NETSCAPE2.0 block that plays it again and again, then each frame (its
// graphic control, its place, its own table if any, its coded pixels), then the trailer.
// The file's table is known only when the run is over, so the header is written last,
// over the room kept for it at the file's start; a file written in place (a FIFO, a
// device) gets the frames from a scratch file, copied after the header at the end.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "fit.h"
#include "status.h"

namespace record {

// A frame as the file stores it: left on screen under the next one.
struct GifFrame {
  present::Rect rect;
  int delay_cs = 0;  // in hundredths of a second
  bool local = false;  // its own table instead of the file's
  std::array<uint32_t, 256> table{};  // its own, as 0xRRGGBB
  int table_size = 0;
  int transparent = -1;  // the transparent index, or -1
  int code_size = 2;  // the LZW minimum code size
  std::vector<uint8_t> data;  // the coded pixels (GifLzw)
};

class GifFile {
 public:
  GifFile(int width, int height) : width_(width), height_(height) {}
  ~GifFile();
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  // Before the run. Failures name `path`.
  host::Status Open(const std::string& path);
  // Whether Open succeeded and Finish is still to come.
  bool open() const { return body_ != nullptr; }
  void Write(const GifFrame& frame);
  // No failure yet: of a write, or one the recording names (Fail).
  bool ok() const { return error_.ok(); }
  void Fail(host::Status status);
  const std::string& path() const { return file_.path(); }
  // After the last frame: the trailer, then the header with `table` as the file's
  // table; the file to `commit`, or on failure removed.
  host::Status Finish(const std::array<uint32_t, 256>& table, host::OutputCommit& commit);

 private:
  // The file's start, the same size whatever its table holds.
  std::vector<uint8_t> Header(const std::array<uint32_t, 256>& table) const;
  bool Write(const void* data, size_t size);
  void Fail(int error);

  int width_, height_;
  host::AtomicFile file_;
  FILE* body_ = nullptr;  // where the frames go: the file itself, or for one written in
                          // place, a scratch file copied after the header at the end
  host::Status error_;
};

}  // namespace record
