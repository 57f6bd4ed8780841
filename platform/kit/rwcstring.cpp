#include "platform/kit/rwcstring.h"

#include <cstdint>

// FNV-1a over the bytes: cheap, and spreads short keys well across buckets.
unsigned RWCString::hash() const {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s_) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}
