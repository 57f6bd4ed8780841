// Windows: creation, destruction, the tree, words and longs, properties,
// enabling, text, finding and enumeration.
#include "platform/user/window.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/kernel/codepage.h"
#include "platform/user/clipboard.h"
#include "platform/user/menu.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/kernel/task.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

// Hands out handles and not pointers, so that a caller can drop the mutex and look each window up
// again later. A null t takes the children of every task. The order is that of the children list,
// topmost first.
std::vector<HWND> ChildHandlesLocked(const Window* w, const TaskUser* t) {
  std::vector<HWND> out;
  for (const Window* c : w->children) {
    if (t == nullptr || c->task.get() == t) out.push_back(c->hwnd);
  }
  return out;
}

namespace {

// The process part goes above the low 16 bits and the table's own number below them: part 2 and
// local number 5 give 0x20005.
HWND FullHandle(DWORD local) {
  return HandleFrom<HWND>((std::uintptr_t{ProcessPart()} << 16) | local);
}

WORD LocalPart(HWND hwnd) { return static_cast<WORD>(HandleValue(hwnd) & 0xFFFF); }

// Puts a new window at the top of its siblings (below the topmost windows
// unless it is one).
void InsertLocked(Window* parent, Window* w) {
  auto& list = parent->children;
  auto at = list.begin();
  // Only the desktop's children are split into topmost and normal windows. With topmost T1 and T2
  // above A, a new normal window lands between T2 and A; a topmost window, or a child of any other
  // parent, goes to the very front.
  if (IsDesktop(parent) && !(w->exStyle & WS_EX_TOPMOST)) {
    while (at != list.end() && ((*at)->exStyle & WS_EX_TOPMOST)) ++at;
  }
  list.insert(at, w);
}

// Clears each place where the task remembers this window by handle, so that focus, capture, caret
// and double-click state don't outlive it.
void ForgetLocked(TaskUser& t, const Window* w) {
  if (t.focus == w->hwnd) t.focus = nullptr;
  if (t.active == w->hwnd) t.active = nullptr;
  if (t.capture == w->hwnd) t.capture = nullptr;
  if (t.caret.hwnd == w->hwnd) t.caret = Caret{};
  if (t.lastClick.hwnd == w->hwnd) t.lastClick = DoubleClick{};
}

// Takes the window out of the table; children still left (made while it
// was being destroyed) go with it.
void RemoveLocked(Window* w) {
  while (!w->children.empty()) RemoveLocked(w->children.front());
  // This erase also ends the loop above: each child takes itself out of its parent's list, so the
  // list shrinks until it is empty.
  auto& siblings = w->parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
  if (w->task) {
    KillWindowTimersLocked(*w->task, w->hwnd);
    ForgetLocked(*w->task, w);
  }
  // Undoes the count that CreateWindowEx added when it put the window in the table.
  --w->cls->windows;
  if (w->parent == Sys().desktop) SessionWindowRemovedLocked(w->hwnd);
  DropBlocksLocked(w->hwnd);
  // Must stay last: the table owns the window, and the steps above still read w.
  Sys().windows.Take(LocalPart(w->hwnd));
}

// Sends WM_DESTROY from the top down, parent before children. The mutex is not held during a
// message, so a handler may itself create or destroy windows; that is why the window is looked up
// again and its children are listed only after its own message.
void SendDestroyTree(HWND hwnd) {
  ClipboardWindowDestroying(hwnd);
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return;
    children = ChildHandlesLocked(w);
  }
  for (HWND c : children) {
    // The handler of an earlier child may have destroyed this one, so each handle is checked when
    // its turn comes.
    if (IsWindow(c)) SendDestroyTree(c);
  }
}

// Runs after SendDestroyTree and works the other way round, from the bottom up: children are freed
// first, then the window gets WM_NCDESTROY while its handle can still be found, and only then does
// it leave the table.
void FreeTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return;
    children = ChildHandlesLocked(w);
  }
  for (HWND c : children) FreeTree(c);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(Sys().mutex);
  // Looked up afresh, since the handler ran without the mutex. Children it made meanwhile are
  // taken out by RemoveLocked without any destroy messages.
  if (Window* w = FindLocked(hwnd)) RemoveLocked(w);
}

// Scanning the desktop's children is enough, because CreateWindowEx gives an owner only to windows
// without WS_CHILD, and those are placed under the desktop.
std::vector<HWND> OwnedWindowsLocked(const Window* owner) {
  std::vector<HWND> out;
  for (const Window* c : Desktop()->children) {
    if (c->owner == owner->hwnd) out.push_back(c->hwnd);
  }
  return out;
}

