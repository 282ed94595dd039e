/*
 * Finds out what the terminal can show by writing queries to it and parsing the replies, then
 * picks the graphics to draw with. AskTerminal sends one batch ending in a device attributes query
 * and lets Await collect bytes until that query is answered or time runs out; a sixel terminal
 * without kitty graphics gets a second batch about its limits. Two readers see the same bytes:
 * AttributesCounter only counts attribute answers across reads, while ReadReplies parses the text
 * kept so far. Queries still unanswered are handed back to the caller.
 */
#include "terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "end_signals.h"
#include "escapes.h"
#include "kitty_encoder.h"
#include "shared_objects.h"
#include "terminal_signals.h"

namespace terminal {
namespace {

constexpr std::string_view kKittyQueryId = "31", kSharedQueryId = "32";
// The most of the terminal's answer kept for reading: a terminal that floods us with
// bytes is counted, not stored.
constexpr size_t kMostKept = 64 * 1024;

// The numbers of a reply's parameters; one longer than any terminal sends stops growing
// at kLargestNumber instead of overflowing.
constexpr int kLargestNumber = 99'999'999;
// Starts from a single 0, so the result is never empty and an omitted parameter reads as 0: "6;;8"
// gives 6, 0, 8. The cap is applied at each digit, so the largest product, 999,999,990 plus a
// digit, still fits an int.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') numbers.push_back(0);
    else if (c >= '0' && c <= '9') numbers.back() = std::min(numbers.back() * 10 + (c - '0'), kLargestNumber);
  }
  return numbers;
}

void Note(Replies& replies, const std::string& line) { replies.notes += line + "\n"; }

// A kitty reply "i=ID[,...];MESSAGE": whether it answers `id` with OK.
void ReadKittyReply(std::string_view body, Replies& replies) {
  const size_t semicolon = body.find(';');
  if (semicolon == body.npos) return;
  const std::string_view keys = body.substr(0, semicolon), message = body.substr(semicolon + 1);
  std::string_view id;
  for (size_t at = 0; at <= keys.size();) {
    // Without a further comma the key runs to the end of the text, and the step past it ends the
    // loop.
    const size_t comma = std::min(keys.find(',', at), keys.size());
    const std::string_view key = keys.substr(at, comma - at);
    if (key.starts_with("i=")) id = key.substr(2);
    at = comma + 1;
  }
  if (message != "OK") return;
  if (id == kKittyQueryId) replies.kitty = true;
  if (id == kSharedQueryId) replies.kitty_shared_memory = true;
}

// "CSI ? Pi ; Ps ; Pv... S": a graphics attribute, read with success (Ps 0).
void ReadGraphicsAttribute(const std::vector<int>& n, Replies& replies) {
  if (n.size() < 3 || n[1] != 0) return;
  if (n[0] == 1) {
    replies.colour_registers = n[2];
  } else if (n[0] == 2 && n.size() >= 4) {
    if (n[2] > 0 && n[3] > 0 && n[2] <= kLargestWindowSide && n[3] <= kLargestWindowSide) {
      replies.sixel_width = n[2];
      replies.sixel_height = n[3];
    } else if (n[2] > 0 && n[3] > 0) {
      Note(replies, "the terminal's largest sixel image, " + std::to_string(n[2]) + "x" + std::to_string(n[3]) +
                        " pixels, is no terminal's: ignored");
    }
  }
}

// Writes all of `bytes`; false when a write fails or an end signal cuts it short.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (host::PendingEndSignal() != 0) return false;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is tried again, which brings the loop back to its check for an end
    // signal.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// Reads what the terminal sends into `answer` and `replies` until every device attributes
// asked is answered or `until` passes; an end signal brings `until` to what giving the
// terminal back may wait.
void Await(int fd, Clock::time_point until, AttributesCounter& counter, int& unanswered, std::string& answer,
           Replies& replies) {
  bool ending = false;
  while (unanswered > 0) {
    if (!ending && host::PendingEndSignal() != 0) {
      ending = true;
      until = std::min(until, Clock::now() + std::chrono::milliseconds(TerminalSignals::kGiveBackMs));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    char buffer[512];
    // Waits in slices of 50 ms at most, so an end signal is noticed soon even if it does not
    // interrupt the poll.
    const ssize_t n = ReadWithin(fd, static_cast<int>(std::min<long long>(left, 50)), buffer, sizeof buffer);
    if (n < 0) return;
    if (n == 0) continue;
    unanswered = std::max(0, unanswered - counter.Read(buffer, static_cast<size_t>(n)));
    // A reply may be split between two reads, so the whole kept text is parsed again from its
    // start, into fresh replies so that notes are not added twice. Past the limit, attributes are
    // still counted above, so the wait can end.
    if (answer.size() < kMostKept) {
      answer.append(buffer, static_cast<size_t>(n));
      replies = Replies{};
      ReadReplies(answer, replies);
    }
  }
}

}  // namespace

