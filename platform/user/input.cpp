// Scripted input and its resolution into messages, key state, character
// translation, capture, the pointer's position and clip, and beeps.
#include "platform/user/input.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/kernel/clock.h"
#include "platform/user/hook.h"
#include "platform/user/message.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Turns raw input events into window messages in two stages. The Simulate functions update the
// asynchronous key state at once and queue a raw event; ResolveOneInputLocked later takes one
// event and works out its target from the capture, focus, activation and hit test. A second key
// table, changed by UpdateKeyStateLocked, follows the messages rather than the events, and
// character translation reads that one. All of it lives in the task's TaskUser under the system
// mutex, which functions ending in Locked expect to be held. The mutex is let go around sent
// messages, hook calls and backend calls.
constexpr LPARAM kKeyAltDown = LPARAM{1} << 29;
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;
constexpr LPARAM kKeyUp = LPARAM{1} << 31;

DWORD Now() { return static_cast<DWORD>(kernel::CurrentMilliseconds()); }

bool IsButtonDown(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
}

// The button comes from the message and not from wParam, which holds a hit code in the non-client
// messages. The answer is 0 for a message that is not about a button.
UINT ButtonVk(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK: return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK: return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCMBUTTONDBLCLK: return VK_MBUTTON;
    default: return 0;
  }
}

// A double click replaces the second press, so it has to count as a press or the button would read
// as up.
bool IsDownOrDouble(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK: return true;
    default: return false;
  }
}

