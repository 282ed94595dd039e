#include "sixel_encoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace terminal {
namespace {

// P2 = 1: the pixels an image leaves at zero keep what is under them, so that an image
// may start above its first row and left of its first column.
constexpr std::string_view kSixelBegin = "\x1bP0;1;0q";
constexpr std::string_view kStringEnd = "\x1b\\";
// Colour registers shared by every image (xterm gives each image its own otherwise),
// and xterm's own default given back.
constexpr std::string_view kSharedRegisters = "\x1b[?1070l";
constexpr std::string_view kErase = "\x1b\\\x1b[0m\x1b[2J\x1b[?1070h";

int32_t DacColour(const platform::DacImage& dac, int i) {
  return ((dac[3 * i] & 0x3F) << 12) | ((dac[3 * i + 1] & 0x3F) << 6) | (dac[3 * i + 2] & 0x3F);
}

// `count` sixels of `code`, as a repeat when that is shorter.
void AppendRun(char code, int count, std::string& out) {
  if (count > 3) {
    out += '!';
    AppendDecimal(count, out);
    out += code;
  } else {
    out.append(static_cast<size_t>(count), code);
  }
}

}  // namespace

void AppendDecimal(int value, std::string& out) {
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void AppendCursorTo(int row, int column, std::string& out) {
  out += "\x1b[";
  AppendDecimal(row + 1, out);
  out += ';';
  AppendDecimal(column + 1, out);
  out += 'H';
}

void SixelEncoder::Restart(const TerminalSize& size) {
  placement_ = PlacementFor(size);
  shown_.clear();
  registers_.fill(kUnknown);
  clear_ = true;
  bits_.assign(static_cast<size_t>(256) * placement_.width, 0);
  first_.fill(-1);
}

std::string_view SixelEncoder::Erase() const { return kErase; }

void SixelEncoder::Encode(const platform::Picture& picture, std::string& out) {
  const int w = placement_.width, h = placement_.height;
  scaled_.Make(picture, w, h);
  const uint8_t* pixels = scaled_.image().pixels.data();
  const platform::DacImage& dac = *picture.dac;

  // Colours whose register no longer holds what the DAC does: every band showing one is
  // drawn again, whether or not the terminal recolours what it drew with it.
  std::array<bool, 256> stale{};
  bool any_stale = false;
  for (int i = 0; i < 256; ++i) {
    stale[i] = registers_[i] != kUnknown && registers_[i] != DacColour(dac, i);
    any_stale = any_stale || stale[i];
  }
  const int bands = (h + kBand - 1) / kBand;
  dirty_.assign(static_cast<size_t>(bands), 0);
  bool any_dirty = false;
  for (int b = 0; b < bands; ++b) {
    const size_t from = static_cast<size_t>(b) * kBand * w;
    const size_t size = static_cast<size_t>(std::min(kBand, h - b * kBand)) * w;
    bool dirty = shown_.empty() || std::memcmp(pixels + from, shown_.data() + from, size) != 0;
    for (size_t k = 0; !dirty && any_stale && k < size; ++k) dirty = stale[pixels[from + k]];
    dirty_[b] = dirty;
    any_dirty = any_dirty || dirty;
  }
  if (!any_dirty && !clear_) return;

  out += kSyncBegin;
  if (clear_) {
    out += kClearToBlack;
    out += kSharedRegisters;
    clear_ = false;
  }
  // The changed bands go as whole rows of cells, each run of them one image: an image
  // that started inside a cell would hide what its blank rows cover in some terminals
  // (xterm puts a new image in place of an older one at the same cell).
  const int ch = placement_.cell_height, top = placement_.row * ch + placement_.y_offset;
  const int cells = (top + h - 1) / ch + 1;
  dirty_cells_.assign(static_cast<size_t>(cells), 0);
  for (int b = 0; b < bands; ++b) {
    if (!dirty_[b]) continue;
    const int last_row = std::min(b * kBand + kBand, h) - 1;
    for (int c = (top + b * kBand) / ch; c <= (top + last_row) / ch; ++c) dirty_cells_[c] = 1;
  }
  for (int c = 0; c < cells;) {
    if (!dirty_cells_[c]) {
      ++c;
      continue;
    }
    int end = c;
    while (end < cells && dirty_cells_[end]) ++end;
    EncodeRows(std::max(c * ch - top, 0), std::min(end * ch - top, h), dac, out);
    c = end;
  }
  out += kSyncEnd;
  shown_.assign(pixels, pixels + static_cast<size_t>(w) * h);
}

void SixelEncoder::EncodeRows(int first, int end, const platform::DacImage& dac, std::string& out) {
  const int w = placement_.width;
  const int top = placement_.row * placement_.cell_height + placement_.y_offset + first;
  const int lead = top % placement_.cell_height;  // image rows above the first picture row
  AppendCursorTo(top / placement_.cell_height, placement_.column, out);
  out += kSixelBegin;
  out += "\"1;1;";
  AppendDecimal(placement_.x_offset + w, out);
  out += ';';
  AppendDecimal(lead + end - first, out);

  const uint8_t* pixels = scaled_.image().pixels.data();
  for (int band_top = first - lead; band_top < end; band_top += kBand) {
    if (band_top > first - lead) out += '-';
    const uint8_t* rows[kBand];
    for (int j = 0; j < kBand; ++j) {
      const int y = band_top + j;
      rows[j] = y >= first && y < end ? pixels + static_cast<size_t>(y) * w : nullptr;
    }
    EncodeBand(rows, dac, out);
  }
  out += kStringEnd;
}

void SixelEncoder::EncodeBand(const uint8_t* const rows[kBand], const platform::DacImage& dac, std::string& out) {
  const int w = placement_.width;
  used_.clear();
  for (int j = 0; j < kBand; ++j) {
    const uint8_t* row = rows[j];
    if (row == nullptr) continue;
    const uint8_t bit = static_cast<uint8_t>(1 << j);
    for (int x = 0; x < w;) {
      const uint8_t c = row[x];
      int run_end = x + 1;
      while (run_end < w && row[run_end] == c) ++run_end;
      uint8_t* bits = bits_.data() + static_cast<size_t>(c) * w;
      if (first_[c] < 0) {
        used_.push_back(c);
        first_[c] = x;
        last_[c] = run_end - 1;
      } else {
        first_[c] = std::min(first_[c], x);
        last_[c] = std::max(last_[c], run_end - 1);
      }
      for (int k = x; k < run_end; ++k) bits[k] |= bit;
      x = run_end;
    }
  }
  for (size_t n = 0; n < used_.size(); ++n) {
    const uint8_t c = used_[n];
    if (n > 0) out += '$';
    out += '#';
    AppendDecimal(c, out);
    if (const int32_t colour = DacColour(dac, c); registers_[c] != colour) {
      out += ";2;";
      AppendDecimal(SixelPercent(dac[3 * c]), out);
      out += ';';
      AppendDecimal(SixelPercent(dac[3 * c + 1]), out);
      out += ';';
      AppendDecimal(SixelPercent(dac[3 * c + 2]), out);
      registers_[c] = colour;
    }
    if (const int skip = placement_.x_offset + first_[c]; skip > 0) AppendRun('?', skip, out);
    uint8_t* bits = bits_.data() + static_cast<size_t>(c) * w;
    char code = static_cast<char>('?' + bits[first_[c]]);
    int count = 0;
    for (int x = first_[c]; x <= last_[c]; ++x) {
      const char next = static_cast<char>('?' + bits[x]);
      bits[x] = 0;
      if (next == code) {
        ++count;
        continue;
      }
      AppendRun(code, count, out);
      code = next;
      count = 1;
    }
    AppendRun(code, count, out);
    first_[c] = -1;
  }
}

}  // namespace terminal
