// The machine's inside, shared by its implementation files.
#pragma once

#include <poll.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic_impl.h"
#include "platform/pc/pty_impl.h"
#include "platform/pc/uart_impl.h"

namespace pc {

// Internal to the library: hidden, so that calls within it bind directly
// and can be inlined.
#pragma GCC visibility push(hidden)

namespace detail {

// What belongs to the thread rather than the machine: the interrupt flag,
// whether the thread holds the CPU because of a clear flag, how deep it
// holds the CPU, and how many handlers it is running.
struct CpuContext {
  int depth = 0;
  bool iflag = true;
  bool cliHold = false;
  int handlerDepth = 0;
};

CpuContext& Ctx();

// One tick is 86400 s / 0x1800B0 = 1080000000000 / 19663 ns, so that the
// count follows the time of day.
constexpr std::uint64_t kTickNumerator = 1'080'000'000'000;
constexpr std::uint64_t kTickDenominator = 19'663;
constexpr std::uint64_t kHalfTick = kTickNumerator / kTickDenominator / 2;
// Behind by more ticks than this (the clock jumped), the count is moved on
// without running the tick interrupts one by one.
constexpr std::uint64_t kMaxTickCatchUp = 1u << 18;
constexpr std::uint64_t kMaxWaitNs = 50'000'000;
constexpr int kSelectorCount = 8192;

struct Due {
  int slot;  // -1: the timer
  std::uint64_t at;
};

}  // namespace detail

struct [[gnu::visibility("hidden")]] Machine::Impl {
  Impl();
  ~Impl();

  // ---- The CPU. A thread-local lookup from a shared library is a function
  // call, so the thread's context is found once per call into the machine
  // and passed down; for the thread on the CPU it is at hand in
  // ownerContext. Only a thread itself stores its own id in owner, so
  // seeing its id there means it holds the CPU.
  detail::CpuContext& Context() {
    if (owner.load(std::memory_order_relaxed) == pthread_self()) return *ownerContext;
    return detail::Ctx();
  }
  void Acquire() { Acquire(Context()); }
  void Release() { Release(Context()); }
  void Acquire(detail::CpuContext& c) {
    if (c.depth++ == 0) TakeCpu(c);
  }
  void Release(detail::CpuContext& c) {
    if (--c.depth == 0) GiveCpu();
  }
  void TakeCpu(detail::CpuContext& c) {
    cpu.lock();
    ownerContext = &c;
    owner.store(pthread_self(), std::memory_order_relaxed);
  }
  void GiveCpu() {
    owner.store(pthread_t{}, std::memory_order_relaxed);
    cpu.unlock();
  }
  struct Hold {
    explicit Hold(Impl& m) : Hold(m, m.Context()) {}
    Hold(Impl& m, detail::CpuContext& c) : m(m), c(c) { m.Acquire(c); }
    ~Hold() { m.Release(c); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Impl& m;
    detail::CpuContext& c;
  };
  void RunHandler(InterruptHandler handler, detail::CpuContext& c);

  // ---- Processing (the CPU held).
  std::uint64_t ClockTarget();
  // The installed clock's kind, worked out again only when its dynamic type
  // changes.
  struct ClockKind {
    bool system = false;
    kernel::ManualClock* manual = nullptr;
  };
  ClockKind KindOf(kernel::Clock& clock);
  // An instruction boundary: time catches up unless a handler is running
  // (its code takes no simulated time; only its Idle calls move time on).
  void Boundary(detail::CpuContext& c) {
    if (handlersRunning == 0) Advance(c);
    DeliverPending(c);
  }
  void Advance(detail::CpuContext& c);
  bool StepOne(detail::CpuContext& c);
  void Process(const detail::Due& due, detail::CpuContext& c);
  void DeliverPending(detail::CpuContext& c);
  void UpdateLines();                  // every device's level
  void RefreshSlot(std::size_t slot);  // one device's (and its wire peer's)
  void ApplyLines();                   // the levels to the controllers
  // Time catches up before a port access (not inside a handler).
  void CatchUp(detail::CpuContext& c) {
    if (handlersRunning == 0) Advance(c);
  }
  void PumpWires();
  detail::Due NextEvent() const;
  std::uint64_t NextTick() const {
    return tickBase + ((tickIndex + 1) * detail::kTickNumerator + detail::kTickDenominator - 1) / detail::kTickDenominator;
  }
  void RunTimer(std::uint64_t now);
  void SkipTicks(std::uint64_t goal);
  void BiosTick();

