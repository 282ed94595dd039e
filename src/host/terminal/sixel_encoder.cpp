#include "sixel_encoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace terminal {
namespace {

// The pictures erased, xterm's own registers for each image given back.
const std::string kErase = std::string(kResetColours) + std::string(kEraseScreen) + std::string(kPrivateRegisters);
// A pass's blanks at least this long end one of its stretches: another colour may be
// painted there on the same line.
constexpr int kStretchGap = 4;
// A colour with no more pixels in a band than this many, times the columns each of 320
// dots across takes, is taken as scattered: the logo's edges, its anti-aliased greys. (A
// band is six rows high at every scale: only the width gives it more pixels.)
constexpr int kScatteredPixels = 19;
// The order search: a colour is slid past at most this many colours whose dots meet
// its own, and no further once its passes cost this many bytes more than at its best
// place; a band's colours are moved at most this many times.
constexpr int kMostMet = 8, kGiveUp = 8;
constexpr size_t kMostMoves = 20;

int32_t DacColour(const platform::DacImage& dac, int i) {
  return ((dac[3 * i] & 0x3F) << 12) | ((dac[3 * i + 1] & 0x3F) << 6) | (dac[3 * i + 2] & 0x3F);
}

int Digits(int value) { return value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1; }

// The bytes of `count` sixels of one kind, as AppendRun writes them.
int RunBytes(int count) { return count > 3 ? 2 + Digits(count) : count; }

int SelectBytes(int colour) { return 1 + Digits(colour); }

// The runs of a pass over columns [from, stop), each as long as one sixel can be: it must
// hold the pass's own bits of every column it spans and may hold the bits `allowed(x)`
// still to be painted over (which hold the own bits). emit(x, count, bits) for each.
template <class Allowed, class Emit>
void ForEachRun(const uint8_t* own, int from, int stop, Allowed allowed, Emit emit) {
  for (int x = from; x < stop;) {
    int bits = own[x], still = allowed(x);
    int y = x + 1;
    for (; y < stop; ++y) {
      const int more = bits | own[y], next = still & allowed(y);
      if ((more & ~next) != 0) break;
      bits = more;
      still = next;
    }
    emit(x, y - x, bits);
    x = y;
  }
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

void SixelEncoder::Restart(const TerminalSize& size) {
  fit_ = present::PixelFit(size, limit_);
  scattered_ = kScatteredPixels * fit_.area.w / platform::kGraphicsWidth;
  shown_.clear();
  terminal_.fill(kUnknown);
  clear_ = true;
  bits_.assign(static_cast<size_t>(256) * fit_.area.w, 0);
  first_.fill(-1);
}

std::string_view SixelEncoder::Erase() const { return kErase; }

void SixelEncoder::AssignRegisters(const std::vector<uint8_t>& pixels, const platform::DacImage& dac,
                                   std::array<bool, 256>& redefined) {
  std::array<int, 256> count{};  // in dots: a dot's columns are alike
  for (size_t k = 0; k < pixels.size(); k += static_cast<size_t>(dot_)) ++count[pixels[k]];
  // A colour the terminal holds keeps its register; the others take the lowest registers
  // whose colours this picture does not show, the colours of the most pixels first (the
  // fewer digits, the more often a band selects them). Register 0 comes last: mlterm
  // shows its pixels as transparent.
  wanted_ = terminal_;
  std::array<bool, 256> kept{};
  std::array<uint8_t, 256> pending;  // DAC entries whose colour no register holds
  int pending_count = 0;
  for (int i = 0; i < 256; ++i) {
    if (count[i] == 0) continue;
    const auto held = std::find(wanted_.begin(), wanted_.end(), DacColour(dac, i));
    if (held != wanted_.end()) {
      register_of_[i] = static_cast<uint8_t>(held - wanted_.begin());
      kept[register_of_[i]] = true;
    } else {
      pending[pending_count++] = static_cast<uint8_t>(i);
    }
  }
  std::stable_sort(pending.begin(), pending.begin() + pending_count,
                   [&](uint8_t a, uint8_t b) { return count[a] > count[b]; });
  redefined.fill(false);
  int next = 1;
  for (int n = 0; n < pending_count; ++n) {
    const int i = pending[n];
    const int32_t colour = DacColour(dac, i);
    int r = -1;
    for (int k = 0; k < n && r < 0; ++k) {
      if (DacColour(dac, pending[k]) == colour) r = register_of_[pending[k]];
    }
    if (r < 0) {
      while (next < 256 && kept[next]) ++next;
      r = next < 256 ? next : 0;  // free then: no more colours than DAC entries
      kept[r] = true;
      redefined[r] = terminal_[r] != kUnknown;
      wanted_[r] = colour;
    }
    register_of_[i] = static_cast<uint8_t>(r);
  }
}

void SixelEncoder::Encode(const platform::Picture& picture, uint64_t time_us, std::string& out) {
  const int w = fit_.area.w, h = fit_.area.h;
  const raster::IndexedImage& dots = rasterizer_.Dots(picture, time_us);
  const std::vector<uint8_t>& pixels = rasterizer_.Sized(dots, w, h).pixels;
  dot_ = w % dots.width == 0 ? w / dots.width : 1;
  dots_ = w / dot_;
  // Registers given another colour: every band showing one is drawn again, whether or
  // not the terminal recolours what it drew with it.
  std::array<bool, 256> stale;
  AssignRegisters(pixels, *picture.dac, stale);
  const bool any_stale = std::find(stale.begin(), stale.end(), true) != stale.end();
  registers_.resize(pixels.size());
  for (size_t k = 0; k < pixels.size(); ++k) registers_[k] = register_of_[pixels[k]];

  const int bands = (h + kBand - 1) / kBand;
  dirty_.assign(static_cast<size_t>(bands), 0);
  bool any_dirty = false;
  for (int b = 0; b < bands; ++b) {
    const size_t from = static_cast<size_t>(b) * kBand * w;
    const size_t size = static_cast<size_t>(std::min(kBand, h - b * kBand)) * w;
    bool dirty = shown_.empty() || std::memcmp(registers_.data() + from, shown_.data() + from, size) != 0;
    for (size_t k = 0; !dirty && any_stale && k < size; ++k) dirty = stale[registers_[from + k]];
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
  const int ch = fit_.cell_height, top = fit_.area.y;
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
    EncodeRows(std::max(c * ch - top, 0), std::min(end * ch - top, h), out);
    c = end;
  }
  out += kSyncEnd;
  shown_.swap(registers_);
}

void SixelEncoder::EncodeRows(int first, int end, std::string& out) {
  const int w = fit_.area.w;
  const int top = fit_.area.y + first;
  const int lead = top % fit_.cell_height;  // image rows above the first picture row
  AppendCursorTo(top / fit_.cell_height, fit_.column(), out);
  out += kSixelBegin;
  out += "\"1;1;";
  AppendDecimal(fit_.x_offset() + w, out);
  out += ';';
  AppendDecimal(lead + end - first, out);

  for (int band_top = first - lead; band_top < end; band_top += kBand) {
    if (band_top > first - lead) out += '-';
    const uint8_t* rows[kBand];
    for (int j = 0; j < kBand; ++j) {
      const int y = band_top + j;
      rows[j] = y >= first && y < end ? registers_.data() + static_cast<size_t>(y) * w : nullptr;
    }
    EncodeBand(rows, out);
  }
  out += kStringEnd;
}

void SixelEncoder::EncodeBand(const uint8_t* const rows[kBand], std::string& out) {
  // The band is worked on a dot at a time, each dot_ columns wide.
  const int w = dots_, step = dot_;
  used_.clear();
  valid_ = 0;
  for (int j = 0; j < kBand; ++j) {
    const uint8_t* row = rows[j];
    if (row == nullptr) continue;
    const uint8_t bit = static_cast<uint8_t>(1 << j);
    valid_ |= bit;
    for (int x = 0; x < w;) {
      const uint8_t c = row[x * step];
      int run_end = x + 1;
      while (run_end < w && row[run_end * step] == c) ++run_end;
      uint8_t* bits = bits_.data() + static_cast<size_t>(c) * fit_.area.w;
      if (first_[c] < 0) {
        used_.push_back(c);
        first_[c] = x;
        last_[c] = run_end - 1;
        pixel_count_[c] = 0;
      } else {
        first_[c] = std::min(first_[c], x);
        last_[c] = std::max(last_[c], run_end - 1);
      }
      for (int k = x; k < run_end; ++k) bits[k] |= bit;
      pixel_count_[c] += (run_end - x) * step;
      x = run_end;
    }
  }
  if (used_.empty()) return;

  // Dark to bright and bright to dark: the one suits a field that rises to its middle,
  // the other one that sinks there (and a bright picture over a dark one). Scattered
  // colours come last in either: painted last, each pays for its own few pixels only, and
  // every pass before it may paint over them.
  for (const uint8_t c : used_) {
    const int32_t colour = wanted_[c];
    brightness_[c] = 3 * (colour >> 12) + 6 * ((colour >> 6) & 0x3F) + (colour & 0x3F);
  }
  order_ = used_;
  std::sort(order_.begin(), order_.end(), [&](uint8_t a, uint8_t b) {
    return brightness_[a] != brightness_[b] ? brightness_[a] < brightness_[b] : a < b;
  });
  best_.clear();
  for (int direction = 0; direction < 2; ++direction) {
    trial_ = order_;
    std::stable_partition(trial_.begin(), trial_.end(), [&](uint8_t c) { return !Scattered(c); });
    for (const bool share_lines : {false, true}) {
      layout_.clear();
      Layout(trial_, share_lines, layout_);
      if (best_.empty() || layout_.size() < best_.size()) {
        best_.swap(layout_);
        best_order_ = trial_;
        best_shares_ = share_lines;
      }
    }
    std::reverse(order_.begin(), order_.end());
  }
  // The best of them in an order searched for passes that cost less.
  if (ImproveOrder(best_order_)) {
    layout_.clear();
    Layout(best_order_, best_shares_, layout_);
    if (layout_.size() < best_.size()) best_.swap(layout_);
  }
  out += best_;

  for (const uint8_t c : used_) {
    terminal_[c] = wanted_[c];
    std::memset(bits_.data() + static_cast<size_t>(c) * fit_.area.w + first_[c], 0,
                static_cast<size_t>(last_[c] - first_[c] + 1));
    first_[c] = -1;
  }
}

void SixelEncoder::AppendSelect(uint8_t colour, std::string& out) {
  out += '#';
  AppendDecimal(colour, out);
  if (terminal_[colour] != wanted_[colour] && !selected_[colour]) {
    const int32_t rgb = wanted_[colour];
    out += ";2;";
    AppendDecimal(SixelPercent(static_cast<uint8_t>(rgb >> 12)), out);
    out += ';';
    AppendDecimal(SixelPercent(static_cast<uint8_t>(rgb >> 6)), out);
    out += ';';
    AppendDecimal(SixelPercent(static_cast<uint8_t>(rgb)), out);
  }
  selected_[colour] = true;
}

void SixelEncoder::PassRuns(uint8_t colour, int from) {
  const uint8_t* unpainted = unpainted_.data();
  ForEachRun(
      Own(colour), from, last_[colour] + 1, [unpainted](int x) { return unpainted[x]; },
      [this](int x, int count, int bits) { runs_.push_back({x * dot_, count * dot_, static_cast<uint8_t>(bits)}); });
}

int SixelEncoder::PassBytes(uint8_t colour, const uint8_t* later, const uint8_t* also) const {
  const uint8_t* own = Own(colour);
  int bytes = 0, end = -fit_.x_offset();
  ForEachRun(
      own, first_[colour], last_[colour] + 1, [=](int x) { return own[x] | later[x] | also[x]; },
      [&](int x, int count, int bits) {
        if (bits == 0) return;
        bytes += RunBytes(x * dot_ - end) + RunBytes(count * dot_);
        end = (x + count) * dot_;
      });
  return bytes;
}

bool SixelEncoder::ImproveOrder(std::vector<uint8_t>& order) {
  const size_t n = order.size();
  const int w = dots_;
  later_.assign(static_cast<size_t>(w), 0);
  before_.assign(static_cast<size_t>(w), 0);
  uint8_t* later = later_.data();
  uint8_t* before = before_.data();
  const uint8_t valid = valid_;
  // Each pass's bytes in this order, with the pixels of the colours after it painted later.
  for (size_t k = n; k-- > 0;) {
    const uint8_t c = order[k];
    const uint8_t* own = Own(c);
    pass_bytes_[c] = PassBytes(c, later, own);
    for (int x = first_[c], stop = last_[c]; x <= stop; ++x) later[x] |= own[x];
  }
  const auto any_in = [](const uint8_t* bits, int from, int to) {
    for (int x = from; x <= to; ++x) {
      if (bits[x] != 0) return true;
    }
    return false;
  };
  // Each colour in turn slid later, then earlier, past its neighbours: a swap changes only
  // the two passes, and each only if the other has pixels among its dots. It goes where
  // the passes cost least.
  size_t moves = 0;
  for (size_t i = 0; i < n && moves < kMostMoves;) {
    const uint8_t c = order[i];
    const uint8_t* own = Own(c);
    // later: the pixels of the colours after c.
    const auto reset = [&] {
      for (int x = 0; x < w; ++x) later[x] = static_cast<uint8_t>(valid & ~(before[x] | own[x]));
    };
    const auto meets = [&](uint8_t d) { return first_[d] <= last_[c] && first_[c] <= last_[d]; };
    // Where c goes and what each pass it passes then costs (slid_[colour]).
    int best = 0, best_bytes = pass_bytes_[c];
    size_t to = i;
    reset();
    int change = 0, bytes = pass_bytes_[c], met = 0;
    for (size_t j = i + 1; j < n; ++j) {
      const uint8_t d = order[j];
      const uint8_t* own_d = Own(d);
      for (int x = first_[d], stop = last_[d]; x <= stop; ++x) later[x] &= static_cast<uint8_t>(~own_d[x]);
      slid_[d] = pass_bytes_[d];
      if (!meets(d)) continue;
      if (++met > kMostMet) break;
      const int from = std::max(first_[c], first_[d]), until = std::min(last_[c], last_[d]);
      const int now = any_in(own_d, from, until) ? PassBytes(c, later, own) : bytes;
      if (any_in(own, from, until)) slid_[d] = PassBytes(d, later, own);
      change += slid_[d] - pass_bytes_[d] + now - bytes;
      bytes = now;
      if (change < best) best = change, to = j, best_bytes = bytes;
      if (change > best + kGiveUp) break;
    }
    reset();
    change = 0, bytes = pass_bytes_[c], met = 0;
    for (size_t j = i; j-- > 0;) {
      const uint8_t d = order[j];
      const uint8_t* own_d = Own(d);
      const bool meet = meets(d);
      const int from = std::max(first_[c], first_[d]), until = std::min(last_[c], last_[d]);
      slid_[d] = meet && any_in(own, from, until) ? PassBytes(d, later, own_d) : pass_bytes_[d];
      for (int x = first_[d], stop = last_[d]; x <= stop; ++x) later[x] |= own_d[x];
      if (!meet) continue;
      if (++met > kMostMet) break;
      const int now = any_in(own_d, from, until) ? PassBytes(c, later, own) : bytes;
      change += slid_[d] - pass_bytes_[d] + now - bytes;
      bytes = now;
      if (change < best) best = change, to = j, best_bytes = bytes;
      if (change > best + kGiveUp) break;
    }
    if (to == i) {
      for (int x = first_[c], stop = last_[c]; x <= stop; ++x) before[x] |= own[x];
      ++i;
      continue;
    }
    ++moves;
    for (size_t j = std::min(i, to); j <= std::max(i, to); ++j) pass_bytes_[order[j]] = slid_[order[j]];
    pass_bytes_[c] = best_bytes;
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), c);
    if (to < i) {
      for (int x = first_[c], stop = last_[c]; x <= stop; ++x) before[x] |= own[x];
      ++i;
    }
  }
  return moves > 0;
}

