// The LZW coding of a GIF image's pixels, made for pictures of long runs.
//
// - Strings are walked a run at a time: the strings that add one more of a string's
//   last index to it make a chain, kept in order, so a run is followed in one step.
// - Each string is the longest the table has, or the one that ends where the pixels
//   last change inside it, when the string after that one reaches two pixels further
//   or more (the decoder adds its entry either way, and one it has already is a code
//   spent on nothing, worth it for no less).
// - A full table is not cleared at once: the coder codes the next stretch both with it
//   and with a new table after a clear, and keeps the one that will code the frame in
//   fewer bits, as foreseen from how each codes the stretch's second half (the new one
//   has learnt by then). A full table kept goes on while it codes as well as it did,
//   and is tried again at once where it does worse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace record {

class GifLzw {
 public:
  static constexpr int kMaxCodes = 4096;  // codes of 12 bits at most
  // The stretch a full table and a new one are tried on.
  static constexpr size_t kTrialPixels = 100000;

  // Appends the image data of `pixels` (`count` indices, each below
  // 1 << min_code_size, min_code_size from 2 to 8): the minimum code size, the codes in
  // sub-blocks of 255 bytes at most, and the empty block that ends them. `used` marks
  // each index the pixels take (it may mark more). False, with `out` as it was, when
  // the data would take more than `limit` bytes.
  bool Encode(const uint8_t* pixels, size_t count, int min_code_size, const std::array<bool, 256>& used,
              std::vector<uint8_t>& out, size_t limit = std::numeric_limits<size_t>::max());

 private:
  struct Chain {
    uint32_t offset;  // in pool
    uint16_t length, capacity;
  };
  // A string table. Its children are found by the frame's own dense numbering of the
  // indices it uses, so that it stays small.
  struct Table {
    std::vector<uint16_t> child;         // child[code * symbols + symbol]: one longer, or 0
    std::vector<uint16_t> chain, place;  // each code's chain and its place in it
    std::vector<uint8_t> last;           // each code's last symbol
    std::vector<Chain> chains;
    std::vector<uint16_t> pool;  // the chains' codes
    int next_code = 0;
    int width = 0;
  };
  struct Code {
    uint16_t code;
    uint8_t width;
  };
  // The longest string of the table the pixels from `at` begin with.
  struct Match {
    size_t length = 0;
    uint16_t code = 0;
    size_t shorter = 0;  // where the pixels last change inside it (0: nowhere)
    uint16_t shorter_code = 0;
  };

  void Start(Table& table) const;
  static void NewChain(Table& table, size_t code);
  // Adds the code one `symbol` longer than `code`.
  void Add(Table& table, size_t code, uint8_t symbol) const;
  Match Longest(const Table& table, size_t at);
  // Codes the pixels from `at` with `table` until `end` is reached or passed, the
  // table fills up, or the codes take more than limit_bits_, adding each to `codes`
  // and its bits to `bits`. Returns where it stopped.
  size_t Run(Table& table, size_t at, size_t end, std::vector<Code>& codes, uint64_t& bits);

  const uint8_t* pixels_ = nullptr;
  size_t count_ = 0;
  uint64_t limit_bits_ = 0;
  int min_code_size_ = 0, symbols_ = 0;
  std::array<bool, 256> used_{};
  std::array<uint8_t, 256> dense_{};  // each index as a dense symbol
  size_t run_start_ = 0, run_end_ = 0;  // the run of equal pixels last found
  Table tables_[2];
  std::vector<Code> codes_, trial_;
  std::vector<uint8_t> bytes_;
};

}  // namespace record
