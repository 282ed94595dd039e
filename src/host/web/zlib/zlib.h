// What the page's WebAssembly has of zlib: the one function the program calls from it
// there, the trace's CRC-32 (crc32.cpp), with zlib's own declaration.
#pragma once

typedef unsigned char Bytef;
typedef unsigned int uInt;
typedef unsigned long uLong;

extern "C" uLong crc32(uLong crc, const Bytef* buf, uInt len);
