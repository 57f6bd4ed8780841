// Board type 2, the DIGI-COMXI smart board, on its simulated board: the
// firmware start, the command queue, data through paged channel rings, the
// event mailbox, the 9-tick poll, the board lock and close.
#include <numeric>

#include "platform/pc/comxiboard.h"
#include "serial/driver/comxi_impl.h"
#include "tests/serial/driver/driver_fixture.h"

namespace drvtest {
namespace {

using namespace portdrv;
using Command = pc::ComxiBoard::Command;

constexpr WORD kBoardPort = 0x320;
constexpr WORD kBoardWord = 0xD000;  // window at 0xD0000
constexpr WORD kLine = 5;
constexpr std::uint64_t kTick = pc::ComxiBoard::kTickNs;

const std::vector<Command> kStart = {{0x10, 0, 0x0400}, {0x11, 0, 0x1C00}, {0x1D, 0, 0x1000}};

std::vector<BYTE> Pattern(std::size_t n) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + i / 251);
  return v;
}

void NoWork() {}

class Comxi : public DriverTest {
 protected:
  Comxi() : board(pc::ComxiBoard::Add(machine, kBoardPort, DWORD{kBoardWord} * 16, kLine)) {}

  WORD OpenOn(WORD port, WORD boardPort, WORD boardWord, WORD channel,
              const std::function<void(PortRecord&)>& adjust = {}) {
    return Open(port, boardPort, kLine, [&](PortRecord& r) {
      r.boardType = BOARD_DIGI_COMXI;
      r.boardWord = boardWord;
      r.channel = channel;
      r.speed = 9;
      if (adjust) adjust(r);
    });
  }
  WORD OpenChannel(WORD port, WORD channel, const std::function<void(PortRecord&)>& adjust = {}) {
    return OpenOn(port, kBoardPort, kBoardWord, channel, adjust);
  }
  PortRecord* Live(WORD port) { return RecordAt(NearAddress(pc::FarPointer(Get(port).self, sizeof(PortRecord)))); }
  const ComxiTables& Tables() { return State().data.comxi.tables; }
  std::vector<BYTE> Collect(WORD port, std::size_t count) {
    std::vector<BYTE> got;
    EXPECT_TRUE(RunUntil([&] {
      BYTE buf[256];
      const WORD n = std::min<WORD>(Get(port).rxCount, 256);
      if (n && SER_RS232_GETPACKET(port, n, buf) == 0) got.insert(got.end(), buf, buf + n);
      return got.size() >= count;
    }, 200000));
    return got;
  }
  std::vector<BYTE> Send(WORD port, pc::ComxiBoard& b, int channel, const std::vector<BYTE>& out) {
    std::vector<BYTE> sent;
    auto take = [&] {
      auto more = b.TakeSent(channel);
      sent.insert(sent.end(), more.begin(), more.end());
    };
    for (std::size_t at = 0; at < out.size();) {
      const WORD n = static_cast<WORD>(std::min<std::size_t>(200, out.size() - at));
      EXPECT_EQ(SER_RS232_PUTPACKET(port, n, out.data() + at), 0);
      at += n;
      EXPECT_TRUE(RunUntil([&] { take(); return Get(port).txCount == 0; }, 200000));
    }
    EXPECT_TRUE(RunUntil([&] { take(); return sent.size() >= out.size(); }, 200000));
    return sent;
  }

  pc::ComxiBoard& board;
};

