/*
 * Runs the simulated PC: it follows the current kernel clock, works off timer and device events in
 * time order and turns device outputs into handler calls on the calling thread. In Advance,
 * ClockTarget sets the goal, NextEvent finds the earliest event and Process runs it, feeds the
 * interrupt controllers and calls the handlers. Port accesses take a shorter way that refreshes
 * only the lines they can change. Idle and the service thread wait for the next event or for a
 * terminal. The steps in Impl rely on their caller holding the machine's CPU.
 */
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/pc/machine_impl.h"

namespace pc {

using detail::Ctx;
using detail::CpuContext;
using detail::Current;
using detail::Due;
using detail::NoHandler;
using detail::kHalfTick;
using detail::kMaxTickCatchUp;
using detail::kMaxWaitNs;
using detail::kTickDenominator;
using detail::kTickNumerator;

namespace {

std::uint64_t SteadyNs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

int LineOfIrq(int irq) { return irq == 2 ? 9 : irq; }  // the AT wires bus line 2 to line 9

std::atomic<Machine*>& Installed() {
  // A function static is built on first use, so a Machine created during static initialisation
  // finds it ready.
  static std::atomic<Machine*> installed{nullptr};
  return installed;
}

// ---- The BIOS's handlers.

void BiosTimerHandler() {
  Machine::Impl& m = Current();
  // The count moves before the hook on 0x1C is called, so the hook sees the new tick. The
  // acknowledgment comes last and keeps the controller from offering the timer line again
  // meanwhile.
  m.BiosTick();
  CallInterrupt(m.vectors[0x1C]);
  outp(kMasterCommand, 0x20);
}

template <unsigned Line>
void EndOfInterruptHandler() {
  if (Line >= 8) outp(kSlaveCommand, 0x20);
  outp(kMasterCommand, 0x20);
}

// The AT BIOS's line 9: acknowledge the slave, then run the handler of bus
// line 2 (vector 0x0A), which acknowledges the master.
void Line9Handler() {
  outp(kSlaveCommand, 0x20);
  CallInterrupt(_dos_getvect(0x0A));
}

template <unsigned... Lines>
void SetLineDefaults(std::array<InterruptHandler, 256>& v, std::integer_sequence<unsigned, Lines...>) {
  ((v[LineVector(Lines)] = &EndOfInterruptHandler<Lines>), ...);
}

}  // namespace

namespace detail {

void NoHandler() {}

CpuContext& Ctx() {
  thread_local CpuContext context;
  return context;
}

Machine::Impl& Current() {
  if (Machine* m = Installed().load()) return m->impl();
  static Machine::Impl fallback;  // a PC with nothing but the controllers and the timer
  return fallback;
}

}  // namespace detail

Machine::Impl::Impl() {
  vectors.fill(&NoHandler);
  SetLineDefaults(vectors, std::make_integer_sequence<unsigned, 16>{});
  // These two replace entries that SetLineDefaults has just filled, so they have to come after it.
  vectors[0x08] = &BiosTimerHandler;
  vectors[0x71] = &Line9Handler;
  // The count starts at the time of day.
  const time_t now = static_cast<time_t>(kernel::CurrentTimeSeconds());
  tm local{};
  localtime_r(&now, &local);
  const std::uint64_t seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
  // Multiplying first keeps the fraction: noon, 43200 seconds, gives half of kTicksPerDay. The
  // remainder turns a leap second at the end of the day, 86400, into 0.
  WriteDword(kBiosTickAddress, static_cast<DWORD>(seconds * kTicksPerDay / 86400 % kTicksPerDay));
  ClockTarget();  // simulated time starts now
}

Machine::Impl::~Impl() {
  if (wakeFd >= 0) close(wakeFd);
}

// ---- Time.

Machine::Impl::ClockKind Machine::Impl::KindOf(kernel::Clock& clock) {
  const std::type_info* type = &typeid(clock);
  // The casts are repeated only when the clock's dynamic type changes. The static_cast below
  // relies on this, since kindManual then holds for the clock at hand.
  if (type != kindType) {
    kindType = type;
    kindSystem = dynamic_cast<const kernel::SystemClock*>(&clock) != nullptr;
    kindManual = dynamic_cast<const kernel::ManualClock*>(&clock) != nullptr;
  }
  return ClockKind{kindSystem, kindManual ? static_cast<kernel::ManualClock*>(&clock) : nullptr};
}

std::uint64_t Machine::Impl::ClockTarget() {
  kernel::Clock& clock = kernel::CurrentClock();
  // The system clock is read in full resolution; others in milliseconds.
  const std::uint64_t raw = KindOf(clock).system ? SteadyNs() : clock.Milliseconds() * 1'000'000ULL;
  // Only differences count: a reading that goes from 5000 to 8000 moves target by 3000. A new
  // clock, or one that has gone back, adds nothing and just becomes the new reference, so target
  // never falls.
  if (&clock != refClock || raw < refRaw) {
    refClock = &clock;  // another clock: follow its increments from here
  } else {
    target += raw - refRaw;
  }
  refRaw = raw;
  return target;
}

Due Machine::Impl::NextEvent() const {
  // Slot -1 stands for the timer. The strict comparison below lets the timer win a tie, and after
  // it the device with the lower index.
  Due due{-1, NextTick()};
  if (timerHigh) due.at = std::min(due.at, timerFall);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::uint64_t t = devices[i].device->NextEvent();
    if (t < due.at) due = Due{static_cast<int>(i), t};
  }
  return due;
}

