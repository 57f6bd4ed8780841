// Free-space figures, the start-up check, MmReleaseMemory and the way back
// out of the low-memory state.
#include "tests/notebook/base/mmtest.h"

namespace {

constexpr DWORD MB = 1024 * KB;

// All sizes are counts of 4 KB pages, so 256 pages make 1 MB and 25 pages make 100 KB.
MEMMANINFO info(DWORD totalPages, DWORD swapPages, DWORD linearPages, DWORD freePages) {
  MEMMANINFO i;
  i.dwTotalPages = totalPages;
  i.dwSwapFilePages = swapPages;
  i.dwTotalLinearSpace = linearPages;
  i.dwFreePages = freePages;
  i.wPageSize = 4096;
  return i;
}

struct FreeSpaceCase {
  const char* name;
  bool available;
  // When false, the info field is ignored and a null pointer is set, which leaves the figures to
  // be derived from the memory limit.
  bool setInfo;
  MEMMANINFO info;
  std::uint64_t cbFree;  // left free under the limit
  DWORD expected;
  DWORD expectedPhysical;
};

TEST_F(MmTest, FreeSpaceIsTheSmallestFigureClampedTo32Bits) {
  // The result is the smallest of three figures: the heap's free space, total plus swap pages, and
  // linear space. With 100 + 28 pages the second is 512 KB, below 3000 KB of heap and 4000 KB of
  // linear space. Physical free memory is reported on its own and does not lower the result: 50
  // pages give 200 KB beside an answer of 512 KB.
  const FreeSpaceCase cases[] = {
      {"derived from the limit", true, false, {}, 3000 * KB, 3000 * KB, 3000 * KB},
      {"swap file limits", true, true, info(100, 28, 1000, 50), 3000 * KB, 512 * KB, 200 * KB},
      {"linear space limits", true, true, info(1000, 0, 64, 50), 3000 * KB, 256 * KB, 200 * KB},
      {"global heap limits", true, true, info(1000, 0, 1000, 50), 100 * KB, 100 * KB, 200 * KB},
      // 8 GB of free pages and a huge heap: a 32-bit product would wrap.
      {"above 32 bits", true, true, info(0x00F00000, 0, 0xFFFFFFFF, 0x00200000),
       std::uint64_t{1} << 40, 0xFFFFFFFF, 0xFFFFFFFF},
      {"no figures", false, false, {}, 3000 * KB, 0, 0},
  };
  for (const FreeSpaceCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    kernel::SetMemManInfoAvailable(tc.available);
    kernel::SetMemManInfo(tc.setInfo ? &tc.info : nullptr);
    InTask([&] {
      MmSqueeze(tc.cbFree);
      // A value that no case expects, so the row without figures proves that 0 was really written.
      DWORD physical = 12345;
      EXPECT_EQ(MmGetFreeSpace(&physical), tc.expected);
      EXPECT_EQ(physical, tc.expectedPhysical);
      // The physical figure is optional, and passing null must not change the result.
      EXPECT_EQ(MmGetFreeSpace(nullptr), tc.expected);
    });
  }
}

struct StartupCase {
  const char* name;
  bool available;
  MEMMANINFO info;
  std::uint64_t cbFree;
  // 0 when there is enough, otherwise the id that names the shortage.
  UINT expected;
};

TEST_F(MmTest, StartupCheckNamesTheShortage) {
  // 10 MB of virtual memory and 512 KB free wanted; 2560 pages are 10 MB.
  const StartupCase cases[] = {
      {"enough", true, info(4096, 0, 8192, 4096), 1 * MB, 0},
      {"exactly enough", true, info(2048, 512, 2560, 4096), 512 * KB, 0},
      {"no figures", false, {}, 1 * MB, 958},
      {"swap file too small", true, info(1024, 1024, 8192, 4096), 1 * MB, 962},
      {"too little memory", true, info(4096, 0, 2048, 4096), 1 * MB, 963},
      {"too little free", true, info(4096, 0, 8192, 4096), 256 * KB, 958},
  };
  for (const StartupCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    kernel::SetMemManInfoAvailable(tc.available);
    kernel::SetMemManInfo(&tc.info);
    InTask([&] {
      MmSqueeze(tc.cbFree);
      EXPECT_EQ(MmCheckStartupMemory(10 * MB, 512 * KB), tc.expected);
    });
  }
}

// Enters the low-memory state without giving up the reserve.
void enterLowMemory() {
  // A request for 1000 KB cannot fit into 100 KB. MM_NOASK keeps the box away and MM_NORELEASE
  // keeps the release handlers from running, so the failure changes little more than the state.
  MmSqueeze(100 * KB);
  EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, MM_NOASK | MM_NORELEASE), nullptr);
  ASSERT_TRUE(MmIsLowMemory());
}

struct ReleaseCase {
  const char* name;
  UINT level;
  std::uint64_t cbFree;
  DWORD freePages;  // physical free memory, in 4 KB pages
  std::vector<int> expectedEvents;
  bool lowAfter;
};

