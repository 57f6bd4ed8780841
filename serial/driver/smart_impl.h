// What the smart board types (DIGI-COMXI, ARNET-SPORT) share: waits on
// the BIOS tick, bounded waits on the machine's time while interrupts are
// off, and the board memory window.
#pragma once

#include <iterator>

#include "platform/kernel/windef.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"

namespace portdrv {

inline constexpr DWORD kWindowSize = 0x10000;
inline constexpr std::uint64_t kTickNs = 54'925'494;  // one BIOS tick, 65536 / 1.193182 MHz

DWORD TicksSince(DWORD start);

// Waits until done() holds or ticks BIOS ticks passed; the tick moves only
// while interrupts are allowed, so the wait allows them and gives the flag
// back as found. Every round yields through pc::Idle.
template <class Done>
bool WaitTicks(DWORD ticks, Done done) {
  const unsigned flags = pc::SaveFlags();
  pc::_enable();
  const DWORD start = pc::BiosTickCount();
  bool ok = done();
  while (!ok && TicksSince(start) < ticks) {
    pc::Idle();
    ok = done();
  }
  pc::RestoreFlags(flags);
  return ok;
}

inline void Delay(DWORD ticks) { WaitTicks(ticks, [] { return false; }); }

// The same with interrupts left as they are (off): bounded by the
// machine's time, since the BIOS tick stands still.
template <class Done>
bool SpinTicks(DWORD ticks, Done done) {
  const std::uint64_t start = pc::Now();
  bool ok = done();
  while (!ok && pc::Now() - start < ticks * kTickNs) {
    pc::Idle();
    ok = done();
  }
  return ok;
}

// A selector over a board's 64 KB window at paragraph boardWord; 0 when
// none could be made (nothing is left taken then).
WORD MapBoardWindow(WORD boardWord);

// The board slot for r's board, from a type's tables (slotBoard,
// slotSelector, slotCount): the one that serves the board already, else a
// free one, which takes the board with a selector over its window and no
// channels counted. The slot's selector goes into r. -1, with r.lastError
// set, when no slot is free or no window could be made.
template <class Tables>
int TakeBoardSlot(Tables& t, PortRecord& r) {
  const auto find = [&t](WORD board) {
    for (std::size_t i = 0; i < std::size(t.slotBoard); ++i)
      if (t.slotBoard[i] == board) return static_cast<int>(i);
    return -1;
  };
  int slot = r.boardWord ? find(r.boardWord) : -1;
  if (slot < 0) {
    slot = find(0);
    if (slot < 0 || r.boardWord == 0) {
      r.lastError = SER_ERR_NO_BOARD_SLOT;
      return -1;
    }
    const WORD sel = MapBoardWindow(r.boardWord);
    if (sel == 0) {
      r.lastError = SER_ERR_WINDOW;
      return -1;
    }
    t.slotBoard[slot] = r.boardWord;
    t.slotSelector[slot] = sel;
    t.slotCount[slot] = 0;
  }
  r.boardMemorySelector = t.slotSelector[slot];
  return slot;
}

// Whether the record's channel is one the board has (highest the board's
// last); else the port's operations fail with "not supported". A refused
// set-up of an open port leaves its channel in the record.
inline bool ChannelKnown(PortRecord& r, WORD highest) {
  if (r.channel <= highest) return true;
  r.lastError = SER_ERR_NOT_SUPPORTED;
  return false;
}

}  // namespace portdrv