TEST_F(Comxi, OpenStartsTheBoardOrRefuses) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void(PortRecord&)> adjust;
    WORD error;
    bool started;  // the start commands went out
    bool waitsBoth = false;  // both readiness waits ran out
  };
  const Case cases[] = {
      {"firmware by mailbox", {}, {}, 0, true},
      {"older firmware by start word", [&] { board.SetFirmwareLevel(0x30); }, {}, 0, true},
      {"ready only after the second wait", [&] { board.SetReadyDelay(100 * kTick); }, {}, 0, true},
      {"never ready", [&] { board.SetNeverReady(true); }, {}, SER_ERR_BOARD_START, false, true},
      {"ready too late", [&] { board.SetReadyDelay(230 * kTick); }, {}, SER_ERR_BOARD_START, false, true},
      {"queue never taken", [&] { board.SetStalledCommands(true); }, {}, SER_ERR_BOARD_START, false},
      {"speed 12", {}, [](PortRecord& r) { r.speed = 12; }, SER_ERR_SPEED, false},
      {"channel 8", {}, [](PortRecord& r) { r.channel = 8; }, SER_ERR_NOT_SUPPORTED, false},
      {"no window", [&] { machine.SetSelectorFailure(true); }, {}, SER_ERR_WINDOW, false},
  };
  for (const Case& c : cases) {
    board.SetFirmwareLevel(0x35), board.SetReadyDelay(20 * kTick), board.SetNeverReady(false);
    board.SetStalledCommands(false), machine.SetSelectorFailure(false);
    if (c.arrange) c.arrange();
    board.ClearCommands();
    const int resets = board.Resets();
    const std::uint64_t start = pc::Now();
    EXPECT_EQ(OpenChannel(0, 0, c.adjust), c.error) << c.what;
    machine.SetSelectorFailure(false);
    if (c.error == 0) {
      EXPECT_TRUE(board.Running()) << c.what;
      std::vector<Command> expected = kStart;
      expected.insert(expected.end(), {{0x17, 0, 0x0312}, {0x19, 0, 0x0003}, {0x1B, 0, 0x0000}});
      EXPECT_EQ(board.Commands(), expected) << c.what;
      const PortRecord r = Get(0);
      EXPECT_EQ(r.uartType, UART_SMART);
      EXPECT_EQ(r.smartLines & 0x0700, 0x0700);
      EXPECT_NE(r.boardMemorySelector, 0);
      EXPECT_EQ(r.rxStopMethod, FLOW_NONE);
      ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
      EXPECT_TRUE(board.InReset()) << c.what;
    } else {
      if (!c.started) {
        EXPECT_TRUE(board.Commands().empty()) << c.what;
      }
      if (c.error == SER_ERR_SPEED || c.error == SER_ERR_NOT_SUPPORTED) {
        EXPECT_EQ(board.Resets(), resets) << c.what;  // nothing reached the board
      }
      EXPECT_TRUE(board.InReset()) << c.what;
    }
    if (c.waitsBoth) {
      EXPECT_GE(pc::Now() - start, (1 + 54 + 162) * kTick) << c.what;
    }
    // Nothing stays taken: slot, window and poll timer are given back.
    EXPECT_EQ(Tables().slotBoard[0], 0) << c.what;
    EXPECT_EQ(Tables().activeBoards, 0) << c.what;
    EXPECT_EQ(State().activeTimers, nullptr) << c.what;
  }
}

TEST_F(Comxi, ChannelsOfARunningBoardSendOnlyTheirSettings) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  board.ClearCommands();
  const int resets = board.Resets();
  ASSERT_EQ(OpenChannel(1, 3, [](PortRecord& r) {
              r.speed = 4, r.parity = 2, r.dataBits = 2, r.stopBits = 1, r.breakState = 1, r.flowMode = 3;
            }),
            0);
  EXPECT_EQ(board.Resets(), resets);
  // speed code 0x05; even 0x18 | break 0x40 | 7 bits 0x02 | two stop 0x04.
  EXPECT_EQ(board.Commands(), (std::vector<Command>{{0x17, 3, 0x5E05}, {0x19, 3, 0x0003}, {0x1B, 3, 0x000A}}));
  EXPECT_EQ(Get(1).boardMemorySelector, Get(0).boardMemorySelector);
}

