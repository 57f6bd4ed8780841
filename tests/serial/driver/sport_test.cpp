// Board type 3, the ARNET-SPORT smart board, on its simulated board: open
// (identification, reset, the 2681 register values), events, data both
// ways through the board's rings, flushes and close.
#include <numeric>

#include "platform/pc/sportboard.h"
#include "serial/driver/sport_impl.h"
#include "tests/serial/driver/driver_fixture.h"

namespace drvtest {
namespace {

using namespace portdrv;
using Command = pc::SportBoard::Command;

constexpr WORD kBoardPort = 0x300;
constexpr WORD kBoardWord = 0xD000;  // window at 0xD0000
constexpr WORD kLine = 5;

class Sport : public DriverTest {
 protected:
  Sport() : board(pc::SportBoard::Add(machine, kBoardPort, DWORD{kBoardWord} * 16, kLine)) {}

  WORD OpenChannel(WORD port, WORD channel, const std::function<void(PortRecord&)>& adjust = {}) {
    return Open(port, kBoardPort, kLine, [&](PortRecord& r) {
      r.boardType = BOARD_ARNET_SPORT;
      r.boardWord = kBoardWord;
      r.channel = channel;
      r.speed = 9;
      if (adjust) adjust(r);
    });
  }
  // Runs the board until it has taken every command placed so far.
  void Settle() {
    ASSERT_TRUE(RunUntil([&] { return board.Word(0x08 + 4) == board.Word(0x08 + 6); }));
  }
  std::vector<Command> Received(BYTE channel) {
    std::vector<Command> out;
    for (const Command& c : board.Commands())
      if (c.channel == channel) out.push_back(c);
    return out;
  }

