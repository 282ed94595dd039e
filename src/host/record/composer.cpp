/*
 * Draws into one kept image and scales into another, so a returned reference holds its picture
 * only until that step runs again.
 */
#include "composer.h"

namespace record {

const raster::IndexedImage& Composer::Rasterize(const platform::Picture& picture, uint64_t time_us) {
  raster::Rasterize(picture, raster::BlinkPhaseOn(time_us), raster::CursorPhaseOn(time_us), native_);
  return native_;
}

const raster::IndexedImage& Composer::Fit(const raster::IndexedImage& native) {
  // Returned as it is, uncopied.
  if (native.width == width_ && native.height == height_) return native;
  scaler_.Scale(native, width_, height_, scaled_);
  return scaled_;
}

}  // namespace record
