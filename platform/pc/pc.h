// The simulated PC under the serial tools: 8250-family UARTs at their I/O
// ports, the two 8259 interrupt controllers, the interrupt vector table,
// the BIOS tick at 0040:006C, physical memory with board memory windows,
// and selectors over that memory and over the program's own memory.
//
// Execution model
// ---------------
// There is one machine per process (the one last constructed, or an empty
// default one) and it has one CPU. Code "runs on the CPU" while it holds the
// CPU lock; every function below takes it for its own duration, so the
// machine's state is never seen half-changed from another thread.
//
// Interrupts are delivered synchronously on the thread that is on the CPU,
// at instruction boundaries: before and after every port access, when the
// interrupt flag is set again (_enable, RestoreFlags), and in Poll and Idle.
// At a boundary outside any handler the machine first lets simulated time
// catch up with the kernel clock, processing device events (a frame
// finished on a wire, a BIOS tick, a character timeout) one at a time in
// time order, and after each one, if the interrupt flag is set, the
// controllers hand the highest deliverable request to its vector's handler,
// which is called as an interrupt service routine: with the flag clear, on
// the current stack, returning like IRET (the flag as it was before). A
// handler may set the flag to let higher-priority lines nest, exactly as on
// the real machine; the line itself stays blocked until the handler's end
// of interrupt. A handler's own code takes no simulated time: its port
// accesses deliver nested interrupts but do not move time on; a handler
// that waits for the hardware calls Idle, which moves time on by one event.
//
// The interrupt flag belongs to the thread (it is part of a task's saved
// flags). While a thread has it clear it also keeps the CPU, so _disable
// ... _enable excludes every handler on every thread; a handler keeps the
// CPU from entry to return, even after it sets the flag.
//
// Busy-waits must yield to the simulation: every loop that waits for the
// hardware or for the BIOS tick (at task level or in a handler) calls Idle()
// once per round. Idle processes what is due and, when nothing happened:
// with a ManualClock installed it moves that clock on to the next device
// event (so waits and 115200 bit/s transfers take no real time; while a
// pseudo-terminal's peer has been sending lately and the UART waits for
// more, it first waits up to 2 ms of real time for it); with the real clock
// it blocks in ppoll() on the pseudo-terminals and until the next event,
// releasing the CPU while it blocks (at task level with the flag set), so
// no core is spun.
//
// Optionally a service thread (Machine::StartService) runs interrupts while
// no thread is on the CPU, so that data keep moving while a program sits in
// its message loop. Code that shares state with its handlers then holds a
// CpuLock for the length of each call into it (handlers then run only at
// that code's own boundaries and Idle calls, as they would on one CPU).
//
// Time and rates: a character takes 10 bit times at the rate of the
// divisor latch (1.8432 MHz / 16 / divisor). Simulated time follows the
// installed kernel clock by its increments, in nanoseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <chrono>
#include <string>

#include "platform/kernel/windef.h"

namespace pc {

// A handler in the interrupt vector table: a plain function, called as an
// interrupt (flag clear on entry, restored at return).
using InterruptHandler = void (*)();

// ---- Port I/O. Unassigned ports read 0xFF and ignore writes. Word access
// is two byte cycles, low byte at port, high byte at port + 1.
int inp(unsigned port);
unsigned inpw(unsigned port);
int outp(unsigned port, int value);                  // returns value
unsigned outpw(unsigned port, unsigned value);       // returns value

// ---- The interrupt flag. CLI/STI semantics: not counted; nest with
// SaveFlags/RestoreFlags or InterruptGuard.
void _disable();
void _enable();
inline constexpr unsigned kInterruptFlag = 0x0200;  // IF in FLAGS
unsigned SaveFlags();              // kInterruptFlag when set, else 0
void RestoreFlags(unsigned flags);
bool InterruptsEnabled();

// Clears the flag for its scope and restores it at the end.
class InterruptGuard {
 public:
  InterruptGuard() : flags_(SaveFlags()) { _disable(); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  ~InterruptGuard() { RestoreFlags(flags_); }

 private:
  unsigned flags_;
};

// Holds the CPU for its scope (recursive). Idle at task level releases it
// while blocking and takes it back.
class CpuLock {
 public:
  CpuLock();
  CpuLock(const CpuLock&) = delete;
  CpuLock& operator=(const CpuLock&) = delete;
  ~CpuLock();

