// A picture of the test's own: the screen's bytes, its DAC and its attribute palette held
// here, and a platform::Picture whose pointers lead into them (a copy points into its own).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc_watch.h"
#include "vga_palettes.h"

namespace testing_support {

struct OwnedPicture {
  std::vector<uint8_t> graphics = std::vector<uint8_t>(platform::kGraphicsBytes);
  platform::TextImage text{};
  platform::DacImage dac{};
  platform::AttributePalette attribute_palette = platform::kTextAttributePalette;
  platform::Picture picture;

  // A black screen in `mode`, its cursor off.
  explicit OwnedPicture(platform::VideoMode mode = platform::VideoMode::Text80x25) {
    picture.mode = mode;
    picture.cursor.disabled = true;
    Point();
  }
  // A copy of what the machine showed (whose pointers last only as long as the call that
  // gave it); the note is not kept.
  explicit OwnedPicture(const platform::Picture& shown) : picture(shown) {
    if (shown.graphics != nullptr) std::memcpy(graphics.data(), shown.graphics, graphics.size());
    if (shown.text != nullptr) std::memcpy(text.data(), shown.text, text.size());
    if (shown.dac != nullptr) dac = *shown.dac;
    if (shown.attribute_palette != nullptr) attribute_palette = *shown.attribute_palette;
    picture.note = {};
    Point();
  }
  OwnedPicture(const OwnedPicture& other)
      : graphics(other.graphics), text(other.text), dac(other.dac), attribute_palette(other.attribute_palette),
        picture(other.picture) {
    Point();
  }
  OwnedPicture& operator=(const OwnedPicture& other) {
    graphics = other.graphics;
    text = other.text;
    dac = other.dac;
    attribute_palette = other.attribute_palette;
    picture = other.picture;
    Point();
    return *this;
  }

  // The text cell at `row`, `column` set to `code` in `attribute`.
  void Put(int row, int column, uint8_t code, uint8_t attribute) {
    text[(row * platform::kTextColumns + column) * 2] = code;
    text[(row * platform::kTextColumns + column) * 2 + 1] = attribute;
  }

 private:
  void Point() {
    picture.graphics = graphics.data();
    picture.text = text.data();
    picture.dac = &dac;
    picture.attribute_palette = &attribute_palette;
  }
};

}  // namespace testing_support
