/*
 * Turns the argument list into an Options in one pass: each argument is looked up in the option
 * table, its value is read by the option's type, compared with what came earlier and handed to the
 * option's own store function. Rules that involve several options run after the last argument, so
 * they hold in whatever order the options came. The first failure ends the parse, with the options
 * before it already stored.
 */
#include "options.h"

#include <string_view>
#include <utility>
#include <vector>

#include "option_table.h"
#include "option_values.h"
#include "output_kinds.h"
#include "shots.h"

namespace host {
namespace {

// What the options ask for together.
Status CheckTogether(const Options& options) {
  if (options.pace == Pace::Display && options.speed != 1.0) {
    return Status::BadUsage("--pace display shows every frame once per refresh of the monitor, so it runs only at "
                            "--speed 1, not " + cli::Decimal(options.speed));
  }
  for (const std::string& path : options.record_paths) {
    if (Status status = record::CheckRecordingSize(path, options.width, options.height); !status.ok()) return status;
    if (Status status = record::CheckRecordingLook(path, options.look); !status.ok()) return status;
  }
  for (const Shot& shot : options.shots) {
    if (Status status = record::CheckShotLook(shot, options.look); !status.ok()) return status;
  }
  if (options.look == present::Look::Crt && options.display == DisplayKind::Terminal) {
    return Status::BadUsage("--look crt is drawn at the size of a window, a page or a recording; the terminal "
                            "display shows the sharp dots its cells hold");
  }
  return Status::Ok();
}

}  // namespace

Status ParseOptions(int argc, const char* const* argv, Options& options) {
  options.command_line = "intro";
  for (int i = 1; i < argc; ++i) {
    options.command_line += ' ';
    options.command_line += argv[i];
  }
  // The views point into argv, which must outlive the parse; option->store gets the value read,
  // not this text.
  std::vector<std::pair<const cli::Option*, std::string_view>> given;  // each value, by its option
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view name = arg, text;
    bool has_value = false;
    // The split is at the first '=', so a value may itself hold one: "--trace=a=b" would give the
    // name "--trace" and the text "a=b".
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
      name = arg.substr(0, eq);
      text = arg.substr(eq + 1);
      // Set even when nothing follows the '=', which keeps an empty value apart from a missing
      // one.
      has_value = true;
    }
    const cli::Option* option = cli::FindOption(name);
    if (option == nullptr) return Status::BadUsage("unknown option " + Quoted(arg));
    const std::string shown(option->name);
    if (option->type == cli::ValueType::None) {
      if (has_value) return Status::BadUsage("option " + shown + " takes no value, not " + Quoted(text));
    } else if (!has_value) {
      if (i + 1 >= argc) return Status::BadUsage("option " + shown + " needs a value (" + cli::Expected(*option) + ")");
      // The next argument is the value whatever it looks like, even with leading dashes; advancing
      // i keeps it from being looked up as an option.
      text = argv[++i];
    }
    cli::Value value;
    if (!cli::Read(*option, text, value)) {
      return Status::BadUsage("bad value " + Quoted(text) + " for " + shown + ": " + cli::Expected(*option));
    }
    // An option of one value given twice: which one was meant cannot be known.
    for (const auto& [earlier, earlier_text] : given) {
      if (earlier == option && option->type != cli::ValueType::None && !option->repeatable) {
        return Status::BadUsage("option " + shown + " is given twice, " + Quoted(earlier_text) + " and " +
                                Quoted(text) + ": it takes one value");
      }
    }
    given.emplace_back(option, text);
    option->store(options, value);
  }
  return CheckTogether(options);
}

}  // namespace host
