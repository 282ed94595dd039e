// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>

namespace platform {

// The character the PC shows for `code`, control codes drawn as their glyphs
// (01h is the smiling face, FEh the small filled square).
char32_t Cp437ToUnicode(uint8_t code);

}  // namespace platform
