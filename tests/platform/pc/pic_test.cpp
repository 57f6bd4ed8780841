// The interrupt controllers, the vector table and the interrupt flag.
#include <string>
#include <vector>

#include "tests/platform/pc/pc_fixture.h"

namespace {

using pc::inp;
using pc::outp;

// What the handlers saw, in order.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

constexpr WORD kLine3 = 0x300, kLine5 = 0x301, kLine11 = 0x302, kLine2 = 0x303;

class PicTest : public pctest::PcTest {
 protected:
  void SetUp() override {
    Log().clear();
    AddLine(kLine3, 3);
    AddLine(kLine5, 5);
    AddLine(kLine11, 11);
    AddLine(kLine2, 2);
    outp(pc::kMasterMask, 0x00);
    outp(pc::kSlaveMask, 0x00);
  }
};

// Drops its line and acknowledges.
void Handler3() {
  Log().push_back("3");
  outp(kLine3, 0);
  outp(pc::kMasterCommand, 0x20);
}

// Lets interrupts nest, raises line 3, then acknowledges.
void Handler5() {
  Log().push_back("5 in");
  pc::_enable();
  outp(kLine3, 1);
  Log().push_back("5 out");
  outp(kLine5, 0);
  pc::_disable();
  outp(pc::kMasterCommand, 0x20);
}

// Lets interrupts nest and raises line 5, which must wait for its EOI.
void Handler3Raising5() {
  Log().push_back("3 in");
  pc::_enable();
  outp(kLine5, 1);
  Log().push_back("3 out");
  outp(kLine3, 0);
  pc::_disable();
  outp(pc::kMasterCommand, 0x20);
}

void Handler5Plain() {
  Log().push_back("5");
  outp(kLine5, 0);
  outp(pc::kMasterCommand, 0x20);
}

TEST_F(PicTest, DeliversToTheLineVectorOnlyWhenUnmasked) {
  pc::_dos_setvect(0x0B, &Handler3);
  outp(pc::kMasterMask, 0x08);
  outp(kLine3, 1);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(inp(pc::kMasterCommand) & 0x08, 0x08);  // requested (IRR)
  outp(pc::kMasterMask, 0x00);
  EXPECT_EQ(Log(), std::vector<std::string>{"3"});
  EXPECT_EQ(pc::_dos_getvect(0x0B), &Handler3);
}

TEST_F(PicTest, InServiceLineWaitsForItsEndOfInterrupt) {
  // A handler that does not acknowledge leaves the line in service.
  pc::_dos_setvect(0x0B, [] {
    Log().push_back("3");
    outp(kLine3, 0);
  });
  outp(kLine3, 1);
  outp(kLine3, 0);
  outp(kLine3, 1);
  EXPECT_EQ(Log().size(), 1u);
  outp(pc::kMasterCommand, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(inp(pc::kMasterCommand), 0x08);
  outp(pc::kMasterCommand, 0x63);  // specific EOI for level 3
  EXPECT_EQ(Log().size(), 2u);
}

TEST_F(PicTest, HigherPriorityNestsLowerWaits) {
  pc::_dos_setvect(0x0B, &Handler3);
  pc::_dos_setvect(0x0D, &Handler5);
  outp(kLine5, 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"5 in", "3", "5 out"}));

  Log().clear();
  pc::_dos_setvect(0x0B, &Handler3Raising5);
  pc::_dos_setvect(0x0D, &Handler5Plain);
  outp(kLine3, 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"3 in", "3 out", "5"}));
}

TEST_F(PicTest, NonSpecificEndOfInterruptClearsTheHighestInService) {
  // Line 5 in service, then line 3 nested inside it; neither acknowledges.
  pc::_dos_setvect(0x0B, [] { Log().push_back("3"); });
  pc::_dos_setvect(0x0D, [] {
    Log().push_back("5");
    pc::_enable();
    outp(kLine3, 1);
  });
  outp(kLine5, 1);
  outp(pc::kMasterCommand, 0x0B);
  EXPECT_EQ(inp(pc::kMasterCommand), 0x28);
  outp(pc::kMasterCommand, 0x20);
  EXPECT_EQ(inp(pc::kMasterCommand), 0x20);
  outp(pc::kMasterCommand, 0x20);
  EXPECT_EQ(inp(pc::kMasterCommand), 0x00);
  outp(pc::kMasterCommand, 0x0A);  // back to IRR
}

