// --record FILE.gif: the whole run as an animated GIF.
//
// A GIF counts its delays in hundredths of a second and browsers slow down any delay
// below 2, so the pictures are resampled onto a clock of 2 hundredths: each moment shows
// the picture due then, and moments that show nothing new lengthen the frame before.
// Every frame stores only the rectangle that changed, with the DAC as its colour table
// unless the file's own table already gives every colour in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "recording.h"

struct GifFileType;
struct ColorMapObject;

namespace record {

class GifRecording final : public ClockedRecording {
 public:
  static constexpr uint64_t kMomentUs = 20000;  // 2 hundredths of a second

  GifRecording(int width, int height);
  ~GifRecording() override;

  // Before the run. Failures name `path`.
  host::Status Open(const std::string& path);
  host::Status Finish() override;

 private:
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };
  void Show(uint64_t moment_us) override;
  void WritePending();
  void Fail(int error);

  int width_, height_;
  AtomicFile file_;
  GifFileType* gif_ = nullptr;
  ColorMapObject* map_ = nullptr;  // scratch for each frame's colour table
  Composer composer_;
  bool started_ = false;
  std::vector<uint32_t> global_rgb_;  // the file's colour table, as 0xRRGGBB
  std::vector<uint32_t> canvas_;      // what the GIF shows so far, as 0xRRGGBB
  std::vector<uint32_t> frame_rgb_;   // scratch: the picture due at a moment

  // The frame written when the next change shows how long it lasts.
  struct Pending {
    bool any = false;
    Rect rect;
    std::vector<uint8_t> pixels;
    bool local_colours = false;
    platform::DacImage dac{};
    int delay_cs = 0;
  } pending_;

  host::Status error_;
};

}  // namespace record
