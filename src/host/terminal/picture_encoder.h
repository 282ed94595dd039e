// What draws the emulated PC's pictures on a terminal: colour half blocks, sixel images or
// kitty graphics. The terminal display holds one and sends what it makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "escapes.h"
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
  // back (after what ends a picture cut short: EndOfCut).
  virtual std::string_view Erase() const = 0;
  // Where the pictures go on the terminal it was last restarted for.
  virtual const TerminalFit& fit() const = 0;
};

}  // namespace terminal
