// Interrupt lines: vectors and masks taken and given back, ports sharing a
// line, pass-on to the previous owner, refused closes, the board types'
// own interrupt work, the clock hook and line watches.
#include "serial/driver/board_impl.h"
#include "tests/serial/driver/driver_fixture.h"

namespace drvtest {
namespace {

using namespace portdrv;

constexpr unsigned kLine4Vector = 0x0C;
constexpr unsigned kClockVector = 0x08;

// A device whose interrupt line follows what is written to its port: 0x01
// raises it, anything else (0xFF from a board's re-arm) lowers it.
class LineDevice final : public pc::Device {
 public:
  BYTE In(WORD) override { return 0xFF; }
  // The log takes the test's writes and the driver's alike, in order, so a test can tell from it
  // who lowered the line after each raise.
  void Out(WORD port, BYTE value) override {
    writes.push_back({port, value});
    level = value == 0x01;
  }
  bool InterruptLine() const override { return level; }
  std::vector<RecordingDevice::Write> writes;
  bool level = false;
};

// The line's owner before the driver: counts and acknowledges.
struct PreviousOwner {
  int calls = 0;
  WORD devicePort = 0;  // the device it acknowledges, 0 = none
};
// An interrupt handler is a plain function without an object, so its state is static. It outlives
// a test, which is why the Lines constructor resets it.
PreviousOwner& Previous() {
  static PreviousOwner owner;
  return owner;
}
// Lowers the device's line first and then sends 0x20, the end-of-interrupt command. Without that
// command the controller would keep holding back further interrupts of this line.
void PreviousHandler() {
  ++Previous().calls;
  if (Previous().devicePort) pc::outp(Previous().devicePort, 0x00);
  pc::outp(pc::kMasterCommand, 0x20);
}

class Lines : public DriverTest {
 protected:
  Lines() {
    machine.AddUart(kCom1, 4, pc::UartType::k16550A);
    machine.AddUart(kCom3, 4, pc::UartType::k16550A);
    Previous() = PreviousOwner{};
  }
  // The cast is valid because the device added is the LineDevice made in the same expression. The
  // machine takes it over; the reference is for use within the test.
  LineDevice& AddLineDevice(WORD port, int irq) {
    return static_cast<LineDevice&>(machine.AddDevice(std::make_unique<LineDevice>(), port, 1, irq));
  }
  // Raises the line of the device at port (the interrupt runs at once) and
  // lowers it again.
  static void Pulse(WORD port) {
    pc::outp(port, 0x01);
    pc::outp(port, 0x00);
  }
};

TEST_F(Lines, TheLastCloseGivesBackVectorAndMask) {
  const pc::InterruptHandler before = pc::_dos_getvect(kLine4Vector);
  ASSERT_TRUE(pc::inp(pc::kMasterMask) & 0x10);  // masked at power-on
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  ASSERT_EQ(Open(1, kCom3, 4), 0);
  EXPECT_NE(pc::_dos_getvect(kLine4Vector), before);
  EXPECT_FALSE(pc::inp(pc::kMasterMask) & 0x10);
  EXPECT_NE(pc::_dos_getvect(kClockVector), nullptr);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  // Port 1 is still open on the line, so the first close must change neither vector nor mask.
  EXPECT_NE(pc::_dos_getvect(kLine4Vector), before);
  EXPECT_FALSE(pc::inp(pc::kMasterMask) & 0x10);
  ASSERT_EQ(SER_RS232_CLEANUP(1), 0);
  EXPECT_EQ(pc::_dos_getvect(kLine4Vector), before);
  EXPECT_TRUE(pc::inp(pc::kMasterMask) & 0x10);

  // A line that was enabled before stays enabled.
  pc::outp(pc::kMasterMask, pc::inp(pc::kMasterMask) & ~0x10);
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_FALSE(pc::inp(pc::kMasterMask) & 0x10);
}

// Both ports have a character waiting when the interrupt is taken: one
// interrupt, one pass that services both.
TEST_F(Lines, TwoPortsOnOneLineAreServicedInOneInterrupt) {
  machine.AddUart(kCom2, 3, pc::UartType::k16550A);
  machine.AddUart(kCom4, 3, pc::UartType::k16550A);
  machine.AttachNullModem(kCom1, kCom2);
  machine.AttachNullModem(kCom3, kCom4);
  const RawUart peerA(kCom2), peerB(kCom4);
  peerA.Configure(1);
  peerB.Configure(1);
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  ASSERT_EQ(Open(1, kCom3, 4), 0);
  // The counter's value before the characters come, so that the check below sees only the
  // interrupt raised by them.
  const DWORD takenBefore = Irq(0).taken;
  {
    // Holds interrupts off until both characters are in. At 115200 bit/s a character takes about
    // 87 us, so 2 ms are ample; without the guard each character could raise an interrupt of its
    // own.
    pc::InterruptGuard guard;
    pc::outp(kCom2, 'a');
    pc::outp(kCom4, 'b');
    RunMs(2);
  }
  pc::Poll();
  const IrqRecord& irq = Irq(0);
  EXPECT_EQ(irq.taken - takenBefore, 1u);
  EXPECT_EQ(irq.unclaimed, 0u);
  EXPECT_EQ(Get(0).rxCount, 1);
  EXPECT_EQ(Get(1).rxCount, 1);
  // Ports on one line share one record, so its counters cover both of them.
  EXPECT_EQ(&Irq(1), &irq);
}

TEST_F(Lines, UnclaimedInterruptsArePassedOnOnlyWhenTheFirstPortAsked) {
  AddLineDevice(0x300, 4);
  // Must come before the opens: the driver passes interrupts on to whatever handler it found when
  // it took the line.
  pc::_dos_setvect(kLine4Vector, &PreviousHandler);
  const struct {
    WORD firstOptions;
    WORD secondOptions;
    bool passedOn;
  } cases[] = {{OPT_PASS_ON, 0, true}, {0, 0, false}, {0, OPT_PASS_ON, false}};
  for (const auto& c : cases) {
    Previous() = PreviousOwner{0, 0x300};
    ASSERT_EQ(Open(0, kCom1, 4, [&](PortRecord& r) { r.options = c.firstOptions; }), 0);
    ASSERT_EQ(Open(1, kCom3, 4, [&](PortRecord& r) { r.options = c.secondOptions; }), 0);
    // Neither UART has anything pending, so no port claims the interrupt. If it is not passed on,
    // nobody acknowledges the device, and Pulse's second write lowers the line.
    Pulse(0x300);
    const IrqRecord& irq = Irq(0);
    EXPECT_EQ(Previous().calls, c.passedOn ? 1 : 0);
    EXPECT_EQ(irq.passedOn, c.passedOn ? 1u : 0u);
    EXPECT_EQ(irq.unclaimed, c.passedOn ? 0u : 1u);
    // Closes both ports, so the next case opens the line anew; the expected counts of 0 and 1 are
    // absolute, not differences.
    ASSERT_EQ(portdrv::WEP(0), 1);
    EXPECT_EQ(pc::_dos_getvect(kLine4Vector), &PreviousHandler);
  }
}

TEST_F(Lines, ACloseRefusedForAChangedVectorLeavesThePortWorking) {
  machine.AttachLoopback(kCom1);
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  const pc::InterruptHandler ours = pc::_dos_getvect(kLine4Vector);
  // Plays a program that hooked the vector after the driver. Putting the old vector back now would
  // cut that program off, so the close must be refused.
  pc::_dos_setvect(kLine4Vector, &PreviousHandler);
  EXPECT_EQ(SER_RS232_CLEANUP(0), SER_ERR_VECTOR_CHANGED);
  PortRecord r = Get(0);
  EXPECT_TRUE(r.flags & PF_OPEN);
  EXPECT_EQ(r.lastError, SER_ERR_VECTOR_CHANGED);
  // The line's record names its first port by the low word of that record's far address.
  EXPECT_EQ(Irq(0).firstPort, r.self & 0xFFFF);
  // With the driver's handler back in place, the looped-back byte shows that the refused close
  // left the UART and the line working.
  pc::_dos_setvect(kLine4Vector, ours);
  const BYTE b = 'v';
  ASSERT_EQ(SER_RS232_PUTBYTE(0, &b), 0);
  EXPECT_TRUE(RunUntil([&] { return Get(0).rxCount == 1; }));
  EXPECT_EQ(SER_RS232_CLEANUP(0), 0);
}

// A board type whose close can be refused: the UART operations otherwise.
class RefusingBoard final : public BoardOperations {
 public:
  explicit RefusingBoard(BoardOperations& uart) : uart_(uart) {}
  bool refuse = false;