void Machine::Impl::RunTimer(std::uint64_t now) {
  // The end of the pulse is an event of its own. The line has to fall before the next tick so that
  // the controller gets a new rising edge.
  if (timerHigh && timerFall <= now) {
    timerHigh = false;
    timerFall = kNever;
    return;
  }
  ++tickIndex;
  timerHigh = true;
  timerFall = now + kHalfTick;
  // kTickDenominator ticks last exactly kTickNumerator nanoseconds, so moving both into the base
  // shifts no later tick.
  if (tickIndex >= kTickDenominator) {  // keep the products small
    tickBase += kTickNumerator;
    tickIndex -= kTickDenominator;
  }
}

void Machine::Impl::SkipTicks(std::uint64_t goal) {
  // A short delay is left to the normal loop, which calls the handlers for each tick. From
  // kMaxTickCatchUp ticks on, the BIOS count is corrected in one go and no handler runs for the
  // ticks skipped.
  if (goal < NextTick() || (goal - NextTick()) / (kTickNumerator / kTickDenominator) < kMaxTickCatchUp) return;
  const std::uint64_t span = goal - tickBase;
  // Works out span * kTickDenominator / kTickNumerator in two parts so that the product stays
  // small. With a numerator of 10 and a denominator of 3, a span of 25 gives 2 * 3 + 5 * 3 / 10 =
  // 7.
  const std::uint64_t due = span / kTickNumerator * kTickDenominator + span % kTickNumerator * kTickDenominator / kTickNumerator;
  // Ticks that tickIndex already includes must not be added to the BIOS count twice.
  const std::uint64_t skipped = due - tickIndex;
  const std::uint64_t count = ReadDword(kBiosTickAddress) + skipped;
  if (count >= kTicksPerDay) ram[kBiosMidnightAddress] = 1;
  WriteDword(kBiosTickAddress, static_cast<DWORD>(count % kTicksPerDay));
  tickBase += due / kTickDenominator * kTickNumerator;
  tickIndex = due % kTickDenominator;
  timerHigh = false;
  timerFall = kNever;
}

void Machine::Impl::BiosTick() {
  DWORD count = ReadDword(kBiosTickAddress) + 1;
  if (count >= kTicksPerDay) {
    count = 0;
    ram[kBiosMidnightAddress] = 1;
  }
  WriteDword(kBiosTickAddress, count);
}

// ---- Processing.

void Machine::Impl::PumpWires() {
  for (detail::UartDevice* u : uarts) u->Pump(simTime);
}

void Machine::Impl::Advance(CpuContext& c) {
  const std::uint64_t goal = ClockTarget();
  if (goal <= simTime) {
    // No time has passed, and port accesses only schedule work for later:
    // nothing can be due. The wires may still move characters.
    PumpWires();
    return;
  }
  // Has to come before the loop, which would otherwise work through a long pause tick by tick.
  SkipTicks(goal);
  PumpWires();
  for (;;) {
    // Asked afresh in each round, because an event, or a handler it led to, can schedule another
    // one before goal.
    const Due due = NextEvent();
    if (due.at > goal) break;
    Process(due, c);
  }
  simTime = std::max(simTime, goal);
  PumpWires();
  UpdateLines();
}

