// Fades the whole DAC to black in 75 steps and back up to the palette it held, 32 steps
// and a final write. Each step writes the 256 entries with their index, as one run of
// port writes.
#pragma once

#include <array>
#include <cstdint>

#include "pc.h"

namespace console {

using PaletteImage = std::array<uint8_t, 768>;

class Fader {
 public:
  explicit Fader(platform::Pc& pc);

  // Waits `delay_ms` milliseconds on the BIOS wait service, which counts microseconds.
  void WaitMs(uint16_t delay_ms);
  void FadeOut(uint16_t delay_ms);
  void FadeIn(uint16_t delay_ms);

  const PaletteImage& saved_palette() const { return saved_palette_; }
  const PaletteImage& work_palette() const { return work_palette_; }

 private:
  // Writes all 256 entries of `palette` to the DAC, each with its index: the index to
  // the write index port, then red, green and blue to the data port.
  void WritePalette(const PaletteImage& palette);

  platform::Pc& pc_;
  // The run of port writes WritePalette gives: the ports and indices set once, the
  // components written anew for each palette.
  std::array<platform::PortWrite, 256 * 4> writes_;
  PaletteImage saved_palette_{};
  PaletteImage work_palette_{};
};

}  // namespace console
