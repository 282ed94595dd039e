// The usage (--help), and the options as the man page and the shell completions show
// them (tools/option_docs.cpp): both made from the table of options.
#pragma once

#include <string>
#include <vector>

namespace host {

// The usage text, made from the table of options.
const std::string& Usage();

// An option as the usage shows it, from the same table: what the man page and the shell
// completions are made of.
struct OptionDoc {
  std::string name;                  // "--display"
  std::string alias;                 // "-h", or ""
  std::string value;                 // the value's form ("window|terminal|none", "X"); "" for a flag
  std::vector<std::string> choices;  // the words the value is one of, when it is one of a few
  bool file = false;                 // the value names a file
  std::vector<std::string> endings;  // the endings that file may have (".gif", "/"); none: any
  std::string help;                  // the usage's help line, with its range and default
};
std::vector<OptionDoc> DescribeOptions();

}  // namespace host
