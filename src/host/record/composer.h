// Pictures as a recording needs them: the pixels one shows at a given moment at the
// recording's size, and the recording's own clock.
#pragma once

#include <cstdint>

#include "pc_watch.h"
#include "vga_raster.h"

namespace record {

// Draws pictures at width x height, each pixel a DAC entry.
class Composer {
 public:
  Composer(int width, int height) : width_(width), height_(height) {}
  // `picture` as it shows at `time_us` (the text mode's blink and cursor phases then).
  const raster::IndexedImage& Compose(const platform::Picture& picture, uint64_t time_us) {
    return Fit(Rasterize(picture, time_us));
  }
  // The same in two steps: the picture at its own size, then at the composer's.
  const raster::IndexedImage& Rasterize(const platform::Picture& picture, uint64_t time_us);
  const raster::IndexedImage& Fit(const raster::IndexedImage& native);
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  raster::IndexedImage native_, scaled_;
  raster::NearestScaler scaler_;
};

// The moments of an output clock: moment k is at k * numerator / denominator
// microseconds, and shows the picture due then: the last one whose time is not after it.
class OutputClock {
 public:
  OutputClock(uint64_t numerator_us, uint64_t denominator)
      : numerator_(numerator_us), denominator_(denominator) {}
  uint64_t Moment(uint64_t k) const { return k * numerator_ / denominator_; }
  // Calls show(moment) for every moment before `time_us` not shown yet.
  template <typename Show>
  void RunUntil(uint64_t time_us, Show&& show) {
    while (Moment(next_) < time_us) show(Moment(next_++));
  }
  uint64_t moments_shown() const { return next_; }

 private:
  uint64_t numerator_, denominator_;
  uint64_t next_ = 0;
};

}  // namespace record
