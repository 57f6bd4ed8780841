/*
 * Drives intelligent serial boards through a shared memory window: commands enter a queue there,
 * and characters move between per-channel rings and the driver's own buffers. The first open of a
 * board resets it, starts its firmware and, if no other board is active, adds the poll timer; the
 * last close undoes this. Board events reach ServiceInterrupt, which runs the same Drain and Fill
 * as the poll and the transfer operations. The busy flag in the line's interrupt record keeps
 * these users apart. InitComxiBoardType has to run before a port of this type is opened.
 */
#include "serial/driver/comxi_impl.h"

#include <cstring>

#include "platform/kernel/lebytes.h"
#include "platform/pc/pc.h"
#include "serial/driver/drvdata_impl.h"
#include "serial/driver/smart_impl.h"
#include "serial/driver/xfer_impl.h"

namespace portdrv {

namespace {

// Bits of the record's smartLines. This one marks a port that is included in its slot's slotCount,
// so that a repeated open does not count twice and a close takes back only what was counted.
constexpr WORD kCounted = 0x0400;
constexpr WORD kRtsRaised = 0x0100;
constexpr WORD kDtrRaised = 0x0200;
constexpr WORD kHighestSpeed = 11;
constexpr WORD kHighestChannel = 7;
constexpr WORD kPollTicks = 9;
constexpr DWORD kLockTicks = 18;

// Board memory.
constexpr WORD kMailbox = 0x0420;
constexpr WORD kMailboxArgument = 0x0421;
// Four bytes: the event type, the channel, the flags and a value. A type of zero means that no
// event waits, and writing zero acknowledges one.
constexpr WORD kEvent = 0x0440;
constexpr WORD kQueueHead = 0x05E0;
constexpr WORD kQueueTail = 0x05E2;
constexpr WORD kQueueStart = 0x05E4;
constexpr WORD kQueueEnd = 0x05E6;
constexpr WORD kStartWord = 0x0FF0;
constexpr WORD kReadiness = 0x0FF8;
constexpr WORD kLevel = 0x0FFC;
constexpr WORD kRunning = 0x1000;
constexpr BYTE kModernLevel = 0x35;

// Channel control block.
constexpr WORD TX_HEAD = 0x00, TX_TAIL = 0x02, TX_FIRST = 0x04, TX_LAST = 0x06;
// Receive entries take two bytes and RX_END lies just past the last one, whereas TX_LAST is the
// offset of the last usable byte.
constexpr WORD RX_HEAD = 0x08, RX_TAIL = 0x0A, RX_FIRST = 0x0C, RX_END = 0x0E;
constexpr WORD CB_PAGE = 0x18, CB_DRAINED = 0x20, CB_MODEM = 0x24, CB_LINE = 0x25;
constexpr WORD kBlockSize = 0x30;

// The board's I/O port.
constexpr BYTE kResetBit = 0x40;
constexpr BYTE kAttention = 0x80;

// Events.
constexpr BYTE EVT_CHANNEL = 0x16;
constexpr BYTE EVF_RECEIVED = 0x85;
constexpr BYTE EVF_SENT = 0x0A;
constexpr BYTE EVF_MODEM = 0x40;

// Commands.
constexpr BYTE CMD_LINE = 0x17;
constexpr BYTE CMD_MODEM = 0x19;
constexpr BYTE CMD_FLOW = 0x1B;
constexpr BYTE CMD_FLUSH_RX = 0x12;
constexpr BYTE CMD_FLUSH_TX = 0x13;
// A bit of the flow codes: while it is set, Lines puts a flow command before and after each
// modem-line command.
constexpr BYTE kFramedFlow = 0x02;
constexpr BYTE kStartCommands[] = {0x10, 0x11, 0x1D};
constexpr WORD kStartArguments[] = {0x0400, 0x1C00, 0x1000};

// Starting values for the driver's data. Lookups go through the copy that Tables() returns,
// because the slot bookkeeping beside these codes changes at run time.
constexpr ComxiTables kComxiTables = {
    {0x00, 0x08, 0x18, 0x28, 0x38},
    {0x00, 0x40},
    {0x00, 0x01, 0x02, 0x03},
    {0x00, 0x04},
    {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x11, 0x12, 0x00, 0x00},
    {0x0E, 0x00, 0x00, 0x0A, 0x00, 0x05, 0x09, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00},
    {0x0460, 0x0490, 0x04C0, 0x04F0, 0x0520, 0x0550, 0x0580, 0x05B0},
    {},
    {},
    {},
    {},
    {},
    {},
    0,
    0,
};

ComxiTables& Tables() { return State().data.comxi.tables; }

// Looked up from the selector at each use; callers check for null, since closing a board clears
// the record's selector.
BYTE* Window(const PortRecord& r) { return pc::SelectorPointer(r.boardMemorySelector, 0, kWindowSize); }
// The channel's control block; null for a channel the board does not have,
// which a refused set-up of an open port leaves in its record.
BYTE* Block(BYTE* w, const PortRecord& r) {
  return r.channel <= kHighestChannel ? w + Tables().block[r.channel] : nullptr;
}

// ---- The board lock: the busy flag of the port's interrupt record.
class BoardLock {
 public:
  // Waits up to 18 ticks with interrupts on, so that the holder can go on and finish. Each try
  // tests and sets the flag with interrupts off, so two callers cannot both take it. Without an
  // interrupt record there is nothing to lock, and Held answers true.
  explicit BoardLock(const PortRecord& r) : irq_(LineRecord(r)) {
    if (!irq_) return;
    const unsigned flags = pc::SaveFlags();
    pc::_enable();
    held_ = SpinTicks(kLockTicks, [this] {
      pc::InterruptGuard guard;
      if (irq_->flags & IRQ_BOARD_BUSY) return false;
      irq_->flags |= IRQ_BOARD_BUSY;
      return true;
    });
    pc::RestoreFlags(flags);
  }
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  ~BoardLock() {
    // Only the object that set the flag clears it; one that timed out must leave the other
    // holder's flag alone.
    if (held_) irq_->flags &= static_cast<WORD>(~IRQ_BOARD_BUSY);
  }
  // False when another holder kept the board for the whole wait.
  bool Held() const { return !irq_ || held_; }