// The MK_ flags of the task's buttons and modifier keys as they are now.
WPARAM MouseKeysLocked(const TaskUser& t) {
  // The asynchronous table is used because an event is stamped with the state at the time it is
  // queued, not when it is read.
  WPARAM mk = 0;
  if (t.asyncKeys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (t.asyncKeys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (t.asyncKeys[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (t.asyncKeys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (t.asyncKeys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

RECT ScreenRect() {
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

POINT ClampToRect(POINT p, const RECT& r) {
  // The right and bottom edges lie outside the rectangle: with left 0 and right 640, an x of 700
  // becomes 639. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp requires; an empty span yields its left or top edge.
  p.x = std::clamp(p.x, r.left, std::max(r.left, r.right - 1));
  p.y = std::clamp(p.y, r.top, std::max(r.top, r.bottom - 1));
  return p;
}

POINT ClampCursorLocked(const TaskUser& t, POINT p) {
  p = ClampToRect(p, ScreenRect());
  // The clip is applied after the screen, so it decides where the two disagree.
  return t.clipped ? ClampToRect(p, t.clip) : p;
}

void PressLocked(BYTE* keys, UINT vk, bool down, bool toggle) {
  BYTE& k = keys[vk & 0xFF];
  if (down) {
    // Bit 0x80 means down and bit 0x01 is the toggle, which flips only on a change from up to
    // down, so auto-repeat leaves it alone. From 0x00, a press gives 0x81, a repeat 0x81, the
    // release 0x01 and the next press 0x80.
    if (toggle && !(k & 0x80)) k ^= 0x01;
    k |= 0x80;
  } else {
    k &= static_cast<BYTE>(~0x80);
  }
}

void PressAsyncLocked(TaskUser& t, UINT vk, bool down) {
  BYTE& k = t.asyncKeys[vk & 0xFF];
  // Here bit 0x01 is no toggle: each press sets it, a release leaves it, and GetAsyncKeyState
  // clears it. A press and release between two calls can thus still be seen.
  k = down ? static_cast<BYTE>(k | 0x81) : static_cast<BYTE>(k & ~0x80);
}

std::optional<MSG> ResolveKeyTarget(TaskUser& t, const RawInput& ev);

// The keyboard hook sees the key first; a key it swallows reaches no
// window but still counts in the key state.
std::optional<MSG> ResolveKey(TaskUser& t, const RawInput& ev) {
  {
    std::lock_guard lock(Sys().mutex);
    // The character is filed under bits 16 to 23 of lParam, the scan code, where TranslateMessage
    // looks it up. It is stored before the hook runs, so it is there for a swallowed key too.
    t.layoutChars[(ev.lParam >> 16) & 0xFF] = ev.character;
  }
  if (user::detail::CallKeyboardHook(ev.wParam, ev.lParam)) {
    std::lock_guard lock(Sys().mutex);
    UpdateKeyStateLocked(t, MSG{nullptr, ev.message, ev.wParam, ev.lParam, ev.time, ev.pt});
    return std::nullopt;
  }
  return ResolveKeyTarget(t, ev);
}

std::optional<MSG> ResolveKeyTarget(TaskUser& t, const RawInput& ev) {
  std::lock_guard lock(Sys().mutex);
  UINT msg = ev.message;
  Window* target = FindLocked(t.focus);
  // With no focus window, keys go to the active window as system keys. With no active window
  // either, the key only changes the key state.
  if (target == nullptr) {
    target = FindLocked(t.active);
    if (msg == WM_KEYDOWN) msg = WM_SYSKEYDOWN;
    if (msg == WM_KEYUP) msg = WM_SYSKEYUP;
  }
  const MSG m{target ? target->hwnd : nullptr, msg, ev.wParam, ev.lParam, ev.time, ev.pt};
  if (target == nullptr) {
    UpdateKeyStateLocked(t, m);
    return std::nullopt;
  }
  return m;
}

// Whether a press reads as a double click, and the tracking of presses.
bool DoubleClickLocked(TaskUser& t, HWND hwnd, UINT down, const RawInput& ev, bool client) {
  Window* w = FindLocked(hwnd);
  const bool classWants = w && (w->cls->style & CS_DBLCLKS);
  DoubleClick& last = t.lastClick;
  // The metrics give the full width and height of the area, so half of each is allowed on either
  // side: a width of 4 accepts a distance of up to 2.
  const bool near = std::abs(ev.pt.x - last.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                    std::abs(ev.pt.y - last.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  const bool second = last.armed && last.hwnd == hwnd && last.button == down &&
                      ev.time - last.time < t.doubleClickTime && near;
  // The class style CS_DBLCLKS matters only in the client area; elsewhere a double click is
  // reported for any class.
  if (second && (classWants || !client)) {
    // Forgetting the pair makes a third quick press a new first press and not another double
    // click.
    last = DoubleClick{};
    return true;
  }
  last = DoubleClick{hwnd, down, ev.time, ev.pt, true};
  return false;
}

std::optional<MSG> DropMouse(TaskUser& t, const RawInput& ev) {
  std::lock_guard lock(Sys().mutex);
  // The event reaches no window, but its button still counts in the key state; a lost release
  // would otherwise leave the button down for GetKeyState.
  UpdateKeyStateLocked(t, MSG{nullptr, ev.message, ev.wParam, 0, ev.time, ev.pt});
  return std::nullopt;
}

std::optional<MSG> ResolveMouse(TaskUser& t, const RawInput& ev) {
  HWND target = nullptr;
  bool captured = false;
  bool disabled = false;
  {
    std::lock_guard lock(Sys().mutex);
    // A capture takes the mouse wherever it is: the hit test, the cursor message and mouse
    // activation are all skipped, and coordinates are given as for the client area.
    if (Window* c = FindLocked(t.capture)) {
      target = c->hwnd;
      captured = true;
    } else if (Window* w = HitWindowLocked(t, ev.pt)) {
      target = w->hwnd;
      disabled = (w->style & WS_DISABLED) != 0;
    }
  }
  if (target == nullptr) return DropMouse(t, ev);
  const LPARAM screenPt = MAKELPARAM(static_cast<WORD>(ev.pt.x), static_cast<WORD>(ev.pt.y));
  int hit = HTCLIENT;
  if (!captured) {
    // A disabled window is not asked for its hit code. HTERROR stands in for it, so the window
    // still gets WM_SETCURSOR below and then the event is dropped.
    hit = disabled ? HTERROR : static_cast<int>(SendMessage(target, WM_NCHITTEST, 0, screenPt));
    // A transparent child passes the question to its parent, level by level. A transparent window
    // that is not a child has nowhere to pass it, so the event is dropped.
    while (hit == HTTRANSPARENT) {
      target = (GetWindowLong(target, GWL_STYLE) & WS_CHILD) ? GetParent(target) : nullptr;
      if (target == nullptr) return DropMouse(t, ev);
      hit = static_cast<int>(SendMessage(target, WM_NCHITTEST, 0, screenPt));
    }
    SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(ev.message)));
    // The cursor handler may have destroyed the target, so it is checked before anything more is
    // sent to it.
    if (hit == HTERROR || !IsWindow(target)) return DropMouse(t, ev);
  }
  if (IsButtonDown(ev.message) && !captured) {
    HWND top = target;
    while (GetWindowLong(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
    // The question is put to the window under the pointer, but it is the top-level window that
    // gets activated, and only when it is not active already.
    if (top != nullptr && top != GetActiveWindow()) {
      const auto answer =
          SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                      MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(ev.message)));
      if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) SetActiveInternal(top, true);
      // The two answers that eat the press drop it here. MA_NOACTIVATE lets the press through
      // without activation.
      if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return DropMouse(t, ev);
    }
    if (!IsWindow(target)) return DropMouse(t, ev);
  }
  const bool client = captured || hit == HTCLIENT;
  UINT msg = ev.message;
  {
    std::lock_guard lock(Sys().mutex);
    // Each double-click message is numbered two above its press: WM_LBUTTONDOWN 0x0201 becomes
    // WM_LBUTTONDBLCLK 0x0203.
    if (IsButtonDown(msg) && DoubleClickLocked(t, target, msg, ev, client)) msg += 2;
  }
  if (client) {
    POINT c = ev.pt;
    ScreenToClient(target, &c);
    return MSG{target,  msg,  ev.wParam, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)),
               ev.time, ev.pt};
  }
  // Non-client messages run parallel to the client ones, so the distance from WM_MOUSEMOVE carries
  // over: 0x0201 - 0x0200 + 0x00A0 is 0x00A1, WM_NCLBUTTONDOWN. They carry the hit code and screen
  // coordinates in place of key flags and client coordinates.
  return MSG{
      target, msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), screenPt, ev.time,
      ev.pt};
}

// The character a key types with the task's shift, control and caps lock
// state (a US keyboard); -1 for none.
int CharOfKey(UINT vk, const BYTE* keys) {
  const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
  const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
  const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Control with a letter gives its place in the alphabet, so Ctrl+C is 3, whatever shift and
    // caps lock say.
    if (ctrl) return static_cast<int>(vk - 'A' + 1);
    // Shift and caps lock cancel each other: with just one of them 'A' stays 65, and with both or
    // neither it becomes 97, 'a'.
    return static_cast<int>(shift != caps ? vk : vk + ('a' - 'A'));
  }
  switch (vk) {
    case VK_RETURN: return ctrl ? 0x0A : 0x0D;
    case VK_BACK: return ctrl ? 0x7F : 0x08;
    case VK_ESCAPE: return 0x1B;
    case VK_SPACE: return ' ';
    case VK_TAB: return ctrl ? -1 : 0x09;
    default: break;
  }
  // The keys with a control form of their own were dealt with above, so any other key types
  // nothing while control is down.
  if (ctrl) return -1;
  // The digit is the index into the shifted row: '2' gives index 2, which is '@'.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<int>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: break;
  }
  // The punctuation keys, unshifted and shifted.
  struct Oem {
    UINT vk;
    char plain;
    char shifted;
  };
  static constexpr Oem kOem[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'},
                                 {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
                                 {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'},
                                 {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
  for (const Oem& o : kOem) {
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  }
  return -1;
}

// Whether w is owned by owner, directly or through other windows.
bool OwnedByLocked(const Window* w, HWND owner) {
  // Owner chains are short; the bound only keeps a broken one from looping.
  constexpr int kMaxOwnerDepth = 256;
  HWND o = w->owner;
  for (int i = 0; o != nullptr && i < kMaxOwnerDepth; ++i) {
    if (o == owner) return true;
    const Window* ow = FindLocked(o);
    o = ow != nullptr ? ow->owner : nullptr;
  }
  return false;
}

// The window the real focus should make active when it comes to hwnd: hwnd
// itself, or, for a window disabled under its modal dialog, the topmost
// enabled window it owns; else the task's active window stays.
HWND FocusTargetLocked(TaskUser& t, HWND hwnd) {
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return nullptr;
  if (!(w->style & WS_DISABLED)) return w->hwnd;
  for (Window* c : Desktop()->children) {
    if (c->task.get() == &t && !c->destroying && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) &&
        OwnedByLocked(c, w->hwnd))
      return c->hwnd;
  }
  // No owned window can take the activation, so the present one is kept if it still exists.
  return FindLocked(t.active) ? t.active : nullptr;
}

// The real keyboard focus came to one of the task's top-level windows, which
// becomes the active one, or went to another program, which takes the
// activation and the focus away from the task's windows.
std::optional<MSG> ResolveFocus(TaskUser& t, const RawInput& ev) {
  // Asked for again since the change was seen, the real focus goes where
  // that request puts it: the change no longer says where it is.
  const std::shared_ptr<user::DisplayBackend> backend = BackendOf();
  if (!backend || backend->FocusRequests() != ev.focusRequests) return std::nullopt;
  if (ev.focusIn) {
    HWND target = nullptr;
    bool active = false;
    {
      std::lock_guard lock(Sys().mutex);
      target = FocusTargetLocked(t, ev.window);
      active = target != nullptr && target == t.active;
    }
    if (target == nullptr) return std::nullopt;
    // The real focus is asked for only where it is not already: asking
    // again would take back a change the user made meanwhile.
    if (!active) {
      SetActiveInternal(target, false, target != ev.window);
    } else if (target != ev.window) {
      backend->Activated(target);  // the real focus goes back to the window that keeps the activation
    }
    return std::nullopt;
  }
  HWND active = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    // A loss reported for a window that is no longer the active one is out of date and changes
    // nothing.
    if (t.active != ev.window || FindLocked(ev.window) == nullptr) return std::nullopt;
    active = t.active;
  }
  // The answer is not read: unlike in SetActiveInternal, the window cannot hold on to the
  // activation.
  SendMessage(active, WM_NCACTIVATE, FALSE, 0);
  SendMessage(active, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(0, static_cast<WORD>(IsIconic(active))));
  SetFocus(nullptr);
  std::lock_guard lock(Sys().mutex);
  // A handler may have activated another window during these messages, so only the old handle is
  // cleared.
  if (t.active == active) t.active = nullptr;
  return std::nullopt;
}

// Another program moved or sized one of the task's top-level windows: it
// goes there as the move loop of the caption and frame puts it.
std::optional<MSG> ResolveMoved(const RawInput& ev) {
  RECT now{};
  // A window that is gone, or a child, is left where it is.
  if (!GetWindowRect(ev.window, &now) || (GetWindowLong(ev.window, GWL_STYLE) & WS_CHILD)) return std::nullopt;
  if (now.left == ev.rect.left && now.top == ev.rect.top && now.right == ev.rect.right &&
      now.bottom == ev.rect.bottom)
    return std::nullopt;
  static_cast<void>(SetWindowPos(ev.window, nullptr, ev.rect.left, ev.rect.top, ev.rect.right - ev.rect.left,
                                 ev.rect.bottom - ev.rect.top, SWP_NOZORDER | SWP_NOACTIVATE));
  return std::nullopt;
}

void QueueRawLocked(TaskUser& t, RawInput ev) {
  // The original's system queue held this many events; more are lost.
  constexpr std::size_t kMaxRawInput = 120;
  // When the queue is full the new event is dropped and those already waiting keep their order.
  if (t.raw.size() < kMaxRawInput) t.raw.push_back(ev);
}

}  // namespace

// The caller holds the lock and makes sure that raw is not empty. The lock is released while the
// event is resolved, with resolving set for that time, and is held again on return or when an
// exception leaves. At most one message is added to input.
void ResolveOneInputLocked(TaskUser& t, std::unique_lock<std::mutex>& lock) {
  const RawInput ev = t.raw.front();
  t.raw.pop_front();
  t.resolving = true;
  lock.unlock();
  std::optional<MSG> m;
  try {
    m = ev.moved   ? ResolveMoved(ev)
        : ev.focus ? ResolveFocus(t, ev)
        : ev.mouse ? ResolveMouse(t, ev)
                   : ResolveKey(t, ev);
  } catch (...) {
    // Without this the flag would stay set after an exception, and the caller would get back a
    // lock it no longer holds.
    lock.lock();
    t.resolving = false;
    throw;
  }
  lock.lock();
  t.resolving = false;
  if (m) t.input.push_back(*m);
}

void UpdateKeyStateLocked(TaskUser& t, const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: PressLocked(t.keys, static_cast<UINT>(msg.wParam), true, true); return;
    case WM_KEYUP:
    case WM_SYSKEYUP: PressLocked(t.keys, static_cast<UINT>(msg.wParam), false, false); return;
    default: break;
  }
  // Mouse moves and other messages give 0 and leave the table alone. Buttons carry a toggle bit
  // just as keys do.
  if (const UINT vk = ButtonVk(msg.message))
    PressLocked(t.keys, vk, IsDownOrDouble(msg.message), true);
}

}  // namespace user::detail

using namespace user::detail;

// ---------------------------------------------------------------- scripting

void user::SimulateMouseMove(POINT screen) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  // The position is clamped before it is stored, so the event and GetCursorPos agree.
  me.cursorPos = ClampCursorLocked(me, screen);
  QueueRawLocked(me, RawInput{true, WM_MOUSEMOVE, MouseKeysLocked(me), 0, me.cursorPos, Now()});
}