// x decides for both coordinates and cx for both sizes: when x is CW_USEDEFAULT, the y passed in
// is ignored. On an 800 by 600 desktop an overlapped window gets position 100, 75 and size 600 by
// 450; a child or popup gets zeros. The results are written back through the references.
void DefaultGeometry(DWORD style, int& x, int& y, int& cx, int& cy) {
  const RECT screen = Desktop()->rect;
  const bool overlapped = !(style & (WS_CHILD | WS_POPUP));
  if (x == CW_USEDEFAULT) {
    x = overlapped ? screen.right / 8 : 0;
    y = overlapped ? screen.bottom / 8 : 0;
  }
  if (cx == CW_USEDEFAULT) {
    cx = overlapped ? screen.right * 3 / 4 : 0;
    cy = overlapped ? screen.bottom * 3 / 4 : 0;
  }
  // A negative size becomes 0, so that the rectangle built from it never has its right edge left
  // of its left edge.
  cx = std::max(cx, 0);
  cy = std::max(cy, 0);
}

// The class a name or an atom gives.
std::shared_ptr<WindowClass> ClassOfLocked(LPCSTR name, HINSTANCE instance) {
  if (name == nullptr) return nullptr;
  if (IS_INTRESOURCE(name)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    const auto& atoms = Sys().atoms;
    // Class atoms count up from kFirstRegisteredMessage, so that value plus 2 means atoms[2]. The
    // lower bound is tested first, which keeps the subtraction from going below zero.
    if (atom < kFirstRegisteredMessage || atom - kFirstRegisteredMessage >= atoms.size())
      return nullptr;
    return FindClassLocked(atoms[atom - kFirstRegisteredMessage], instance);
  }
  return FindClassLocked(name, instance);
}

// A property is keyed either by atom or by name, and an empty name marks the atom kind. The two
// kinds don't match each other, and names compare without regard to case. The mark holds because
// SetProp refuses empty strings.
bool SameProp(const Property& p, LPCSTR name) {
  if (IS_INTRESOURCE(name))
    return p.name.empty() && p.atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  return !p.name.empty() && kernel::SameNameNoCase(p.name, name);
}

}  // namespace

// Works in passes, because handlers that run during destruction may create more windows for the
// task. Each pass first collects handles, since DestroyWindow changes the table being walked.
// Windows already being destroyed are left to the call that is doing it.
void DestroyTaskWindows(TaskUser& t) {
  for (;;) {
    std::vector<HWND> mine;
    {
      std::lock_guard lock(Sys().mutex);
      Sys().windows.ForEach([&](DWORD, std::unique_ptr<Window>& w) {
        if (w->task.get() == &t && !w->destroying) mine.push_back(w->hwnd);
      });
    }
    if (mine.empty()) return;
    bool any = false;
    for (HWND h : mine) any |= DestroyWindow(h) != FALSE;
    // Some failures are normal, as a child in the list may have gone with its parent. A pass in
    // which nothing at all could be destroyed would repeat forever, so it ends the loop.
    if (!any) return;
  }
}

}  // namespace user::detail

using namespace user::detail;

// ---------------------------------------------------------------- creation

HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hwndParent, HMENU hMenu,
                    HINSTANCE hInstance, LPVOID lpParam) {
  auto me = MePtr();
  HWND hwnd = nullptr;
  HWND parentHandle = nullptr;
  bool topLevel = false;
  // The window is made hidden and in its normal state, with these bits kept aside for the
  // ShowWindow call at the end. dwStyle itself keeps them, so the handlers still see them in the
  // CREATESTRUCT.
  const DWORD showStyle = dwStyle & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  {
    std::lock_guard lock(Sys().mutex);
    auto cls = ClassOfLocked(lpszClassName, hInstance);
    if (!cls) return nullptr;
    Window* parent = Desktop();
    HWND owner = nullptr;
    if (dwStyle & WS_CHILD) {
      parent = FindLocked(hwndParent);
      if (parent == nullptr) return nullptr;
    } else if (hwndParent != nullptr) {
      Window* o = FindLocked(hwndParent);
      if (o == nullptr) return nullptr;
      // An owner is always a top-level window: naming a child control as the parent of a popup
      // makes the control's top-level window the owner. The desktop counts as no owner.
      o = TopLevelOf(o);
      if (!IsDesktop(o)) owner = o->hwnd;
    }
    // Comes after showStyle was taken and before cs is filled, so the added bits are both stored
    // in the window and reported to its handlers.
    if (!(dwStyle & (WS_CHILD | WS_POPUP))) dwStyle |= WS_CAPTION | WS_CLIPSIBLINGS;
    DefaultGeometry(dwStyle, x, y, nWidth, nHeight);

    auto made = std::make_unique<Window>();
    Window* w = made.get();
    w->cls = cls;
    w->instance = hInstance;
    w->task = me;
    w->parent = parent;
    w->owner = owner;
    w->style = dwStyle & ~showStyle;
    w->exStyle = dwExStyle;
    // The hMenu argument has two meanings: for a child it is the control id, cut to 16 bits, and
    // for other windows it is the menu handle.
    if (dwStyle & WS_CHILD)
      w->id = static_cast<WORD>(HandleValue(hMenu));
    else
      w->menu = hMenu;
    w->rect = RECT{x, y, x + nWidth, y + nHeight};
    w->client = w->rect;
    w->normal = w->rect;
    w->proc = cls->proc;
    w->extra.assign(static_cast<std::size_t>(cls->cbWndExtra), 0);
    // The table takes ownership here; w still points to the same object, as moving the unique_ptr
    // doesn't move the window. On failure w must not be touched, and nothing needs undoing,
    // because the window has not yet been counted or linked to its parent.
    const DWORD local = Sys().windows.Add(std::move(made));
    if (local == 0) return nullptr;
    w->hwnd = FullHandle(local);
    ++cls->windows;
    InsertLocked(parent, w);
    topLevel = IsTopLevel(w);
    if (topLevel) SessionWindowAddedLocked(w->hwnd, cls->name);
    hwnd = w->hwnd;
    parentHandle = parent->hwnd;
  }

  CREATESTRUCT cs;
  cs.lpCreateParams = lpParam;
  cs.hInstance = hInstance;
  cs.hMenu = hMenu;
  cs.hwndParent = hwndParent;
  // Position and size are the ones DefaultGeometry settled on, while hwndParent and hMenu are
  // passed on just as the caller gave them.
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(dwStyle);
  cs.lpszName = lpszWindowName;
  cs.lpszClass = lpszClassName;
  cs.dwExStyle = dwExStyle;
  const auto csParam = reinterpret_cast<LPARAM>(&cs);

  // A zero answer refuses the window. It is already in the table and the tree by now, so it has to
  // go through DestroyWindow.
  if (!SendMessage(hwnd, WM_NCCREATE, 0, csParam)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // Starts as the whole window rectangle; the handler of WM_NCCALCSIZE changes it in place to
  // leave room for the frame.
  RECT client{x, y, x + nWidth, y + nHeight};
  SendMessage(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  {
    std::lock_guard lock(Sys().mutex);
    // The pointer from the first block can't be kept across the messages, since a handler may have
    // destroyed the window. The handle is looked up again instead.
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return nullptr;
    w->client = client;
  }
  // Creation fails if the handler answers -1 or if the window is gone after the message. In the
  // second case DestroyWindow finds nothing and just returns FALSE.
  if (SendMessage(hwnd, WM_CREATE, 0, csParam) == -1 || !IsWindow(hwnd)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  RECT rc{};
  GetClientRect(hwnd, &rc);
  SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<WORD>(rc.right), static_cast<WORD>(rc.bottom)));
  SendMessage(hwnd, WM_MOVE, 0,
              MAKELPARAM(static_cast<WORD>(client.left), static_cast<WORD>(client.top)));
  // The parent hears of the child only after WM_CREATE has succeeded. The low word carries the low
  // 16 bits of the child's handle and the high word its id.
  if ((dwStyle & WS_CHILD) && !(dwExStyle & WS_EX_NOPARENTNOTIFY)) {
    SendMessage(parentHandle, WM_PARENTNOTIFY, WM_CREATE,
                MAKELPARAM(LocalPart(hwnd), static_cast<WORD>(HandleValue(hMenu))));
  }
  // As on one machine, the new window is there for every program of the
  // session once it is made.
  if (topLevel) SessionSync();
  if (showStyle & WS_VISIBLE) {
    // When both bits are set, minimized wins over maximized.
    const int cmd = (showStyle & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                    : (showStyle & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                : SW_SHOW;
    ShowWindow(hwnd, cmd);
  }
  // Showing the window runs handlers too, so it may be gone by now; the caller then gets null and
  // not a dead handle.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hwndParent, HMENU hMenu, HINSTANCE hInstance,
                  LPVOID lpParam) {
  return CreateWindowEx(0, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth, nHeight,
                        hwndParent, hMenu, hInstance, lpParam);
}

// The order matters: owned windows go first, then the window is hidden and leaves activation, the
// parent is told, WM_DESTROY goes down the tree, and FreeTree sends WM_NCDESTROY and removes the
// windows from the bottom up. Up to FreeTree the handlers can still find the window and ask about
// it.
BOOL DestroyWindow(HWND hwnd) {
  TaskUser& me = Me();
  std::vector<HWND> owned;
  HWND parent = nullptr;
  bool notifyParent = false;
  WORD id = 0;
  bool visible = false;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    // Only the task that made a window can destroy it. The destroying flag, set just below, makes
    // a nested call from one of the window's own handlers return FALSE and not start the sequence
    // again.
    if (w == nullptr || IsDesktop(w) || w->task.get() != &me || w->destroying) return FALSE;
    w->destroying = true;
    // From here on the handle in the window's record replaces the one passed in.
    hwnd = w->hwnd;
    if (IsTopLevel(w)) owned = OwnedWindowsLocked(w);
    if (!IsTopLevel(w)) {
      parent = w->parent->hwnd;
      notifyParent = (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
    }
    // Copied while the mutex is held, as the steps below run without it.
    id = w->id;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  for (HWND o : owned) {
    if (!DestroyWindow(o)) {
      std::lock_guard lock(Sys().mutex);
      // The owned window lives on without an owner, so it doesn't keep the handle of a window that
      // is about to go.
      if (Window* ow = FindLocked(o)) ow->owner = nullptr;  // another task's window
    }
  }
  // The flags leave position, size, order and activation alone, so this call only hides the
  // window, while it is still in the tree.
  if (visible) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LeaveActivation(hwnd);
  if (notifyParent) {
    SendMessage(parent, WM_PARENTNOTIFY, WM_DESTROY, MAKELPARAM(LocalPart(hwnd), id));
  }
  SendDestroyTree(hwnd);
  // Read now because the window's record is gone after FreeTree, but destroyed only after it, so
  // that the WM_NCDESTROY handler still has the menu.
  const HMENU menu = GetMenu(hwnd);
  GetSystemMenu(hwnd, TRUE);
  FreeTree(hwnd);
  if (menu != nullptr) DestroyMenu(menu);  // a window's menu bar goes with it
  SyncDisplayBackend();
  return TRUE;
}

// A window of another program is asked about through the session; one of this process is looked up
// in the table. The other queries with an IsRemoteWindow test split the same way.
BOOL IsWindow(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return SessionQueryCall(hwnd, Query::kExists).Int(0) != 0 ? TRUE : FALSE;
  std::lock_guard lock(Sys().mutex);
  return FindLocked(hwnd) != nullptr;
}

// ---------------------------------------------------------------- words and longs

WORD GetWindowWord(HWND hwnd, int nIndex) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  switch (nIndex) {
    case GWW_HINSTANCE: return static_cast<WORD>(HandleValue(w->instance));
    // A word holds only the low 16 bits of a handle. For a top-level window this is the owner, for
    // a child the parent.
    case GWW_HWNDPARENT: return IsTopLevel(w) ? LocalPart(w->owner) : LocalPart(w->parent->hwnd);
    case GWW_ID: return w->id;
    default: return ReadWord(w->extra, nIndex);
  }
}

WORD SetWindowWord(HWND hwnd, int nIndex, WORD wNewWord) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  switch (nIndex) {
    case GWW_HINSTANCE: {
      const auto old = static_cast<WORD>(HandleValue(w->instance));
      w->instance = HandleFrom<HINSTANCE>(wNewWord);
      return old;
    }
    case GWW_ID: return std::exchange(w->id, wNewWord);
    // Indexes from 0 up address the window's extra bytes. A negative index without a case above,
    // such as GWW_HWNDPARENT, changes nothing and returns 0.
    default: return nIndex >= 0 ? WriteWord(w->extra, nIndex, wNewWord) : 0;
  }
}

LONG GetWindowLong(HWND hwnd, int nIndex) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  switch (nIndex) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    // A procedure is given as a number from ProcIdLocked, since a pointer may not fit in a LONG.
    // SetWindowLong puts the value it receives through ResolveProc before storing it.
    case GWL_WNDPROC: return ProcIdLocked(w->proc);
    default: return ReadLong(w->extra, nIndex);
  }
}

