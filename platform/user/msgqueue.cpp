// Posting, reading and dispatching messages.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/kernel/sessionlink.h"
#include "platform/kernel/task.h"
#include "platform/user/session_impl.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// The largest size SetMessageQueue accepts; 1 to 120 are valid.
constexpr int kMaxQueueSize = 120;
// How often a task waiting under a clock other than the system's looks at
// the clock again, in case it was moved without user::AdvanceClock.
constexpr std::uint64_t kManualClockPollMs = 10;

// A range of 0 and 0 lets every message through; otherwise both ends count, so 0 and 5 takes only
// messages 0 to 5.
bool InRange(UINT msg, UINT lo, UINT hi) {
  return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  return (filter == nullptr || m.hwnd == filter) && InRange(m.message, lo, hi);
}

// Reads t.cursorPos, so the caller holds Sys().mutex. The time is cut to 32 bits and wraps after
// about 49.7 days.
MSG Stamped(TaskUser& t, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return MSG{hwnd,       msg, wParam, lParam, static_cast<DWORD>(kernel::CurrentMilliseconds()),
             t.cursorPos};
}

bool AnyPaintLocked(TaskUser& t) { return PaintCandidateLocked(t, nullptr) != nullptr; }

// Waits once and promises nothing about why it returned: the callers loop and look at their queues
// again. A due time of 0 means no timer is running, so only a wake ends the wait.
void WaitLocked(TaskUser& t, std::unique_lock<std::mutex>& lock, HWND filter, bool timers) {
  const std::uint64_t due = timers ? NextTimerDueLocked(t, filter) : 0;
  if (due == 0) {
    t.wake.wait(lock);
    return;
  }
  const std::uint64_t now = kernel::CurrentMilliseconds();
  if (due <= now) return;
  const bool systemClock = dynamic_cast<kernel::SystemClock*>(&kernel::CurrentClock()) != nullptr;
  // Real time says nothing about when a manual clock gets there. With a timer due in 500 ms the
  // system clock allows one wait of 500 ms, while another clock gives min(500, 10) = 10 ms and
  // then a fresh look.
  const std::uint64_t ms = systemClock ? due - now : std::min(due - now, kManualClockPollMs);
  t.wake.wait_for(lock, std::chrono::milliseconds(ms));
}

// The reading of GetMessage, PeekMessage and the modal loops.
bool Fetch(TaskUser& t, MSG* out, HWND filter, UINT lo, UINT hi, bool remove, bool wait) {
  std::unique_lock lock(Sys().mutex);
  if (filter != nullptr) {
    // Stored messages hold the window's own handle, so the filter is brought to that form before
    // it is compared.
    if (Window* fw = FindLocked(filter)) filter = fw->hwnd;
  }
  // Records time and position for GetMessageTime and GetMessagePos, also when the message is only
  // peeked at.
  auto take = [&](const MSG& m) {
    *out = m;
    t.msgTime = m.time;
    t.msgPos = m.pt;
    return true;
  };
  for (;;) {
    // Sent messages go before everything else. The loop starts over after each one, so the queues
    // are looked at afresh and no iterator outlives a delivery.
    if (DeliverOneSent(t, lock)) continue;
    for (auto it = t.posted.begin(); it != t.posted.end(); ++it) {
      if (!Matches(*it, filter, lo, hi)) continue;
      // Copied first, because erasing invalidates the iterator.
      const MSG m = *it;
      if (remove) t.posted.erase(it);
      return take(m);
    }
    // Quit is a flag, not a queue entry: it is reported once no matching posted message is left,
    // and only to a reader without a window filter. Peeking without removal leaves it set.
    if (t.quit && filter == nullptr && InRange(WM_QUIT, lo, hi)) {
      const MSG m = Stamped(t, nullptr, WM_QUIT, static_cast<WPARAM>(t.quitCode), 0);
      if (remove) t.quit = false;
      return take(m);
    }
    for (auto it = t.input.begin(); it != t.input.end(); ++it) {
      if (!Matches(*it, filter, lo, hi)) continue;
      const MSG m = *it;
      if (remove) {
        // The key state follows the input as the task reads it, not as it arrives, so a peek
        // without removal must leave it alone.
        UpdateKeyStateLocked(t, m);
        t.input.erase(it);
      }
      return take(m);
    }
    // Raw input is resolved one event at a time, and only when no resolved input matches. The loop
    // then starts again, since the result may not pass the filter. While t.resolving is set,
    // reading goes on to paints and timers.
    if (!t.raw.empty() && !t.resolving) {
      ResolveOneInputLocked(t, lock);
      continue;
    }
    // WM_PAINT is made up from the update region and not stored, so removing it changes nothing:
    // it comes back until BeginPaint or ValidateRect empties the region.
    if (InRange(WM_PAINT, lo, hi)) {
      if (Window* w = PaintCandidateLocked(t, filter))
        return take(Stamped(t, w->hwnd, WM_PAINT, 0, 0));
    }
    MSG timer;
    const bool timers = InRange(WM_TIMER, lo, hi);
    if (timers && TakeDueTimerLocked(t, filter, remove, timer)) return take(timer);
    if (!wait) return false;
    WaitLocked(t, lock, filter, timers);
  }
}

}  // namespace