void Machine::Impl::Process(const Due& due, CpuContext& c) {
  // An event can be due earlier than the time already reached; simulated time does not go back for
  // it.
  simTime = std::max(simTime, due.at);
  if (due.slot < 0) {
    RunTimer(due.at);
  } else {
    devices[static_cast<std::size_t>(due.slot)].device->Run(due.at);
  }
  // Idle compares this counter before and after a step to learn whether anything happened.
  ++activity;
  UpdateLines();
  DeliverPending(c);
}

// Moves time on to the next event if it is due: a handler's wait.
bool Machine::Impl::StepOne(CpuContext& c) {
  const std::uint64_t goal = ClockTarget();
  PumpWires();
  const Due due = NextEvent();
  // One event at most, so a handler that waits sees time move without the whole backlog being run
  // inside it.
  if (due.at > goal) return false;
  Process(due, c);
  PumpWires();
  UpdateLines();
  return true;
}

void Machine::Impl::UpdateLines() {
  for (Slot& s : devices) s.level = s.line >= 0 && s.device->InterruptLine();
  ApplyLines();
}

void Machine::Impl::RefreshSlot(std::size_t slot) {
  Slot& s = devices[slot];
  s.level = s.line >= 0 && s.device->InterruptLine();
  if (s.uart && s.uart->GetWire()) {
    // A loopback is a null modem with the same UART at both ends. It is then its own peer and has
    // been refreshed above.
    if (detail::UartDevice* peer = s.uart->GetWire()->Peer(*s.uart); peer && peer != s.uart) {
      Slot& p = devices[peer->Slot()];
      p.level = p.line >= 0 && p.device->InterruptLine();
    }
  }
}

void Machine::Impl::ApplyLines() {
  unsigned levels = timerHigh ? 1u : 0u;
  for (const Slot& s : devices) {
    if (s.level) levels |= 1u << s.line;
  }
  pics.SetLines(static_cast<WORD>(levels));
}

void Machine::Impl::DeliverPending(CpuContext& c) {
  // RunHandler puts the flag back after each handler, so the loop goes on until nothing is
  // deliverable. The lines are read again each time because the handler may have served its
  // device.
  while (c.iflag && pics.Deliverable()) {
    const BYTE vector = pics.Acknowledge();
    ++activity;
    RunHandler(vectors[vector], c);
    UpdateLines();
  }
}

void Machine::Impl::RunHandler(InterruptHandler handler, CpuContext& c) {
  struct Frame {
    Impl& m;
    CpuContext& c;
    bool iflag;
    bool cliHold;
    // Runs when the handler throws as well. A _disable that the handler did not undo still holds
    // the CPU, so that is released before the interrupted code's own values come back.
    ~Frame() {  // IRET
      --c.handlerDepth;
      --m.handlersRunning;
      if (c.cliHold) m.Release(c);
      c.iflag = iflag;
      c.cliHold = cliHold;
    }
  } frame{*this, c, c.iflag, c.cliHold};
  c.iflag = false;
  // Cleared so that an _enable inside the handler does not release the acquire of the code it
  // interrupted.
  c.cliHold = false;
  ++c.handlerDepth;
  ++handlersRunning;
  if (handler) handler();
}

// ---- Waiting.

std::vector<pollfd> Machine::Impl::PollSet(std::vector<detail::PtyWire*>& owners) const {
  std::vector<pollfd> fds;
  owners.clear();
  for (detail::PtyWire* p : ptys) {
    // Terminals that wait for nothing are left out of both lists, so fds[i] always belongs to
    // owners[i], which PollResults depends on.
    if (const short events = p->PollEvents()) {
      fds.push_back(pollfd{p->MasterFd(), events, 0});
      owners.push_back(p);
    }
  }
  return fds;
}

void Machine::Impl::PollResults(const std::vector<pollfd>& fds, const std::vector<detail::PtyWire*>& owners) {
  for (std::size_t i = 0; i < owners.size(); ++i) {
    if (fds[i].revents) {
      owners[i]->PollResult(fds[i].revents);
      ++activity;
    }
  }
}

