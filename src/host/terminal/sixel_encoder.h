// Mode 13h (and the text mode, as the VGA shows it) as sixel images: every pixel drawn
// with the colour register of its own DAC entry, so the picture is exact. A register is
// defined when a picture first uses it and again only after the DAC changed it; a frame
// sends only the rows of cells its changed six-row bands are in, each run of them as an
// image of its own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture_encoder.h"

namespace terminal {

// A 6-bit DAC component as a sixel colour's percentage: (c * 100 + 31) / 63. The 101
// percentages resolve all 64 levels, so the terminal's colour maps back to the DAC's.
constexpr int SixelPercent(uint8_t c) { return ((c & 0x3F) * 100 + 31) / 63; }

class SixelEncoder final : public PictureEncoder {
 public:
  SixelEncoder() { Restart(TerminalSize{}); }
  void Restart(const TerminalSize& size) override;
  void Encode(const platform::Picture& picture, std::string& out) override;
  bool DrawsText() const override { return true; }
  std::string_view Erase() const override;

  const Placement& placement() const { return placement_; }

 private:
  static constexpr int kBand = 6;
  static constexpr int32_t kUnknown = -1;

  // One sixel image of picture rows [first, end), placed at the cell its first row is in.
  void EncodeRows(int first, int end, const platform::DacImage& dac, std::string& out);
  // One band of six image rows; row j is picture row `rows[j]` or none when null.
  void EncodeBand(const uint8_t* const rows[kBand], const platform::DacImage& dac, std::string& out);

  Placement placement_;
  ScaledPicture scaled_;
  std::vector<uint8_t> shown_;               // the indices the terminal shows; empty: unknown
  std::array<int32_t, 256> registers_{};    // each register's colour (18-bit RGB), or kUnknown
  bool clear_ = true;
  std::vector<uint8_t> dirty_;               // per band of the picture
  std::vector<uint8_t> dirty_cells_;         // per row of cells, from the top of the terminal
  // Per band being encoded: the six bits of each colour in each column.
  std::vector<uint8_t> bits_;                // 256 x width
  std::array<int, 256> first_{}, last_{};    // columns each colour spans (first -1: not in the band)
  std::vector<uint8_t> used_;                // colours in the band, in order of first use
};

}  // namespace terminal
