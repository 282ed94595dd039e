// Build tool: the man page and the bash and zsh completions, made from the program's own
// table of options (host::DescribeOptions, the table --help is made from), so that none
// of them can say other than --help does.
//   option_docs PAGE.1.in PAGE.1 BASH_COMPLETION ZSH_COMPLETION [KEY=VALUE...]
// PAGE.1.in is the page's prose, with @PROGRAM@, @TITLE@ (the name in capitals),
// @VERSION@, @SYNOPSIS@, @OPTIONS@ and an @KEY@ for each KEY=VALUE (the date, installed
// paths, who made it) to fill in.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "option_usage.h"
#include "options.h"

namespace {

using host::OptionDoc;

int Fail(const std::string& what) {
  std::fprintf(stderr, "option_docs: %s\n", what.c_str());
  return 1;
}

// Text for roff: backslashes and dashes escaped, no line taken for a request.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A value's form as man pages show it: what is typed as it stands in bold (".png",
// ":4x3", "x", a choice's word), what stands for something in italics (the capitals:
// FILE, N, W), the brackets of what may be left out and the bars between alternatives
// in roman.
std::string RoffValue(std::string_view value) {
  std::string out;
  char font = 'R';
  for (const char c : value) {
    const char want = c == '[' || c == ']' || c == '|' ? 'R' : c >= 'A' && c <= 'Z' ? 'I' : 'B';
    if (want != font) {
      out += std::string("\\f") + want;
      font = want;
    }
    out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
  }
  return font == 'R' ? out : out + "\\fR";
}

// "\fB\-h\fR, \fB\-\-help\fR" and the value, each choice a literal word;
// `space` between the name and the value.
std::string RoffName(const OptionDoc& option, std::string_view space = " ") {
  std::string out;
  if (!option.alias.empty()) out += "\\fB" + Roff(option.alias) + "\\fR, ";
  out += "\\fB" + Roff(option.name) + "\\fR";
  if (option.value.empty()) return out;
  return out + std::string(space) + RoffValue(option.value);
}

std::string ManOptions(const std::vector<OptionDoc>& options) {
  std::string out;
  for (const OptionDoc& option : options) {
    out += ".TP\n" + RoffName(option) + "\n" + Roff(option.help) + "\n";
  }
  return out;
}

std::string ManSynopsis(const std::vector<OptionDoc>& options) {
  // Each option in brackets, never broken inside.
  std::string out = ".B " + Roff(INTRO_PROGRAM) + "\n";
  for (const OptionDoc& option : options) {
    OptionDoc form = option;  // the short name and the long as alternatives: [-h|--help]
    std::string alias;
    if (!form.alias.empty()) alias = "\\fB" + Roff(form.alias) + "\\fR|";
    form.alias.clear();
    out += "\\%[" + alias + RoffName(form, "\\ ") + "]\n";
  }
  return out;
}

bool Replace(std::string& text, std::string_view key, const std::string& value) {
  const size_t at = text.find(key);
  if (at == text.npos) return false;
  text.replace(at, key.size(), value);
  return true;
}

std::string Words(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : std::string(separator)) + word;
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// Single-quoted for a shell.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Bash(const std::vector<OptionDoc>& options) {
  const std::string program = INTRO_PROGRAM;
  std::string function = "_" + program;  // a shell name: the program's dashes as underscores
  for (char& c : function) c = c == '-' ? '_' : c;
  std::string names;
  std::string cases;
  std::vector<std::string> plain;  // options whose value is not completed
  for (const OptionDoc& option : options) {
    names += (names.empty() ? "" : " ") + option.name + (option.alias.empty() ? "" : " " + option.alias);
    if (option.value.empty()) continue;
    if (!option.choices.empty()) {
      cases += "    " + option.name + ")\n      COMPREPLY=($(compgen -W " + Quoted(Words(option.choices, " ")) +
               " -- \"$cur\"))\n      return ;;\n";
    } else if (option.file) {
      // Folders, and the files with one of the endings when the option names any.
      std::string test;
      for (const std::string& ending : option.endings) {
        if (ending != "/") test += " || $f == *" + ending;
      }
      const std::string keep = option.endings.empty() ? "" : "[[ -d $f" + test + " ]] && ";
      cases += "    " + option.name + ")\n      compopt -o filenames 2>/dev/null\n      COMPREPLY=()\n" +
               "      while IFS= read -r f; do\n        " + keep +
               "COMPREPLY+=(\"$f\")\n      done < <(compgen -f -- \"$cur\")\n      return ;;\n";
    } else {
      plain.push_back(option.name);
    }
  }
  if (!plain.empty()) cases += "    " + Words(plain, "|") + ")\n      return ;;\n";
  return "# bash completion for " + program + ", made from its table of options by option_docs: do not edit.\n" +
         function + "() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev= f\n"
         "  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  # --name=value: bash splits the word at the '='.\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n"
         "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  fi\n"
         "  case $prev in\n" +
         cases +
         "  esac\n"
         "  COMPREPLY=($(compgen -W " +
         Quoted(names) +
         " -- \"$cur\"))\n"
         "}\n"
         "complete -F " +
         function + " " + program + "\n";
}

