#include "platform/pc/machine_impl.h"

namespace pc {

using detail::Ctx;
using detail::CpuContext;
using detail::Current;
using detail::NoHandler;

// ---- Port I/O, flags, vectors.

int inp(unsigned port) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.CatchUp();
  const BYTE v = m.PortIn(static_cast<WORD>(port));
  m.DeliverPending();
  return v;
}

int outp(unsigned port, int value) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.CatchUp();
  m.PortOut(static_cast<WORD>(port), static_cast<BYTE>(value));
  m.DeliverPending();
  return value;
}

unsigned inpw(unsigned port) {
  const unsigned lo = static_cast<unsigned>(inp(port));
  return lo | (static_cast<unsigned>(inp((port + 1) & 0xFFFF)) << 8);
}

unsigned outpw(unsigned port, unsigned value) {
  outp(port, static_cast<int>(value & 0xFF));
  outp((port + 1) & 0xFFFF, static_cast<int>((value >> 8) & 0xFF));
  return value;
}

void _disable() {
  CpuContext& c = Ctx();
  if (!c.iflag) return;
  Current().Acquire();
  c.cliHold = true;
  c.iflag = false;
}

void _enable() {
  CpuContext& c = Ctx();
  if (c.iflag) return;
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  c.iflag = true;
  if (c.cliHold) {
    c.cliHold = false;
    m.Release();
  }
  m.Boundary();
}

unsigned SaveFlags() { return Ctx().iflag ? kInterruptFlag : 0; }

void RestoreFlags(unsigned flags) {
  if (flags & kInterruptFlag) {
    _enable();
  } else {
    _disable();
  }
}

bool InterruptsEnabled() { return Ctx().iflag; }

CpuLock::CpuLock() : machine_(&Current()) { static_cast<Machine::Impl*>(machine_)->Acquire(); }
CpuLock::~CpuLock() { static_cast<Machine::Impl*>(machine_)->Release(); }

InterruptHandler _dos_getvect(unsigned intno) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  return m.vectors[intno & 0xFF];
}

void _dos_setvect(unsigned intno, InterruptHandler handler) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.vectors[intno & 0xFF] = handler ? handler : &NoHandler;
}

void CallInterrupt(InterruptHandler handler) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.RunHandler(handler);
  m.DeliverPending();
}

DWORD BiosTickCount() {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  return m.ReadDword(kBiosTickAddress);
}

DWORD BiosReadClock(BYTE* midnight) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  if (midnight) *midnight = m.ram[kBiosMidnightAddress];
  m.ram[kBiosMidnightAddress] = 0;
  return m.ReadDword(kBiosTickAddress);
}

void Poll() {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.Boundary();
}

void Idle() { Current().Idle(); }

std::uint64_t Now() {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  return m.simTime;
}

}  // namespace pc