TEST_F(Comxi, SlotsAndTimersRunOut) {
  // Eight boards fill the slots; a ninth is refused before it is touched.
  std::vector<pc::ComxiBoard*> boards{&board};
  for (WORD i = 1; i < 8; ++i)
    boards.push_back(&pc::ComxiBoard::Add(machine, static_cast<WORD>(kBoardPort + 8 * i), DWORD(kBoardWord - 0x1000 * i) * 16, kLine));
  for (WORD i = 0; i < 8; ++i)
    ASSERT_EQ(OpenOn(i, static_cast<WORD>(kBoardPort + 8 * i), static_cast<WORD>(kBoardWord - 0x1000 * i), 0), 0) << i;
  EXPECT_EQ(Tables().activeBoards, 8);
  EXPECT_EQ(OpenOn(8, 0x200, 0x2000, 0), SER_ERR_NO_BOARD_SLOT);
  for (WORD i = 0; i < 8; ++i) ASSERT_EQ(SER_RS232_CLEANUP(i), 0);
  EXPECT_EQ(State().activeTimers, nullptr);

  // No free board timer for the poll.
  std::vector<int> taken;
  for (int h; (h = Services().addBoardTimer(100, &NoWork)) >= 0;) taken.push_back(h);
  EXPECT_EQ(OpenChannel(0, 0), SER_ERR_POLL_TIMER);
  EXPECT_EQ(Tables().slotBoard[0], 0);
  for (int h : taken) EXPECT_TRUE(Services().removeBoardTimer(h));
  ASSERT_EQ(OpenChannel(0, 0), 0);
}

TEST_F(Comxi, CloseHoldsTheBoardInResetWithItsLastChannel) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  ASSERT_EQ(OpenChannel(1, 1), 0);
  const WORD sel = Get(0).boardMemorySelector;
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_TRUE(board.Running());
  EXPECT_NE(State().activeTimers, nullptr);
  ASSERT_EQ(SER_RS232_CLEANUP(1), 0);
  EXPECT_TRUE(board.InReset());
  EXPECT_EQ(pc::SelectorPointer(sel, 0, 1), nullptr);  // window released
  EXPECT_EQ(State().activeTimers, nullptr);            // poll timer removed
  board.ClearCommands();
  ASSERT_EQ(OpenChannel(0, 2), 0);
  EXPECT_TRUE(board.Running());
  EXPECT_EQ(board.Commands().size(), 6u);
  EXPECT_NE(State().activeTimers, nullptr);
}


// Channel 5's rings lie on page 1: every transfer switches the window.
TEST_F(Comxi, DataMoveBothWaysByInterruptOrByThePollAlone) {
  for (const bool deadLine : {false, true}) {
    board.SetDeadInterruptLine(deadLine);
    ASSERT_EQ(OpenChannel(0, 5), 0);
    const DWORD taken = Irq(0).taken;
    const std::vector<BYTE> out = Pattern(5000);
    EXPECT_EQ(Send(0, board, 5, out), out) << deadLine;
    EXPECT_EQ(board.CurrentPage(), 1);
    const std::vector<BYTE> in = Pattern(3000);
    board.Arrive(5, in);
    EXPECT_EQ(Collect(0, in.size()), in) << deadLine;
    if (deadLine) {
      EXPECT_EQ(Irq(0).taken, taken);
    } else {
      EXPECT_GT(Stats(0).rxInterrupts, 0u);
      EXPECT_GT(Stats(0).txInterrupts, 0u);
    }
    ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  }
}

TEST_F(Comxi, TwoBoardsOnOneLineRunInTheirOwnSlots) {
  constexpr WORD kOtherPort = 0x340, kOtherWord = 0xE000;
  pc::ComxiBoard& other = pc::ComxiBoard::Add(machine, kOtherPort, DWORD{kOtherWord} * 16, kLine);
  ASSERT_EQ(OpenChannel(0, 1), 0);
  ASSERT_EQ(OpenOn(1, kOtherPort, kOtherWord, 1), 0);
  EXPECT_TRUE(board.Running() && other.Running());
  EXPECT_EQ(Tables().slotBoard[0], kBoardWord);
  EXPECT_EQ(Tables().slotBoard[1], kOtherWord);
  EXPECT_NE(Get(0).boardMemorySelector, Get(1).boardMemorySelector);
  for (const bool deadLine : {false, true}) {
    board.SetDeadInterruptLine(deadLine), other.SetDeadInterruptLine(deadLine);
    const std::vector<BYTE> a = Pattern(700), b(500, 0x5A);
    board.Arrive(1, a);
    other.Arrive(1, b);
    EXPECT_EQ(Collect(0, a.size()), a) << deadLine;
    EXPECT_EQ(Collect(1, b.size()), b) << deadLine;
  }
}

