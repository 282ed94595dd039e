/*
 * Reads option values and describes what they may be, both from the same Option fields, so that
 * messages and checks follow one set of bounds. Read picks a parser by the option's type, then
 * checks the result against the bounds or words; Range, Expected and Placeholder put those same
 * limits into words. The parsers must use up their whole text, so trailing characters make a value
 * fail.
 */
#include "option_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "file_names.h"

namespace cli {
namespace {

constexpr std::string_view kPngEnding = ".png";
constexpr std::string_view kFourByThree = ":4x3";

// Bounds are held as doubles; the cast drops the decimals std::to_string would add, giving "16"
// rather than "16.000000".
std::string Int(double value) { return std::to_string(static_cast<long long>(value)); }

// "a, b or c"
std::string Alternatives(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

// Endings become example names: ".png" gives "FILE.png", and "/" gives "DIR/". Words of other
// types are kept as they are.
std::vector<std::string> Words(const Option& option) {
  std::vector<std::string> words;
  for (const std::string_view word : option.words) {
    if (word.empty()) continue;
    if (option.type == ValueType::Path) words.push_back(word == "/" ? "DIR/" : "FILE" + std::string(word));
    else words.emplace_back(word);
  }
  return words;
}

// Signs, spaces and numbers beyond 32 bits are refused. For "12x" the value is already set to 12
// when this returns false, so it counts only on true.
bool ParseUnsigned(std::string_view s, uint32_t& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc{} && end == s.data() + s.size();
}

// A decimal number, [-]digits[.digits][e[+-]digits] (digits on at least one side of the
// point), read whole. Read with strtod in the C locale the program keeps, rather than
// std::from_chars, whose floating-point reader would load the maths library into every run.
bool ParseDecimal(std::string_view s, double& value) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Refuses "-" and ".", which have no digit on either side of the point.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != s.size()) return false;
  // The copy supplies the terminating null that strtod needs and a view may lack. The checks above
  // keep out forms strtod would also take, such as "inf", "nan" and hexadecimal. "1e999" passes
  // them and becomes infinity, which InRange refuses.
  value = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}

// Both bounds are included.
bool InRange(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// WxH, two whole numbers.
bool ReadSize(std::string_view text, int& width, int& height) {
  // Splits at the first x, so "640x480x2" leaves "480x2" as the height, which ParseUnsigned
  // refuses.
  const size_t x = text.find('x');
  uint32_t w = 0, h = 0;
  if (x == text.npos || !ParseUnsigned(text.substr(0, x), w) || !ParseUnsigned(text.substr(x + 1), h)) return false;
  // Keeps the casts to int within range; the option's own, tighter limits are checked by the
  // caller.
  if (w > 1'000'000 || h > 1'000'000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

std::string Decimal(double value) {
  char text[32];
  // %g gives six significant digits and drops trailing zeros: 0.05 stays "0.05", and 1000 is
  // "1000".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Placeholder(const Option& option) {
  if (!option.placeholder.empty()) return std::string(option.placeholder);
  std::string out;
  for (const std::string& word : Words(option)) out += (out.empty() ? "" : "|") + word;
  return out;
}

std::string Range(const Option& option) {
  switch (option.type) {
    case ValueType::Number:
      return "from " + Decimal(option.low) + " to " + Decimal(option.high);
    case ValueType::Size:
      return "from " + Int(option.low) + "x" + Int(option.low2) + " to " + Int(option.high) + "x" + Int(option.high2);
    case ValueType::Shot:
      return "N from " + Int(option.low) + " to " + Int(option.high) + ", WxH from " + Int(kLeastSide) + "x" +
             Int(kLeastSide) + " to " + Int(kMostWidth) + "x" + Int(kMostHeight);
    default:
      return "";
  }
}

std::string Expected(const Option& option) {
  switch (option.type) {
    case ValueType::None:
      return "no value";
    case ValueType::Word:
      return Alternatives(Words(option));
    case ValueType::Number:
      return "a number " + Range(option);
    case ValueType::Size:
      return "WxH, " + Range(option);
    case ValueType::Path:
      return option.words.empty() ? "a file name" : Alternatives(Words(option));
    case ValueType::Shot:
      return "N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, " + Range(option);
  }
  return "";
}

// Fills only the members the type uses, besides `text`, which stays a view of the caller's string.
// On false some members may already be set, so `value` is to be used only on true.
bool Read(const Option& option, std::string_view text, Value& value) {
  value.text = text;
  switch (option.type) {
    case ValueType::None:
      return true;
    case ValueType::Word:
      for (const std::string_view word : option.words) {
        if (!word.empty() && word == text) return true;
      }
      return false;
    case ValueType::Number: {
      return ParseDecimal(text, value.number) && InRange(value.number, option.low, option.high);
    }
    case ValueType::Size:
      return ReadSize(text, value.width, value.height) && InRange(value.width, option.low, option.high) &&
             InRange(value.height, option.low2, option.high2);
    case ValueType::Path:
      if (text.empty()) return false;
      if (option.words.empty()) return true;
      for (const std::string_view ending : option.words) {
        if (host::HasEnding(text, ending)) return true;
      }
      return false;
    case ValueType::Shot: {
      // The first colon ends the frame number, so the name after it may hold colons of its own.
      const size_t colon = text.find(':');
      if (colon == text.npos || !ParseUnsigned(text.substr(0, colon), value.shot.frame) ||
          !InRange(value.shot.frame, option.low, option.high)) {
        return false;
      }
      // A last colon starts a size only when ".png" comes right before it. "5:a.png:32x16" gives
      // a.png at 32 by 16, while in "5:a:b.png" the colon stays in the name a:b.png. After ".png"
      // anything but a valid size is refused.
      std::string_view path = text.substr(colon + 1);
      // The size, when one follows the name: 4x3 is 640x480.
      if (const size_t last = path.rfind(':'); last != path.npos && host::HasEnding(path.substr(0, last), kPngEnding)) {
        int& w = value.shot.width;
        int& h = value.shot.height;
        // Compared before ReadSize, which would take it as 4 by 3 dots, below the least side of
        // 16.
        if (path.substr(last) == kFourByThree) {
          w = 640;
          h = 480;
        } else if (!ReadSize(path.substr(last + 1), w, h) || !InRange(w, kLeastSide, kMostWidth) ||
                   !InRange(h, kLeastSide, kMostHeight)) {
          return false;
        }
        path = path.substr(0, last);
      }
      // Needed for a name without a size, whose ending has not been tested yet: "5:a.txt" fails
      // here.
      if (!host::HasEnding(path, kPngEnding)) return false;
      value.shot.path = std::string(path);
      return true;
    }
  }
  return false;
}

}  // namespace cli
