/*
 * Drives a smart board through queues in its shared memory: four-byte commands go out, four-byte
 * events come back, and each channel has its own receive and transmit ring. Opening takes a board
 * slot, starts the board if no channel is counted there yet and then sends the settings; closing
 * the last counted channel frees the window selector and resets the board. An interrupt first
 * moves data both ways and then takes events, and one event per line can be held over for another
 * port. Slots, busy bits and held events live in the driver state that all ports share.
 */
#include "serial/driver/sport_impl.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/lebytes.h"
#include "platform/pc/pc.h"
#include "serial/driver/drvdata_impl.h"
#include "serial/driver/smart_impl.h"
#include "serial/driver/xfer_impl.h"

namespace portdrv {

namespace {

// Marks in smartLines that this record is counted in its board's slot, so repeated opens or closes
// change the count once.
constexpr WORD kCounted = 0x0400;
constexpr WORD kEventQueue = 0x00;
constexpr WORD kCommandQueue = 0x08;
// Descriptors take 8 bytes each, and a channel's pair follows the two shared queues: channel 2 has
// its receive ring at 0x30 and its transmit ring at 0x38.
constexpr WORD RxRing(WORD ch) { return static_cast<WORD>(0x10 + 16 * ch); }
constexpr WORD TxRing(WORD ch) { return static_cast<WORD>(0x18 + 16 * ch); }
// The last row of the ten-row speed table; Program refuses larger indexes before it reads the
// table.
constexpr WORD kHighestSpeed = 9;
// Commands and events carry the channel as a byte; a larger number would
// also wrap the ring descriptors onto the event and command queues.
constexpr WORD kHighestChannel = 0xFF;
constexpr BYTE kExtra = 0xFF;
constexpr WORD kBusyDrain = 0x01;
constexpr WORD kBusyFill = 0x02;

// Board ports relative to the board's base.
constexpr WORD kIdFirst = 2;
constexpr WORD kIdSecond = 3;
constexpr WORD kResetPort = 4;

// Commands.
constexpr BYTE CMD_MODE1 = 0x00;
constexpr BYTE CMD_MODE2 = 0x01;
constexpr BYTE CMD_CLOCK = 0x02;
constexpr BYTE CMD_COMMAND = 0x03;
constexpr BYTE CMD_AUX = 0x04;
constexpr BYTE CMD_RAISE = 0x05;
constexpr BYTE CMD_LOWER = 0x06;
constexpr BYTE CMD_DISCARD_TX = 0x0E;
constexpr BYTE CMD_SOFT_FLOW = 0x0F;
constexpr BYTE LINE_DTR = 0x04;
constexpr BYTE LINE_RTS = 0x01;

// Events.
constexpr BYTE EVT_DATA = 0x0C;
constexpr BYTE EVT_LINE = 0x07;
constexpr BYTE EVT_MODEM = 0x08;
constexpr BYTE EVT_MODEM_DSR = 0x11;

// Starting values, copied into the driver state at initialization. The held-over entries are zero
// here and need a separate fill, since only four 0xFF bytes mean that nothing is held.
constexpr SportTables kSportTables = {
    {0x70, 0x60},
    {0x10, 0x04, 0x00, 0x0C, 0x08},
    {0x00, 0x01, 0x02, 0x03},
    {0x07, 0x0F},
    {{0x11, 0x00}, {0x33, 0x80}, {0x44, 0x00}, {0x55, 0x00}, {0x66, 0x00},
     {0x88, 0x00}, {0x99, 0x00}, {0xBB, 0x00}, {0xCC, 0x80}, {0xCC, 0x00}},
    0,
    {},
    {},
    {},
    {},
};

SportTables& Tables() { return State().data.sport.tables; }

// ---- Queues in board memory. The descriptor words come from the board
// and are checked against the window before any access.
struct Queue {
  BYTE* window = nullptr;
  WORD at = 0;  // descriptor offset
  WORD base = 0, size = 0, read = 0, write = 0;

