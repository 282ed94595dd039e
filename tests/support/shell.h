// A shell command run for what it writes on its standard output.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace testing_support {

struct ShellRun {
  std::string out;     // its standard output, whole
  int exit_code = -1;  // -1 when it could not be run or a signal ended it
};

// `command` run by /bin/sh to its end.
inline ShellRun RunShell(const std::string& command) {
  ShellRun run;
  FILE* p = ::popen(command.c_str(), "re");
  if (p == nullptr) return run;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) run.out.append(buffer, n);
  const int status = ::pclose(p);
  if (status != -1 && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// What `command` writes on its standard output.
inline std::string ShellOutput(const std::string& command) { return RunShell(command).out; }

}  // namespace testing_support
