/*
 * Appends the pieces of a sixel image to the caller's string, and prices runs and selections
 * without writing them. RunBytes and SelectBytes must follow every change to what AppendRun and
 * AppendSelect write.
 */
#include "sixel_syntax.h"

#include "escapes.h"

namespace terminal {
namespace {

int Digits(int value) { return value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1; }

}  // namespace

void AppendSixelStart(int width, int height, std::string& out) {
  out += kSixelBegin;
  out += "\"1;1;";
  AppendDecimal(width, out);
  out += ';';
  AppendDecimal(height, out);
}

void AppendRun(char code, int count, std::string& out) {
  // A repeat of 4 takes three bytes, "!4" and the code, against four written plain; at 3 nothing
  // would be gained.
  if (count > 3) {
    out += '!';
    AppendDecimal(count, out);
    out += code;
  } else {
    out.append(static_cast<size_t>(count), code);
  }
}

int RunBytes(int count) { return count > 3 ? 2 + Digits(count) : count; }

void AppendSelect(int colour, bool define, int32_t rgb18, std::string& out) {
  out += '#';
  AppendDecimal(colour, out);
  if (!define) return;
  out += ";2;";
  // Higher components left in the byte by the cast are masked off in SixelPercent.
  AppendDecimal(SixelPercent(static_cast<uint8_t>(rgb18 >> 12)), out);
  out += ';';
  AppendDecimal(SixelPercent(static_cast<uint8_t>(rgb18 >> 6)), out);
  out += ';';
  AppendDecimal(SixelPercent(static_cast<uint8_t>(rgb18)), out);
}

int SelectBytes(int colour) { return 1 + Digits(colour); }

}  // namespace terminal
