#include "sixel_encoder.h"

#include <algorithm>
#include <cstring>

namespace terminal {
namespace {

// What the order search of a picture's bands may cost, in dots looked at: as much as the
// show's slowest picture takes at 320x240, where the search has its way everywhere; a
// larger picture's bands once it is spent go without it (some 5 % more bytes), so that
// no picture takes much longer than that to make.
constexpr long kSearchDots = 2'200'000;
// The pictures erased, xterm's own registers for each image given back.
const std::string kErase = std::string(kResetColours) + std::string(kEraseScreen) + std::string(kPrivateRegisters);

}  // namespace

void SixelEncoder::Restart(const TerminalSize& size) {
  fit_ = present::PixelFit(size, limit_);
  shown_.clear();
  registers_of_.Forget();
  clear_ = true;
  source_width_ = source_height_ = 0;
}

std::string_view SixelEncoder::Erase() const { return kErase; }

void SixelEncoder::Encode(const platform::Picture& picture, uint64_t time_us, std::string& out) {
  const int w = fit_.area.w, h = fit_.area.h;
  const raster::IndexedImage& dots = rasterizer_.Dots(picture, time_us);
  // The VGA's dots where the picture widens each to whole columns, else the picture itself.
  const raster::IndexedImage& source = w % dots.width == 0 ? dots : rasterizer_.Sized(dots, w, h);
  if (source.width != source_width_ || source.height != source_height_) {
    source_width_ = source.width;
    source_height_ = source.height;
    const int dot = w / source.width;  // the picture's columns each dot of the source spans
    band_.Resize(w, dot, fit_.x_offset());
    shown_.clear();
  }
  // Registers given another colour: every row showing one is drawn again, whether or not
  // the terminal recolours what it drew with it.
  std::array<bool, 256> stale;
  registers_of_.Assign(source.pixels.data(), source.pixels.size(), *picture.dac, stale);
  const bool any_stale = std::find(stale.begin(), stale.end(), true) != stale.end();
  registers_.resize(source.pixels.size());
  for (size_t k = 0; k < source.pixels.size(); ++k) registers_[k] = registers_of_.Of(source.pixels[k]);
  changed_.assign(static_cast<size_t>(source_height_), 0);
  bool any_changed = false;
  for (int r = 0; r < source_height_; ++r) {
    const size_t from = static_cast<size_t>(r) * source_width_;
    bool changed = shown_.empty() || std::memcmp(registers_.data() + from, shown_.data() + from, source_width_) != 0;
    for (int k = 0; !changed && any_stale && k < source_width_; ++k) changed = stale[registers_[from + k]];
    changed_[r] = changed;
    any_changed = any_changed || changed;
  }
  if (!any_changed && !clear_) return;

  band_.SetSearchBudget(kSearchDots);
  out += kSyncBegin;
  if (clear_) {
    out += kClearToBlack;
    out += kSharedRegisters;
    clear_ = false;
  }
  // The rows of cells that changed rows are in go whole, each run of them one image: an
  // image that started inside a cell would hide what its blank rows cover in some
  // terminals (xterm puts a new image in place of an older one at the same cell).
  dirty_cells_.assign(static_cast<size_t>(CellRows(fit_)), 0);
  for (int y = 0; y < h; ++y) {
    if (changed_[static_cast<size_t>(y * source_height_ / h)]) dirty_cells_[CellRowOf(fit_, y)] = 1;
  }
  ForEachCellRun(fit_, dirty_cells_, [&](int first, int end) { EncodeRows(first, end, out); });
  out += kSyncEnd;
  shown_.swap(registers_);
}

void SixelEncoder::EncodeRows(int first, int end, std::string& out) {
  const int w = fit_.area.w;
  const int top = fit_.area.y + first;
  const int lead = top % fit_.cell_height;  // image rows above the first picture row
  AppendCursorTo(top / fit_.cell_height, fit_.column(), out);
  AppendSixelStart(fit_.x_offset() + w, lead + end - first, out);

  for (int band_top = first - lead; band_top < end; band_top += kSixelBand) {
    if (band_top > first - lead) out += kSixelNextBand;
    const uint8_t* rows[kSixelBand];
    for (int j = 0; j < kSixelBand; ++j) {
      const int y = band_top + j;
      rows[j] = y >= first && y < end ? RowOf(y) : nullptr;
    }
    band_.Encode(rows, registers_of_, out);
  }
  out += kStringEnd;
}

}  // namespace terminal