TEST_F(Comxi, DataArrivingUnderTheBoardLockMoveAtTheNextPoll) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  IrqRecord* irq = LineRecord(*Live(0));
  ASSERT_NE(irq, nullptr);
  irq->flags |= IRQ_BOARD_BUSY;  // an application call holds the board
  const DWORD received = Stats(0).rxInterrupts;
  board.Arrive(0, Pattern(40));
  ASSERT_TRUE(RunUntil([&] { return Stats(0).rxInterrupts > received; }));
  RunMs(3 * 55);
  EXPECT_EQ(Get(0).rxCount, 0u);  // neither the interrupt nor the poll moved them
  irq->flags &= static_cast<WORD>(~IRQ_BOARD_BUSY);
  const std::uint64_t released = pc::Now();
  ASSERT_TRUE(RunUntil([&] { return Get(0).rxCount == 40; }));
  EXPECT_LE(pc::Now() - released, 10 * kTick);
  EXPECT_EQ(Collect(0, 40), Pattern(40));
}

// Close and flush wait for the board like every other call: one that
// cannot get it touches neither the command queue nor the window.
TEST_F(Comxi, CloseAndFlushUnderAHeldBoardLockTouchNothing) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  IrqRecord* irq = LineRecord(*Live(0));
  ASSERT_NE(irq, nullptr);
  const WORD sel = Get(0).boardMemorySelector;
  board.ClearCommands();
  irq->flags |= IRQ_BOARD_BUSY;  // a transfer holds the board for good
  EXPECT_EQ(SER_RS232_FLUSH(0, 2), 0);  // the driver's rings are emptied all the same
  EXPECT_TRUE(board.Commands().empty());
  EXPECT_EQ(SER_RS232_CLEANUP(0), SER_ERR_BOARD_START);
  EXPECT_TRUE(board.Running());
  EXPECT_NE(pc::SelectorPointer(sel, 0, 1), nullptr);  // window still mapped
  EXPECT_TRUE(Get(0).flags & PF_OPEN);
  EXPECT_TRUE(irq->flags & IRQ_BOARD_BUSY);  // the holder's flag stays its own
  irq->flags &= static_cast<WORD>(~IRQ_BOARD_BUSY);
  ASSERT_EQ(SER_RS232_FLUSH(0, 0), 0);
  EXPECT_EQ(board.Commands(), (std::vector<Command>{{0x12, 0, 0}}));
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  EXPECT_TRUE(board.InReset());
  EXPECT_EQ(pc::SelectorPointer(sel, 0, 1), nullptr);
}

TEST_F(Comxi, AFailedPageSwitchStopsTheTransferAndLosesNothing) {
  ASSERT_EQ(OpenChannel(0, 6), 0);
  board.SetFailingPageSwitch(true);
  board.Arrive(6, Pattern(300));
  RunMs(40 * 55);
  EXPECT_EQ(Get(0).rxCount, 0u);
  EXPECT_EQ(board.CurrentPage(), 0);
  board.SetFailingPageSwitch(false);
  EXPECT_EQ(Collect(0, 300), Pattern(300));
}

// An event-2 handler that refuses odd characters.
WORD DropOddReceived(WORD code, BYTE datum, PortRecord*) {
  return code == EV_RXCHAR && (datum & 1) ? kDropCharacter : datum;
}

