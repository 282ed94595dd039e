// What the terminal can show, asked of it: the kitty graphics query (and whether it reads
// our shared memory), the cell size in pixels, then the primary device attributes, which
// every terminal answers, so their reply ends the wait. A terminal that has sixel is then
// asked its limits (XTSMGRAPHICS: colour registers, the largest image), kitty never (it
// logs a parse error for them). Nothing is drawn: a terminal that does not know a query
// ignores it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "terminal_settings.h"

namespace terminal {

// The most any terminal has: larger values in a reply are no terminal's, and are ignored.
inline constexpr int kLargestCellSide = 4096;     // pixels a side of a cell
inline constexpr int kLargestWindowSide = 32768;  // pixels a side of a window or an image

struct Replies {
  bool attributes = false;  // the device attributes came
  bool sixel = false;       // ... with 4 among them
  bool kitty = false;       // the kitty query was answered OK
  bool kitty_shared_memory = false;  // ... and so was its shared-memory one
  int cell_width = 0, cell_height = 0;  // from the cell size reply, 0 when none
  int colour_registers = 0;             // from XTSMGRAPHICS, 0 when not told
  int sixel_width = 0, sixel_height = 0;  // the largest sixel image now, 0 when not told
  std::string notes;  // what was ignored as no terminal's, a line for each
};

// Reads the replies in `bytes`, all the terminal sent back so far, into `replies`.
void ReadReplies(std::string_view bytes, Replies& replies);

// Counts the device attributes' answers in what the terminal sends, read after read (an
// answer may come cut across reads). No allocation: safe in a signal handler.
class AttributesCounter {
 public:
  // The answers that `size` bytes at `bytes` complete.
  int Read(const char* bytes, size_t size);

 private:
  int state_ = 0;  // 0: outside; 1: after ESC; 2: after ESC [; 3: in ESC [ ? ...
};

// Waits at most `timeout_ms` for what the terminal on `fd` sends, and reads it into the
// `size` bytes at `buffer`: how many were read; 0 when none came in time, or a signal cut
// the wait or the read short; -1 when the terminal sends no more (closed, or an error).
// No allocation: safe in a signal handler.
ssize_t ReadWithin(int fd, int timeout_ms, char* buffer, size_t size);

// The longest the answer to the device attributes is waited for before the terminal is
// taken to answer nothing: a terminal just opened on a busy machine may take a while.
inline constexpr int kAnswerWaitMs = 3000;

// Asks the terminal on `fd` (its input already unechoed and not line by line) and waits at
// most `wait_ms` for the device attributes. `shared_memory`: ask also whether the
// terminal reads a shared-memory object of ours (removed before this returns, or by the
// terminal signals on any way out). `limits`: ask a sixel terminal its limits.
// `unanswered` counts the device attributes asked and not answered when it returns. An
// end signal stops the asking and the wait is cut to what gives the terminal back.
Replies AskTerminal(int fd, bool shared_memory, bool limits, int wait_ms, int& unanswered);

// Whether the terminal is a multiplexer's (tmux, screen), which shows no pictures of its
// clients unless told to, from the environment's TMUX, STY and TERM (each may be null).
bool InsideMultiplexer(const char* tmux, const char* sty, const char* term);

// Whether the terminal needs asking before `ChooseGraphics` can choose, when `named` is
// the way of drawing named, if any.
bool NeedsAsking(std::optional<Graphics> named, bool multiplexed);

// The one named, if any; else kitty, else sixel, else half blocks, as the terminal answered.
Graphics ChooseGraphics(std::optional<Graphics> named, bool multiplexed, const Replies& replies);

}  // namespace terminal
