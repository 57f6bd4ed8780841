// Rings, packet timeouts, flushes, flow control, events and linked ports,
// with a raw UART as the peer on a null-modem wire.
#include <numeric>

#include "tests/serial/driver/driver_fixture.h"

namespace drvtest {
namespace {

using namespace portdrv;

// The values run upward from first and wrap from 255 to 0, so up to 256 bytes are all different
// and a lost, doubled or swapped byte shows up in a plain vector comparison.
std::vector<BYTE> Bytes(std::size_t n, BYTE first = 0) {
  std::vector<BYTE> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

class Transfer : public PeerTest {
 protected:
  Transfer() {
    peer.SetOutputs(0x03);  // the port sees CTS, DSR and DCD
  }
  WORD OpenPort(const std::function<void(PortRecord&)>& adjust) { return Open(0, kCom1, 4, adjust); }
  // This looks at the bytes now in the ring, not at a running total, so bytes already read no
  // longer count. The test is >= because more than count may come in between two looks.
  bool Arrived(WORD count) {
    return RunUntil([&] { return Get(0).rxCount >= count; });
  }
};

TEST_F(Transfer, ReceiveRingHoldsExactlyItsCapacity) {
  ASSERT_EQ(OpenPort([](PortRecord& r) { r.rxCapacity = 12, r.highWater = 12; }), 0);
  peer.Send(Bytes(20));
  // The wait is for the losses, not for the ring to fill: the count reaches 12 while the last
  // eight bytes are still to come. 20 sent less 12 kept gives 8.
  ASSERT_TRUE(RunUntil([&] { return Get(0).rxLost == 8; }));
  EXPECT_EQ(Get(0).rxCount, 12);
  std::vector<BYTE> got(12);
  ASSERT_EQ(SER_RS232_GETPACKET(0, 12, got.data()), 0);
  // The ring holds 0 to 11, the oldest bytes. When it is full the newcomers are dropped and
  // nothing already stored is overwritten.
  EXPECT_EQ(got, Bytes(12));
  const PortRecord r = Get(0);
  EXPECT_EQ(r.delivered, 12u);
  EXPECT_EQ(r.rxCount, 0);
}

TEST_F(Transfer, TransmitRingHoldsExactlyItsCapacityAndTimesOut) {
  peer.SetOutputs(0x01);  // no CTS: the transmitter is held from the start
  ASSERT_EQ(OpenPort([](PortRecord& r) { r.txCapacity = 12, r.flowMode = 12; }), 0);
  EXPECT_TRUE(Get(0).flags & PF_TX_HELD);
  // One byte more than the ring holds, so data[12] is the first that cannot be queued.
  const std::vector<BYTE> data = Bytes(13, 0x40);
  ASSERT_EQ(SER_RS232_PUTPACKET(0, 12, data.data()), 0);
  EXPECT_EQ(Get(0).txCount, 12);
  EXPECT_EQ(SER_RS232_PUTPACKET(0, 1, &data[12]), SER_ERR_TX_TIMEOUT);  // timeout 0
  // The third argument is the transmit timeout in BIOS ticks and the second the receive timeout.
  // Here only the transmit side waits, for 5 ticks.
  ASSERT_EQ(SER_RS232_BLOCK(0, 0, 5), 0);
  const DWORD start = pc::BiosTickCount();
  EXPECT_EQ(SER_RS232_PUTBYTE(0, &data[12]), SER_ERR_TX_TIMEOUT);
  EXPECT_GE(pc::BiosTickCount() - start, 5u);
  EXPECT_EQ(SER_RS232_PUTPACKET(0, 13, data.data()), SER_ERR_TX_TIMEOUT);  // can never fit
  PortRecord r = Get(0);
  EXPECT_EQ(r.txCount, 12);
  // Each refused call counts all its bytes: 1 for the packet at timeout 0, 1 for the PUTBYTE after
  // five ticks, and 13 for the packet larger than the ring. None of the 13 was queued in part,
  // which is why txCount is still 12.
  EXPECT_EQ(r.txDiscarded, 1u + 1u + 13u);
  EXPECT_EQ(r.lastError, SER_ERR_TX_TIMEOUT);
  EXPECT_TRUE(peer.Receive(1, 20).empty());

  peer.SetOutputs(0x03);  // CTS rises: the held block goes out in order
  EXPECT_EQ(peer.Receive(12), std::vector<BYTE>(data.begin(), data.begin() + 12));
  // One rise of CTS is one release, however many bytes were waiting behind it.
  EXPECT_EQ(Stats(0).ctsReleases, 1u);
  r = Get(0);
  EXPECT_EQ(r.txCount, 0);
  EXPECT_EQ(r.sent, 12u);
}

TEST_F(Transfer, GetPacketWaitsForTheWholeCountOrRemovesNothing) {
  ASSERT_EQ(OpenPort({}), 0);
  BYTE got[8] = {};
  // A count of zero succeeds at once, even with an empty ring and no timeout.
  EXPECT_EQ(SER_RS232_GETPACKET(0, 0, got), 0);
  peer.Send(Bytes(3, 1));
  ASSERT_TRUE(Arrived(3));
  EXPECT_EQ(SER_RS232_GETPACKET(0, 5, got), SER_ERR_RX_TIMEOUT);  // timeout 0: at once
  EXPECT_EQ(SER_RS232_VIEWPACKET(0, 5, got), SER_ERR_RX_TIMEOUT);
  // VIEWPACKET copies without removing. The ring still counts 3 after this call and the two failed
  // reads around it, and the eight-byte read below starts with the same 1, 2, 3.
  ASSERT_EQ(SER_RS232_VIEWPACKET(0, 3, got), 0);
  EXPECT_EQ(got[2], 3);
  ASSERT_EQ(SER_RS232_BLOCK(0, 9, 0), 0);
  const DWORD start = pc::BiosTickCount();
  EXPECT_EQ(SER_RS232_GETPACKET(0, 5, got), SER_ERR_RX_TIMEOUT);
  EXPECT_GE(pc::BiosTickCount() - start, 9u);
  EXPECT_EQ(Get(0).rxCount, 3);
  // Bytes that arrive during the wait complete it.
  for (BYTE b = 4; b <= 8; ++b) pc::outp(kCom2, b);
  // Three bytes are in the ring and the five just written may still be on the wire, so the
  // nine-tick receive timeout set above covers the rest. Getting 1 to 8 in order also proves that
  // the reads that timed out took nothing away.
  ASSERT_EQ(SER_RS232_GETPACKET(0, 8, got), 0);
  EXPECT_EQ(std::vector<BYTE>(got, got + 8), Bytes(8, 1));
  // A value other than 0, so that the check below can tell a written zero from an untouched
  // variable.
  BYTE one = 0x77;
  EXPECT_EQ(SER_RS232_GETBYTE(0, &one), SER_ERR_RX_TIMEOUT);
  EXPECT_EQ(one, 0);  // written even when the read fails
}

TEST_F(Transfer, ATimeoutRunsAcrossMidnight) {
  ASSERT_EQ(OpenPort({}), 0);
  // Three ticks before the day ends, with a timeout of six: the count goes back to 0 half way
  // through and should end near 3. A deadline compared as a plain sum would lie beyond any value
  // the count can reach.
  machine.SetBiosTickCount(pc::kTicksPerDay - 3);
  ASSERT_EQ(SER_RS232_BLOCK(0, 6, 0), 0);
  // Elapsed time is taken from pc::Now(), in nanoseconds, because the BIOS count itself wraps
  // during the wait and its difference would mean nothing.
  const std::uint64_t start = pc::Now();
  BYTE b = 0;
  EXPECT_EQ(SER_RS232_GETBYTE(0, &b), SER_ERR_RX_TIMEOUT);
  const std::uint64_t tickNs = 54'925'494;
  // The wait may begin part way through a tick, so six tick changes can take little more than five
  // periods. The window from 5 to 7 periods, about 275 to 384 ms, allows for that and for some
  // overhead.
  EXPECT_GE(pc::Now() - start, 5 * tickNs);
  EXPECT_LT(pc::Now() - start, 7 * tickNs);
  EXPECT_LT(pc::BiosTickCount(), 10u);  // the count wrapped meanwhile
}

TEST_F(Transfer, FlushSelectorsEmptyTheirRings) {
  // Selector 3 behaves like 1 and empties the transmit ring only. The two flags say which ring
  // each selector should empty.
  const struct {
    WORD selector;
    bool rx;
    bool tx;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, true}};
  for (const auto& c : cases) {
    // The pass before this one left RTS low, so it is raised again to let the port open with its
    // transmitter free.
    peer.SetOutputs(0x03);
    ASSERT_EQ(OpenPort([](PortRecord& r) { r.flowMode = 12; }), 0);
    peer.Send(Bytes(4));
    ASSERT_TRUE(Arrived(4));
    peer.SetOutputs(0x01);
    // The driver must have seen CTS fall before anything is queued. Otherwise some of the six
    // bytes could go out, and the counts of 6 below would come up short.
    ASSERT_TRUE(RunUntil([&] { return (Get(0).flags & PF_TX_HELD) != 0; }));
    const std::vector<BYTE> out = Bytes(6);
    ASSERT_EQ(SER_RS232_PUTPACKET(0, 6, out.data()), 0);
    ASSERT_EQ(SER_RS232_FLUSH(0, c.selector), 0);
    const PortRecord r = Get(0);
    EXPECT_EQ(r.rxCount, c.rx ? 0 : 4) << c.selector;
    // Flushed bytes are not forgotten: those from the receive ring are added to rxLost and those
    // from the transmit ring to txDiscarded.
    EXPECT_EQ(r.rxLost, c.rx ? 4u : 0u) << c.selector;
    EXPECT_EQ(r.txCount, c.tx ? 0 : 6) << c.selector;
    EXPECT_EQ(r.txDiscarded, c.tx ? 6u : 0u) << c.selector;
    // Close counts what was left; the freed record shows it until it is
    // taken again.
    const BYTE* live = pc::FarPointer(r.self, sizeof(PortRecord));
    ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
    PortRecord closed{};
    std::memcpy(&closed, live, sizeof closed);
    // Both totals come out the same for each selector, because the close counts what the flush
    // left. With selector 0 the flush accounts for the 4 received bytes and the close for the 6
    // unsent ones; with selector 1 it is the other way round.
    EXPECT_EQ(closed.rxLost, 4u);
    EXPECT_EQ(closed.txDiscarded, 6u);
    EXPECT_EQ(closed.rxCount + closed.txCount, 0);
    EXPECT_EQ(closed.flags, 0);
  }
}

TEST_F(Transfer, XonXoffFromThePeerHoldsAndReleasesTheTransmitter) {
  ASSERT_EQ(OpenPort([](PortRecord& r) { r.flowMode = 7; }), 0);
  peer.Send({0x13});
  // The XOFF is taken out of the stream and never reaches the ring, so Arrived() would wait in
  // vain. The statistic is what shows that the driver has handled it.
  ASSERT_TRUE(RunUntil([&] { return Stats(0).xoffReceived == 1; }));
  EXPECT_TRUE(Get(0).flags & PF_TX_HELD);
  const std::vector<BYTE> text = {'a', 'b', 'c'};
  ASSERT_EQ(SER_RS232_PUTPACKET(0, 3, text.data()), 0);
  EXPECT_TRUE(peer.Receive(1, 20).empty());
  peer.Send({0x11});
  EXPECT_EQ(peer.Receive(3), text);
  const PortStatistics st = Stats(0);
  EXPECT_EQ(st.xonReceived, 1u);
  const PortRecord r = Get(0);
  EXPECT_EQ(r.flags & PF_TX_HELD, 0);
  EXPECT_EQ(r.rxCount, 0);  // neither reached the ring
}

// One hardware way of stopping the peer. The null-modem wire crosses the lines: RTS, bit 0x02 of
// the port's modem control register, arrives as CTS, bit 0x10 of the peer's modem status, and DTR,
// 0x01, arrives as DSR, 0x20.
struct HardwareStop {
  const char* name;
  WORD flowMode;
  BYTE mcrBit;
  BYTE peerSees;  // the peer's modem-status bit driven by mcrBit
  // A pointer to member, so that the one test body can check the counter that belongs to the
  // method under test.
  DWORD PortStatistics::*resumes;
};

class HardwareReceiveStop : public Transfer, public ::testing::WithParamInterface<HardwareStop> {};

// The peer is stopped by the byte that reaches the high-water mark, and
// moved on by the read that leaves the low-water mark or less.
TEST_P(HardwareReceiveStop, StopsAtTheHighMarkAndResumesAtTheLowMark) {
  const HardwareStop& c = GetParam();
  ASSERT_EQ(OpenPort([&](PortRecord& r) { r.flowMode = c.flowMode, r.lowWater = 25, r.highWater = 50; }), 0);
  peer.Send(Bytes(49));
  ASSERT_TRUE(Arrived(49));
  // One byte below the mark nothing has happened yet: the flag is clear and the control line is
  // still up.
  EXPECT_EQ(Get(0).flags & PF_RX_STOPPED, 0);
  EXPECT_EQ(Reg(kCom1, 4) & c.mcrBit, c.mcrBit);
  peer.Send({49});
  ASSERT_TRUE(Arrived(50));
  EXPECT_TRUE(Get(0).flags & PF_RX_STOPPED);
  EXPECT_EQ(Reg(kCom1, 4) & c.mcrBit, 0);
  EXPECT_EQ(Reg(kCom2, 6) & c.peerSees, 0);
  std::vector<BYTE> got(25);
  // Reading 24 of 50 leaves 26, one above the low-water mark, so the peer must stay stopped. The
  // single byte read next leaves 25, and reaching the mark is enough to resume.
  ASSERT_EQ(SER_RS232_GETPACKET(0, 24, got.data()), 0);
  EXPECT_TRUE(Get(0).flags & PF_RX_STOPPED);
  ASSERT_EQ(SER_RS232_GETPACKET(0, 1, got.data()), 0);
  EXPECT_EQ(Get(0).flags & PF_RX_STOPPED, 0);
  EXPECT_EQ(Reg(kCom1, 4) & c.mcrBit, c.mcrBit);
  EXPECT_EQ(Stats(0).*c.resumes, 1u);
}

// The names become the ends of the test names. Flow mode 0 stops the peer with RTS and mode 8 with
// DTR.
INSTANTIATE_TEST_SUITE_P(Methods, HardwareReceiveStop,
                         ::testing::Values(HardwareStop{"Rts", 0, 0x02, 0x10, &PortStatistics::rtsResumes},
                                           HardwareStop{"Dtr", 8, 0x01, 0x20, &PortStatistics::dtrResumes}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfer, XonXoffReceiveStopSendsXoffAndXon) {
  ASSERT_EQ(OpenPort([](PortRecord& r) { r.flowMode = 6, r.lowWater = 5, r.highWater = 10; }), 0);
  peer.Send(Bytes(10, 0x30));
  // The tenth byte brings the ring to its high-water mark, and the driver then sends 0x13 (XOFF)
  // to the peer as an ordinary character.
  EXPECT_EQ(peer.Receive(1), std::vector<BYTE>{0x13});
  EXPECT_EQ(Stats(0).xoffSent, 1u);
  std::vector<BYTE> got(5);
  // Ten less five leaves 5, the low-water mark, so this read is what sends the XON (0x11).
  ASSERT_EQ(SER_RS232_GETPACKET(0, 5, got.data()), 0);
  EXPECT_EQ(peer.Receive(1), std::vector<BYTE>{0x11});
  EXPECT_EQ(Stats(0).xonSent, 1u);
  // A receive flush resumes the peer too, without counting.
  peer.Send(Bytes(5, 0x40));
  // Five bytes were left in the ring by the read, so five more bring it to 10 again and a second
  // XOFF goes out.
  EXPECT_EQ(peer.Receive(1), std::vector<BYTE>{0x13});
  ASSERT_EQ(SER_RS232_FLUSH(0, 0), 0);
  EXPECT_EQ(peer.Receive(1), std::vector<BYTE>{0x11});
  const PortStatistics st = Stats(0);
  EXPECT_EQ(st.xoffSent, 2u);
  // The peer has received two XONs by now, but only the one caused by the read is counted.
  EXPECT_EQ(st.xonSent, 1u);
}

TEST_F(Transfer, DsrGateHoldsUntilDsrRises) {
  peer.SetOutputs(0x02);  // RTS only: the port sees CTS but no DSR
  // CTS is up here, so only the missing DSR can be what holds the transmitter in this mode.
  ASSERT_EQ(OpenPort([](PortRecord& r) { r.flowMode = 13; }), 0);
  const std::vector<BYTE> text = {'d', 's', 'r'};
  ASSERT_EQ(SER_RS232_PUTPACKET(0, 3, text.data()), 0);
  EXPECT_TRUE(peer.Receive(1, 20).empty());
  peer.SetOutputs(0x03);
  EXPECT_EQ(peer.Receive(3), text);
  EXPECT_EQ(Stats(0).dsrReleases, 1u);
}

TEST_F(Transfer, StatusWordAndRegisterAccess) {
  ASSERT_EQ(OpenPort([](PortRecord& r) { r.txCapacity = 2; }), 0);
  WORD status = 0;
  ASSERT_EQ(SER_RS232_GETSTATUS(0, &status), 0);
  EXPECT_EQ(LOBYTE(status) & 0xB0, 0xB0);  // CTS, DSR, DCD
  // The high byte follows the UART's line status register: 0x01 is data ready, 0x20 and 0x40
  // report the transmitter empty. The data bit answers for the receive ring, as the check after
  // the next byte shows.
  EXPECT_EQ(HIBYTE(status) & 0x61, 0x60);  // empty receive ring, room to send
  peer.Send({7});
  ASSERT_TRUE(Arrived(1));
  ASSERT_EQ(SER_RS232_GETSTATUS(0, &status), 0);
  EXPECT_EQ(HIBYTE(status) & 0x01, 0x01);
  // Starting from all ones shows that the call sets the whole word, not just the low byte that an
  // 8-bit register can fill.
  WORD value = 0xFFFF;
  ASSERT_EQ(SER_RS232_GETREGISTER(0, 3, &value), 0);
  EXPECT_EQ(value, 0x0003);
  // Only the low byte fits the register, so 0x1A5 is stored as 0xA5.
  ASSERT_EQ(SER_RS232_PUTREGISTER(0, 7, 0x1A5), 0);
  EXPECT_EQ(Reg(kCom1, 7), 0xA5);
  // Registers above 7 are another device's ports.
  EXPECT_EQ(SER_RS232_GETREGISTER(0, 8, &value), SER_ERR_NOT_SUPPORTED);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(SER_RS232_PUTREGISTER(0, 9, 1), SER_ERR_NOT_SUPPORTED);
  ASSERT_EQ(SER_RS232_RTS_OFF(0), 0);
  EXPECT_EQ(Reg(kCom2, 6) & 0x10, 0);
  ASSERT_EQ(SER_RS232_RTS_ON(0), 0);
  ASSERT_EQ(SER_RS232_DTR_OFF(0), 0);
  // RTS is already back on, so CTS is left out of this mask. Dropping DTR takes away both DSR and
  // DCD at the peer, since the wire feeds both from that one line.
  EXPECT_EQ(Reg(kCom2, 6) & 0xA0, 0);
  ASSERT_EQ(SER_RS232_DTR_ON(0), 0);
  EXPECT_EQ(Reg(kCom2, 6) & 0xB0, 0xB0);
  // The line control register still holds its opening value after the register writes and the
  // modem line calls.
  EXPECT_EQ(Reg(kCom1, 3), 0x03);
}

// Handlers are plain functions; the log they write lives here.
struct EventLog {
  struct Event {
    WORD code;
    BYTE datum;
  };
  std::vector<Event> events;
  WORD rxResult = 0;  // 0: the character itself
  WORD txResult = 0;
  bool Has(WORD code) const {
    for (const Event& e : events)
      if (e.code == code) return true;
    return false;
  }
};
// One log for the whole process, because the handler gets no pointer through which it could find
// the fixture. It outlives each test, so Events clears it in its constructor.
EventLog& Log() {
  static EventLog log;
  return log;
}
WORD Handler(WORD code, BYTE datum, PortRecord*) {
  EventLog& log = Log();
  log.events.push_back({code, datum});
  // 0x100 is a special setting that returns the character with a high bit added: 'k' is 0x6B and
  // comes back as 0x16B. Any other setting is returned as it stands, and 0 falls through to the
  // plain character.
  if (code == EV_RXCHAR && log.rxResult) return log.rxResult == 0x100 ? WORD(datum + 0x100) : log.rxResult;
  if (code == EV_TXCHAR && log.txResult) return log.txResult;
  return datum;
}

class Events : public Transfer {
 protected:
  Events() { Log() = EventLog{}; }
  // A member and not a local variable, so the cell given to the driver is still there when the
  // test body has returned.
  CallbackCell cell{&Handler};
};

TEST_F(Events, ReceiveHandlerCanDropOrKeepCharacters) {
  ASSERT_EQ(OpenPort({}), 0);
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, PF_EV_RXCHAR), 0);
  EXPECT_NE(Get(0).callbackCell, 0u);
  Log().rxResult = kDropCharacter;
  peer.Send(Bytes(5));
  // Characters dropped by the handler are counted as lost, in the same counter as those that find
  // the ring full.
  ASSERT_TRUE(RunUntil([&] { return Get(0).rxLost == 5; }));
  EXPECT_EQ(Get(0).rxCount, 0);
  Log().rxResult = 0x100;  // the character plus 0x100
  peer.Send({'k'});
  ASSERT_TRUE(Arrived(1));
  BYTE b = 0;
  ASSERT_EQ(SER_RS232_GETBYTE(0, &b), 0);
  EXPECT_EQ(b, 'k');
}

TEST_F(Events, TransmitHandlerCanDropCharacters) {
  ASSERT_EQ(OpenPort({}), 0);
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, PF_EV_TXCHAR), 0);
  Log().txResult = kDropCharacter;
  const std::vector<BYTE> text = Bytes(4);
  ASSERT_EQ(SER_RS232_PUTPACKET(0, 4, text.data()), 0);
  EXPECT_TRUE(peer.Receive(1, 20).empty());
  const PortRecord r = Get(0);
  // A character dropped on the way out counts as discarded and not as sent, and it still leaves
  // the ring.
  EXPECT_EQ(r.txDiscarded, 4u);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_EQ(r.txCount, 0);
}

