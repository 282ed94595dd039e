#include "plasma.h"

#include <array>
#include <cstring>

#include "wide_stores.h"

namespace render {
namespace {

constexpr uint32_t kEveryByte = 0x01010101u;  // a byte times this is that byte four times
static_assert(Plasma::kBlock == sizeof(uint32_t), "a block's row of pixels is one word");

// Pixel rows 4..199 of `screen` for the phases of this frame, from the tables. Its loop
// stores a whole frame: it is run with the widest stores to be had.
[[gnu::always_inline]] inline void FillBlockRows(uint8_t* screen, const Plasma::Table& wave_table,
                                                 const Plasma::Table& shift_table, const Plasma::StrideTwo& stride_two,
                                                 uint8_t fall_phase, uint8_t rise_phase) {
  uint8_t row_phase = rise_phase;
  for (int r = Plasma::kBlockRows - 1; r >= 1; --r) {  // block row 0 is never drawn
    row_phase = static_cast<uint8_t>(row_phase + 1);
    const uint8_t a = shift_table[static_cast<uint8_t>(fall_phase + r)];
    const uint8_t b = shift_table[row_phase];
    const uint32_t w = wave_table[2 * r] * kEveryByte;
    // Block c reads wave_table[(a + b + 2c) mod 256]: a run of stride_two.
    const uint8_t offset = static_cast<uint8_t>(a + b);
    const uint32_t* wave = &stride_two[offset & 1][offset >> 1];
    uint8_t* line = screen + Plasma::kBlock * platform::kGraphicsWidth * r;
    for (int c = 0; c < Plasma::kBlockColumns; ++c) {
      // In each byte: colour = (wave + w) / 2 + 127. wave + w is at most 254, so no byte
      // carries into the next; the shift's bit from the byte above is masked off.
      const uint32_t colours = (((wave[c] + w) >> 1) & 0x7F7F7F7Fu) + 127 * kEveryByte;
      for (int dy = 0; dy < Plasma::kBlock; ++dy) {
        std::memcpy(line + platform::kGraphicsWidth * dy + Plasma::kBlock * c, &colours, Plasma::kBlock);
      }
    }
  }
}

// sin(x) for 0 <= x < 2 pi, from its Taylor series about 0 or 2 pi, whichever is nearer:
// within 1e-14 of the true value. The tables need far less: of their 512 values before
// rounding, none lies within 5e-4 of a half, so every entry is the one the exact sine
// gives. Worked out here rather than taken from the C library, whose loading would cost
// a headless run more than its whole start-up.
constexpr int kSineTerms = 13;  // after x: x^27 / 27! is below 3e-15 for |x| <= pi

// steps[k - 1] = -1 / ((2k)(2k + 1)): what takes the series' term in x^(2k-1) to the one
// in x^(2k+1).
constexpr std::array<double, kSineTerms> kSineSteps = [] {
  std::array<double, kSineTerms> steps{};
  for (int k = 1; k <= kSineTerms; ++k) steps[k - 1] = -1.0 / ((2.0 * k) * (2.0 * k + 1));
  return steps;
}();

double Sine(double x) {
  constexpr double kPi = 3.14159265358979323846, kTwoPi = 2 * kPi;
  if (x > kPi) x -= kTwoPi;
  const double x2 = x * x;
  double term = x, sum = x;
  for (const double step : kSineSteps) {
    term *= x2 * step;
    sum += term;
  }
  return sum;
}

// `v` rounded to the nearest whole number, halves away from zero (as lround).
long RoundHalfAway(double v) {
  long whole = static_cast<long>(v);  // towards zero
  const double part = v - static_cast<double>(whole);
  if (part >= 0.5) ++whole;
  else if (part <= -0.5) --whole;
  return whole;
}

}  // namespace

void Plasma::BuildWaveTables() {
  for (int i = 0; i < 256; ++i) {
    const double s = Sine(i / 41.0);
    wave_table_[i] = static_cast<uint8_t>(RoundHalfAway(s * 63.0 + 64.0));
    shift_table_[i] = static_cast<uint8_t>(RoundHalfAway(s * 127.0));
  }
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < 128 + kBlockColumns; ++k) stride_two_[p][k] = wave_table_[(2 * k + p) & 255] * kEveryByte;
  }
}

void Plasma::DrawPlasma(uint8_t* screen) {
  fall_phase_ = static_cast<uint8_t>(fall_phase_ - 2);
  rise_phase_ = static_cast<uint8_t>(rise_phase_ + 1);
  WithWidestStores([&] { FillBlockRows(screen, wave_table_, shift_table_, stride_two_, fall_phase_, rise_phase_); });
}

}  // namespace render