void user::SimulateButton(UINT vkButton, bool down) {
  UINT msg = 0;
  switch (vkButton) {
    case VK_LBUTTON: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case VK_RBUTTON: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case VK_MBUTTON: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default: return;
  }
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  // The state changes before the flags are taken, so a left press carries MK_LBUTTON and its
  // release does not.
  PressAsyncLocked(me, vkButton, down);
  QueueRawLocked(me, RawInput{true, msg, MouseKeysLocked(me), 0, me.cursorPos, Now()});
}

void user::SimulateClick(POINT screen, UINT vkButton) {
  SimulateMouseMove(screen);
  SimulateButton(vkButton, true);
  SimulateButton(vkButton, false);
}

void user::SimulateKey(UINT vk, bool down, int repeat) {
  vk &= 0xFF;
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  // This has to be read before the state changes, or each press would look like a repeat.
  const bool wasDown = (me.asyncKeys[vk] & 0x80) != 0;
  PressAsyncLocked(me, vk, down);
  // When Alt itself is released its state is already up, yet the release still counts as made with
  // Alt, giving WM_SYSKEYUP.
  const bool alt = (me.asyncKeys[VK_MENU] & 0x80) != 0 || (!down && vk == VK_MENU);
  const bool sys = alt || vk == VK_F10;
  // The low word is the repeat count, kept within 1 to 65535. A first press with repeat 3 gives 3,
  // the same press on a held key 0x40000003, and a plain release 0xC0000001.
  LPARAM lParam = down ? static_cast<WORD>(std::clamp(repeat, 1, 0xFFFF)) : 1;
  if (alt) lParam |= kKeyAltDown;
  if (wasDown || !down) lParam |= kKeyWasDown;
  if (!down) lParam |= kKeyUp;
  const UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  QueueRawLocked(me, RawInput{false, msg, vk, lParam, me.cursorPos, Now()});
}

