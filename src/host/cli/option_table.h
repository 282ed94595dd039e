// The table of options: each option once, with its names, the type of its value, its
// help and where its value goes. The parser (options.h), the reading of values
// (option_values.h) and the usage, man page and completions (option_usage.h) all read
// it; nothing else does.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "options.h"

namespace cli {

// What an option's value is, and so how it is read, checked and described.
enum class ValueType {
  None,    // a flag: no value
  Word,    // one of `words`
  Number,  // a number from `low` to `high`
  Size,    // WxH, the width from `low` to `high`, the height from `low2` to `high2`
  Path,    // a file name, ending in one of `words` when any are given
  Shot,    // N:FILE.png, N:FILE.png:4x3 or N:FILE.png:WxH, N from `low` to `high`, WxH as below
};

// A picture's size, --size's and a shot's: from 16x16 to 7680x4320.
inline constexpr int kLeastSide = 16, kMostWidth = 7680, kMostHeight = 4320;

// An option's value as its type reads it.
struct Value {
  std::string_view text;
  double number = 0;
  int width = 0, height = 0;
  record::Shot shot;
};

using Store = void (*)(host::Options& options, const Value& value);

// One option: how it is named, what its value is, its line in the usage, and where the
// value goes. Made in option_table.cpp by a function for each type of value.
struct Option {
  std::string_view name;
  std::string_view alias;  // a short form, or ""
  ValueType type = ValueType::None;
  std::string_view placeholder;  // the value in the usage, when the type does not give it
  std::string_view help;
  std::vector<std::string_view> words;  // the choices, or the endings a path may have
  double low = 0, high = 0, low2 = 0, high2 = 0;
  std::string_view default_value;  // in the usage, or ""
  Store store = nullptr;
  bool repeatable = false;  // a value may be given more than once; else once at most
};

// Every option, in the order the usage lists them.
std::span<const Option> OptionTable();
// The option named `name` (its long name or its alias), or null.
const Option* FindOption(std::string_view name);

}  // namespace cli
