// The window system's side of a display backend: the view of the top-level
// windows it is given, and the input, exposures and focus changes it reports,
// queued for the task that owns the window.
#include "platform/user/backend.h"

#include <algorithm>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

DWORD Now() { return static_cast<DWORD>(kernel::CurrentMilliseconds()); }

// Menus and drop-down lists: pop-ups without a caption that the window
// system places itself.
bool IsPopupLocked(const Window* w) {
  return (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION &&
         (w->cls->name == "#32768" || w->cls->name == "ComboLBox" || w->owner != nullptr);
}

std::vector<TopLevelView> ViewsLocked() {
  std::vector<TopLevelView> views;
  for (const Window* w : Desktop()->children) {
    if (w->destroying) continue;
    TopLevelView v;
    v.hwnd = w->hwnd;
    v.rect = w->rect;
    v.visible = (w->style & WS_VISIBLE) != 0;
    v.popup = IsPopupLocked(w);
    v.owner = w->owner;
    v.title = w->text;
    v.className = w->cls->name;
    views.push_back(std::move(v));
  }
  return views;
}

// The owning task of a top-level window of this process, nullptr when the
// window is gone.
TaskUser* OwnerLocked(HWND top) {
  Window* w = FindLocked(top);
  if (w == nullptr || IsDesktop(w) || !w->task || !w->task->alive) return nullptr;
  return w->task.get();
}

void QueueLocked(TaskUser& t, const RawInput& ev) {
  constexpr std::size_t kMaxRawInput = 120;
  if (t.raw.size() < kMaxRawInput) t.raw.push_back(ev);
  WakeLocked(t);
}

void PressAsync(TaskUser& t, UINT vk, bool down) {
  BYTE& k = t.asyncKeys[vk & 0xFF];
  k = down ? static_cast<BYTE>(k | 0x81) : static_cast<BYTE>(k & ~0x80);
}

WPARAM MouseKeys(const TaskUser& t) {
  WPARAM mk = 0;
  if (t.asyncKeys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (t.asyncKeys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (t.asyncKeys[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (t.asyncKeys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (t.asyncKeys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

UINT ButtonOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return VK_MBUTTON;
    default: return 0;
  }
}

}  // namespace

void SyncDisplayBackend() {
  std::shared_ptr<DisplayBackend> backend;
  std::vector<TopLevelView> views;
  {
    std::lock_guard lock(Sys().mutex);
    backend = Sys().backend;
    if (!backend) return;
    views = ViewsLocked();
  }
  backend->SyncWindows(views);
}

std::shared_ptr<DisplayBackend> BackendOf() {
  std::lock_guard lock(Sys().mutex);
  return Sys().backend;
}

}  // namespace user::detail

using namespace user::detail;

void user::SetDisplayBackend(std::shared_ptr<DisplayBackend> backend) {
  const bool shown = backend != nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    std::swap(Sys().backend, backend);
  }
  ShowRealScreen(shown);
  // The one taken out goes here, outside the lock: its threads may still
  // call the window system on their way out.
  backend.reset();
  SyncDisplayBackend();
}

std::shared_ptr<user::DisplayBackend> user::GetDisplayBackend() { return BackendOf(); }

void user::SyncDisplay() { SyncDisplayBackend(); }

void user::ReportMouse(HWND top, UINT message, POINT screen) {
  const UINT button = ButtonOf(message);
  if (message != WM_MOUSEMOVE && button == 0) return;
  std::lock_guard lock(Sys().mutex);
  TaskUser* t = OwnerLocked(top);
  if (t == nullptr) return;
  if (button != 0) PressAsync(*t, button, message != WM_LBUTTONUP && message != WM_RBUTTONUP &&
                                              message != WM_MBUTTONUP);
  t->cursorPos = screen;
  // Moves that nobody has read yet are one move to where the pointer is now.
  if (message == WM_MOUSEMOVE && !t->raw.empty() && t->raw.back().mouse &&
      !t->raw.back().focus && t->raw.back().message == WM_MOUSEMOVE) {
    t->raw.back().pt = screen;
    t->raw.back().wParam = MouseKeys(*t);
    return;
  }
  QueueLocked(*t, RawInput{true, message, MouseKeys(*t), 0, screen, Now()});
}

void user::ReportKey(HWND top, UINT vk, bool down, LPARAM keyData, int character) {
  LPARAM lParam = keyData;
  vk &= 0xFF;
  std::lock_guard lock(Sys().mutex);
  TaskUser* t = OwnerLocked(top);
  if (t == nullptr) return;
  const bool wasDown = (t->asyncKeys[vk] & 0x80) != 0;
  PressAsync(*t, vk, down);
  const bool alt = (t->asyncKeys[VK_MENU] & 0x80) != 0 || (!down && vk == VK_MENU);
  const bool sys = alt || vk == VK_F10;
  lParam = (lParam & 0x01FF0000) | 1;  // one press each: a held key's repeats come one by one
  if (alt) lParam |= LPARAM{1} << 29;
  if (wasDown || !down) lParam |= LPARAM{1} << 30;
  if (!down) lParam |= LPARAM{1} << 31;
  const UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  RawInput ev{false, msg, vk, lParam, t->cursorPos, Now()};
  ev.character = character;
  QueueLocked(*t, ev);
}

void user::ReportLockState(HWND top, bool capsLock, bool numLock, bool scrollLock) {
  std::lock_guard lock(Sys().mutex);
  TaskUser* t = OwnerLocked(top);
  if (t == nullptr) return;
  auto set = [&](UINT vk, bool on) {
    for (BYTE* keys : {t->keys, t->asyncKeys})
      keys[vk] = static_cast<BYTE>(on ? (keys[vk] | 0x01) : (keys[vk] & ~0x01));
  };
  set(VK_CAPITAL, capsLock);
  set(VK_NUMLOCK, numLock);
  set(VK_SCROLL, scrollLock);
}

void user::ReportExpose(HWND top, const RECT& screen) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(top);
  if (w == nullptr || IsDesktop(w) || !IsTopLevel(w)) return;
  ExposeTreeOfLocked(w, screen);
}

void user::ReportFocus(HWND top, bool in, std::uint64_t focusRequests) {
  std::lock_guard lock(Sys().mutex);
  TaskUser* t = OwnerLocked(top);
  if (t == nullptr) return;
  RawInput ev{true, 0, 0, 0, t->cursorPos, Now()};
  ev.focus = true;
  ev.focusIn = in;
  ev.focusRequests = focusRequests;
  ev.window = FindLocked(top)->hwnd;
  QueueLocked(*t, ev);
}

void user::ReportClose(HWND top) {
  std::lock_guard lock(Sys().mutex);
  TaskUser* t = OwnerLocked(top);
  if (t == nullptr) return;
  const HWND hwnd = FindLocked(top)->hwnd;
  PostLocked(*t, MSG{hwnd, WM_SYSCOMMAND, SC_CLOSE, 0, Now(), t->cursorPos});
}

void user::ReportMoved(HWND top, const RECT& screen) {
  std::lock_guard lock(Sys().mutex);
  TaskUser* t = OwnerLocked(top);
  if (t == nullptr) return;
  const HWND hwnd = FindLocked(top)->hwnd;
  // One move a window waits at most: the latest place is the one that
  // counts, and it is never lost to a full queue (that would leave the
  // screen and the window system apart).
  for (RawInput& pending : t->raw) {
    if (pending.moved && pending.window == hwnd) {
      pending.rect = screen;
      return;
    }
  }
  RawInput ev{true, 0, 0, 0, t->cursorPos, Now()};
  ev.moved = true;
  ev.rect = screen;
  ev.window = hwnd;
  t->raw.push_back(ev);
  WakeLocked(*t);
}

void user::ReportStacking(const std::vector<HWND>& topmostFirst) {
  std::lock_guard lock(Sys().mutex);
  Window* desktop = Desktop();
  std::vector<Window*> order;
  for (HWND h : topmostFirst) {
    Window* w = FindLocked(h);
    if (w != nullptr && w->parent == desktop &&
        std::find(order.begin(), order.end(), w) == order.end())
      order.push_back(w);
  }
  // Windows the backend did not name keep their places after the named ones.
  std::vector<Window*> next = order;
  for (Window* w : desktop->children) {
    if (std::find(order.begin(), order.end(), w) == order.end()) next.push_back(w);
  }
  if (next == desktop->children) return;
  const std::vector<Window*> before = desktop->children;
  desktop->children = next;
  // A window that rose shows what the ones it now covers drew there.
  for (std::size_t i = 0; i < next.size(); ++i) {
    const auto was = std::find(before.begin(), before.end(), next[i]) - before.begin();
    if (static_cast<std::size_t>(was) > i && (next[i]->style & WS_VISIBLE))
      ExposeTreeOfLocked(next[i], ScreenRectLocked(next[i]));
  }
}