// ---------------------------------------------------------------- keys

SHORT GetKeyState(int nVirtKey) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  const BYTE k = me.keys[nVirtKey & 0xFF];
  // The down bit moves to the sign bit, so a held key reads as negative: 0x81 becomes 0x8001.
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int nVirtKey) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  BYTE& k = me.asyncKeys[nVirtKey & 0xFF];
  const auto state = static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
  // Reading uses up the pressed-since-last-call bit, so a second call reports only whether the key
  // is down.
  k &= static_cast<BYTE>(~0x01);
  return state;
}

BOOL TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr) return FALSE;
  const UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  const int layout = me.layoutChars[(lpMsg->lParam >> 16) & 0xFF];
  // A character recorded with the key event takes precedence; the US table is used when there is
  // none.
  const int ch =
      layout != kNoLayoutChar ? layout : CharOfKey(static_cast<UINT>(lpMsg->wParam & 0xFF), me.keys);
  if (ch >= 0) {
    // The character goes ahead of messages already posted, so they cannot come between it and its
    // key.
    me.posted.push_front(MSG{lpMsg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                             static_cast<WPARAM>(static_cast<BYTE>(ch)), lpMsg->lParam, lpMsg->time,
                             lpMsg->pt});
  }
  return TRUE;
}

// ---------------------------------------------------------------- capture and the pointer

