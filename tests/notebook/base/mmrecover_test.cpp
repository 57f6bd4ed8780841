// Recovery of failed requests: release levels, the Retry/Cancel box and the
// low-memory warning.
#include "platform/afx/afxexcept.h"
#include "tests/notebook/base/mmtest.h"

namespace {

const std::string kRetryBox = "960/2015";  // task-modal, stop icon, Retry and Cancel
// The same box style without the Retry and Cancel buttons, so the user can only acknowledge it.
const std::string kGaveUpBox = "961/2010";
const std::string kWarningBox = "958/2010";

struct LevelCall {
  int level;
  DWORD wanted;
  // Lets whole vectors of calls be compared in one EXPECT_EQ.
  friend bool operator==(const LevelCall&, const LevelCall&) = default;
};

// Keeps only the release calls, in the order they came. Suspend events sit in the same log and are
// checked on their own through Events('s').
std::vector<LevelCall> releaseLevels(const MmProbe& probe) {
  std::vector<LevelCall> levels;
  for (const MmCall& c : probe.calls) {
    if (c.list == 'r') levels.push_back({c.event, c.wanted});
  }
  return levels;
}

// GoogleTest finds this by argument lookup and prints a mismatch as level and bytes, for example
// 2:270336 for 264 KB at level 2.
void PrintTo(const LevelCall& c, std::ostream* os) { *os << c.level << ":" << c.wanted; }

TEST_F(MmTest, ReleaseAtLevelTwoThenOneWarningPerRun) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    HGLOBAL easy = MmGlobalAlloc(GMEM_MOVEABLE, 10 * KB, 0);
    ASSERT_NE(easy, nullptr);
    EXPECT_TRUE(probe.calls.empty());  // no shortage, nothing to tell

    // The pool takes four blocks of 256 KB and leaves 100 KB, so the request for 200 KB must go
    // through recovery.
    MmSqueeze(4 * 256 * KB + 100 * KB);
    probe.FillPool(256 * KB);
    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    HGLOBAL h = MmGlobalAlloc(GMEM_MOVEABLE, 200 * KB, 0);
    ASSERT_NE(h, nullptr);
    // Events 0 and 1 enclose the recovery, 2 and 3 enclose a message box. Here the warning comes
    // after the recovery has ended, so the pairs follow each other.
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(releaseLevels(probe), (std::vector<LevelCall>{{2, 264 * KB}}));
    // The handlers run with the main reserve given back.
    EXPECT_EQ(probe.calls[1].inUse, inUse - 128 * KB);
    EXPECT_EQ(MmBoxesShown(), (std::vector<std::string>{kWarningBox}));
    EXPECT_TRUE(MmIsLowMemory());

    probe.calls.clear();
    HGLOBAL h2 = MmGlobalAlloc(GMEM_MOVEABLE, 500 * KB, 0);
    ASSERT_NE(h2, nullptr);
    // This request runs short again, as events 0 and 1 show, but the missing 2 and 3 prove that no
    // second warning box came up.
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
    EXPECT_EQ(MmBoxesShown().size(), 1u);  // warned once per run
    MmGlobalFree(h2);
    MmGlobalFree(h);
    MmGlobalFree(easy);
  });
}

TEST_F(MmTest, EachTopLevelCallStartsWithoutEpisode) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    MmSqueeze(2 * 256 * KB + 100 * KB);
    probe.FillPool(256 * KB);
    // The recovery succeeds, and MM_NOWARN holds back the warning that would normally follow it.
    HGLOBAL h = MmGlobalAlloc(GMEM_MOVEABLE, 200 * KB, MM_NOWARN);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
    // This one needs no recovery, so the earlier one's must not warn now.
    HGLOBAL small = MmGlobalAlloc(GMEM_MOVEABLE, 1 * KB, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(user::MessageBoxLog().empty());
    MmGlobalFree(small);
    MmGlobalFree(h);
  });
}

