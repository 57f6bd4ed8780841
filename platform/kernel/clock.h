// The one clock of the process: the tick count (milliseconds, 32 bits,
// wrapping) and the wall-clock time in seconds both come from it. By default
// it is the system's monotonic clock and real time; tests install a manual
// clock and move it on themselves, so nothing has to sleep.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel/windef.h"

// Milliseconds of the installed clock, wrapping at 2^32.
DWORD GetTickCount();
DWORD GetCurrentTime();  // the same figure

namespace kernel {

// Comparisons on the tick count, which wraps after 49.7 days: two ticks
// within half its range of each other compare by their difference, so a
// deadline just before the wrap is reached just after it.
constexpr bool TickReached(DWORD now, DWORD deadline) { return static_cast<std::int32_t>(now - deadline) >= 0; }
constexpr bool TickPassed(DWORD now, DWORD deadline) { return static_cast<std::int32_t>(now - deadline) > 0; }
// The same against the installed clock's tick count.
inline bool TickReached(DWORD deadline) { return TickReached(GetTickCount(), deadline); }
inline bool TickPassed(DWORD deadline) { return TickPassed(GetTickCount(), deadline); }

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds from an arbitrary start.
  virtual std::uint64_t Milliseconds() const = 0;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t WallSeconds() const = 0;
};

// The steady system clock (milliseconds since boot) and real time.
class SystemClock final : public Clock {
 public:
  std::uint64_t Milliseconds() const override;
  std::int64_t WallSeconds() const override;
};

// A clock that moves only when told to. Advance moves the tick and the
// wall-clock time together; Set and SetWallSeconds move one of them.
// Safe to read from any thread while a test moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t ms = 0, std::int64_t wallSeconds = 0);
  std::uint64_t Milliseconds() const override;
  std::int64_t WallSeconds() const override;
  void Set(std::uint64_t ms);
  void Advance(std::uint64_t ms);
  void SetWallSeconds(std::int64_t seconds);

 private:
  std::atomic<std::uint64_t> ms_;
  std::atomic<std::int64_t> wallMs_;  // milliseconds since 1970, so that
                                      // small advances add up to seconds
};

// Installs clock for the whole process (nullptr: the system clock) and
// returns the one that was installed before. The clock must outlive its
// installation.
Clock* InstallClock(Clock* clock);
Clock& CurrentClock();

// Installs a clock for the lifetime of the guard, then puts the previous
// one back.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(InstallClock(&clock)) {}
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
  ~ScopedClock() { InstallClock(previous_); }

 private:
  Clock* previous_;
};

// The installed clock's figures in full width.
std::uint64_t CurrentMilliseconds();
std::int64_t CurrentTimeSeconds();

}  // namespace kernel