HWND SetCapture(HWND hwnd) {
  TaskUser& me = Me();
  std::unique_lock lock(Sys().mutex);
  const HWND previous = FindLocked(me.capture) ? me.capture : nullptr;
  Window* w = FindLocked(hwnd);
  // A window that is gone, belongs to another task or is the desktop leaves the capture as it was.
  if (w == nullptr || w->task.get() != &me || IsDesktop(w)) return previous;
  me.capture = w->hwnd;
  if (Sys().backend) {
    // The top-level handle is taken while the lock still protects w; the backend is then called
    // without the lock.
    const HWND top = TopLevelOf(w)->hwnd;
    std::shared_ptr<user::DisplayBackend> backend = Sys().backend;
    lock.unlock();
    backend->Capture(top);
  }
  return previous;
}

void ReleaseCapture() {
  TaskUser& me = Me();
  std::unique_lock lock(Sys().mutex);
  // The backend hears of a release only if a capture was set, so extra calls do nothing.
  const bool had = me.capture != nullptr;
  me.capture = nullptr;
  std::shared_ptr<user::DisplayBackend> backend = Sys().backend;
  lock.unlock();
  if (backend && had) backend->Capture(nullptr);
}

HWND GetCapture() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return FindLocked(me.capture) ? me.capture : nullptr;
}

