#include "terminal_query.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "kitty_encoder.h"

namespace terminal {
namespace {

constexpr std::string_view kKittyQueryId = "31", kSharedQueryId = "32";

// The numbers of a reply's parameters; one longer than any terminal sends stops growing
// at kLargestNumber instead of overflowing.
constexpr int kLargestNumber = 99'999'999;
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') numbers.push_back(0);
    else if (c >= '0' && c <= '9') numbers.back() = std::min(numbers.back() * 10 + (c - '0'), kLargestNumber);
  }
  return numbers;
}

// A kitty reply "i=ID[,...];MESSAGE": whether it answers `id` with OK.
void ReadKittyReply(std::string_view body, Replies& replies) {
  const size_t semicolon = body.find(';');
  if (semicolon == body.npos) return;
  const std::string_view keys = body.substr(0, semicolon), message = body.substr(semicolon + 1);
  std::string_view id;
  for (size_t at = 0; at <= keys.size();) {
    const size_t comma = std::min(keys.find(',', at), keys.size());
    const std::string_view key = keys.substr(at, comma - at);
    if (key.starts_with("i=")) id = key.substr(2);
    at = comma + 1;
  }
  if (message != "OK") return;
  if (id == kKittyQueryId) replies.kitty = true;
  if (id == kSharedQueryId) replies.kitty_shared_memory = true;
}

}  // namespace

void ReadReplies(std::string_view bytes, Replies& replies) {
  for (size_t at = 0; (at = bytes.find('\x1b', at)) != bytes.npos;) {
    const std::string_view rest = bytes.substr(at);
    if (rest.starts_with("\x1b_G")) {
      const size_t end = rest.find("\x1b\\");
      if (end == rest.npos) return;
      ReadKittyReply(rest.substr(3, end - 3), replies);
      at += end + 2;
      continue;
    }
    if (rest.starts_with("\x1b[")) {
      const size_t end = rest.find_first_not_of("0123456789;?", 2);
      if (end == rest.npos) return;
      const std::string_view params = rest.substr(2, end - 2);
      if (rest[end] == 'c' && params.starts_with('?')) {
        replies.attributes = true;
        const std::vector<int> n = Numbers(params.substr(1));
        for (size_t k = 1; k < n.size(); ++k) replies.sixel = replies.sixel || n[k] == 4;
      } else if (rest[end] == 't') {
        const std::vector<int> n = Numbers(params);
        if (n.size() == 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
          replies.cell_height = n[1];
          replies.cell_width = n[2];
        }
      }
      at += end + 1;
      continue;
    }
    ++at;
  }
}

Replies AskTerminal(int fd, bool shared_memory, int wait_ms) {
  std::string query = "\x1b_Gi=";
  query += kKittyQueryId;
  query += ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  // A one-pixel object of ours: a terminal that opens it is on this machine.
  const std::string name = "/intro-query-" + std::to_string(::getpid());
  bool shared = false;
  if (shared_memory) {
    const int shm = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (shm >= 0) {
      shared = ::write(shm, "\0\0\0", 3) == 3;
      ::close(shm);
    }
    if (shared) {
      query += "\x1b_Gi=";
      query += kSharedQueryId;
      query += ",s=1,v=1,a=q,t=s,f=24;";
      AppendBase64(reinterpret_cast<const uint8_t*>(name.data()), name.size(), query);
      query += "\x1b\\";
    } else {
      ::shm_unlink(name.c_str());
    }
  }
  query += "\x1b[16t\x1b[c";

  Replies replies;
  termios saved{};
  const bool modes = ::tcgetattr(fd, &saved) == 0;
  if (modes) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  std::string_view rest = query;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  std::string answer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (rest.empty() && !replies.attributes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
    replies = Replies{};
    ReadReplies(answer, replies);
  }
  if (modes) ::tcsetattr(fd, TCSANOW, &saved);
  if (shared) ::shm_unlink(name.c_str());
  return replies;
}

bool InsideMultiplexer(const char* tmux, const char* sty, const char* term) {
  if ((tmux != nullptr && *tmux != '\0') || (sty != nullptr && *sty != '\0')) return true;
  const std::string_view t = term != nullptr ? term : "";
  return t.starts_with("screen") || t.starts_with("tmux");
}

bool NeedsAsking(std::optional<Graphics> named, bool multiplexed) {
  if (!named) return !multiplexed;
  return *named != Graphics::Blocks;
}

Graphics ChooseGraphics(std::optional<Graphics> named, bool multiplexed, const Replies& replies) {
  if (named) return *named;
  if (multiplexed) return Graphics::Blocks;
  if (replies.kitty) return Graphics::Kitty;
  if (replies.sixel) return Graphics::Sixel;
  return Graphics::Blocks;
}

}  // namespace terminal
