#include "platform/kernel/pagemem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

// Sizes around a page, around where buffers become whole huge pages and
// around a huge page, where the mapping is aligned and trimmed.
TEST(PageMemory, FreshBuffersReadAsZerosAndHoldWhatIsWritten) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4097}, (std::size_t{512} << 10) - 1,
                                  std::size_t{512} << 10, kHuge - 1, kHuge, (std::size_t{5} << 20) + 3}) {
    kernel::PageMemory m(bytes);
    ASSERT_TRUE(m.ok()) << bytes;
    EXPECT_GE(m.size(), bytes);
    auto* p = static_cast<std::uint8_t*>(m.data());
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    p[0] = 1;
    p[bytes - 1] = 2;
    EXPECT_EQ(p[bytes - 1], 2);
    if (bytes >= (std::size_t{512} << 10)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHuge, 0u) << bytes;
      EXPECT_EQ(m.size() % kHuge, 0u) << bytes;
      p[m.size() - 1] = 3;  // the whole of it is the buffer's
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

// Populating changes no byte, whether or not the page was touched before,
// and stops at the buffer's end.
TEST(PageMemory, PopulatingKeepsTheBytesAndStaysInTheBuffer) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  kernel::PageMemory m(3 * kHuge);
  ASSERT_TRUE(m.ok());
  auto* p = static_cast<std::uint8_t*>(m.data());
  p[kHuge + 5] = 7;
  // A start inside a page, a range over the end.
  const bool populated = m.Populate(kHuge + 1, 2 * kHuge + 1000);
  EXPECT_EQ(p[kHuge + 5], 7);
  EXPECT_EQ(p[kHuge + 4], 0);
  EXPECT_EQ(p[m.size() - 1], 0);
  if (!populated) GTEST_SKIP() << "the system cannot populate pages";
  EXPECT_TRUE(m.Populate(0, 1));
  EXPECT_EQ(p[0], 0);
  EXPECT_FALSE(m.Populate(m.size(), 1));
  EXPECT_FALSE(kernel::PageMemory().Populate(0, 1));
}

}  // namespace