  bool ServiceInterrupt(PortRecord& r, IrqRecord& irq) override { return uart_.ServiceInterrupt(r, irq); }
  bool DtrOff(PortRecord& r) override { return uart_.DtrOff(r); }
  bool DtrOn(PortRecord& r) override { return uart_.DtrOn(r); }
  bool ReadRegister(PortRecord& r, WORD reg, BYTE& v) override { return uart_.ReadRegister(r, reg, v); }
  bool ReceivePoll(PortRecord& r) override { return uart_.ReceivePoll(r); }
  bool TransmitPoll(PortRecord& r) override { return uart_.TransmitPoll(r); }
  bool WriteRegister(PortRecord& r, WORD reg, BYTE v) override { return uart_.WriteRegister(r, reg, v); }
  // A refusal stores its code in lastError before answering false; the test expects
  // SER_RS232_CLEANUP to answer that code. The UART is not touched on this path.
  bool CloseHardware(PortRecord& r) override {
    if (!refuse) return uart_.CloseHardware(r);
    r.lastError = SER_ERR_BOARD_TYPE_CHANGED;
    return false;
  }
  bool RtsOff(PortRecord& r) override { return uart_.RtsOff(r); }
  bool RtsOn(PortRecord& r) override { return uart_.RtsOn(r); }
  bool OpenHardware(PortRecord& r) override { return uart_.OpenHardware(r); }
  bool StartTransmitter(PortRecord& r) override { return uart_.StartTransmitter(r); }
  bool StopTransmitter(PortRecord& r) override { return uart_.StopTransmitter(r); }
  bool SendNow(PortRecord& r, BYTE c) override { return uart_.SendNow(r, c); }
  bool SetDivisor(WORD index, WORD divisor) override { return uart_.SetDivisor(index, divisor); }
  bool InterruptBegin(PortRecord& r) override { return uart_.InterruptBegin(r); }
  bool InterruptEnd(PortRecord& r) override { return uart_.InterruptEnd(r); }
  bool BoardFlush(PortRecord& r, WORD selector) override { return uart_.BoardFlush(r, selector); }

