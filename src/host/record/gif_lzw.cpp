#include "gif_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace record {
namespace {

// The end of the run of pixels equal to pixels[at], found eight at a time.
size_t RunEnd(const uint8_t* pixels, size_t at, size_t count) {
  const uint64_t all = 0x0101010101010101u * pixels[at];
  size_t end = at + 1;
  for (; end + 8 <= count; end += 8) {
    uint64_t eight;
    std::memcpy(&eight, pixels + end, 8);
    if (const uint64_t differ = eight ^ all; differ != 0) {
      return end + (std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ)) / 8;
    }
  }
  while (end < count && pixels[end] == pixels[at]) ++end;
  return end;
}

}  // namespace

void GifLzw::NewChain(Table& table, size_t code) {
  constexpr uint16_t kFirstCapacity = 4;
  table.chain[code] = static_cast<uint16_t>(table.chains.size());
  table.place[code] = 0;
  table.chains.push_back({static_cast<uint32_t>(table.pool.size()), 1, kFirstCapacity});
  table.pool.resize(table.pool.size() + kFirstCapacity);
  table.pool[table.chains.back().offset] = static_cast<uint16_t>(code);
}

void GifLzw::Start(Table& table) const {
  const int literals = 1 << min_code_size_;
  table.next_code = literals + 2;
  table.width = min_code_size_ + 1;
  table.child.resize(static_cast<size_t>(kMaxCodes) * symbols_);
  std::fill_n(table.child.begin(), static_cast<size_t>(literals) * symbols_, 0);
  table.chain.resize(kMaxCodes);
  table.place.resize(kMaxCodes);
  table.last.resize(kMaxCodes);
  table.chains.clear();
  table.pool.clear();
  for (int i = 0; i < literals; ++i) {
    if (!used_[i]) continue;
    table.last[i] = dense_[i];
    NewChain(table, static_cast<size_t>(i));
  }
}

void GifLzw::Add(Table& table, size_t code, uint8_t symbol) const {
  const size_t symbols = static_cast<size_t>(symbols_);
  const size_t added = static_cast<size_t>(table.next_code++);
  table.child[code * symbols + symbol] = static_cast<uint16_t>(added);
  std::fill_n(table.child.begin() + static_cast<ptrdiff_t>(added * symbols), symbols, 0);
  table.last[added] = symbol;
  if (symbol != table.last[code]) return NewChain(table, added);
  // One more of the last symbol: the next in the chain, whose end `code` is (a walk
  // stops inside a chain only where the symbol changes, and a shorter string taken
  // instead of the longest is followed by one its table has already).
  Chain& chain = table.chains[table.chain[code]];
  if (chain.length == chain.capacity) {
    const uint32_t moved = static_cast<uint32_t>(table.pool.size());
    table.pool.resize(table.pool.size() + 2u * chain.capacity);
    std::copy_n(table.pool.begin() + chain.offset, chain.length, table.pool.begin() + moved);
    chain.offset = moved;
    chain.capacity = static_cast<uint16_t>(2 * chain.capacity);
  }
  table.chain[added] = table.chain[code];
  table.place[added] = chain.length;
  table.pool[chain.offset + chain.length++] = static_cast<uint16_t>(added);
}

GifLzw::Match GifLzw::Longest(const Table& table, size_t at) {
  const size_t count = count_;
  const uint8_t* pixels = pixels_;
  const size_t symbols = static_cast<size_t>(symbols_);
  const size_t start = at;
  Match match;
  size_t code = pixels[at++];
  while (at < count) {
    const uint8_t symbol = dense_[pixels[at]];
    if (symbol == table.last[code]) {  // along the run, as far as the chain goes
      if (at < run_start_ || at >= run_end_) {
        run_start_ = at;
        run_end_ = RunEnd(pixels, at, count);
      }
      const Chain& chain = table.chains[table.chain[code]];
      const size_t place = table.place[code];
      const size_t to = std::min<size_t>(place + (run_end_ - at), chain.length - 1u);
      if (to == place) break;
      code = table.pool[chain.offset + to];
      at += to - place;
    } else {
      const uint16_t longer = table.child[code * symbols + symbol];
      if (longer == 0) break;
      match.shorter = at - start;
      match.shorter_code = static_cast<uint16_t>(code);
      code = longer;
      ++at;
    }
  }
  match.length = at - start;
  match.code = static_cast<uint16_t>(code);
  return match;
}

size_t GifLzw::Run(Table& table, size_t at, size_t end, std::vector<Code>& codes, uint64_t& bits) {
  const size_t count = count_;
  // The longest string from where the one put ends, found when choosing that one.
  size_t next_at = count;
  Match next;
  while (at < end && bits <= limit_bits_) {
    Match match = at == next_at ? next : Longest(table, at);
    uint16_t code = match.code;
    size_t length = match.length;
    next_at = count;
    if (match.shorter > 0 && at + length < count) {
      next = Longest(table, at + length);
      next_at = at + length;
      // Its entry is one the table has: worth it only for two pixels more or better.
      if (match.shorter + Longest(table, at + match.shorter).length > length + next.length + 1) {
        code = match.shorter_code;
        length = match.shorter;
        next_at = count;
      }
    }
    at += length;
    codes.push_back({code, static_cast<uint8_t>(table.width)});
    bits += static_cast<uint64_t>(table.width);
    if (table.next_code >= (1 << table.width) && table.width < 12) ++table.width;
    if (table.next_code < kMaxCodes && at < count) {
      // The entry the decoder adds: this string and the pixel after it.
      const uint8_t symbol = dense_[pixels_[at]];
      if (table.child[code * static_cast<size_t>(symbols_) + symbol] == 0) {
        Add(table, code, symbol);
      } else {
        ++table.next_code;
      }
      if (table.next_code == kMaxCodes) break;
    }
  }
  return at;
}

