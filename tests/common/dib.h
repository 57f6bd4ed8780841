// Packed device-independent bitmaps built byte by byte: the 40-byte
// header, the colour table, the rows.
#pragma once

#include <cstdint>

#include "tests/common/bytes.h"

namespace mdtest {

// The fields of a 40-byte bitmap header; the rest are zero.
struct DibHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bits = 0;
  std::uint16_t planes = 1;
  std::uint32_t compression = 0;  // BI_RGB
  std::uint32_t sizeImage = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};

// Bytes in a row of width pixels, padded to four.
std::uint32_t DibStride(std::int32_t width, std::uint16_t bits);
// The header, little-endian, as a file or clipboard block holds it.
Bytes DibInfo(const DibHeader& h);
// The 12-byte core header of one plane.
Bytes DibCoreInfo(std::uint16_t width, std::uint16_t height, std::uint16_t bits);
// The header, then the table (four bytes an entry: blue, green, red, 0),
// then the rows as given.
Bytes PackedDib(const DibHeader& h, const Bytes& table, const Bytes& rows);

}  // namespace mdtest
