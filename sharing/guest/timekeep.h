// Timekeepers: callbacks due every so many milliseconds, kept in a list of
// global blocks and checked by one master timer.
#pragma once

#include "platform/kernel/windef.h"

namespace guest {

// TRUE keeps the timekeeper; FALSE deletes it.
using TIMEKEEPERPROC = BOOL (*)(HGLOBAL hTimekeeper, DWORD data);

// A timekeeper's block. The links are the neighbours' global handles (0 at
// the ends); handles here are 32 bits wide and the callback a full pointer,
// so the block is wider than the 18 bytes of a 16-bit far-pointer layout.
struct TIMEKEEPER {
  DWORD hPrev;
  DWORD hNext;
  WORD period;  // milliseconds
  DWORD due;    // GetTickCount milliseconds
  TIMEKEEPERPROC callback;
  DWORD data;   // passed to the callback
};

// A new timekeeper at the end of the list, first due period ms from now; 0
// when its block cannot be had.
HGLOBAL _NewTimekeeper(WORD period, TIMEKEEPERPROC callback, DWORD data);
// Unlinks and frees it: GlobalFree's answer (0 when freed); 0 also when it
// cannot be locked.
HGLOBAL _DeleteTimekeeper(HGLOBAL hTimekeeper);
// Calls every timekeeper that is due, in list order. 0 when called from
// within a callback (nothing is done), 1 after a walk.
WORD _CheckTimekeepers();
// The master timer's procedure: checks the timekeepers.
void MASTERTIMERPROC(HWND hwnd, UINT msg, UINT idTimer, DWORD dwTime);
// Starts the master timer on the first call (the timer's id, 0 when it
// cannot be had); later calls answer the running timer's id.
UINT _CreateMasterTimer(WORD elapse);
BOOL _DeleteMasterTimer();
// The locked block, or NULL after repairing the list around a block that
// can no longer be locked.
TIMEKEEPER* LockTimekeeper(HGLOBAL hTimekeeper);

// The list's ends, for callers that walk it.
HGLOBAL TimekeeperHead();
HGLOBAL TimekeeperTail();

}  // namespace guest
