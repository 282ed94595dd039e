#include "scale_blit.h"

#include <algorithm>
#include <cstring>

#include "wide_stores.h"

namespace render {
namespace {

// The shortest runs, on average over a row, that are copied as runs: shorter ones cost
// more in their ends than their pixels do one by one.
constexpr uint32_t kShortestRuns = 8;

// `n` bytes in blocks of kN, n >= kN, the last block ending at n: it overlaps the one
// before it unless n is a multiple of kN.
template <uint32_t kN>
[[gnu::always_inline]] inline void CopyBlocks(uint8_t* __restrict to, const uint8_t* __restrict from, uint32_t n) {
  for (uint32_t i = 0; i + kN < n; i += kN) std::memcpy(to + i, from + i, kN);
  std::memcpy(to + n - kN, from + n - kN, kN);
}

[[gnu::always_inline]] inline void CopyRun(uint8_t* __restrict to, const uint8_t* __restrict from, uint32_t n) {
  if (n >= 32) {
    CopyBlocks<32>(to, from, n);
  } else if (n >= 16) {
    CopyBlocks<16>(to, from, n);
  } else if (n >= 8) {
    CopyBlocks<8>(to, from, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// `height` rows of `width` samples (`stride` apart) over the frame from `dest` on, each
// sample that is not 0 in place of the pixel under it. Run with the widest stores to be had.
[[gnu::always_inline]] inline void LaySamples(const uint8_t* samples, uint32_t stride, uint32_t width, uint32_t height,
                                              uint8_t* dest) {
  for (uint32_t k = 0; k < height; ++k) {
    uint8_t* __restrict row = dest + platform::kGraphicsWidth * k;
    const uint8_t* __restrict from = samples + k * stride;
    for (uint32_t j = 0; j < width; ++j) {
      const uint8_t under = row[j];  // read whatever the sample, so that rows go whole
      row[j] = from[j] != 0 ? from[j] : under;
    }
  }
}

}  // namespace

void ScaleBlitter::MapColumns(uint32_t dest_w) {
  dest_w_ = dest_w;
  const uint32_t x_step = (uint32_t{src_w_} << 16) / dest_w;
  const uint32_t mapped = std::min<uint32_t>(dest_w, platform::kGraphicsWidth);
  for (uint32_t j = 0; j < mapped; ++j) columns_[j] = static_cast<uint8_t>((j * x_step) >> 16);
  // A run ends where the next column does not take the next source column.
  run_count_ = 0;
  uint32_t first = 0;
  for (uint32_t j = 1; j <= mapped; ++j) {
    if (j == mapped || columns_[j] != columns_[j - 1] + 1) {
      runs_[run_count_++] = Run{static_cast<uint16_t>(first), static_cast<uint16_t>(j - first), columns_[first]};
      first = j;
    }
  }
}

void ScaleBlitter::MapRows(uint32_t dest_h) {
  dest_h_ = dest_h;
  const uint32_t y_step = (uint32_t{src_h_} << 16) / dest_h;
  const uint32_t mapped = std::min<uint32_t>(dest_h, platform::kGraphicsHeight);
  uint32_t accumulator = 0;
  for (uint32_t k = 0; k < mapped; ++k, accumulator += y_step) {
    row_starts_[k] = static_cast<uint16_t>((accumulator >> 16) * src_w_);
  }
}

void ScaleBlitter::Sample(uint32_t visible_w, uint32_t visible_h) {
  sampled_ = true;
  visible_w_ = visible_w;
  visible_h_ = visible_h;
  stride_ = (visible_w + kLayStep - 1) / kLayStep * kLayStep;
  uint32_t runs = 0;  // those that can be seen, the last cut at the frame's edge
  while (runs < run_count_ && runs_[runs].first < visible_w) ++runs;
  Run last = runs_[runs - 1];
  last.length = static_cast<uint16_t>(std::min<uint32_t>(last.length, visible_w - last.first));
  const bool by_runs = runs * kShortestRuns <= visible_w;
  uint8_t* out = samples_.data();
  for (uint32_t k = 0; k < visible_h; ++k, out += stride_) {
    std::memset(out + stride_ - kLayStep, 0, kLayStep);  // the padding, and samples to come
    const uint8_t* const row = source_ + row_starts_[k];
    if (by_runs) {
      for (uint32_t r = 0; r + 1 < runs; ++r) CopyRun(out + runs_[r].first, row + runs_[r].from, runs_[r].length);
      CopyRun(out + last.first, row + last.from, last.length);
    } else {
      for (uint32_t j = 0; j < visible_w; ++j) out[j] = row[columns_[j]];
    }
  }
}

void ScaleBlitter::ScaleBlit(uint8_t* screen, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  if (x2 < x1 || y2 < y1 || src_w_ == 0 || src_h_ == 0) return;
  if (x1 >= platform::kGraphicsWidth || y1 >= platform::kGraphicsHeight) return;
  const uint32_t dest_w = uint32_t{x2} - x1 + 1;
  const uint32_t dest_h = uint32_t{y2} - y1 + 1;
  if (dest_w != dest_w_) {
    MapColumns(dest_w);
    sampled_ = false;
  }
  if (dest_h != dest_h_) {
    MapRows(dest_h);
    sampled_ = false;
  }
  const uint32_t visible_w = std::min<uint32_t>(dest_w, platform::kGraphicsWidth - x1);
  const uint32_t visible_h = std::min<uint32_t>(dest_h, platform::kGraphicsHeight - y1);
  if (!sampled_ || visible_w != visible_w_ || visible_h != visible_h_) Sample(visible_w, visible_h);
  // Rows laid whole steps of the widest stores, up to the stride, where the frame's row
  // has room: the samples past the box are 0, so those pixels keep what they hold.
  const uint32_t lay_w = x1 + stride_ <= platform::kGraphicsWidth ? stride_ : visible_w;
  uint8_t* const dest = screen + platform::kGraphicsWidth * y1 + x1;
  WithWidestStores([&] { LaySamples(samples_.data(), stride_, lay_w, visible_h, dest); });
}

}  // namespace render
