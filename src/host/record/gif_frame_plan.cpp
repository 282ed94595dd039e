#include "gif_frame_plan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace record {
namespace {

constexpr uint32_t kNoColour = 0xFF000000u;  // what the canvas shows before the first frame
constexpr uint16_t kKept = 0x100;  // in pixels_: a pixel the canvas shows already

}  // namespace

GifFramePlan::GifFramePlan(int width, int height)
    : width_(width),
      height_(height),
      canvas_(static_cast<size_t>(width) * height, kNoColour),  // every pixel changes at first
      repeats_(static_cast<size_t>(height)) {}

bool GifFramePlan::FindChange(const raster::IndexedImage& image, const std::array<uint32_t, 256>& rgb,
                              present::Rect& rect) {
  // The rectangle around every pixel whose colour changed. A row that repeats the one
  // above, on screen and in the picture (the enlargement repeats rows), is written as
  // that one is.
  int top = -1, bottom = -1, left = width_, right = -1;
  const size_t row_bytes = static_cast<size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* now = &image.pixels[y * row_bytes];
    const uint32_t* was = &canvas_[y * row_bytes];
    repeats_[y] = y > 0 && std::memcmp(now, now - row_bytes, row_bytes) == 0 &&
                  std::memcmp(was, was - row_bytes, row_bytes * sizeof(uint32_t)) == 0;
    if (repeats_[y]) {
      if (bottom == y - 1) bottom = y;
      continue;
    }
    int x0 = 0;
    while (x0 < width_ && rgb[now[x0]] == was[x0]) ++x0;
    if (x0 == width_) continue;
    int x1 = width_ - 1;
    while (rgb[now[x1]] == was[x1]) --x1;
    if (top < 0) top = y;
    bottom = y;
    if (x0 < left) left = x0;
    if (x1 > right) right = x1;
  }
  if (top < 0) return false;
  rect = present::Rect{left, top, right - left + 1, bottom - top + 1};
  return true;
}

bool GifFramePlan::Take(const raster::IndexedImage& image, const std::array<uint32_t, 256>& rgb,
                        const present::Rect& r, std::array<bool, 256>& needed) {
  // Each pixel's DAC entry, marked when the canvas shows its colour already; the
  // colours the changed ones need. The canvas becomes the picture.
  const size_t row_bytes = static_cast<size_t>(width_);
  const size_t w = static_cast<size_t>(r.w);
  pixels_.resize(w * static_cast<size_t>(r.h));
  std::array<bool, 512> seen{};  // each entry, changed (0-255) or kept (256-511)
  uint16_t* out = pixels_.data();
  for (int y = r.y; y < r.y + r.h; ++y, out += w) {
    const uint8_t* now = &image.pixels[static_cast<size_t>(y) * row_bytes + r.x];
    uint32_t* was = &canvas_[static_cast<size_t>(y) * row_bytes + r.x];
    if (repeats_[y]) {  // the row above is in the rectangle too, and done
      std::memcpy(out, out - w, w * sizeof(uint16_t));
      std::memcpy(was, was - row_bytes, w * sizeof(uint32_t));
      continue;
    }
    for (size_t x = 0; x < w; ++x) {
      const uint32_t colour = rgb[now[x]];
      const uint16_t value = static_cast<uint16_t>(now[x] | (colour == was[x] ? kKept : 0));
      out[x] = value;
      seen[value] = true;
      was[x] = colour;
    }
  }
  std::copy_n(seen.begin(), 256, needed.begin());
  return std::find(seen.begin() + 256, seen.end(), true) != seen.end();
}

