/*
 * Builds bitmap headers and packed bitmaps field by field with the little-endian writers, so the
 * bytes don't depend on the compiler's struct layout.
 */
#include "tests/common/dib.h"

namespace mdtest {

// Rounds the row's bits up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
// = 3 units, 12 bytes.
std::uint32_t DibStride(std::int32_t width, std::uint16_t bits) {
  return (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
}

Bytes DibInfo(const DibHeader& h) {
  Bytes b;
  b.reserve(40);
  for (std::uint32_t v : {40u, static_cast<std::uint32_t>(h.width), static_cast<std::uint32_t>(h.height)}) PutLe32(b, v);
  PutLe16(b, h.planes);
  PutLe16(b, h.bits);
  for (std::uint32_t v : {h.compression, h.sizeImage, 0u, 0u, h.clrUsed, h.clrImportant}) PutLe32(b, v);
  return b;
}

Bytes DibCoreInfo(std::uint16_t width, std::uint16_t height, std::uint16_t bits) {
  Bytes b;
  PutLe32(b, 12);
  for (std::uint16_t v : {width, height, std::uint16_t{1}, bits}) PutLe16(b, v);
  return b;
}

// Nothing checks the table or rows against the header, so the caller must make them agree.
Bytes PackedDib(const DibHeader& h, const Bytes& table, const Bytes& rows) {
  Bytes b = DibInfo(h);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

}  // namespace mdtest
