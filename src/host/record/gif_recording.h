// --record FILE.gif: the whole run as an animated GIF.
//
// A GIF counts its delays in hundredths of a second and browsers slow down any delay
// below 2, so the pictures are resampled onto a clock of 2 hundredths: each moment shows
// the picture due then, and moments that show nothing new lengthen the frame before.
//
// The DAC names many colours more than once (the show's palette gives each blue ten
// entries), so frames are stored by colour, not by DAC entry. The file's table holds
// each colour once, in the order the run first shows them; as it is known only when the
// run is over, it is written last, over the room kept for it at the file's start. A
// frame whose colours no longer fit in it has a table of its own.
//
// Every frame stores only the rectangle that changed and is left on screen under the
// next one. A pixel in it that stays as it was is written as the transparent index, or
// in its colour when the frame needs that colour anyway (so that the frame's indices,
// and its codes, stay few). Two ways are weighed, by how many runs of one index each
// makes: every such pixel in its colour, and runs of them transparent wherever that
// makes fewer runs; when neither has clearly fewer, both are coded and the shorter kept.
// Identical pictures make one frame that lasts as long as they do.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "atomic_file.h"
#include "fit.h"
#include "gif_lzw.h"
#include "recording.h"
#include "vga_raster.h"

namespace record {

class GifRecording final : public ClockedRecording {
 public:
  static constexpr uint64_t kMomentUs = 20000;  // 2 hundredths of a second

  GifRecording(int width, int height);
  ~GifRecording() override;

  // Before the run. Failures name `path`.
  host::Status Open(const std::string& path);
  host::Status Finish(host::OutputCommit& commit) override;

 private:
  void Show(uint64_t moment_us) override;
  // Chooses the frame's table for the colours of the DAC entries the changed pixels
  // need, with a transparent index when `transparent`: fills index_ (each entry's index
  // when the frame has its colour), and the pending frame's table, transparent index,
  // indices and code size.
  void PickTable(const std::array<uint32_t, 256>& rgb, const std::array<bool, 256>& needed, bool transparent);
  // The fewest changes of index along the frame of pixels_ (whose runs are runs_) when
  // runs of pixels that stay may be written as the transparent index; then that frame,
  // into symbols_.
  size_t ClearRunChanges(int transparent);
  void WriteClearRuns(int transparent);
  void WritePending();
  // The file's start, the same size whatever its table holds.
  std::vector<uint8_t> Header() const;
  bool Write(const void* data, size_t size);
  void Fail(int error);

  int width_, height_;
  host::AtomicFile file_;
  FILE* body_ = nullptr;  // where the frames go: the file itself, or for one written in
                          // place, a scratch file copied after the header at the end
  raster::Rasterizer rasterizer_;
  GifLzw lzw_;
  bool started_ = false;
  // The file's table: each colour the run has shown once.
  std::array<uint32_t, 256> global_{};
  int global_count_ = 0;
  std::unordered_map<uint32_t, uint8_t> global_index_;
  std::vector<uint32_t> canvas_;  // what the GIF shows so far, as 0xRRGGBB
  std::vector<uint8_t> repeats_;  // for each row of a moment: the same as the row above
  std::array<int16_t, 256> index_{};  // each DAC entry's index in the frame, or -1
  std::vector<uint16_t> pixels_;  // the frame's indices, kKept on those that may be transparent
  std::vector<uint8_t> symbols_;  // the frame as coded

  // The frame written when the next change shows how long it lasts.
  struct Pending {
    bool any = false;
    present::Rect rect;
    bool local = false;  // its own table instead of the file's
    std::array<uint32_t, 256> table{};
    int table_size = 0;
    int transparent = -1;
    int code_size = 2;
    std::array<bool, 256> used{};  // the indices it may write
    int delay_cs = 0;
    std::vector<uint8_t> data;  // the coded pixels
  } pending_;

  struct Run {
    size_t start, length;
    size_t cost[2] = {};
    uint8_t from[2] = {};
  };
  // A run's index written as option 0 (its colour) or 1 (transparent).
  uint8_t Symbol(const Run& run, int option, int transparent) const {
    return static_cast<uint8_t>(option == 0 ? pixels_[run.start] : transparent);
  }
  std::vector<Run> runs_;
  std::vector<uint8_t> trial_;
  host::Status error_;
};

}  // namespace record
