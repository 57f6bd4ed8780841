// The window system's table, the tasks' parts of it, window lookup and
// geometry, and the rectangle helpers.
#include <unistd.h>

#include <algorithm>

#include "platform/kernel/display.h"
#include "platform/kernel/task.h"
#include "platform/user/window.h"
#include "platform/kernel/sessionlink.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

// ---------------------------------------------------------------- rectangles

bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that are apart or merely touch give the all-zero rectangle, not an inverted one.
// {0,0,10,10} with {5,5,20,20} gives {5,5,10,10}; with {10,0,20,10} the left and right edges are
// both 10, so the result is zero.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return EmptyRect(r) ? RECT{} : r;
}

// The right and bottom edges lie outside, so a point on the shared edge of two neighbours belongs
// to one of them.
bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT Offset(RECT r, int dx, int dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
  return r;
}

void AddRect(gdi::Region& region, const RECT& r) {
  region = gdi::Region::Combine(region, gdi::Region(r), RGN_OR);
}

void SubtractRect(gdi::Region& region, const RECT& r) {
  region = gdi::Region::Combine(region, gdi::Region(r), RGN_DIFF);
}

// ---------------------------------------------------------------- the system and tasks

namespace {

LRESULT DesktopProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Takes the System by reference because it runs inside the initialiser of Sys(); calling Sys()
// from here would enter that initialisation again.
std::unique_ptr<Window> MakeDesktop(System& s) {
  auto cls = std::make_shared<WindowClass>();
  cls->name = "#32769";
  cls->proc = DesktopProc;
  cls->global = true;
  cls->system = true;
  // Counts the desktop window built below, which is made directly here.
  cls->windows = 1;
  s.classes.push_back(cls);
  auto w = std::make_unique<Window>();
  w->cls = cls;
  w->proc = DesktopProc;
  w->style = WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  return w;
}

// The task's anchor in the kernel's per-task state: registers the task's
// part on first use and, when the task ends, destroys its windows, ends
// its hooks and answers the sends still waiting for it.
struct TaskAnchor {
  TaskAnchor();
  ~TaskAnchor();
  std::shared_ptr<TaskUser> user;
};

thread_local TaskAnchor* t_anchor = nullptr;

TaskAnchor::TaskAnchor() : user(std::make_shared<TaskUser>()) {
  user->task = GetCurrentTask();
  const kernel::DisplayModel screen = kernel::GetDisplayModel();
  user->cursorPos = POINT{screen.width / 2, screen.height / 2};
  {
    std::lock_guard lock(Sys().mutex);
    Sys().tasks[HandleValue(user->task)] = user;
  }
  // Me() reads this pointer right after construction, so it must be set before the constructor
  // ends.
  t_anchor = this;
}

TaskAnchor::~TaskAnchor() {
  // Windows go first, outside the lock and while t_anchor is still set, so code that runs during
  // their destruction can still call Me().
  DestroyTaskWindows(*user);
  std::lock_guard lock(Sys().mutex);
  System& s = Sys();
  std::erase_if(s.hooks, [&](const Hook& h) {
    if (h.task != user->task) return false;
    s.hookIds.Remove(static_cast<DWORD>(HandleValue(h.handle)));
    return true;
  });
  // Without an answer, a sender would keep waiting for a task that has ended; 0 is the result it
  // gets.
  for (auto& request : user->inbox) ReplyLocked(*request, 0);
  user->inbox.clear();
  user->timers.clear();
  // Others may still hold the shared pointer handed out by MePtr, and this flag tells them that
  // the task has gone.
  user->alive = false;
  s.tasks.erase(HandleValue(user->task));
  t_anchor = nullptr;
}

}  // namespace

// The table is allocated once and not deleted, so task anchors torn down late in the process can
// still reach it.
System& Sys() {
  static System* s = [] {
    auto* made = new System;
    const DWORD id = made->windows.Add(MakeDesktop(*made));
    made->desktop = made->windows.Find(id)->get();
    // The process part fills the high word and the table id the low word: part 2 with id 1 gives
    // 0x20001.
    made->desktop->hwnd = HandleFrom<HWND>((std::uintptr_t{ProcessPart()} << 16) | id);
    return made;
  }();
  return *s;
}

// The first call in a task builds its anchor, which takes the system mutex; call this before
// locking.
TaskUser& Me() {
  if (t_anchor == nullptr) kernel::TaskState<TaskAnchor>();
  return *t_anchor->user;
}

