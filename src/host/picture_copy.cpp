/*
 * Copies what a Picture points to into this object's own storage, then turns the copied pointers
 * to that storage; every way of filling a copy ends with that second step.
 */
#include "picture_copy.h"

#include <cstring>

namespace host {

void PictureCopy::Hold(const platform::Picture& picture) {
  picture_ = picture;
  picture_.note = {};  // the note's text is not kept
  // The source must have graphics_.size() bytes, which is platform::kGraphicsBytes.
  if (picture.graphics != nullptr) std::memcpy(graphics_.data(), picture.graphics, graphics_.size());
  if (picture.text != nullptr) std::memcpy(text_.data(), picture.text, text_.size());
  if (picture.dac != nullptr) dac_ = *picture.dac;
  if (picture.attribute_palette != nullptr) attribute_palette_ = *picture.attribute_palette;
  Point();
  empty_ = false;
}

PictureCopy::PictureCopy(const PictureCopy& other)
    : empty_(other.empty_), picture_(other.picture_), graphics_(other.graphics_), text_(other.text_),
      dac_(other.dac_), attribute_palette_(other.attribute_palette_) {
  // The member copy of picture_ still points into `other`, and would dangle once that one is gone
  // or changed.
  if (!empty_) Point();
}

PictureCopy& PictureCopy::operator=(const PictureCopy& other) {
  empty_ = other.empty_;
  picture_ = other.picture_;
  graphics_ = other.graphics_;
  text_ = other.text_;
  dac_ = other.dac_;
  attribute_palette_ = other.attribute_palette_;
  if (!empty_) Point();
  return *this;
}

// Needed after each change of picture_ as a whole, since that overwrites all four pointers.
void PictureCopy::Point() {
  picture_.graphics = graphics_.data();
  picture_.text = text_.data();
  picture_.dac = &dac_;
  picture_.attribute_palette = &attribute_palette_;
}

}  // namespace host
