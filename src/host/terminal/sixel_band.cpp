#include "sixel_band.h"

#include <algorithm>
#include <cstring>

#include "pc_watch.h"

namespace terminal {
namespace {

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

}  // namespace

void SixelBand::Resize(int width, int dot, int x_offset) {
  dot_ = dot;
  dots_ = width / dot;
  x_offset_ = x_offset;
  scattered_ = kScatteredPixels * width / platform::kGraphicsWidth;
  bits_.assign(static_cast<size_t>(256) * dots_, 0);
  first_.fill(-1);
}

void SixelBand::Encode(const uint8_t* const rows[kSixelBand], SixelRegisters& registers, std::string& out) {
  registers_ = &registers;
  // The band is worked on a dot at a time, each dot_ columns wide.
  const int w = dots_, step = dot_;
  used_.clear();
  valid_ = 0;
  for (int j = 0; j < kSixelBand; ++j) {
    const uint8_t* row = rows[j];
    if (row == nullptr) continue;
    const uint8_t bit = static_cast<uint8_t>(1 << j);
    valid_ |= bit;
    for (int x = 0; x < w;) {
      const uint8_t c = row[x];
      int run_end = x + 1;
      while (run_end < w && row[run_end] == c) ++run_end;
      uint8_t* bits = bits_.data() + static_cast<size_t>(c) * dots_;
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
    const int32_t colour = registers.Wanted(c);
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
  if (search_left_ > 0 && ImproveOrder(best_order_)) {
    layout_.clear();
    Layout(best_order_, best_shares_, layout_);
    if (layout_.size() < best_.size()) best_.swap(layout_);
  }
  out += best_;

  for (const uint8_t c : used_) {
    registers.Defined(c);
    std::memset(bits_.data() + static_cast<size_t>(c) * dots_ + first_[c], 0,
                static_cast<size_t>(last_[c] - first_[c] + 1));
    first_[c] = -1;
  }
}

void SixelBand::AppendSelect(uint8_t colour, std::string& out) {
  terminal::AppendSelect(colour, !registers_->Held(colour) && !selected_[colour], registers_->Wanted(colour), out);
  selected_[colour] = true;
}

void SixelBand::PassRuns(uint8_t colour, int from) {
  const uint8_t* unpainted = unpainted_.data();
  ForEachRun(
      Own(colour), from, last_[colour] + 1, [unpainted](int x) { return unpainted[x]; },
      [this](int x, int count, int bits) { runs_.push_back({x * dot_, count * dot_, static_cast<uint8_t>(bits)}); });
}

int SixelBand::PassBytes(uint8_t colour, const uint8_t* later, const uint8_t* also) {
  const uint8_t* own = Own(colour);
  search_left_ -= last_[colour] - first_[colour] + 1;
  int bytes = 0, end = -x_offset_;
  ForEachRun(
      own, first_[colour], last_[colour] + 1, [=](int x) { return own[x] | later[x] | also[x]; },
      [&](int x, int count, int bits) {
        if (bits == 0) return;
        bytes += RunBytes(x * dot_ - end) + RunBytes(count * dot_);
        end = (x + count) * dot_;
      });
  return bytes;
}

bool SixelBand::ImproveOrder(std::vector<uint8_t>& order) {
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
  for (size_t i = 0; i < n && moves < kMostMoves && search_left_ > 0;) {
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

void SixelBand::Painted(uint8_t colour) {
  const uint8_t* own = Own(colour);
  uint8_t* unpainted = unpainted_.data();
  for (int x = first_[colour], end = last_[colour]; x <= end; ++x) unpainted[x] &= static_cast<uint8_t>(~own[x]);
}

void SixelBand::Layout(const std::vector<uint8_t>& order, bool share_lines, std::string& out) {
  unpainted_.assign(static_cast<size_t>(dots_), valid_);
  for (const uint8_t c : order) selected_[c] = false;
  runs_.clear();
  if (!share_lines) {
    // One pass a colour, each from the left edge.
    for (size_t n = 0; n < order.size(); ++n) {
      if (n > 0) out += kSixelReturn;
      AppendSelect(order[n], out);
      const size_t first = runs_.size();
      PassRuns(order[n], 0);
      int x = -x_offset_;  // the image's columns left of the picture are blank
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
    if (line > 0) out += kSixelReturn;
    int x = -x_offset_, colour = -1;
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

void SixelBand::Place(const Stretch& s) {
  // After every line that paints one of its pixels, so that the colours painted later
  // stay on top.
  int after = 0;
  for (size_t r = s.first_run; r < s.end_run; ++r) {
    for (int j = 0; j < kSixelBand; ++j) {
      if ((runs_[r].bits >> j & 1) == 0) continue;
      const int* line = line_of_[j].data() + runs_[r].x / dot_;
      int latest = -1;
      for (int k = 0, dots = runs_[r].count / dot_; k < dots; ++k) latest = std::max(latest, line[k]);
      after = std::max(after, latest + 1);
    }
  }
  const int start = s.start, end = s.end, left = -x_offset_;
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
    for (int j = 0; j < kSixelBand; ++j) {
      if (runs_[r].bits >> j & 1) {
        std::fill_n(line_of_[j].begin() + runs_[r].x / dot_, runs_[r].count / dot_, static_cast<int>(best_line));
      }
    }
  }
}

}  // namespace terminal