bool GifLzw::Encode(const uint8_t* pixels, size_t count, int min_code_size, const std::array<bool, 256>& used,
                    std::vector<uint8_t>& out, size_t limit) {
  pixels_ = pixels;
  count_ = count;
  run_start_ = run_end_ = 0;
  min_code_size_ = min_code_size;
  limit_bits_ = limit < std::numeric_limits<uint64_t>::max() / 8 ? static_cast<uint64_t>(limit) * 8
                                                                 : std::numeric_limits<uint64_t>::max();
  used_ = used;
  symbols_ = 0;
  for (int i = 0; i < 256; ++i) {
    if (used_[i]) dense_[i] = static_cast<uint8_t>(symbols_++);
  }
  const uint16_t clear_code = static_cast<uint16_t>(1 << min_code_size);

  codes_.clear();
  int current = 0;
  Start(tables_[current]);
  codes_.push_back({clear_code, static_cast<uint8_t>(min_code_size + 1)});
  uint64_t bits = codes_.back().width;
  size_t at = Run(tables_[current], 0, count, codes_, bits);
  while (at < count && bits <= limit_bits_) {
    // The table is full: the next stretch with it, and with a new one after a clear,
    // each in two halves.
    const size_t end = std::min(count, at + kTrialPixels), half = at + (end - at) / 2;
    const uint64_t limit_bits = limit_bits_;
    limit_bits_ = std::numeric_limits<uint64_t>::max();
    Table& fresh = tables_[1 - current];
    Start(fresh);
    trial_.clear();
    trial_.push_back({clear_code, 12});
    uint64_t fresh_bits = 12, full_bits = 0;
    const size_t fresh_half = Run(fresh, at, half, trial_, fresh_bits);
    const uint64_t fresh_first_bits = fresh_bits;
    const size_t fresh_at = fresh.next_code < kMaxCodes ? Run(fresh, fresh_half, end, trial_, fresh_bits) : fresh_half;
    const size_t full_start = codes_.size();
    const size_t full_start_at = at;
    const size_t full_half = Run(tables_[current], at, half, codes_, full_bits);
    const uint64_t full_first_bits = full_bits;
    const size_t full_at = Run(tables_[current], full_half, end, codes_, full_bits);
    limit_bits_ = limit_bits;
    // The new table pays for learning in the first half; what it codes like after that
    // goes on to the frame's end, when it has room left to learn. Each side's bits
    // for the rest of the frame are foreseen at its second half's rate, unless the
    // stretch is the frame's end or the new table filled up in it: then a pixel's bits
    // over the stretch are weighed.
    bool clear = fresh_bits * (full_at - at) < full_bits * (fresh_at - at);
    if (end < count && fresh.next_code < kMaxCodes && fresh_at > fresh_half && full_at > full_half) {
      const auto foreseen = [count](uint64_t bits, uint64_t first_bits, size_t half_at, size_t stop_at) {
        const double rate = static_cast<double>(bits - first_bits) / static_cast<double>(stop_at - half_at);
        return static_cast<double>(bits) + rate * static_cast<double>(count - stop_at);
      };
      clear = foreseen(fresh_bits, fresh_first_bits, fresh_half, fresh_at) <
              foreseen(full_bits, full_first_bits, full_half, full_at);
    }
    if (clear) {
      codes_.resize(full_start);
      codes_.insert(codes_.end(), trial_.begin(), trial_.end());
      bits += fresh_bits;
      current = 1 - current;
      at = fresh_at;
      if (tables_[current].next_code < kMaxCodes) at = Run(tables_[current], at, count, codes_, bits);
    } else {
      bits += full_bits;
      at = full_at;
      // It goes on, a part at a time, while it codes about as well as it did there:
      // up to another stretch before the next trial, less where the picture changes.
      const size_t stretch_end = std::min(count, at + kTrialPixels);
      while (at < stretch_end && bits <= limit_bits_) {
        uint64_t part_bits = 0;
        const size_t part_at = Run(tables_[current], at, std::min(count, at + kTrialPixels / 128), codes_, part_bits);
        bits += part_bits;
        const bool worse = part_bits * (full_at - full_start_at) * 4 > full_bits * (part_at - at) * 5;
        at = part_at;
        if (worse) break;
      }
    }
  }
  codes_.push_back({static_cast<uint16_t>(clear_code + 1), static_cast<uint8_t>(tables_[current].width)});
  bits += codes_.back().width;
  const size_t bytes = (bits + 7) / 8;
  if (bits > limit_bits_ || 2 + bytes + (bytes + 254) / 255 > limit) return false;

  bytes_.clear();
  uint64_t packed = 0;
  int packed_bits = 0;
  for (const Code& c : codes_) {
    packed |= static_cast<uint64_t>(c.code) << packed_bits;
    packed_bits += c.width;
    for (; packed_bits >= 8; packed_bits -= 8, packed >>= 8) bytes_.push_back(static_cast<uint8_t>(packed));
  }
  if (packed_bits > 0) bytes_.push_back(static_cast<uint8_t>(packed));
  out.push_back(static_cast<uint8_t>(min_code_size));
  for (size_t i = 0; i < bytes_.size(); i += 255) {
    const size_t block = std::min<size_t>(255, bytes_.size() - i);
    out.push_back(static_cast<uint8_t>(block));
    out.insert(out.end(), bytes_.begin() + static_cast<ptrdiff_t>(i), bytes_.begin() + static_cast<ptrdiff_t>(i + block));
  }
  out.push_back(0);
  return true;
}

}  // namespace record