LONG SetWindowLong(HWND hwnd, int nIndex, LONG lNewLong) {
  // The new procedure is resolved before the mutex is taken. If that gives null, the window keeps
  // its old procedure and the call returns 0.
  if (nIndex == GWL_WNDPROC) {
    WNDPROC proc = ResolveProc(reinterpret_cast<WNDPROC>(static_cast<std::uintptr_t>(lNewLong)));
    if (proc == nullptr) return 0;
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return 0;
    const LONG old = ProcIdLocked(w->proc);
    w->proc = proc;
    return old;
  }
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  switch (nIndex) {
    // Only the stored bits change: no message is sent here, and the window is neither moved nor
    // shown.
    case GWL_STYLE: return static_cast<LONG>(std::exchange(w->style, static_cast<DWORD>(lNewLong)));
    case GWL_EXSTYLE:
      return static_cast<LONG>(std::exchange(w->exStyle, static_cast<DWORD>(lNewLong)));
    default: return nIndex >= 0 ? WriteLong(w->extra, nIndex, lNewLong) : 0;
  }
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int nIndex) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  switch (nIndex) {
    // Here the pointer fits, so the procedure itself is returned and not the number that
    // GetWindowLong gives.
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return static_cast<LONG_PTR>(HandleValue(w->instance));
    case GWLP_HWNDPARENT:
      return static_cast<LONG_PTR>(HandleValue(IsTopLevel(w) ? w->owner : w->parent->hwnd));
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    default: return ReadPtr(w->extra, nIndex);
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int nIndex, LONG_PTR lNewLong) {
  if (nIndex == GWLP_WNDPROC) {
    WNDPROC proc = ResolveProc(reinterpret_cast<WNDPROC>(lNewLong));
    if (proc == nullptr) return 0;
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return 0;
    return reinterpret_cast<LONG_PTR>(std::exchange(w->proc, proc));
  }
  // Passed on before the mutex is taken, because both functions take it themselves. An id is cut
  // to 16 bits on the way: 0x12345 is stored as 0x2345.
  if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE || nIndex == GWLP_ID) {
    if (nIndex == GWLP_ID) return SetWindowWord(hwnd, GWW_ID, static_cast<WORD>(lNewLong));
    return SetWindowLong(hwnd, nIndex, static_cast<LONG>(lNewLong));
  }
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  // The remaining negative indexes, among them GWLP_HINSTANCE and GWLP_HWNDPARENT, can be read
  // with GetWindowLongPtr but not set here.
  if (w == nullptr || nIndex < 0) return 0;
  return WritePtr(w->extra, nIndex, lNewLong);
}