// A character the application's handler drops is gone and counted; only a
// full receive ring leaves entries on the board. The record-mode port takes
// four bytes per character, so the board keeps what does not fit.
TEST_F(Comxi, DroppedCharactersMoveOnAndAFullRingWaitsOnTheBoard) {
  ASSERT_EQ(OpenChannel(0, 3), 0);
  CallbackCell cell{&DropOddReceived};
  ASSERT_EQ(SER_RS232_SET_INTFUNC(0, &cell, PF_EV_RXCHAR), 0);
  std::vector<BYTE> in(100);
  std::iota(in.begin(), in.end(), BYTE{0});
  board.Arrive(3, in);
  std::vector<BYTE> even;
  for (BYTE c : in)
    if (!(c & 1)) even.push_back(c);
  EXPECT_EQ(Collect(0, even.size()), even);
  EXPECT_EQ(Get(0).rxLost, 50u);
  ASSERT_EQ(SER_RS232_CLEANUP(0), 0);

  ASSERT_EQ(OpenChannel(0, 3, [](PortRecord& r) {
              r.options = OPT_RECORD_MODE;
              r.rxCapacity = 40;
            }), 0);
  board.SetDeadInterruptLine(true);
  board.Arrive(3, in);
  ASSERT_TRUE(RunUntil([&] { return Get(0).rxCount == 40; }, 200000));  // the poll fills the ring
  std::vector<BYTE> got;
  ASSERT_TRUE(RunUntil([&] {
    BYTE record[4];
    if (Get(0).rxCount >= 4 && SER_RS232_GETPACKET(0, 4, record) == 0) got.push_back(record[0]);
    return got.size() >= in.size();
  }, 200000));
  EXPECT_EQ(got, in);
  EXPECT_EQ(Get(0).rxLost, 0u);
}

// A set-up of an open port that the board refuses leaves the refused
// channel in the record: nothing then reads or writes a channel block for
// it, and a good set-up brings the port back.
TEST_F(Comxi, AnOpenPortSetUpForAChannelTheBoardLacksReachesNoBlock) {
  ASSERT_EQ(OpenChannel(0, 3), 0);
  for (const WORD channel : {WORD{8}, WORD{0x4000}}) {
    EXPECT_EQ(OpenChannel(0, channel), SER_ERR_NOT_SUPPORTED) << channel;
    board.ClearCommands();
    RunMs(20 * 55);  // polls
    WORD value = 0;
    EXPECT_EQ(SER_RS232_GETREGISTER(0, 6, &value), SER_ERR_NOT_SUPPORTED) << channel;
    EXPECT_EQ(SER_RS232_DTR_OFF(0), SER_ERR_NOT_SUPPORTED) << channel;
    const BYTE b = 1;
    EXPECT_EQ(SER_RS232_PUTPACKET(0, 1, &b), SER_ERR_NOT_SUPPORTED) << channel;
    EXPECT_TRUE(board.Commands().empty()) << channel;
    ASSERT_EQ(SER_RS232_FLUSH(0, 2), 0);
  }
  ASSERT_EQ(OpenChannel(0, 3), 0);
  board.Arrive(3, Pattern(50));
  EXPECT_EQ(Collect(0, 50), Pattern(50));
}

