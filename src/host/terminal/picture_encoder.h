// What draws the emulated PC's pictures on a terminal: colour half blocks, sixel images or
// kitty graphics. The terminal display holds one and sends what it makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fit.h"
#include "pc_watch.h"

namespace terminal {

using present::TerminalFit;
using present::TerminalSize;

class PictureEncoder {
 public:
  virtual ~PictureEncoder() = default;
  // Starts over on a terminal of `size` whose contents are unknown: the next picture
  // clears it to black and is drawn whole.
  virtual void Restart(const TerminalSize& size) = 0;
  // Appends to `out` what brings the terminal from the last picture to `picture` as it
  // shows at virtual time `time_us` (nothing when it already shows that).
  virtual void Encode(const platform::Picture& picture, uint64_t time_us, std::string& out) = 0;
  // Whether it can draw the text mode too (as the VGA shows it), not only mode 13h.
  virtual bool DrawsText() const = 0;
  // What removes the pictures it drew, sent on the alternate screen before it is given
  // back; safe to send in the middle of a picture cut short.
  virtual std::string_view Erase() const = 0;
  // Where the pictures go on the terminal it was last restarted for.
  virtual const TerminalFit& fit() const = 0;
};

// The synchronized update brackets around each picture: the terminal shows it whole.
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// Black where no picture is: the background set to black, the screen erased with it.
inline constexpr std::string_view kClearToBlack = "\x1b[0;48;5;16m\x1b[2J";

// "\x1b[ROW;COLUMNH", counted from 0.
void AppendCursorTo(int row, int column, std::string& out);
void AppendDecimal(int value, std::string& out);

}  // namespace terminal
