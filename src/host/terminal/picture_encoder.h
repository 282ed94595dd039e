// What draws the emulated PC's pictures on a terminal: colour half blocks, sixel images or
// kitty graphics. The terminal display holds one and sends what it makes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "escapes.h"
#include "fit.h"
#include "pc_watch.h"

namespace terminal {

using present::TerminalFit;
using present::TerminalSize;

// The rows of cells a picture laid out on `fit` is in, counted from the one its first row
// is in: how many, and the one its row `y` is in.
inline int CellRows(const TerminalFit& fit) { return (fit.area.y + fit.area.h - 1) / fit.cell_height - fit.row() + 1; }
inline int CellRowOf(const TerminalFit& fit, int y) { return (fit.area.y + y) / fit.cell_height - fit.row(); }

// Calls f(first, end) for each run of the rows of cells marked in `marked` (CellRows(fit)
// of them), top to bottom, with the picture rows [first, end) the run holds.
template <typename F>
void ForEachCellRun(const TerminalFit& fit, const std::vector<uint8_t>& marked, F&& f) {
  const int cells = static_cast<int>(marked.size());
  for (int c = 0; c < cells;) {
    if (!marked[c]) {
      ++c;
      continue;
    }
    int end = c;
    while (end < cells && marked[end]) ++end;
    f(std::max((fit.row() + c) * fit.cell_height - fit.area.y, 0),
      std::min((fit.row() + end) * fit.cell_height - fit.area.y, fit.area.h));
    c = end;
  }
}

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