// ---------------------------------------------------------------- properties

BOOL SetProp(HWND hwnd, LPCSTR lpszString, HANDLE hData) {
  if (lpszString == nullptr) return FALSE;
  // An empty name is refused because SameProp takes an empty name as the mark of an atom property.
  if (!IS_INTRESOURCE(lpszString) && lpszString[0] == '\0') return FALSE;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  for (Property& p : w->props) {
    // Setting a property again replaces its data, so a window holds at most one entry for each
    // key. RemoveProp relies on this when it erases just the first match.
    if (SameProp(p, lpszString)) {
      p.data = hData;
      return TRUE;
    }
  }
  Property p;
  if (IS_INTRESOURCE(lpszString))
    p.atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(lpszString));
  else
    p.name = lpszString;
  p.data = hData;
  w->props.push_back(std::move(p));
  return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR lpszString) {
  if (lpszString == nullptr) return nullptr;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return nullptr;
  for (const Property& p : w->props) {
    if (SameProp(p, lpszString)) return p.data;
  }
  return nullptr;
}

HANDLE RemoveProp(HWND hwnd, LPCSTR lpszString) {
  if (lpszString == nullptr) return nullptr;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return nullptr;
  auto it = std::find_if(w->props.begin(), w->props.end(),
                         [&](const Property& p) { return SameProp(p, lpszString); });
  if (it == w->props.end()) return nullptr;
  HANDLE data = it->data;
  w->props.erase(it);
  return data;
}

// ---------------------------------------------------------------- the tree

HWND GetDesktopWindow() {
  std::lock_guard lock(Sys().mutex);
  return Desktop()->hwnd;
}

HWND GetParent(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) {
    return HandleFrom<HWND>(static_cast<std::uintptr_t>(SessionQueryCall(hwnd, Query::kParent).Int(0)));
  }
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr || IsDesktop(w)) return nullptr;
  // For a top-level window the answer is its owner, if that still exists, and never the desktop,
  // although the desktop is its parent in the tree.
  if (IsTopLevel(w)) return FindLocked(w->owner) ? w->owner : nullptr;
  return w->parent->hwnd;
}

HWND GetWindow(HWND hwnd, UINT uCmd) {
  if (IsRemoteWindow(hwnd)) {
    return HandleFrom<HWND>(static_cast<std::uintptr_t>(SessionQueryCall(hwnd, Query::kWindow, uCmd).Int(0)));
  }
  std::lock_guard lock(Sys().mutex);
  return GetWindowLocked(FindLocked(hwnd), uCmd);
}