TEST_F(Events, StatusThresholdAndCharacterEvents) {
  ASSERT_EQ(OpenPort({}), 0);
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_RX_EVENT_CHAR, 'Z'), 0);
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_RX_HIGH_THRESHOLD, 3), 0);
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_RX_LOW_THRESHOLD, 1), 0);
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_TX_LOW_THRESHOLD, 0), 0);
  ASSERT_EQ(SER_RS232_MISC_FUNC(0, MISC_TX_HIGH_THRESHOLD, 4), 0);
  // RXCHAR and TXCHAR are left out, so the handler only watches here and its return value cannot
  // drop characters.
  const WORD all = PF_EV_MODEM | PF_EV_LINE | PF_EV_RXFLAG | PF_EV_RXLOW | PF_EV_RXHIGH |
                   PF_EV_TXLOW | PF_EV_TXHIGH;
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, all), 0);
  peer.Send({'a', 'Z', 'c'});
  ASSERT_TRUE(Arrived(3));
  EXPECT_TRUE(Log().Has(EV_RXFLAG));
  EXPECT_TRUE(Log().Has(EV_RXHIGH));
  // The count passed 1 on its way up to 3. The low event belongs to a falling count and must not
  // have come yet.
  EXPECT_FALSE(Log().Has(EV_RXLOW));
  BYTE got[2];
  ASSERT_EQ(SER_RS232_GETPACKET(0, 2, got), 0);  // 3 -> 1: reaches the low threshold
  EXPECT_TRUE(Log().Has(EV_RXLOW));
  const std::vector<BYTE> text = Bytes(5);
  ASSERT_EQ(SER_RS232_PUTPACKET(0, 5, text.data()), 0);  // 0 -> 5 passes 4
  EXPECT_TRUE(Log().Has(EV_TXHIGH));
  ASSERT_EQ(peer.Receive(5).size(), 5u);
  // The transmit low threshold is 0, so the event needs the ring to run empty, which it has done
  // once the peer holds all five bytes.
  EXPECT_TRUE(Log().Has(EV_TXLOW));
  peer.SetOutputs(0x01);  // CTS falls
  ASSERT_TRUE(RunUntil([] { return Log().Has(EV_MODEM); }));
  // 0x43 is the normal setting 0x03 with the break bit, 0x40, added. The line must stay low for
  // longer than one character before a receiver reports a break, hence the two milliseconds before
  // the bit is taken away.
  pc::outp(kCom2 + 3, 0x43);  // the peer sends a break
  RunMs(2);
  pc::outp(kCom2 + 3, 0x03);
  ASSERT_TRUE(RunUntil([] { return Log().Has(EV_LINE); }));
  EXPECT_GE(Stats(0).breaks, 1u);
}

