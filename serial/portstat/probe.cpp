// The hardware probes: bus, processor, the UARTs and their interrupt lines.
#include <array>

#include "platform/kernel/task.h"
#include "platform/pc/pc.h"
#include "serial/portstat/linechk.h"

namespace portstat {

namespace {

// UART register offsets.
constexpr unsigned kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6;
constexpr unsigned kDivisorLatch = 0x80;
constexpr unsigned kEightNoneOne = 0x03;
constexpr unsigned kDisplayShared = 0x2E8;

constexpr PortEntry kIsaTable[8] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
                                    {0x3E8, 2}, {0x3E8, 5}, {0x2E8, 2}, {0x2E8, 5}};
constexpr PortEntry kMcaTable[8] = {{0x3F8, 4},  {0x2F8, 3},  {0x3220, 3}, {0x3228, 3},
                                    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3}};
constexpr unsigned kIrqVector[4] = {0x0A, 0x0B, 0x0C, 0x0D};  // IRQ 2 to 5
constexpr BYTE kLowLinesOpen = 0xC3;                           // mask AND: IRQ 2-5 unmasked

// What the counting handlers share with the probe: the port under test, a
// counter per IRQ 2 to 5 and the handlers they pass other interrupts to.
struct ProbeState {
  WORD base = 0;
  std::array<WORD, 4> counters{};
  std::array<pc::InterruptHandler, 4> saved{};
};

ProbeState& Probe() { return kernel::TaskState<ProbeState>(); }

template <int I>
void CountingHandler() {
  ProbeState& s = Probe();
  const int iir = pc::inp(s.base + kIir);
  const int lsr = pc::inp(s.base + kLsr);
  if ((lsr & 0x20) && (iir & 0x0F) == 2) {
    if (lsr & 0x01) (void)pc::inp(s.base + kData);
    if (pc::inp(s.base + kLsr) & 0x20) ++s.counters[I];
    pc::outp(pc::kMasterCommand, 0x20);
  } else {
    pc::CallInterrupt(s.saved[I]);
  }
}

constexpr pc::InterruptHandler kCounting[4] = {&CountingHandler<0>, &CountingHandler<1>, &CountingHandler<2>,
                                               &CountingHandler<3>};

void ReadAll(WORD base) {
  (void)pc::inp(base + kLsr);
  (void)pc::inp(base + kMsr);
  (void)pc::inp(base + kData);
  (void)pc::inp(base + kIir);
}

// False when 0x2E8 is a display adapter's register (its identification
// register keeps a written 0); the old value is then put back.
bool Passes2E8Check(WORD base) {
  if (base != kDisplayShared) return true;
  const int before = pc::inp(base + kIir);
  pc::outp(base + kIir, 0);
  if (pc::inp(base + kIir) == 0) {
    pc::outp(base + kIir, before);
    return false;
  }
  return true;
}

bool DivisorReadsBack(WORD base, unsigned divisor, unsigned waitMs) {
  pc::outp(base + kLcr, kDivisorLatch);
  pc::outp(base + kData, static_cast<int>(divisor & 0xFF));
  pc::outp(base + kIer, static_cast<int>(divisor >> 8));
  pc::outp(base + kLcr, kEightNoneOne);
  if (waitMs) Delay(waitMs);
  pc::outp(base + kLcr, kDivisorLatch);
  const unsigned back = static_cast<unsigned>(pc::inp(base + kData)) | (static_cast<unsigned>(pc::inp(base + kIer)) << 8);
  return back == divisor;
}

void Quieten(WORD base) {
  pc::outp(base + kIer, 0);
  pc::outp(base + kMcr, 0);
  for (int round = 0; round < 30; ++round) {
    const int iir = pc::inp(base + kIir);
    if (iir == 1) break;
    switch (iir & 0x0F) {
      case 0: (void)pc::inp(base + kMsr); break;
      case 2: (void)pc::inp(base + kIir); break;
      case 4: (void)pc::inp(base + kData); break;
      case 6: (void)pc::inp(base + kLsr); break;
      default: break;
    }
  }
  ReadAll(base);
}

// Sets port n up at speed bit/s: 0, or 2 (bad number) or 3 (no UART).
// The first mask found is kept in savedMask (when not yet set).
int SetUpPort(int bus, int n, unsigned speed, int& savedMask) {
  if (n <= 0 || n > 8) return 2;
  const PortEntry e = PortTableEntry(bus, n);
  if (!Passes2E8Check(e.address)) return 3;
  const unsigned divisor = 115200 / speed;
  if (!DivisorReadsBack(e.address, divisor, 0)) {
    pc::outp(e.address + kLcr, kEightNoneOne);
    return 3;
  }
  pc::outp(e.address + kLcr, kEightNoneOne);
  Delay(50);
  {
    pc::InterruptGuard guard;
    pc::outp(e.address + kMcr, 0x0B);
    pc::outp(e.address + kIer, 0);
    ReadAll(e.address);
    pc::outp(e.address + kIer, 1);
    const int mask = pc::inp(pc::kMasterMask);
    if (savedMask < 0) savedMask = mask;
    pc::outp(pc::kMasterMask, mask & ~(1 << e.irq));
  }
  pc::_enable();
  pc::outp(pc::kMasterCommand, 0x20);
  return 0;
}

}  // namespace