  pc::SportBoard& board;
};

TEST_F(Sport, OpenIdentifiesResetsAndProgramsTheChannel) {
  ASSERT_EQ(OpenChannel(0, 2), 0);
  Settle();
  EXPECT_TRUE(board.Running());
  const std::vector<Command> expected = {
      {0x03, 2, 0x75, 0xFF}, {0x05, 2, 0x05, 0xFF}, {0x00, 2, 0x13, 0xFF}, {0x01, 2, 0x07, 0xFF},
      {0x04, 2, 0x00, 0xFF}, {0x02, 2, 0xCC, 0xFF}, {0x0F, 2, 0x00, 0xFF}, {0x0A, 2, 0xFF, 0xFF},
      {0x0C, 2, 0xFF, 0xFF}, {0x07, 2, 0xFF, 0xFF}, {0x08, 2, 0xFF, 0xFF}, {0x11, 2, 0xFF, 0xFF},
  };
  EXPECT_EQ(board.Commands(), expected);
  const PortRecord r = Get(0);
  EXPECT_EQ(r.uartType, UART_SMART);
  EXPECT_TRUE(r.smartLines & 0x0400);
  EXPECT_NE(r.boardMemorySelector, 0);
  EXPECT_EQ(r.rxStopMethod, FLOW_NONE);
  EXPECT_EQ(r.txGateMethod, FLOW_NONE);

  // A second channel of the running board is not reset again.
  const int resets = board.Resets();
  ASSERT_EQ(OpenChannel(1, 5), 0);
  EXPECT_EQ(board.Resets(), resets);
  EXPECT_EQ(Get(1).boardMemorySelector, r.boardMemorySelector);
}

TEST_F(Sport, RegisterValuesFollowFramingFlowAndSpeed) {
  struct Case {
    WORD speed, parity, dataBits, stopBits, breakState, flowMode;
    BYTE command, mode1, mode2, aux, clock, softFlow;
  };
  const Case cases[] = {
      {9, 0, 3, 0, 0, 4, 0x75, 0x13, 0x07, 0x00, 0xCC, 0},   // 8N1, no flow
      {8, 2, 2, 1, 0, 4, 0x75, 0x02, 0x0F, 0x80, 0xCC, 0},   // 7E2
      {0, 1, 0, 0, 1, 0, 0x65, 0x84, 0x37, 0x00, 0x11, 0},   // odd, break, RTS/CTS
      {1, 3, 3, 0, 0, 3, 0x75, 0x8F, 0x07, 0x80, 0x33, 0},   // mark, RTS only
      {5, 4, 1, 0, 0, 12, 0x75, 0x09, 0x37, 0x00, 0x88, 0},  // space, CTS only
      {7, 0, 3, 0, 0, 7, 0x75, 0x13, 0x07, 0x00, 0xBB, 3},   // XON/XOFF both ways
  };
  for (const Case& c : cases) {
    board.ClearCommands();
    ASSERT_EQ(OpenChannel(0, 1, [&](PortRecord& r) {
                r.speed = c.speed, r.parity = c.parity, r.dataBits = c.dataBits, r.stopBits = c.stopBits;
                r.breakState = c.breakState, r.flowMode = c.flowMode;
              }),
              0)
        << c.speed << "/" << c.flowMode;
    Settle();
    const std::vector<Command> got = Received(1);
    ASSERT_EQ(got.size(), 12u);
    const BYTE values[] = {c.command, 0x05, c.mode1, c.mode2, c.aux, c.clock, c.softFlow};
    for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(got[i].value, values[i]) << "command " << i;
  }
}

TEST_F(Sport, RefusedOpensSendNothingAndReleaseTheBoard) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void(PortRecord&)> adjust;
    WORD error;
  };
  const Case cases[] = {
      {"wrong identification", [&] { board.SetSecondId(0x33); }, {}, SER_ERR_NO_UART},
      {"never runs", [&] { board.SetNeverReady(true); }, {}, SER_ERR_BOARD_START},
      {"flow mode 1", {}, [](PortRecord& r) { r.flowMode = 1; }, SER_ERR_FLOW_MODE},
      {"flow mode 9", {}, [](PortRecord& r) { r.flowMode = 9; }, SER_ERR_FLOW_MODE},
      {"speed 10", {}, [](PortRecord& r) { r.speed = 10; }, SER_ERR_SPEED},
      // Channels travel as a byte; 0xFFF would make the command queue its ring.
      {"channel 0xFFF", {}, [](PortRecord& r) { r.channel = 0xFFF; }, SER_ERR_NOT_SUPPORTED},
      {"no window", [&] { machine.SetSelectorFailure(true); }, {}, SER_ERR_WINDOW},
  };
  for (const Case& c : cases) {
    board.SetSecondId(0x50), board.SetNeverReady(false), machine.SetSelectorFailure(false);
    if (c.arrange) c.arrange();
    board.ClearCommands();
    EXPECT_EQ(OpenChannel(0, 0, c.adjust), c.error) << c.what;
    EXPECT_TRUE(board.Commands().empty()) << c.what;
    EXPECT_EQ(board.Word(0x08 + 6), board.Word(0x08 + 4)) << c.what;  // nothing placed
  }
  machine.SetSelectorFailure(false);
  board.SetNeverReady(false);
  // The slots were given back: eight boards still fit.
  ASSERT_EQ(OpenChannel(0, 0), 0);
}

TEST_F(Sport, TransmitDataLeftOnTheBoardRefusesTheOpen) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  Settle();
  board.SetStalledCommands(true);  // keeps the ring as the driver leaves it
  // Bytes for channel 3 that the board has not sent.
  board.SetWord(0x18 + 16 * 3 + 6, 5);
  EXPECT_EQ(OpenChannel(1, 3), SER_ERR_BOARD_DATA);
}

TEST_F(Sport, AFullCommandQueueFailsTheOpenAfterFiveTicks) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  Settle();
  board.SetStalledCommands(true);
  // One entry short of room: the board has taken nothing past write + 4.
  board.SetWord(0x08 + 4, static_cast<WORD>((board.Word(0x08 + 6) + 4) % pc::SportBoard::kCommandSize));
  const DWORD start = pc::BiosTickCount();
  EXPECT_EQ(OpenChannel(1, 1), SER_ERR_QUEUE_FULL);
  EXPECT_GE(pc::BiosTickCount() - start, 5u);
  EXPECT_EQ(SER_RS232_DTR_OFF(0), SER_ERR_QUEUE_FULL);  // once, no retry
}

