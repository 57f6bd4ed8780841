// Little-endian integers in byte buffers, low byte first, as the DOS and
// Windows formats and this system's own files and packets store them. The
// caller has checked that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kernel {

constexpr std::uint16_t GetLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint32_t GetLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

constexpr void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The same at an offset into a buffer.
constexpr std::uint16_t GetLe16(std::span<const std::uint8_t> b, std::size_t at) { return GetLe16(b.data() + at); }
constexpr std::uint32_t GetLe32(std::span<const std::uint8_t> b, std::size_t at) { return GetLe32(b.data() + at); }
constexpr void PutLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { PutLe16(b.data() + at, v); }
constexpr void PutLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) { PutLe32(b.data() + at, v); }

inline void AppendLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace kernel
