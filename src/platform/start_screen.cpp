/*
 * Builds the text screen and cursor a program starts with, from a command line or a ready image,
 * leaving standard output at its Closed default.
 */
#include "start_screen.h"

#include <algorithm>
#include <string>

namespace platform {

std::string PromptLine(std::string_view command) {
  std::string line = "C:\\>";
  line += command;
  line.resize(std::min<size_t>(line.size(), kTextColumns));
  return line;
}

PcSetup PromptScreen(std::string_view command) {
  PcSetup setup;
  FillBlankCells(setup.text_screen.data(), setup.text_screen.size());
  const std::string line = PromptLine(command);
  // Even bytes hold characters; the odd ones keep the attribute of the blank fill.
  for (size_t i = 0; i < line.size(); ++i) setup.text_screen[2 * i] = static_cast<uint8_t>(line[i]);
  setup.cursor_row = 1;
  setup.cursor_column = 0;
  return setup;
}

PcSetup ImageScreen(const TextImage& image) {
  PcSetup setup;
  setup.text_screen = image;
  int last = -1;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t c = image[(row * kTextColumns + column) * 2];
      // Attributes are not tested, so a coloured row without characters counts as blank.
      if (c != ' ' && c != 0x00 && c != 0xFF) last = row;
    }
  }
  // A blank image gives -1 + 1 = row 0; text on row 24 gives min(25, 24) = 24.
  setup.cursor_row = static_cast<uint8_t>(std::min(last + 1, kTextRows - 1));
  setup.cursor_column = 0;
  return setup;
}

}  // namespace platform
