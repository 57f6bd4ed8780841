/*
 * Exercises the global memory calls: allocating, locking, resizing and freeing blocks by handle,
 * and the figures reported for free memory. A handle stays the same while its block may move, so
 * the tests reach the bytes through GlobalLock and undo each lock with GlobalUnlock. All tests
 * share one heap and one limit; the fixture sets the limit relative to what is already in use,
 * then restores the settings and compares the bytes in use.
 */
#include "platform/kernel/gmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kLimit = 1 << 20;

// Runs each test under a small limit and checks that it gave back every
// byte it took.
class GlobalMemory : public ::testing::Test {
 protected:
  // Memory already in use counts against the limit too, so it is added on top; each test then
  // starts with exactly kLimit bytes free.
  void SetUp() override {
    startInUse_ = kernel::GlobalMemoryInUse();
    kernel::SetGlobalMemoryLimit(startInUse_ + kLimit);
  }
  void TearDown() override {
    kernel::SetGlobalMemoryLimit(kernel::DefaultGlobalMemoryLimit());
    // Clears the figures a test may have set and makes MemManInfo answer again; otherwise they
    // would carry over into the next test.
    kernel::SetMemManInfo(nullptr);
    kernel::SetMemManInfoAvailable(true);
    EXPECT_EQ(kernel::GlobalMemoryInUse(), startInUse_);
  }
  static void Fill(HGLOBAL h, BYTE value) {
    void* p = GlobalLock(h);
    // A fatal failure in a helper ends the helper alone; the calling test goes on.
    ASSERT_NE(p, nullptr);
    std::memset(p, value, GlobalSize(h));
    GlobalUnlock(h);
  }
  // The bytes [from, to) of the block all equal value.
  static bool AllAre(HGLOBAL h, DWORD from, DWORD to, BYTE value) {
    const auto* p = static_cast<const BYTE*>(GlobalLock(h));
    // A block that cannot be locked gives false rather than passing as a range without a mismatch.
    bool all = p != nullptr;
    for (DWORD i = from; all && i < to; ++i) all = p[i] == value;
    GlobalUnlock(h);
    return all;
  }

  std::uint64_t startInUse_ = 0;
};

TEST_F(GlobalMemory, LockCountsAndFreeingALockedBlock) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_TRUE(AllAre(h, 0, 100, 0));
  void* p = GlobalLock(h);
  EXPECT_EQ(GlobalLock(h), p);  // the same address each time
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  // GlobalFree returns null on success and the handle itself when it refuses.
  EXPECT_EQ(GlobalFree(h), h);  // refused while locked
  // The result tells whether locks remain: from 2 to 1 is true, from 1 to 0 is false.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));  // not below 0
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(GlobalMemory, ReAllocKeepsContentsAndZeroesGrowth) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(h, nullptr);
  Fill(h, 0xAB);
  // Shrink, then grow again within the block's storage: the old bytes
  // beyond the shrunk size must not come back.
  ASSERT_EQ(GlobalReAlloc(h, 16, 0), h);
  ASSERT_EQ(GlobalReAlloc(h, 64, GMEM_ZEROINIT), h);
  EXPECT_TRUE(AllAre(h, 0, 16, 0xAB));
  EXPECT_TRUE(AllAre(h, 16, 64, 0));
  // Grow beyond the storage: the block moves, contents come along.
  Fill(h, 0xCD);
  // The zero fill must begin at the old size, 64, and cover the rest up to 5000.
  ASSERT_EQ(GlobalReAlloc(h, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 5000u);
  EXPECT_TRUE(AllAre(h, 0, 64, 0xCD));
  EXPECT_TRUE(AllAre(h, 64, 5000, 0));
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), nullptr);  // 0 bytes: refused
  EXPECT_EQ(GlobalSize(h), 5000u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(GlobalMemory, LockedBlockKeepsItsAddress) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
  ASSERT_NE(h, nullptr);
  Fill(h, 0x11);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  // The caller still holds p, which would point at storage no longer the block's if a locked block
  // moved.
  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), nullptr);  // would have to move
  EXPECT_EQ(GlobalSize(h), 32u);
  ASSERT_EQ(GlobalReAlloc(h, 8, 0), h);  // shrinking stays in place
  // This second lock needs an unlock of its own; both must go before the block can grow below.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(p[7], 0x11);
  GlobalUnlock(h);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(GlobalMemory, ModifyChangesFlagsOnly) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 10);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalFlags(h), 0u);
  // With GMEM_MODIFY the size is ignored, so 999 leaves the block at 10 bytes, and the 0 below is
  // not refused as it would be in a resize.
  EXPECT_EQ(GlobalReAlloc(h, 999, GMEM_MODIFY | GMEM_DISCARDABLE), h);
  EXPECT_EQ(GlobalSize(h), 10u);
  EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE);
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), h);
  EXPECT_EQ(GlobalFlags(h), 0u);
  GlobalFree(h);
}

