// --record FILE.gif: the whole run as an animated GIF.
//
// A GIF counts its delays in hundredths of a second and browsers slow down any delay
// below 2, so the pictures are resampled onto a clock of 2 hundredths: each moment shows
// the picture due then, and moments that show nothing new lengthen the frame before.
// Identical pictures make one frame that lasts as long as they do. The file's syntax is
// gif_format.h's, its colours gif_palette.h's, what each frame stores gif_frame_plan.h's.
#pragma once

#include <string>

#include "gif_format.h"
#include "gif_frame_plan.h"
#include "gif_palette.h"
#include "recording.h"
#include "vga_raster.h"

namespace record {

class GifRecording final : public ClockedRecording {
 public:
  static constexpr uint64_t kMomentUs = 20000;  // 2 hundredths of a second

  GifRecording(int width, int height);

  // Before the run. Failures name `path`.
  host::Status Open(const std::string& path);
  host::Status Finish(host::OutputCommit& commit) override;

 private:
  void Show(uint64_t moment_us) override;
  void WritePending();

  int width_, height_;
  GifFile file_;
  raster::Rasterizer rasterizer_;
  GifPalette palette_;
  GifFramePlan plan_;
  GifFrameIndices indices_;
  bool started_ = false;
  // The frame written when the next change shows how long it lasts.
  GifFrame pending_;
  bool pending_any_ = false;
};

}  // namespace record
