// The simulated UART on its own: registers, identification order, FIFOs,
// line and modem status, and the OUT2 gate.
#include <vector>

#include "tests/platform/pc/pc_fixture.h"

namespace {

using pc::inp;
using pc::outp;
using pc::UartType;

constexpr WORD kA = 0x3F8, kB = 0x2F8;
enum : WORD { RBR = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7 };

class UartTest : public pctest::PcTest {
 protected:
  void Add(UartType type, WORD base = kA, int irq = 4) { machine.AddUart(base, irq, type); }
  static void SetDivisor(WORD base, WORD divisor) {
    const int lcr = inp(base + LCR);
    outp(base + LCR, lcr | 0x80);
    outp(base + RBR, divisor & 0xFF);
    outp(base + IER, divisor >> 8);
    outp(base + LCR, lcr & 0x7F);
  }
  // Reads what the receiver holds.
  static std::vector<int> Drain(WORD base) {
    std::vector<int> got;
    while (inp(base + LSR) & 0x01) got.push_back(inp(base + RBR));
    return got;
  }
};

TEST_F(UartTest, TypesAnswerTheDetectionSequence) {
  struct Case {
    UartType type;
    bool scratch;
    int fifoBits;
  };
  const Case cases[] = {
      {UartType::k8250, false, 0x00},
      {UartType::k16450, true, 0x00},
      {UartType::k16550, true, 0x80},
      {UartType::k16550A, true, 0xC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    pc::Machine m;
    m.AddUart(kA, 4, c.type);
    outp(kA + LCR, 0xAA);
    EXPECT_EQ(inp(kA + LCR), 0xAA);
    outp(kA + LCR, 0x03);
    const int v = inp(kA + SCR);
    outp(kA + SCR, ~v & 0xFF);
    EXPECT_EQ(inp(kA + SCR) == (~v & 0xFF), c.scratch);
    EXPECT_EQ(inp(kA + IIR), 0x01);  // nothing pending, FIFO off
    outp(kA + FCR, 0x01);
    EXPECT_EQ(inp(kA + IIR) & 0xC0, c.fifoBits);
    outp(kA + FCR, 0x00);
    EXPECT_EQ(inp(kA + IIR), 0x01);
  }
  EXPECT_EQ(inp(0x2E8 + LCR), 0xFF);  // no UART: the bus floats
}

TEST_F(UartTest, DivisorLatchSharesRegistersZeroAndOne) {
  Add(UartType::k16450);
  EXPECT_EQ(inp(kA + LCR), 0x03);
  outp(kA + IER, 0xFF);
  EXPECT_EQ(inp(kA + IER), 0x0F);
  outp(kA + LCR, 0x83);
  EXPECT_EQ(inp(kA + RBR), 0x0C);  // power-on divisor 12
  EXPECT_EQ(inp(kA + IER), 0x00);
  outp(kA + RBR, 0x17);
  outp(kA + IER, 0x04);
  EXPECT_EQ(inp(kA + RBR), 0x17);
  EXPECT_EQ(inp(kA + IER), 0x04);
  outp(kA + LCR, 0x03);
  EXPECT_EQ(inp(kA + IER), 0x0F);
  outp(kA + MCR, 0xFF);
  EXPECT_EQ(inp(kA + MCR), 0x1F);
}

TEST_F(UartTest, IdentificationInPriorityOrder) {
  Add(UartType::k16450);
  SetDivisor(kA, 1);
  outp(kA + MCR, 0x13);  // local loopback: CTS and DSR come on
  outp(kA + IER, 0x0F);  // THR empty: transmitter interrupt at once
  EXPECT_EQ(inp(kA + IIR), 0x02);
  EXPECT_EQ(inp(kA + IIR), 0x00);  // reading the identification cleared THRE
  EXPECT_EQ(inp(kA + MSR), 0x33);
  EXPECT_EQ(inp(kA + IIR), 0x01);

  outp(kA + RBR, 'a');  // into the shift register
  outp(kA + RBR, 'b');  // into the holding register
  outp(kA + MCR, 0x11);  // RTS off: delta CTS
  Run(1);
  // Pending now: overrun (line status), data, THR empty, modem status.
  EXPECT_EQ(inp(kA + IIR), 0x06);
  EXPECT_EQ(inp(kA + LSR), 0x63);
  EXPECT_EQ(inp(kA + IIR), 0x04);
  EXPECT_EQ(inp(kA + RBR), 'b');  // the overrun overwrote 'a'
  EXPECT_EQ(inp(kA + IIR), 0x02);
  EXPECT_EQ(inp(kA + IIR), 0x00);
  EXPECT_EQ(inp(kA + MSR), 0x21);
  EXPECT_EQ(inp(kA + IIR), 0x01);
}

TEST_F(UartTest, DisabledSourcesAreNotIdentified) {
  Add(UartType::k16450);
  outp(kA + MCR, 0x13);
  outp(kA + IER, 0x00);
  EXPECT_EQ(inp(kA + IIR), 0x01);
  outp(kA + IER, 0x08);
  EXPECT_EQ(inp(kA + IIR), 0x00);
  inp(kA + MSR);
  EXPECT_EQ(inp(kA + IIR), 0x01);
}

namespace interrupts {
int& Count() {
  static int count = 0;
  return count;
}
void Handler() {
  ++Count();
  inp(kA + IIR);
  outp(pc::kMasterCommand, 0x20);
}
}  // namespace interrupts

TEST_F(UartTest, InterruptReachesTheControllerOnlyWithOut2) {
  Add(UartType::k16450);
  machine.AttachLoopback(kA);
  interrupts::Count() = 0;
  pc::_dos_setvect(pc::LineVector(4), &interrupts::Handler);
  outp(pc::kMasterMask, inp(pc::kMasterMask) & ~0x10);

  outp(kA + MCR, 0x03);
  outp(kA + IER, 0x02);
  EXPECT_EQ(interrupts::Count(), 0);
  EXPECT_EQ(inp(kA + IIR), 0x02);  // pending inside the UART all the same

  outp(kA + IER, 0x00);
  outp(kA + MCR, 0x1B);  // OUT2 with local loopback: the pin stays inactive
  outp(kA + IER, 0x02);
  EXPECT_EQ(interrupts::Count(), 0);

  outp(kA + IER, 0x00);
  outp(kA + MCR, 0x0B);
  outp(kA + IER, 0x02);
  EXPECT_EQ(interrupts::Count(), 1);
  // Writing IER 0 and back makes a new edge while the source is pending.
  outp(kA + IER, 0x00);
  outp(kA + IER, 0x02);
  EXPECT_EQ(interrupts::Count(), 2);
}

TEST_F(UartTest, FifoTriggerLevelAndCharacterTimeout) {
  Add(UartType::k16550A);
  outp(kA + FCR, 0x87);  // FIFO on, both cleared, trigger 8
  outp(kA + MCR, 0x10);
  outp(kA + IER, 0x01);
  for (int i = 0; i < 7; ++i) outp(kA + RBR, '0' + i);  // 9600 bit/s: 1.04 ms each
  Run(8);
  EXPECT_EQ(inp(kA + IIR), 0xC1);  // 7 below the trigger, no timeout yet
  Run(4);                          // four character times without activity
  EXPECT_EQ(inp(kA + IIR), 0xCC);
  EXPECT_EQ(inp(kA + RBR), '0');
  EXPECT_EQ(inp(kA + IIR), 0xC1);  // the read restarted the timeout
  for (int i = 7; i < 10; ++i) outp(kA + RBR, '0' + i);
  Run(4);
  EXPECT_EQ(inp(kA + IIR), 0xC4);  // 9 at or above the trigger
  EXPECT_EQ(Drain(kA), (std::vector<int>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST_F(UartTest, TransmitFifoTakesSixteenBehindTheShiftRegister) {
  Add(UartType::k16550A);
  SetDivisor(kA, 1);
  outp(kA + FCR, 0x07);
  outp(kA + MCR, 0x10);
  for (int i = 0; i < 17; ++i) outp(kA + RBR, 'a' + i);
  EXPECT_EQ(inp(kA + LSR) & 0x60, 0x00);
  std::vector<int> got;
  for (int round = 0; round < 10 && got.size() < 17; ++round) {
    Run(1);  // about 11 characters at 115200 bit/s
    const int lsr = inp(kA + LSR);
    EXPECT_EQ(lsr & 0x02, 0);
    for (int c : Drain(kA)) got.push_back(c);
  }
  ASSERT_EQ(got.size(), 17u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], 'a' + i);
  EXPECT_EQ(inp(kA + LSR) & 0x60, 0x60);
}

TEST_F(UartTest, HoldingRegisterWithoutFifoKeepsTheLastWrite) {
  Add(UartType::k16450);
  SetDivisor(kA, 1);
  outp(kA + MCR, 0x10);
  outp(kA + RBR, 'x');
  outp(kA + RBR, 'y');
  outp(kA + RBR, 'z');  // 'y' is still waiting and is overwritten
  Run(1);
  EXPECT_EQ(Drain(kA), std::vector<int>{'z'});  // and 'x' was overrun by 'z'
}

TEST_F(UartTest, LineSettingMismatchesGiveLineErrors) {
  struct Case {
    int senderLcr;
    WORD senderDivisor;
    int receiverLcr;
    int errors;
    int data;
  };
  const Case cases[] = {
      {0x03, 12, 0x03, 0x00, 0xC5},  // 8N1 both
      {0x03, 6, 0x03, 0x08, 0xC5},   // another speed: framing
      {0x02, 12, 0x03, 0x08, 0x45},  // 7 data bits sent: framing
      {0x1B, 12, 0x0B, 0x04, 0xC5},  // even against odd parity
      {0x13, 12, 0x03, 0x00, 0xC5},  // even-parity bit without parity enabled
  };
  Add(UartType::k16450, kA, 4);
  Add(UartType::k16450, kB, 3);
  machine.AttachNullModem(kA, kB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.senderLcr);
    outp(kA + LCR, c.senderLcr);
    SetDivisor(kA, c.senderDivisor);
    outp(kB + LCR, c.receiverLcr);
    outp(kA + RBR, 0xC5);
    Run(5);
    const int lsr = inp(kB + LSR);
    EXPECT_EQ(lsr & 0x1F, 0x01 | c.errors);
    EXPECT_EQ(inp(kB + RBR), c.data);
  }
}

TEST_F(UartTest, BreakArrivesAsOneNullWithBreakAndFramingError) {
  Add(UartType::k16450, kA, 4);
  Add(UartType::k16450, kB, 3);
  machine.AttachNullModem(kA, kB);
  outp(kA + LCR, 0x43);
  outp(kA + RBR, 'q');  // sent into a held break: lost
  Run(10);
  EXPECT_EQ(inp(kB + LSR) & 0x1F, 0x19);
  EXPECT_EQ(inp(kB + RBR), 0x00);
  EXPECT_EQ(inp(kB + LSR) & 0x1F, 0x00);
  outp(kA + LCR, 0x03);
  outp(kA + RBR, 'r');
  Run(2);
  EXPECT_EQ(Drain(kB), std::vector<int>{'r'});
}

TEST_F(UartTest, ModemStatusFollowsThePeerAndReportsDeltas) {
  Add(UartType::k16450, kA, 4);
  Add(UartType::k16450, kB, 3);
  machine.AttachNullModem(kA, kB);
  EXPECT_EQ(inp(kB + MSR), 0x00);
  outp(kA + MCR, 0x01);  // DTR: DSR and DCD
  EXPECT_EQ(inp(kB + MSR), 0xAA);
  EXPECT_EQ(inp(kB + MSR), 0xA0);
  outp(kA + MCR, 0x03);  // RTS: CTS
  EXPECT_EQ(inp(kB + MSR), 0xB1);
  outp(kA + MCR, 0x13);  // local loopback: A's outputs leave the wire
  EXPECT_EQ(inp(kB + MSR), 0x0B);
  outp(kA + RBR, 'z');
  Run(5);
  EXPECT_EQ(inp(kB + LSR) & 0x01, 0);  // nothing went out on the wire
  EXPECT_EQ(Drain(kA), std::vector<int>{'z'});
  // Ring's trailing edge: OUT1 on, then off, in loopback.
  inp(kA + MSR);
  outp(kA + MCR, 0x14);
  EXPECT_EQ(inp(kA + MSR) & 0x44, 0x40);
  outp(kA + MCR, 0x10);
  EXPECT_EQ(inp(kA + MSR) & 0x44, 0x04);
}

TEST_F(UartTest, FifoReportsErrorsOfTheCharacterAtItsTop) {
  Add(UartType::k16550A, kA, 4);
  Add(UartType::k16550A, kB, 3);
  machine.AttachNullModem(kA, kB);
  outp(kB + FCR, 0x01);
  outp(kA + RBR, 'g');
  Run(2);
  outp(kA + LCR, 0x1B);  // a parity mismatch for the second
  outp(kA + RBR, 'p');
  Run(2);
  EXPECT_EQ(inp(kB + LSR), 0xE1);  // data, an error somewhere in the FIFO
  EXPECT_EQ(inp(kB + RBR), 'g');
  EXPECT_EQ(inp(kB + LSR), 0xE5);  // the parity error is now at the top
  EXPECT_EQ(inp(kB + RBR), 'p');
  EXPECT_EQ(inp(kB + LSR), 0x60);
}

namespace sendnow {
struct Seen {
  int rounds = 0;
  DWORD ticks = 0;
};
Seen& S() {
  static Seen seen;
  return seen;
}
// A handler that must put a character ahead of the others: it waits for the
// holding register with interrupts enabled, as the clock keeps ticking.
void Handler() {
  pc::_enable();
  const DWORD start = pc::BiosTickCount();
  outp(kA + RBR, 'x');
  outp(kA + RBR, 'y');  // waits behind 'x': 91 ms at 110 bit/s
  S().rounds = 0;
  while (!(inp(kA + LSR) & 0x20) && S().rounds < 1000) {
    pc::Idle();
    ++S().rounds;
  }
  S().ticks = pc::BiosTickCount() - start;
  outp(0x300, 0);
  pc::_disable();
  outp(pc::kMasterCommand, 0x20);
}
}  // namespace sendnow

TEST_F(UartTest, HandlerWaitsForTheTransmitterThroughIdle) {
  Add(UartType::k16450);
  SetDivisor(kA, 0x0417);
  AddLine(0x300, 3);
  outp(pc::kMasterMask, inp(pc::kMasterMask) & ~0x08);
  pc::_dos_setvect(pc::LineVector(3), &sendnow::Handler);
  machine.SetBiosTickCount(0);
  outp(0x300, 1);
  EXPECT_LT(sendnow::S().rounds, 1000);
  EXPECT_GE(sendnow::S().ticks, 1u);  // the clock nested inside the waiting handler
  EXPECT_NEAR(static_cast<double>(clock.Milliseconds()), 91, 2);
}

TEST_F(UartTest, WordAccessIsTwoByteCycles) {
  Add(UartType::k16450);
  outp(kA + LCR, 0x83);
  pc::outpw(kA + RBR, 0x0180);
  EXPECT_EQ(inp(kA + RBR), 0x80);
  EXPECT_EQ(inp(kA + IER), 0x01);
  EXPECT_EQ(pc::inpw(kA + RBR), 0x0180u);
}

TEST_F(UartTest, SetUpErrorsThrow) {
  Add(UartType::k16450);
  EXPECT_THROW(machine.AddUart(kA + 4, 3, UartType::k8250), std::invalid_argument);
  EXPECT_THROW(machine.AddUart(kB, 16, UartType::k8250), std::invalid_argument);
  EXPECT_THROW(machine.AddUart(0x20, 3, UartType::k8250), std::invalid_argument);
  EXPECT_THROW(machine.AttachLoopback(kB), std::invalid_argument);
}

}  // namespace