TEST_F(Comxi, LineOperationsFlushesAndRegisters) {
  struct Case {
    WORD flowMode;
    std::vector<Command> expected;  // for DTR off
  };
  const Case cases[] = {
      {4, {{0x19, 2, 0x0100}}},
      {0, {{0x1B, 2, 0x0200}, {0x19, 2, 0x0100}, {0x1B, 2, 0x000E}}},  // flow byte has 0x02
      {12, {{0x1B, 2, 0x0200}, {0x19, 2, 0x0100}, {0x1B, 2, 0x0006}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(OpenChannel(0, 2, [&](PortRecord& r) { r.flowMode = c.flowMode; }), 0);
    board.ClearCommands();
    ASSERT_EQ(SER_RS232_DTR_OFF(0), 0);
    EXPECT_EQ(board.Commands(), c.expected) << c.flowMode;
    EXPECT_EQ(Get(0).smartLines & 0x0300, 0x0100);
    ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  }
  ASSERT_EQ(OpenChannel(0, 2), 0);
  board.ClearCommands();
  ASSERT_EQ(SER_RS232_DTR_ON(0), 0);
  ASSERT_EQ(SER_RS232_RTS_OFF(0), 0);
  ASSERT_EQ(SER_RS232_RTS_ON(0), 0);
  EXPECT_EQ(board.Commands(), (std::vector<Command>{{0x19, 2, 0x0001}, {0x19, 2, 0x0200}, {0x19, 2, 0x0002}}));

  struct Flush {
    WORD selector;
    std::vector<Command> expected;
  };
  const Flush flushes[] = {
      {0, {{0x12, 2, 0}}}, {1, {{0x13, 2, 0}}}, {2, {{0x12, 2, 0}, {0x13, 2, 0}}}};
  for (const Flush& f : flushes) {
    board.ClearCommands();
    ASSERT_EQ(SER_RS232_FLUSH(0, f.selector), 0);
    EXPECT_EQ(board.Commands(), f.expected) << f.selector;
  }

  board.SetDeadInterruptLine(true);
  BYTE* block = &board.Memory()[pc::ComxiBoard::Block(2)];
  block[0x24] = 0xB0, block[0x25] = 0x1E;
  WORD value = 0;
  ASSERT_EQ(SER_RS232_GETREGISTER(0, 6, &value), 0);
  EXPECT_EQ(value & 0xFF, 0xB0);
  ASSERT_EQ(SER_RS232_GETREGISTER(0, 5, &value), 0);
  EXPECT_EQ(value & 0xFF, 0x1E);
  EXPECT_EQ(block[0x25], 0);  // read and cleared
  EXPECT_EQ(SER_RS232_GETREGISTER(0, 3, &value), SER_ERR_NOT_SUPPORTED);
}

TEST_F(Comxi, StatusEventsAndTheirStrayOnes) {
  ASSERT_EQ(OpenChannel(0, 0), 0);
  ASSERT_EQ(OpenChannel(1, 4), 0);
  board.PostStatus(7, true, 0x30);  // channel 7: no port
  board.PostStatus(4, true, 0xB0);
  board.PostStatus(0, false, 0x10);
  ASSERT_TRUE(RunUntil([&] { return Stats(0).lineInterrupts == 1 && Stats(1).modemInterrupts == 1; }));
  EXPECT_EQ(Get(1).modemStatus, 0xB0);
  EXPECT_GE(Stats(0).breaks, 1u);  // the event, and the status byte the poll reads
  EXPECT_EQ(ComxiDiscardedEvents(kLine), 1u);
  EXPECT_EQ(board.Memory()[0x0440], 0);  // every event acknowledged
}

// Offsets read from board memory are checked against what they describe.
TEST_F(Comxi, BadBoardOffsetsFailWithoutStrayAccess) {
  ASSERT_EQ(OpenChannel(0, 1), 0);
  board.SetStalledCommands(true);
  board.SetWord(0x05E4, 0xFFF0);  // queue start
  board.SetWord(0x05E6, 0xFFF2);  // and an end with no room for an entry
  EXPECT_EQ(OpenChannel(1, 2), SER_ERR_BOARD_START);
  board.SetStalledCommands(false);
  BYTE* block = &board.Memory()[pc::ComxiBoard::Block(1)];
  block[0x0C] = 0xFE, block[0x0D] = 0xFF;  // receive first past its end
  board.Arrive(1, Pattern(20));
  RunMs(30 * 55);
  EXPECT_EQ(Get(0).rxCount, 0u);
  block[0x04] = 0x00, block[0x05] = 0xF0;  // transmit first past its last
  const BYTE b = 1;
  EXPECT_NE(SER_RS232_PUTPACKET(0, 1, &b), 0xFFFF);
  RunMs(30 * 55);
}

}  // namespace
}  // namespace drvtest
