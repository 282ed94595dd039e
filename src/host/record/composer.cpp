/*
 * Draws a picture at its native size and scales it only when needed; the returned image is
 * overwritten by later Compose calls.
 */
#include "composer.h"

namespace record {

const raster::IndexedImage& Composer::Compose(const platform::Picture& picture, uint64_t time_us) {
  raster::Rasterize(picture, raster::BlinkPhaseOn(time_us), raster::CursorPhaseOn(time_us), native_);
  if (native_.width == width_ && native_.height == height_) return native_;
  scaler_.Scale(native_, width_, height_, scaled_);
  return scaled_;
}

}  // namespace record
