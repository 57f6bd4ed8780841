// CRC-32 with the reflected polynomial 0xEDB88320, as ZIP and ZMODEM use it:
// the register starts at all ones and the sum is its complement, so
// "123456789" sums to 0xCBF43926. A block followed by its own sum (low byte
// first) leaves kCrc32Residue in the register.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kernel {

inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCrc32Residue = 0xDEBB20E3u;

inline constexpr std::array<std::uint32_t, 256> kCrc32Table = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// The register after one more byte (no final complement).
constexpr std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t b) {
  return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// The register after more bytes (no final complement).
constexpr std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) crc = Crc32Update(crc, b);
  return crc;
}

// The sum of a whole block.
constexpr std::uint32_t Crc32(std::span<const std::uint8_t> bytes) { return ~Crc32Update(kCrc32Start, bytes); }

}  // namespace kernel
