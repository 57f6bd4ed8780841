#include "platform/kernel/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Crc32, KnownVectors) {
  const struct {
    std::string_view text;
    std::uint32_t sum;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(kernel::Crc32(AsBytes(c.text)), c.sum) << c.text;
  static_assert(kernel::Crc32(std::span<const std::uint8_t>{}) == 0);
}

// A block checked over its own sum, low byte first, leaves the residue, the
// check a receiver makes on a frame without splitting off its sum.
TEST(Crc32, BlockWithItsSumLeavesTheResidue) {
  std::vector<std::uint8_t> block{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::uint32_t sum = kernel::Crc32(block);
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  EXPECT_EQ(kernel::Crc32Update(kernel::kCrc32Start, block), kernel::kCrc32Residue);
}

}  // namespace
