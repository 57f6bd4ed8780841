/*
 * Plays the board's processor on simulated time. The PC side acts through Out and by writing the
 * shared memory; this sets the times readyAt_ and okAt_ or leaves work behind, and NextEvent tells
 * the machine when Run is wanted. Run goes through the start-up stages in order and, once running_
 * is set, takes commands, moves channel data and posts at most one event. memory_ is both the PC's
 * window and the live copy of the page shown, so channel buffers have to be reached through At.
 */
#include "platform/pc/comxiboard.h"

#include <algorithm>
#include <memory>

namespace pc {

namespace {
constexpr WORD kMailbox = 0x0420;
constexpr WORD kMailboxArgument = 0x0421;
constexpr WORD kEvent = 0x0440;
constexpr WORD kQueueHead = 0x05E0;
constexpr WORD kQueueTail = 0x05E2;
constexpr WORD kQueueStartWord = 0x05E4;
constexpr WORD kQueueEndWord = 0x05E6;
constexpr WORD kStartWord = 0x0FF0;
constexpr WORD kReadiness = 0x0FF8;
constexpr WORD kLevel = 0x0FFC;
constexpr WORD kRunning = 0x1000;
constexpr BYTE kResetBit = 0x40;
constexpr BYTE kAttentionBit = 0x80;
constexpr BYTE kRequestPage = 0x01;
constexpr BYTE kRequestStart = 0x08;
constexpr BYTE kChannelEvent = 0x16;
constexpr BYTE kFlagsReceived = 0x85;
constexpr BYTE kFlagsSent = 0x0A;
constexpr BYTE kFlagsModem = 0x40;
constexpr BYTE kFlagsLine = 0x01;
constexpr BYTE kFlushReceive = 0x12;
constexpr BYTE kFlushTransmit = 0x13;
constexpr BYTE kModernLevel = 0x35;
constexpr std::uint64_t kStartNs = 2 * ComxiBoard::kTickNs;
}  // namespace

ComxiBoard& ComxiBoard::Add(Machine& machine, WORD port, DWORD windowLinear, int irq) {
  std::unique_ptr<ComxiBoard> board(new ComxiBoard());
  board->port_ = port;
  ComxiBoard& b = *board;
  machine.AddDevice(std::move(board), port, 1, irq);
  // The mapped window is a span over memory_, so that vector must keep its storage. SwitchPage
  // therefore has to copy bytes into it; swapping vectors would leave the PC looking at the old
  // storage.
  machine.MapMemory(windowLinear, b.memory_);
  return b;
}

WORD ComxiBoard::Word(WORD offset) const {
  // The low byte comes first. The second offset is cut to 16 bits, so a word at 0xFFFF takes its
  // high byte from offset 0 instead of reading past the 64 KB.
  return static_cast<WORD>(memory_[offset] | memory_[static_cast<WORD>(offset + 1)] << 8);
}

void ComxiBoard::SetWord(WORD offset, WORD value) {
  memory_[offset] = LOBYTE(value);
  memory_[static_cast<WORD>(offset + 1)] = HIBYTE(value);
}

BYTE& ComxiBoard::At(int page, WORD offset) {
  // The control area and the page on show live in memory_. The pages_ entry of the shown page is
  // out of date until SwitchPage saves it.
  if (offset < kShared || page == page_) return memory_[offset];
  return pages_[static_cast<std::size_t>(page)][offset];
}

WORD ComxiBoard::WordAt(int page, WORD offset) {
  return static_cast<WORD>(At(page, offset) | At(page, static_cast<WORD>(offset + 1)) << 8);
}

void ComxiBoard::SetWordAt(int page, WORD offset, WORD value) {
  At(page, offset) = LOBYTE(value);
  At(page, static_cast<WORD>(offset + 1)) = HIBYTE(value);
}

void ComxiBoard::SwitchPage(int page) {
  if (page == page_) return;
  auto& out = pages_[static_cast<std::size_t>(page_)];
  auto& in = pages_[static_cast<std::size_t>(page)];
  // The outgoing page must be saved before the incoming one overwrites it. Bytes below kShared are
  // left alone, which is what makes the control area the same on both pages.
  std::copy(memory_.begin() + kShared, memory_.end(), out.begin() + kShared);
  std::copy(in.begin() + kShared, in.end(), memory_.begin() + kShared);
  page_ = page;
}

BYTE ComxiBoard::In(WORD) { return static_cast<BYTE>((reset_ ? kResetBit : 0) | page_); }

void ComxiBoard::Out(WORD, BYTE value) {
  const BYTE previous = lastWrite_;
  lastWrite_ = value;
  if (value & kResetBit) {
    // Several writes with the bit set count as one reset. A new board already starts in reset, so
    // its first such write is not counted.
    if (!reset_) ++resets_;
    reset_ = true;
    ready_ = running_ = false;
    // Cancels a start that was still under way; otherwise the readiness or running word could
    // appear while the board is held in reset.
    readyAt_ = okAt_ = kNever;
    events_.clear();
    SwitchPage(0);
    for (WORD at : {kMailbox, kEvent, kStartWord, kReadiness, static_cast<WORD>(kReadiness + 2), kRunning})
      SetWord(at, 0);
    return;
  }
  if (reset_) {
    // The write that releases the board does nothing else, even if it carries the attention bit.
    reset_ = false;
    if (!neverReady_) readyAt_ = Now() + readyDelay_;
    return;
  }
  // Only a rise of the bit counts: 0x00 then 0x80 looks at the mailbox once, and a second 0x80
  // does nothing.
  if ((value & kAttentionBit) && !(previous & kAttentionBit)) Attention();
}

// The processor answers a mailbox request at once and frees the mailbox.
void ComxiBoard::Attention() {
  const BYTE request = memory_[kMailbox];
  const BYTE argument = memory_[kMailboxArgument];
  if (request == kRequestPage) {
    // A refused switch still frees the mailbox, so the PC can tell the failure only from the page
    // bits that In returns.
    if (!badPages_ && argument < kPages) SwitchPage(argument);
    memory_[kMailbox] = 0;
  } else if (request == kRequestStart && argument == 0x03) {
    if (ready_ && !running_ && level_ >= kModernLevel) okAt_ = Now() + kStartNs;
    memory_[kMailbox] = 0;
  }
}

void ComxiBoard::StartFirmware() {
  running_ = true;
  okAt_ = kNever;
  SetWord(kRunning, 0x4B4F);
  LayOut();
}

void ComxiBoard::LayOut() {
  SetWord(kQueueHead, kQueueStart);
  SetWord(kQueueTail, kQueueStart);
  SetWord(kQueueStartWord, kQueueStart);
  SetWord(kQueueEndWord, kQueueEnd);
  for (int ch = 0; ch < kChannels; ++ch) {
    const WORD b = Block(ch);
    // Eight blocks of 0x30 bytes from 0x0460 end at 0x05E0, where the queue pointers begin, so
    // clearing a block touches no neighbour.
    for (WORD i = 0; i < 0x30; ++i) memory_[static_cast<WORD>(b + i)] = 0;
    // Equal head and tail mean an empty ring. The transmit ring records its last byte, the receive
    // ring the address just past its end: for channel 1 these are 0x3FFF and 0x5000, with the
    // bases 0x3800 and 0x4000.
    SetWord(b + 0x00, TxBase(ch));
    SetWord(b + 0x02, TxBase(ch));
    SetWord(b + 0x04, TxBase(ch));
    SetWord(b + 0x06, static_cast<WORD>(TxBase(ch) + kTxSize - 1));
    SetWord(b + 0x08, RxBase(ch));
    SetWord(b + 0x0A, RxBase(ch));
    SetWord(b + 0x0C, RxBase(ch));
    SetWord(b + 0x0E, static_cast<WORD>(RxBase(ch) + kRxSize));
    memory_[b + 0x18] = static_cast<BYTE>(Page(ch));
  }
}

bool ComxiBoard::HasWork() const {
  if (ready_ && !running_ && level_ < kModernLevel && okAt_ == kNever) return true;  // watches 0x0FF0
  if (!running_) return false;
  if (!events_.empty()) return true;
  if (!stalled_ && Word(kQueueHead) != Word(kQueueTail)) return true;
  for (int ch = 0; ch < kChannels; ++ch) {
    const Channel& chan = channels_[static_cast<std::size_t>(ch)];
    const WORD b = Block(ch);
    // A channel with a terminal is work at all times, since a program can write to the terminal
    // without any call reaching the board.
    if (Word(b) != Word(b + 2) || chan.txBusy || !chan.arriving.empty() || chan.pty) return true;
  }
  return false;
}

std::uint64_t ComxiBoard::NextEvent() const {
  std::uint64_t next = std::min(readyAt_, okAt_);
  // Steps are paced from the last run. After an idle stretch longer than a step this time has
  // already passed, so new work is due at once.
  if (HasWork()) next = std::min(next, last_ + kStepNs);
  return next;
}

void ComxiBoard::Run(std::uint64_t now) {
  last_ = now;
  if (readyAt_ <= now) {
    readyAt_ = kNever;
    ready_ = true;
    SetWord(kReadiness, 0x4157);
    SetWord(kReadiness + 2, 0x4D52);
    memory_[kLevel] = level_;
    SetWord(kStartWord, startWord_);
  }
  // With the start word 0x5A3C the PC has to answer 0xA5C3. The test of okAt_ schedules the start
  // once; without it each further run would push it back.
  if (ready_ && !running_ && level_ < kModernLevel && okAt_ == kNever &&
      Word(kStartWord) == static_cast<WORD>(~startWord_))
    okAt_ = now + kStartNs;
  if (okAt_ <= now) StartFirmware();
  if (!running_) return;
  // Commands go first so that a flush acts before this step moves data, and events go last so that
  // one noted in this step can still be posted in it.
  if (!stalled_) TakeCommands();
  for (int ch = 0; ch < kChannels; ++ch) MoveChannel(ch);
  PostEvents();
}

void ComxiBoard::TakeCommands() {
  const WORD head = Word(kQueueHead);
  WORD tail = Word(kQueueTail);
  // The count allows one full turn, (0x0700 - 0x0600) / 4 = 64 entries. A head that is not on an
  // entry boundary would never equal tail, and the count ends the loop then.
  for (int n = 0; tail != head && n < (kQueueEnd - kQueueStart) / 4; ++n) {
    if (tail < kQueueStart || tail + 4 > kQueueEnd) break;  // not a queue the board laid out
    const Command cmd{memory_[tail], memory_[tail + 1u], Word(static_cast<WORD>(tail + 2))};
    commands_.push_back(cmd);
    if (cmd.channel < kChannels) {
      const WORD b = Block(cmd.channel);
      if (cmd.code == kFlushReceive) {
        // A receive flush moves the head back to the tail and also drops what waits on the wire; a
        // transmit flush moves the tail up to the head, so the skipped bytes are never sent.
        SetWord(b + 0x08, Word(b + 0x0A));
        channels_[cmd.channel].arriving.clear();
      }
      if (cmd.code == kFlushTransmit) SetWord(b + 0x02, Word(b));
    }
    tail = static_cast<WORD>(tail + 4);
    if (tail >= kQueueEnd) tail = kQueueStart;
  }
  SetWord(kQueueTail, tail);
}

void ComxiBoard::MoveChannel(int ch) {
  Channel& chan = channels_[static_cast<std::size_t>(ch)];
  const int page = Page(ch);
  const WORD b = Block(ch);
  const WORD txHead = Word(b), txFirst = Word(b + 4), txLast = Word(b + 6);
  WORD txTail = Word(b + 2);
  // While the terminal's backlog is at its limit the bytes stay in the ring, where the PC can see
  // that they have not gone out.
  const bool held = chan.pty && chan.pty->Holding();
  for (std::size_t n = 0; n < kBytesPerStep && txTail != txHead && !held; ++n) {
    const BYTE c = At(page, txTail);
    txTail = txTail >= txLast ? txFirst : static_cast<WORD>(txTail + 1);
    if (chan.loopback) chan.arriving.push_back(c);
    else chan.sent.push_back(c);
  }
  SetWord(b + 2, txTail);
  // Reported in the step that clears a ring an earlier step left with bytes: 40 bytes go as 32,
  // then 8 with the event.
  const bool emptied = chan.txBusy && txTail == txHead;
  chan.txBusy = txTail != txHead;
  if (emptied) Note({static_cast<BYTE>(ch), kFlagsSent, 0});

  WORD rxHead = Word(b + 8);
  const WORD rxTail = Word(b + 0x0A), rxFirst = Word(b + 0x0C), rxEnd = Word(b + 0x0E);
  bool received = false;
  for (std::size_t n = 0; n < kBytesPerStep && !chan.arriving.empty(); ++n) {
    WORD next = static_cast<WORD>(rxHead + 2);
    // A character takes two bytes, itself and a zero. One slot stays free because equal pointers
    // mean empty, so the 4096-byte ring holds 2047 characters.
    if (next >= rxEnd) next = rxFirst;
    if (next == rxTail) break;  // full: the rest waits on the wire
    At(page, rxHead) = chan.arriving.front();
    At(page, static_cast<WORD>(rxHead + 1)) = 0;
    chan.arriving.pop_front();
    rxHead = next;
    received = true;
  }
  SetWord(b + 8, rxHead);
  // Bytes taken from the transmit ring above go out in this same step; what is read from the
  // terminal waits for the next one.
  if (chan.pty) chan.pty->Exchange(chan.sent, chan.arriving);
  if (received) Note({static_cast<BYTE>(ch), kFlagsReceived, 0});
}

// An event like one already waiting is not queued twice (the driver reads
// the state it reports, not the event count).
void ComxiBoard::Note(const Event& e) {
  for (const Event& q : events_)
    if (q.channel == e.channel && q.flags == e.flags && q.value == e.value) return;
  events_.push_back(e);
}

void ComxiBoard::PostEvents() {
  // The PC frees the event mailbox by clearing its first byte. Until then later events wait in
  // events_, and the interrupt line stays up.
  if (memory_[kEvent] != 0 || events_.empty()) return;
  const Event e = events_.front();
  events_.pop_front();
  memory_[kEvent] = kChannelEvent;
  memory_[kEvent + 1] = e.channel;
  memory_[kEvent + 2] = e.flags;
  memory_[kEvent + 3] = e.value;
}

void ComxiBoard::PostStatus(int channel, bool modem, BYTE value) {
  memory_[static_cast<WORD>(Block(channel) + (modem ? 0x24 : 0x25))] = value;
  Note({static_cast<BYTE>(channel), modem ? kFlagsModem : kFlagsLine, value});
}

void ComxiBoard::Arrive(int channel, const std::vector<BYTE>& bytes) {
  // at() throws std::out_of_range for a channel outside 0 to 7.
  Channel& chan = channels_.at(static_cast<std::size_t>(channel));
  chan.arriving.insert(chan.arriving.end(), bytes.begin(), bytes.end());
}

const std::string& ComxiBoard::AttachPty(int channel) {
  Channel& chan = channels_.at(static_cast<std::size_t>(channel));
  chan.pty = std::make_unique<ChannelPty>();
  return chan.pty->SlavePath();
}

std::vector<BYTE> ComxiBoard::TakeSent(int channel) {
  std::vector<BYTE> out;
  out.swap(channels_.at(static_cast<std::size_t>(channel)).sent);
  return out;
}

}  // namespace pc
