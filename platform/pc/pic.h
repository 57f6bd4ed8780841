// The two cascaded 8259 interrupt controllers of the AT: the slave's output
// drives the master's input 2. Edge-triggered: a request is latched on a
// rising input and lasts while the input stays high; fixed priority, input
// 0 highest; a request is blocked by any in-service level of equal or
// higher priority.
#pragma once

#include <array>

#include "platform/kernel/windef.h"

namespace pc::detail {

class Pic8259 {
 public:
  Pic8259(BYTE vectorBase, BYTE mask, bool slave);

  void SetInput(int ir, bool level);
  // The request that would be taken now, -1 when none.
  int Pending() const;
  // Takes request ir: in service, latch cleared. The vector.
  BYTE Acknowledge(int ir);

  BYTE ReadCommand() const;  // IRR, or ISR after OCW3 "read ISR"
  BYTE ReadData() const { return imr_; }
  void WriteCommand(BYTE value);
  void WriteData(BYTE value);

  BYTE Irr() const;
  BYTE Isr() const { return isr_; }

 private:
  BYTE vectorBase_;
  BYTE imr_;
  BYTE isr_ = 0;
  BYTE level_ = 0;
  BYTE latch_ = 0;
  bool slave_;
  bool readIsr_ = false;
  int initStep_ = 0;  // ICW expected next: 0 none, 2, 3, 4
  bool needIcw3_ = false;
  bool needIcw4_ = false;
};

// Master at 0x20/0x21 (vectors 0x08), slave at 0xA0/0xA1 (vectors 0x70).
class InterruptControllers {
 public:
  InterruptControllers();

  // Line 0-15 (2 is the cascade input and is not set from outside).
  void SetLine(int line, bool level);
  // All lines at once, bit n = line n; only changes are applied.
  void SetLines(WORD levels);
  // True when a request can be taken now.
  bool Deliverable() const { return master_.Pending() >= 0; }
  // Takes the highest request through the cascade; its vector.
  BYTE Acknowledge();

  bool Handles(WORD port) const;
  BYTE In(WORD port) const;
  void Out(WORD port, BYTE value);

 private:
  void Cascade() { master_.SetInput(2, slave_.Pending() >= 0); }

  Pic8259 master_;
  Pic8259 slave_;
  WORD levels_ = 0;
};

}  // namespace pc::detail