TEST_F(Sport, LineOperationsAndRegisters) {
  ASSERT_EQ(OpenChannel(0, 4), 0);
  Settle();
  board.ClearCommands();
  ASSERT_EQ(SER_RS232_DTR_OFF(0), 0);
  ASSERT_EQ(SER_RS232_DTR_ON(0), 0);
  ASSERT_EQ(SER_RS232_RTS_OFF(0), 0);
  ASSERT_EQ(SER_RS232_RTS_ON(0), 0);
  Settle();
  const std::vector<Command> expected = {
      {0x06, 4, 0x04, 0xFF}, {0x05, 4, 0x04, 0xFF}, {0x06, 4, 0x01, 0xFF}, {0x05, 4, 0x01, 0xFF}};
  EXPECT_EQ(board.Commands(), expected);
  WORD value = 0;
  EXPECT_EQ(SER_RS232_GETREGISTER(0, 3, &value), SER_ERR_NOT_SUPPORTED);
  EXPECT_EQ(SER_RS232_PUTREGISTER(0, 6, 0), SER_ERR_NOT_SUPPORTED);
  ASSERT_TRUE(board.PostEvent(0x08, 4, 0x00));  // CTS and DCD on
  ASSERT_TRUE(RunUntil([&] { return Get(0).modemStatus & 0x10; }));
  ASSERT_EQ(SER_RS232_GETREGISTER(0, 6, &value), 0);
  EXPECT_EQ(value & 0x90, 0x90);
}

TEST_F(Sport, LineAndModemStatusAreBuiltFromEvents) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  Settle();
  struct Case {
    BYTE code, value, lastModem, lastLine;
    BYTE modem, line;  // expected; 0xFF: not this kind
  };
  const Case cases[] = {
      {0x07, 0x40, 0, 0x61, 0xFF, 0x69},    // framing; data ready, THR/TSR empty kept
      {0x07, 0x10, 0, 0x0E, 0xFF, 0x02},    // overrun; old error bits dropped
      {0x07, 0x80, 0, 0x00, 0xFF, 0x10},    // break
      {0x07, 0x20, 0, 0x80, 0xFF, 0x84},    // parity
      {0x08, 0x05, 0x26, 0, 0x26, 0xFF},    // CTS and DCD off, DSR/TERI kept
      {0x08, 0x50, 0x99, 0, 0x99, 0xFF},    // both on, both deltas
      {0x11, 0x15, 0x4F, 0, 0x4F, 0xFF},    // all off, low bits and ring kept
      {0x11, 0x00, 0x30, 0, 0xB0, 0xFF},    // CTS, DSR, DCD on
  };
  for (const Case& c : cases) {
    PortRecord* live = RecordAt(NearAddress(pc::FarPointer(Get(0).self, sizeof(PortRecord))));
    ASSERT_NE(live, nullptr);
    live->modemStatus = c.lastModem;
    live->lineStatus = c.lastLine;
    const PortStatistics before = Stats(0);
    ASSERT_TRUE(board.PostEvent(c.code, 0, c.value));
    ASSERT_TRUE(RunUntil([&] { return board.Acknowledges() > 0 && board.Word(0) != 0 &&
                                      board.Word(4) == board.Word(6); }));
    const PortStatistics after = Stats(0);
    if (c.modem != 0xFF) {
      EXPECT_EQ(live->modemStatus, c.modem) << int(c.code) << "/" << int(c.value);
      EXPECT_EQ(after.modemInterrupts, before.modemInterrupts + 1);
    } else {
      EXPECT_EQ(live->lineStatus, c.line) << int(c.code) << "/" << int(c.value);
      EXPECT_EQ(after.lineInterrupts, before.lineInterrupts + 1);
    }
  }
}

// Events for two channels on one line go to their ports in one interrupt;
// one for a channel no port uses is dropped and counted, and does not stop
// the events behind it.
TEST_F(Sport, EventsReachTheirChannelsPortsAndStrayOnesAreDiscarded) {
  ASSERT_EQ(OpenChannel(0, 2), 0);
  ASSERT_EQ(OpenChannel(1, 5), 0);
  Settle();
  board.SetDeadInterruptLine(true);  // queue them without an interrupt
  ASSERT_TRUE(board.PostEvent(0x08, 5, 0x00));
  ASSERT_TRUE(board.PostEvent(0x07, 7, 0x40));  // channel 7: no port
  ASSERT_TRUE(board.PostEvent(0x07, 2, 0x80));
  ASSERT_TRUE(board.PostEvent(0x08, 2, 0x00));
  const DWORD taken = Irq(0).taken;
  const int acks = board.Acknowledges();
  board.SetDeadInterruptLine(false);
  ASSERT_TRUE(RunUntil([&] { return Irq(0).taken > taken; }));
  EXPECT_EQ(Irq(0).taken, taken + 1);
  EXPECT_EQ(Stats(1).modemInterrupts, 1u);
  EXPECT_EQ(Stats(0).lineInterrupts, 1u);
  EXPECT_EQ(Stats(0).modemInterrupts, 1u);
  EXPECT_EQ(Get(0).lineStatus & 0x10, 0x10);
  EXPECT_EQ(SportDiscardedEvents(kLine), 1u);
  EXPECT_EQ(board.Word(4), board.Word(6));  // every event read
  EXPECT_EQ(board.Acknowledges(), acks + 1);  // the interrupt ended with the acknowledge read
}

