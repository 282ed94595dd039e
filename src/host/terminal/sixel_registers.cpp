#include "sixel_registers.h"

#include <algorithm>

namespace terminal {
namespace {

int32_t DacColour(const platform::DacImage& dac, int i) {
  return ((dac[3 * i] & 0x3F) << 12) | ((dac[3 * i + 1] & 0x3F) << 6) | (dac[3 * i + 2] & 0x3F);
}

}  // namespace

void SixelRegisters::Assign(const uint8_t* pixels, size_t count, const platform::DacImage& dac,
                            std::array<bool, 256>& redefined) {
  std::array<int, 256> used{};
  for (size_t k = 0; k < count; ++k) ++used[pixels[k]];
  // A colour the terminal holds keeps its register; the others take the lowest registers
  // whose colours this picture does not show, the colours of the most pixels first (the
  // fewer digits, the more often a band selects them). Register 0 comes last: mlterm
  // shows its pixels as transparent.
  wanted_ = terminal_;
  std::array<bool, 256> kept{};
  std::array<uint8_t, 256> pending;  // DAC entries whose colour no register holds
  int pending_count = 0;
  for (int i = 0; i < 256; ++i) {
    if (used[i] == 0) continue;
    const auto held = std::find(wanted_.begin(), wanted_.end(), DacColour(dac, i));
    if (held != wanted_.end()) {
      register_of_[i] = static_cast<uint8_t>(held - wanted_.begin());
      kept[register_of_[i]] = true;
    } else {
      pending[pending_count++] = static_cast<uint8_t>(i);
    }
  }
  std::stable_sort(pending.begin(), pending.begin() + pending_count,
                   [&](uint8_t a, uint8_t b) { return used[a] > used[b]; });
  redefined.fill(false);
  int next = 1;
  for (int n = 0; n < pending_count; ++n) {
    const int i = pending[n];
    const int32_t colour = DacColour(dac, i);
    int r = -1;
    for (int k = 0; k < n && r < 0; ++k) {
      if (DacColour(dac, pending[k]) == colour) r = register_of_[pending[k]];
    }
    if (r < 0) {
      while (next < 256 && kept[next]) ++next;
      r = next < 256 ? next : 0;  // free then: no more colours than DAC entries
      kept[r] = true;
      redefined[r] = terminal_[r] != kUnknown;
      wanted_[r] = colour;
    }
    register_of_[i] = static_cast<uint8_t>(r);
  }
}

}  // namespace terminal
