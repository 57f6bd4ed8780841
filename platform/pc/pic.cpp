#include "platform/pc/pic_impl.h"

namespace pc::detail {

namespace {
constexpr BYTE Bit(int ir) { return static_cast<BYTE>(1u << ir); }
}  // namespace

Pic8259::Pic8259(BYTE vectorBase, BYTE mask) : vectorBase_(vectorBase), imr_(mask) {}

void Pic8259::SetInput(int ir, bool level) {
  const BYTE bit = Bit(ir);
  if (level) {
    if (!(level_ & bit)) latch_ |= bit;  // rising edge
    level_ |= bit;
  } else {
    level_ &= static_cast<BYTE>(~bit);
    latch_ &= static_cast<BYTE>(~bit);  // a request withdrawn before it was taken
  }
  Recompute();
}

BYTE Pic8259::Irr() const { return static_cast<BYTE>(latch_ & level_); }

void Pic8259::Recompute() {
  const BYTE requests = static_cast<BYTE>(Irr() & ~imr_);
  pending_ = -1;
  for (int ir = 0; ir < 8; ++ir) {
    if (isr_ & Bit(ir)) return;
    if (requests & Bit(ir)) {
      pending_ = ir;
      return;
    }
  }
}

BYTE Pic8259::Acknowledge(int ir) {
  isr_ |= Bit(ir);
  latch_ &= static_cast<BYTE>(~Bit(ir));
  Recompute();
  return static_cast<BYTE>(vectorBase_ + ir);
}

BYTE Pic8259::ReadCommand() const { return readIsr_ ? isr_ : Irr(); }

void Pic8259::WriteCommand(BYTE value) {
  if (value & 0x10) {  // ICW1
    imr_ = 0;
    isr_ = 0;
    latch_ = 0;
    readIsr_ = false;
    needIcw3_ = !(value & 0x02);
    needIcw4_ = (value & 0x01) != 0;
    initStep_ = 2;
    Recompute();
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) readIsr_ = (value & 0x01) != 0;
    return;
  }
  // OCW2: bits 7-5 select the command, bits 2-0 the level.
  switch (value >> 5) {
    case 1:  // non-specific EOI
    case 5:  // rotate on non-specific EOI (priorities stay fixed here)
      for (int ir = 0; ir < 8; ++ir) {
        if (isr_ & Bit(ir)) {
          isr_ &= static_cast<BYTE>(~Bit(ir));
          break;
        }
      }
      break;
    case 3:  // specific EOI
    case 7:  // rotate on specific EOI
      isr_ &= static_cast<BYTE>(~Bit(value & 7));
      break;
    default:  // rotation and priority commands: fixed priority is kept
      break;
  }
  Recompute();
}

void Pic8259::WriteData(BYTE value) {
  switch (initStep_) {
    case 2:
      vectorBase_ = static_cast<BYTE>(value & 0xF8);
      initStep_ = needIcw3_ ? 3 : (needIcw4_ ? 4 : 0);
      return;
    case 3:
      initStep_ = needIcw4_ ? 4 : 0;
      return;
    case 4:
      initStep_ = 0;
      return;
    default:
      imr_ = value;
      Recompute();
      return;
  }
}

// The BIOS leaves the timer, keyboard, cascade, diskette, line 9 and the
// fixed disk enabled.
InterruptControllers::InterruptControllers()
    : master_(0x08, 0xB8), slave_(0x70, 0xBD) {}

void InterruptControllers::ApplyChanges(WORD levels) {
  const WORD changed = levels ^ levels_;
  levels_ = levels;
  for (int line = 0; line < 16; ++line) {
    if (!(changed & (1u << line))) continue;
    const bool level = (levels >> line) & 1;
    if (line < 8) {
      master_.SetInput(line, level);
    } else {
      slave_.SetInput(line - 8, level);
    }
  }
  if (changed & 0xFF00) Cascade();
}

BYTE InterruptControllers::Acknowledge() {
  const int ir = master_.Pending();
  if (ir < 0) return 0;
  if (ir != 2) return master_.Acknowledge(ir);
  master_.Acknowledge(2);
  const int sir = slave_.Pending();
  // The cascade input follows the slave's output, so a slave request exists.
  const BYTE vector = slave_.Acknowledge(sir < 0 ? 7 : sir);
  Cascade();
  return vector;
}

BYTE InterruptControllers::In(WORD port) const {
  switch (port) {
    case 0x20: return master_.ReadCommand();
    case 0x21: return master_.ReadData();
    case 0xA0: return slave_.ReadCommand();
    case 0xA1: return slave_.ReadData();
    default: return 0xFF;
  }
}

void InterruptControllers::Out(WORD port, BYTE value) {
  switch (port) {
    case 0x20: master_.WriteCommand(value); break;
    case 0x21: master_.WriteData(value); break;
    case 0xA0: slave_.WriteCommand(value); break;
    case 0xA1: slave_.WriteData(value); break;
    default: return;
  }
  Cascade();
}

}  // namespace pc::detail
