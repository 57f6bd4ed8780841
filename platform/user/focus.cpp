// Focus and activation of the current task's windows.
#include <mutex>

#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Moves activation and keyboard focus between the windows of a task and sends the messages that go
// with each change. The state is the task's active, focus and capture handles, guarded by the
// system mutex. The mutex is released before each message is sent, because a window procedure may
// call back into these functions. For the same reason handles are looked up again after messages,
// since windows may have gone or state may have moved meanwhile. SetFocus first activates the
// top-level window of its target, and SetActiveInternal in turn drops a focus left outside the
// newly active window.
WORD LocalPart(HWND hwnd) { return static_cast<WORD>(HandleValue(hwnd) & 0xFFFF); }

bool CanTakeActivation(const Window* c, const Window* leaving) {
  return c != nullptr && c != leaving && !c->destroying && (c->style & WS_VISIBLE) &&
         !(c->style & WS_DISABLED) && !IsDescendant(leaving, c);
}

// Where the activation goes when w gives it up: its owner, else the
// topmost other window of the task that can take it.
HWND NextActivationLocked(const TaskUser& t, const Window* w) {
  Window* owner = FindLocked(w->owner);
  if (owner && owner->task.get() == &t && CanTakeActivation(owner, w)) return owner->hwnd;
  // Windows owned directly by w are passed over here, as are those of other tasks.
  for (Window* c : Desktop()->children) {
    if (c->task.get() == &t && CanTakeActivation(c, w) && c->owner != w->hwnd) return c->hwnd;
  }
  return nullptr;
}

// Used when no window follows in the activation. Unlike SetActiveInternal, it does not read the
// answer to WM_NCACTIVATE, so the window cannot refuse.
void Deactivate(HWND hwnd, HWND next) {
  SendMessage(hwnd, WM_NCACTIVATE, FALSE, 0);
  SendMessage(hwnd, WM_ACTIVATE, WA_INACTIVE,
              MAKELPARAM(LocalPart(next), static_cast<WORD>(IsIconic(hwnd))));
}

}  // namespace

HWND SetActiveInternal(HWND hwnd, bool byMouse, bool askBackend) {
  TaskUser& me = Me();
  HWND previous = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr || IsDesktop(w) || w->task.get() != &me) return nullptr;
    // A child stands for its top-level window, so only top-level handles are stored in active.
    w = TopLevelOf(w);
    hwnd = w->hwnd;
    previous = FindLocked(me.active) ? me.active : nullptr;
    if (previous == hwnd) return previous;
  }
  if (previous != nullptr) {
    // A window that answers zero to WM_NCACTIVATE keeps the activation, and nothing has been
    // changed yet.
    if (!SendMessage(previous, WM_NCACTIVATE, FALSE, 0)) return previous;
    SendMessage(previous, WM_ACTIVATE, WA_INACTIVE,
                MAKELPARAM(LocalPart(hwnd), static_cast<WORD>(IsIconic(previous))));
  }
  {
    std::lock_guard lock(Sys().mutex);
    // The messages just sent may have destroyed the window that was to become active.
    if (FindLocked(hwnd) == nullptr) return previous;
    me.active = hwnd;
  }
  if (askBackend) {
    if (std::shared_ptr<user::DisplayBackend> backend = BackendOf()) backend->Activated(hwnd);
  }
  // SWP_NOACTIVATE keeps the raise to the top from asking for activation again.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
  SendMessage(hwnd, WM_ACTIVATE, byMouse ? WA_CLICKACTIVE : WA_ACTIVE,
              MAKELPARAM(LocalPart(previous), static_cast<WORD>(IsIconic(hwnd))));
  // A WM_ACTIVATE handler may have placed the focus already. It is cleared only when it lies
  // outside hwnd and hwnd is still active, so that a nested activation keeps its own focus.
  const HWND focus = GetFocus();
  if (focus != nullptr && focus != hwnd && !IsChild(hwnd, focus) && GetActiveWindow() == hwnd)
    SetFocus(nullptr);
  return previous;
}

void LeaveActivation(HWND hwnd) {
  TaskUser& me = Me();
  bool wasActive = false;
  bool focusInside = false;
  bool captureInside = false;
  bool mine = false;
  HWND next = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr || !w->task) return;
    hwnd = w->hwnd;
    TaskUser& t = *w->task;
    Window* focus = FindLocked(t.focus);
    Window* capture = FindLocked(t.capture);
    focusInside = focus && IsDescendant(w, focus);
    captureInside = capture && IsDescendant(w, capture);
    // The capture is cleared for a window of any task, while messages are sent only for the
    // current one.
    if (captureInside) t.capture = nullptr;
    wasActive = t.active == hwnd;
    mine = &t == &me;
    if (!mine) {
      // Another task's state changes without messages to its windows.
      if (focusInside) t.focus = nullptr;
      if (wasActive) t.active = nullptr;
    } else if (wasActive) {
      next = NextActivationLocked(me, w);
    }
  }
  // The real pointer is held for the capture (the top-level window keeps
  // its place on the screen when a child goes): it is let go with it.
  if (captureInside) {
    if (std::shared_ptr<user::DisplayBackend> backend = BackendOf()) backend->Capture(nullptr);
  }
  if (!mine) return;
  if (wasActive && next != nullptr) {
    // SetActiveInternal finds hwnd still active and sends it the deactivation messages itself.
    SetActiveInternal(next, false);
  } else if (wasActive) {
    Deactivate(hwnd, nullptr);
    std::lock_guard lock(Sys().mutex);
    // A handler may have activated another window during Deactivate, and that choice must stand.
    if (me.active == hwnd) me.active = nullptr;
  }
  const HWND focus = GetFocus();
  if (focusInside && focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
}

}  // namespace user::detail

using namespace user::detail;

HWND SetFocus(HWND hwnd) {
  TaskUser& me = Me();
  HWND previous = nullptr;
  HWND top = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    previous = FindLocked(me.focus) ? me.focus : nullptr;
    if (hwnd != nullptr) {
      Window* w = FindLocked(hwnd);
      if (w == nullptr || IsDesktop(w) || w->task.get() != &me) return nullptr;
      hwnd = w->hwnd;
      if (hwnd == previous) return previous;
      Window* t = TopLevelOf(w);
      // Activation is needed only when the focus goes into a top-level window that is not active.
      if (t->hwnd != me.active) top = t->hwnd;
    } else if (previous == nullptr) {
      return nullptr;
    }
  }
  if (top != nullptr) SetActiveInternal(top, false);
  HWND losing = nullptr;
  {
    // Activation sends messages whose handlers can move the focus, so the window losing it is read
    // afresh. If hwnd has it by now, its messages have gone out already.
    std::lock_guard lock(Sys().mutex);
    losing = FindLocked(me.focus) ? me.focus : nullptr;
    if (losing == hwnd) return previous;
  }
  if (losing != nullptr) SendMessage(losing, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  {
    std::lock_guard lock(Sys().mutex);
    // The WM_KILLFOCUS handler may have destroyed the window that was to get the focus.
    if (hwnd != nullptr && FindLocked(hwnd) == nullptr) return previous;
    me.focus = hwnd;
  }
  if (hwnd != nullptr) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(losing), 0);
  return previous;
}

HWND GetFocus() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return FindLocked(me.focus) ? me.focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) { return SetActiveInternal(hwnd, false); }

HWND GetActiveWindow() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return FindLocked(me.active) ? me.active : nullptr;
}
