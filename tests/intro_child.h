// The intro program as a child of the test: where it is, and starting it with its
// standard streams, environment and file size limit set as a case needs.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_files {

// The intro CTest names (INTRO_BINARY), else the build's.
inline std::string IntroBinary() {
  const char* path = std::getenv("INTRO_BINARY");
  return path != nullptr ? path : "build/intro";
}

// How StartIntro sets the child up; standard input is always /dev/null.
struct ChildSetup {
  static constexpr int kNull = -2;  // for `out`: /dev/null
  int out = kNull;                  // standard output onto this descriptor; -1 closes it
  std::string err_path;             // standard error into this file, or
  int err_fd = -1;                  // onto this descriptor
  std::vector<std::string> env;     // NAME=VALUE, added or replacing
  rlim_t file_limit = RLIM_INFINITY;  // every file's largest size, as a full disk would (SIGXFSZ as it was)
  // Run as this user and group (root may); the child ends with 125 when it cannot be.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

// Starts the intro with `args` in `cwd`; the child's pid.
inline pid_t StartIntro(const std::vector<std::string>& args, const std::string& cwd, const ChildSetup& setup) {
  const std::string program = std::filesystem::absolute(IntroBinary()).string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  // Every descriptor opened before any is closed, so that none takes a closed one's number.
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = setup.out == ChildSetup::kNull ? ::open("/dev/null", O_WRONLY) : setup.out;
  const int err = setup.err_fd >= 0 ? setup.err_fd : ::open(setup.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(in, STDIN_FILENO);
  if (out >= 0) {
    ::dup2(out, STDOUT_FILENO);
  } else {
    ::close(STDOUT_FILENO);
  }
  ::dup2(err, STDERR_FILENO);
  for (const std::string& e : setup.env) ::putenv(const_cast<char*>(e.c_str()));
  if (setup.uid != static_cast<uid_t>(-1) &&
      (::setgroups(0, nullptr) != 0 || ::setgid(setup.gid) != 0 || ::setuid(setup.uid) != 0)) {
    ::_exit(125);
  }
  if (setup.file_limit != RLIM_INFINITY) {
    const rlimit limit{setup.file_limit, setup.file_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace testing_files
