// A Picture kept past the callback that told of it, for hosts that show or record it
// later.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc_watch.h"

namespace host {

// A Picture with its screen, palettes and cursor copied, valid after the callback. A copy
// of a PictureCopy (moving one copies it too) points into its own storage.
class PictureCopy {
 public:
  PictureCopy() = default;
  PictureCopy(const PictureCopy& other);
  PictureCopy& operator=(const PictureCopy& other);

  void Hold(const platform::Picture& picture);
  bool empty() const { return empty_; }
  uint64_t time_us() const { return picture_.time_us; }
  // The held picture; its pointers lead into this copy.
  const platform::Picture& picture() const { return picture_; }

 private:
  void Point();

  bool empty_ = true;
  platform::Picture picture_;
  std::vector<uint8_t> graphics_ = std::vector<uint8_t>(platform::kGraphicsBytes);
  platform::TextImage text_{};
  platform::DacImage dac_{};
  platform::AttributePalette attribute_palette_{};
};

}  // namespace host
