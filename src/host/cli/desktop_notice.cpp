#include "desktop_notice.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern "C" char** environ;

namespace host {
namespace {

// Runs `argv` found on PATH, its standard input, output and error /dev/null. False when
// it could not be started or did not end well.
bool RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A string as GVariant's text format writes it, for gdbus.
std::string GVariantString(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The body as text, where a notification server may read markup in it.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  }
  return out;
}

}  // namespace

void NotifyDesktop(const std::string& summary, const std::string& text) {
  const std::string body = Escaped(text);
  if (RunQuietly({"notify-send", "--app-name=" INTRO_TITLE, "--icon=" INTRO_APP_ID, "--", summary, body})) return;
  // The notification service's Notify: app name, replaces id, icon, summary, body,
  // actions, hints, timeout.
  RunQuietly({"gdbus", "call", "--session", "--dest=org.freedesktop.Notifications",
              "--object-path=/org/freedesktop/Notifications", "--method=org.freedesktop.Notifications.Notify",
              GVariantString(INTRO_TITLE), "0", GVariantString(INTRO_APP_ID), GVariantString(summary),
              GVariantString(body), "[]", "{}", "-1"});
}

}  // namespace host
