// The CRC-32 of ISO 3309 (zlib's crc32(), PNG's and gzip's): polynomial 0xEDB88320,
// reflected, inverted before and after.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The CRC-32 of `size` bytes from `data`.
uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace host
