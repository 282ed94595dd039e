// --record FILE.gif: the whole run as an animated GIF.
//
// A GIF counts its delays in hundredths of a second and browsers slow down any delay
// below 2, so the pictures are resampled onto a clock of 2 hundredths: each moment shows
// the picture due then, and moments that show nothing new lengthen the frame before.
//
// The DAC names many colours more than once (the show's palette gives each blue ten
// entries), so frames are stored by colour, not by DAC entry: each colour has one index
// in a frame's table, the file's own table when it holds every colour the frame needs,
// else a table of just those colours. Every frame stores only the rectangle that
// changed and is left on screen under the next one; inside the rectangle, a run of
// pixels that did not change is written as the transparent index or in its own colour,
// whichever keeps the row's runs of one index longest, as LZW codes long runs best.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "atomic_file.h"
#include "recording.h"

struct GifFileType;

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
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // A colour table: up to 256 colours as 0xRRGGBB, its size a power of two.
  struct Table {
    std::array<uint32_t, 256> rgb{};
    int size = 0;
  };
  void Show(uint64_t moment_us) override;
  void Start(const std::array<uint32_t, 256>& rgb);
  // Chooses the pending frame's table for the colours of the DAC entries `used` (`rgb`
  // gives them), with a transparent index when `transparent`, and the index in it of
  // each entry whose colour it has (in_table_). False when no index is left to be the
  // transparent one.
  bool PickTable(const std::array<uint32_t, 256>& rgb, const std::array<bool, 256>& used, bool transparent,
                 std::array<uint8_t, 256>& index);
  // Writes the row of runs_ into `out`, choosing how each kept run is written.
  void WriteRow(int transparent, uint8_t* out);
  void WritePending();
  void Fail(int error);

  int width_, height_;
  host::AtomicFile file_;
  GifFileType* gif_ = nullptr;
  Composer composer_;
  bool started_ = false;
  Table global_;                 // the file's colour table: the first picture's colours
  std::unordered_map<uint32_t, uint8_t> global_index_;  // each colour's index in it
  int global_spare_ = -1;        // an index of it that names no colour, or -1
  std::vector<uint32_t> canvas_;  // what the GIF shows so far, as 0xRRGGBB
  std::vector<uint8_t> repeats_;  // for each row of a moment: the same as the row above

  // The frame written when the next change shows how long it lasts.
  struct Pending {
    bool any = false;
    Rect rect;
    std::vector<uint8_t> pixels;
    bool local = false;  // its own table instead of the file's
    Table table;
    int transparent = -1;
    int delay_cs = 0;
  } pending_;

  // A row of the pending frame as runs of one table index, kept or changed.
  struct Run {
    int start, length;
    uint8_t index;
    bool kept;        // the canvas shows these pixels already
    bool clear_only;  // kept, in a colour the table lacks
    int cost[2] = {};
    uint8_t from[2] = {};
  };
  std::vector<Run> runs_;
  std::array<bool, 256> in_table_{};  // which DAC entries' colours the pending table has

  host::Status error_;
};

}  // namespace record
