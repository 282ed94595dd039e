#include "crc32.h"

#include <array>
#include <cstring>

namespace host {
namespace {

// Sixteen bytes a step through sixteen tables ("slicing by 16"), made at the first call:
// only a traced run needs them, and kept in the program they would add their 16 KiB to
// the web page.
using Tables = std::array<std::array<uint32_t, 256>, 16>;

// tables[k][b]: the CRC of byte b followed by k zero bytes.
Tables MakeTables() {
  Tables tables{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    tables[0][b] = c;
  }
  for (int k = 1; k < 16; ++k) {
    for (uint32_t b = 0; b < 256; ++b) tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
  }
  return tables;
}

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);  // little-endian, as x86-64 and WebAssembly are
  return w;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  static const Tables t = MakeTables();
  uint32_t c = 0xFFFFFFFFu;
  for (; size >= 16; size -= 16, data += 16) {
    const uint32_t a = Word(data) ^ c, b = Word(data + 4), d = Word(data + 8), e = Word(data + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
        t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^
        t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^ t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^
        t[0][e >> 24];
  }
  for (; size > 0; --size, ++data) c = (c >> 8) ^ t[0][(c ^ *data) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}

}  // namespace host