  // ---- Waiting.
  std::vector<pollfd> PollSet(std::vector<detail::PtyWire*>& owners) const;
  void PollResults(const std::vector<pollfd>& fds, const std::vector<detail::PtyWire*>& owners);
  bool RecentPtyInput() const;
  void Idle(detail::CpuContext& c);
  void ServiceLoop();

  // ---- Ports and memory.
  BYTE PortIn(WORD port);
  void PortOut(WORD port, BYTE value);
  void ClaimPorts(WORD first, WORD count, std::size_t slot);
  detail::UartDevice& FindUart(WORD base);
  void DetachWire(detail::UartDevice& uart);
  BYTE* Physical(std::uint64_t linear, std::uint64_t length);
  // Little-endian, as the PC keeps them.
  DWORD ReadDword(DWORD linear) const {
    return static_cast<DWORD>(ram[linear] | (ram[linear + 1] << 8) | (ram[linear + 2] << 16) |
                              (static_cast<DWORD>(ram[linear + 3]) << 24));
  }
  void WriteDword(DWORD linear, DWORD v) {
    for (int i = 0; i < 4; ++i) ram[linear + i] = static_cast<BYTE>(v >> (8 * i));
  }

  struct SelectorEntry {
    bool used = false;
    bool host = false;
    DWORD base = 0;
    DWORD limit = 0;
    BYTE* hostBase = nullptr;
  };
  SelectorEntry* FindSelector(WORD selector);
  WORD NewSelector(const SelectorEntry& from);

  std::mutex cpu;
  std::atomic<pthread_t> owner{};  // the thread holding cpu, or none
  detail::CpuContext* ownerContext = nullptr;

  struct Slot {
    std::unique_ptr<Device> device;
    int line;
    detail::UartDevice* uart = nullptr;
    bool level = false;  // as last seen
  };
  std::vector<Slot> devices;
  std::vector<detail::UartDevice*> uarts;
  std::vector<std::unique_ptr<detail::Wire>> wires;
  std::vector<detail::PtyWire*> ptys;
  std::vector<std::uint16_t> portMap = std::vector<std::uint16_t>(0x10000, 0);  // slot + 1
  detail::InterruptControllers pics;
  std::array<InterruptHandler, 256> vectors{};

  std::vector<BYTE> ram = std::vector<BYTE>(0x110000, 0);
  struct Window {
    DWORD base;
    std::span<BYTE> bytes;
  };
  std::vector<Window> windows;

  std::vector<SelectorEntry> selectors = std::vector<SelectorEntry>(detail::kSelectorCount);
  int nextSelector = 1;
  bool selectorFailure = false;

  Bus bus = Bus::kIsa;
  Processor processor = Processor::k80486;
  BYTE breakCheck = 0;

  std::uint64_t tickBase = 0;
  std::uint64_t tickIndex = 0;  // ticks since tickBase
  bool timerHigh = false;
  std::uint64_t timerFall = kNever;

  std::uint64_t simTime = 0;
  std::uint64_t target = 0;
  const kernel::Clock* refClock = nullptr;
  const std::type_info* kindType = nullptr;  // the dynamic type kind was found for
  bool kindSystem = false;
  bool kindManual = false;
  std::uint64_t refRaw = 0;
  std::uint64_t activity = 0;  // events, interrupts and host I/O, for Idle
  int handlersRunning = 0;

  std::thread service;
  std::atomic<bool> stopService{false};
  int wakeFd = -1;
};

namespace detail {
// The installed machine, or the empty one.
Machine::Impl& Current();
// The handler of a vector nobody set: returns at once.
void NoHandler();
}  // namespace detail

#pragma GCC visibility pop

}  // namespace pc
