#include "platform/kernel/pagemem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

// Sizes around a page and around the huge-page boundary, where the
// mapping is aligned and trimmed.
TEST(PageMemory, FreshBuffersReadAsZerosAndHoldWhatIsWritten) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4097}, (std::size_t{2} << 20) - 1, std::size_t{2} << 20,
                                  (std::size_t{5} << 20) + 3}) {
    kernel::PageMemory m(bytes);
    ASSERT_TRUE(m.ok()) << bytes;
    EXPECT_GE(m.size(), bytes);
    auto* p = static_cast<std::uint8_t*>(m.data());
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    p[0] = 1;
    p[bytes - 1] = 2;
    EXPECT_EQ(p[bytes - 1], 2);
    if (bytes >= (std::size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::size_t{2} << 20), 0u);
    }
  }
}

TEST(PageMemory, NoBytesIsNoBufferAndAMoveHandsItOver) {
  EXPECT_FALSE(kernel::PageMemory(0).ok());
  kernel::PageMemory a(100);
  void* const at = a.data();
  kernel::PageMemory b(std::move(a));
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(b.data(), at);
  a = std::move(b);
  EXPECT_EQ(a.data(), at);
  EXPECT_FALSE(b.ok());
}

}  // namespace
