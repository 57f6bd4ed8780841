/*
 * Keeps one process-wide clock pointer in an atomic and answers time queries through the installed
 * clock, or the system clock while the pointer is null. The free functions look the clock up on
 * every call, so a newly installed one takes effect at the next query. The 64-bit count is cut to
 * 32 bits only in GetTickCount.
 */
#include "platform/kernel/clock.h"

#include <chrono>

namespace kernel {

namespace {

SystemClock& TheSystemClock() {
  static SystemClock clock;  // stateless
  return clock;
}

// The installed clock; nullptr stands for the system clock.
std::atomic<Clock*>& Installed() {
  static std::atomic<Clock*> installed{nullptr};
  return installed;
}

}  // namespace

std::uint64_t SystemClock::Milliseconds() const {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t SystemClock::WallSeconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(std::uint64_t ms, std::int64_t wallSeconds)
    : ms_(ms), wallMs_(wallSeconds * 1000) {}

std::uint64_t ManualClock::Milliseconds() const { return ms_.load(); }

std::int64_t ManualClock::WallSeconds() const {
  const std::int64_t ms = wallMs_.load();
  // Plain division rounds toward zero, so negative times are negated and rounded up: -1500 gives
  // -((1500 + 999) / 1000) = -2.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);  // floor
}

void ManualClock::Set(std::uint64_t ms) { ms_.store(ms); }

void ManualClock::Advance(std::uint64_t ms) {
  ms_.fetch_add(ms);
  wallMs_.fetch_add(static_cast<std::int64_t>(ms));
}

void ManualClock::SetWallSeconds(std::int64_t seconds) { wallMs_.store(seconds * 1000); }

Clock* InstallClock(Clock* clock) {
  Clock* previous = Installed().exchange(clock);
  // Null is never returned, so a caller can use the result directly or install it again.
  return previous ? previous : &TheSystemClock();
}

Clock& CurrentClock() {
  Clock* c = Installed().load();
  return c ? *c : TheSystemClock();
}

std::uint64_t CurrentMilliseconds() { return CurrentClock().Milliseconds(); }

std::int64_t CurrentTimeSeconds() { return CurrentClock().WallSeconds(); }

}  // namespace kernel

DWORD GetTickCount() { return static_cast<DWORD>(kernel::CurrentMilliseconds()); }

DWORD GetCurrentTime() { return GetTickCount(); }
