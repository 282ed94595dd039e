// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The character the PC shows for `code`, control codes drawn as their glyphs
// (01h is the smiling face, FEh the small filled square).
char32_t Cp437ToUnicode(uint8_t code);

// Appends the UTF-8 form of `code`, as a console shows the byte: ASCII and the control
// characters CR, LF, tab, backspace and bell pass unchanged.
void AppendCp437AsUtf8(uint8_t code, std::string& out);

}  // namespace platform
