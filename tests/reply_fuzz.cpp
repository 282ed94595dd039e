// libFuzzer: any bytes read as a terminal's replies give replies that hang together (sixel
// only among device attributes, a cell size and a sixel geometry each of two positive
// sides within any terminal's or none, the device attributes counted as they are read:
// the answers that a read cut anywhere counts are those of the whole, and counted where
// the attributes were read), the part of
// them read first detects nothing the whole does not (the query reads the replies again
// after each read and stops at the device attributes), and the sanitizers see no fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal_query.h"

namespace {

bool HangTogether(const terminal::Replies& r) {
  if (r.sixel && !r.attributes) return false;
  if (r.cell_width < 0 || r.cell_height < 0 || r.cell_width > terminal::kLargestCellSide ||
      r.cell_height > terminal::kLargestCellSide) {
    return false;
  }
  if (r.sixel_width < 0 || r.sixel_height < 0 || r.sixel_width > terminal::kLargestWindowSide ||
      r.sixel_height > terminal::kLargestWindowSide || (r.sixel_width > 0) != (r.sixel_height > 0)) {
    return false;
  }
  return r.colour_registers >= 0 && (r.cell_width > 0) == (r.cell_height > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  terminal::Replies whole;
  terminal::ReadReplies(bytes, whole);
  if (!HangTogether(whole)) __builtin_trap();
  // Where the first read ends, chosen by the first byte.
  const size_t cut = size == 0 ? 0 : size * data[0] / 256;
  terminal::Replies part;
  terminal::ReadReplies(bytes.substr(0, cut), part);
  if (!HangTogether(part)) __builtin_trap();
  terminal::AttributesCounter whole_count, cut_count;
  const int answers = whole_count.Read(bytes.data(), size);
  if (cut_count.Read(bytes.data(), cut) + cut_count.Read(bytes.data() + cut, size - cut) != answers) __builtin_trap();
  if (whole.attributes && answers == 0) __builtin_trap();
  const auto within = [](bool a, bool b) { return !a || b; };
  if (!within(part.attributes, whole.attributes) || !within(part.sixel, whole.sixel) ||
      !within(part.kitty, whole.kitty) || !within(part.kitty_shared_memory, whole.kitty_shared_memory) ||
      !within(part.cell_width > 0, whole.cell_width > 0)) {
    __builtin_trap();
  }
  return 0;
}