bool Machine::Impl::RecentPtyInput() const {
  return std::any_of(ptys.begin(), ptys.end(), [](const detail::PtyWire* p) { return p->RecentInput(); });
}

namespace {

// Waits up to ns on fds; the CPU is given up meanwhile when the thread may.
void Wait(Machine::Impl& m, CpuContext& c, std::vector<pollfd>& fds, std::uint64_t ns) {
  // In a handler, or with the interrupt flag clear, the CPU is kept during the wait, since the
  // interrupted or protected code counts on nobody else running.
  const bool release = c.handlerDepth == 0 && c.iflag && c.depth > 0;
  const int depth = c.depth;
  if (release) {
    // The depth is saved and set to 0, so nested holds are let go together; it is put back once
    // the CPU has been taken again.
    c.depth = 0;
    m.GiveCpu();
  }
  const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  ppoll(fds.data(), fds.size(), &ts, nullptr);
  if (release) {
    m.TakeCpu(c);
    c.depth = depth;
  }
}

}  // namespace

void Machine::Impl::Idle(CpuContext& c) {
  Hold hold(*this, c);
  // In a handler, time moves one event at a time; elsewhere it catches up.
  const bool inHandler = handlersRunning > 0;
  const auto step = [this, inHandler, &c] {
    if (inHandler) {
      StepOne(c);
    } else {
      Boundary(c);
    }
  };
  const std::uint64_t before = activity;
  step();
  // Something happened already, so the caller gets to look at it before any waiting starts.
  if (activity != before) return;
  std::vector<detail::PtyWire*> owners;
  std::vector<pollfd> fds = PollSet(owners);
  if (kernel::ManualClock* manual = KindOf(kernel::CurrentClock()).manual) {
    // Simulated time is free: look at the terminals (briefly waiting for a
    // peer that is streaming), then move the clock on to the next event.
    if (!fds.empty()) {
      Wait(*this, c, fds, RecentPtyInput() ? 2'000'000 : 0);
      PollResults(fds, owners);
      step();
      if (activity != before) return;
    }
    const std::uint64_t next = NextEvent().at;
    const std::uint64_t ahead = next > target ? next - target : 0;
    // Rounded up to whole milliseconds: an event 1500000 ns ahead moves the clock by 2. The
    // minimum of 1 keeps time moving for a caller that loops on Idle with an event already due.
    manual->Advance(std::max<std::uint64_t>(1, (ahead + 999'999) / 1'000'000));
    step();
    return;
  }
  const std::uint64_t next = NextEvent().at;
  // An event already due gives a wait of 0, and kMaxWaitNs caps a long one. A terminal's HoldNs
  // can shorten it further, where 0 means no limit.
  std::uint64_t wait = next > target ? std::min(next - target, kMaxWaitNs) : 0;
  for (const detail::PtyWire* p : ptys) {
    if (const std::uint64_t hold = p->HoldNs()) wait = std::min(wait, hold);
  }
  Wait(*this, c, fds, wait);
  PollResults(fds, owners);
  step();
}

void Machine::Impl::ServiceLoop() {
  std::vector<detail::PtyWire*> owners;
  std::vector<pollfd> fds;
  while (!stopService.load()) {
    std::uint64_t wait = 0;
    {
      // The hold ends with this block, so other threads can use the machine while ppoll sleeps.
      // Results of the last wait are handed over here, under the hold, and the first round has
      // none.
      Hold hold(*this);
      PollResults(fds, owners);
      Boundary(hold.c);
      fds = PollSet(owners);
      const std::uint64_t next = NextEvent().at;
      const bool manual = KindOf(kernel::CurrentClock()).manual != nullptr;
      // A manual clock moves without telling anyone: look again soon.
      wait = manual ? 2'000'000 : (next > target ? std::min(next - target, kMaxWaitNs) : 0);
      for (const detail::PtyWire* p : ptys) {
        if (const std::uint64_t hold = p->HoldNs()) wait = std::min(wait, hold);
      }
    }
    std::vector<pollfd> all = fds;
    // wakeFd goes at the end of a copy, which leaves fds in step with owners; the results are then
    // copied back by index.
    all.push_back(pollfd{wakeFd, POLLIN, 0});
    const timespec ts{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
    ppoll(all.data(), all.size(), &ts, nullptr);
    for (std::size_t i = 0; i < fds.size(); ++i) fds[i].revents = all[i].revents;
  }
}

// ---- Ports and memory.

// A device access can change that device's interrupt output (and its
// wire peer's); a controller access changes no input.
BYTE Machine::Impl::PortIn(WORD port) {
  if (pics.Handles(port)) return pics.In(port);
  // The map stores the slot plus one, so 0 marks a port that nobody claimed. Such a port reads
  // 0xFF and ignores writes.
  const std::uint16_t slot = portMap[port];
  if (!slot) return 0xFF;
  const BYTE v = devices[slot - 1u].device->In(port);
  RefreshSlot(slot - 1u);
  ApplyLines();
  return v;
}

void Machine::Impl::PortOut(WORD port, BYTE value) {
  if (pics.Handles(port)) {
    pics.Out(port, value);
  } else if (const std::uint16_t slot = portMap[port]) {
    devices[slot - 1u].device->Out(port, value);
    RefreshSlot(slot - 1u);
    ApplyLines();
  }
}

void Machine::Impl::ClaimPorts(WORD first, WORD count, std::size_t slot) {
  if (count == 0 || std::uint32_t{first} + count > 0x10000) throw std::invalid_argument("port range outside the I/O space");
  // The whole range is checked before any port is entered, so a refused claim changes nothing. The
  // counter is wider than a WORD because a range may end at 0xFFFF, where a WORD would wrap to 0.
  for (std::uint32_t p = first; p < std::uint32_t{first} + count; ++p) {
    if (portMap[p] || pics.Handles(static_cast<WORD>(p))) throw std::invalid_argument("ports already in use");
  }
  for (std::uint32_t p = first; p < std::uint32_t{first} + count; ++p) portMap[p] = static_cast<std::uint16_t>(slot + 1);
}

detail::UartDevice& Machine::Impl::FindUart(WORD base) {
  for (detail::UartDevice* u : uarts) {
    if (u->Base() == base) return *u;
  }
  throw std::invalid_argument("no UART at that base");
}

void Machine::Impl::DetachWire(detail::UartDevice& uart) {
  detail::Wire* wire = uart.GetWire();
  if (!wire) return;
  // A null modem hangs on two UARTs, and both have to forget the wire before it is destroyed.
  for (detail::UartDevice* u : uarts) {
    if (u->GetWire() == wire) {
      wire->Detach(*u);
      u->SetWire(nullptr);
    }
  }
  // ptys holds plain pointers, so its entry goes before wires, which owns the object.
  std::erase_if(ptys, [wire](detail::PtyWire* p) { return static_cast<detail::Wire*>(p) == wire; });
  std::erase_if(wires, [wire](const std::unique_ptr<detail::Wire>& w) { return w.get() == wire; });
}

// ---- The machine.

Machine::Machine() : impl_(std::make_unique<Impl>()) { previous_ = Installed().exchange(this); }

Machine::~Machine() {
  // The service thread works on impl_, so it must have ended before the rest is taken down.
  StopService();
  Machine* self = this;
  Installed().compare_exchange_strong(self, previous_);  // only when it is the one installed
  CpuContext& c = impl_->Context();
  if (c.depth > 0) {  // left with the flag clear: let go of this machine's CPU
    impl_->GiveCpu();
    c = CpuContext{};
  }
}

void Machine::AddUart(WORD base, int irq, UartType type) {
  if (irq < 0 || irq > 15) throw std::invalid_argument("interrupt line above 15");
  Impl::Hold hold(*impl_);
  auto uart = std::make_unique<detail::UartDevice>(base, type, impl_->simTime);
  detail::UartDevice* raw = uart.get();
  // The UART's slot is the index that AddDevice is about to fill. The hold covers both steps, so
  // no other device can take that place in between.
  raw->SetSlot(impl_->devices.size());
  AddDevice(std::move(uart), base, 8, irq);
  impl_->devices.back().uart = raw;
  impl_->uarts.push_back(raw);
}

Device& Machine::AddDevice(std::unique_ptr<Device> device, WORD first, WORD count, int irq) {
  if (!device || irq < -1 || irq > 15) throw std::invalid_argument("bad device");
  Impl::Hold hold(*impl_);
  // May throw, so it comes before the device is stored. The size at this moment is the index the
  // device gets.
  impl_->ClaimPorts(first, count, impl_->devices.size());
  Device& d = *device;
  impl_->devices.push_back(Impl::Slot{std::move(device), irq < 0 ? -1 : LineOfIrq(irq)});
  impl_->UpdateLines();
  return d;
}

Pty& Machine::AttachPty(WORD base, const std::string& path) {
  Impl::Hold hold(*impl_);
  detail::UartDevice& uart = impl_->FindUart(base);
  // May throw: the old wire stays.
  auto wire = path.empty() ? std::make_unique<detail::PtyWire>(uart) : std::make_unique<detail::PtyWire>(uart, path);
  impl_->DetachWire(uart);
  detail::PtyWire* raw = wire.get();
  impl_->wires.push_back(std::move(wire));
  impl_->ptys.push_back(raw);
  uart.SetWire(raw);
  raw->SetModemLines(0xB0);
  raw->OutputsChanged(uart);
  impl_->UpdateLines();
  return *raw;
}

void Machine::AttachNullModem(WORD baseA, WORD baseB) {
  Impl::Hold hold(*impl_);
  detail::UartDevice& a = impl_->FindUart(baseA);
  detail::UartDevice& b = impl_->FindUart(baseB);
  // Each end may hang on a different wire, so both are freed. For a loopback the second call finds
  // nothing left to do.
  impl_->DetachWire(a);
  impl_->DetachWire(b);
  auto wire = std::make_unique<detail::NullModemWire>(a, b);
  a.SetWire(wire.get());
  b.SetWire(wire.get());
  wire->Connect();
  impl_->wires.push_back(std::move(wire));
  impl_->UpdateLines();
}

void Machine::AttachLoopback(WORD base) { AttachNullModem(base, base); }

void Machine::MapMemory(DWORD linear, std::span<BYTE> bytes) {
  Impl::Hold hold(*impl_);
  const std::uint64_t end = std::uint64_t{linear} + bytes.size();
  if (bytes.empty() || end > 0x100000000ULL) throw std::invalid_argument("bad memory window");
  for (const Impl::Window& w : impl_->windows) {
    // The ranges exclude their ends, so a window may begin exactly where another stops. The 64-bit
    // sums let one end at 4 GB without wrapping.
    if (linear < std::uint64_t{w.base} + w.bytes.size() && end > w.base) throw std::invalid_argument("windows overlap");
  }
  impl_->windows.push_back(Impl::Window{linear, bytes});
}

void Machine::UnmapMemory(DWORD linear) {
  Impl::Hold hold(*impl_);
  std::erase_if(impl_->windows, [linear](const Impl::Window& w) { return w.base == linear; });
}

void Machine::SetBiosTickCount(DWORD ticks) {
  if (ticks >= kTicksPerDay) throw std::invalid_argument("tick count beyond a day");
  Impl::Hold hold(*impl_);
  impl_->WriteDword(kBiosTickAddress, ticks);
  // A midnight from before the change no longer fits the new count, so it is forgotten.
  impl_->ram[kBiosMidnightAddress] = 0;
}

void Machine::SetSelectorFailure(bool fail) {
  Impl::Hold hold(*impl_);
  impl_->selectorFailure = fail;
}

void Machine::StartService() {
  if (impl_->service.joinable()) return;
  if (impl_->wakeFd < 0) impl_->wakeFd = eventfd(0, EFD_NONBLOCK);
  // Reset before the thread starts; after an earlier StopService it is still true and would end
  // the loop at once.
  impl_->stopService = false;
  impl_->service = std::thread([this] { impl_->ServiceLoop(); });
}

void Machine::StopService() {
  if (!impl_->service.joinable()) return;
  impl_->stopService = true;
  const std::uint64_t one = 1;
  // Makes wakeFd readable, so a ppoll in progress returns at once instead of running out its time.
  if (write(impl_->wakeFd, &one, sizeof one) < 0) {
    // The loop still ends by its timeout.
  }
  impl_->service.join();
}

}  // namespace pc