TEST_F(PicTest, SlaveLinesCascadeThroughMasterLineTwo) {
  pc::_dos_setvect(0x73, [] {
    Log().push_back("11");
    outp(pc::kSlaveCommand, 0x0B);
    Log().push_back(std::to_string(inp(pc::kSlaveCommand)) + " " + std::to_string(inp(pc::kMasterCommand)));
    outp(kLine11, 0);
    outp(pc::kSlaveCommand, 0x20);
    outp(pc::kMasterCommand, 0x20);
  });
  outp(pc::kMasterMask, 0x04);  // cascade masked: nothing from the slave
  outp(kLine11, 1);
  EXPECT_TRUE(Log().empty());
  outp(pc::kMasterMask, 0x00);
  ASSERT_EQ(Log().size(), 2u);
  // In service: slave level 3; master IRR (not ISR was selected there) shows
  // nothing requested any more.
  EXPECT_EQ(Log()[1], "8 0");
}

TEST_F(PicTest, BusLineTwoArrivesAtVectorTenThroughLineNine) {
  pc::_dos_setvect(0x0A, [] {
    Log().push_back("2");
    outp(kLine2, 0);
    outp(pc::kMasterCommand, 0x20);
  });
  outp(kLine2, 1);
  EXPECT_EQ(Log(), std::vector<std::string>{"2"});
  outp(pc::kMasterCommand, 0x0B);
  outp(pc::kSlaveCommand, 0x0B);
  EXPECT_EQ(inp(pc::kMasterCommand), 0);
  EXPECT_EQ(inp(pc::kSlaveCommand), 0);
}

TEST_F(PicTest, DefaultHandlersAcknowledge) {
  outp(kLine5, 1);
  outp(kLine11, 1);
  outp(pc::kMasterCommand, 0x0B);
  outp(pc::kSlaveCommand, 0x0B);
  EXPECT_EQ(inp(pc::kMasterCommand), 0);
  EXPECT_EQ(inp(pc::kSlaveCommand), 0);
}

TEST_F(PicTest, ClearFlagDefersDeliveryAndFlagsNest) {
  pc::_dos_setvect(0x0B, &Handler3);
  pc::_disable();
  outp(kLine3, 1);
  {
    pc::InterruptGuard inner;  // nested: restores "clear", not "set"
  }
  EXPECT_FALSE(pc::InterruptsEnabled());
  EXPECT_TRUE(Log().empty());
  const unsigned flags = pc::SaveFlags();
  pc::_disable();
  pc::RestoreFlags(flags);
  EXPECT_TRUE(Log().empty());
  pc::_enable();
  EXPECT_EQ(Log(), std::vector<std::string>{"3"});
  EXPECT_EQ(pc::SaveFlags(), pc::kInterruptFlag);
}

TEST_F(PicTest, WithdrawnRequestIsNotDelivered) {
  pc::_dos_setvect(0x0B, &Handler3);
  pc::_disable();
  outp(kLine3, 1);
  outp(kLine3, 0);
  pc::_enable();
  EXPECT_TRUE(Log().empty());
}

TEST_F(PicTest, HandlerRunsWithTheFlagClearAndReturnRestoresIt) {
  pc::_dos_setvect(0x0B, [] {
    Log().push_back(pc::InterruptsEnabled() ? "on" : "off");
    pc::_enable();  // returning restores the interrupted code's flag
    outp(kLine3, 0);
    outp(pc::kMasterCommand, 0x20);
  });
  outp(kLine3, 1);
  EXPECT_EQ(Log(), std::vector<std::string>{"off"});
  EXPECT_TRUE(pc::InterruptsEnabled());
  // Called as an interrupt from code with the flag clear.
  pc::_disable();
  pc::CallInterrupt(pc::_dos_getvect(0x0B));
  EXPECT_FALSE(pc::InterruptsEnabled());
  pc::_enable();
}

TEST_F(PicTest, InitialisationSequenceMovesTheVectorBase) {
  pc::_dos_setvect(0x53, &Handler3);
  outp(pc::kMasterCommand, 0x11);  // ICW1: cascade, ICW4 follows
  outp(pc::kMasterMask, 0x50);     // ICW2: vectors 0x50-0x57
  outp(pc::kMasterMask, 0x04);     // ICW3
  outp(pc::kMasterMask, 0x01);     // ICW4
  EXPECT_EQ(inp(pc::kMasterMask), 0x00);
  outp(kLine3, 1);
  EXPECT_EQ(Log(), std::vector<std::string>{"3"});
}

TEST_F(PicTest, BiosLeavesTheUsualLinesEnabled) {
  pc::Machine fresh;  // a new machine, as the BIOS left it
  EXPECT_EQ(inp(pc::kMasterMask), 0xB8);
  EXPECT_EQ(inp(pc::kSlaveMask), 0xBD);
  EXPECT_EQ(pc::LineVector(4), 0x0Cu);
  EXPECT_EQ(pc::LineVector(11), 0x73u);
}

}  // namespace
