#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ManualClock, TickCountWrapsAt32Bits) {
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

}  // namespace