// Serves both GetWindow and the kWindow query, so a window answers alike to its own process and to
// others. Siblings are listed topmost first: with A, B, C, asking from B gives C for GW_HWNDNEXT,
// A for GW_HWNDPREV and A for GW_HWNDFIRST.
HWND user::detail::GetWindowLocked(Window* w, UINT uCmd) {
  if (w == nullptr) return nullptr;
  if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->hwnd;
  if (uCmd == GW_OWNER) return IsTopLevel(w) && FindLocked(w->owner) ? w->owner : nullptr;
  // The desktop may have children but has no siblings, so this test comes after GW_CHILD and
  // before the parent is used.
  if (IsDesktop(w)) return nullptr;
  const auto& siblings = w->parent->children;
  auto it = std::find(siblings.begin(), siblings.end(), w);
  switch (uCmd) {
    case GW_HWNDFIRST: return siblings.front()->hwnd;
    case GW_HWNDLAST: return siblings.back()->hwnd;
    case GW_HWNDNEXT: return std::next(it) == siblings.end() ? nullptr : (*std::next(it))->hwnd;
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : (*std::prev(it))->hwnd;
    default: return nullptr;
  }
}

// True at any depth below the parent, but a window is not its own child. Owner links don't count,
// and the desktop is never accepted as the parent.
BOOL IsChild(HWND hwndParent, HWND hwnd) {
  std::lock_guard lock(Sys().mutex);
  Window* parent = FindLocked(hwndParent);
  Window* w = FindLocked(hwnd);
  if (parent == nullptr || w == nullptr || parent == w || IsDesktop(parent)) return FALSE;
  for (Window* p = w->parent; p && !IsDesktop(p); p = p->parent) {
    if (p == parent) return TRUE;
  }
  return FALSE;
}

HTASK GetWindowTask(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) {
    return HandleFrom<HTASK>(static_cast<std::uintptr_t>(SessionQueryCall(hwnd, Query::kTask).Int(0)));
  }
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  return w && w->task ? w->task->task : nullptr;
}

// ---------------------------------------------------------------- state

namespace {

// The window's own enabled state, changed now.
BOOL ApplyEnable(HWND hwnd, BOOL bEnable) {
  TaskUser& me = Me();
  bool wasDisabled = false;
  bool focusInside = false;
  bool captureInside = false;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return FALSE;
    hwnd = w->hwnd;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes when the window is already in the state asked for, so no WM_ENABLE is sent.
    if (wasDisabled == !bEnable) return wasDisabled ? TRUE : FALSE;
    if (bEnable) {
      w->style &= ~WS_DISABLED;
    } else if (w->task.get() == &me) {
      // Focus and capture are kept per task, so they are checked only when the window belongs to
      // the calling task.
      Window* focus = FindLocked(me.focus);
      Window* capture = FindLocked(me.capture);
      focusInside = focus && IsDescendant(w, focus);
      captureInside = capture && IsDescendant(w, capture);
    }
  }
  if (!bEnable) {
    // Focus and capture leave while the window is still enabled and the mutex is free. These calls
    // may run handlers, so the window is looked up again before its bit is set.
    if (focusInside) SetFocus(nullptr);
    if (captureInside) ReleaseCapture();
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return wasDisabled ? TRUE : FALSE;
    w->style |= WS_DISABLED;
  }
  SendMessage(hwnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

}  // namespace

BOOL EnableWindow(HWND hwnd, BOOL bEnable) {
  if (IsRemoteWindow(hwnd)) {
    return SessionSendCall(hwnd, kRemoteAction, static_cast<WPARAM>(Action::kEnable), bEnable) ? TRUE : FALSE;
  }
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return FALSE;
    // While held, the call only records a wish, and its result describes that wish and not the
    // WS_DISABLED bit. For a window that was enabled before the hold, EnableWindow(FALSE) returns
    // FALSE, and a following EnableWindow(TRUE) returns TRUE; the window stays disabled
    // throughout.
    if (w->disableHolds > 0) {
      // Held: the state asked for comes with the last release.
      const bool wasDisabled = !w->enableAtRelease;
      w->enableAtRelease = bEnable != FALSE;
      return wasDisabled ? TRUE : FALSE;
    }
  }
  return ApplyEnable(hwnd, bEnable);
}

