// Timekeepers on the manual clock.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "sharing/guest/print.h"
#include "sharing/guest/timekeep.h"

namespace {

using guest::TIMEKEEPER;

// What the callbacks saw, and what they answer: data is the index of the
// timekeeper in these tables.
struct Calls {
  // The data values in the order their callbacks ran; tests clear it between walks to see one walk
  // at a time.
  std::vector<DWORD> fired;
  // TRUE keeps a timekeeper and FALSE has it removed. There are eight answers, so data must stay
  // within 0 to 7.
  std::vector<BOOL> answers = std::vector<BOOL>(8, TRUE);
  // Runs inside the callback when set, which lets a test re-enter the timekeeper code in the
  // middle of a walk.
  std::function<void(DWORD)> during;
};

Calls& TheCalls() { return kernel::TaskState<Calls>(); }

// The firing is logged before the extra action runs, so the order stays right even if that action
// re-enters. The answer is read last.
BOOL Record(HGLOBAL, DWORD data) {
  Calls& c = TheCalls();
  c.fired.push_back(data);
  if (c.during) c.during(data);
  return c.answers[data];
}

// The handles in list order, walking forward, and checking the back links.
std::vector<HGLOBAL> List() {
  std::vector<HGLOBAL> order;
  HGLOBAL prev = nullptr;
  // The cap of 100 ends the walk if damaged links form a loop, so the test fails instead of
  // hanging.
  for (HGLOBAL h = guest::TimekeeperHead(); h != nullptr && order.size() < 100;) {
    auto* t = static_cast<TIMEKEEPER*>(GlobalLock(h));
    EXPECT_NE(t, nullptr);
    if (!t) break;
    EXPECT_EQ(t->hPrev, static_cast<DWORD>(HandleValue(prev))) << "back link of " << order.size();
    order.push_back(h);
    prev = h;
    // The next handle is read while the block is still locked; the old handle, kept in prev, is
    // then what gets unlocked.
    h = HandleFrom<HGLOBAL>(t->hNext);
    GlobalUnlock(prev);
  }
  // The last block reached must be the recorded tail. For an empty list both are null.
  EXPECT_EQ(guest::TimekeeperTail(), prev);
  return order;
}

class TimekeeperTest : public ::testing::Test {
 protected:
  // The clock is declared before the scope that installs it, so it is built first and outlives the
  // installation.
  kernel::ManualClock clock_{1000};
  kernel::ScopedClock scoped_{clock_};

