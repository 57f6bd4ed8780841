// The two cascaded 8259 interrupt controllers of the AT: the slave's output
// drives the master's input 2. Edge-triggered: a request is latched on a
// rising input and lasts while the input stays high; fixed priority, input
// 0 highest; a request is blocked by any in-service level of equal or
// higher priority.
#pragma once

#include <array>

#include "platform/kernel/windef.h"

// Internal to the library: hidden, so that calls within it bind directly
// and can be inlined.
#pragma GCC visibility push(hidden)

namespace pc::detail {

class Pic8259 {
 public:
  Pic8259(BYTE vectorBase, BYTE mask);

  void SetInput(int ir, bool level);
  // The request that would be taken now, -1 when none.
  int Pending() const { return pending_; }
  // Takes request ir: in service, latch cleared. The vector.
  BYTE Acknowledge(int ir);

  BYTE ReadCommand() const;  // IRR, or ISR after OCW3 "read ISR"
  BYTE ReadData() const { return imr_; }
  void WriteCommand(BYTE value);
  void WriteData(BYTE value);

 private:
  BYTE Irr() const;
  // Works out pending_ again; every change of the inputs, the latches, the
  // mask or the in-service levels ends with it.
  void Recompute();

  BYTE vectorBase_;
  BYTE imr_;
  BYTE isr_ = 0;
  BYTE level_ = 0;
  BYTE latch_ = 0;
  bool readIsr_ = false;
  int initStep_ = 0;  // ICW expected next: 0 none, 2, 3, 4
  bool needIcw3_ = false;
  bool needIcw4_ = false;
  int pending_ = -1;
};

// Master at 0x20/0x21 (vectors 0x08), slave at 0xA0/0xA1 (vectors 0x70).
class InterruptControllers {
 public:
  InterruptControllers();

  // All lines at once, bit n = line n (line 2 is the cascade input and is
  // not set from outside); only changes are applied.
  void SetLines(WORD levels) {
    levels &= static_cast<WORD>(~0x0004);
    if (levels != levels_) ApplyChanges(levels);
  }
  // True when a request can be taken now.
  bool Deliverable() const { return master_.Pending() >= 0; }
  // Takes the highest request through the cascade; its vector.
  BYTE Acknowledge();

  bool Handles(WORD port) const { return port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1; }
  BYTE In(WORD port) const;
  void Out(WORD port, BYTE value);

 private:
  void Cascade() { master_.SetInput(2, slave_.Pending() >= 0); }
  void ApplyChanges(WORD levels);  // levels (cascade bit clear) differ from levels_

  Pic8259 master_;
  Pic8259 slave_;
  WORD levels_ = 0;
};

}  // namespace pc::detail

#pragma GCC visibility pop
