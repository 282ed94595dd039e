// zlib's crc32() for the page: the CRC-32 of ISO 3309 (polynomial 0xEDB88320, reflected,
// inverted before and after), sixteen bytes a step through sixteen tables ("slicing by
// 16").
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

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

const Tables kTables = MakeTables();

uint32_t Word(const Bytef* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);  // little-endian, as WebAssembly is
  return w;
}

}  // namespace

extern "C" uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == nullptr) return 0;
  const Tables& t = kTables;
  uint32_t c = static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
  for (; len >= 16; len -= 16, buf += 16) {
    const uint32_t a = Word(buf) ^ c, b = Word(buf + 4), d = Word(buf + 8), e = Word(buf + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
        t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^
        t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^ t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^
        t[0][e >> 24];
  }
  for (; len > 0; --len, ++buf) c = (c >> 8) ^ t[0][(c ^ *buf) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}
