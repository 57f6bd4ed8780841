/*
 * Gives driver code the processor-level calls of a PC, carried out on the current machine. Most of
 * them take a Hold on it for their duration; a port access then brings the machine up to date,
 * touches the port and delivers pending interrupts before it returns. The interrupt flag lives in
 * the caller's CpuContext, and clearing it keeps the CPU acquired until it is set again.
 */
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
  m.CatchUp(hold.c);
  const BYTE v = m.PortIn(static_cast<WORD>(port));
  m.DeliverPending(hold.c);
  return v;
}

int outp(unsigned port, int value) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.CatchUp(hold.c);
  m.PortOut(static_cast<WORD>(port), static_cast<BYTE>(value));
  m.DeliverPending(hold.c);
  return value;
}

unsigned inpw(unsigned port) {
  // Two separate byte accesses, low port first, so an interrupt handler can run between the
  // halves. The high half of port 0xFFFF is port 0.
  const unsigned lo = static_cast<unsigned>(inp(port));
  return lo | (static_cast<unsigned>(inp((port + 1) & 0xFFFF)) << 8);
}

unsigned outpw(unsigned port, unsigned value) {
  outp(port, static_cast<int>(value & 0xFF));
  outp((port + 1) & 0xFFFF, static_cast<int>((value >> 8) & 0xFF));
  return value;
}

void _disable() {
  Machine::Impl& m = Current();
  CpuContext& c = m.Context();
  // A second acquire would stay unmatched, because _enable gives back just one.
  if (!c.iflag) return;
  m.Acquire(c);
  c.cliHold = true;
  c.iflag = false;
}

void _enable() {
  Machine::Impl& m = Current();
  CpuContext& c = m.Context();
  if (c.iflag) return;
  // The Hold is taken before the older acquire is released, so the CPU is not let go before
  // Boundary has run. cliHold is false when RunHandler cleared the flag, and then there is nothing
  // to release.
  Machine::Impl::Hold hold(m, c);
  c.iflag = true;
  if (c.cliHold) {
    c.cliHold = false;
    m.Release(c);
  }
  m.Boundary(c);
}

unsigned SaveFlags() { return Current().Context().iflag ? kInterruptFlag : 0; }

void RestoreFlags(unsigned flags) {
  if (flags & kInterruptFlag) {
    _enable();
  } else {
    _disable();
  }
}

bool InterruptsEnabled() { return Current().Context().iflag; }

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
  // Null is stored as NoHandler, which keeps every entry callable.
  m.vectors[intno & 0xFF] = handler ? handler : &NoHandler;
}

void CallInterrupt(InterruptHandler handler) {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.RunHandler(handler, hold.c);
  m.DeliverPending(hold.c);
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
  // Reading clears the flag, even with a null pointer, so one midnight is reported to one caller.
  m.ram[kBiosMidnightAddress] = 0;
  return m.ReadDword(kBiosTickAddress);
}

void Poll() {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  m.Boundary(hold.c);
}

void Idle() {
  Machine::Impl& m = Current();
  m.Idle(m.Context());
}

std::uint64_t Now() {
  Machine::Impl& m = Current();
  Machine::Impl::Hold hold(m);
  return m.simTime;
}

}  // namespace pc
