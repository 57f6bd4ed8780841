// The BIOS tick, the clock hook chain, physical memory and selectors.
#include <array>
#include <cstring>

#include "tests/platform/pc/pc_fixture.h"

namespace {

class BiosTest : public pctest::PcTest {};

TEST_F(BiosTest, TickCountsAtEighteenPointTwoHertz) {
  machine.SetBiosTickCount(100);
  Run(1000);
  EXPECT_EQ(pc::BiosTickCount(), 118u);  // 1000 ms / 54.925 ms
  Run(60'000 - 1000);
  // 60,000 ms / 54.925 ms is 1092.4, so 1092 whole ticks have passed since the count was 100, over
  // both runs together.
  EXPECT_EQ(pc::BiosTickCount(), 100u + 1092u);
}

TEST_F(BiosTest, CountWrapsAtMidnightAndSetsTheFlag) {
  machine.SetBiosTickCount(pc::kTicksPerDay - 1);
  Run(55);
  EXPECT_EQ(pc::BiosTickCount(), 0u);
  // The flag is read straight from memory first, because BiosReadClock clears it.
  EXPECT_EQ(*pc::PhysicalPointer(pc::kBiosMidnightAddress, 1), 1);
  BYTE midnight = 0;
  EXPECT_EQ(pc::BiosReadClock(&midnight), 0u);
  EXPECT_EQ(midnight, 1);
  pc::BiosReadClock(&midnight);
  EXPECT_EQ(midnight, 0);  // reading the clock cleared it
  // The highest count allowed is kTicksPerDay - 1, the value this test starts from.
  EXPECT_THROW(machine.SetBiosTickCount(pc::kTicksPerDay), std::invalid_argument);
}

TEST_F(BiosTest, CountIsTheDwordAt0040006C) {
  // The remainder keeps the value below kTicksPerDay, as a larger one would throw. Segment 0x40
  // times 16 plus 0x6C gives the physical address 0x46C.
  machine.SetBiosTickCount(0x12345678 % pc::kTicksPerDay);
  DWORD v = 0;
  std::memcpy(&v, pc::PhysicalPointer(0x46C, 4), 4);
  EXPECT_EQ(v, 0x12345678 % pc::kTicksPerDay);
}

namespace hook {
struct Seen {
  pc::InterruptHandler previous = nullptr;
  int ticks = 0;
  int userTicks = 0;
  DWORD count = 0;
};
// Interrupt handlers take no arguments, so what they see has to be kept in static storage.
Seen& S() {
  static Seen seen;
  return seen;
}
void Tick() {
  // Chaining first means that the count read next already includes this tick.
  pc::CallInterrupt(S().previous);  // the BIOS counts and acknowledges
  S().count = pc::BiosTickCount();
  ++S().ticks;
}
void UserTick() { ++S().userTicks; }
}  // namespace hook

TEST_F(BiosTest, ClockInterruptChainsToTheBiosAndItsUserHook) {
  machine.SetBiosTickCount(0);
  // The old vector is saved before it is replaced, and the assignment also sets the counters back
  // to zero.
  hook::S() = hook::Seen{pc::_dos_getvect(0x08)};
  pc::_dos_setvect(0x08, &hook::Tick);
  pc::_dos_setvect(0x1C, &hook::UserTick);
  // 550 ms / 54.925 ms is just over 10, hence ten ticks.
  Run(550);
  EXPECT_EQ(hook::S().ticks, 10);
  // The 0x1C hook is reached through the BIOS handler, so this also shows that Tick passed the
  // interrupt on.
  EXPECT_EQ(hook::S().userTicks, 10);
  EXPECT_EQ(hook::S().count, 10u);
  pc::_dos_setvect(0x08, hook::S().previous);
}

TEST_F(BiosTest, TickIsLostWhileInterruptsStayDisabled) {
  machine.SetBiosTickCount(0);
  pc::_disable();
  Run(550);  // the timer's requests come and go unseen
  pc::_enable();
  // Ten ticks went by, but at most one request can still be waiting when interrupts are enabled
  // again.
  EXPECT_LE(pc::BiosTickCount(), 1u);
}

TEST_F(BiosTest, IdleMovesAManualClockToTheNextTick) {
  machine.SetBiosTickCount(0);
  int rounds = 0;
  // The limit on rounds ends the loop if Idle stops moving the clock.
  while (pc::BiosTickCount() < 36 && rounds < 1000) {
    pc::Idle();
    ++rounds;
  }
  EXPECT_EQ(pc::BiosTickCount(), 36u);
  EXPECT_LE(rounds, 80);  // one or two rounds a tick, never a spin
  EXPECT_NEAR(static_cast<double>(clock.Milliseconds()), 36 * 54.925, 2.0);
}

// With the real clock, a wait blocks rather than spins.
TEST(BiosRealClock, IdleWaitsForTheTickWithoutSpinning) {
  pc::Machine machine;
  const DWORD start = pc::BiosTickCount();
  int rounds = 0;
  while (pc::BiosTickCount() - start < 2 && rounds < 100000) {
    pc::Idle();
    ++rounds;
  }
  EXPECT_EQ(pc::BiosTickCount() - start, 2u);
  EXPECT_LT(rounds, 40);
}

TEST_F(BiosTest, LongClockJumpMovesTheCountWithoutRunningEveryTick) {
  machine.SetBiosTickCount(0);
  // The jump crosses midnight once, so the flag must be set although the count ends close to where
  // it began.
  Run(24ull * 3600 * 1000 + 55);  // a day and a tick
  EXPECT_LE(pc::BiosTickCount(), 2u);
  BYTE midnight = 0;
  pc::BiosReadClock(&midnight);
  EXPECT_EQ(midnight, 1);
}

TEST_F(BiosTest, SelectorsAddressABoardMemoryWindow) {
  std::array<BYTE, 0x10000> board{};
  machine.MapMemory(0xD0000, board);
  const WORD sel = AllocSelector(0);
  ASSERT_NE(sel, 0);
  // Segment 0xD000 times 16 is the linear base 0xD0000. Success returns the selector and failure
  // returns 0, as the last line of this test shows.
  EXPECT_EQ(SetSelectorBase(sel, 0xD000u * 16), sel);
  EXPECT_EQ(SetSelectorLimit(sel, 0xFFFF), sel);
  EXPECT_EQ(GetSelectorBase(sel), 0xD0000u);
  EXPECT_EQ(GetSelectorLimit(sel), 0xFFFFu);
  BYTE* p = pc::SelectorPointer(sel, 0x0FF8, 2);
  ASSERT_NE(p, nullptr);
  p[0] = 0x4F;
  p[1] = 0x4B;
  EXPECT_EQ(board[0x0FF8], 0x4F);
  EXPECT_EQ(pc::SelectorPointer(sel, 0xFFFF, 1), &board[0xFFFF]);
  EXPECT_EQ(pc::SelectorPointer(sel, 0xFFFF, 2), nullptr);  // past the limit
  // A far pointer carries the offset in its low word and the selector in its high word.
  EXPECT_EQ(pc::FarPointer(MAKELONG(0x10, sel), 1), &board[0x10]);

  const WORD copy = AllocSelector(sel);
  EXPECT_EQ(GetSelectorBase(copy), 0xD0000u);
  EXPECT_EQ(FreeSelector(copy), 0);

  machine.UnmapMemory(0xD0000);
  EXPECT_NE(pc::SelectorPointer(sel, 0, 1), &board[0]);  // plain RAM again
  EXPECT_EQ(FreeSelector(sel), 0);
  // FreeSelector works the other way round: 0 is success, and the selector itself comes back on
  // failure.
  EXPECT_EQ(FreeSelector(sel), sel);  // no longer in use
  EXPECT_EQ(pc::SelectorPointer(sel, 0, 1), nullptr);
  EXPECT_EQ(SetSelectorBase(sel, 0), 0);
}

TEST_F(BiosTest, SelectorFailureAndBadRanges) {
  machine.SetSelectorFailure(true);
  EXPECT_EQ(AllocSelector(0), 0);
  machine.SetSelectorFailure(false);
  const WORD sel = AllocSelector(0);
  ASSERT_NE(sel, 0);
  machine.SetSelectorFailure(true);
  EXPECT_EQ(FreeSelector(sel), sel);
  machine.SetSelectorFailure(false);
  EXPECT_EQ(AllocSelector(0x1234), 0);  // copying a selector not in use
  // Base 0x10F000 plus 0xFFF is 0x10FFFF, the last byte of RAM. Offset 0x1000 is within the
  // selector's limit but past that end, so memory bounds are checked as well.
  SetSelectorBase(sel, 0x10F000);
  SetSelectorLimit(sel, 0xFFFF);
  EXPECT_NE(pc::SelectorPointer(sel, 0xFFF, 1), nullptr);   // the last byte of RAM
  EXPECT_EQ(pc::SelectorPointer(sel, 0x1000, 1), nullptr);  // beyond all memory
  EXPECT_EQ(FreeSelector(sel), 0);
  std::array<BYTE, 16> a{}, b{};
  machine.MapMemory(0xC8000, a);
  // The first window covers 0xC8000 to 0xC800F, so one starting at 0xC8008 overlaps it and is
  // refused.
  EXPECT_THROW(machine.MapMemory(0xC8008, b), std::invalid_argument);
}

TEST_F(BiosTest, HostSelectorsAddressTheProgramsMemory) {
  std::array<BYTE, 100> buffer{};
  const WORD sel = pc::HostSelector(buffer.data(), buffer.size());
  ASSERT_NE(sel, 0);
  EXPECT_EQ(pc::SelectorPointer(sel, 10, 90), &buffer[10]);
  EXPECT_EQ(pc::SelectorPointer(sel, 10, 91), nullptr);
  // Offset plus length would wrap to 1 in 32 bits and seem to fit, so the range check has to
  // withstand overflow.
  EXPECT_EQ(pc::SelectorPointer(sel, 0xFFFFFFFF, 2), nullptr);
  // A limit is the last valid offset, one less than the size of 100.
  EXPECT_EQ(GetSelectorLimit(sel), 99u);
  EXPECT_EQ(SetSelectorBase(sel, 0), 0);  // fixed
  // The size is one byte more than 64 KB.
  EXPECT_EQ(pc::HostSelector(buffer.data(), 0x10001), 0);
  EXPECT_EQ(FreeSelector(sel), 0);
}

}  // namespace
