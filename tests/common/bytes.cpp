/*
 * Makes repeatable test bytes, packs and unpacks little-endian numbers in byte vectors, and moves
 * whole files to and from such vectors. The 32-bit forms are built from the 16-bit ones, low word
 * first, so byte order is settled in one place.
 */
#include "tests/common/bytes.h"

#include <fstream>
#include <iterator>

namespace mdtest {

// Takes the top byte of each 32-bit state, because the low bits of such a sequence repeat quickly.
// Seed 1 gives the state 1015568748, so the first byte is 0x3C.
Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes v(n);
  for (std::uint8_t& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return v;
}

void PutLe16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// 0x12345678 is appended as 78 56 34 12.
void PutLe32(Bytes& b, std::uint32_t v) {
  PutLe16(b, static_cast<std::uint16_t>(v));
  PutLe16(b, static_cast<std::uint16_t>(v >> 16));
}

// Grows the vector only when the word does not fit; bytes in a gap before it become zero.
void SetLe16(Bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void SetLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  SetLe16(b, at, static_cast<std::uint16_t>(v));
  SetLe16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return Le16(b, at) | (static_cast<std::uint32_t>(Le16(b, at + 2)) << 16);
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The existence test matters for empty bytes: a missing file also reads as empty and would
// otherwise match.
bool SameFile(const std::filesystem::path& p, const Bytes& bytes) {
  return std::filesystem::exists(p) && ReadFile(p) == bytes;
}

}  // namespace mdtest