  // The index wraps here, so callers may pass write + i beyond the end. A zero size would divide
  // by zero, which is why LoadQueue refuses it.
  BYTE& At(WORD index) const { return window[base + index % size]; }
  // Counts across the wrap: with size 16, read 12 and write 4, 16 - 12 + 4 = 8 bytes wait.
  WORD Used() const { return static_cast<WORD>(write >= read ? write - read : size - read + write); }
  // Room as the board counts it: whole four-byte entries, one kept free.
  WORD Free() const {
    // Equal indexes mean an empty queue, so the zero difference becomes the full size. With size
    // 16 that gives (15 / 4) * 4 = 12 bytes of room; with read 4 ahead of write it gives 0.
    int free = int{read} - int{write};
    if (free <= 0) free += size;
    return static_cast<WORD>(((free - 1) / 4) * 4);
  }
  // Each store writes one index only and leaves the other as it stands in the window, instead of
  // putting back the copy that LoadQueue took.
  void StoreRead() const { std::memcpy(window + at + 4, &read, 2); }
  void StoreWrite() const { std::memcpy(window + at + 6, &write, 2); }
};

// Takes a snapshot of the descriptor; later moves of the indexes in the window do not show in q.
// It fails when the selector does not cover the whole window or the words are out of range.
bool LoadQueue(const PortRecord& r, WORD at, Queue& q) {
  BYTE* window = pc::SelectorPointer(r.boardMemorySelector, 0, kWindowSize);
  if (!window) return false;
  q.window = window;
  q.at = at;
  q.base = kernel::GetLe16(window + at);
  q.size = kernel::GetLe16(window + at + 2);
  q.read = kernel::GetLe16(window + at + 4);
  q.write = kernel::GetLe16(window + at + 6);
  // The sum is widened to DWORD so that it cannot wrap: base 0xFFF0 with size 0x20 gives 0x10010
  // and is refused, where 16 bits would give 0x10.
  return q.size != 0 && DWORD{q.base} + q.size <= kWindowSize && q.read < q.size && q.write < q.size;
}

enum class Placed { kOk, kFull, kBadQueue };

// Places one four-byte command for the record's channel without waiting. The guard keeps interrupt
// code from placing a command between the load and the store of the write index, which would make
// both use the same entry.
Placed Command(const PortRecord& r, BYTE code, BYTE value) {
  pc::InterruptGuard guard;
  Queue q;
  if (!LoadQueue(r, kCommandQueue, q)) return Placed::kBadQueue;
  if (q.Free() < 4) return Placed::kFull;
  const BYTE bytes[4] = {code, static_cast<BYTE>(r.channel), value, kExtra};
  for (WORD i = 0; i < 4; ++i) q.At(static_cast<WORD>(q.write + i)) = bytes[i];
  q.write = static_cast<WORD>((q.write + 4) % q.size);
  // The index goes out after the four bytes, so the board is not shown an entry that is still
  // being written.
  q.StoreWrite();
  return Placed::kOk;
}

WORD PlacedError(Placed p) { return p == Placed::kBadQueue ? SER_ERR_BOARD_START : SER_ERR_QUEUE_FULL; }

// At open a full queue is retried for up to 5 ticks while the board
// takes commands.
bool OpenCommand(PortRecord& r, BYTE code, BYTE value) {
  // The wait tries at least once and ends on success or on a bad queue, as neither gets better by
  // retrying. After a timeout placed is still kFull, which becomes the queue-full error.
  Placed placed = Placed::kFull;
  WaitTicks(5, [&] {
    placed = Command(r, code, value);
    return placed != Placed::kFull;
  });
  if (placed == Placed::kOk) return true;
  r.lastError = PlacedError(placed);
  return false;
}

// Tries once, unlike OpenCommand, and reports a full queue to the caller at once.
bool LineCommand(PortRecord& r, BYTE code, BYTE value) {
  if (!ChannelKnown(r, kHighestChannel)) return false;
  const Placed placed = Command(r, code, value);
  if (placed == Placed::kOk) return true;
  r.lastError = PlacedError(placed);
  return false;
}

// ---- Board slots: a board is known by its board word.
int FindSlot(WORD boardWord) {
  // A board word of 0 would match a free slot, so callers must screen it out first.
  const SportTables& t = Tables();
  for (WORD i = 0; i < kSportSlots; ++i)
    if (t.slotBoard[i] == boardWord) return i;
  return -1;
}

// Does not free the selector. The caller must free it before this call or keep a copy, since the
// slot's own copy is cleared.
void ReleaseSlot(int slot) {
  SportTables& t = Tables();
  t.slotBoard[slot] = 0;
  t.slotSelector[slot] = 0;
  t.slotCount[slot] = 0;
}

// Holds 0x02 on the reset port for 4 ticks, releases it, pauses 3 more and then waits up to 36
// ticks, about two seconds, for the base port to read non-zero. WaitTicks allows interrupts during
// all of these waits.
bool Reset(WORD base) {
  pc::outp(base + kResetPort, 0x02);
  Delay(4);
  pc::outp(base + kResetPort, 0x00);
  Delay(3);
  return WaitTicks(36, [base] { return pc::inp(base) != 0; });
}

// Only reads ports, so a device that is not this board can be turned down before anything is
// written to it.
bool Identified(WORD base) {
  if (pc::inp(base + kIdFirst) != 0x53) return false;
  const int second = pc::inp(base + kIdSecond);
  return second == 0x50 || second == 0x31 || second == 0x32;
}

bool FlowModeSupported(WORD mode) { return mode == 0 || mode == 3 || mode == 4 || mode == 7 || mode == 12; }

// ---- Events.
struct Event {
  BYTE code, channel, value, extra;
};

// Takes the oldest event from the queue of the record's board. Fewer than four waiting bytes count
// as no event and stay where they are.
bool ReadEvent(const PortRecord& r, Event& e) {
  pc::InterruptGuard guard;
  Queue q;
  if (!LoadQueue(r, kEventQueue, q) || q.Used() < 4) return false;
  BYTE bytes[4];
  for (WORD i = 0; i < 4; ++i) bytes[i] = q.At(static_cast<WORD>(q.read + i));
  q.read = static_cast<WORD>((q.read + 4) % q.size);
  // Storing the index gives the entry back to the board, so the four bytes are copied out first.
  q.StoreRead();
  e = {bytes[0], bytes[1], bytes[2], bytes[3]};
  return true;
}

// Copies the event but leaves it in place; ServiceInterrupt clears it once it has been handled or
// discarded.
bool TakeHeldOver(const PortRecord& r, Event& e) {
  BYTE* held = Tables().heldOver[r.line];
  if (held[0] == 0xFF && held[1] == 0xFF && held[2] == 0xFF && held[3] == 0xFF) return false;
  e = {held[0], held[1], held[2], held[3]};
  return true;
}

void ClearHeldOver(const PortRecord& r) { std::memset(Tables().heldOver[r.line], 0xFF, 4); }

// A line has room for one event. ServiceInterrupt calls this when that place is empty or holds
// this same event, so no other event is overwritten. The board word is kept because channel
// numbers repeat between boards on a line.
void HoldOver(const PortRecord& r, const Event& e) {
  BYTE* held = Tables().heldOver[r.line];
  held[0] = e.code, held[1] = e.channel, held[2] = e.value, held[3] = e.extra;
  State().sportHeldBoard[r.line] = r.boardWord;
}

// Whether an open port on r's line serves channel on r's board.
bool ChannelServed(const PortRecord& r, BYTE channel) {
  const IrqRecord* irq = LineRecord(r);
  if (!irq) return false;
  for (PortRecord* p = RecordAt(irq->firstPort); p; p = RecordAt(p->nextOnLine))
    if (p->boardType == BOARD_ARNET_SPORT && p->boardWord == r.boardWord && p->channel == channel) return true;
  return false;
}

BYTE LineStatusFrom(BYTE last, BYTE v) {
  // The data-ready and transmitter bits are carried over from the last status, while the error
  // bits are built anew: last 0x63 with v 0x40 keeps 0x61 and gives 0x69, dropping the old
  // overrun.
  BYTE s = static_cast<BYTE>(last & (0x01 | 0x20 | 0x40 | 0x80));
  if (v & 0x40) s |= 0x08;  // framing
  if (v & 0x10) s |= 0x02;  // overrun
  if (v & 0x80) s |= 0x10;  // break
  if (v & 0x20) s |= 0x04;  // parity
  return s;
}

BYTE ModemStatusFrom(BYTE last, BYTE code, BYTE v) {
  // CTS and DCD arrive inverted, a clear bit meaning that the line is on. The bits this event does
  // not report are kept: last 0x20 with v 0x14 gives 0x20 | 0x10 | 0x01 = 0x31.
  if (code == EVT_MODEM) {
    BYTE s = static_cast<BYTE>(last & (0x02 | 0x04 | 0x20 | 0x40));
    if (!(v & 0x01)) s |= 0x10;  // CTS
    if (!(v & 0x04)) s |= 0x80;  // DCD
    if (v & 0x10) s |= 0x01;     // delta CTS
    if (v & 0x40) s |= 0x08;     // delta DCD
    return s;
  }
  // In this event bit 0x10 carries DSR, not the CTS change, so the old delta bits and the ring bit
  // are kept instead.
  BYTE s = static_cast<BYTE>(last & (0x0F | 0x40));
  if (!(v & 0x01)) s |= 0x10;
  if (!(v & 0x04)) s |= 0x80;
  if (!(v & 0x10)) s |= 0x20;  // DSR
  return s;
}

// Data events only raise the counters, both of them if both bits are set, because ServiceInterrupt
// moves the data itself before it reads events. Unknown codes are ignored.
void HandleEvent(PortRecord& r, const Event& e) {
  PortStatistics& st = Statistics(r);
  switch (e.code) {
    case EVT_DATA:
      if (e.value & 0x20) ++st.rxInterrupts;
      if (e.value & 0x10) ++st.txInterrupts;
      break;
    case EVT_LINE:
      ++st.lineInterrupts;
      Services().lineStatusChanged(r, LineStatusFrom(r.lineStatus, e.value));
      break;
    case EVT_MODEM:
    case EVT_MODEM_DSR:
      ++st.modemInterrupts;
      Services().modemStatusChanged(r, ModemStatusFrom(r.modemStatus, e.code, e.value));
      break;
    default:
      break;
  }
}

// ---- Data.
bool Drain(PortRecord& r) {
  SportTables& t = Tables();
  // A nested call reports success and leaves the work to the running drain; starting again from
  // the same stored read index would deliver bytes twice.
  if (t.busy & kBusyDrain) return true;
  if (!ChannelKnown(r, kHighestChannel)) return false;
  Queue q;
  if (!LoadQueue(r, RxRing(r.channel), q)) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  // Takes no more than the driver can store; the rest stays in the board's ring for a later drain.
  const WORD n = std::min(q.Used(), ReceiveRoom(LinkedRecord(r)));
  if (n == 0) return true;
  t.busy |= kBusyDrain;
  for (WORD i = 0; i < n; ++i) {
    Services().charReceived(r, q.At(q.read));
    q.read = static_cast<WORD>((q.read + 1) % q.size);
  }
  // The space goes back to the board once, after the whole batch has been delivered.
  q.StoreRead();
  t.busy &= static_cast<WORD>(~kBusyDrain);
  return true;
}

bool Fill(PortRecord& r) {
  SportTables& t = Tables();
  // With nothing to send or a fill already running there is no work, which counts as success.
  if ((t.busy & kBusyFill) || r.txCount == 0) return true;
  if (!ChannelKnown(r, kHighestChannel)) return false;
  Queue q;
  if (!LoadQueue(r, TxRing(r.channel), q)) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  // Free rounds down to whole groups of four: with 10 characters waiting and 8 bytes free, 8 are
  // moved and 2 wait for the next fill.
  const WORD n = std::min(r.txCount, q.Free());
  if (n == 0) return true;
  t.busy |= kBusyFill;
  for (WORD i = 0; i < n; ++i) {
    const int c = Services().nextTransmitChar(r);
    // The services can run out of characters before n is reached; those already placed are still
    // published below.
    if (c == kNoCharacter) break;
    q.At(q.write) = static_cast<BYTE>(c);
    q.write = static_cast<WORD>((q.write + 1) % q.size);
  }
  // One store publishes the batch after its bytes are in the ring.
  q.StoreWrite();
  t.busy &= static_cast<WORD>(~kBusyFill);
  return true;
}

class SportBoard final : public BoardOperations {
 public:
  bool ServiceInterrupt(PortRecord& r, IrqRecord& irq) override;
  bool DtrOff(PortRecord& r) override { return LineCommand(r, CMD_LOWER, LINE_DTR); }
  bool DtrOn(PortRecord& r) override { return LineCommand(r, CMD_RAISE, LINE_DTR); }
  bool ReadRegister(PortRecord& r, WORD reg, BYTE& value) override;
  bool ReceivePoll(PortRecord& r) override { return Drain(r); }
  bool TransmitPoll(PortRecord& r) override { return Fill(r); }
  bool WriteRegister(PortRecord& r, WORD, BYTE) override {
    r.lastError = SER_ERR_NOT_SUPPORTED;
    return false;
  }
  bool CloseHardware(PortRecord& r) override;
  bool RtsOff(PortRecord& r) override { return LineCommand(r, CMD_LOWER, LINE_RTS); }
  bool RtsOn(PortRecord& r) override { return LineCommand(r, CMD_RAISE, LINE_RTS); }
  bool OpenHardware(PortRecord& r) override;
  bool StartTransmitter(PortRecord&) override { return true; }
  bool StopTransmitter(PortRecord&) override { return true; }
  bool SendNow(PortRecord&, BYTE) override { return true; }
  bool SetDivisor(WORD, WORD) override { return true; }
  bool InterruptBegin(PortRecord&) override { return true; }
  bool InterruptEnd(PortRecord& r) override {
    // The port is read for the effect of the access; the value is dropped.
    pc::inp(r.base + kResetPort);
    return true;
  }
  bool BoardFlush(PortRecord& r, WORD selector) override;

