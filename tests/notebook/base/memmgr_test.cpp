// The manager's lifetime, its handler lists and what it offers without a
// manager and to the fatal-error reporter.
#include <exception>
#include <new>
#include <utility>

#include "notebook/res/strings.h"
#include "platform/afx/afxexcept.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "tests/notebook/base/mmtest.h"

namespace {

// Every figure is read before the first manager exists and compared again after the last one is
// gone, so anything the constructor takes and the destructor fails to give back shows up as a
// difference.
TEST_F(MmTest, LifetimeTakesReservesAndHandlersAndGivesThemBack) {
  InTask([] {
    const std::new_handler newBefore = std::get_new_handler();
    const std::terminate_handler terminateBefore = std::get_terminate();
    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    {
      CMemoryManager outer;
      EXPECT_TRUE(MmHasManager());
      EXPECT_EQ(std::get_terminate(), &rvabort);
      EXPECT_NE(std::get_new_handler(), newBefore);
      EXPECT_EQ(kernel::GlobalMemoryInUse() - inUse, 160 * KB);  // 128 KB and 32 KB
      EXPECT_STREQ(MmText(857), "Mundeo Personal Conferencing");
      EXPECT_STREQ(MmText(960),
                   "Insufficient memory to continue! Close other applications and choose RETRY "
                   "or choose CANCEL and then exit.");
      EXPECT_STREQ(MmText(967), "Stopping due to uncaught exception.");
      EXPECT_EQ(MmText(962), nullptr);  // not one of the manager's texts
      EXPECT_EQ(MmMessageBuffer().size(), 640u);
      {
        // The nested manager's destructor must leave the outer one working. The checks after this
        // block would fail if it dropped the handler lists or put the old terminate handler back.
        CMemoryManager inner;  // only counts
      }
      EXPECT_TRUE(MmHasManager());
      EXPECT_EQ(std::get_terminate(), &rvabort);
      ASSERT_NE(MmReleaseHandlers(), nullptr);

      // Giving the reserves back by hand leaves the destructor nothing to free. The last check of
      // the test, that memory in use equals the starting figure, covers this path too.
      MmFreeReserves();
      EXPECT_EQ(kernel::GlobalMemoryInUse(), inUse);
    }
    EXPECT_FALSE(MmHasManager());
    EXPECT_EQ(std::get_new_handler(), newBefore);
    EXPECT_EQ(std::get_terminate(), terminateBefore);
    // With no manager left the list getters return null, so code that asks for a list must be
    // ready for that.
    EXPECT_EQ(MmSuspendHandlers(), nullptr);
    EXPECT_EQ(MmReleaseHandlers(), nullptr);
    EXPECT_EQ(MmEmergencyHandlers(), nullptr);
    EXPECT_EQ(kernel::GlobalMemoryInUse(), inUse);
  });
}

// Unlike the lifetime test, nothing calls MmFreeReserves here, so the destructor itself has to
// return the memory.
TEST_F(MmTest, DestructionFreesHeldReserves) {
  InTask([] {
    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    { CMemoryManager mm; }
    EXPECT_EQ(kernel::GlobalMemoryInUse(), inUse);
  });
}

TEST_F(MmTest, WithoutManagerNothingRecoversAndAllocationIsPlain) {
  InTask([] {
    MmProbe probe;
    // With no manager there is no release list, so both calls are handed a null list and must
    // refuse it instead of using it.
    EXPECT_FALSE(MmAddHandler(10, MmProbeRelease, probe.Data(), MmReleaseHandlers()));
    EXPECT_FALSE(MmRemoveHandler(MmReleaseHandlers(), MmProbeRelease, 0));
    EXPECT_FALSE(MmRecover(100, 0));
    // The same failure comes back as FALSE without MM_THROW and as an exception with it.
    EXPECT_THROW(MmRecover(100, MM_THROW), CMemoryException);
    EXPECT_EQ(MmText(857), nullptr);
    EXPECT_TRUE(MmMessageBuffer().empty());

    HGLOBAL h = MmGlobalAlloc(GMEM_MOVEABLE, 100, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MmGlobalFree(h), nullptr);
    void* p = MmAlloc(16, 0);
    EXPECT_NE(p, nullptr);
    MmFree(p);

    // MmSqueeze sets the limit so that the given amount stays free. The 128 KB requests below
    // cannot fit into 64 KB and fail at once, with no box and no handler.
    MmSqueeze(64 * KB);
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 128 * KB, 0), nullptr);
    EXPECT_THROW(MmGlobalAlloc(GMEM_MOVEABLE, 128 * KB, MM_THROW), CMemoryException);
    // These three calls must do nothing without a manager. The checks below would catch a box, a
    // low-memory state or a reserve taken, since exactly 64 KB must still be free under the limit.
    MmLowMemoryWarning(-20);
    MmReleaseMemory(3);
    MmRestoreReserve();
    EXPECT_EQ(MmEnsureFreeSpace(0, 0), 64 * KB);
    EXPECT_FALSE(MmIsLowMemory());
    EXPECT_TRUE(user::MessageBoxLog().empty());
    EXPECT_EQ(kernel::GlobalMemoryInUse() + 64 * KB, kernel::GlobalMemoryLimit());
  });
}

