/*
 * Checks the 32-bit tick count, the wall clock and the deadline comparisons against a clock set by
 * hand. A ManualClock is installed by a ScopedClock, GetTickCount and the kernel time functions
 * then read it, and Advance moves it by exact milliseconds. Each clock is declared before its
 * scope, so it outlives its installation.
 */
#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ManualClock, TickCountWrapsAt32Bits) {
  // The start is 0xFFFFFFFB: five milliseconds more reach 0 and ten reach 5, while the 64-bit
  // count carries on to 0x100000005.
  kernel::ManualClock clock(0xFFFFFFFFull - 4);
  kernel::ScopedClock installed(clock);
  const DWORD before = GetTickCount();
  EXPECT_EQ(before, 0xFFFFFFFBu);
  clock.Advance(10);
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(GetCurrentTime(), 5u);
  EXPECT_EQ(kernel::CurrentMilliseconds(), 0x100000005ull);
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), 10u);  // elapsed across the wrap
}

TEST(ManualClock, DrivesTheWallClock) {
  kernel::ManualClock clock(0, 1000000);
  kernel::ScopedClock installed(clock);
  EXPECT_EQ(kernel::CurrentTimeSeconds(), 1000000);
  clock.Advance(999);
  EXPECT_EQ(kernel::CurrentTimeSeconds(), 1000000);
  clock.Advance(1);
  EXPECT_EQ(kernel::CurrentTimeSeconds(), 1000001);
  clock.Set(5);  // moves only the tick
  EXPECT_EQ(kernel::CurrentTimeSeconds(), 1000001);
  // Half a second after -1 s must round down; rounding toward zero would give second 0.
  clock.SetWallSeconds(-1);
  clock.Advance(500);
  EXPECT_EQ(kernel::CurrentTimeSeconds(), -1);  // -0.5 s lies in second -1
}

TEST(ManualClock, ScopesNestAndRestoreTheSystemClock) {
  kernel::ManualClock outer(100);
  kernel::ManualClock inner(200);
  {
    kernel::ScopedClock a(outer);
    {
      kernel::ScopedClock b(inner);
      EXPECT_EQ(GetTickCount(), 200u);
    }
    EXPECT_EQ(GetTickCount(), 100u);
  }
  EXPECT_NE(dynamic_cast<kernel::SystemClock*>(&kernel::CurrentClock()), nullptr);
  const std::uint64_t a = kernel::CurrentMilliseconds();
  EXPECT_GE(kernel::CurrentMilliseconds(), a);
  EXPECT_GT(kernel::CurrentTimeSeconds(), 1600000000);  // real time, after 2020
}

TEST(TickCompare, DeadlinesAcrossTheWrap) {
  struct Case {
    DWORD now, deadline;
    bool reached, passed;
  };
  // The distance is now minus deadline in 32 bits: 5 - 0xFFFFFFF0 is 0x15, so 21 ticks after.
  // Distances below 0x80000000 count as reached, and passed also leaves out distance 0.
  const Case cases[] = {
      {100, 100, true, false},                // on the deadline
      {101, 100, true, true},
      {99, 100, false, false},
      {0xFFFFFFFFu, 0xFFFFFFFFu, true, false},
      {0, 0xFFFFFFFFu, true, true},           // one tick after, across the wrap
      {5, 0xFFFFFFF0u, true, true},
      {0xFFFFFFF0u, 5, false, false},         // before a deadline just after the wrap
      {0xFFFFFFFFu, 0, false, false},
      {0x7FFFFFFFu, 0, true, true},           // the furthest ahead that still counts as after
      {0x80000000u, 0, false, false},         // half the range away reads as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.now << " against " << c.deadline);
    EXPECT_EQ(kernel::TickReached(c.now, c.deadline), c.reached);
    EXPECT_EQ(kernel::TickPassed(c.now, c.deadline), c.passed);
  }
  kernel::ManualClock clock(0xFFFFFFFFull);
  kernel::ScopedClock installed(clock);
  // Without a first argument the comparison takes the installed clock's tick count as now.
  EXPECT_TRUE(kernel::TickReached(0xFFFFFFFFu));
  EXPECT_FALSE(kernel::TickPassed(0xFFFFFFFFu));
  clock.Advance(1);  // the tick count reads 0
  EXPECT_TRUE(kernel::TickPassed(0xFFFFFFFFu));
  EXPECT_FALSE(kernel::TickReached(1));
}

}  // namespace
