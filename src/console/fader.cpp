#include "fader.h"

#include "pc_services.h"

namespace console {

void Fader::WaitMs(uint16_t delay_ms) {
  platform::WaitMicroseconds(pc_, uint32_t{delay_ms} * 1000u);  // a refused wait only speeds the fade
}

void Fader::WriteEntry(int entry, const uint8_t* rgb) {
  pc_.Out(platform::kDacWriteIndex, static_cast<uint8_t>(entry));
  pc_.Out(platform::kDacData, rgb[0]);
  pc_.Out(platform::kDacData, rgb[1]);
  pc_.Out(platform::kDacData, rgb[2]);
}

void Fader::FadeOut(uint16_t delay_ms) {
  for (int i = 0; i < 256; ++i) {
    pc_.Out(platform::kDacReadIndex, static_cast<uint8_t>(i));
    for (int c = 0; c < 3; ++c) saved_palette_[i * 3 + c] = pc_.In(platform::kDacData);
  }
  work_palette_ = saved_palette_;
  for (int step = 1; step <= 75; ++step) {
    for (int j = 0; j < 256; ++j) {
      uint8_t* rgb = &work_palette_[j * 3];
      for (int c = 0; c < 3; ++c) {
        if (rgb[c] != 0) --rgb[c];
      }
      WriteEntry(j, rgb);
    }
    WaitMs(delay_ms);
  }
}

void Fader::FadeIn(uint16_t delay_ms) {
  for (int step = 1; step <= 32; ++step) {
    for (int j = 0; j < 256; ++j) {
      uint8_t* rgb = &work_palette_[j * 3];
      const uint8_t* target = &saved_palette_[j * 3];
      for (int c = 0; c < 3; ++c) {
        if (rgb[c] < target[c]) ++rgb[c];
      }
      WriteEntry(j, rgb);
    }
    WaitMs(delay_ms);
  }
  for (int i = 0; i < 256; ++i) WriteEntry(i, &saved_palette_[i * 3]);
}

}  // namespace console
