// Mode 13h (and the text mode, as the VGA shows it) as sixel images, exact: every pixel
// drawn with a colour register holding its DAC entry's colour (sixel_registers.h). A frame
// sends only the rows of cells its changed six-row bands are in, each run of them as an
// image of its own, each band laid out short (sixel_band.h). Where the picture widens
// each of the VGA's dots to whole columns, it is worked a dot at a time, each row of the
// picture from the row of dots it shows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture_encoder.h"
#include "sixel_band.h"
#include "sixel_registers.h"
#include "sixel_syntax.h"
#include "vga_raster.h"

namespace terminal {

class SixelEncoder final : public PictureEncoder {
 public:
  // `limit`: the largest image the terminal takes.
  explicit SixelEncoder(present::PixelLimit limit = {}) : limit_(limit) { Restart(TerminalSize{}); }
  void Restart(const TerminalSize& size) override;
  void Encode(const platform::Picture& picture, uint64_t time_us, std::string& out) override;
  bool DrawsText() const override { return true; }
  std::string_view Erase() const override;
  const TerminalFit& fit() const override { return fit_; }

 private:
  // One sixel image of picture rows [first, end), placed at the cell its first row is in.
  void EncodeRows(int first, int end, std::string& out);
  // The registers of picture row `y`: a row of the source, one register a dot.
  const uint8_t* RowOf(int y) const {
    return registers_.data() + static_cast<size_t>(y * source_height_ / fit_.area.h) * source_width_;
  }

  present::PixelLimit limit_;
  TerminalFit fit_;
  raster::Rasterizer rasterizer_;
  SixelRegisters registers_of_;
  SixelBand band_;
  int source_width_ = 0, source_height_ = 0;  // the source: the VGA's dots, or the picture sized
  std::vector<uint8_t> registers_;  // the source as registers
  std::vector<uint8_t> shown_;      // the registers the terminal shows; empty: unknown
  std::vector<uint8_t> changed_;    // per row of the source
  bool clear_ = true;
  std::vector<uint8_t> dirty_cells_;  // per row of cells, from the one the picture starts in
};

}  // namespace terminal