 private:
  // Not owned: the wrapped operations must outlive this object.
  BoardOperations& uart_;
};

// A close that the board refuses leaves the port open, on its line and
// serviced; a later close succeeds.
TEST_F(Lines, ACloseRefusedByTheBoardLeavesThePortOnItsLine) {
  machine.AttachLoopback(kCom1);
  RefusingBoard board(*FindBoardType(BOARD_GENERIC)->operations);
  DriverState& state = State();
  const BoardType saved = state.boards[BOARD_DIGI_COMXI];
  // Pairs the generic type's descriptor with the refusing operations under another type's number,
  // so the port at COM1 still works as a UART.
  state.boards[BOARD_DIGI_COMXI] = {&state.data.generic.head, &board};
  const pc::InterruptHandler before = pc::_dos_getvect(kLine4Vector);
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) { r.boardType = BOARD_DIGI_COMXI; }), 0);
  board.refuse = true;
  EXPECT_EQ(SER_RS232_CLEANUP(0), SER_ERR_BOARD_TYPE_CHANGED);
  const PortRecord r = Get(0);
  EXPECT_TRUE(r.flags & PF_OPEN);
  // The record must still be linked to its line, or the byte sent below would never be serviced.
  EXPECT_EQ(Irq(0).firstPort, r.self & 0xFFFF);
  EXPECT_NE(pc::_dos_getvect(kLine4Vector), before);
  const BYTE b = 'r';
  ASSERT_EQ(SER_RS232_PUTBYTE(0, &b), 0);
  EXPECT_TRUE(RunUntil([&] { return Get(0).rxCount == 1; }));
  board.refuse = false;
  EXPECT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_EQ(pc::_dos_getvect(kLine4Vector), before);
  // The table is shared driver state and board is a local of this test, so the saved entry has to
  // be back before board is gone.
  state.boards[BOARD_DIGI_COMXI] = saved;
}