TEST_F(Events, MaskReplacesOnlyTheEventBits) {
  peer.SetOutputs(0x01);
  ASSERT_EQ(OpenPort([](PortRecord& r) { r.flowMode = 12; }), 0);
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, 0xFFFF), 0);
  // All sixteen bits were passed, yet only the event bits were taken over. PF_TX_HELD is there
  // because CTS is low, and it has to survive each change of mask.
  EXPECT_EQ(Get(0).flags, PF_OPEN | PF_TX_HELD | PF_EVENTS);
  // None of these three bits is an event bit, so the call leaves no events on and the driver lets
  // go of the cell as well.
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, 0x0007), 0);
  PortRecord r = Get(0);
  EXPECT_EQ(r.flags, PF_OPEN | PF_TX_HELD);
  EXPECT_EQ(r.callbackCell, 0u);
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, nullptr, PF_EV_RXCHAR), 0);  // a null cell removes
  EXPECT_EQ(Get(0).flags, PF_OPEN | PF_TX_HELD);
  Log().events.clear();
  peer.Send({1});
  ASSERT_TRUE(Arrived(1));
  EXPECT_TRUE(Log().events.empty());
}

class Bursts : public DriverTest {};

// A 16550A's transmitter interrupt refills its 16-byte FIFO; a 16450 takes
// one character per interrupt.
TEST_F(Bursts, TransmitInterruptsFillTheFifoOfA16550AOnly) {
  const struct {
    WORD base;
    pc::UartType type;
    // With 64 characters a 16-byte FIFO needs at least 64 / 16 = 4 interrupts, and up to 8 are
    // allowed for refills that find less to send. One character at a time takes 64, with one to
    // spare.
    DWORD fewest;
    DWORD most;
  } cases[] = {{kCom1, pc::UartType::k16550A, 4, 8}, {kCom2, pc::UartType::k16450, 64, 65}};
  WORD port = 0;
  for (const auto& c : cases) {
    machine.AddUart(c.base, 4, c.type);
    machine.AttachLoopback(c.base);
    ASSERT_EQ(Open(port, c.base, 4), 0);
    const std::vector<BYTE> text = Bytes(64);
    ASSERT_EQ(SER_RS232_PUTPACKET(port, 64, text.data()), 0);
    ASSERT_TRUE(RunUntil([&] { return Get(port).rxCount == 64; }));
    const DWORD interrupts = Stats(port).txInterrupts;
    EXPECT_GE(interrupts, c.fewest) << port;
    EXPECT_LE(interrupts, c.most) << port;
    std::vector<BYTE> got(64);
    ASSERT_EQ(SER_RS232_GETPACKET(port, 64, got.data()), 0);
    EXPECT_EQ(got, text);
    ++port;
  }
}