 private:
  IrqRecord* irq_;
  bool held_ = false;
};

// ---- Commands. The queue's offsets come from the board: they are
// checked against the window before the entry is written.
enum class Sent { kOk, kFull, kBad, kNotTaken };

// Queues one command for the record's channel and waits for the board to take it. On kNotTaken the
// entry stays in the queue, so the board may still carry it out later.
Sent SendCommand(const PortRecord& r, BYTE code, WORD argument) {
  pc::InterruptGuard guard;
  BYTE* w = Window(r);
  if (!w) return Sent::kBad;
  const WORD head = kernel::GetLe16(w + kQueueHead), tail = kernel::GetLe16(w + kQueueTail);
  const WORD start = kernel::GetLe16(w + kQueueStart), end = kernel::GetLe16(w + kQueueEnd);
  // The queue must hold at least two 4-byte entries, and head must sit on an entry boundary with
  // its whole entry inside, or the copy below could write elsewhere in the window.
  const bool sound = start < end && end - start >= 8 && (end - start) % 4 == 0 && head >= start &&
                     head + 4 <= end && (head - start) % 4 == 0 && tail >= start && tail < end;
  if (!sound) return Sent::kBad;
  const BYTE entry[4] = {code, static_cast<BYTE>(r.channel), LOBYTE(argument), HIBYTE(argument)};
  std::memcpy(w + head, entry, 4);
  // With start 0x100, end 0x108 and head 0x104, next becomes 0x108 and wraps to 0x100. If tail is
  // also 0x100 the queue counts as full: one entry stays free, because head equal to tail means
  // empty.
  WORD next = static_cast<WORD>(head + 4);
  if (next >= end) next = start;
  if (next == tail) return Sent::kFull;
  // Moving head hands the entry to the board, so its four bytes must be in place first.
  kernel::PutLe16(w + kQueueHead, next);
  // The BIOS tick stands still with interrupts off: bounded by the
  // machine's time.
  const bool taken = SpinTicks(5, [&] {
    // The board has consumed this entry once its tail reaches the new head. A window that has gone
    // counts as not taken.
    BYTE* now = Window(r);
    return now && kernel::GetLe16(now + kQueueTail) == next;
  });
  return taken ? Sent::kOk : Sent::kNotTaken;
}


// ---- Page select: the window must show the channel's buffers.
bool PageShown(WORD port, BYTE page) { return (pc::inp(port) & 0x0F) == page; }

// Asks the firmware through the mailbox to show the channel's page, and believes it only when the
// port's low four bits read back that number. An earlier mailbox request must be finished first,
// or it would be overwritten.
bool SelectPage(const PortRecord& r, BYTE* w, const BYTE* block) {
  const BYTE page = static_cast<BYTE>(block[CB_PAGE] & 0x0F);
  if (PageShown(r.base, page)) return true;
  if (!SpinTicks(5, [&] { return w[kMailbox] == 0; })) return false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    w[kMailbox] = 1;
    w[kMailboxArgument] = page;
    // Writing zero first makes the attention bit go from low to high on every attempt.
    pc::outp(r.base, 0x00);
    pc::outp(r.base, kAttention);
    if (SpinTicks(2, [&] { return PageShown(r.base, page); })) return true;
  }
  return false;
}

// A word the board may be changing: read until two reads agree.
WORD SteadyWord(const BYTE* p) {
  // A change from 0x00FF to 0x0100 caught halfway could read as 0x0000 or 0x01FF. After eight
  // further reads without agreement the latest value is returned, so callers still check it
  // against the ring.
  WORD v = kernel::GetLe16(p);
  for (int i = 0; i < 8; ++i) {
    const WORD again = kernel::GetLe16(p);
    if (again == v) break;
    v = again;
  }
  return v;
}

// ---- Rings. Offsets come from the board and are checked against the
// window; a bad one fails with 29.
struct TxRing {
  // One byte per character, with last included. From 0x10 to 0x13 there are four places but at
  // most three characters, since the ring is full when the place after head is tail.
  WORD first, last;
  bool Sound() const { return first <= last; }
  bool Inside(WORD at) const { return at >= first && at <= last; }
  WORD Next(WORD at) const { return at >= last ? first : static_cast<WORD>(at + 1); }
};

struct RxRing {
  // Two bytes per entry, with end excluded. A ring from 0x20 to 0x28 has entries at 0x20, 0x22,
  // 0x24 and 0x26, and 0x26 is followed by 0x20.
  WORD first, end;
  bool Sound() const { return first < end && end - first >= 4 && (end - first) % 2 == 0; }
  bool Inside(WORD at) const { return at >= first && at < end && (at - first) % 2 == 0; }
  WORD Next(WORD at) const {
    const WORD next = static_cast<WORD>(at + 2);
    return next >= end ? first : next;
  }
};

// Moves waiting characters into the channel's transmit ring until the ring is full or none is
// left. A true answer may mean that nothing was moved; false means an unusable ring or channel.
// Apart from ServiceInterrupt, which sets the busy flag itself, callers hold the board lock.
bool Fill(PortRecord& r) {
  if (r.txCount == 0) return true;
  BYTE* w = Window(r);
  if (!w) return true;
  BYTE* b = Block(w, r);
  if (!b) return ChannelKnown(r, kHighestChannel);
  const TxRing ring{kernel::GetLe16(b + TX_FIRST), kernel::GetLe16(b + TX_LAST)};
  WORD head = kernel::GetLe16(b + TX_HEAD);
  if (!ring.Sound() || !ring.Inside(head) || !ring.Inside(kernel::GetLe16(b + TX_TAIL))) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  if (ring.Next(head) == kernel::GetLe16(b + TX_TAIL)) return true;
  if (!SelectPage(r, w, b)) return true;  // tried again at the next event or poll
  for (;;) {
    // The board empties the ring meanwhile, so tail is read afresh for each character and checked
    // again.
    const WORD tail = SteadyWord(b + TX_TAIL);
    if (!ring.Inside(tail)) {
      r.lastError = SER_ERR_BOARD_START;
      return false;
    }
    // Room is tested before a character is requested, because one already taken from the driver
    // would have nowhere to go.
    if (ring.Next(head) == tail) break;
    const int c = Services().nextTransmitChar(r);
    if (c == kNoCharacter) break;
    w[head] = static_cast<BYTE>(c);
    head = ring.Next(head);
    // Head moves only after the character is stored, so the board never finds a place announced
    // but not yet filled.
    kernel::PutLe16(b + TX_HEAD, head);
  }
  return true;
}

// Moves received characters from the board to the driver. Room is judged on the linked record,
// while the ring, the window and the charReceived call belong to the port itself.
bool Drain(PortRecord& r) {
  const PortRecord& into = LinkedRecord(r);
  if (ReceiveRoom(into) == 0) return true;
  BYTE* w = Window(r);
  if (!w) return true;
  BYTE* b = Block(w, r);
  if (!b) return ChannelKnown(r, kHighestChannel);
  const RxRing ring{kernel::GetLe16(b + RX_FIRST), kernel::GetLe16(b + RX_END)};
  WORD tail = kernel::GetLe16(b + RX_TAIL);
  if (!ring.Sound() || !ring.Inside(tail) || !ring.Inside(kernel::GetLe16(b + RX_HEAD))) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  if (kernel::GetLe16(b + RX_HEAD) == tail) return true;
  if (!SelectPage(r, w, b)) return true;  // the data wait on the board
  for (;;) {
    const WORD head = SteadyWord(b + RX_HEAD);
    if (!ring.Inside(head)) {
      r.lastError = SER_ERR_BOARD_START;
      return false;
    }
    // No room: the entry stays on the board. A character the service
    // drops otherwise (the application's handler refused it) is gone.
    if (tail == head || ReceiveRoom(into) == 0) break;
    (void)Services().charReceived(r, w[tail]);
    tail = ring.Next(tail);
    // Stored after every character, which gives the entry back to the board at once.
    kernel::PutLe16(b + RX_TAIL, tail);
    if (tail == head) {
      // Set only when the ring has been emptied, not when the loop stops for lack of room.
      b[CB_DRAINED] = 0xFF;
      break;
    }
  }
  return true;
}

// The status bytes the firmware keeps per channel, for the poll.
void PollStatus(PortRecord& r) {
  BYTE* w = Window(r);
  BYTE* b = w ? Block(w, r) : nullptr;
  if (!b) return;
  const BYTE modem = b[CB_MODEM];
  if (modem != r.modemStatus) Services().modemStatusChanged(r, modem);
  const BYTE line = b[CB_LINE];
  // Reading takes the line byte, as in ReadRegister: without the clearing, the next poll would
  // find the same condition again.
  b[CB_LINE] = 0;
  if (line != r.lineStatus) Services().lineStatusChanged(r, line);
}

// ---- Slots.
int FindSlot(WORD boardWord) {
  // A zero board word marks a free slot, so callers rule out zero before they search.
  const ComxiTables& t = Tables();
  for (WORD i = 0; i < kComxiSlots; ++i)
    if (t.slotBoard[i] == boardWord) return i;
  return -1;
}

IrqRecord* SlotIrq(int slot) {
  // The slot keeps its interrupt record as a near offset, with zero for none; the record is found
  // again by comparing addresses.
  const WORD near = Tables().slotIrqOffset[slot];
  for (IrqRecord& irq : State().data.irqs)
    if (near != 0 && NearAddress(&irq) == near) return &irq;
  return nullptr;
}

bool Served(const IrqRecord& irq, WORD boardWord, BYTE channel) {
  // Walks the ports chained on the interrupt line. Only counted ports qualify: one whose open
  // failed or that has been closed does not serve its channel.
  for (PortRecord* p = RecordAt(irq.firstPort); p; p = RecordAt(p->nextOnLine))
    if (p->boardType == BOARD_DIGI_COMXI && p->boardWord == boardWord && p->channel == channel &&
        (p->smartLines & kCounted))
      return true;
  return false;
}

// The 9-tick poll over every board of the type.
void Poll() {
  for (int slot = 0; slot < kComxiSlots; ++slot) {
    const WORD boardWord = Tables().slotBoard[slot];
    IrqRecord* irq = boardWord ? SlotIrq(slot) : nullptr;
    if (!irq) continue;
    {
      pc::InterruptGuard guard;
      // The poll does not wait for the lock as BoardLock does. A busy board is passed over and
      // gets its turn nine ticks later.
      if (irq->flags & IRQ_BOARD_BUSY) continue;
      irq->flags |= IRQ_BOARD_BUSY;
    }
    for (PortRecord* p = RecordAt(irq->firstPort); p; p = RecordAt(p->nextOnLine)) {
      if (p->boardType != BOARD_DIGI_COMXI || p->boardWord != boardWord || !(p->smartLines & kCounted)) continue;
      // After a failed transfer the port's status bytes are left alone for this round.
      if (!Drain(*p) || !Fill(*p)) continue;
      PollStatus(*p);
    }
    pc::InterruptGuard guard;
    irq->flags &= static_cast<WORD>(~IRQ_BOARD_BUSY);
  }
}

bool ReadinessShown(const BYTE* w) {
  return kernel::GetLe16(w + kReadiness) == 0x4157 && kernel::GetLe16(w + kReadiness + 2) == 0x4D52;
}

bool ResetAndStart(PortRecord& r) {
  BYTE* w = Window(r);
  if (!w) return false;
  pc::outp(r.base, kResetBit);
  Delay(1);
  // The upper four bits must read back as the reset bit alone: 0x43 passes, while 0xFF, masked to
  // 0xF0, means that no board answers as expected.
  if ((pc::inp(r.base) & 0xF0) != kResetBit) return false;
  pc::outp(r.base, 0x00);
  Delay(54);
  if (!ReadinessShown(w)) {
    // A slow board gets one longer wait before the start is given up.
    Delay(162);
    if (!ReadinessShown(w)) return false;
  }
  if (w[kLevel] >= kModernLevel) {
    // Little-endian, so the mailbox byte gets 0x08 and its argument 0x03, followed by the same
    // low-to-high attention signal that SelectPage uses.
    kernel::PutLe16(w + kMailbox, 0x0308);
    pc::outp(r.base, 0x00);
    pc::outp(r.base, kAttention);
  } else {
    w[kMailboxArgument] = 0;
    // Boards below that level get no attention signal; they are started by inverting the start
    // word.
    kernel::PutLe16(w + kStartWord, static_cast<WORD>(~kernel::GetLe16(w + kStartWord)));
  }
  Delay(18);
  if (kernel::GetLe16(w + kRunning) != 0x4B4F) return false;
  // The queue is usable only once the running word has appeared. Each command must be taken before
  // the next is sent, and one refusal fails the whole start.
  for (std::size_t i = 0; i < std::size(kStartArguments); ++i)
    if (SendCommand(r, kStartCommands[i], kStartArguments[i]) != Sent::kOk) return false;
  return true;
}

void Hold(WORD port) {
  // The reset bit stays set afterwards, so the board remains in reset until ResetAndStart writes
  // zero to the port.
  pc::outp(port, kResetBit);
  Delay(1);
}

class ComxiBoard final : public BoardOperations {
 public:
  bool ServiceInterrupt(PortRecord& r, IrqRecord& irq) override;
  // The argument carries the lines to raise in its low byte and those to lower in its high byte,
  // with 1 for DTR and 2 for RTS. The 0x0003 that Open sends therefore raises both.
  bool DtrOff(PortRecord& r) override { return Lines(r, 0x0100, 0, kDtrRaised); }
  bool DtrOn(PortRecord& r) override { return Lines(r, 0x0001, kDtrRaised, 0); }
  bool ReadRegister(PortRecord& r, WORD reg, BYTE& value) override;
  bool ReceivePoll(PortRecord& r) override { return Locked(r, &Drain); }
  bool TransmitPoll(PortRecord& r) override { return Locked(r, &Fill); }
  bool WriteRegister(PortRecord&, WORD, BYTE) override { return true; }
  bool CloseHardware(PortRecord& r) override;
  bool RtsOff(PortRecord& r) override { return Lines(r, 0x0200, 0, kRtsRaised); }
  bool RtsOn(PortRecord& r) override { return Lines(r, 0x0002, kRtsRaised, 0); }
  bool OpenHardware(PortRecord& r) override;
  // These need no work here: Fill hands characters over and the firmware sends them by itself.
  bool StartTransmitter(PortRecord&) override { return true; }
  bool StopTransmitter(PortRecord&) override { return true; }
  bool SendNow(PortRecord&, BYTE) override { return true; }
  bool SetDivisor(WORD, WORD) override { return false; }
  bool InterruptBegin(PortRecord&) override { return true; }
  bool InterruptEnd(PortRecord&) override { return true; }
  bool BoardFlush(PortRecord& r, WORD selector) override;