TEST_F(Lines, AstBoardRearmsItsLineAfterEveryInterrupt) {
  machine.AddUart(0x2A0, 5, pc::UartType::k16550A);
  LineDevice& rearm = AddLineDevice(0x2F5, 5);
  ASSERT_EQ(Open(0, 0x2A0, 5, [](PortRecord& r) { r.boardType = BOARD_AST; }), 0);
  // DTR and RTS only; OUT2, 0x08, stays off for this board type.
  EXPECT_EQ(Reg(0x2A0, 4), 0x03);
  const BYTE* desc = pc::FarPointer(Get(0).boardDescriptor, 0x70);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc) + 0x50), "AST         1.00");
  // Each 0x01 raises the line and runs the interrupt at once; the driver's 0xFF lowers it again.
  // Three rounds therefore leave six writes, the test's at even places and the driver's at odd
  // ones.
  for (int i = 0; i < 3; ++i) pc::outp(0x2F5, 0x01);
  ASSERT_EQ(rearm.writes.size(), 6u);
  for (std::size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(rearm.writes[i].value, 0x01);
    EXPECT_EQ(rearm.writes[i + 1].value, 0xFF);  // the driver's re-arm
  }
  EXPECT_EQ(Irq(0).taken, 3u);
}

// The hub board: eight UARTs behind a select port and a data port.
class HubDevice final : public pc::Device {
 public:
  HubDevice() {
    // In the interrupt identification register 0x01 means that nothing is pending; a 0 would
    // announce an interrupt that never ends.
    for (auto& channel : regs) channel[2] = 0x01;  // nothing pending
  }
  BYTE In(WORD port) override {
    if (port == kSelect) return select;
    const int reg = select & 7;
    // The select value holds the register in bits 0 to 2 and the channel in bits 3 to 5. Register
    // 2 answers 0x01 whatever was written, so the FIFO bits never show and the driver finds a
    // 16450.
    return reg == 2 ? 0x01 : regs[select >> 3 & 7][reg];
  }
  void Out(WORD port, BYTE value) override {
    if (port == kSelect) {
      select = value;
    } else if ((select & 7) != 2) {
      // DLAB is not modelled: register 0 keeps the last value written, whether meant as divisor or
      // as data. The divisor check in the test depends on this.
      regs[select >> 3 & 7][select & 7] = value;
    }
  }
  static constexpr WORD kSelect = 0x300;
  BYTE select = 0;
  BYTE regs[8][8] = {};
};