PortEntry PortTableEntry(int bus, int port) { return (bus == 1 ? kMcaTable : kIsaTable)[(port - 1) & 7]; }

int DetectBus(BusSetting setting) {
  if (setting != BusSetting::kDetect) return static_cast<int>(setting);
  return pc::BiosOptionSelect() ? 1 : 0;
}

int ProcessorType() {
  if (pc::FlagsRoundTrip(0) & 0x8000) return 0;
  if ((pc::FlagsRoundTrip(0x7000) & 0x7000) == 0) return 2;
  const DWORD before = pc::EflagsRoundTrip(0);
  const DWORD after = pc::EflagsRoundTrip(before ^ pc::kAlignmentCheckFlag);
  return ((before ^ after) & pc::kAlignmentCheckFlag) ? 5 : 3;
}

const char* ProcessorName(int type) {
  constexpr const char* kNames[6] = {"8088/8086", "80186", "80286", "80386", "80386SX", "80486"};
  return type >= 0 && type < 6 ? kNames[type] : "";
}

void Delay(unsigned ms) {
  const DWORD ticks = ms / 55 + 1;
  const DWORD start = pc::BiosTickCount();
  // Past midnight the count restarts at 0: count modulo a day.
  while ((pc::BiosTickCount() + pc::kTicksPerDay - start) % pc::kTicksPerDay < ticks) pc::Idle();
}

void QuietenPorts(int bus) {
  const int count = bus == 1 ? 8 : 4;
  for (int n = 1; n <= count; ++n) {
    const WORD base = PortTableEntry(bus, n).address;
    if (base == kDisplayShared) {
      if (!Passes2E8Check(base)) continue;
      if (!DivisorReadsBack(base, 0xAA55, 50)) continue;
      pc::outp(base + kLcr, kEightNoneOne);
    }
    Quieten(base);
  }
}

int IdentifyIrq(int bus, int port, int processor) {
  int firstMask = -1;
  const int setUp = SetUpPort(bus, port, 2400, firstMask);
  if (bus == 1) {
    if (setUp != 0) return 0;
    return port == 1 ? 4 : 3;
  }
  if (setUp != 0) return 0;
  const WORD base = PortTableEntry(bus, port).address;
  for (int n = 1; n <= 4; ++n) {
    const WORD b = PortTableEntry(0, n).address;
    // A display adapter's register at 0x2E8 is left alone here too.
    if (b == kDisplayShared && (pc::inp(b + kIir) == 0xFF || !Passes2E8Check(b))) continue;
    pc::outp(b + kMcr, 3);
    pc::outp(b + kIer, 0);
    pc::outp(b + kFcr, 0);
    ReadAll(b);
  }
  ProbeState& s = Probe();
  s.base = base;
  const int mask = pc::inp(pc::kMasterMask);
  const bool hookFive = processor != 0;  // on the 8088/8086 IRQ 5 is the fixed disk's
  for (int i = 0; i < 4; ++i) s.saved[i] = pc::_dos_getvect(kIrqVector[i]);
  for (int i = 0; i < (hookFive ? 4 : 3); ++i) pc::_dos_setvect(kIrqVector[i], kCounting[i]);
  pc::outp(base + kMcr, 0x0B);
  pc::outp(base + kIer, 0);
  ReadAll(base);
  pc::outp(base + kIer, 2);
  pc::outp(pc::kMasterMask, mask & kLowLinesOpen);
  pc::outp(pc::kMasterCommand, 0x20);
  pc::_enable();
  pc::outp(base + kData, 0);
  Delay(100);
  s.counters = {};
  pc::outp(base + kData, 0);
  Delay(100);
  for (int i = 0; i < (hookFive ? 4 : 3); ++i) pc::_dos_setvect(kIrqVector[i], s.saved[i]);
  pc::outp(pc::kMasterMask, mask);
  pc::outp(base + kIer, 0);
  {
    pc::InterruptGuard guard;
    ReadAll(base);
  }
  // The set-up's unmasking of the port's line is undone with the mask.
  if (firstMask >= 0) pc::outp(pc::kMasterMask, firstMask);
  if (s.counters[2] > 0) return 4;
  if (s.counters[1] > 0) return 3;
  if (s.counters[0] > 0) return 2;
  return s.counters[3] == 0 ? 1 : 5;
}

}  // namespace portstat
