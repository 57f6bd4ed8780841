/*
 * Simulates a UART register by register against simulated time, and the null modem that joins two
 * of them. A written character passes from tx_ to the shift register in StartFrame; when its time
 * is up, Run has FinishFrame hand it to the wire or, in loopback, to Receive. Input comes either
 * through Receive or through Pump, which pulls a character and lets Run deliver it a character
 * time later. Interrupts are not stored as such: Identification works them out from the enable
 * bits and pending conditions, and InterruptLine follows it. Run must be called when NextEvent
 * falls due, or nothing completes.
 */
#include "platform/pc/uart_impl.h"

#include <algorithm>

namespace pc::detail {

namespace {

// Register offsets.
constexpr int kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;

// Line status bits.
constexpr BYTE kDataReady = 0x01, kOverrun = 0x02, kParityError = 0x04, kFramingError = 0x08,
               kBreak = 0x10, kThre = 0x20, kTemt = 0x40, kFifoError = 0x80;
constexpr BYTE kErrorBits = kOverrun | kParityError | kFramingError | kBreak;

constexpr BYTE kDlab = 0x80, kSetBreak = 0x40;
constexpr BYTE kDtr = 0x01, kRts = 0x02, kOut1 = 0x04, kOut2 = 0x08;
constexpr BYTE kCts = 0x10, kDsr = 0x20, kRing = 0x40, kDcd = 0x80;

// The parity part of a line control value: the even and stick bits count
// only with parity enabled.
BYTE ParityOf(BYTE format) { return (format & 0x08) ? static_cast<BYTE>(format & 0x38) : 0; }

// The low two bits select 5 to 8 data bits: 0 gives the mask 0x1F, 3 gives 0xFF.
BYTE DataMask(BYTE lcr) { return static_cast<BYTE>((1u << (5 + (lcr & 3))) - 1); }

}  // namespace

UartDevice::UartDevice(WORD base, UartType type, const std::uint64_t& now)
    : base_(base), type_(type), now_(now) {}

std::uint64_t UartDevice::CharacterTime() const {
  // A divisor of 0 counts as 65536. The default of 12 gives 1,041,666 ns, a character at 9600
  // baud; the largest product still fits in 64 bits.
  const std::uint64_t divisor = divisor_ ? divisor_ : 0x10000;
  // 10 bits of 16 clocks of 1.8432 MHz each.
  return divisor * 160ULL * 1'000'000'000ULL / 1'843'200ULL;
}

std::size_t UartDevice::RxRoom() const {
  // A character still arriving already claims its place, so a pull cannot promise the same room
  // twice.
  const std::size_t used = rx_.size() + (rxBusy_ ? 1 : 0);
  return used >= Capacity() ? 0 : Capacity() - used;
}

bool UartDevice::RxDataCondition() const {
  return FifoMode() ? rx_.size() >= trigger_ : !rx_.empty();
}

BYTE UartDevice::Identification() const {
  // The tests run from highest to lowest priority, and the first enabled condition hides those
  // after it. The receive timeout shows only while the FIFO is below its trigger level.
  if ((ier_ & 0x04) && (lsrErrors_ & kErrorBits)) return 0x06;
  if (ier_ & 0x01) {
    if (RxDataCondition()) return 0x04;
    if (timeoutPending_) return 0x0C;
  }
  if ((ier_ & 0x02) && threPending_) return 0x02;
  if ((ier_ & 0x08) && deltas_) return 0x00;
  return 0x01;
}

bool UartDevice::InterruptLine() const {
  // OUT2 gates the UART's interrupt onto the bus; in local loopback the pin
  // is held inactive.
  return (mcr_ & kOut2) && !Loopback() && !(Identification() & 0x01);
}

BYTE UartDevice::In(WORD port) {
  switch (port - base_) {
    case kData: return (lcr_ & kDlab) ? LOBYTE(divisor_) : ReadRbr();
    case kIer: return (lcr_ & kDlab) ? HIBYTE(divisor_) : ier_;
    case kIir: return ReadIir();
    case kLcr: return lcr_;
    case kMcr: return mcr_;
    case kLsr: return ReadLsr();
    case kMsr: return ReadMsr();
    case kScr: return type_ == UartType::k8250 ? 0xFF : scr_;  // the 8250 has none
    default: return 0xFF;
  }
}

void UartDevice::Out(WORD port, BYTE value) {
  switch (port - base_) {
    case kData:
      if (lcr_ & kDlab) {
        // Each divisor half is replaced alone, so between the two writes the divisor mixes old and
        // new: 0x000C becomes 0x0080 after a low byte of 0x80.
        divisor_ = MAKEWORD(value, HIBYTE(divisor_));
      } else {
        WriteThr(value);
      }
      break;
    case kIer:
      if (lcr_ & kDlab) {
        divisor_ = MAKEWORD(LOBYTE(divisor_), value);
      } else {
        WriteIer(value);
      }
      break;
    case kIir: WriteFcr(value); break;
    case kLcr: WriteLcr(value); break;
    case kMcr: WriteMcr(value); break;
    case kScr:
      if (type_ != UartType::k8250) scr_ = value;
      break;
    default: break;  // line and modem status are read-only
  }
}

BYTE UartDevice::ReadRbr() {
  // Reading with nothing received repeats the last character and leaves the timeout state alone.
  if (rx_.empty()) return lastRbr_;
  lastRbr_ = rx_.front().data;
  rx_.pop_front();
  if (!rx_.empty()) lsrErrors_ |= rx_.front().errors;  // the new top's errors show
  rxActivity_ = now_;
  timeoutPending_ = false;
  return lastRbr_;
}

BYTE UartDevice::ReadLsr() {
  BYTE v = lsrErrors_;
  if (!rx_.empty()) v |= kDataReady;
  if (tx_.empty()) v |= kThre;
  if (tx_.empty() && !shiftBusy_) v |= kTemt;
  if (FifoMode()) {
    for (std::size_t i = 0; i < rx_.size(); ++i) {
      if (rx_[i].errors) v |= kFifoError;
    }
  }
  lsrErrors_ = 0;
  // These errors were merged into lsrErrors_ when the entry reached the top. Left in place, they
  // would keep the FIFO error bit set on the next read.
  if (!rx_.empty()) rx_.front().errors = 0;  // reported
  return v;
}

BYTE UartDevice::ReadMsr() {
  const BYTE v = static_cast<BYTE>(inputs_ | deltas_);
  // Clearing the change bits also ends the modem status interrupt.
  deltas_ = 0;
  return v;
}

BYTE UartDevice::ReadIir() {
  const BYTE id = Identification();
  // The THRE condition is cleared only if it was the one reported; behind a higher priority source
  // it stays pending for a later read.
  if (id == 0x02) threPending_ = false;  // reading the identification clears THRE
  BYTE fifo = 0;
  // Types other than the 16550A that accept the FIFO enable show 0x80 only, and FifoMode keeps
  // them working one character at a time.
  if (fifoOn_) fifo = type_ == UartType::k16550A ? 0xC0 : 0x80;
  return static_cast<BYTE>(id | fifo);
}

void UartDevice::WriteThr(BYTE value) {
  if (tx_.size() < Capacity()) {
    tx_.push_back(value);
  } else if (!FifoMode()) {
    tx_.back() = value;  // the holding register is overwritten
  }                      // a full FIFO drops the character
  // This must come before StartFrame: with an idle shift register the character moves on at once,
  // and StartFrame raises the condition again.
  threPending_ = false;
  StartFrame(now_);
}

void UartDevice::WriteIer(BYTE value) {
  const BYTE old = ier_;
  ier_ = value & 0x0F;
  // Enabling the transmitter interrupt with the holding register empty
  // raises it at once.
  if ((ier_ & 0x02) && !(old & 0x02) && tx_.empty()) threPending_ = true;
}

void UartDevice::WriteFcr(BYTE value) {
  if (type_ == UartType::k8250 || type_ == UartType::k16450) return;
  const bool on = (value & 0x01) != 0;
  const bool hadTx = !tx_.empty();
  // Switching the FIFOs on or off discards what both hold. The character in the shift register is
  // not touched and still goes out.
  if (on != fifoOn_) {
    rx_.clear();
    tx_.clear();
    timeoutPending_ = false;
    fifoOn_ = on;
  }
  // The clear bits and the trigger level count only with the enable bit set. For example 0x81
  // selects index 2, a trigger of 8 characters.
  if (on) {
    if (value & 0x02) {
      rx_.clear();
      timeoutPending_ = false;
    }
    if (value & 0x04) tx_.clear();
    static constexpr std::size_t kTriggers[4] = {1, 4, 8, 14};
    trigger_ = kTriggers[value >> 6];
  }
  // Discarding waiting characters empties the transmitter just as sending them would, so it raises
  // the same condition.
  if (hadTx && tx_.empty()) threPending_ = true;
}

void UartDevice::WriteLcr(BYTE value) {
  const BYTE old = lcr_;
  lcr_ = value;
  // The break is sent a character time after the bit goes on, and clearing the bit sooner cancels
  // it. Writing the register again with the bit still set does not restart the wait.
  if ((value & kSetBreak) && !(old & kSetBreak)) breakAt_ = now_ + CharacterTime();
  if (!(value & kSetBreak)) breakAt_ = kNever;
}

void UartDevice::WriteMcr(BYTE value) {
  // Taken before mcr_ changes, for the comparison below. Entering loopback turns the wire outputs
  // to 0, so the far end sees DTR and RTS drop.
  const BYTE oldOutputs = WireOutputs();
  mcr_ = value & 0x1F;
  UpdateInputs();
  if (wire_ && WireOutputs() != oldOutputs) wire_->OutputsChanged(*this);
}

BYTE UartDevice::WireOutputs() const { return Loopback() ? 0 : static_cast<BYTE>(mcr_ & (kDtr | kRts)); }

void UartDevice::SetWireInputs(BYTE lines) {
  wireInputs_ = lines & 0xF0;
  UpdateInputs();
}

void UartDevice::UpdateInputs() {
  // wireInputs_ keeps the wire's lines during loopback, so they come back when it ends. Changes
  // add up in deltas_ until ReadMsr: inputs going from 0xB0 to 0 set 0x0B.
  BYTE now = wireInputs_;
  if (Loopback()) {
    now = 0;
    if (mcr_ & kRts) now |= kCts;
    if (mcr_ & kDtr) now |= kDsr;
    if (mcr_ & kOut1) now |= kRing;
    if (mcr_ & kOut2) now |= kDcd;
  }
  const BYTE changed = static_cast<BYTE>(inputs_ ^ now);
  if (changed & kCts) deltas_ |= 0x01;
  if (changed & kDsr) deltas_ |= 0x02;
  if ((inputs_ & kRing) && !(now & kRing)) deltas_ |= 0x04;  // trailing edge only
  if (changed & kDcd) deltas_ |= 0x08;
  inputs_ = now;
}

void UartDevice::SetWire(Wire* wire) {
  wire_ = wire;
  if (!wire) SetWireInputs(0);
}

// Stamps data with this UART's own settings. Pulled characters are framed here too, just before
// Receive, so they match the receiver and show no framing or parity errors.
Frame UartDevice::MakeFrame(BYTE data) const {
  Frame f;
  f.data = static_cast<BYTE>(data & DataMask(lcr_));
  f.format = lcr_ & 0x3F;
  f.divisor = divisor_;
  return f;
}

void UartDevice::Receive(const Frame& frame, std::uint64_t now) {
  RxEntry e{0, static_cast<BYTE>(kBreak | kFramingError)};
  if (!frame.brk) {
    BYTE errors = 0;
    // A different divisor, word length or stop bit setting is a framing error, and it takes
    // precedence over a parity mismatch. The data is still delivered, cut to the receiver's word
    // length.
    if (frame.divisor != divisor_ || (frame.format & 0x07) != (lcr_ & 0x07)) {
      errors = kFramingError;
    } else if (ParityOf(frame.format) != ParityOf(lcr_)) {
      errors = kParityError;
    }
    e = RxEntry{static_cast<BYTE>(frame.data & DataMask(lcr_)), errors};
  }
  if (rx_.size() >= Capacity()) {
    lsrErrors_ |= kOverrun;
    if (!FifoMode()) {  // the holding register is overwritten; a full FIFO keeps its contents
      rx_.back() = e;
      lsrErrors_ |= e.errors;
    }
  } else {
    rx_.push_back(e);
    // Errors show at once only for the entry at the top; those further back wait until ReadRbr
    // brings them forward.
    if (rx_.size() == 1) lsrErrors_ |= e.errors;
  }
  rxActivity_ = now;
  timeoutPending_ = false;
}

void UartDevice::StartFrame(std::uint64_t now) {
  if (shiftBusy_ || tx_.empty()) return;
  shift_ = tx_.front();
  tx_.pop_front();
  shiftBusy_ = true;
  shiftDone_ = now + CharacterTime();
  // The waiting character has moved on, so the program may write the next one while this one is
  // still being sent.
  if (tx_.empty()) threPending_ = true;
}

void UartDevice::FinishFrame(std::uint64_t now) {
  const Frame f = MakeFrame(shift_);
  if (Loopback()) {
    Receive(f, now);
  } else if (lcr_ & kSetBreak) {
    // The line is held spacing: the character never reaches the wire.
  } else if (wire_ && !wire_->Send(*this, f, now)) {
    // shiftBusy_ stays set, so the same character is offered again a character time later and
    // those behind it wait.
    shiftDone_ = now + CharacterTime();  // the wire is full: hold it
    return;
  }
  shiftBusy_ = false;
  StartFrame(now);
}

std::uint64_t UartDevice::TimeoutAt() const {
  // Once pending, the timeout gives no further event time, or Run would be due again at once. At
  // the default divisor it falls 4,166,664 ns after the last receive activity.
  if (!FifoMode() || rx_.empty() || timeoutPending_) return kNever;
  return rxActivity_ + 4 * CharacterTime();
}

std::uint64_t UartDevice::NextEvent() const {
  std::uint64_t t = std::min(TimeoutAt(), breakAt_);
  if (shiftBusy_) t = std::min(t, shiftDone_);
  if (rxBusy_) t = std::min(t, rxDone_);
  return t;
}

void UartDevice::Run(std::uint64_t now) {
  // The due time is passed on rather than now, so a late call does not stretch the gaps between
  // characters.
  if (shiftBusy_ && shiftDone_ <= now) FinishFrame(shiftDone_);
  if (rxBusy_ && rxDone_ <= now) {
    rxBusy_ = false;
    Receive(MakeFrame(rxByte_), rxDone_);
    Pump(rxDone_);  // the next character follows without a gap
  }
  if (TimeoutAt() <= now) timeoutPending_ = true;
  if (breakAt_ <= now) {
    // Cleared first, so one break sends one frame however long the bit stays set.
    breakAt_ = kNever;
    Frame f = MakeFrame(0);
    f.brk = true;
    if (Loopback()) {
      Receive(f, now);
    } else if (wire_) {
      wire_->Send(*this, f, now);
    }
  }
}

bool UartDevice::WantsInput() const { return wire_ && !Loopback() && !rxBusy_ && RxRoom() > 0; }

void UartDevice::Pump(std::uint64_t now) {
  if (!wire_) return;
  // The wire gets its turn even when no input is wanted, so held output does not wait for the
  // receiver.
  wire_->Pump(now);
  BYTE byte = 0;
  if (WantsInput() && wire_->Pull(*this, RxRoom(), byte, now)) {
    // rxBusy_ blocks another pull until Run delivers this character. At the default divisor that
    // takes 1,041,666 ns, or 520,833 when the wire is behind.
    rxBusy_ = true;
    rxByte_ = byte;
    // Behind its line, the receiver catches up at twice the rate.
    rxDone_ = now + (wire_->Behind() ? CharacterTime() / 2 : CharacterTime());
  }
}

// ---- Null modem.

NullModemWire::NullModemWire(UartDevice& a, UartDevice& b) : a_(&a), b_(&b) {}

void NullModemWire::Connect() {
  if (a_) OutputsChanged(*a_);
  // A UART wired to itself is both ends, so one pass is enough.
  if (b_ && b_ != a_) OutputsChanged(*b_);
}

UartDevice* NullModemWire::Other(UartDevice& from) const { return &from == a_ ? b_ : a_; }

bool NullModemWire::Send(UartDevice& from, const Frame& frame, std::uint64_t now) {
  // With no UART at the far end the character is lost, but the answer is still true, so the sender
  // does not hold it and stall.
  if (UartDevice* to = Other(from)) to->Receive(frame, now);
  return true;
}

void NullModemWire::OutputsChanged(UartDevice& from) {
  UartDevice* to = Other(from);
  if (!to) return;
  const BYTE out = from.WireOutputs();
  BYTE lines = 0;
  if (out & kRts) lines |= kCts;
  // DTR drives two inputs: with DTR and RTS both on, the other end sees 0xB0.
  if (out & kDtr) lines |= kDsr | kDcd;
  to->SetWireInputs(lines);
}

void NullModemWire::Detach(UartDevice& uart) {
  // Both ends are checked because a UART wired to itself fills both, and a pointer left behind
  // would outlive the device.
  if (a_ == &uart) a_ = nullptr;
  if (b_ == &uart) b_ = nullptr;
}

}  // namespace pc::detail
