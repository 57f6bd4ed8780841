// Device-independent bitmaps as pictures, files and peers hand them over: the
// header and colour table checked, and the rows unpacked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gdi/wingdi.h"

namespace gdi {

// Bytes of one row of a DIB: width pixels of bits each, rounded up to whole
// 32-bit words.
constexpr std::uint64_t DibRowBytes(std::uint64_t width, std::uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// A parsed DIB header and colour table.
struct DibFormat {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  DWORD compression = BI_RGB;
  bool core = false;
  std::size_t headerBytes = 0;
  std::size_t tableBytes = 0;
  std::size_t stride = 0;       // bytes per row of BI_RGB rows
  std::size_t imageBytes = 0;   // BI_RGB: stride x height; RLE: the header's size
  std::vector<COLORREF> colors;     // DIB_RGB_COLORS table
  std::vector<WORD> indexes;        // DIB_PAL_COLORS table
};

// Checks a header and colour table of at most available bytes (SIZE_MAX:
// the caller vouches for the block). nullopt when malformed.
std::optional<DibFormat> ParseDib(const void* info, std::size_t available, UINT usage);
// Unpacks rows of a DIB into colour indexes or RGB values, bottom row
// first: values[(row * width) + x], -1 where an RLE picture left a pixel
// out. bits holds bitsSize bytes (SIZE_MAX: as many as the format needs).
// rows is the number of rows the bits hold (BI_RGB) or the DIB's height (RLE).
std::optional<std::vector<std::int32_t>> UnpackDib(const DibFormat& f, const void* bits,
                                                    std::size_t bitsSize, int rows);

}  // namespace gdi
