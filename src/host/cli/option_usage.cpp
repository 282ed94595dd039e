/*
 * Turns the table of options into text: Usage lays it out as a wrapped help screen, and
 * DescribeOptions returns the same facts as separate strings. Both take the help from HelpLine and
 * the value's form from cli::Placeholder, so the two cannot disagree.
 */
#include "option_usage.h"

#include <string_view>
#include <utility>

#include "option_table.h"
#include "option_values.h"

namespace host {
namespace {

using cli::Option;
using cli::ValueType;

// The help with its range and default: "help (from a to b; default: c)".
std::string HelpLine(const Option& option) {
  std::string help(option.help);
  std::string notes = cli::Range(option);
  if (!option.default_value.empty()) {
    // The separator is needed only after a range: --speed ends in "(from 0.05 to 1000; default:
    // 1)", --look in "(default: sharp)".
    notes += notes.empty() ? "default: " : "; default: ";
    notes += option.default_value;
  }
  if (!notes.empty()) help += " (" + notes + ")";
  return help;
}

// "  --name VALUE  help (...)", the help wrapped to 80 columns from column 22.
void AppendUsageLine(const Option& option, std::string& out) {
  constexpr size_t kHelpColumn = 21, kWidth = 79;
  std::string left = "  ";
  if (!option.alias.empty()) {
    left += option.alias;
    left += ", ";
  }
  left += option.name;
  if (option.type != ValueType::None) {
    left += ' ';
    left += cli::Placeholder(option);
  }
  const std::string help = HelpLine(option);

  out += left;
  size_t column = left.size();
  // At least one space must part the name from the help, so a left side of 21 characters or more
  // gets a line to itself. This also keeps the unsigned subtraction below from wrapping round.
  if (column + 1 > kHelpColumn) {
    out += '\n';
    column = 0;
  }
  out.append(kHelpColumn - column, ' ');
  column = kHelpColumn;
  std::string_view rest = help;
  bool first = true;
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    rest = space == rest.npos ? std::string_view() : rest.substr(space + 1);
    // `first` stops a word longer than the line from causing endless breaks: it is written whole
    // and runs past the edge.
    if (!first && column + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(kHelpColumn, ' ');
      column = kHelpColumn;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  out += '\n';
}

}  // namespace

const std::string& Usage() {
  static const std::string usage = [] {
    std::string out = "usage: " INTRO_PROGRAM " [options]\n" INTRO_SUMMARY ".\n";
    for (const Option& option : cli::OptionTable()) AppendUsageLine(option, out);
    return out;
  }();
  return usage;
}

std::vector<OptionDoc> DescribeOptions() {
  std::vector<OptionDoc> docs;
  for (const Option& option : cli::OptionTable()) {
    OptionDoc doc;
    doc.name = option.name;
    doc.alias = option.alias;
    if (option.type != ValueType::None) doc.value = cli::Placeholder(option);
    // True for Path only: a Shot's value also contains a file name, but is not marked as a file.
    doc.file = option.type == ValueType::Path;
    for (const std::string_view word : option.words) {
      if (word.empty()) continue;
      (doc.file ? doc.endings : doc.choices).emplace_back(word);
    }
    doc.help = HelpLine(option);
    docs.push_back(std::move(doc));
  }
  return docs;
}

}  // namespace host