void SixelEncoder::Painted(uint8_t colour) {
  const uint8_t* own = Own(colour);
  uint8_t* unpainted = unpainted_.data();
  for (int x = first_[colour], end = last_[colour]; x <= end; ++x) unpainted[x] &= static_cast<uint8_t>(~own[x]);
}

void SixelEncoder::Layout(const std::vector<uint8_t>& order, bool share_lines, std::string& out) {
  unpainted_.assign(static_cast<size_t>(dots_), valid_);
  for (const uint8_t c : order) selected_[c] = false;
  runs_.clear();
  if (!share_lines) {
    // One pass a colour, each from the left edge.
    for (size_t n = 0; n < order.size(); ++n) {
      if (n > 0) out += '$';
      AppendSelect(order[n], out);
      const size_t first = runs_.size();
      PassRuns(order[n], 0);
      int x = -fit_.x_offset();  // the image's columns left of the picture are blank
      for (size_t r = first; r < runs_.size(); ++r) {
        if (runs_[r].bits == 0) continue;
        AppendRun('?', runs_[r].x - x, out);
        AppendRun(static_cast<char>('?' + runs_[r].bits), runs_[r].count, out);
        x = runs_[r].x + runs_[r].count;
      }
      Painted(order[n]);
    }
    return;
  }

  // Each pass cut into stretches at its longer blanks, each stretch put on the line where
  // it adds the fewest bytes.
  lines_used_ = 0;
  for (std::vector<int>& row : line_of_) row.assign(static_cast<size_t>(dots_), -1);
  for (const uint8_t c : order) {
    size_t r = runs_.size();
    PassRuns(c, first_[c]);
    while (r < runs_.size()) {
      for (; r < runs_.size() && runs_[r].bits == 0; ++r) {
      }
      if (r == runs_.size()) break;
      const size_t first = r;
      for (; r < runs_.size() && (runs_[r].bits != 0 || runs_[r].count < kStretchGap); ++r) {
      }
      // A pass ends with its own bits, and a gap is blanks: no blanks at the end.
      Place({c, first, r, runs_[first].x, runs_[r - 1].x + runs_[r - 1].count});
    }
    Painted(c);
  }
  for (size_t line = 0; line < lines_used_; ++line) {
    if (line > 0) out += '$';
    int x = -fit_.x_offset(), colour = -1;
    for (const Stretch& s : lines_[line]) {
      AppendRun('?', s.start - x, out);
      if (s.colour != colour) AppendSelect(s.colour, out);
      colour = s.colour;
      for (size_t r = s.first_run; r < s.end_run; ++r) {
        AppendRun(static_cast<char>('?' + runs_[r].bits), runs_[r].count, out);
      }
      x = s.end;
    }
  }
}