// The caller holds Sys().mutex. A full queue or a dead task loses the message and gives false;
// capacity counts posted messages only, not input or quit.
bool PostLocked(TaskUser& t, const MSG& msg) {
  if (!t.alive || t.posted.size() >= t.capacity) return false;
  t.posted.push_back(msg);
  WakeLocked(t);
  return true;
}

}  // namespace user::detail

using namespace user::detail;

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TaskUser& me = Me();
  if (hwnd == HWND_BROADCAST) {
    {
      std::lock_guard lock(Sys().mutex);
      // Each copy is stamped for the task that owns the window. One full queue neither stops the
      // others nor changes the TRUE returned.
      for (Window* w : Desktop()->children) {
        PostLocked(*w->task, Stamped(*w->task, w->hwnd, msg, wParam, lParam));
      }
    }
    if (SessionPart() != 0 && !CarriesPointer(msg) && !SessionPostCall(hwnd, msg, wParam, lParam)) {
      // the other programs are out of reach; this one's windows have it
    }
    return TRUE;
  }
  if (IsRemoteWindow(hwnd)) return SessionPostCall(hwnd, msg, wParam, lParam);
  std::lock_guard lock(Sys().mutex);
  if (hwnd == nullptr) return PostLocked(me, Stamped(me, nullptr, msg, wParam, lParam));
  Window* w = FindLocked(hwnd);
  if (w == nullptr || !w->task) return FALSE;
  return PostLocked(*w->task, Stamped(*w->task, w->hwnd, msg, wParam, lParam));
}

// The message has no window, so only a read without a window filter finds it. A null task means
// the caller's own.
BOOL PostAppMessage(HTASK hTask, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hTask != nullptr && kernel::IsOtherProgramsHandle(HandleValue(hTask))) {
    return SessionPostTaskCall(hTask, msg, wParam, lParam);
  }
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  TaskUser* t = &me;
  if (hTask != nullptr) {
    auto it = Sys().tasks.find(HandleValue(kernel::LocalTask(hTask)));
    if (it == Sys().tasks.end()) return FALSE;
    t = it->second.get();
  }
  return PostLocked(*t, Stamped(*t, nullptr, msg, wParam, lParam));
}

void PostQuitMessage(int nExitCode) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  // As a flag, quit gets through even when the queue is full. A second call before it is read
  // replaces the exit code.
  me.quit = true;
  me.quitCode = nExitCode;
  WakeLocked(me);
}

BOOL SetMessageQueue(int cMsg) {
  TaskUser& me = Me();
  if (cMsg < 1 || cMsg > kMaxQueueSize) return FALSE;
  if (me.queueFilter && !me.queueFilter(cMsg)) return FALSE;
  std::lock_guard lock(Sys().mutex);
  me.capacity = static_cast<std::size_t>(cMsg);
  // Posted messages still waiting are lost; input and a pending quit stay.
  me.posted.clear();
  return TRUE;
}

BOOL GetMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax) {
  if (lpMsg == nullptr) return FALSE;
  Fetch(Me(), lpMsg, hwnd, uMsgFilterMin, uMsgFilterMax, true, true);
  // Goes by the message number, so a WM_QUIT sent through PostMessage ends the caller's loop as
  // well.
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* lpMsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax, UINT fuRemove) {
  if (lpMsg == nullptr) return FALSE;
  return Fetch(Me(), lpMsg, hwnd, uMsgFilterMin, uMsgFilterMax, (fuRemove & PM_REMOVE) != 0, false)
             ? TRUE
             : FALSE;
}