// Holds nest, and each one that returns TRUE needs its own ReleaseDisabled. Only the first notes
// the state to go back to and disables the window; later ones just raise the count.
BOOL user::HoldDisabled(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return FALSE;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return FALSE;
    if (w->disableHolds++ > 0) return TRUE;
    w->enableAtRelease = (w->style & WS_DISABLED) == 0;
  }
  static_cast<void>(ApplyEnable(hwnd, FALSE));
  return TRUE;
}

BOOL user::ReleaseDisabled(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return FALSE;
  bool enable = false;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr || w->disableHolds == 0) return FALSE;
    // After two holds the first release goes from 2 to 1 and leaves the window disabled; the
    // second reaches 0 and applies the recorded state. A window that was disabled before the
    // holds, with no EnableWindow call since, stays disabled.
    if (--w->disableHolds > 0) return TRUE;
    enable = w->enableAtRelease;
  }
  if (enable) static_cast<void>(ApplyEnable(hwnd, TRUE));
  return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return SessionQueryCall(hwnd, Query::kEnabled).Int(0) != 0 ? TRUE : FALSE;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return SessionQueryCall(hwnd, Query::kVisible).Int(0) != 0 ? TRUE : FALSE;
  std::lock_guard lock(Sys().mutex);
  return ReallyVisibleLocked(FindLocked(hwnd)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return SessionQueryCall(hwnd, Query::kIconic).Int(0) != 0 ? TRUE : FALSE;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return SessionQueryCall(hwnd, Query::kZoomed).Int(0) != 0 ? TRUE : FALSE;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- text

BOOL SetWindowText(HWND hwnd, LPCSTR lpsz) {
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpsz)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR lpsz, int cbMax) {
  if (lpsz == nullptr || cbMax <= 0) return 0;
  // Ended at once, so the caller has a valid empty string even if the handler writes nothing.
  lpsz[0] = '\0';
  if (IsRemoteWindow(hwnd)) {
    // Another program's window answers from its record, without its task.
    const std::string text = SessionQueryCall(hwnd, Query::kText).text;
    // One byte is kept for the end mark: "Hello" with cbMax 4 gives "Hel" and returns 3.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(cbMax - 1));
    std::memcpy(lpsz, text.data(), n);
    lpsz[n] = '\0';
    return static_cast<int>(n);
  }
  return static_cast<int>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(cbMax), reinterpret_cast<LPARAM>(lpsz)));
}

int GetWindowTextLength(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return static_cast<int>(SessionQueryCall(hwnd, Query::kText).text.size());
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------- finding

namespace {
HWND FindLocalWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName);
}  // namespace

// This process's windows come first, and the session is asked only when none of them matches.
HWND FindWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName) {
  if (HWND local = FindLocalWindow(lpszClassName, lpszWindowName)) return local;
  // Another program's window; a class atom is this process's own number.
  if (lpszClassName != nullptr && IS_INTRESOURCE(lpszClassName)) return nullptr;
  return SessionFindCall(lpszClassName, lpszWindowName);
}

namespace {

// Looks at top-level windows from the top down, so the highest match wins. A null class or title
// matches anything. The title is compared with the stored text, without sending WM_GETTEXT.
HWND FindLocalWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName) {
  std::lock_guard lock(Sys().mutex);
  for (const Window* w : Desktop()->children) {
    if (lpszClassName != nullptr) {
      if (IS_INTRESOURCE(lpszClassName)) {
        if (w->cls->atom != static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(lpszClassName)))
          continue;
      } else if (!kernel::SameNameNoCase(w->cls->name, lpszClassName)) {
        continue;
      }
    }
    if (lpszWindowName != nullptr && !kernel::SameNameNoCase(w->text, lpszWindowName)) continue;
    return w->hwnd;
  }
  return nullptr;
}

}  // namespace

namespace {

// The callback runs without the mutex over a copied list, so it may create or destroy windows;
// those gone before their turn are skipped. The result is TRUE even if the callback stops early,
// and FALSE only for a null callback.
BOOL EnumTopLevel(const TaskUser* task, WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FALSE;
  std::vector<HWND> list;
  {
    std::lock_guard lock(Sys().mutex);
    list = ChildHandlesLocked(Desktop(), task);
  }
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, lParam)) break;
  }
  return TRUE;
}

}  // namespace

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (lpEnumFunc == nullptr) return FALSE;
  bool more = true;
  const auto proc = [&](HWND h) { return more = lpEnumFunc(h, lParam) != FALSE; };
  std::vector<HWND> list;
  {
    std::lock_guard lock(Sys().mutex);
    list = ChildHandlesLocked(Desktop());
  }
  for (HWND h : list) {
    // A callback that stops here also keeps the other programs' windows from being listed.
    if (IsWindow(h) && !proc(h)) return TRUE;
  }
  // Then the other programs' windows, as the registry lists them.
  for (HWND h : SessionEnumCall("")) {
    if (!proc(h)) break;
  }
  return TRUE;
}

