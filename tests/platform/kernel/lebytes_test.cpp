#include "platform/kernel/lebytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The high bits must not spill into a sign: 0xFF bytes read back as
// 0xFFFF and 0xFFFFFFFF, not as negative ints widened.
TEST(LeBytes, ReadsLowByteFirstWithoutSignSpill) {
  constexpr std::uint8_t b[] = {0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF, 0xFF, 0xFF};
  static_assert(kernel::GetLe16(b) == 0x1234);
  EXPECT_EQ(kernel::GetLe32(b), 0x56781234u);
  EXPECT_EQ(kernel::GetLe16(b + 4), 0xFFFFu);
  EXPECT_EQ(kernel::GetLe32(b + 4), 0xFFFFFFFFu);
}

TEST(LeBytes, WritesAndAppendsWhatItReads) {
  std::uint8_t b[6] = {};
  kernel::PutLe16(b, 0xBEEF);
  kernel::PutLe32(b + 2, 0x80C0FFEEu);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 6), (std::vector<std::uint8_t>{0xEF, 0xBE, 0xEE, 0xFF, 0xC0, 0x80}));
  std::vector<std::uint8_t> out{0x01};
  kernel::AppendLe16(out, 0xBEEF);
  kernel::AppendLe32(out, 0x80C0FFEEu);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0xEF, 0xBE, 0xEE, 0xFF, 0xC0, 0x80}));
  EXPECT_EQ(kernel::GetLe32(out.data() + 3), 0x80C0FFEEu);
}

}  // namespace