// Text inside one of zsh's _arguments entries: its brackets and colons escaped.
std::string ZshText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Zsh(const std::vector<OptionDoc>& options) {
  std::string specs;
  for (const OptionDoc& option : options) {
    std::string help = "[";
    help += ZshText(option.help);
    help += ']';
    std::string action;
    if (!option.value.empty()) {
      action = ':';
      action += ZshText(option.value);
      action += ':';
      if (!option.choices.empty()) {
        action += "(" + Words(option.choices, " ") + ")";
      } else if (option.file) {
        std::vector<std::string> globs;
        for (const std::string& ending : option.endings) {
          if (ending != "/") globs.push_back(ending.substr(1));
        }
        action += globs.empty() ? "_files" : "_files -g \"*.(" + Words(globs, "|") + ")(-.)\"";
      } else {
        action += " ";  // a number or a form: nothing to offer
      }
    }
    const std::string name = option.name + (option.value.empty() ? "" : "=");
    if (option.alias.empty()) {
      specs += "  " + Quoted(name + help + action) + " \\\n";
    } else {
      specs += "  " + Quoted("(" + option.alias + " " + option.name + ")") + "{" + option.alias + "," + name + "}" +
               Quoted(help + action) + " \\\n";
    }
  }
  return "#compdef " INTRO_PROGRAM "\n"
         "# zsh completion for " INTRO_PROGRAM ", made from its table of options by option_docs: do not edit.\n"
         "_arguments -s -S \\\n" +
         specs + "  && return 0\n";
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("usage: option_docs PAGE.1.in PAGE.1 BASH_COMPLETION ZSH_COMPLETION [KEY=VALUE...]");
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  if (!in) return Fail(std::string("cannot read ") + argv[1]);
  std::string man = page.str();
  const std::vector<OptionDoc> options = host::DescribeOptions();
  std::vector<std::pair<std::string, std::string>> fills = {
      {"@PROGRAM@", Roff(INTRO_PROGRAM)},  {"@TITLE@", Roff(Upper(INTRO_PROGRAM))},
      {"@VERSION@", INTRO_VERSION},
      {"@SYNOPSIS@", ManSynopsis(options)}, {"@OPTIONS@", ManOptions(options)},
  };
  for (int i = 5; i < argc; ++i) {
    const std::string_view fill = argv[i];
    const size_t eq = fill.find('=');
    if (eq == fill.npos) return Fail("not KEY=VALUE: " + std::string(fill));
    std::string key = "@";
    key += fill.substr(0, eq);
    key += '@';
    fills.emplace_back(key, Roff(fill.substr(eq + 1)));
  }
  // Every @KEY@ of the page is filled, and every fill has its key there.
  for (size_t at = man.find('@'); at != man.npos; at = man.find('@', at + 1)) {
    const size_t end = man.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
    if (end == man.npos || end == at + 1 || man[end] != '@') continue;
    const std::string key = man.substr(at, end - at + 1);
    bool known = false;
    for (const auto& fill : fills) known = known || fill.first == key;
    if (!known) return Fail(std::string(argv[1]) + " has a key left unfilled: " + key);
    at = end;
  }
  for (const auto& [key, value] : fills) {
    if (!Replace(man, key, value)) return Fail(std::string(argv[1]) + " has no " + key);
    while (Replace(man, key, value)) {
    }
  }
  if (!Write(argv[2], man)) return Fail(std::string("cannot write ") + argv[2]);
  if (!Write(argv[3], Bash(options))) return Fail(std::string("cannot write ") + argv[3]);
  if (!Write(argv[4], Zsh(options))) return Fail(std::string("cannot write ") + argv[4]);
  return 0;
}
