// Files for the file-transfer tests: text that packs and random bytes that
// do not, written into a folder of the test's own.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "tests/common/bytes.h"

namespace filetest {

using mdtest::Bytes;

// Lines of words picked from a small vocabulary: packs to well under half.
inline Bytes TextBytes(std::size_t n, std::uint32_t seed = 7) {
  static const char* const kWords[] = {"meeting ", "notebook ", "page ", "participant ", "the ",
                                       "annotation ", "of ", "transfer ", "file ", "and ", "\r\n"};
  std::mt19937 gen(seed);
  Bytes out;
  out.reserve(n);
  while (out.size() < n) {
    const std::string w = kWords[gen() % std::size(kWords)];
    for (char c : w) {
      if (out.size() == n) break;
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

// Bytes no dictionary coder shrinks.
inline Bytes RandomBytes(std::size_t n, std::uint32_t seed = 11) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

}  // namespace filetest