std::shared_ptr<TaskUser> MePtr() {
  Me();
  return t_anchor->user;
}

// Windows share the kernel's part with tasks and modules (the registry's
// when the process is in a session).
WORD ProcessPart() { return kernel::ProcessPart(); }

void WakeLocked(TaskUser& t) { t.wake.notify_all(); }

// ---------------------------------------------------------------- lookup

Window* FindLocked(HWND hwnd) {
  const std::uintptr_t v = HandleValue(hwnd);
  if (v == 0) return nullptr;
  const std::uintptr_t part = v >> 16;
  // A zero high word is taken as this process's own. With process part 2, both 0x20005 and 0x5
  // find slot 5, while 0x30005 finds nothing.
  if (part != 0 && part != ProcessPart()) return nullptr;
  auto* slot = Sys().windows.Find(static_cast<DWORD>(v & 0xFFFF));
  return slot ? slot->get() : nullptr;
}

// The size is read from the display model at every call, so geometry code should come through here
// rather than read the stored rectangle.
Window* Desktop() {
  Window* d = Sys().desktop;
  const kernel::DisplayModel screen = kernel::GetDisplayModel();
  d->rect = RECT{0, 0, screen.width, screen.height};
  d->client = d->rect;
  return d;
}

bool IsDesktop(const Window* w) { return w == Sys().desktop; }

bool IsTopLevel(const Window* w) { return w && w->parent == Sys().desktop; }

Window* TopLevelOf(Window* w) {
  while (w && w->parent && !IsDesktop(w->parent)) w = w->parent;
  return w;
}

// The desktop counts as visible. A null window, or a parent chain that ends before the desktop,
// does not.
bool ReallyVisibleLocked(const Window* w) {
  for (; w && !IsDesktop(w); w = w->parent) {
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return w != nullptr;
}

bool IsDescendant(const Window* ancestor, const Window* w) {
  for (; w; w = w->parent) {
    if (w == ancestor) return true;
  }
  return false;
}

// ---------------------------------------------------------------- geometry

POINT ClientOriginLocked(const Window* w) {
  // Client rectangles are relative to the parent's client area, so the offsets add up: a top-level
  // client at (104,120) with a child client at (10,10) gives (114,130).
  POINT origin{0, 0};
  for (; w && !IsDesktop(w); w = w->parent) {
    origin.x += w->client.left;
    origin.y += w->client.top;
  }
  return origin;
}

RECT ScreenRectLocked(const Window* w) {
  if (IsDesktop(w)) return Desktop()->rect;
  // The window's own rectangle is relative to its parent, so the sum starts at the parent.
  const POINT o = ClientOriginLocked(w->parent);
  return Offset(w->rect, o.x, o.y);
}

RECT ScreenClientLocked(const Window* w) {
  if (IsDesktop(w)) return Desktop()->client;
  const POINT o = ClientOriginLocked(w->parent);
  return Offset(w->client, o.x, o.y);
}

RECT ClientRectLocked(const Window* w) {
  if (IsDesktop(w)) Desktop();
  return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

// ---------------------------------------------------------------- procedures

WNDPROC ResolveProc(WNDPROC proc) {
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(proc);
  // Values below 0x10000 are ids from ProcIdLocked; larger ones are real addresses and pass
  // through unchanged.
  if (v == 0 || v >= 0x10000) return proc;
  std::lock_guard lock(Sys().mutex);
  const auto& ids = Sys().procIds;
  // Ids start at 1, so id 1 reads ids[0], and an id past the end gives null.
  return v <= ids.size() ? ids[v - 1] : nullptr;
}

LONG ProcIdLocked(WNDPROC proc) {
  if (proc == nullptr) return 0;
  System& s = Sys();
  if (auto it = s.procIndex.find(proc); it != s.procIndex.end()) return it->second;
  // The cap keeps ids within 16 bits, where ResolveProc can tell them from addresses; 0 reports a
  // full table.
  if (s.procIds.size() >= 0xFFFF) return 0;
  s.procIds.push_back(proc);
  const LONG id = static_cast<LONG>(s.procIds.size());
  s.procIndex.emplace(proc, id);
  return id;
}

}  // namespace user::detail

LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // ResolveProc has released the mutex by the time the procedure runs.
  WNDPROC proc = user::detail::ResolveProc(lpPrevWndFunc);
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}
