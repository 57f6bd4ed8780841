// Ring buffers in caller memory and the tick-based timeout clocks.
// Callers disable interrupts around a ring operation whenever interrupt
// code uses the same ring.
#pragma once

#include <cstddef>

#include "platform/kernel/windef.h"
#include "serial/driver/portdrv.h"

namespace portdrv {

// Ticks of one day on the BIOS count.
inline constexpr DWORD kTicksPerDay = 0x1800B0;

// Sets the ring over capacity + 1 bytes at selector:start.
void RingInit(RingBuffer& ring, WORD selector, WORD start, WORD capacity);
WORD RingCount(const RingBuffer& ring);
WORD RingFree(const RingBuffer& ring);
// Next byte, or -1 when empty.
int RingGet(RingBuffer& ring);
// false when the ring is full (the byte is lost).
bool RingPut(RingBuffer& ring, BYTE byte);
// All-or-nothing block moves; n = 0 succeeds at once.
bool RingRead(RingBuffer& ring, std::size_t n, BYTE* destination);
bool RingPeek(const RingBuffer& ring, std::size_t n, BYTE* destination);
bool RingWrite(RingBuffer& ring, std::size_t n, const BYTE* source);
void RingClear(RingBuffer& ring);

// The BIOS tick count (ticks since midnight).
DWORD BiosTicks();
void ClockStart(TimeoutClock& clock, DWORD ticks);
bool ClockExpired(const TimeoutClock& clock);

}  // namespace portdrv