TEST_F(Lines, HubBoardReachesItsChannelThroughTheSelectPort) {
  auto& hub = static_cast<HubDevice&>(machine.AddDevice(std::make_unique<HubDevice>(), HubDevice::kSelect, 2, 5));
  ASSERT_EQ(Open(0, HubDevice::kSelect, 5, [](PortRecord& r) {
              r.boardType = BOARD_HUB6;
              r.channel = 3;
              r.speed = 4;  // divisor 0x60
              r.parity = 1;
            }),
            0);
  // 0x03 for 8 data bits plus 0x08 for odd parity.
  EXPECT_EQ(hub.regs[3][3], 0x0B);  // line control
  EXPECT_EQ(hub.regs[3][4], 0x0B);  // DTR, RTS, OUT2
  // Receive, line status and modem status interrupts; the transmitter's bit, 0x02, is off while
  // there is nothing to send.
  EXPECT_EQ(hub.regs[3][1], 0x0D);
  EXPECT_EQ(hub.regs[3][0], 0x60);  // divisor low, written with DLAB set
  // A wrong select value would have put the line control into another channel.
  for (int ch = 0; ch < 8; ++ch) {
    if (ch != 3) {
      EXPECT_EQ(hub.regs[ch][3], 0) << ch;
    }
  }
  EXPECT_EQ(Get(0).uartType, UART_16450);
  ASSERT_EQ(SER_RS232_PUTREGISTER(0, 7, 0x5C), 0);
  EXPECT_EQ(hub.regs[3][7], 0x5C);
  // Channel 3, register 7: 3 * 8 + 7 = 31, left over from the register write just made.
  EXPECT_EQ(hub.select, 3 * 8 + 7);
}

TEST_F(Lines, TheClockHookIsLeftAloneWhenAnotherProgramHookedItSince) {
  const pc::InterruptHandler bios = pc::_dos_getvect(kClockVector);
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  const pc::InterruptHandler tick = pc::_dos_getvect(kClockVector);
  EXPECT_NE(tick, bios);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_EQ(pc::_dos_getvect(kClockVector), bios);

  ASSERT_EQ(Open(0, kCom1, 4), 0);
  pc::_dos_setvect(kClockVector, &PreviousHandler);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_EQ(pc::_dos_getvect(kClockVector), &PreviousHandler);
  // The other program unhooks; the next last close unhooks the driver.
  pc::_dos_setvect(kClockVector, tick);
  ASSERT_EQ(Open(0, kCom1, 4), 0);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_EQ(pc::_dos_getvect(kClockVector), bios);
}

struct WatchLog {
  struct Fired {
    WORD code;
    BYTE datum;
    DWORD tick;
  };
  std::vector<Fired> fired;
  WORD restart = 0;  // the handler's result for the first report
};
WatchLog& Watches() {
  static WatchLog log;
  return log;
}
// A result other than 0 restarts the watch for that many ticks. The value is used up by the first
// report, so the restarted watch ends with its second one.
WORD WatchHandler(WORD code, BYTE datum, PortRecord*) {
  WatchLog& log = Watches();
  log.fired.push_back({code, datum, pc::BiosTickCount()});
  const WORD result = log.restart;
  log.restart = 0;
  return result;
}

class LineWatches : public PeerTest {
 protected:
  LineWatches() {
    Watches() = WatchLog{};
    // EXPECT, because ASSERT returns from the function and cannot be used in a constructor. The
    // open must come first, as a closed port refuses a callback.
    EXPECT_EQ(Open(0, kCom1, 4), 0);
    EXPECT_EQ(SER_RS232_SET_INTFUNC(0, &cell, PF_EV_WATCH), 0);
  }
  // Runs until tick count goal, one tick at a time.
  void RunToTick(DWORD goal) {
    while (pc::BiosTickCount() < goal) pc::Idle();
  }

  // The driver is given this cell's address, so it is a member: it lasts through TearDown, which
  // closes the ports.
  CallbackCell cell{&WatchHandler};
};

