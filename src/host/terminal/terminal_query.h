// What the terminal can show, asked of it: the kitty graphics query (and whether it reads
// our shared memory), the cell size in pixels, then the primary device attributes, which
// every terminal answers, so their reply ends the wait. Nothing is drawn: a terminal that
// does not know a query ignores it.
#pragma once

#include <string_view>

#include "terminal_settings.h"

namespace terminal {

struct Replies {
  bool attributes = false;  // the device attributes came
  bool sixel = false;       // ... with 4 among them
  bool kitty = false;       // the kitty query was answered OK
  bool kitty_shared_memory = false;  // ... and so was its shared-memory one
  int cell_width = 0, cell_height = 0;  // from the cell size reply, 0 when none
};

// Reads the replies in `bytes`, all the terminal sent back so far, into `replies`.
void ReadReplies(std::string_view bytes, Replies& replies);

// Asks the terminal on `fd` and waits at most `wait_ms` for the device attributes. The
// terminal's modes are put back as they were. `shared_memory`: ask also whether the
// terminal reads a shared-memory object of ours.
Replies AskTerminal(int fd, bool shared_memory, int wait_ms);

// Whether the terminal is a multiplexer's (tmux, screen), which shows no pictures of its
// clients unless told to, from the environment's TMUX, STY and TERM (each may be null).
bool InsideMultiplexer(const char* tmux, const char* sty, const char* term);

// Whether the terminal needs asking before `ChooseGraphics` can choose, when `named` is
// the way of drawing named, if any.
bool NeedsAsking(std::optional<Graphics> named, bool multiplexed);

// The one named, if any; else kitty, else sixel, else half blocks, as the terminal answered.
Graphics ChooseGraphics(std::optional<Graphics> named, bool multiplexed, const Replies& replies);

}  // namespace terminal
