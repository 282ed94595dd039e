// The moving dark-blue plasma behind the whole show: 4x4-pixel blocks coloured from two
// sine tables, with two phase bytes that drift every frame.
#pragma once

#include <array>
#include <cstdint>

#include "pc.h"

namespace render {

class Plasma {
 public:
  // The plasma is drawn in square blocks of this many pixels, a row of them across the frame.
  static constexpr int kBlock = 4;
  static constexpr int kBlockColumns = platform::kGraphicsWidth / kBlock;
  static constexpr int kBlockRows = platform::kGraphicsHeight / kBlock;
  using Table = std::array<uint8_t, 256>;
  using StrideTwo = std::array<std::array<uint32_t, 128 + kBlockColumns>, 2>;

  // wave_table()[i] = Round(sin(i/41)*63 + 64); shift_table()[i] = Round(sin(i/41)*127) as a byte.
  void BuildWaveTables();
  // Advances the phases and repaints pixel rows 4..199 of the 320x200 `screen`.
  void DrawPlasma(uint8_t* screen);

  const Table& wave_table() const { return wave_table_; }
  const Table& shift_table() const { return shift_table_; }

 private:
  Table wave_table_{};
  Table shift_table_{};
  // wave_table_ read at every second entry, from an even and from an odd start, each value
  // in all four bytes of a word (a block's four pixels across): stride_two_[p][k] =
  // wave_table_[(2k + p) mod 256] * 01010101h, far enough for a row of kBlockColumns blocks
  // from any start without wrapping.
  StrideTwo stride_two_{};
  uint8_t rise_phase_ = 0;
  uint8_t fall_phase_ = 0;
};

}  // namespace render