 private:
  bool TakeSlot(PortRecord& r, int& slot);
  bool StartBoard(PortRecord& r);
  bool Program(PortRecord& r);
};

// Moves data whether or not an event waits, and ignores failures of either direction so that
// events are still taken. It then works through events until the queue is empty or one has to be
// held over.
bool SportBoard::ServiceInterrupt(PortRecord& r, IrqRecord& irq) {
  Drain(r);
  Fill(r);
  DriverState& s = State();
  Event e{};
  // The held event is older than anything in the queue, so it is looked at first.
  bool held = TakeHeldOver(r, e);
  // Another board's event on this line waits for that board's ports.
  if (held && s.sportHeldBoard[r.line] != r.boardWord) return true;
  if (!held && !ReadEvent(r, e)) return true;
  for (;;) {
    if (e.channel != r.channel) {
      if (ChannelServed(r, e.channel)) {
        // Its port, later in this pass or in the next, takes it.
        HoldOver(r, e);
        irq.flags |= IRQ_CLAIMED | IRQ_WORK;
        return true;
      }
      // No open port will ever take it: held over it would stop the line.
      ++s.sportDiscarded[r.line];
      // Only an event that came from the held-over place clears that place; one read from the
      // queue was never in it.
      if (held) ClearHeldOver(r);
    } else {
      irq.flags |= IRQ_CLAIMED | IRQ_WORK;
      HandleEvent(r, e);
      if (held) ClearHeldOver(r);
    }
    // From here on events come from the queue, so the held-over place must not be cleared again.
    held = false;
    if (!ReadEvent(r, e)) return true;
  }
}

// Registers 5 and 6 are answered from the status last kept in the record, without touching the
// board; other numbers are refused.
bool SportBoard::ReadRegister(PortRecord& r, WORD reg, BYTE& value) {
  if (reg == 6) {
    value = r.modemStatus;
  } else if (reg == 5) {
    value = r.lineStatus;
  } else {
    r.lastError = SER_ERR_NOT_SUPPORTED;
    return false;
  }
  return true;
}

bool SportBoard::TakeSlot(PortRecord& r, int& slot) {
  slot = TakeBoardSlot(Tables(), r);
  return slot >= 0;
}

bool SportBoard::StartBoard(PortRecord& r) {
  // Identification comes before the reset, which writes to the board's ports.
  if (!Identified(r.base)) {
    r.lastError = SER_ERR_NO_UART;
    return false;
  }
  if (!Reset(r.base)) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  return true;
}

// The channel's settings as 2681 register values; speed and flow mode are
// checked before the first command, so a refused set-up sends nothing.
bool SportBoard::Program(PortRecord& r) {
  Queue tx;
  if (!LoadQueue(r, TxRing(r.channel), tx)) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  // Bytes still waiting in the channel's transmit ring refuse the set-up before any command is
  // sent.
  if (tx.read != tx.write) {
    r.lastError = SER_ERR_BOARD_DATA;
    return false;
  }
  if (!FlowModeSupported(r.flowMode)) {
    r.lastError = SER_ERR_FLOW_MODE;
    return false;
  }
  if (r.speed > kHighestSpeed) {
    r.lastError = SER_ERR_SPEED;
    return false;
  }
  const SportTables& t = Tables();
  // The table values hold separate bits and can be combined: parity index 1 and data bits index 2
  // give 0x04 | 0x02 = 0x06, or 0x86 with RTS flow control. These indexes and stopBits are not
  // checked here and must be in range on entry.
  BYTE mode1 = static_cast<BYTE>(t.parity[r.parity] | t.dataBits[r.dataBits]);
  if (r.rxStopMethod == FLOW_RTS) mode1 |= 0x80;
  BYTE mode2 = t.stopBits[r.stopBits];
  if (r.txGateMethod == FLOW_CTS) mode2 |= 0x30;
  // Sent in this order. The first value is 0x70 | 0x05 = 0x75 without a break and 0x65 with one.
  const BYTE commands[][2] = {
      {CMD_COMMAND, static_cast<BYTE>(t.commandRegister[r.breakState ? 1 : 0] | 0x05)},
      {CMD_RAISE, LINE_DTR | LINE_RTS},
      {CMD_MODE1, mode1},
      {CMD_MODE2, mode2},
      {CMD_AUX, t.speed[r.speed][1]},
      {CMD_CLOCK, t.speed[r.speed][0]},
      {CMD_SOFT_FLOW, static_cast<BYTE>(r.rxStopMethod == FLOW_XONXOFF ? 3 : 0)},
      {0x0A, 0xFF}, {0x0C, 0xFF}, {0x07, 0xFF}, {0x08, 0xFF}, {0x11, 0xFF},
  };
  // Stops at the first command that cannot be placed; those already queued are not taken back.
  for (const auto& c : commands)
    if (!OpenCommand(r, c[0], c[1])) return false;
  return true;
}

bool SportBoard::OpenHardware(PortRecord& r) {
  if (!ChannelKnown(r, kHighestChannel)) return false;  // before anything reaches the board
  int slot = -1;
  if (!TakeSlot(r, slot)) return false;
  SportTables& t = Tables();
  // Only the first channel resets the board, because a reset would disturb channels already open
  // on it.
  const bool fresh = t.slotCount[slot] == 0;
  bool ok = !fresh || StartBoard(r);
  ok = ok && Program(r);
  if (!ok) {
    // A board that no channel holds gives its slot and window back.
    if (fresh) {
      pc::outp(r.base + kResetPort, 0x02);
      // The selector must be freed while the slot still holds it. If that fails, the window error
      // replaces the one that made the open fail.
      if (FreeSelector(t.slotSelector[slot]) != 0) r.lastError = SER_ERR_WINDOW;
      ReleaseSlot(slot);
      r.boardMemorySelector = 0;
    }
    return false;
  }
  // These must be cleared after Program, which turns them into register bits and the soft-flow
  // command.
  r.rxStopMethod = FLOW_NONE;
  r.txGateMethod = FLOW_NONE;
  pc::InterruptGuard guard;
  // A port that is set up again while open is already counted and must not raise the count a
  // second time.
  if (!(r.smartLines & kCounted)) {
    r.uartType = UART_SMART;
    ++t.slotCount[slot];
    r.smartLines |= kCounted;
  }
  return true;
}

bool SportBoard::CloseHardware(PortRecord& r) {
  const int slot = r.boardWord ? FindSlot(r.boardWord) : -1;
  if (slot < 0) {
    r.lastError = SER_ERR_BOARD_TYPE_CHANGED;
    return false;
  }
  SportTables& t = Tables();
  if (t.slotCount[slot] == 0) return true;
  const bool counted = (r.smartLines & kCounted) != 0;
  // A record that was never counted leaves the count to the channels that were.
  if (!counted) return true;
  r.smartLines &= static_cast<WORD>(~kCounted);
  // Other channels still use the board, so the window and the board stay as they are.
  if (--t.slotCount[slot] != 0) return true;
  // Copied first, since ReleaseSlot clears the slot's copy. The reset comes last and is not
  // reached when the selector cannot be freed.
  const WORD sel = t.slotSelector[slot];
  ReleaseSlot(slot);
  r.boardMemorySelector = 0;
  if (FreeSelector(sel) != 0) {
    r.lastError = SER_ERR_WINDOW;
    return false;
  }
  if (!Reset(r.base)) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  return true;
}

// Selector 0 flushes the receive side, 1 the transmit side and 2 both.
bool SportBoard::BoardFlush(PortRecord& r, WORD selector) {
  if (!ChannelKnown(r, kHighestChannel)) return false;
  pc::InterruptGuard guard;
  if (selector % 2 == 0) {
    Queue rx;
    if (LoadQueue(r, RxRing(r.channel), rx)) {
      r.rxLost += rx.Used();
      // Moving read up to write empties the ring, after the waiting bytes have been added to the
      // lost count.
      rx.read = rx.write;
      rx.StoreRead();
    }
  }
  if (selector % 2 == 1 || selector == 2) {
    Queue tx;
    // The transmit ring's indexes are left alone here; the board is asked by command to discard
    // its bytes.
    if (LoadQueue(r, TxRing(r.channel), tx)) r.txDiscarded += tx.Used();
    if (Command(r, CMD_DISCARD_TX, 0xFF) != Placed::kOk) {
      // Not reported: the flush of the driver's own ring has been done.
    }
  }
  return true;
}

SportBoard& TheBoard() {
  static SportBoard board;
  return board;
}

}  // namespace

void InitSportBoardType(DriverState& s) {
  SportDescriptor& d = s.data.sport;
  InitDescriptor(d.head, BOARD_ARNET_SPORT, "ARNET-SPORT 1.00");
  d.tables = kSportTables;
  // Must follow the table copy, which would otherwise put zeros back over the empty marks.
  std::memset(d.tables.heldOver, 0xFF, sizeof d.tables.heldOver);
  s.boards[BOARD_ARNET_SPORT] = {&d.head, &TheBoard()};
}

DWORD SportDiscardedEvents(WORD line) { return line < kLines ? State().sportDiscarded[line] : 0; }

}  // namespace portdrv