BOOL EnumTaskWindows(HTASK hTask, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  std::shared_ptr<TaskUser> task;
  if (hTask == nullptr) {
    task = MePtr();
  } else {
    std::lock_guard lock(Sys().mutex);
    auto it = Sys().tasks.find(HandleValue(kernel::LocalTask(hTask)));
    if (it == Sys().tasks.end()) return FALSE;
    // The shared pointer keeps the task's record alive after the mutex is released, while the
    // callbacks run.
    task = it->second;
  }
  return EnumTopLevel(task.get(), lpEnumFunc, lParam);
}

std::vector<HWND> user::FindWindows(LPCSTR lpszClassName) {
  std::vector<HWND> found;
  // Only class names are accepted; an atom gives an empty list, as it does for FindWindow once the
  // search leaves this process.
  if (lpszClassName == nullptr || IS_INTRESOURCE(lpszClassName)) return found;
  {
    std::lock_guard lock(Sys().mutex);
    const auto& top = Desktop()->children;
    // Z-order is topmost first; the oldest is not known here, so the
    // bottom one comes first.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
      if (kernel::SameNameNoCase((*it)->cls->name, lpszClassName)) found.push_back((*it)->hwnd);
    }
  }
  for (HWND h : SessionEnumCall(lpszClassName)) found.push_back(h);
  return found;
}

HWND user::FullWindowHandle(HWND hwnd) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  return w != nullptr ? w->hwnd : nullptr;
}

// Answers, for a window of this process, the queries that IsWindow, GetParent and others send when
// the window is remote. Those callers read the first number, so each case puts its main value
// there; the text cases also fill out.text and give its length.
void user::detail::AnswerQueryLocked(Window& w, Query what, std::uint64_t arg, QueryAnswer& out) {
  out.answered = true;
  auto value = [&](std::uint64_t v) { out.ints.push_back(v); };
  switch (what) {
    case Query::kText: out.text = w.text; value(w.text.size()); return;
    case Query::kClass: out.text = w.cls->name; value(w.cls->name.size()); return;
    case Query::kVisible: value(ReallyVisibleLocked(&w) ? 1 : 0); return;
    case Query::kRect: {
      const RECT r = ScreenRectLocked(&w);
      // The leading 1 comes before the four edges, so left is the second number. Edges travel as
      // unsigned 32-bit values: a left of -8 becomes 0xFFFFFFF8 and has to be turned back into a
      // signed number by the reader.
      value(1);
      for (LONG v : {r.left, r.top, r.right, r.bottom}) value(static_cast<std::uint32_t>(v));
      return;
    }
    case Query::kTask: value(w.task ? HandleValue(w.task->task) : 0); return;
    case Query::kWindow: value(HandleValue(GetWindowLocked(&w, static_cast<UINT>(arg)))); return;
    case Query::kEnabled: value((w.style & WS_DISABLED) ? 0 : 1); return;
    case Query::kIconic: value((w.style & WS_MINIMIZE) ? 1 : 0); return;
    case Query::kZoomed: value((w.style & WS_MAXIMIZE) ? 1 : 0); return;
    case Query::kExists: value(1); return;
    case Query::kParent:
      if (IsDesktop(&w)) {
        value(0);
      } else if (IsTopLevel(&w)) {
        value(FindLocked(w.owner) ? HandleValue(w.owner) : 0);
      } else {
        value(HandleValue(w.parent->hwnd));
      }
      return;
  }
  // A query with no case above still gets one number, 0, so there is a first value to read.
  value(0);
}

// Carries out on this process's window the Action codes that EnableWindow, for one, sends with
// kRemoteAction. The meaning of arg depends on the action: a show command for kShow, a yes or no
// for kEnable and kSwitch. An unknown action gives 0.
LRESULT user::detail::PerformAction(HWND hwnd, WPARAM action, LPARAM arg) {
  switch (static_cast<Action>(action)) {
    case Action::kShow: return ShowWindow(hwnd, static_cast<int>(arg));
    // Goes through EnableWindow and not ApplyEnable, so a request from another program also
    // respects the disable holds.
    case Action::kEnable: return EnableWindow(hwnd, arg != 0 ? TRUE : FALSE);
    case Action::kToTop: return BringWindowToTop(hwnd);
    case Action::kSwitch: SwitchToThisWindow(hwnd, arg != 0 ? TRUE : FALSE); return 1;
  }
  return 0;
}