// Handlers that record the order in which they ran, by their data.
std::vector<std::uintptr_t>* g_order = nullptr;

// orderA and orderB do the same work but are separate procedures, because removal matches on the
// procedure as well as the data. Both write through g_order, so a test must point it at its own
// vector before running the list.
int orderA(UINT, std::uintptr_t d, int) {
  g_order->push_back(d);
  return 0;
}
int orderB(UINT, std::uintptr_t d, int) {
  g_order->push_back(d);
  return 0;
}
// Removes every node of orderB, then itself.
int removing(UINT, std::uintptr_t d, int) {
  // The record is made before the list changes, so the handler's own run is still counted although
  // it removes itself next.
  g_order->push_back(d);
  MmRemoveHandler(MmReleaseHandlers(), orderB, 0);
  MmRemoveHandler(MmReleaseHandlers(), removing, 0);
  MmAddHandler(200, orderA, 999, MmReleaseHandlers());  // waits for the next run
  return 0;
}

// Among equal priorities the earlier registration runs first: 99 gives 2 then 5, 50 gives 4, 10
// gives 1 then 3, and 5 gives 6.
TEST_F(MmTest, HandlersRunByDescendingPriorityThenRegistration) {
  InTask([] {
    CMemoryManager mm;
    std::vector<std::uintptr_t> order;
    g_order = &order;
    CMmHandlerList* list = MmReleaseHandlers();
    const std::pair<UINT, std::uintptr_t> registrations[] = {
        {10, 1}, {99, 2}, {10, 3}, {50, 4}, {99, 5}, {5, 6}};
    for (const auto& [priority, data] : registrations) {
      // Odd data goes to orderA and even data to orderB, so the removals below each have a known
      // set to act on: 1, 3 and 5 against 2, 4 and 6.
      ASSERT_TRUE(MmAddHandler(priority, data % 2 ? orderA : orderB, data, list));
    }
    EXPECT_EQ(list->Count(), 6);
    MmRunReleaseHandlers(3);
    EXPECT_EQ(order, (std::vector<std::uintptr_t>{2, 5, 4, 1, 3, 6}));

    // Data 0 removes every registration of the procedure; other data only its own.
    EXPECT_FALSE(MmRemoveHandler(list, orderA, 2));
    EXPECT_TRUE(MmRemoveHandler(list, orderA, 5));
    EXPECT_TRUE(MmRemoveHandler(list, orderB, 0));
    // The call before took out 2, 4 and 6 together, so a second one finds nothing and reports
    // FALSE.
    EXPECT_FALSE(MmRemoveHandler(list, orderB, 0));
    EXPECT_FALSE(MmRemoveHandler(nullptr, orderA, 0));
    EXPECT_FALSE(MmAddHandler(10, orderA, 1, nullptr));
    order.clear();
    MmRunReleaseHandlers(3);
    EXPECT_EQ(order, (std::vector<std::uintptr_t>{1, 3}));
  });
}

