// Timers: kept by their task, due by the kernel clock, read as WM_TIMER
// when nothing else waits in the queue.
#include <algorithm>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// The original platform had no more timers than this.
constexpr std::size_t kMaxTimers = 32;

// Gives the smallest id free among windowless timers; those with a window are ignored because
// their ids are matched together with the window. With 1, 2 and 4 taken, the result is 3.
UINT FreeTimerId(const TaskUser& t) {
  for (UINT id = 1;; ++id) {
    const bool used = std::any_of(t.timers.begin(), t.timers.end(),
                                  [&](const Timer& x) { return x.hwnd == nullptr && x.id == id; });
    if (!used) return id;
  }
}

}  // namespace

void KillWindowTimersLocked(TaskUser& t, HWND hwnd) {
  std::erase_if(t.timers, [&](const Timer& x) { return x.hwnd == hwnd; });
}

// A result of 0 means that no timer matches; a real due time is at least 1, as SetTimer adds a
// period of 1 or more.
std::uint64_t NextTimerDueLocked(const TaskUser& t, HWND filter) {
  std::uint64_t next = 0;
  for (const Timer& x : t.timers) {
    if (filter != nullptr && x.hwnd != filter) continue;
    if (next == 0 || x.due < next) next = x.due;
  }
  return next;
}

bool TakeDueTimerLocked(TaskUser& t, HWND filter, bool remove, MSG& out) {
  const std::uint64_t now = kernel::CurrentMilliseconds();
  for (Timer& x : t.timers) {
    // The first due timer in list order wins, even if a later one has been due for longer.
    if (x.due > now || (filter != nullptr && x.hwnd != filter)) continue;
    out = MSG{x.hwnd,     WM_TIMER, x.id, reinterpret_cast<LPARAM>(x.proc), static_cast<DWORD>(now),
              t.cursorPos};
    // Counts from now, so missed periods merge into one message: due at 1000 with a period of 100,
    // read at 1350, it is next due at 1450.
    if (remove) x.due = now + x.elapse;
    return true;
  }
  return false;
}

// Returns a procedure only while a live timer matches window, id and address, so a stale or
// made-up lParam yields null.
TIMERPROC TimerProcLocked(const TaskUser& t, HWND hwnd, UINT id, LPARAM lParam) {
  for (const Timer& x : t.timers) {
    if (x.hwnd == hwnd && x.id == id && reinterpret_cast<LPARAM>(x.proc) == lParam) return x.proc;
  }
  return nullptr;
}

}  // namespace user::detail

using namespace user::detail;

UINT SetTimer(HWND hwnd, UINT nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  if (hwnd != nullptr) {
    Window* w = FindLocked(hwnd);
    if (w == nullptr || w->task.get() != &me) return 0;
    // Stores the full handle, since later searches compare handles for equality and a caller may
    // pass the short form.
    hwnd = w->hwnd;
  }
  // A period of 0 would leave the timer due again at once.
  const UINT elapse = std::max(uElapse, 1u);
  const std::uint64_t due = kernel::CurrentMilliseconds() + elapse;
  if (hwnd != nullptr) {
    for (Timer& x : me.timers) {
      // Restarting a timer reuses its entry, so it works even when the limit is reached.
      if (x.hwnd == hwnd && x.id == nIDEvent) {
        x.elapse = elapse;
        x.proc = lpTimerFunc;
        x.due = due;
        return nIDEvent;
      }
    }
  }
  if (me.timers.size() >= kMaxTimers) return 0;
  // Without a window the caller's id is ignored and a fresh one is returned, which KillTimer then
  // needs.
  const UINT id = hwnd != nullptr ? nIDEvent : FreeTimerId(me);
  me.timers.push_back(Timer{hwnd, id, elapse, lpTimerFunc, due});
  return id;
}

BOOL KillTimer(HWND hwnd, UINT nIDEvent) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  if (hwnd != nullptr) {
    if (Window* w = FindLocked(hwnd)) hwnd = w->hwnd;
  }
  auto it = std::find_if(me.timers.begin(), me.timers.end(),
                         [&](const Timer& x) { return x.hwnd == hwnd && x.id == nIDEvent; });
  if (it == me.timers.end()) return FALSE;
  me.timers.erase(it);
  return TRUE;
}
