// The sixel terminal's colour registers as the encoder keeps them: per colour, not per
// DAC entry, so entries of one colour share one; a register is defined when a colour
// first needs it and again only when it is given another colour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc_watch.h"

namespace terminal {

class SixelRegisters {
 public:
  SixelRegisters() { Forget(); }
  // The terminal's registers are not known (a screen of its own, started over).
  void Forget() { terminal_.fill(kUnknown); }
  // Gives each colour of the `count` DAC indices at `pixels` a register; `redefined`: the
  // registers given another colour than the terminal holds.
  void Assign(const uint8_t* pixels, size_t count, const platform::DacImage& dac, std::array<bool, 256>& redefined);
  // The register of DAC entry `index`, as last assigned.
  uint8_t Of(uint8_t index) const { return register_of_[index]; }
  // The colour (6 bits a component, red highest) register `r` is to hold.
  int32_t Wanted(uint8_t r) const { return wanted_[r]; }
  // Whether the terminal holds it already.
  bool Held(uint8_t r) const { return terminal_[r] == wanted_[r]; }
  // The terminal was sent it.
  void Defined(uint8_t r) { terminal_[r] = wanted_[r]; }

 private:
  static constexpr int32_t kUnknown = -1;
  std::array<int32_t, 256> terminal_{};     // each register's colour in the terminal, or kUnknown
  std::array<int32_t, 256> wanted_{};       // each register's colour for this picture
  std::array<uint8_t, 256> register_of_{};  // per DAC entry, this picture
};

}  // namespace terminal
