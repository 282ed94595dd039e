// The show's pictures for the terminal tests, kept from one headless run, and the picture
// a terminal must show for each: its dots scaled to the placement, nearest dot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "picture_copy.h"
#include "run.h"
#include "vga_raster.h"

namespace testing_terminal {

// Every picture of a run whose place in the run (from 0) is in [first, end) of a range.
class ShowPictures final : public platform::PcObserver {
 public:
  struct Range {
    size_t first, end;
  };
  explicit ShowPictures(std::vector<Range> ranges) : ranges_(std::move(ranges)) {
    host::IntroMachine machine(platform::PromptScreen("intro"));
    machine.Watch(*this);
    machine.Run();
  }
  void OnPicture(const platform::Picture& picture) override {
    const size_t n = count_++;
    for (const Range& r : ranges_) {
      if (n >= r.first && n < r.end) {
        pictures_.emplace_back().Hold(picture);
        ordinals_.push_back(n);
      }
    }
  }
  const std::deque<host::PictureCopy>& pictures() const { return pictures_; }
  size_t ordinal(size_t i) const { return ordinals_[i]; }
  size_t count() const { return count_; }

 private:
  std::vector<Range> ranges_;
  std::deque<host::PictureCopy> pictures_;
  std::vector<size_t> ordinals_;
  size_t count_ = 0;
};

// The DAC indices a terminal shows for `picture` at width x height, as it shows at
// virtual time `time_us`.
inline std::vector<uint8_t> Expected(const platform::Picture& picture, uint64_t time_us, int width, int height) {
  raster::IndexedImage dots;
  raster::Rasterize(picture, raster::BlinkPhaseOn(time_us), raster::CursorPhaseOn(time_us), dots);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out[static_cast<size_t>(y) * width + x] =
          dots.pixels[static_cast<size_t>(y * dots.height / height) * dots.width + x * dots.width / width];
    }
  }
  return out;
}

// ... as it shows at its own time.
inline std::vector<uint8_t> Expected(const platform::Picture& picture, int width, int height) {
  return Expected(picture, picture.time_us, width, height);
}

// A DAC entry's colour at the DAC's own 6 bits a component: 0xRRGGBB of 0..63 each.
inline uint32_t Dac6(const platform::DacImage& dac, uint8_t index) {
  return (uint32_t(dac[3 * index] & 63) << 16) | (uint32_t(dac[3 * index + 1] & 63) << 8) | (dac[3 * index + 2] & 63);
}

// An 8-bit colour as the 6-bit DAC value it shows.
inline uint32_t To6(uint8_t r, uint8_t g, uint8_t b) {
  const auto six = [](uint8_t v) { return uint32_t(v * 63 + 127) / 255; };
  return (six(r) << 16) | (six(g) << 8) | six(b);
}

}  // namespace testing_terminal
