#include "sharing/guest/timekeep.h"

#include <utility>

#include "platform/afx/afxscope.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"
#include "sharing/common/both.h"

namespace guest {
namespace {

constexpr UINT kMasterTimerId = 7293;

struct TimekeeperState {
  HGLOBAL head = nullptr;
  HGLOBAL tail = nullptr;
  bool walking = false;
  UINT timerId = 0;
};

TimekeeperState& State() { return kernel::TaskState<TimekeeperState>(); }

HGLOBAL H(DWORD v) { return HandleFrom<HGLOBAL>(v); }
DWORD V(HGLOBAL h) { return static_cast<DWORD>(HandleValue(h)); }

TIMEKEEPER* Lock(HGLOBAL h) { return static_cast<TIMEKEEPER*>(GlobalLock(h)); }
// Unlocking a block this file locked: its lock count says nothing more.
void Unlock(HGLOBAL h) { static_cast<void>(GlobalUnlock(h)); }

// The last block that can be locked walking from start along a link, and
// whether the walk reached the end of the list (rather than a lost block).
struct WalkEnd {
  HGLOBAL last = nullptr;
  bool whole = true;
};

WalkEnd Walk(HGLOBAL start, DWORD TIMEKEEPER::*link) {
  WalkEnd end;
  for (HGLOBAL h = start; h != nullptr;) {
    TIMEKEEPER* t = Lock(h);
    if (t == nullptr) {
      end.whole = false;
      break;
    }
    const HGLOBAL next = H(t->*link);
    Unlock(h);
    end.last = h;
    h = next;
  }
  return end;
}

void SetLink(HGLOBAL h, DWORD TIMEKEEPER::*link, HGLOBAL to) {
  if (TIMEKEEPER* t = Lock(h)) {
    t->*link = V(to);
    Unlock(h);
  }
}

// Joins the part of the list still reachable from the head with the part
// still reachable from the tail, leaving out the lost blocks between them.
void RepairList() {
  TimekeeperState& s = State();
  const WalkEnd forward = Walk(s.head, &TIMEKEEPER::hNext);
  const WalkEnd backward = Walk(s.tail, &TIMEKEEPER::hPrev);
  if (forward.whole && backward.whole) return;  // the lost block was no member
  if (forward.last == nullptr) {
    s.head = backward.last;
  } else {
    SetLink(forward.last, &TIMEKEEPER::hNext, backward.last);
  }
  if (backward.last == nullptr) {
    s.tail = forward.last;
  } else {
    SetLink(backward.last, &TIMEKEEPER::hPrev, forward.last);
  }
  if (s.head == nullptr || s.tail == nullptr) s.head = s.tail = nullptr;
}

// Points the neighbour on one side of block self past it (or moves the
// list's end). A neighbour that is lost is repaired over, and the link read
// again.
void Bypass(HGLOBAL self, TIMEKEEPER& t, DWORD TIMEKEEPER::*toward, DWORD TIMEKEEPER::*back,
            HGLOBAL& end) {
  for (;;) {
    const HGLOBAL neighbour = H(t.*toward);
    const HGLOBAL beyond = H(t.*back);
    if (neighbour == nullptr) {
      if (end == self) end = beyond;
      return;
    }
    if (TIMEKEEPER* n = LockTimekeeper(neighbour)) {
      n->*back = V(beyond);
      Unlock(neighbour);
      return;
    }
    // The repair did not reach this block: it is no longer a member.
    if (H(t.*toward) == neighbour) return;
  }
}

}  // namespace

HGLOBAL _NewTimekeeper(WORD period, TIMEKEEPERPROC callback, DWORD data) {
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, sizeof(TIMEKEEPER));
  TIMEKEEPER* t = h ? Lock(h) : nullptr;
  if (t == nullptr) {
    ZARNOUTPUTDEBUGSTRING("Could not lock new timekeeper\n");
    if (h) static_cast<void>(GlobalFree(h));  // never linked
    return nullptr;
  }
  t->period = period;
  t->due = GetTickCount() + period;  // wraps as the tick count does
  t->callback = callback;
  t->data = data;
  TimekeeperState& s = State();
  TIMEKEEPER* last = s.tail ? Lock(s.tail) : nullptr;
  if (last) {
    last->hNext = V(h);
    t->hPrev = V(s.tail);
    Unlock(s.tail);
  } else {
    s.head = h;
  }
  s.tail = h;
  Unlock(h);
  return h;
}

HGLOBAL _DeleteTimekeeper(HGLOBAL hTimekeeper) {
  TIMEKEEPER* t = Lock(hTimekeeper);
  if (t == nullptr) {
    ZARNOUTPUTDEBUGSTRING("Could not lock timekeeper to be deleted\n");
    return nullptr;
  }
  TimekeeperState& s = State();
  Bypass(hTimekeeper, *t, &TIMEKEEPER::hPrev, &TIMEKEEPER::hNext, s.head);
  Bypass(hTimekeeper, *t, &TIMEKEEPER::hNext, &TIMEKEEPER::hPrev, s.tail);
  Unlock(hTimekeeper);
  return GlobalFree(hTimekeeper);
}

WORD _CheckTimekeepers() {
  TimekeeperState& s = State();
  if (s.walking) {
    ZARNOUTPUTDEBUGSTRING("Timekeeper reentered\n");
    return 0;
  }
  s.walking = true;
  CScopeExit done([&] { State().walking = false; });
  const DWORD now = GetTickCount();
  for (HGLOBAL h = s.head; h != nullptr;) {
    TIMEKEEPER* t = Lock(h);
    if (t == nullptr) {
      ZARNOUTPUTDEBUGSTRING("Could not lock timekeeper to fire\n");
      break;
    }
    const HGLOBAL next = H(t->hNext);
    // Due when its time lies strictly before now.
    const bool due = kernel::TickPassed(now, t->due);
    const TIMEKEEPERPROC callback = t->callback;
    const DWORD data = t->data;
    Unlock(h);
    if (due && callback) {
      // The block is not held during the callback, which may delete it.
      const BOOL keep = callback(h, data);
      if (!keep) {
        static_cast<void>(_DeleteTimekeeper(h));
      } else if (TIMEKEEPER* again = Lock(h)) {
        again->due = now + again->period;
        Unlock(h);
      }
    }
    h = next;
  }
  return 1;
}

void MASTERTIMERPROC(HWND, UINT, UINT, DWORD) { static_cast<void>(_CheckTimekeepers()); }

UINT _CreateMasterTimer(WORD elapse) {
  TimekeeperState& s = State();
  if (s.timerId == 0) s.timerId = SetTimer(nullptr, kMasterTimerId, elapse, &MASTERTIMERPROC);
  return s.timerId;
}

BOOL _DeleteMasterTimer() {
  TimekeeperState& s = State();
  if (s.timerId == 0) return FALSE;
  return KillTimer(nullptr, std::exchange(s.timerId, 0));
}

TIMEKEEPER* LockTimekeeper(HGLOBAL hTimekeeper) {
  if (TIMEKEEPER* t = Lock(hTimekeeper)) return t;
  ZARNOUTPUTDEBUGSTRING("Timekeeper disappeared\n");
  RepairList();
  return nullptr;
}

HGLOBAL TimekeeperHead() { return State().head; }
HGLOBAL TimekeeperTail() { return State().tail; }

}  // namespace guest