struct EscalationCase {
  const char* name;
  UINT fuMm;
  // The release levels expected, in order. The size each one wants is worked out in the test.
  std::vector<int> levels;
  std::vector<std::string> boxes;
  bool throws;
};

class Escalation : public MmTest, public ::testing::WithParamInterface<EscalationCase> {};

// A handler that reports a little freed each time but frees nothing: every
// retry fails, so each pass runs one level and the next pass the next one.
TEST_P(Escalation, OneLevelPerRetryEachAskingMore) {
  const EscalationCase& tc = GetParam();
  // The probe only pretends to free memory, so the 1000 KB never fit into 100 KB and the request
  // fails whatever the flags. The cases differ in how far the levels go, which boxes appear and
  // how the failure is reported.
  InTask([&] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Pretend;
    probe.Register();
    MmScriptAnswers({IDCANCEL});
    MmSqueeze(100 * KB);
    const DWORD cb = 1000 * KB;
    if (tc.throws) {
      EXPECT_THROW(MmGlobalAlloc(GMEM_MOVEABLE, cb, tc.fuMm), CMemoryException);
    } else {
      EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, cb, tc.fuMm), nullptr);
    }
    std::vector<LevelCall> expected;
    for (int level : tc.levels) {
      // Level 2 wants the request plus 64 KB and each further level 64 KB more: for 1000 KB that
      // is 1064, 1128, 1192 and 1256 KB.
      expected.push_back({level, cb + 64 * KB * static_cast<DWORD>(level - 1)});
    }
    EXPECT_EQ(releaseLevels(probe), expected);
    EXPECT_EQ(MmBoxesShown(), tc.boxes);
    EXPECT_TRUE(MmIsLowMemory());
  });
}

// Level 5 and both boxes belong only to the case that may ask; with MM_NOASK the levels stop at 4.
// MM_THROW changes the report, not the recovery. The names become part of the test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Flags, Escalation,
    ::testing::Values(EscalationCase{"ask", 0, {2, 3, 4, 5}, {kRetryBox, kGaveUpBox}, false},
                      EscalationCase{"noask", MM_NOASK, {2, 3, 4}, {}, false},
                      EscalationCase{"noaskthrow", MM_NOASK | MM_THROW, {2, 3, 4}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The two flags together leave recovery nothing to try, yet the suspend handlers are still told of
// its start and end, and the low-memory state is still entered.
TEST_F(MmTest, NoAskNoReleaseFailsQuietlyYetTellsSuspendHandlers) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    MmSqueeze(100 * KB);
    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, MM_NOASK | MM_NORELEASE), nullptr);
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
    EXPECT_TRUE(probe.Events('r').empty());
    EXPECT_TRUE(user::MessageBoxLog().empty());
    EXPECT_TRUE(MmIsLowMemory());
    EXPECT_EQ(kernel::GlobalMemoryInUse(), inUse);  // the reserve is still held
  });
}

TEST_F(MmTest, CancelShowsGaveUpOnceAndNeverAsksAgain) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Nothing;
    probe.Register();
    MmScriptAnswers({IDCANCEL, IDRETRY});
    MmSqueeze(100 * KB);
    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, 0), nullptr);
    // Nothing freed: one pass runs every level, each wanting 64 KB more.
    EXPECT_EQ(releaseLevels(probe), (std::vector<LevelCall>{
                                        {2, 1064 * KB}, {3, 1128 * KB}, {4, 1192 * KB}, {5, 1256 * KB}}));
    // The Retry box opens and closes inside the recovery, so its 2 and 3 lie between 0 and 1.
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(MmBoxesShown(), (std::vector<std::string>{kRetryBox, kGaveUpBox}));
    EXPECT_EQ(kernel::GlobalMemoryInUse(), inUse - 128 * KB);  // the reserve stays given up

    // Once the user has cancelled, later failures return or throw without a box. The count must
    // stay at the two boxes already shown.
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, 0), nullptr);
    EXPECT_THROW(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, MM_THROW), CMemoryException);
    EXPECT_EQ(MmBoxesShown().size(), 2u);
  });
}