TEST_F(MmTest, ReleaseMemoryByLevel) {
  // Levels 3 and 5 run the handlers once with that level and leave the state alone. Level 0 runs
  // them and ends the low-memory state only when both kinds of memory are plentiful: 3 MB under
  // the limit is enough and 2 MB is not, and 16 physical pages, 64 KB, are too few.
  const ReleaseCase cases[] = {
      {"level 3", 3, 3 * MB, 1000, {3}, true},
      {"level 5", 5, 3 * MB, 1000, {5}, true},
      {"level 6 does nothing", 6, 3 * MB, 1000, {}, true},
      {"level 0 with plenty", 0, 3 * MB, 1000, {0}, false},
      {"level 0 with only 2 MB", 0, 2 * MB, 1000, {}, true},
      {"level 0 with 64 KB physical", 0, 3 * MB, 16, {}, true},
  };
  for (const ReleaseCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    InTask([&] {
      CMemoryManager mm;
      MmProbe probe;
      probe.Register();
      enterLowMemory();
      // Entering the state has already sent suspend events, which would otherwise spoil the check
      // that MmReleaseMemory sends none.
      probe.calls.clear();
      MmSqueeze(tc.cbFree);
      // Total and linear space are set to 4 GB, so that only the limit and the free pages of the
      // case can decide the outcome.
      const MEMMANINFO figures = info(0x100000, 0, 0x100000, tc.freePages);
      kernel::SetMemManInfo(&figures);
      MmReleaseMemory(tc.level);
      kernel::SetMemManInfo(nullptr);
      EXPECT_EQ(probe.Events('r'), tc.expectedEvents);
      EXPECT_TRUE(probe.Events('s').empty());
      EXPECT_EQ(MmIsLowMemory() != FALSE, tc.lowAfter);
    });
  }
}

struct RestoreCase {
  const char* name;
  DWORD cbBlock;
  std::uint64_t cbFreeAfter;  // free once the block is gone
  bool restored;
};

// After Cancel the reserve is given up; freeing a large block while memory
// is plentiful brings it back and ends the low-memory state.
TEST_F(MmTest, FreeingALargeBlockBringsTheReserveBack) {
  // Both conditions are needed: a block of at least 32 KB, and enough free memory afterwards. One
  // byte less, or 2 MB in place of 3 MB, leaves the reserve given up.
  const RestoreCase cases[] = {
      {"32 KB with plenty", 32 * KB, 3 * MB, true},
      {"just under 32 KB", 32 * KB - 1, 3 * MB, false},
      {"32 KB with only 2 MB", 32 * KB, 2 * MB, false},
  };
  for (const RestoreCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    InTask([&] {
      CMemoryManager mm;
      MmProbe probe;
      probe.release = MmRelease::Nothing;
      probe.Register();
      // Allocated before the squeeze and through the plain call, so the block exists without any
      // recovery having run.
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, tc.cbBlock);
      ASSERT_NE(block, nullptr);
      MmScriptAnswers({IDCANCEL});
      MmSqueeze(100 * KB);
      EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, 0), nullptr);
      ASSERT_EQ(MmBoxesShown().size(), 2u);  // gave up

      // The limit is worked out from the use as it will be once the block is gone, so that freeing
      // it leaves exactly cbFreeAfter. MmGlobalFree then judges the memory with the block already
      // counted as free.
      kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() - tc.cbBlock + tc.cbFreeAfter);
      const std::uint64_t inUse = kernel::GlobalMemoryInUse() - tc.cbBlock;
      EXPECT_EQ(MmGlobalFree(block), nullptr);
      // The extra 128 KB are the main reserve, taken again inside the free call.
      EXPECT_EQ(kernel::GlobalMemoryInUse(), tc.restored ? inUse + 128 * KB : inUse);
      EXPECT_EQ(MmIsLowMemory() == FALSE, tc.restored);
    });
  }
}

TEST_F(MmTest, EnsureFreeSpaceRecoversUntilEnoughIsFree) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    // Room for four pool blocks and 100 KB more, so filling the pool leaves 100 KB.
    MmSqueeze(4 * 256 * KB + 100 * KB);
    probe.FillPool(256 * KB);
    EXPECT_EQ(MmEnsureFreeSpace(0, 0), 100 * KB);  // only measures
    EXPECT_TRUE(probe.calls.empty());

    // Level 2 wants 664 KB: three blocks go.
    EXPECT_EQ(MmEnsureFreeSpace(600 * KB, 0), 868 * KB);
    EXPECT_EQ(probe.Events('r'), (std::vector<int>{2}));
    EXPECT_EQ(MmBoxesShown(), (std::vector<std::string>{"958/2010"}));
    EXPECT_EQ(MmGlobalCompact(0, 0, 0), 868 * KB);
  });
}

}  // namespace
