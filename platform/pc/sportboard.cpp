/*
 * Plays the board's half of an exchange held through shared memory. A release through Out makes
 * the next Run lay out the queues and set the board running; later Runs take commands and move
 * channel bytes. The queue indexes live in memory_ itself, so each step reads the descriptors
 * afresh and writes back just the index that the board advances. Finished transfers go through
 * PostEvent, which sets raised_ until a read of the acknowledge port clears it. NextEvent and
 * HasWork decide when the next Run is due.
 */
#include "platform/pc/sportboard.h"

#include <memory>

namespace pc {

namespace {
constexpr WORD kEventQueue = 0x00;
constexpr WORD kCommandQueue = 0x08;
constexpr WORD RxRing(int ch) { return static_cast<WORD>(0x10 + 16 * ch); }
constexpr WORD TxRing(int ch) { return static_cast<WORD>(0x18 + 16 * ch); }
constexpr BYTE kEventData = 0x0C;
constexpr BYTE kDataReceived = 0x20;
constexpr BYTE kDataSent = 0x10;
constexpr BYTE kCommandDiscardTx = 0x0E;

// Bytes waiting in a queue from read to write.
WORD Used(WORD size, WORD read, WORD write) {
  // Once write has wrapped below read, the count is the tail plus the head: size 0x100, read 0xFC
  // and write 0x04 give 4 + 4 = 8.
  return static_cast<WORD>(write >= read ? write - read : size - read + write);
}
}  // namespace

SportBoard& SportBoard::Add(Machine& machine, WORD base, DWORD windowLinear, int irq) {
  std::unique_ptr<SportBoard> board(new SportBoard());
  board->base_ = base;
  // The reference is taken before the pointer is moved into the machine; board is empty after
  // that, while the object itself stays where it is.
  SportBoard& b = *board;
  machine.AddDevice(std::move(board), base, 8, irq);
  machine.MapMemory(windowLinear, b.memory_);
  return b;
}

WORD SportBoard::Word(WORD offset) const {
  // Low byte first; the cast wraps the second byte's offset, so a word at 0xFFFF takes its high
  // byte from offset 0.
  return static_cast<WORD>(memory_[offset] | memory_[static_cast<WORD>(offset + 1)] << 8);
}

void SportBoard::SetWord(WORD offset, WORD value) {
  memory_[offset] = LOBYTE(value);
  memory_[static_cast<WORD>(offset + 1)] = HIBYTE(value);
}

SportBoard::Queue SportBoard::Descriptor(WORD at) const {
  return {Word(at), Word(static_cast<WORD>(at + 2)), Word(static_cast<WORD>(at + 4)), Word(static_cast<WORD>(at + 6))};
}

void SportBoard::LayOut() {
  auto describe = [this](WORD at, WORD base, WORD size) {
    SetWord(at, base);
    SetWord(static_cast<WORD>(at + 2), size);
    SetWord(static_cast<WORD>(at + 4), 0);
    SetWord(static_cast<WORD>(at + 6), 0);
  };
  describe(kEventQueue, kEventBase, kEventSize);
  describe(kCommandQueue, kCommandBase, kCommandSize);
  for (int ch = 0; ch < kChannels; ++ch) {
    describe(RxRing(ch), RxRingBase(ch), kRingSize);
    describe(TxRing(ch), TxRingBase(ch), kRingSize);
  }
}

BYTE SportBoard::In(WORD port) {
  switch (port - base_) {
    case 0:
      return running_ ? 0x01 : 0x00;
    case 2:
      return 0x53;
    case 3:
      return secondId_;
    case 4: {
      ++acks_;
      raised_ = false;
      const Queue q = Descriptor(kEventQueue);
      // Events left in the queue at the acknowledge would otherwise go unannounced, so the next
      // Run raises the line again for them.
      rearm_ = q.read != q.write;
      return 0;
    }
    default:
      return 0xFF;
  }
}

void SportBoard::Out(WORD port, BYTE value) {
  if (port - base_ != 4) return;
  if (value & 0x02) {
    // Repeated reset writes count once. A new board starts in reset, so a first write of 0x02 adds
    // nothing to resets_.
    if (!reset_) ++resets_;
    reset_ = true;
    releasing_ = running_ = raised_ = rearm_ = false;
    return;
  }
  // Releasing does not start the board yet: running_ turns true in the next Run, after which the
  // base port reads 1. With neverReady_ set, that step does not come.
  if (reset_) {
    reset_ = false;
    releasing_ = !neverReady_;
  }
}

bool SportBoard::HasWork() const {
  if (!running_) return false;
  if (rearm_) return true;
  const Queue c = Descriptor(kCommandQueue);
  if (!stalled_ && c.read != c.write) return true;
  for (int ch = 0; ch < kChannels; ++ch) {
    const Channel& chan = channels_[static_cast<std::size_t>(ch)];
    const Queue t = Descriptor(TxRing(ch));
    // A channel with a terminal counts as work even when idle, because its input can turn up at
    // any moment and is looked for in MoveChannel alone.
    if (t.read != t.write || chan.txBusy || !chan.arriving.empty() || chan.pty) return true;
  }
  return false;
}

std::uint64_t SportBoard::NextEvent() const {
  // Time 0 is already past, so a release is handled at the next opportunity rather than a step
  // later.
  if (releasing_) return 0;
  return HasWork() ? last_ + kStepNs : kNever;
}

void SportBoard::Run(std::uint64_t now) {
  last_ = now;
  if (releasing_) {
    releasing_ = false;
    running_ = true;
    LayOut();
    return;
  }
  if (!running_) return;
  if (rearm_) {
    rearm_ = false;
    raised_ = true;
  }
  if (!stalled_) TakeCommands();
  for (int ch = 0; ch < kChannels; ++ch) MoveChannel(ch);
}

void SportBoard::TakeCommands() {
  Queue c = Descriptor(kCommandQueue);
  // The size lies in memory that the program can write. Zero would break the modulo below, and
  // more than kCommandSize would reach beyond the queue's area.
  if (c.size == 0 || c.size > kCommandSize) return;
  // A command is taken when all four bytes are there; a partly written one stays queued for a
  // later step.
  while (Used(c.size, c.read, c.write) >= 4) {
    Command cmd{};
    BYTE* bytes = &cmd.code;
    for (int i = 0; i < 4; ++i) bytes[i] = memory_[kCommandBase + (c.read + i) % c.size];
    c.read = static_cast<WORD>((c.read + 4) % c.size);
    commands_.push_back(cmd);
    // Moving the read index up to the write index empties the ring. If data was left in it after
    // the previous step, MoveChannel then reports it as emptied.
    if (cmd.code == kCommandDiscardTx && cmd.channel < kChannels) {
      const WORD at = TxRing(cmd.channel);
      SetWord(static_cast<WORD>(at + 4), Word(static_cast<WORD>(at + 6)));
    }
  }
  SetWord(kCommandQueue + 4, c.read);
}

void SportBoard::MoveChannel(int ch) {
  Channel& chan = channels_[static_cast<std::size_t>(ch)];
  Queue t = Descriptor(TxRing(ch));
  const bool held = chan.pty && chan.pty->Holding();
  // While the terminal is holding, bytes stay in the ring and the read index stands still, so the
  // program sees the ring fill up.
  for (std::size_t n = 0; n < kBytesPerStep && t.read != t.write && !held; ++n) {
    const BYTE b = memory_[static_cast<WORD>(t.base + t.read)];
    t.read = static_cast<WORD>((t.read + 1) % t.size);
    if (chan.loopback) chan.arriving.push_back(b);
    else chan.sent.push_back(b);
  }
  SetWord(static_cast<WORD>(TxRing(ch) + 4), t.read);
  // With 40 bytes queued, one step moves 32 and sets txBusy; the next moves the other 8 and finds
  // the ring emptied.
  const bool emptied = chan.txBusy && t.read == t.write;
  chan.txBusy = t.read != t.write;

  Queue r = Descriptor(RxRing(ch));
  bool received = false;
  for (std::size_t n = 0; n < kBytesPerStep && !chan.arriving.empty(); ++n) {
    // One slot stays unused, since equal indexes mean empty: a ring of 0x800 holds 0x7FF bytes.
    const WORD next = static_cast<WORD>((r.write + 1) % r.size);
    if (next == r.read) break;  // the ring is full: the rest waits on the wire
    memory_[static_cast<WORD>(r.base + r.write)] = chan.arriving.front();
    chan.arriving.pop_front();
    r.write = next;
    received = true;
  }
  SetWord(static_cast<WORD>(RxRing(ch) + 6), r.write);
  // This comes after both ring moves, so input added to arriving here reaches the receive ring at
  // a later step.
  if (chan.pty) chan.pty->Exchange(chan.sent, chan.arriving);
  if (received || emptied)
    PostEvent(kEventData, static_cast<BYTE>(ch),
              static_cast<BYTE>((received ? kDataReceived : 0) | (emptied ? kDataSent : 0)));
}

bool SportBoard::PostEvent(BYTE code, BYTE channel, BYTE value, BYTE extra) {
  Queue e = Descriptor(kEventQueue);
  if (e.size == 0 || e.size > kEventSize) return false;
  // The queue must not fill completely, or it would look empty. With size 0x100 it takes 63 events
  // (252 bytes) and refuses the next, leaving the line as it was.
  if (Used(e.size, e.read, e.write) + 4 >= e.size) return false;
  const BYTE bytes[4] = {code, channel, value, extra};
  for (int i = 0; i < 4; ++i) memory_[kEventBase + (e.write + i) % e.size] = bytes[i];
  SetWord(kEventQueue + 6, static_cast<WORD>((e.write + 4) % e.size));
  raised_ = true;
  return true;
}

void SportBoard::Arrive(int channel, const std::vector<BYTE>& bytes) {
  Channel& chan = channels_.at(static_cast<std::size_t>(channel));
  chan.arriving.insert(chan.arriving.end(), bytes.begin(), bytes.end());
}

const std::string& SportBoard::AttachPty(int channel) {
  Channel& chan = channels_.at(static_cast<std::size_t>(channel));
  chan.pty = std::make_unique<ChannelPty>();
  return chan.pty->SlavePath();
}

std::vector<BYTE> SportBoard::TakeSent(int channel) {
  std::vector<BYTE> out;
  // The swap leaves the channel's list empty, so each byte is handed out once; at() throws
  // std::out_of_range for a bad channel.
  out.swap(channels_.at(static_cast<std::size_t>(channel)).sent);
  return out;
}

}  // namespace pc