void GifFramePlan::Code(const GifFrameIndices& indices, GifFrame& frame) {
  // Each pixel's index: a changed one in its colour; one that stays as the transparent
  // index, or (marked) in its colour when the frame has it.
  const int transparent = frame.transparent;
  const std::array<int16_t, 256>& of_entry = indices.of_entry;
  std::array<uint16_t, 512> index;
  for (int i = 0; i < 256; ++i) {
    index[i] = static_cast<uint16_t>(of_entry[i]);
    index[i | kKept] = transparent < 0                          ? static_cast<uint16_t>(of_entry[i])
                       : of_entry[i] == GifFrameIndices::kNone ? static_cast<uint16_t>(transparent)
                                                               : static_cast<uint16_t>(of_entry[i] | kKept);
  }
  symbols_.resize(pixels_.size());
  uint16_t* const pixels = pixels_.data();
  uint8_t* const symbols = symbols_.data();
  const size_t count = pixels_.size();
  // Its runs of one value, and how often the index changes along it.
  uint16_t either = 0;
  size_t changes = 0;
  runs_.clear();
  uint16_t previous = index[pixels[0]];
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t value = index[pixels[i]];
    pixels[i] = value;
    symbols[i] = static_cast<uint8_t>(value);
    either |= value;
    if (value != previous) {
      runs_.push_back({start, i - start});
      start = i;
      changes += static_cast<uint8_t>(value) != static_cast<uint8_t>(previous);
      previous = value;
    }
  }
  runs_.push_back({start, count - start});

  // The frame with every pixel that stays in its colour, or with runs of them
  // transparent where that makes fewer runs. Far fewer runs are coded shorter, about as
  // many are not; in between both are coded and the shorter is kept.
  frame.data.clear();
  const size_t clear_changes = (either & kKept) != 0 ? ClearRunChanges(transparent) : changes;
  const size_t runs = changes + 1, clear_runs = clear_changes + 1;
  const bool opaque = runs * 100 < clear_runs * 108, clear = runs * 100 > clear_runs * 102;
  if (opaque) lzw_.Encode(symbols, count, frame.code_size, indices.used, frame.data);
  if (clear) {
    WriteClearRuns(transparent);
    trial_.clear();
    if (!opaque) {
      lzw_.Encode(symbols, count, frame.code_size, indices.used, frame.data);
    } else if (lzw_.Encode(symbols, count, frame.code_size, indices.used, trial_, frame.data.size())) {
      std::swap(trial_, frame.data);
    }
  }
}

size_t GifFramePlan::ClearRunChanges(int transparent) {
  // Each run of pixels that stay is written in its colour or as the transparent index,
  // whichever changes the index along the frame least often (the transparent one when
  // both do as well). cost[o] counts the changes up to a run when it is written as
  // option o (0: its colour, 1: transparent).
  const uint16_t* pixels = pixels_.data();
  constexpr size_t kNever = std::numeric_limits<size_t>::max();
  for (size_t j = 0; j < runs_.size(); ++j) {
    Run& run = runs_[j];
    const bool may_be_clear = (pixels[run.start] & kKept) != 0;
    for (int o = 1; o >= 0; --o) {
      run.cost[o] = kNever;
      if (o == 1 && !may_be_clear) continue;
      if (j == 0) {
        run.cost[o] = 0;
        continue;
      }
      const Run& before = runs_[j - 1];
      for (int p = 1; p >= 0; --p) {
        if (before.cost[p] == kNever) continue;
        const size_t cost = before.cost[p] + (Symbol(before, p, transparent) != Symbol(run, o, transparent) ? 1 : 0);
        if (cost < run.cost[o]) {
          run.cost[o] = cost;
          run.from[o] = static_cast<uint8_t>(p);
        }
      }
    }
  }
  return std::min(runs_.back().cost[0], runs_.back().cost[1]);
}

void GifFramePlan::WriteClearRuns(int transparent) {
  int option = runs_.back().cost[1] <= runs_.back().cost[0] ? 1 : 0;
  for (size_t j = runs_.size(); j-- > 0;) {
    const Run& run = runs_[j];
    std::memset(&symbols_[run.start], Symbol(run, option, transparent), run.length);
    option = run.from[option];
  }
}

}  // namespace record
