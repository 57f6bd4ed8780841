// An 8250-family UART and the wires it can be attached to.
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"

// Internal to the library: hidden, so that calls within it bind directly
// and can be inlined.
#pragma GCC visibility push(hidden)

namespace pc::detail {

class UartDevice;

// A FIFO of at most 16 entries (the UART's own); the caller checks room.
template <class T>
class Fifo16 {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  T& front() { return items_[head_]; }
  T& back() { return items_[(head_ + count_ - 1) % 16]; }
  T& operator[](std::size_t i) { return items_[(head_ + i) % 16]; }
  void push_back(const T& v) { items_[(head_ + count_++) % 16] = v; }
  void pop_front() {
    head_ = (head_ + 1) % 16;
    --count_;
  }
  void clear() { head_ = count_ = 0; }

 private:
  T items_[16]{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// One character on a wire, with the sender's line settings so that the
// receiver can tell a mismatch.
struct Frame {
  BYTE data = 0;
  BYTE format = 0;  // sender's line control bits 0-5
  WORD divisor = 0;
  bool brk = false;  // a break condition rather than a character
};

// What a UART is attached to.
class Wire {
 public:
  virtual ~Wire() = default;
  // The UART finished sending a frame; false when the wire cannot take it
  // yet (the transmitter holds it and tries again a character time later).
  virtual bool Send(UartDevice& from, const Frame& frame, std::uint64_t now) = 0;
  // The UART's DTR or RTS as seen by the wire changed.
  virtual void OutputsChanged(UartDevice& from) = 0;
  // A wire that is read rather than driven: up to room characters may be
  // taken; one is given back in byte. False when none is at hand.
  virtual bool Pull(UartDevice& to, std::size_t room, BYTE& byte, std::uint64_t now) {
    (void)to, (void)room, (void)byte, (void)now;
    return false;
  }
  // Host I/O (flushing output) at simulated time now.
  virtual void Pump(std::uint64_t now) { (void)now; }
  // After a Pull: the character given and more wait, and the UART has
  // taken fewer than its line carried (it looked while they were still on
  // the way): it takes this one in half the time, to catch up.
  virtual bool Behind() const { return false; }
  // The UART leaves the wire.
  virtual void Detach(UartDevice& uart) = 0;
  // The UART at the other end, whose state the first one's changes reach.
  virtual UartDevice* Peer(UartDevice& from) const {
    (void)from;
    return nullptr;
  }
};

class UartDevice final : public Device {
 public:
  UartDevice(WORD base, UartType type, const std::uint64_t& now);

  BYTE In(WORD port) override;
  void Out(WORD port, BYTE value) override;
  std::uint64_t NextEvent() const override;
  void Run(std::uint64_t now) override;
  bool InterruptLine() const override;

  WORD Base() const { return base_; }
  // The machine's device slot.
  std::size_t Slot() const { return slot_; }
  void SetSlot(std::size_t slot) { slot_ = slot; }
  Wire* GetWire() const { return wire_; }
  void SetWire(Wire* wire);  // nullptr: none; modem inputs drop

  // From the wire.
  void Receive(const Frame& frame, std::uint64_t now);
  void SetWireInputs(BYTE lines);  // modem-status bits 4-7
  // DTR 0x01 and RTS 0x02 as they reach the wire (none in local loopback).
  BYTE WireOutputs() const;
  // Takes from a pulled wire when the receiver is free and has room.
  void Pump(std::uint64_t now);
  // The receiver is free, has room and is not in local loopback.
  bool WantsInput() const;
  // A character is being sent or waits to be.
  bool Transmitting() const { return shiftBusy_ || !tx_.empty(); }
  // Ten bit times at the divisor, in nanoseconds.
  std::uint64_t CharacterTime() const;

 private:
  struct RxEntry {
    BYTE data;
    BYTE errors;  // line-status bits 0x02-0x10
  };

  bool FifoMode() const { return fifoOn_ && type_ == UartType::k16550A; }
  std::size_t Capacity() const { return FifoMode() ? 16 : 1; }
  std::size_t RxRoom() const;
  bool Loopback() const { return (mcr_ & 0x10) != 0; }
  bool RxDataCondition() const;
  BYTE Identification() const;  // IIR without the FIFO bits
  BYTE ReadRbr();
  BYTE ReadLsr();
  BYTE ReadMsr();
  BYTE ReadIir();
  void WriteThr(BYTE value);
  void WriteIer(BYTE value);
  void WriteFcr(BYTE value);
  void WriteLcr(BYTE value);
  void WriteMcr(BYTE value);
  void StartFrame(std::uint64_t now);
  void FinishFrame(std::uint64_t now);
  Frame MakeFrame(BYTE data) const;
  void UpdateInputs();
  std::uint64_t TimeoutAt() const;

  WORD base_;
  UartType type_;
  const std::uint64_t& now_;
  std::size_t slot_ = 0;
  Wire* wire_ = nullptr;

  WORD divisor_ = 12;
  BYTE ier_ = 0;
  BYTE lcr_ = 0x03;
  BYTE mcr_ = 0;
  BYTE scr_ = 0;
  BYTE lsrErrors_ = 0;  // overrun, parity, framing, break since the last LSR read
  BYTE inputs_ = 0;     // modem-status bits 4-7 as the UART sees them
  BYTE deltas_ = 0;     // modem-status bits 0-3
  BYTE wireInputs_ = 0;
  BYTE lastRbr_ = 0;
  bool fifoOn_ = false;
  std::size_t trigger_ = 1;
  bool threPending_ = false;
  bool timeoutPending_ = false;

  Fifo16<RxEntry> rx_;
  Fifo16<BYTE> tx_;
  bool shiftBusy_ = false;
  BYTE shift_ = 0;
  std::uint64_t shiftDone_ = 0;
  bool rxBusy_ = false;  // a pulled character is arriving
  BYTE rxByte_ = 0;
  std::uint64_t rxDone_ = 0;
  std::uint64_t rxActivity_ = 0;  // last character in or out of the receive FIFO
  std::uint64_t breakAt_ = kNever;  // when a break that began reaches the wire
};

// TX->RX, RTS->CTS, DTR->DSR and DCD between two UARTs (or one and itself).
class NullModemWire final : public Wire {
 public:
  NullModemWire(UartDevice& a, UartDevice& b);
  // Gives each end the other's outputs as they are now.
  void Connect();
  bool Send(UartDevice& from, const Frame& frame, std::uint64_t now) override;
  void OutputsChanged(UartDevice& from) override;
  void Detach(UartDevice& uart) override;
  UartDevice* Peer(UartDevice& from) const override { return Other(from); }

 private:
  UartDevice* Other(UartDevice& from) const;
  UartDevice* a_;
  UartDevice* b_;
};

}  // namespace pc::detail

#pragma GCC visibility pop