// In the first run the handler at 50 removes orderB before its turn at 40, so only 1 and 3 are
// recorded. In the second run the handler it added at 200 goes first with 999, followed by 3 from
// priority 30.
TEST_F(MmTest, HandlerMayChangeTheListWhileItRuns) {
  InTask([] {
    CMemoryManager mm;
    std::vector<std::uintptr_t> order;
    g_order = &order;
    CMmHandlerList* list = MmReleaseHandlers();
    ASSERT_TRUE(MmAddHandler(50, removing, 1, list));
    ASSERT_TRUE(MmAddHandler(40, orderB, 2, list));
    ASSERT_TRUE(MmAddHandler(30, orderA, 3, list));
    MmRunReleaseHandlers(1);
    EXPECT_EQ(order, (std::vector<std::uintptr_t>{1, 3}));
    order.clear();
    MmRunReleaseHandlers(1);
    EXPECT_EQ(order, (std::vector<std::uintptr_t>{999, 3}));
  });
}

TEST_F(MmTest, EmergencyHandlersRunOnceWithTheAction) {
  InTask([] {
    CMemoryManager mm;
    MmProbe low;
    MmProbe high;
    ASSERT_TRUE(MmAddHandler(5, MmProbeEmergency, low.Data(), MmEmergencyHandlers()));
    ASSERT_TRUE(MmAddHandler(99, MmProbeEmergency, high.Data(), MmEmergencyHandlers()));
    MmRunEmergencyHandlers(3);
    // The second run finds an empty list. Each probe must therefore still hold one call, and the
    // list count must be 0.
    MmRunEmergencyHandlers(3);
    ASSERT_EQ(high.calls.size(), 1u);
    ASSERT_EQ(low.calls.size(), 1u);
    EXPECT_EQ(high.calls[0].event, 3);
    EXPECT_EQ(high.calls[0].priority, 99u);
    EXPECT_EQ(MmEmergencyHandlers()->Count(), 0);
  });
}

// The fatal state is set before the shortage, so the registered probe must hear nothing at all,
// not even the suspend events. A request that cannot be met still fails in the way its flags ask
// for, by null or by exception.
TEST_F(MmTest, FatalErrorStopsRecoveryAndWarnings) {
  InTask([] {
    CMemoryManager mm;
    MmProbe probe;
    probe.Register();
    MmSetFatal();
    MmSqueeze(100 * KB);
    EXPECT_EQ(MmGlobalAlloc(GMEM_MOVEABLE, 200 * KB, 0), nullptr);
    EXPECT_THROW(MmGlobalAlloc(GMEM_MOVEABLE, 200 * KB, MM_THROW), CMemoryException);
    MmLowMemoryWarning(-20);
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_TRUE(user::MessageBoxLog().empty());
    EXPECT_FALSE(MmIsLowMemory());
  });
}

TEST_F(MmTest, MissingTextEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The table holds the other texts but not 965, so the constructor of the manager meets one
  // missing string.
  static constexpr StringResource kWithout965[] = {
      {857, "Mundeo Personal Conferencing"}, {957, "x"}, {958, "x"}, {959, "x"},
      {960, "x"},                            {961, "x"}, {967, "x"}, {968, "x"}};
  const HINSTANCE other = kernel::RegisterProgram("NO965");
  kernel::RegisterStringTable(other, kWithout965);
  // The manager runs as a task of the other program, so its strings come from that program's
  // table. The death test runs this in a child process, and the test run itself goes on.
  EXPECT_DEATH(kernel::RunAsTask([] { CMemoryManager mm; }, other), "");
}

}  // namespace
