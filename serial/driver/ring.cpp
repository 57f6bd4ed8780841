/*
 * Moves bytes through circular buffers in caller memory and measures timeouts on the BIOS tick.
 * Writing advances head and reading advances tail; equal offsets mean empty, so one byte of the
 * area stays unused to tell a full ring from an empty one. Each transfer looks the memory up
 * through the selector again, and when that fails neither offset moves.
 */
#include "serial/driver/ring_impl.h"

#include <algorithm>
#include <cstring>

#include "serial/driver/segment_impl.h"

namespace portdrv {

namespace {

// The ring's bytes, from its start offset; nullptr when its selector no
// longer covers it (the caller freed its buffer while the port was open).
BYTE* RingBytes(const RingBuffer& ring) {
  return SegmentPointer(ring.selector, ring.start, DWORD{ring.end} - ring.start);
}

// Steps an offset by any distance with wrap-around: with start 100 and end 105, 104 advanced by 3
// gives 100 + 7 % 5 = 102.
WORD Advance(const RingBuffer& ring, WORD at, std::size_t by) {
  const std::size_t size = ring.end - ring.start;
  return static_cast<WORD>(ring.start + (at - ring.start + by) % size);
}

}  // namespace

// The sum start + capacity + 1 must fit in 16 bits, because end is kept as a WORD offset.
void RingInit(RingBuffer& ring, WORD selector, WORD start, WORD capacity) {
  ring.selector = selector;
  ring.start = start;
  ring.end = static_cast<WORD>(start + capacity + 1);
  ring.head = start;
  ring.tail = start;
}

WORD RingCount(const RingBuffer& ring) {
  if (ring.head >= ring.tail) return static_cast<WORD>(ring.head - ring.tail);
  return static_cast<WORD>((ring.head - ring.start) + (ring.end - ring.tail));
}

WORD RingFree(const RingBuffer& ring) {
  return static_cast<WORD>((ring.end - ring.start - 1) - RingCount(ring));
}

int RingGet(RingBuffer& ring) {
  if (ring.head == ring.tail) return -1;
  BYTE* bytes = RingBytes(ring);
  if (!bytes) return -1;
  const BYTE b = bytes[ring.tail - ring.start];
  ring.tail = Advance(ring, ring.tail, 1);
  return b;
}

bool RingPut(RingBuffer& ring, BYTE byte) {
  const WORD next = Advance(ring, ring.head, 1);
  if (next == ring.tail) return false;
  BYTE* bytes = RingBytes(ring);
  if (!bytes) return false;
  // The byte is stored before head moves, so head never covers a byte that is not there yet.
  bytes[ring.head - ring.start] = byte;
  ring.head = next;
  return true;
}

bool RingPeek(const RingBuffer& ring, std::size_t n, BYTE* destination) {
  if (n == 0) return true;
  if (RingCount(ring) < n) return false;
  const BYTE* bytes = RingBytes(ring);
  if (!bytes) return false;
  // The first copy stops at the end of the area and the second takes the rest from its start, zero
  // bytes when nothing wraps.
  const std::size_t first = std::min<std::size_t>(n, ring.end - ring.tail);
  std::memcpy(destination, bytes + (ring.tail - ring.start), first);
  std::memcpy(destination + first, bytes, n - first);
  return true;
}

bool RingRead(RingBuffer& ring, std::size_t n, BYTE* destination) {
  if (!RingPeek(ring, n, destination)) return false;
  ring.tail = Advance(ring, ring.tail, n);
  return true;
}

bool RingWrite(RingBuffer& ring, std::size_t n, const BYTE* source) {
  if (n == 0) return true;
  if (RingFree(ring) < n) return false;
  BYTE* bytes = RingBytes(ring);
  if (!bytes) return false;
  const std::size_t first = std::min<std::size_t>(n, ring.end - ring.head);
  std::memcpy(bytes + (ring.head - ring.start), source, first);
  std::memcpy(bytes, source + first, n - first);
  ring.head = Advance(ring, ring.head, n);
  return true;
}

void RingClear(RingBuffer& ring) { ring.tail = ring.head; }

void ClockStart(TimeoutClock& clock, DWORD ticks) {
  clock.timeout = ticks;
  clock.start = BiosTicks();
  clock.toMidnight = kTicksPerDay - clock.start;
}

bool ClockExpired(const TimeoutClock& clock) {
  const DWORD now = BiosTicks();
  // Handles one midnight: started 16 ticks before it and read at tick 5, the clock has run 21.
  const DWORD elapsed = clock.start <= now ? now - clock.start : now + clock.toMidnight;
  return elapsed >= clock.timeout;
}

}  // namespace portdrv