TEST_F(LineWatches, ACtsWatchReportsTheFirstTickCtsIsSeenOn) {
  const DWORD start = pc::BiosTickCount();
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_WATCH_CTS_ON, 36), 0);
  RunToTick(start + 10);
  EXPECT_TRUE(Watches().fired.empty());
  // Raises RTS at the peer, which the null modem carries to CTS of port 0.
  peer.SetOutputs(0x02);
  ASSERT_TRUE(RunUntil([] { return !Watches().fired.empty(); }));
  const auto& f = Watches().fired.at(0);
  EXPECT_EQ(f.code, 0x0D);
  EXPECT_EQ(f.datum, 1);
  // CTS rises at about tick 10 and is seen on a following tick, well before the watch's 36 run
  // out.
  EXPECT_LE(f.tick - start, 12u);
  // Goes past the 36 ticks: a watch that has reported must not also report that it ran out.
  RunToTick(start + 50);
  EXPECT_EQ(Watches().fired.size(), 1u);
}

TEST_F(LineWatches, AWatchRunsOutAfterItsTicksAndCanBeRestarted) {
  const DWORD start = pc::BiosTickCount();
  // The watch runs out at tick 36 and is restarted for 5 more, so the second report comes at 36 +
  // 5 = 41; the handler then answers 0 and it ends. A datum of 0 means time ran out, 1 that the
  // condition was met.
  Watches().restart = 5;
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_WATCH_CTS_ON, 36), 0);
  RunToTick(start + 50);
  ASSERT_EQ(Watches().fired.size(), 2u);
  EXPECT_EQ(Watches().fired[0].datum, 0);
  EXPECT_EQ(Watches().fired[0].tick - start, 36u);
  EXPECT_EQ(Watches().fired[1].tick - start, 41u);
  // A plain delay; and a condition already true reports at the next tick.
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_DELAY, 3), 0);
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_WATCH_RX_EMPTY, 100), 0);
  const DWORD now = pc::BiosTickCount();
  RunToTick(now + 4);
  // Two reports from before plus two new ones. The empty receive ring is reported first although
  // its watch was set last, since its condition already holds.
  ASSERT_EQ(Watches().fired.size(), 4u);
  EXPECT_EQ(Watches().fired[2].code, 0x15);
  EXPECT_EQ(Watches().fired[2].datum, 1);
  EXPECT_EQ(Watches().fired[3].code, 0x17);
  EXPECT_EQ(Watches().fired[3].datum, 0);
  EXPECT_EQ(Watches().fired[3].tick - now, 3u);
}

TEST_F(LineWatches, AtMostTenWatchesAndTheyEndWithThePortsClose) {
  EXPECT_EQ(SER_RS232_MISC_FUNC(0, 19, 1), SER_ERR_FUNCTION);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_DELAY, 0x10000 + 20), 0) << i;
  // The ten watches above fill the pool, so the eleventh is refused.
  EXPECT_EQ(SER_RS232_MISC_FUNC(0, MISC_DELAY, 20), SER_ERR_NO_WATCH);
  EXPECT_EQ(Get(0).lastError, SER_ERR_NO_WATCH);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  // Another port takes the freed record: the old watches are gone.
  ASSERT_EQ(Open(1, kCom1, 4), 0);
  // The callback has to be set again, since closing clears it; without it the silence checked
  // below would prove nothing.
  ASSERT_EQ(SER_RS232_SET_INTFUNC(1, &cell, PF_EV_WATCH), 0);
  const DWORD start = pc::BiosTickCount();
  RunToTick(start + 30);
  EXPECT_TRUE(Watches().fired.empty());
  // Ten succeed again, so the close gave every watch back to the pool.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(SER_RS232_MISC_FUNC(1, MISC_DELAY, 1), 0) << i;
}

TEST_F(LineWatches, AWatchReportedWithWatchEventsOffEndsQuietly) {
  // Replaces the events chosen in the constructor: modem events stay on, watch events go off.
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, PF_EV_MODEM), 0);
  const DWORD start = pc::BiosTickCount();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_DELAY, 2), 0);
  RunToTick(start + 4);
  EXPECT_TRUE(Watches().fired.empty());
  EXPECT_EQ(SER_RS232_MISC_FUNC(0, MISC_DELAY, 2), 0);  // the pool is free again
}

}  // namespace
}  // namespace drvtest