void ReadReplies(std::string_view bytes, Replies& replies) {
  for (size_t at = 0; (at = bytes.find('\x1b', at)) != bytes.npos;) {
    const std::string_view rest = bytes.substr(at);
    if (rest.starts_with(kKittyBegin)) {
      const size_t end = rest.find(kStringEnd);
      // The reply's end has not come yet: parsing stops here, and the next pass over the longer
      // text reads it whole.
      if (end == rest.npos) return;
      ReadKittyReply(rest.substr(3, end - 3), replies);
      at += end + 2;
      continue;
    }
    if (rest.starts_with(kCsi)) {
      // The first byte that is no digit, ';' or '?' is taken as the final byte, which tells the
      // kind of reply.
      const size_t end = rest.find_first_not_of("0123456789;?", 2);
      if (end == rest.npos) return;
      const std::string_view params = rest.substr(2, end - 2);
      if (rest[end] == 'c' && params.starts_with('?')) {
        replies.attributes = true;
        const std::vector<int> n = Numbers(params.substr(1));
        // The first parameter is skipped, since it is not a feature: "?62;4c" reports sixel
        // through its 4, "?4c" does not.
        for (size_t k = 1; k < n.size(); ++k) replies.sixel = replies.sixel || n[k] == 4;
      } else if (rest[end] == 'S' && params.starts_with('?')) {
        ReadGraphicsAttribute(Numbers(params.substr(1)), replies);
      } else if (rest[end] == 't') {
        const std::vector<int> n = Numbers(params);
        // Height comes before width: "6;16;8" sets a cell 8 wide and 16 high.
        if (n.size() == 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
          if (n[1] <= kLargestCellSide && n[2] <= kLargestCellSide) {
            replies.cell_height = n[1];
            replies.cell_width = n[2];
          } else {
            Note(replies, "the terminal's cell size, " + std::to_string(n[2]) + "x" + std::to_string(n[1]) +
                              " pixels, is no terminal's: ignored");
          }
        }
      }
      at += end + 1;
      continue;
    }
    ++at;
  }
}

// Returns the bytes read, 0 when nothing came or a signal interrupted, so the caller may try
// again, and -1 on a failure or end of input.
ssize_t ReadWithin(int fd, int timeout_ms, char* buffer, size_t size) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  const ssize_t n = ::read(fd, buffer, size);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return n > 0 ? n : -1;
}

// Matches ESC, '[', '?', then parameters up to a 'c'. The state outlives the call, so an answer
// cut between two reads still counts once; an ESC restarts the match from any state.
int AttributesCounter::Read(const char* bytes, size_t size) {
  int answers = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\x1b') {
      state_ = 1;
    } else if (state_ == 1) {
      state_ = c == '[' ? 2 : 0;
    } else if (state_ == 2) {
      state_ = c == '?' ? 3 : 0;
    } else if (state_ == 3) {
      if (c == 'c') ++answers;
      if (!((c >= '0' && c <= '9') || c == ';' || c == '?')) state_ = 0;
    }
  }
  return answers;
}

Replies AskTerminal(int fd, bool shared_memory, bool limits, int wait_ms, int& unanswered) {
  unanswered = 0;
  std::string query(kKittyBegin);
  query += "i=";
  query += kKittyQueryId;
  query += ",s=1,v=1,a=q,t=d,f=24;AAAA";
  query += kStringEnd;
  // A one-pixel object of ours: a terminal that opens it is on this machine.
  std::string probe;
  unsigned next = 0;
  if (shared_memory && SharedObjects::Create("query", nullptr, 3, next, probe)) {
    query += kKittyBegin;
    query += "i=";
    query += kSharedQueryId;
    query += ",s=1,v=1,a=q,t=s,f=24;";
    AppendBase64(reinterpret_cast<const uint8_t*>(probe.data()), probe.size(), query);
    query += kStringEnd;
  }
  query += kAskCellSize;
  // Asked last, because its answer is what ends the wait: replies sent in the order of the queries
  // are in by then.
  query += kAskAttributes;

  Replies replies;
  std::string answer;
  AttributesCounter counter;
  // A query not written whole is not counted as owed, and Await then returns at once.
  if (WriteAll(fd, query)) ++unanswered;
  Await(fd, Clock::now() + std::chrono::milliseconds(wait_ms), counter, unanswered, answer, replies);
  // Removed only after the wait, as the terminal has to open the object by its name to answer.
  if (!probe.empty()) SharedObjects::Remove(probe);
  // The limits of a sixel terminal, once it has answered: one that answers nothing is
  // not asked again.
  if (limits && replies.sixel && !replies.kitty && unanswered == 0 && host::PendingEndSignal() == 0) {
    std::string limits_query(kAskColourRegisters);
    limits_query += kAskSixelGeometry;
    limits_query += kAskAttributes;
    if (WriteAll(fd, limits_query)) ++unanswered;
    // The same answer text goes on growing, so parsing it afresh keeps what the first batch found.
    Await(fd, Clock::now() + std::chrono::milliseconds(wait_ms), counter, unanswered, answer, replies);
  }
  return replies;
}

bool InsideMultiplexer(const char* tmux, const char* sty, const char* term) {
  // A variable set but empty counts as unset.
  if ((tmux != nullptr && *tmux != '\0') || (sty != nullptr && *sty != '\0')) return true;
  const std::string_view t = term != nullptr ? term : "";
  return t.starts_with("screen") || t.starts_with("tmux");
}

// Graphics named by the user are asked about even inside a multiplexer, except half blocks, which
// need no answers.
bool NeedsAsking(std::optional<Graphics> named, bool multiplexed) {
  if (!named) return !multiplexed;
  return *named != Graphics::Blocks;
}

// A named choice stands whatever the terminal answered; otherwise kitty graphics go before sixel,
// and half blocks serve when neither was reported.
Graphics ChooseGraphics(std::optional<Graphics> named, bool multiplexed, const Replies& replies) {
  if (named) return *named;
  if (multiplexed) return Graphics::Blocks;
  if (replies.kitty) return Graphics::Kitty;
  if (replies.sixel) return Graphics::Sixel;
  return Graphics::Blocks;
}

}  // namespace terminal