 private:
  void* machine_;
};

// ---- The interrupt vector table (DOS functions 0x35 and 0x25). Vectors
// 0x08-0x0F are lines 0-7, 0x70-0x77 lines 8-15 (as the BIOS programs the
// controllers). The defaults: vector 8 is the BIOS tick (count, midnight
// flag, INT 0x1C, end of interrupt); 0x1C does nothing; the other line
// vectors send end of interrupt to their controller(s); the rest do
// nothing.
InterruptHandler _dos_getvect(unsigned intno);
void _dos_setvect(unsigned intno, InterruptHandler handler);
// Calls handler as an interrupt from within code (PUSHF; CLI; CALL FAR), as
// a handler does when it passes an interrupt on to the previous vector.
void CallInterrupt(InterruptHandler handler);
// The vector number of interrupt line 0-15.
constexpr unsigned LineVector(unsigned line) { return line < 8 ? 0x08 + line : 0x70 + (line - 8); }

// Controller ports (the driver writes 0x20 to a command port for a
// non-specific end of interrupt and reads/writes the mask ports).
inline constexpr unsigned kMasterCommand = 0x20;
inline constexpr unsigned kMasterMask = 0x21;
inline constexpr unsigned kSlaveCommand = 0xA0;
inline constexpr unsigned kSlaveMask = 0xA1;

// ---- The BIOS tick: the 32-bit count at 0040:006C, advanced by the BIOS
// handler of interrupt 8 at 1573040 (0x1800B0) ticks a day (about 18.2 a
// second); when it reaches that figure it is set to 0 and the midnight flag
// at 0040:0070 is set.
inline constexpr DWORD kTicksPerDay = 0x1800B0;
inline constexpr DWORD kBiosTickAddress = 0x0046C;     // linear
inline constexpr DWORD kBiosMidnightAddress = 0x00470;  // linear
DWORD BiosTickCount();   // reads 0040:006C
// INT 0x1A function 0: the count and the midnight flag, which it clears.
DWORD BiosReadClock(BYTE* midnight);

// ---- Processing. Poll: catch up with the clock and deliver what is
// pending, never blocking. Idle: Poll, and when nothing happened wait for
// the next event (see above). With the flag clear both process device
// events but deliver nothing.
void Poll();
void Idle();
// The machine's simulated time in nanoseconds.
std::uint64_t Now();

// ---- Physical memory: 1 MB plus 64 KB of RAM, overlaid by board memory
// windows. The address of length bytes at linear, or nullptr when the range
// is not inside one RAM or window region.
BYTE* PhysicalPointer(DWORD linear, DWORD length);

// ---- Selectors: up to 8191 of them, each with a base and a limit (the
// highest valid offset). A selector made by AllocSelector addresses
// physical memory from its base; one made by HostSelector addresses a block
// of the program's own memory.
// The address of length bytes at offset in selector, or nullptr when the
// selector is not in use or the range passes its limit.
BYTE* SelectorPointer(WORD selector, DWORD offset, DWORD length);
// A far address (selector in the high word, offset in the low word).
inline BYTE* FarPointer(DWORD far, DWORD length) {
  return SelectorPointer(HIWORD(far), LOWORD(far), length);
}
// A selector for size bytes of the program's memory at base (base 0, limit
// size - 1); 0 when size is 0 or above 0x10000 or no selector is free.
// Released with FreeSelector.
WORD HostSelector(void* base, DWORD size);

// ---- Devices other than the UARTs (boards, recorders in tests). Times are
// the machine's nanoseconds.
inline constexpr std::uint64_t kNever = ~std::uint64_t{0};
class Device {
 public:
  virtual ~Device() = default;
  virtual BYTE In(WORD port) = 0;
  virtual void Out(WORD port, BYTE value) = 0;
  // The earliest time at which Run has work, kNever when none. Work that
  // In or Out schedule lies after Now(); what is due at once they do
  // themselves.
  virtual std::uint64_t NextEvent() const { return kNever; }
  // Does the work due at now (no handler is called from here).
  virtual void Run(std::uint64_t now) { (void)now; }
  // The level the device drives on its interrupt line.
  virtual bool InterruptLine() const { return false; }
};

enum class UartType { k8250, k16450, k16550, k16550A };

// ---- What the machine is besides its devices: the system bus and the
// processor model.
enum class Bus { kIsa, kMicroChannel };
enum class Processor { k8086, k80286, k80386, k80486 };

// INT 15h function C4h, subfunction 0 (Programmable Option Select): true
// when the call succeeds (carry clear), which only Micro Channel machines
// answer; ISA BIOSes return with carry set.
bool BiosOptionSelect();
// POPF then PUSHF: the FLAGS the processor keeps of value. On the
// 8088/8086 bits 12-15 always read 1; on the 80286 in real mode they always
// read 0; from the 80386 on bits 12-14 are kept and bit 15 reads 0. Bit 1
// always reads 1.
WORD FlagsRoundTrip(WORD value);
// POPFD then PUSHFD (80386 and later; earlier processors keep only the
// low 16 bits, as FlagsRoundTrip). The 80386 cannot set the alignment-check
// bit 18 (0x40000); the 80486 can.
DWORD EflagsRoundTrip(DWORD value);
inline constexpr DWORD kAlignmentCheckFlag = 0x40000;
// DOS function 0x33: subfunction 0 answers the Ctrl+Break checking flag,
// subfunction 1 sets it to value (0 or 1) and answers it; other
// subfunctions answer 0xFF (AL on an unknown subfunction). Off at start.
BYTE DosBreakCheck(BYTE subfunction, BYTE value);

// A pseudo-terminal wire. On a new pair the slave side is put in raw mode
// and kept open by the machine (so the master never sees a hang-up); a
// program opens SlavePath and talks to the simulated port. A given terminal
// (such as one side of a pair that another program made) is put in raw
// mode and read and written directly; whoever holds its other side talks to
// the port. The wire reads up to 256
// characters ahead, but the UART takes a character only when its receiver
// has room, so the simulation never overruns; when the peer does not read,
// the transmitter waits. A pseudo-terminal carries no break.
class Pty {
 public:
  virtual ~Pty() = default;
  // The path a program opens to reach the port; empty on a given terminal.
  virtual const std::string& SlavePath() const = 0;
  // The descriptor the wire reads and writes.
  virtual int MasterFd() const = 0;
  // The modem inputs the port sees, in modem-status layout (0x10 CTS, 0x20
  // DSR, 0x40 ring, 0x80 DCD); initially CTS, DSR and DCD on.
  virtual void SetModemLines(BYTE lines) = 0;
  // The port's DTR (0x01) and RTS (0x02) as they reach the wire.
  virtual BYTE ModemOutputs() const = 0;
  // The real time that output waits after input from the program, as on a
  // real line (0, the default: none). Some programs empty their input
  // right after each answer and lose a reply that comes back sooner.
  virtual void SetTurnaround(std::chrono::microseconds t) = 0;
  // A new pair's slave is held open here, so that the master sees no
  // hang-up before a program has opened it (or between programs). Once
  // the one program that will use it has, this lets go of it: when that
  // program goes, the master reads as hung up. No effect on a given
  // terminal, or when already let go.
  virtual void ReleaseSlave() = 0;
  // Lets go of the slave as ReleaseSlave does, as soon as the wire has read
  // input from it (at once when it has read some already). The machine
  // takes a program's first bytes at whatever step it reads the terminal,
  // so only the wire can tell that the program has opened its side.
  virtual void ReleaseSlaveOnInput() = 0;
  // The program at the other side sits behind a line paced in real time
  // (off, the default: the terminal itself is the line). Its characters
  // have crossed that line by the time they reach the terminal, but a
  // terminal hands them over in bursts, whenever the program (or a relay
  // between) gets the processor; taken at the port's own rate after such
  // a burst, they would lag the line for as long as it keeps streaming,
  // and every answer with them. On, the port takes waiting characters at
  // twice its rate until it has taken what its line could have carried
  // since (never more than the wire's read-ahead beyond that).
  virtual void SetPacedPeer(bool on) = 0;
};

// The machine. Constructing one installs it for the process; destruction
// puts the previous one back. Set-up errors (overlapping ports, a line
// above 15, a port without a UART) throw std::invalid_argument; a
// pseudo-terminal that cannot be made throws std::system_error.
class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // A UART of type at base..base+7, driving interrupt line irq (0-15; bus
  // line 2 arrives at line 9, whose BIOS handler acknowledges the slave
  // and runs vector 0x0A, as on the AT). Power-on state: divisor 12, line
  // control 0x03, everything else 0, no wire (transmitted characters are
  // lost, modem inputs off).
  void AddUart(WORD base, int irq, UartType type);
  // Wires; attaching replaces the port's previous wire. AttachPty makes a
  // new pseudo-terminal pair, or with a path opens that terminal.
  Pty& AttachPty(WORD base, const std::string& path = {});
  // TX->RX, RTS->CTS, DTR->DSR+DCD both ways. Different speeds or framing
  // give framing errors, different parity gives parity errors.
  void AttachNullModem(WORD baseA, WORD baseB);
  // A loopback plug: the port wired to itself as above.
  void AttachLoopback(WORD base);

