// The machine's bus answer, processor flags, DOS break flag, display latch
// and the machine description file.
#include <gtest/gtest.h>

#include "platform/pc/machinefile.h"
#include "tests/platform/pc/pc_fixture.h"

namespace {

using pctest::PcTest;

TEST_F(PcTest, OptionSelectAnswersOnlyOnMicroChannel) {
  // Asked before SetBus, so this also pins the answer of a machine whose bus was never set.
  EXPECT_FALSE(pc::BiosOptionSelect());
  machine.SetBus(pc::Bus::kMicroChannel);
  EXPECT_TRUE(pc::BiosOptionSelect());
}

TEST_F(PcTest, FlagsReadBackAsEachProcessorKeepsThem) {
  struct Case {
    pc::Processor p;
    WORD zero, x7000;
    bool alignmentStays;
  };
  // Bit 1 reads as set on each processor. The 8086 also forces bits 12-15 on, so 0 comes back as
  // 0xF002. The 80286 in real mode holds them clear, and from the 80386 on bits 12-14 stay as
  // written: 0x7000 gives 0x7002. Only the 80486 keeps the alignment-check bit.
  const Case cases[] = {
      {pc::Processor::k8086, 0xF002, 0xF002, false},
      {pc::Processor::k80286, 0x0002, 0x0002, false},
      {pc::Processor::k80386, 0x0002, 0x7002, false},
      {pc::Processor::k80486, 0x0002, 0x7002, true},
  };
  for (const Case& c : cases) {
    machine.SetProcessor(c.p);
    EXPECT_EQ(pc::FlagsRoundTrip(0), c.zero);
    EXPECT_EQ(pc::FlagsRoundTrip(0x7000), c.x7000);
    EXPECT_EQ((pc::EflagsRoundTrip(pc::kAlignmentCheckFlag) & pc::kAlignmentCheckFlag) != 0, c.alignmentStays);
  }
}

TEST_F(PcTest, BreakCheckIsSetAndAnswered) {
  // The first argument picks the operation: 0 asks, 1 stores the second argument. Both answer with
  // the resulting flag, so the order of these calls matters.
  EXPECT_EQ(pc::DosBreakCheck(0, 0), 0);
  EXPECT_EQ(pc::DosBreakCheck(1, 1), 1);
  EXPECT_EQ(pc::DosBreakCheck(0, 0), 1);
  EXPECT_EQ(pc::DosBreakCheck(1, 0), 0);
  // 7 is neither operation and is answered with 0xFF.
  EXPECT_EQ(pc::DosBreakCheck(7, 0), 0xFF);
}

TEST_F(PcTest, DisplayLatchReadsBackWhatWasWritten) {
  // Eight ports, 0x2E8 to 0x2EF, each with its own byte: the write to 0x2EA must leave 0x2EB at 0.
  machine.AddDisplayLatch(0x2E8, 8);
  EXPECT_EQ(pc::inp(0x2EA), 0);
  pc::outp(0x2EA, 0x5A);
  EXPECT_EQ(pc::inp(0x2EA), 0x5A);
  EXPECT_EQ(pc::inp(0x2EB), 0);
  EXPECT_EQ(pc::inp(0x2F0), 0xFF);  // past the block
}

TEST(MachineFile, ParsesEveryStatement) {
  pc::MachineDescription d;
  pc::DescriptionError e;
  // Mixes upper and lower case, a blank line, a trailing comment, a CRLF ending and a last line
  // without a newline.
  ASSERT_TRUE(pc::ParseMachineDescription("# test\nBUS mca\ncpu 8088\n\nuart 16550a 0x3F8 4 # COM1\r\n"
                                          "uart 8250 0x2f8 3\ndisplay 0x2E8\ndisplay 0x100 2",
                                          d, e))
      << e.message;
  EXPECT_EQ(d.bus, pc::Bus::kMicroChannel);
  EXPECT_EQ(d.processor, pc::Processor::k8086);
  ASSERT_EQ(d.uarts.size(), 2u);
  EXPECT_EQ(d.uarts[0].type, pc::UartType::k16550A);
  EXPECT_EQ(d.uarts[0].base, 0x3F8);
  EXPECT_EQ(d.uarts[1].line, 3);
  ASSERT_EQ(d.displays.size(), 2u);
  // A display statement without a count gets 8 ports.
  EXPECT_EQ(d.displays[0].count, 8);
  EXPECT_EQ(d.displays[1].count, 2);
}

TEST(MachineFile, RefusesBadLinesNamingThem) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"bus eisa", 1},
      {"cpu 80586", 1},
      {"bus isa\nbus mca", 2},
      {"uart 16550A 3f8 4", 1},
      {"uart 16550A 0x3f8 16", 1},
      {"uart 16550A 0x3f8", 1},
      {"uart 16560 0x3f8 4", 1},
      {"uart 16550A 0x3f8 4\n\nuart 8250 0x3fc 3", 3},
      {"uart 16550A 0xfffc 4", 1},
      {"display 0x2e8 0", 1},
      {"display 0x2e8 17", 1},
      {"modem 0x3f8", 1},
      {"uart 16550A 0x10000 4", 1},
      {"display 0x1c", 1},  // reaches the master controller's 0x20
      {"cpu 80386\ndisplay 0xa1 1", 2},
  };
  for (const auto& c : cases) {
    pc::MachineDescription d;
    pc::DescriptionError e;
    EXPECT_FALSE(pc::ParseMachineDescription(c.text, d, e)) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_FALSE(e.message.empty());
  }
}

TEST_F(PcTest, BuiltMachineHasTheDescribedDevices) {
  pc::MachineDescription d;
  pc::DescriptionError e;
  ASSERT_TRUE(pc::ParseMachineDescription("bus mca\ncpu 80286\nuart 16450 0x3f8 4\ndisplay 0x2e8", d, e));
  pc::BuildMachine(machine, d);
  EXPECT_TRUE(pc::BiosOptionSelect());
  EXPECT_EQ(pc::FlagsRoundTrip(0x7000), 0x0002);
  pc::outp(0x3FF, 0x42);  // the UART's scratch register
  EXPECT_EQ(pc::inp(0x3FF), 0x42);
  // An unclaimed port reads 0xFF, so reading 0 back shows that the latch is there.
  pc::outp(0x2EA, 0);
  EXPECT_EQ(pc::inp(0x2EA), 0);
}

}  // namespace