TEST_F(GlobalMemory, LimitRefusesAndFiguresFollow) {
  EXPECT_EQ(GetFreeSpace(0), kLimit);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, kLimit + 1), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), nullptr);
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, kLimit - 1000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetFreeSpace(0), 1000u);
  EXPECT_EQ(GlobalCompact(0), 1000u);
  MEMMANINFO info;
  ASSERT_TRUE(MemManInfo(&info));
  EXPECT_EQ(info.dwLargestFreeBlock, 1000u);
  // The 1000 bytes left are less than one page of 4096, so no whole page is free.
  EXPECT_EQ(info.dwFreePages, 0u);

  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 1000);  // exactly what is left
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetFreeSpace(0), 0u);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), nullptr);
  Fill(b, 0x5A);
  // One byte more than the limit allows: the resize fails as a whole and leaves size and contents
  // as they were.
  EXPECT_EQ(GlobalReAlloc(b, 1001, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalSize(b), 1000u);
  EXPECT_TRUE(AllAre(b, 0, 1000, 0x5A));

  // Lowering the limit below what is in use leaves the blocks and reports
  // no free space.
  kernel::SetGlobalMemoryLimit(startInUse_ + 10);
  // The blocks hold 1048576 bytes against a limit of 10; an unsigned subtraction would wrap to a
  // huge figure instead of 0.
  EXPECT_EQ(GetFreeSpace(0), 0u);
  EXPECT_EQ(GlobalReAlloc(b, 500, 0), b);  // shrinking still works
  GlobalFree(a);
  GlobalFree(b);
}

TEST_F(GlobalMemory, HandleOfAPointerInsideABlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
  HGLOBAL other = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(other, nullptr);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalHandle(p + 57), h);
  EXPECT_EQ(GlobalHandle(p + 99), h);
  EXPECT_NE(GlobalHandle(p + 100), h);  // one past the end is not inside
  int local = 0;
  EXPECT_EQ(GlobalHandle(&local), nullptr);
  EXPECT_EQ(GlobalHandle(nullptr), nullptr);
  GlobalUnlock(h);
  // After a move the new address is found and the old one is not.
  ASSERT_EQ(GlobalReAlloc(h, 50000, GMEM_MOVEABLE), h);
  auto* q = static_cast<BYTE*>(GlobalLock(h));
  // Offset 40000 lies far beyond the first 100 bytes, so the lookup must use the block's new
  // address and size.
  EXPECT_EQ(GlobalHandle(q + 40000), h);
  GlobalUnlock(h);
  GlobalFree(h);
  // After the free, q serves as a bare address for the lookup and is not read through.
  EXPECT_EQ(GlobalHandle(q), nullptr);
  GlobalFree(other);
}

TEST_F(GlobalMemory, InvalidHandlesAreRefused) {
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  // The last handle has a single bit set above the low 32; cut to 32 bits it would turn into 0.
  const HGLOBAL cases[] = {nullptr, freed, HandleFrom<HGLOBAL>(5), HandleFrom<HGLOBAL>(0xFFFF),
                           HandleFrom<HGLOBAL>(std::uintptr_t{1} << 40)};
  for (HGLOBAL h : cases) {
    SCOPED_TRACE(HandleValue(h));
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFlags(h), 0u);
    EXPECT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), nullptr);
    EXPECT_EQ(GlobalFree(h), h);
  }
  // A handle is not given out again after its block was freed.
  HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(again, freed);
  GlobalFree(again);
}

TEST_F(GlobalMemory, FiguresAreClampedTo32Bits) {
  struct Case {
    std::uint64_t limit;
    DWORD free;
    DWORD totalPages;
  };
  // 3 GiB fits 32 bits as 0xC0000000 and makes 0xC0000 pages of 4096. 8 GiB is clamped in bytes
  // but not in pages, and 2^50 bytes make 2^38 pages, so both are clamped.
  const Case cases[] = {
      {std::uint64_t{3} << 30, 0xC0000000u, 0xC0000},
      {std::uint64_t{8} << 30, 0xFFFFFFFFu, 0x200000},
      {std::uint64_t{1} << 50, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    kernel::SetGlobalMemoryLimit(startInUse_ + c.limit);
    EXPECT_EQ(GetFreeSpace(0), c.free);
    EXPECT_EQ(GlobalCompact(0xFFFFFFFF), c.free);
    MEMMANINFO info;
    ASSERT_TRUE(MemManInfo(&info));
    EXPECT_EQ(info.dwLargestFreeBlock, c.free);
    EXPECT_EQ(info.wPageSize, 4096);
    // The limit also covers what was in use before the test.
    EXPECT_GE(info.dwTotalPages, c.totalPages);
    EXPECT_EQ(info.dwTotalLinearSpace, info.dwTotalPages);
  }
}

TEST_F(GlobalMemory, MemManInfoCanBeSetOrWithheld) {
  MEMMANINFO set;
  set.dwFreePages = 7;
  set.dwTotalPages = 9;
  kernel::SetMemManInfo(&set);
  MEMMANINFO got;
  ASSERT_TRUE(MemManInfo(&got));
  EXPECT_EQ(got.dwFreePages, 7u);
  EXPECT_EQ(got.dwTotalPages, 9u);
  // Withholding wins over the figures set above, and a null pointer is then refused as well.
  kernel::SetMemManInfoAvailable(false);
  EXPECT_FALSE(MemManInfo(&got));
  EXPECT_FALSE(MemManInfo(nullptr));
}

// Each thread holds one small block at a time, far below the limit. The first byte carries the
// thread's number, so a block shared or mixed up between threads would show after the resize.
TEST_F(GlobalMemory, ThreadsShareTheHeapSafely) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
        if (!h) continue;
        auto* p = static_cast<BYTE*>(GlobalLock(h));
        p[0] = static_cast<BYTE>(t);
        GlobalUnlock(h);
        HGLOBAL grown = GlobalReAlloc(h, 256, GMEM_MOVEABLE);
        EXPECT_EQ(grown, h);
        EXPECT_EQ(static_cast<BYTE*>(GlobalLock(h))[0], t);
        GlobalUnlock(h);
        EXPECT_EQ(GlobalFree(h), nullptr);
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