  // Another device at ports first..first+count-1 on line irq (-1: none;
  // 2 as for AddUart).
  Device& AddDevice(std::unique_ptr<Device> device, WORD first, WORD count, int irq);
  // A board memory window over bytes (which the caller keeps alive until
  // UnmapMemory or the machine's end) at linear.
  void MapMemory(DWORD linear, std::span<BYTE> bytes);
  void UnmapMemory(DWORD linear);

  // The bus and the processor (ISA 80486 until set).
  void SetBus(Bus bus);
  void SetProcessor(Processor processor);
  // A display adapter register block at first..first+count-1: every port
  // a latch that reads back what was last written to it (0 at start), on
  // no interrupt line.
  void AddDisplayLatch(WORD first, WORD count);

  // Sets the count at 0040:006C (below kTicksPerDay) and clears the
  // midnight flag.
  void SetBiosTickCount(DWORD ticks);
  // While set, AllocSelector and FreeSelector fail.
  void SetSelectorFailure(bool fail);

  // The service thread of the execution model (above); stopped at the
  // machine's end at the latest.
  void StartService();
  void StopService();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  Machine* previous_ = nullptr;
};

}  // namespace pc

// KERNEL's selector functions over the machine's selectors.
// AllocSelector(0) makes a selector with base 0 and limit 0; with a
// selector in use it copies that one. 0 on failure.
WORD AllocSelector(WORD uSelector);
// 0 on success, the selector when it was not in use (or freeing fails).
WORD FreeSelector(WORD uSelector);
DWORD GetSelectorBase(WORD uSelector);
DWORD GetSelectorLimit(WORD uSelector);
// Both return the selector, or 0 when it is not in use (or is a
// HostSelector, whose base and limit are fixed).
WORD SetSelectorBase(WORD uSelector, DWORD dwBase);
WORD SetSelectorLimit(WORD uSelector, DWORD dwLimit);