void ClipCursor(const RECT* lprc) {
  TaskUser& me = Me();
  std::unique_lock lock(Sys().mutex);
  std::shared_ptr<user::DisplayBackend> backend = Sys().backend;
  if (lprc == nullptr) {
    me.clipped = false;
  } else {
    const RECT inside = Intersect(*lprc, ScreenRect());
    // A rectangle entirely off the screen is kept as given and not replaced by an empty one.
    me.clip = EmptyRect(inside) ? *lprc : inside;
    me.clipped = true;
    // The pointer moves into the new clip at once, and no mouse message is queued for it.
    me.cursorPos = ClampCursorLocked(me, me.cursorPos);
  }
  // Copies are taken because the task's clip may change once the lock is released.
  const RECT clip = me.clip;
  const bool clipped = me.clipped;
  lock.unlock();
  if (backend) backend->Confine(clipped ? &clip : nullptr);
}

void GetClipCursor(RECT* lprc) {
  if (lprc == nullptr) return;
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  *lprc = me.clipped ? me.clip : ScreenRect();
}

void GetCursorPos(POINT* lppt) {
  if (lppt == nullptr) return;
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  *lppt = me.cursorPos;
}

void SetCursorPos(int x, int y) {
  user::SimulateMouseMove(POINT{x, y});
  if (std::shared_ptr<user::DisplayBackend> backend = BackendOf()) {
    // The position is read back because the clip or the screen edge may have changed the one asked
    // for.
    POINT at;
    GetCursorPos(&at);
    backend->Warp(at);
  }
}

UINT GetDoubleClickTime() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return me.doubleClickTime;
}

void SetDoubleClickTime(UINT uInterval) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  // Zero restores the default of 500 milliseconds.
  me.doubleClickTime = uInterval == 0 ? 500 : uInterval;
}

// ---------------------------------------------------------------- beeps

BOOL MessageBeep(UINT uType) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  me.beeps.push_back(uType);
  return TRUE;
}

// The reference is to the task's live log, so later beeps and ClearBeepLog change what the caller
// sees.
const std::vector<UINT>& user::BeepLog() { return Me().beeps; }

void user::ClearBeepLog() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  me.beeps.clear();
}
