// Hand-laid message bytes for the wire-form tests: little-endian fields,
// object ids in the object-graph encoding, and the head every object
// manager message starts with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wirebytes {

using Bytes = std::vector<std::uint8_t>;

inline void add(Bytes& out, std::initializer_list<std::uint8_t> b) { out.insert(out.end(), b); }
inline void add16(Bytes& out, int v) {
  add(out, {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)});
}
inline void add32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// An id: ':', class 0x400c, '{', version 1, time half, random half, '}'.
inline void addId(Bytes& out, std::uint32_t t, std::uint32_t r) {
  add(out, {0x3A, 0x0C, 0x40, 0x7B, 0x01});
  add32(out, t);
  add32(out, r);
  add(out, {0x7D});
}
// The message head as B writes it: header, ':', class id, '{', own version
// 1, CCOMMESSAGE version 1, CCMESSAGE version 1, priority 2, phase, sender
// index 1, keep-destination.
inline Bytes head(std::uint16_t classId, int phase, int keep = 1) {
  Bytes out = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02, 0x3A};
  add16(out, classId);
  add(out, {0x7B, 0x01, 0x01, 0x01});
  add16(out, 2);
  add16(out, phase);
  add16(out, 1);
  add16(out, keep);
  return out;
}

}  // namespace wirebytes
