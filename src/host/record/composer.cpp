#include "composer.h"

#include <cstring>

namespace record {

const raster::IndexedImage& Composer::Compose(const platform::Picture& picture, uint64_t time_us) {
  raster::Rasterize(picture, raster::BlinkPhaseOn(time_us), raster::CursorPhaseOn(time_us), native_);
  if (native_.width == width_ && native_.height == height_) return native_;
  Scale();
  return scaled_;
}

void Composer::Scale() {
  // Nearest neighbour, source dot x * in / out: the maps hold it for the source's size
  // (320x200 or 720x400), made again only when the mode changes it.
  if (map_width_ != native_.width || map_height_ != native_.height) {
    map_width_ = native_.width;
    map_height_ = native_.height;
    x_map_.resize(static_cast<size_t>(width_));
    for (int x = 0; x < width_; ++x) x_map_[x] = static_cast<int>(static_cast<int64_t>(x) * map_width_ / width_);
    y_map_.resize(static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) y_map_[y] = static_cast<int>(static_cast<int64_t>(y) * map_height_ / height_);
  }
  scaled_.width = width_;
  scaled_.height = height_;
  scaled_.pixels.resize(static_cast<size_t>(width_) * height_);
  int previous = -1;
  for (int y = 0; y < height_; ++y) {
    uint8_t* to = scaled_.pixels.data() + static_cast<size_t>(y) * width_;
    if (y_map_[y] == previous) {
      std::memcpy(to, to - width_, static_cast<size_t>(width_));  // the same source row as the line above
      continue;
    }
    previous = y_map_[y];
    const uint8_t* from = native_.pixels.data() + static_cast<size_t>(previous) * native_.width;
    for (int x = 0; x < width_; ++x) to[x] = from[x_map_[x]];
  }
}

}  // namespace record
