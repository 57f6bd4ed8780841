// The pointer forms, the far heap and the new-handler.
#include <cstring>
#include <new>

#include "platform/afx/afxexcept.h"
#include "tests/notebook/base/mmtest.h"

#if defined(__SANITIZE_ADDRESS__)
#define MM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MM_TEST_ASAN 1
#endif
#endif

namespace {

TEST_F(MmTest, MinOneGivesOneByteForSizeZero) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    void* p = MmGlobalAllocPtr(GMEM_MOVEABLE, 0, MM_MINONE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalSize(GlobalHandle(p)), 1u);
    EXPECT_EQ(GlobalFlags(GlobalHandle(p)) & GMEM_LOCKCOUNT, 1u);

    void* q = MmGlobalReAllocPtr(p, 0, GMEM_MOVEABLE, MM_MINONE);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(GlobalSize(GlobalHandle(q)), 1u);
    EXPECT_TRUE(MmGlobalFreePtr(q));

    // Without the option a size of 0 fails, and no recovery can change that.
    EXPECT_EQ(MmGlobalAllocPtr(GMEM_MOVEABLE, 0, 0), nullptr);
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 0, 0), nullptr);
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_TRUE(user::MessageBoxLog().empty());
  });
}

TEST_F(MmTest, ReAllocPtrKeepsContentsAndARefusedBlockStaysUsable) {
  InTask([] {
    CMemoryManager mm;
    auto* p = static_cast<char*>(MmGlobalAllocPtr(GMEM_MOVEABLE, 16, 0));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "fifteen chars..", 16);
    auto* q = static_cast<char*>(MmGlobalReAllocPtr(p, 64 * KB, GMEM_MOVEABLE, 0));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "fifteen chars..");
    HGLOBAL h = GlobalHandle(q);
    EXPECT_EQ(GlobalSize(h), 64 * KB);

    MmSqueeze(100 * KB);
    EXPECT_EQ(MmGlobalReAllocPtr(q + 5, 1000 * KB, GMEM_MOVEABLE, MM_NOASK | MM_NORELEASE), nullptr);
    EXPECT_EQ(GlobalHandle(q), h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);  // still locked for the caller
    EXPECT_STREQ(q, "fifteen chars..");
    EXPECT_THROW(MmGlobalReAllocPtr(q, 1000 * KB, GMEM_MOVEABLE, MM_NOASK | MM_THROW),
                 CMemoryException);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);

    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    EXPECT_TRUE(MmGlobalFreePtr(q + 100));  // any byte of the block names it
    EXPECT_EQ(kernel::GlobalMemoryInUse(), inUse - 64 * KB);
    EXPECT_FALSE(MmGlobalFreePtr(nullptr));
    int notGlobal = 0;
    EXPECT_FALSE(MmGlobalFreePtr(&notGlobal));
  });
}

TEST_F(MmTest, ReAllocOfNoBlockNeverAsks) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    EXPECT_EQ(MmGlobalReAlloc(nullptr, 100, GMEM_MOVEABLE, 0), nullptr);
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
    EXPECT_TRUE(probe.Events('r').empty());
    EXPECT_TRUE(user::MessageBoxLog().empty());
  });
}

TEST_F(MmTest, FarHeapBlocks) {
  InTask([] {
    CMemoryManager mm;
    auto* p = static_cast<char*>(MmAlloc(100, MM_THROW));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 100);
    MmFree(p);
  });
}

// operator new calls the installed new-handler each time the heap refuses a
// request and tries again when it returns. The heap cannot be made to
// refuse on purpose, so these tests call the handler as operator new would;
// a build without AddressSanitizer (whose operator new never calls the
// handler) also drives a real refusal.
TEST_F(MmTest, NewHandlerRecoversThenLetsNewTryAgain) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Pretend;
    probe.Register();
    const std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_NO_THROW(handler());
    // A standard new-handler is not told the size: the level wants 64 KB.
    ASSERT_EQ(probe.Events('r'), (std::vector<int>{2}));
    EXPECT_EQ(probe.calls[1].wanted, 64 * KB);
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
  });
}

TEST_F(MmTest, NewHandlerThrowsWhenNothingHelps) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Nothing;
    probe.Register();
    MmScriptAnswers({IDCANCEL});
    EXPECT_THROW(std::get_new_handler()(), CMemoryException);
    EXPECT_EQ(probe.Events('r'), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(MmBoxesShown(), (std::vector<std::string>{"960/2015", "961/2010"}));
    // After giving up every failing new throws at once.
    probe.calls.clear();
    EXPECT_THROW(std::get_new_handler()(), CMemoryException);
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
    EXPECT_TRUE(probe.Events('r').empty());
  });
}

TEST_F(MmTest, RealOperatorNewFailureGoesThroughRecovery) {
#ifdef MM_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer's operator new does not call the new-handler";
#else
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Nothing;
    probe.Register();
    MmScriptAnswers({IDCANCEL});
    volatile std::size_t huge = std::size_t{1} << 62;
    // Kept in a volatile, so that the compiler cannot drop the allocation.
    EXPECT_THROW(
        {
          void* volatile p = ::operator new(huge);
          ::operator delete(p);
        },
        CMemoryException);
    EXPECT_EQ(probe.Events('r'), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(MmBoxesShown().size(), 2u);
  });
#endif
}

}  // namespace
