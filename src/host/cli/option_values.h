// An option's value: read and checked as its type says, and described for the usage and
// the error messages.
#pragma once

#include <string>
#include <string_view>

#include "option_table.h"

namespace cli {

// Reads `text` as `option`'s type says; false when it is not a value the option takes.
bool Read(const Option& option, std::string_view text, Value& value);
// What the value must be, for an error message.
std::string Expected(const Option& option);
// The range a value is taken from, for the usage and error messages ("" if none).
std::string Range(const Option& option);
// The value's form in the usage.
std::string Placeholder(const Option& option);
// A number as the usage and messages show it.
std::string Decimal(double value);

}  // namespace cli