std::vector<BYTE> Pattern(std::size_t n) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + i / 251);
  return v;
}

// A refused set-up of an open port leaves its channel in the record; a
// channel that is no byte reaches no ring, so no data become commands.
TEST_F(Sport, AnOpenPortSetUpForAChannelThatIsNoByteReachesNoRing) {
  ASSERT_EQ(OpenChannel(0, 2), 0);
  Settle();
  EXPECT_EQ(OpenChannel(0, 0xFFF), SER_ERR_NOT_SUPPORTED);
  board.ClearCommands();
  const BYTE out[4] = {0x03, 0x02, 0x70, 0xFF};
  EXPECT_EQ(SER_RS232_PUTPACKET(0, 4, out), SER_ERR_NOT_SUPPORTED);
  EXPECT_EQ(SER_RS232_FLUSH(0, 2), 0);
  EXPECT_EQ(SER_RS232_DTR_OFF(0), SER_ERR_NOT_SUPPORTED);
  RunMs(5);
  EXPECT_TRUE(board.Commands().empty());
  ASSERT_EQ(OpenChannel(0, 2), 0);
  board.Arrive(2, Pattern(20));
  std::vector<BYTE> got;
  ASSERT_TRUE(RunUntil([&] {
    BYTE buf[20];
    const WORD n = Get(0).rxCount;
    if (n && SER_RS232_GETPACKET(0, n, buf) == 0) got.insert(got.end(), buf, buf + n);
    return got.size() >= 20;
  }));
  EXPECT_EQ(got, Pattern(20));
}


TEST_F(Sport, DataMoveBothWaysThroughTheBoardsRings) {
  ASSERT_EQ(OpenChannel(0, 6), 0);
  Settle();
  const std::vector<BYTE> out = Pattern(5000);
  std::vector<BYTE> sent;
  for (std::size_t at = 0; at < out.size();) {
    const WORD n = static_cast<WORD>(std::min<std::size_t>(200, out.size() - at));
    ASSERT_EQ(SER_RS232_PUTPACKET(0, n, out.data() + at), 0);
    at += n;
    ASSERT_TRUE(RunUntil([&] {
      auto more = board.TakeSent(6);
      sent.insert(sent.end(), more.begin(), more.end());
      return Get(0).txCount == 0;
    }));
  }
  ASSERT_TRUE(RunUntil([&] {
    auto more = board.TakeSent(6);
    sent.insert(sent.end(), more.begin(), more.end());
    return sent.size() >= out.size();
  }));
  EXPECT_EQ(sent, out);

  const std::vector<BYTE> in = Pattern(3000);
  board.Arrive(6, in);
  std::vector<BYTE> got;
  ASSERT_TRUE(RunUntil([&] {
    BYTE buf[256];
    const WORD n = std::min<WORD>(Get(0).rxCount, 256);
    if (n && SER_RS232_GETPACKET(0, n, buf) == 0) got.insert(got.end(), buf, buf + n);
    return got.size() >= in.size();
  }));
  EXPECT_EQ(got, in);
}

// A record-mode port takes four bytes per character: a drain moves only as
// many characters as fit, and the rest wait on the board.
TEST_F(Sport, ARecordModeDrainLeavesWhatDoesNotFitOnTheBoard) {
  ASSERT_EQ(OpenChannel(0, 4, [](PortRecord& r) {
              r.options = OPT_RECORD_MODE;
              r.rxCapacity = 40;
            }), 0);
  Settle();
  board.SetDeadInterruptLine(true);
  const std::vector<BYTE> in = Pattern(30);
  board.Arrive(4, in);
  std::vector<BYTE> got;
  ASSERT_TRUE(RunUntil([&] {
    BYTE record[4];
    if (SER_RS232_GETPACKET(0, 4, record) == 0) got.push_back(record[0]);
    return got.size() >= in.size();
  }));
  EXPECT_EQ(got, in);
  EXPECT_EQ(Get(0).rxLost, 0u);
}