void SixelEncoder::Place(const Stretch& s) {
  // After every line that paints one of its pixels, so that the colours painted later
  // stay on top.
  int after = 0;
  for (size_t r = s.first_run; r < s.end_run; ++r) {
    for (int j = 0; j < kBand; ++j) {
      if ((runs_[r].bits >> j & 1) == 0) continue;
      const int* line = line_of_[j].data() + runs_[r].x / dot_;
      int latest = -1;
      for (int k = 0, dots = runs_[r].count / dot_; k < dots; ++k) latest = std::max(latest, line[k]);
      after = std::max(after, latest + 1);
    }
  }
  const int start = s.start, end = s.end, left = -fit_.x_offset();
  // A line of its own: a return, the blanks up to it, the colour.
  size_t best_line = lines_used_, best_at = 0;
  int best_cost = 1 + RunBytes(start - left) + SelectBytes(s.colour);
  for (size_t line = static_cast<size_t>(after); line < lines_used_; ++line) {
    const std::vector<Stretch>& on = lines_[line];
    const size_t at =
        std::upper_bound(on.begin(), on.end(), start, [](int x, const Stretch& t) { return x < t.start; }) - on.begin();
    const Stretch* before = at > 0 ? &on[at - 1] : nullptr;
    const Stretch* next = at < on.size() ? &on[at] : nullptr;
    if ((before != nullptr && before->end > start) || (next != nullptr && next->start < end)) continue;
    // The blanks and colour selections that putting it between `before` and `next` adds.
    const int from = before != nullptr ? before->end : left, was = before != nullptr ? before->colour : -1;
    int cost = RunBytes(start - from) + (was != s.colour ? SelectBytes(s.colour) : 0);
    if (next != nullptr) {
      const int to = next->start;
      cost += RunBytes(to - end) + (next->colour != s.colour ? SelectBytes(next->colour) : 0) - RunBytes(to - from) -
              (next->colour != was ? SelectBytes(next->colour) : 0);
    }
    if (cost < best_cost) {
      best_cost = cost;
      best_line = line;
      best_at = at;
    }
  }
  if (best_line == lines_used_) {
    if (lines_.size() == lines_used_) lines_.emplace_back();
    lines_[lines_used_++].clear();
  }
  lines_[best_line].insert(lines_[best_line].begin() + static_cast<std::ptrdiff_t>(best_at), s);
  for (size_t r = s.first_run; r < s.end_run; ++r) {
    for (int j = 0; j < kBand; ++j) {
      if (runs_[r].bits >> j & 1) {
        std::fill_n(line_of_[j].begin() + runs_[r].x / dot_, runs_[r].count / dot_, static_cast<int>(best_line));
      }
    }
  }
}

}  // namespace terminal
