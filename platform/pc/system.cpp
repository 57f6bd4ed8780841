// The machine's bus, processor and DOS break flag, and the display latch.
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/pc/machine_impl.h"

namespace pc {

using detail::Current;

namespace {

constexpr WORD kReservedFlag = 0x0002;  // bit 1 reads 1 on every model

// Registers that simply remember the last byte written, zero at first. The index is the port less
// first_ and is not checked here, so ports must lie within the block given to AddDisplayLatch.
class DisplayLatch final : public Device {
 public:
  DisplayLatch(WORD first, WORD count) : first_(first), values_(count, 0) {}
  BYTE In(WORD port) override { return values_[static_cast<WORD>(port - first_)]; }
  void Out(WORD port, BYTE value) override { values_[static_cast<WORD>(port - first_)] = value; }

 private:
  WORD first_;
  std::vector<BYTE> values_;
};

}  // namespace

bool BiosOptionSelect() {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  return m.bus == Bus::kMicroChannel;
}

// Gives the flags as they read back after being loaded, which is how programs tell the processors
// apart by bits 12-15. A value of 0x7000 comes back as 0xF002 on the 8086, 0x0002 on the 80286 and
// 0x7002 on the later two.
WORD FlagsRoundTrip(WORD value) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  switch (m.processor) {
    case Processor::k8086:
      return static_cast<WORD>((value & 0x0FFF) | 0xF000 | kReservedFlag);
    case Processor::k80286:
      return static_cast<WORD>((value & 0x0FFF) | kReservedFlag);
    case Processor::k80386:
    case Processor::k80486:
      break;
  }
  return static_cast<WORD>((value & 0x7FFF) | kReservedFlag);
}

DWORD EflagsRoundTrip(DWORD value) {
  // The inner block ends this hold before FlagsRoundTrip takes its own, so the two do not nest.
  Processor p;
  {
    Machine::Impl& m = Current();
    Machine::Impl::Hold hold(m);
    p = m.processor;
  }
  const WORD low = FlagsRoundTrip(static_cast<WORD>(value));
  if (p == Processor::k8086 || p == Processor::k80286) return low;
  // Bits 16-17 (RF, VM) and 19-31 are not kept by a real-mode POPFD either.
  DWORD high = 0;
  // The alignment check flag survives on the 80486 alone, which separates it from the 80386.
  if (p == Processor::k80486) high = value & kAlignmentCheckFlag;
  return high | low;
}

BYTE DosBreakCheck(BYTE subfunction, BYTE value) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  // Subfunction 1 stores the flag as 0 or 1 and 0 just reads it; both return the current setting.
  // Others change nothing and return 0xFF.
  if (subfunction == 1) m.breakCheck = value ? 1 : 0;
  else if (subfunction != 0) return 0xFF;
  return m.breakCheck;
}

void Machine::SetBus(Bus bus) {
  Impl::Hold hold(*impl_);
  impl_->bus = bus;
}

void Machine::SetProcessor(Processor processor) {
  Impl::Hold hold(*impl_);
  impl_->processor = processor;
}

void Machine::AddDisplayLatch(WORD first, WORD count) {
  // The sum is computed as int, so it cannot wrap: first 0xFFF0 with count 0x10 gives 0x10000 and
  // still fits.
  if (count == 0 || first + count > 0x10000) throw std::invalid_argument("bad display register block");
  AddDevice(std::make_unique<DisplayLatch>(first, count), first, count, -1);
}

}  // namespace pc
