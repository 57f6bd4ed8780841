// A small Windows bitmap font file (.FNT, version 2): one face of 8 by 10
// pixel cells holding the characters 32 and 33.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mdtest {

inline std::vector<std::uint8_t> MinimalFnt(const std::string& face) {
  constexpr std::size_t kHeader = 118, kTable = 3 * 4, kBits = 3 * 10;
  const std::size_t faceAt = kHeader + kTable + kBits;
  const std::size_t size = faceAt + face.size() + 1;
  std::vector<std::uint8_t> f(size, 0);
  auto put16 = [&f](std::size_t at, unsigned v) {
    f[at] = static_cast<std::uint8_t>(v & 0xFF);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::size_t v) {
    put16(at, static_cast<unsigned>(v & 0xFFFF));
    put16(at + 2, static_cast<unsigned>(v >> 16));
  };
  put16(0, 0x0200);            // version
  put32(2, size);              // file size
  put16(68, 10);               // points
  put16(70, 96);               // vertical resolution
  put16(72, 96);               // horizontal resolution
  put16(74, 8);                // ascent
  put16(83, 400);              // weight
  put16(86, 8);                // pixel width
  put16(88, 10);               // pixel height
  f[90] = 0x30;                // pitch and family
  put16(91, 8);                // average width
  put16(93, 8);                // maximum width
  f[95] = 32;                  // first character
  f[96] = 33;                  // last character
  put16(99, 2);                // bytes a row
  put32(105, faceAt);          // face name
  put32(113, kHeader + kTable);  // bits
  for (unsigned i = 0; i < 3; ++i) {
    put16(kHeader + 4 * i, 8);
    put16(kHeader + 4 * i + 2, static_cast<unsigned>(kHeader + kTable + 10 * i));
  }
  for (std::size_t row = 0; row < 10; ++row) f[kHeader + kTable + 10 + row] = row < 7 ? 0x18 : 0;
  for (std::size_t i = 0; i < face.size(); ++i) f[faceAt + i] = static_cast<std::uint8_t>(face[i]);
  return f;
}

}  // namespace mdtest