 private:
  static bool Locked(PortRecord& r, bool (*transfer)(PortRecord&));
  static bool Lines(PortRecord& r, WORD argument, WORD raise, WORD lower);
  static bool Open(PortRecord& r, int slot);
  static void GiveBack(PortRecord& r, int slot, bool timerAdded);
};

bool ComxiBoard::Locked(PortRecord& r, bool (*transfer)(PortRecord&)) {
  const BoardLock lock(r);
  if (!lock.Held()) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  return transfer(r);
}

bool ComxiBoard::Lines(PortRecord& r, WORD argument, WORD raise, WORD lower) {
  if (!ChannelKnown(r, kHighestChannel)) return false;
  const BoardLock lock(r);
  if (!lock.Held()) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  // Flow mode 0 maps to 0x0E, which contains 0x02, so the modem command goes between two flow
  // commands, the second restoring 0x0E. Mode 5 maps to 0x05, and the modem command goes alone.
  const BYTE flow = Tables().flow[r.flowMode & 0x0F];
  // Command failures are not reported: the line word says what was asked.
  if (flow & kFramedFlow) (void)SendCommand(r, CMD_FLOW, 0x0200);
  (void)SendCommand(r, CMD_MODEM, argument);
  if (flow & kFramedFlow) (void)SendCommand(r, CMD_FLOW, flow);
  // Other bits survive: 0x0700 with DTR lowered becomes 0x0500, and the port stays counted.
  r.smartLines = static_cast<WORD>((r.smartLines | raise) & ~lower);
  return true;
}

// Runs for one port of the line and handles the board's single pending event if it names this
// port's channel. An event for another served channel is left in place for that port.
bool ComxiBoard::ServiceInterrupt(PortRecord& r, IrqRecord& irq) {
  BYTE* w = Window(r);
  if (!w || w[kEvent] == 0) return true;
  if (w[kEvent] != EVT_CHANNEL) {
    // An event of another type is acknowledged unread, or it would keep the mailbox occupied.
    w[kEvent] = 0;
    irq.flags |= IRQ_CLAIMED | IRQ_WORK;
    return true;
  }
  const BYTE channel = w[kEvent + 1];
  if (channel != r.channel) {
    // The port of that channel takes it in this pass; one that no open
    // port serves would hold the mailbox for good.
    if (!Served(irq, r.boardWord, channel)) {
      ++State().comxiDiscarded[r.line];
      w[kEvent] = 0;
      irq.flags |= IRQ_CLAIMED | IRQ_WORK;
    }
    return true;
  }
  PortStatistics& st = Statistics(r);
  const BYTE flags = w[kEvent + 2], value = w[kEvent + 3];
  // The interrupt may have come in the middle of a transfer or a command. The data then stay where
  // they are, but the event is still counted and acknowledged.
  const bool locked = (irq.flags & IRQ_BOARD_BUSY) != 0;
  auto transfer = [&](bool (*move)(PortRecord&)) {
    if (locked) return;  // the poll moves the data
    irq.flags |= IRQ_BOARD_BUSY;
    (void)move(r);
    irq.flags &= static_cast<WORD>(~IRQ_BOARD_BUSY);
  };
  // The flags are compared as whole values, not bit by bit; whatever is none of the three is
  // passed on as a line status.
  if (flags == EVF_RECEIVED) {
    ++st.rxInterrupts;
    transfer(&Drain);
  } else if (flags == EVF_SENT) {
    ++st.txInterrupts;
    transfer(&Fill);
  } else if (flags == EVF_MODEM) {
    ++st.modemInterrupts;
    Services().modemStatusChanged(r, value);
  } else {
    ++st.lineInterrupts;
    Services().lineStatusChanged(r, value);
  }
  pc::_enable();
  irq.flags |= IRQ_CLAIMED | IRQ_WORK;
  // Cleared last, because a zero here lets the board post its next event.
  w[kEvent] = 0;
  return true;
}

bool ComxiBoard::ReadRegister(PortRecord& r, WORD reg, BYTE& value) {
  BYTE* w = Window(r);
  BYTE* b = w ? Block(w, r) : nullptr;
  // Only the line status (5) and modem status (6) registers of a standard UART have a counterpart
  // in the control block.
  if (!b || (reg != 5 && reg != 6)) {
    r.lastError = SER_ERR_NOT_SUPPORTED;
    return false;
  }
  if (reg == 6) {
    value = b[CB_MODEM];
  } else {
    value = b[CB_LINE];
    b[CB_LINE] = 0;
  }
  return true;
}

// A board that no channel holds gives back what its first open took.
void ComxiBoard::GiveBack(PortRecord& r, int slot, bool timerAdded) {
  ComxiTables& t = Tables();
  // The board goes into reset before its window is released. Errors stored here are replaced by
  // the caller, which sets the reason for the failed open afterwards.
  Hold(r.base);
  if (timerAdded && !Services().removeBoardTimer(t.pollTimer)) r.lastError = SER_ERR_POLL_TIMER;
  if (t.slotIrqOffset[slot] != 0 && t.activeBoards > 0) --t.activeBoards;
  if (FreeSelector(t.slotSelector[slot]) != 0) r.lastError = SER_ERR_WINDOW;
  t.slotBoard[slot] = t.slotSelector[slot] = t.slotCount[slot] = 0;
  t.slotIrqOffset[slot] = t.slotIrqSelector[slot] = 0;
  r.boardMemorySelector = 0;
}

bool ComxiBoard::Open(PortRecord& r, int slot) {
  ComxiTables& t = Tables();
  // No channel is counted on this board yet, so this call must start it, and must also undo
  // everything if a later step fails.
  const bool fresh = t.slotCount[slot] == 0;
  bool timerAdded = false;
  if (fresh) {
    const IrqRecord* irq = LineRecord(r);
    // The poll finds the board's ports through this offset.
    t.slotIrqOffset[slot] = irq ? NearAddress(irq) : 0;
    t.slotIrqSelector[slot] = State().dataSelector;
    // One timer serves every board, so only the first active board adds it.
    if (t.activeBoards == 0) {
      const int handle = Services().addBoardTimer(kPollTicks, &Poll);
      if (handle < 0) {
        // This board is not in activeBoards yet; a zero offset keeps GiveBack from subtracting it.
        t.slotIrqOffset[slot] = 0;
        GiveBack(r, slot, false);
        r.lastError = SER_ERR_POLL_TIMER;
        return false;
      }
      t.pollTimer = static_cast<WORD>(handle);
      timerAdded = true;
    }
    ++t.activeBoards;
    if (!ResetAndStart(r)) {
      GiveBack(r, slot, timerAdded);
      r.lastError = SER_ERR_BOARD_START;
      return false;
    }
  }
  // The speed code forms the low byte and the character format the high byte. Speed 3 gives 0x04
  // and data bits 3 give 0x03, so with no parity, break or extra stop bit the word is 0x0304.
  const WORD line = static_cast<WORD>(t.speed[r.speed] |
                                      (t.parity[r.parity] | t.breakBits[r.breakState ? 1 : 0] |
                                       t.dataBits[r.dataBits & 3] | t.stopBits[r.stopBits ? 1 : 0])
                                          << 8);
  const bool ok = SendCommand(r, CMD_LINE, line) == Sent::kOk && SendCommand(r, CMD_MODEM, 0x0003) == Sent::kOk &&
                  SendCommand(r, CMD_FLOW, t.flow[r.flowMode]) == Sent::kOk;
  if (!ok) {
    // If other channels are already running on the board, only this open fails and the board is
    // left as it is.
    if (fresh) GiveBack(r, slot, timerAdded);
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  r.smartLines |= kRtsRaised | kDtrRaised;
  // The flow setting has gone to the board, so the driver's own stop and gate methods are switched
  // off.
  r.rxStopMethod = FLOW_NONE;
  r.txGateMethod = FLOW_NONE;
  pc::InterruptGuard guard;
  if (!(r.smartLines & kCounted)) {
    r.uartType = UART_SMART;
    ++t.slotCount[slot];
    r.smartLines |= kCounted;
  }
  return true;
}

bool ComxiBoard::OpenHardware(PortRecord& r) {
  // Speed codes and channel blocks exist for these only; refused before
  // anything reaches the board.
  if (r.speed > kHighestSpeed) {
    r.lastError = SER_ERR_SPEED;
    return false;
  }
  if (r.channel > kHighestChannel) {
    r.lastError = SER_ERR_NOT_SUPPORTED;
    return false;
  }
  // The flow table has 16 entries and Open indexes it without a mask.
  if (r.flowMode > 15) {
    r.lastError = SER_ERR_FLOW_MODE;
    return false;
  }
  // Held through the slot search and the whole start, so the poll passes over a board that is
  // still being reset.
  const BoardLock lock(r);
  if (!lock.Held()) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  const int slot = TakeBoardSlot(Tables(), r);
  if (slot < 0) return false;
  return Open(r, slot);
}

bool ComxiBoard::CloseHardware(PortRecord& r) {
  const bool counted = (r.smartLines & kCounted) != 0;
  const int slot = r.boardWord ? FindSlot(r.boardWord) : -1;
  if (slot < 0) {
    // A channel whose open failed never held the board.
    if (!counted) return true;
    r.lastError = SER_ERR_BOARD_TYPE_CHANGED;
    return false;
  }
  ComxiTables& t = Tables();
  if (t.slotCount[slot] == 0 || !counted) return true;
  // The last channel releases the window and resets the board, which a
  // transfer under the lock may be using: a close that cannot get the
  // lock is refused and leaves the port open, as an open is.
  const BoardLock lock(r);
  if (!lock.Held()) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  r.smartLines &= static_cast<WORD>(~kCounted);
  // Other channels still use the board, so its window, timer and firmware stay.
  if (--t.slotCount[slot] != 0) return true;
  bool ok = true;
  // From here on a failure is recorded but does not stop the release: the remaining steps still
  // run, and lastError keeps the latest code.
  if (t.activeBoards == 1 && !Services().removeBoardTimer(t.pollTimer)) {
    r.lastError = SER_ERR_POLL_TIMER;
    ok = false;
  }
  if (t.activeBoards > 0) --t.activeBoards;
  // The selector is saved because the slot is cleared before the window is freed; the poll then no
  // longer finds the board.
  const WORD sel = t.slotSelector[slot];
  t.slotBoard[slot] = t.slotSelector[slot] = 0;
  t.slotIrqOffset[slot] = t.slotIrqSelector[slot] = 0;
  r.boardMemorySelector = 0;
  if (FreeSelector(sel) != 0) {
    r.lastError = SER_ERR_WINDOW;
    ok = false;
  }
  Hold(r.base);
  return ok;
}

bool ComxiBoard::BoardFlush(PortRecord& r, WORD selector) {
  if (!ChannelKnown(r, kHighestChannel)) return false;
  const BoardLock lock(r);
  // Not reported: the driver's own rings are flushed already. Without
  // the lock the command queue may be mid-use, so nothing is sent.
  if (!lock.Held()) {
    r.lastError = SER_ERR_BOARD_START;
    return false;
  }
  // Selector 0 flushes receive only, 1 transmit only and 2 both.
  if (selector % 2 == 0) (void)SendCommand(r, CMD_FLUSH_RX, 0);
  if (selector % 2 == 1 || selector == 2) (void)SendCommand(r, CMD_FLUSH_TX, 0);
  return true;
}

ComxiBoard& TheBoard() {
  // One object serves all ports, since it has no data of its own: the state lives in the port
  // records and the tables.
  static ComxiBoard board;
  return board;
}

}  // namespace

void InitComxiBoardType(DriverState& s) {
  ComxiDescriptor& d = s.data.comxi;
  InitDescriptor(d.head, BOARD_DIGI_COMXI, "DIGI-COMXI  1.00");
  // This also empties all slots, so running it with a board open would lose track of that board.
  d.tables = kComxiTables;
  s.boards[BOARD_DIGI_COMXI] = {&d.head, &TheBoard()};
}

// Counts the events that ServiceInterrupt dropped because no open port served their channel; a
// line out of range gives 0.
DWORD ComxiDiscardedEvents(WORD line) { return line < kLines ? State().comxiDiscarded[line] : 0; }

}  // namespace portdrv
