#include "fader.h"

#include "pc_services.h"

namespace console {

void Fader::WaitMs(uint16_t delay_ms) {
  platform::WaitMicroseconds(pc_, uint32_t{delay_ms} * 1000u);  // a refused wait only speeds the fade
}

Fader::Fader(platform::Pc& pc) : pc_(pc) {
  for (int i = 0; i < 256; ++i) {
    writes_[i * 4] = {platform::kDacWriteIndex, static_cast<uint8_t>(i)};
    for (int c = 0; c < 3; ++c) writes_[i * 4 + 1 + c] = {platform::kDacData, 0};
  }
}

void Fader::WritePalette(const PaletteImage& palette) {
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) writes_[i * 4 + 1 + c].value = palette[i * 3 + c];
  }
  pc_.Out(writes_);
}

// Each step lowers (or raises) the whole working palette, then writes it: the DAC gets
// the entries in the same order and with the same values as when each is written as
// soon as it is lowered.
void Fader::FadeOut(uint16_t delay_ms) {
  for (int i = 0; i < 256; ++i) {
    pc_.Out(platform::kDacReadIndex, static_cast<uint8_t>(i));
    for (int c = 0; c < 3; ++c) saved_palette_[i * 3 + c] = pc_.In(platform::kDacData);
  }
  work_palette_ = saved_palette_;
  for (int step = 1; step <= 75; ++step) {
    for (uint8_t& component : work_palette_) component = component != 0 ? component - 1 : 0;
    WritePalette(work_palette_);
    WaitMs(delay_ms);
  }
}

void Fader::FadeIn(uint16_t delay_ms) {
  for (int step = 1; step <= 32; ++step) {
    for (size_t i = 0; i < work_palette_.size(); ++i) {
      work_palette_[i] = work_palette_[i] < saved_palette_[i] ? work_palette_[i] + 1 : work_palette_[i];
    }
    WritePalette(work_palette_);
    WaitMs(delay_ms);
  }
  WritePalette(saved_palette_);
}

}  // namespace console