TEST_F(Sport, FlushesCountWhatTheyDiscard) {
  ASSERT_EQ(OpenChannel(0, 1), 0);
  Settle();
  board.SetStalledCommands(true);
  board.SetDeadInterruptLine(true);
  board.Arrive(1, Pattern(40));
  RunMs(5);
  // Nine bytes on the board's transmit ring that the board has not sent.
  board.Memory()[pc::SportBoard::TxRingBase(1)] = 1;
  board.SetWord(0x18 + 16 + 6, 9);
  board.ClearCommands();
  const PortRecord before = Get(0);
  ASSERT_EQ(SER_RS232_FLUSH(0, 2), 0);
  const PortRecord after = Get(0);
  EXPECT_EQ(after.rxLost - before.rxLost, 40u);
  EXPECT_EQ(after.txDiscarded - before.txDiscarded, 9u);
  board.SetStalledCommands(false);
  Settle();
  EXPECT_EQ(board.Commands(), (std::vector<Command>{{0x0E, 1, 0xFF, 0xFF}}));
  EXPECT_EQ(board.Word(0x18 + 16 + 4), 9);  // the board dropped them
}

// A handler of event 3 that drops characters empties the ring early; the
// fill then stops and writes nothing more to the board.
WORD DropOddCharacters(WORD code, BYTE datum, PortRecord*) {
  return code == EV_TXCHAR && (datum & 1) ? kDropCharacter : datum;
}

TEST_F(Sport, TransmitFillStopsWhenTheHandlerEmptiesTheRing) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  Settle();
  board.SetDeadInterruptLine(true);
  board.SetStalledCommands(true);
  CallbackCell cell{&DropOddCharacters};
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, PF_EV_TXCHAR), 0);
  board.Memory()[pc::SportBoard::TxRingBase(0) + 5] = 0xEE;  // a byte past what is written
  const std::vector<BYTE> out = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
  ASSERT_EQ(SER_RS232_PUTPACKET(0, 10, out.data()), 0);
  const PortRecord r = Get(0);
  EXPECT_EQ(r.txCount, 0u);
  EXPECT_EQ(r.txDiscarded, 6u);
  EXPECT_EQ(board.Word(0x18 + 6), 4);
  const BYTE* ring = &board.Memory()[pc::SportBoard::TxRingBase(0)];
  EXPECT_EQ(std::vector<BYTE>(ring, ring + 6), (std::vector<BYTE>{2, 4, 6, 8, 0, 0xEE}));
  EXPECT_EQ(SER_RS232_SET_INTFUNC(0, nullptr, 0), 0);
}

TEST_F(Sport, CloseResetsTheBoardWithItsLastChannelAndFreesTheSlot) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  ASSERT_EQ(OpenChannel(1, 1), 0);
  Settle();
  const int resets = board.Resets();
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_EQ(board.Resets(), resets);
  ASSERT_EQ(SER_RS232_CLEANUP(1), 0);
  EXPECT_EQ(board.Resets(), resets + 1);
  EXPECT_TRUE(board.Running());  // reset and run again, as at open
  // Re-opening starts from identification and reset.
  board.ClearCommands();
  ASSERT_EQ(OpenChannel(0, 0), 0);
  EXPECT_EQ(board.Resets(), resets + 2);
}

TEST_F(Sport, BadQueueDescriptorsFailWithoutStrayAccess) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  Settle();
  board.SetStalledCommands(true);
  board.SetWord(0x08, 0xFF00);  // command queue base
  board.SetWord(0x0A, 0x0200);  // runs past the window
  EXPECT_EQ(SER_RS232_DTR_ON(0), SER_ERR_BOARD_START);
  board.SetWord(0x18 + 2, 0);  // transmit ring of size 0
  const BYTE b = 1;
  EXPECT_NE(SER_RS232_PUTPACKET(0, 1, &b), 0xFFFF);  // refused or queued, never a stray write
  board.SetWord(0x10 + 4, 0x9000);  // receive read index past the ring
  BYTE got = 0;
  EXPECT_NE(SER_RS232_GETBYTE(0, &got), 0);
}

}  // namespace
}  // namespace drvtest