TEST_F(MmTest, RetryAfterTheUserFreedMemorySucceeds) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Nothing;
    probe.Register();
    // Three pool blocks leave 100 KB free. The handlers free nothing, so only the callback behind
    // the box can make room: it returns 768 KB, and 868 KB are enough for the 600 KB wanted.
    MmSqueeze(3 * 256 * KB + 100 * KB);
    probe.FillPool(256 * KB);
    // Another application closes while the box is up.
    MmScriptAnswers({IDRETRY}, [&] { probe.FreePool(); });
    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    HGLOBAL h = MmGlobalAlloc(GMEM_MOVEABLE, 600 * KB, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MmBoxesShown(), (std::vector<std::string>{kRetryBox, kWarningBox}));
    // The first 2 and 3 belong to the Retry box inside the recovery, the second pair to the
    // warning shown after it has ended.
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 2, 3, 1, 2, 3}));
    // The block came and the reserve is back.
    EXPECT_EQ(kernel::GlobalMemoryInUse(), inUse - 3 * 256 * KB + 600 * KB);
    MmGlobalFree(h);
  });
}

TEST_F(MmTest, InsideARecoveryEverythingIsPlain) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Nothing;
    probe.Register();
    MmScriptAnswers({IDCANCEL});
    MmSqueeze(100 * KB);
    // Without this flag the test would pass even if the callback never ran, because its checks
    // would simply be skipped.
    bool insideSeen = false;
    probe.onRelease = [&](int level) {
      // Levels 3 and 4 call the handler too; the nested calls are made once only, at level 2.
      if (level != 2) return;
      insideSeen = true;
      EXPECT_TRUE(MmIsRecovering());
      // A nested request that cannot be met fails directly. If it began a recovery of its own, the
      // event lists checked below would hold more than the outer one's entries.
      EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 2000 * KB, 0), nullptr);
      EXPECT_EQ(MmEnsureFreeSpace(2000 * KB, 0), 0u);
      MmReleaseMemory(3);  // no nested release
      MmLowMemoryWarning(-20);
    };
    // MM_NOASK keeps the outer request silent, so a box in the log could only come from the nested
    // calls.
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, MM_NOASK), nullptr);
    EXPECT_TRUE(insideSeen);
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
    EXPECT_EQ(probe.Events('r'), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(user::MessageBoxLog().empty());
    EXPECT_FALSE(MmIsRecovering());
  });
}

// The exception stays inside the recovery and counts as nothing freed, so levels 3 and 4 still run
// and the request fails with null. The closing suspend event must still be sent and the recovering
// flag cleared, or later requests would be treated as nested.
TEST_F(MmTest, HandlerThatRunsOutOfMemoryFreesNothing) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.release = MmRelease::Nothing;
    probe.Register();
    probe.onRelease = [](int level) {
      if (level == 2) AfxThrowMemoryException();
    };
    MmSqueeze(100 * KB);
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 1000 * KB, MM_NOASK), nullptr);
    EXPECT_EQ(probe.Events('r'), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{0, 1}));
    EXPECT_FALSE(MmIsRecovering());
  });
}

// A code of 0 shows no box and does not use up the one warning, so the next call still gets it.
// The third call adds neither a box nor events. The box stands alone here, hence 2 and 3 without 0
// and 1.
TEST_F(MmTest, WarningNeedsACodeAndShowsOnce) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    MmLowMemoryWarning(0);
    EXPECT_TRUE(user::MessageBoxLog().empty());
    MmLowMemoryWarning(-20);
    MmLowMemoryWarning(-20);
    EXPECT_EQ(MmBoxesShown(), (std::vector<std::string>{kWarningBox}));
    EXPECT_EQ(probe.Events('s'), (std::vector<int>{2, 3}));
  });
}

}  // namespace