// With loopback plugs a port receives what it sends, so writing to a port is how these tests give
// it input.
class Linked : public DriverTest {
 protected:
  Linked() {
    machine.AddUart(kCom1, 4, pc::UartType::k16550A);
    machine.AddUart(kCom2, 3, pc::UartType::k16550A);
    machine.AttachLoopback(kCom1);
    machine.AttachLoopback(kCom2);
  }
};

TEST_F(Linked, ALinkedPortFillsTheCollectorsRingInRecords) {
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) { r.options = OPT_RECORD_MODE, r.highWater = 8; }), 0);
  // The collector has to be open before this port names it. A link to an unopened port falls back
  // to the port itself, as the last test shows.
  ASSERT_EQ(Open(1, kCom2, 3, [](PortRecord& r) { r.linkedPort = 0; }), 0);
  EXPECT_EQ(Get(1).linkedPort, 0);
  const BYTE text[] = {'x', 'y'};
  ASSERT_EQ(SER_RS232_PUTPACKET(1, 2, text), 0);
  // Two characters become eight bytes: each record is four long, with the character first and the
  // port number last.
  ASSERT_TRUE(RunUntil([&] { return Get(0).rxCount == 8; }));
  EXPECT_EQ(Get(1).rxCount, 0);
  BYTE rec[8];
  ASSERT_EQ(SER_RS232_GETPACKET(0, 8, rec), 0);
  EXPECT_EQ(rec[0], 'x');
  EXPECT_EQ(rec[3], 1);  // the sending port's number
  EXPECT_EQ(rec[4], 'y');
  EXPECT_EQ(rec[7], 1);
  // The collector closes: the linked port takes its own input again.
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  // Closing port 0 points the link back at port 1 itself, so its next character goes into its own
  // ring.
  EXPECT_EQ(Get(1).linkedPort, 1);
  ASSERT_EQ(SER_RS232_PUTPACKET(1, 1, text), 0);
  ASSERT_TRUE(RunUntil([&] { return Get(1).rxCount == 1; }));
}

TEST_F(Linked, AnUnopenedLinkedPortLinksThePortToItself) {
  ASSERT_EQ(Open(4, kCom1, 4, [](PortRecord& r) { r.linkedPort = 9; }), 0);
  const PortRecord r = Get(4);
  EXPECT_EQ(r.linkedPort, 4);
  // self is a far pointer and linkedRecord keeps only its low 16 bits, the offset. Here it is the
  // port's own record.
  EXPECT_EQ(r.linkedRecord, r.self & 0xFFFF);
}

}  // namespace
}  // namespace drvtest
