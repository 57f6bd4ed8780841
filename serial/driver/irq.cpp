/*
 * Connects the driver to the interrupt lines and the clock, and runs the work that hangs on them.
 * TakeLine puts a port on its line's chain and hooks the vector for the first one; an interrupt
 * then goes through IrqEntry to the board code of each port on the chain. On the way out
 * UnlinkFromLine empties the chain, ReleaseLine restores vector and mask, and DropLine frees the
 * map entry, which needs the flags ReleaseLine clears. The clock is hooked while lines are held,
 * and each tick drives the board timers and line watches, both drawn from fixed pools.
 */
#include "serial/driver/irq_impl.h"

#include <array>
#include <utility>

#include "serial/driver/xfer_impl.h"

namespace portdrv {

namespace {

constexpr BYTE kEndOfInterrupt = 0x20;
constexpr unsigned kClockVector = 0x08;

unsigned MaskPort(WORD line) { return line < 8 ? pc::kMasterMask : pc::kSlaveMask; }
BYTE LineBit(WORD line) { return static_cast<BYTE>(1u << (line & 7)); }

void IrqEntry(WORD line);

// An interrupt handler receives no argument, so every line gets its own function with the line
// number built in.
template <std::size_t... N>
constexpr std::array<pc::InterruptHandler, kLines> MakeEntries(std::index_sequence<N...>) {
  return {+[] { IrqEntry(N); }...};
}
constexpr auto kEntries = MakeEntries(std::make_index_sequence<kLines>{});

// Services every port on the line's chain, pass after pass while a pass
// reports more work (IRQ_WORK), then has the first port's board end the
// interrupt. Answers whether any port claimed it; when none did, interrupts
// are left disabled.
bool ServicePasses(IrqRecord& irq, PortRecord& first) {
  for (;;) {
    for (PortRecord* p = RecordAt(irq.firstPort); p; p = RecordAt(p->nextOnLine))
      Board(*p).ServiceInterrupt(*p, irq);
    // IrqEntry clears this flag before the first pass and nothing here clears it between passes,
    // so one claim is enough for the whole interrupt.
    if (!(irq.flags & IRQ_CLAIMED)) {
      Board(first).InterruptEnd(first);
      pc::_disable();
      return false;
    }
    if (irq.flags & IRQ_WORK) {
      // Cleared so that the next pass has to report work afresh; left set, the loop would not end.
      irq.flags &= static_cast<WORD>(~IRQ_WORK);
      continue;
    }
    Board(first).InterruptEnd(first);
    return true;
  }
}

void Acknowledge(WORD line) {
  pc::_disable();
  if (line >= 8) pc::outp(pc::kSlaveCommand, kEndOfInterrupt);
  pc::outp(pc::kMasterCommand, kEndOfInterrupt);
}

void IrqEntry(WORD line) {
  DriverState& s = State();
  IrqRecord* irq = s.lineMap[line];
  if (!irq) {
    Acknowledge(line);
    return;
  }
  ++irq->taken;
  PortRecord* first = RecordAt(irq->firstPort);
  if (first) {
    pc::_enable();
    irq->flags &= static_cast<WORD>(~(IRQ_CLAIMED | IRQ_WORK));
    Board(*first).InterruptBegin(*first);
    if (ServicePasses(*irq, *first)) {
      Acknowledge(line);
      return;
    }
  }
  // Reached when the chain is empty or no port claimed the interrupt. The previous owner is then
  // left to acknowledge it, hence the return without Acknowledge.
  if ((irq->flags & IRQ_PASS_ON) && s.previousVector[line]) {
    ++irq->passedOn;
    pc::CallInterrupt(s.previousVector[line]);
    return;
  }
  ++irq->unclaimed;
  Acknowledge(line);
}

void RunBoardTimers() {
  for (BoardTimer* t = State().activeTimers; t; t = t->next) {
    // A period of 9 runs the routine on every ninth tick. The walk reads t->next after the routine
    // returns, so a routine must leave its own timer on the list.
    if (--t->countdown == 0) {
      t->routine();
      t->countdown = t->period;
    }
  }
}

// Unlinks node from list (interrupts disabled) and returns it to the pool;
// false when node was not on the list.
template <class T>
bool Unlink(T*& list, T*& freeList, T* node) {
  pc::InterruptGuard guard;
  // Walks the links themselves, so removing the head needs no special case.
  for (T** at = &list; *at; at = &(*at)->next) {
    if (*at == node) {
      *at = node->next;
      node->next = freeList;
      freeList = node;
      return true;
    }
  }
  return false;
}

// Reports the watch, then retires it to the pool unless RaiseEvent answers non-zero. That answer
// becomes the new countdown: 18 means a report in 18 ticks, or sooner if the condition holds.
void FireWatch(LineWatch& w) {
  DriverState& s = State();
  PortRecord& r = *w.record;
  if (r.flags & PF_EV_WATCH) {
    const WORD result = RaiseEvent(r, HIBYTE(w.code), static_cast<BYTE>(w.code & 1), 0);
    if (result != 0) {
      w.countdown = result;
      w.code &= static_cast<WORD>(~1u);
      return;
    }
  }
  Unlink(s.activeWatches, s.freeWatches, &w);
}

void RunLineWatches() {
  LineWatch* next = nullptr;
  for (LineWatch* w = State().activeWatches; w; w = next) {
    // Read before firing, because FireWatch may move w to the free list and change its link.
    next = w->next;
    if (w->condition(*w->record)) {
      w->code |= 1;
      FireWatch(*w);
    } else if (--w->countdown == 0) {
      FireWatch(*w);
    }
  }
}

void TimerTick() {
  DriverState& s = State();
  if (s.savedClock) pc::CallInterrupt(s.savedClock);
  // Testing and setting clockBusy must not be interrupted. A tick that arrives while an earlier
  // one is still working runs the previous clock handler and skips the countdowns.
  pc::_disable();
  if (s.clockBusy) return;
  s.clockBusy = true;
  pc::_enable();
  RunBoardTimers();
  RunLineWatches();
  s.clockBusy = false;
}

// Watch conditions on the last-seen modem status and the ring counts.
template <BYTE Bit, bool On>
bool ModemLine(const PortRecord& r) {
  return ((r.modemStatus & Bit) != 0) == On;
}
bool TxEmpty(const PortRecord& r) { return r.txCount == 0; }
bool TxNotEmpty(const PortRecord& r) { return r.txCount != 0; }
bool RxEmpty(const PortRecord& r) { return r.rxCount == 0; }
bool RxNotEmpty(const PortRecord& r) { return r.rxCount != 0; }
bool Never(const PortRecord&) { return false; }

// The order is part of the interface: the index is the caller's function number and also the
// offset from EV_WATCH_FIRST, so function 8 is TxEmpty.
constexpr bool (*kConditions[])(const PortRecord&) = {
    &ModemLine<0x80, true>, &ModemLine<0x80, false>, &ModemLine<0x10, true>,
    &ModemLine<0x10, false>, &ModemLine<0x20, true>, &ModemLine<0x20, false>,
    &ModemLine<0x40, true>, &ModemLine<0x40, false>, &TxEmpty, &TxNotEmpty, &RxEmpty,
    &RxNotEmpty};

}  // namespace

pc::InterruptHandler LineEntry(WORD line) { return kEntries[line]; }

WORD TakeLine(PortRecord& record) {
  DriverState& s = State();
  const WORD line = record.line;
  IrqRecord* irq = s.lineMap[line];
  if (!irq) {
    // The map is searched as well as the flag, because a record mapped here does not get
    // IRQ_IN_USE from this function.
    for (IrqRecord& candidate : s.data.irqs) {
      bool mapped = false;
      for (IrqRecord* m : s.lineMap) mapped = mapped || m == &candidate;
      if (!(candidate.flags & IRQ_IN_USE) && !mapped) {
        irq = &candidate;
        break;
      }
    }
    if (!irq) return SER_ERR_LINE;
    *irq = IrqRecord{};
    irq->line = line;
    irq->entry = line;
    irq->previousVector = pc::LineVector(line);
    s.lineMap[line] = irq;
    if (s.linesTaken == 0) InstallClockHook();
    ++s.linesTaken;
    // Decided by the port that creates the line's record; ports joining later do not change it.
    if (record.options & OPT_PASS_ON) irq->flags |= IRQ_PASS_ON;
  }
  const bool wasEmpty = irq->firstPort == 0;
  record.nextOnLine = irq->firstPort;
  // The newest port becomes the head, so its board is the one whose InterruptBegin and
  // InterruptEnd are called.
  irq->firstPort = NearAddress(&record);
  record.irqRecord = FarAddress(irq);
  if (wasEmpty) {
    pc::InterruptGuard guard;
    s.previousVector[line] = pc::_dos_getvect(pc::LineVector(line));
    pc::_dos_setvect(pc::LineVector(line), LineEntry(line));
    // Remembers how the line was found, so that ReleaseLine can put the mask back.
    const bool enabled = !(pc::inp(MaskPort(line)) & LineBit(line));
    BYTE& bits = s.enableBits[line < 8 ? 0 : 1];
    bits = static_cast<BYTE>(enabled ? bits | LineBit(line) : bits & ~LineBit(line));
  }
  return SER_OK;
}

void EnableLine(WORD line) {
  pc::InterruptGuard guard;
  const unsigned port = MaskPort(line);
  pc::outp(port, pc::inp(port) & ~LineBit(line));
}

void ReleaseLine(IrqRecord& irq) {
  DriverState& s = State();
  const WORD line = irq.line;
  pc::InterruptGuard guard;
  irq.flags = 0;
  if (s.previousVector[line]) pc::_dos_setvect(pc::LineVector(line), s.previousVector[line]);
  s.previousVector[line] = nullptr;
  const unsigned port = MaskPort(line);
  const bool wasEnabled = s.enableBits[line < 8 ? 0 : 1] & LineBit(line);
  const int mask = pc::inp(port);
  pc::outp(port, wasEnabled ? mask & ~LineBit(line) : mask | LineBit(line));
}

void DropLine(IrqRecord& irq) {
  DriverState& s = State();
  if (irq.flags & IRQ_IN_USE) return;
  // The map must still point to this very record, or a stale one could unmap a line that now
  // belongs to another.
  if (irq.line < kLines && s.lineMap[irq.line] == &irq) {
    s.lineMap[irq.line] = nullptr;
    if (s.linesTaken > 0 && --s.linesTaken == 0) RemoveClockHook();
  }
}

bool InLineChain(const IrqRecord& irq, const PortRecord& record) {
  for (const PortRecord* p = RecordAt(irq.firstPort); p; p = RecordAt(p->nextOnLine))
    if (p == &record) return true;
  return false;
}

void UnlinkFromLine(IrqRecord& irq, PortRecord& record) {
  const WORD self = NearAddress(&record);
  WORD* at = &irq.firstPort;
  while (*at != 0 && *at != self) at = &RecordAt(*at)->nextOnLine;
  // Emptying the chain sets firstPort to 0, which makes the next TakeLine hook the vector again.
  if (*at == self) *at = record.nextOnLine;
  record.nextOnLine = 0;
}

void InstallClockHook() {
  DriverState& s = State();
  pc::InterruptGuard guard;
  if (s.savedClock) return;
  s.savedClock = pc::_dos_getvect(kClockVector);
  pc::_dos_setvect(kClockVector, &TimerTick);
}

void RemoveClockHook() {
  DriverState& s = State();
  pc::InterruptGuard guard;
  // If someone hooked the clock after us, restoring our saved vector would cut them out. The hook
  // then stays, and savedClock is kept so that TimerTick goes on chaining and InstallClockHook
  // does not hook twice.
  if (!s.savedClock || pc::_dos_getvect(kClockVector) != &TimerTick) return;
  pc::_dos_setvect(kClockVector, s.savedClock);
  s.savedClock = nullptr;
}

// The handle is the timer's index, so 0 is valid and only -1 means failure: no free timer or no
// routine.
int AddBoardTimer(WORD period, void (*routine)()) {
  DriverState& s = State();
  pc::InterruptGuard guard;
  BoardTimer* t = s.freeTimers;
  if (!t || !routine) return -1;
  s.freeTimers = t->next;
  t->countdown = period;
  t->period = period;
  t->routine = routine;
  t->next = s.activeTimers;
  s.activeTimers = t;
  return static_cast<int>(t - s.timers);
}

bool RemoveBoardTimer(int handle) {
  DriverState& s = State();
  if (handle < 0 || handle >= kBoardTimers) return false;
  return Unlink(s.activeTimers, s.freeTimers, &s.timers[handle]);
}

WORD AddLineWatch(PortRecord& record, WORD function, WORD countdown) {
  DriverState& s = State();
  pc::InterruptGuard guard;
  LineWatch* w = s.freeWatches;
  if (!w) return SER_ERR_NO_WATCH;
  s.freeWatches = w->next;
  // Numbers from 12 up match no condition and make a plain delay, which ends by countdown alone.
  const bool delay = function >= std::size(kConditions);
  w->countdown = countdown;
  w->code = static_cast<WORD>((delay ? EV_WATCH_LAST : EV_WATCH_FIRST + function) << 8);
  w->record = &record;
  w->condition = delay ? &Never : kConditions[function];
  w->next = s.activeWatches;
  s.activeWatches = w;
  return SER_OK;
}

// A watch holds a pointer to its record, so its watches must go before the record is given to
// another port.
void RemoveLineWatches(const PortRecord& record) {
  DriverState& s = State();
  pc::InterruptGuard guard;
  LineWatch* next = nullptr;
  for (LineWatch* w = s.activeWatches; w; w = next) {
    next = w->next;
    if (w->record == &record) Unlink(s.activeWatches, s.freeWatches, w);
  }
}

}  // namespace portdrv