BOOL WaitMessage() {
  TaskUser& me = Me();
  std::unique_lock lock(Sys().mutex);
  for (;;) {
    if (DeliverOneSent(me, lock)) continue;
    // Takes nothing out: a message already waiting, even one peeked at before, makes the call
    // return at once.
    if (!me.posted.empty() || !me.input.empty() || !me.raw.empty() || me.quit || AnyPaintLocked(me))
      return TRUE;
    const std::uint64_t due = NextTimerDueLocked(me, nullptr);
    if (due != 0 && due <= kernel::CurrentMilliseconds()) return TRUE;
    WaitLocked(me, lock, nullptr, true);
  }
}

// Handles sent messages only and does not wait; posted messages and input stay where they are.
BOOL Yield() {
  TaskUser& me = Me();
  bool any = false;
  std::unique_lock lock(Sys().mutex);
  while (DeliverOneSent(me, lock)) any = true;
  return any ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr) return 0;
  TaskUser& me = Me();
  std::unique_lock lock(Sys().mutex);
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    const auto id = static_cast<UINT>(lpMsg->wParam);
    if (TIMERPROC timerProc = TimerProcLocked(me, lpMsg->hwnd, id, lpMsg->lParam)) {
      // The mutex is not recursive and the timer procedure may call functions here that lock it,
      // so it is released first.
      lock.unlock();
      timerProc(lpMsg->hwnd, WM_TIMER, id, static_cast<DWORD>(kernel::CurrentMilliseconds()));
      return 0;
    }
  }
  Window* w = FindLocked(lpMsg->hwnd);
  if (w == nullptr || w->task.get() != &me) return 0;
  // Copied while locked, because the window may be gone once the lock is released.
  WNDPROC proc = w->proc;
  HWND hwnd = w->hwnd;
  const bool block = IsBlockMessageLocked(lpMsg->message);
  const bool carried = !block && IsCarriedLocked(hwnd, lpMsg->lParam);
  lock.unlock();
  if (!block && !carried) return CallWindowProc(proc, hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  // What the procedure did not take of the message's block, or the copy of
  // another program's data, goes with the dispatch.
  struct Drop {
    HWND hwnd;
    LPARAM id;
    bool carried;
    // Runs after the procedure has returned its result, or thrown. It takes the mutex itself, so
    // the dispatch must not still hold it.
    ~Drop() {
      std::lock_guard guard(Sys().mutex);
      if (carried) {
        DropCarriedLocked(hwnd, id);
      } else {
        DropBlockLocked(hwnd, id);
      }
    }
  } drop{hwnd, lpMsg->lParam, carried};
  return CallWindowProc(proc, hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LONG GetMessageTime() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return static_cast<LONG>(me.msgTime);
}

DWORD GetMessagePos() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  // x goes in the low word and y in the high one, each cut to 16 bits: (100, 50) gives 50 * 65536
  // + 100 = 3276900.
  return MAKELONG(static_cast<WORD>(me.msgPos.x), static_cast<WORD>(me.msgPos.y));
}

BOOL GetInputState() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return !me.raw.empty() || !me.input.empty() ? TRUE : FALSE;
}

int user::PumpMessages(int limit) {
  int count = 0;
  MSG msg;
  while (count < limit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Sets quit again so that the caller's outer loop sees it too; it is not counted.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    ++count;
  }
  return count;
}

void user::NotifyClockChanged() {
  std::lock_guard lock(Sys().mutex);
  // Every task is woken to work out its timer wait anew under the changed time.
  for (auto& [id, t] : Sys().tasks) WakeLocked(*t);
}

void user::AdvanceClock(kernel::ManualClock& clock, std::uint64_t ms) {
  // The clock moves before the wake; the other way round a task could wake, see the old time and
  // go back to waiting.
  clock.Advance(ms);
  NotifyClockChanged();
}

namespace user {

// Asked by SetMessageQueue after the range check; an empty function accepts every size in range.
void SetMessageQueueFilter(std::function<bool(int)> filter) { Me().queueFilter = std::move(filter); }

}  // namespace user