  // Each body gets a task of its own with the guest modules set up first, so the recorded calls
  // start out empty.
  static void AsGuest(const std::function<void()>& body) {
    kernel::RunAsTask([&] {
      guest::InitGuestModules(kernel::RegisterProgram("MDAGUEST"));
      body();
    });
  }
};

// Made at 1000, a, b and d are due at 1100 and c at 1300. Nothing fires at 1100; at 1101 the three
// fire, b is dropped, and a and d move to 1201. They fire at 1202 and move to 1302, so at 1303 a,
// c and d all fire, in list order and not in order of due time.
TEST_F(TimekeeperTest, DueOnesFireInOrderAndAFalseAnswerRemovesWithinTheWalk) {
  AsGuest([&] {
    const HGLOBAL a = guest::_NewTimekeeper(100, &Record, 0);
    const HGLOBAL b = guest::_NewTimekeeper(100, &Record, 1);
    const HGLOBAL c = guest::_NewTimekeeper(300, &Record, 2);
    const HGLOBAL d = guest::_NewTimekeeper(100, &Record, 3);
    ASSERT_EQ(List(), (std::vector<HGLOBAL>{a, b, c, d}));
    clock_.Advance(100);
    // The answer 1 says that the walk took place, not that anything fired.
    EXPECT_EQ(guest::_CheckTimekeepers(), 1);
    EXPECT_TRUE(TheCalls().fired.empty()) << "due means before now, not at it";
    clock_.Advance(1);
    TheCalls().answers[1] = FALSE;
    EXPECT_EQ(guest::_CheckTimekeepers(), 1);
    EXPECT_EQ(TheCalls().fired, (std::vector<DWORD>{0, 1, 3})) << "the walk reaches past b";
    EXPECT_EQ(List(), (std::vector<HGLOBAL>{a, c, d}));
    EXPECT_EQ(GlobalFlags(b), 0u) << "b's block is freed";
    TheCalls().fired.clear();
    clock_.Advance(101);  // a and d are due again a period after the walk's now
    EXPECT_EQ(guest::_CheckTimekeepers(), 1);
    EXPECT_EQ(TheCalls().fired, (std::vector<DWORD>{0, 3}));
    TheCalls().fired.clear();
    clock_.Advance(101);
    EXPECT_EQ(guest::_CheckTimekeepers(), 1);
    EXPECT_EQ(TheCalls().fired, (std::vector<DWORD>{0, 2, 3}));
    for (HGLOBAL h : {a, c, d}) EXPECT_EQ(guest::_DeleteTimekeeper(h), nullptr);
    EXPECT_TRUE(List().empty());
  });
}

TEST_F(TimekeeperTest, ARemovedHeadOrTailMovesTheEnds) {
  AsGuest([&] {
    const HGLOBAL a = guest::_NewTimekeeper(10, &Record, 0);
    const HGLOBAL b = guest::_NewTimekeeper(10, &Record, 1);
    const HGLOBAL c = guest::_NewTimekeeper(10, &Record, 2);
    // Both ends go in the same walk, which leaves b as head and tail at once; deleting it must
    // then clear both.
    TheCalls().answers[0] = FALSE;
    TheCalls().answers[2] = FALSE;
    clock_.Advance(11);
    guest::_CheckTimekeepers();
    EXPECT_EQ(List(), std::vector<HGLOBAL>{b});
    EXPECT_EQ(guest::_DeleteTimekeeper(b), nullptr);
    EXPECT_EQ(guest::TimekeeperHead(), nullptr);
    EXPECT_EQ(guest::TimekeeperTail(), nullptr);
    static_cast<void>(a);
    static_cast<void>(c);
  });
}

TEST_F(TimekeeperTest, AWalkEnteredFromACallbackDoesNothing) {
  AsGuest([&] {
    guest::_NewTimekeeper(10, &Record, 0);
    guest::_NewTimekeeper(10, &Record, 1);
    std::vector<WORD> inner;
    // Each callback tries to start another walk. The inner call must answer 0 and fire nothing, or
    // a timekeeper that is still due could run again inside its own callback.
    TheCalls().during = [&](DWORD) { inner.push_back(guest::_CheckTimekeepers()); };
    clock_.Advance(11);
    EXPECT_EQ(guest::_CheckTimekeepers(), 1);
    EXPECT_EQ(TheCalls().fired, (std::vector<DWORD>{0, 1})) << "each once";
    EXPECT_EQ(inner, (std::vector<WORD>{0, 0}));
  });
}

TEST_F(TimekeeperTest, OneSetJustBeforeTheTickCountWrapsDoesNotFireAtOnce) {
  // The tick count starts at 0xFFFFFFCD, and adding 100 wraps to 49. A plain comparison would find
  // 49 below the current count and fire at once, so the first check must see it as still ahead.
  clock_.Set(0xFFFFFFFFull - 50);
  AsGuest([&] {
    guest::_NewTimekeeper(100, &Record, 0);  // due at 49 after the wrap
    guest::_CheckTimekeepers();
    clock_.Advance(60);  // the tick count is now 9
    guest::_CheckTimekeepers();
    EXPECT_TRUE(TheCalls().fired.empty());
    clock_.Advance(41);  // 50
    guest::_CheckTimekeepers();
    EXPECT_EQ(TheCalls().fired, std::vector<DWORD>{0});
  });
}

TEST_F(TimekeeperTest, TheMasterTimerWalksTheListOnTheClock) {
  AsGuest([&] {
    const UINT id = guest::_CreateMasterTimer(50);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(guest::_CreateMasterTimer(20), id) << "one master timer";
    // With a period of 120 but a walk only every 50, the first firing comes at 150. The next due
    // time counts from there, 270, and is met by the walk at 300.
    guest::_NewTimekeeper(120, &Record, 0);
    for (int i = 0; i < 6; ++i) {
      user::AdvanceClock(clock_, 50);
      user::PumpMessages();
    }
    EXPECT_EQ(TheCalls().fired, (std::vector<DWORD>{0, 0})) << "at 150 and at 300";
    EXPECT_TRUE(guest::_DeleteMasterTimer());
    EXPECT_FALSE(guest::_DeleteMasterTimer());
    user::AdvanceClock(clock_, 500);
    user::PumpMessages();
    EXPECT_EQ(TheCalls().fired.size(), 2u);
  });
}

// A block freed behind the list's back, at each place in the list.
class LostBlockTest : public TimekeeperTest, public ::testing::WithParamInterface<int> {};

TEST_P(LostBlockTest, TheListIsRepairedOverIt) {
  const int lost = GetParam();
  AsGuest([&] {
    std::vector<HGLOBAL> all;
    for (DWORD i = 0; i < 4; ++i) all.push_back(guest::_NewTimekeeper(10, &Record, i));
    const HGLOBAL gone = all[static_cast<std::size_t>(lost)];
    // Freeing the block directly leaves its neighbours' links pointing at it, which is the damage
    // to be repaired.
    ASSERT_EQ(GlobalFree(gone), nullptr);
    testing::internal::CaptureStderr();
    // Failing to lock the lost block is what sets off the repair, so this must come before the
    // list is walked.
    EXPECT_EQ(guest::LockTimekeeper(gone), nullptr);
    static_cast<void>(testing::internal::GetCapturedStderr());
    all.erase(all.begin() + lost);
    EXPECT_EQ(List(), all);
    clock_.Advance(11);
    guest::_CheckTimekeepers();
    std::vector<DWORD> want;
    for (DWORD i = 0; i < 4; ++i)
      if (static_cast<int>(i) != lost) want.push_back(i);
    EXPECT_EQ(TheCalls().fired, want);
    for (HGLOBAL h : all) EXPECT_EQ(guest::_DeleteTimekeeper(h), nullptr);
    EXPECT_TRUE(List().empty());
  });
}

// Index 0 is the head and 3 the tail; 1 and 2 are the inner blocks, each next to one end.
INSTANTIATE_TEST_SUITE_P(HeadMiddleTail, LostBlockTest, ::testing::Values(0, 1, 2, 3));

TEST_F(TimekeeperTest, EveryBlockLostEmptiesTheList) {
  AsGuest([&] {
    const HGLOBAL a = guest::_NewTimekeeper(10, &Record, 0);
    const HGLOBAL b = guest::_NewTimekeeper(10, &Record, 1);
    ASSERT_EQ(GlobalFree(a), nullptr);
    ASSERT_EQ(GlobalFree(b), nullptr);
    // Locking only a is enough: the repair must notice that b is gone too and clear both ends.
    EXPECT_EQ(guest::LockTimekeeper(a), nullptr);
    EXPECT_EQ(guest::TimekeeperHead(), nullptr);
    EXPECT_EQ(guest::TimekeeperTail(), nullptr);
    // Null is also what deleting a live timekeeper returns, so the result alone does not tell the
    // two apart.
    EXPECT_EQ(guest::_DeleteTimekeeper(a), nullptr) << "a lost block cannot be deleted";
    clock_.Advance(11);
    EXPECT_EQ(guest::_CheckTimekeepers(), 1);
    EXPECT_TRUE(TheCalls().fired.empty());
  });
}

}  // namespace
