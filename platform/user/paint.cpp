// Painting bookkeeping: update regions, erasing and WM_PAINT.
#include "platform/user/paint.h"

#include <mutex>

#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// The part of a screen rectangle that lies in w's client area, in w's
// client coordinates.
RECT ScreenToClientRect(const Window* w, const RECT& screen) {
  // With a client origin of (100, 50), the screen rectangle (110, 60)-(130, 80) becomes (10,
  // 10)-(30, 30), then is cut to the client area.
  const POINT o = ClientOriginLocked(w);
  return Intersect(Offset(screen, -o.x, -o.y), ClientRectLocked(w));
}

// Searches depth first, a parent before its children. A hidden window ends the search of its whole
// branch, but one of another task does not, since its children may belong to t.
Window* PaintInTreeLocked(Window* w, const TaskUser& t, HWND filter) {
  if (!(w->style & WS_VISIBLE)) return nullptr;
  if (w->task.get() == &t && !w->update.Empty() && (filter == nullptr || w->hwnd == filter))
    return w;
  for (Window* c : w->children) {
    if (Window* found = PaintInTreeLocked(c, t, filter)) return found;
  }
  return nullptr;
}

}  // namespace

void ExposeTreeOfLocked(Window* w, const RECT& screen) {
  if (!(w->style & WS_VISIBLE) || EmptyRect(Intersect(ScreenRectLocked(w), screen))) return;
  const RECT part = ScreenToClientRect(w, screen);
  // Children are left out here because the loop below visits them itself with the screen
  // rectangle, WS_CLIPCHILDREN or not.
  InvalidateLocked(w, &part, true, false);
  for (Window* c : w->children) ExposeTreeOfLocked(c, screen);
}

// Adds to the update region and wakes the owning task, whose next read then finds a WM_PAINT. A
// null client means the whole client area; a rectangle outside it changes nothing.
void InvalidateLocked(Window* w, const RECT* client, bool erase, bool children) {
  if (IsDesktop(w) || !ReallyVisibleLocked(w)) return;
  const RECT all = ClientRectLocked(w);
  const RECT r = client ? Intersect(*client, all) : all;
  if (EmptyRect(r)) return;
  AddRect(w->update, r);
  // Only ever set here: a later call without erase does not take back an earlier request.
  if (erase) w->erase = true;
  if (w->task) WakeLocked(*w->task);
  if (!children || (w->style & WS_CLIPCHILDREN)) return;
  for (Window* c : w->children) {
    // A child's rectangles are in its parent's client coordinates. With a child at (20, 20) whose
    // client area starts at (22, 22), an r reaching to 50 becomes -2 to 28, and the call below
    // cuts it to 0 to 28.
    const RECT inChild = Offset(Intersect(r, c->rect), -c->client.left, -c->client.top);
    if (!EmptyRect(inChild)) InvalidateLocked(c, &inChild, erase, true);
  }
}

void InvalidateAllLocked(Window* w) {
  InvalidateLocked(w, nullptr, true, false);
  if (ReallyVisibleLocked(w)) w->ncDirty = true;  // the frame is drawn again with the client area
  for (Window* c : w->children) {
    if (c->style & WS_VISIBLE) InvalidateAllLocked(c);
  }
}

// The rectangle is in screen coordinates. The desktop itself gets no update region, only its
// children do; except leaves out one direct child along with its branch.
void ExposeLocked(Window* parent, const RECT& screenRect, const Window* except) {
  if (parent == nullptr || EmptyRect(screenRect)) return;
  if (!IsDesktop(parent)) {
    const RECT part = ScreenToClientRect(parent, screenRect);
    InvalidateLocked(parent, &part, true, false);
  }
  for (Window* c : parent->children) {
    if (c != except) ExposeTreeOfLocked(c, screenRect);
  }
}

// The first match in the desktop's child order wins; the others get their turn once its update
// region is empty.
Window* PaintCandidateLocked(TaskUser& t, HWND filter) {
  for (Window* top : Desktop()->children) {
    if (Window* found = PaintInTreeLocked(top, t, filter)) return found;
  }
  return nullptr;
}

}  // namespace user::detail

using namespace user::detail;

BOOL InvalidateRect(HWND hwnd, const RECT* lprc, BOOL bErase) {
  std::lock_guard lock(Sys().mutex);
  // Without a window, or with the desktop, the rectangle is in screen coordinates and bErase has
  // no effect: exposed windows are erased either way.
  if (hwnd == nullptr) {
    ExposeLocked(Desktop(), lprc ? *lprc : Desktop()->rect, nullptr);
    return TRUE;
  }
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  if (IsDesktop(w)) {
    ExposeLocked(w, lprc ? *lprc : Desktop()->rect, nullptr);
    return TRUE;
  }
  InvalidateLocked(w, lprc, bErase != FALSE, true);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* lprc) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  if (lprc == nullptr)
    w->update = gdi::Region();
  else
    SubtractRect(w->update, *lprc);
  // With nothing left to paint, a leftover erase request would otherwise attach itself to the next
  // invalidation.
  if (w->update.Empty()) w->erase = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* lprc, BOOL bErase) {
  bool erase = false;
  gdi::Region region;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return FALSE;
    hwnd = w->hwnd;
    if (lprc) *lprc = w->update.Box();
    if (w->update.Empty()) return FALSE;
    // The erase request is used up here, so BeginPaint will not erase a second time, but the
    // update region stays and the window is still due for painting.
    if (bErase && w->erase) {
      w->erase = false;
      erase = true;
      region = w->update;
    }
  }
  if (erase) {
    // Outside the lock, since the window procedure may call functions that take it. The DC gets
    // the copied region.
    HDC hdc = MakeWindowDC(hwnd, false, &region);
    SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    ReleaseWindowDC(hdc);
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint = false;
  std::vector<HWND> children;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return FALSE;
    hwnd = w->hwnd;
    paint = !w->update.Empty() && ReallyVisibleLocked(w);
    // Handles rather than pointers, because the paint handlers run unlocked and may destroy
    // children; a handle that is gone just gives FALSE below.
    children = ChildHandlesLocked(w);
  }
  // Sent straight to the procedure, bypassing the queue, parent before children.
  if (paint) SendMessage(hwnd, WM_PAINT, 0, 0);
  for (HWND c : children) UpdateWindow(c);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr) return nullptr;
  *lpPaint = PAINTSTRUCT{};
  TaskUser& me = Me();
  gdi::Region region;
  bool erase = false;
  bool frame = false;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    // A window can be painted only by the task that owns it.
    if (w == nullptr || w->task.get() != &me) return nullptr;
    hwnd = w->hwnd;
    frame = w->ncDirty;
    region = w->update;
    erase = w->erase;
    // Taken and cleared under one lock: whatever is invalidated while the task paints starts a new
    // region and brings another WM_PAINT.
    w->update = gdi::Region();
    w->erase = false;
  }
  // A wParam of 1 asks for the whole frame. The flag is not cleared here; PaintNonClient does
  // that.
  if (frame) SendMessage(hwnd, WM_NCPAINT, 1, 0);
  // Matched by ShowCaret in EndPaint, so each successful BeginPaint needs its EndPaint.
  HideCaret(hwnd);
  lpPaint->rcPaint = region.Box();
  lpPaint->hdc = MakeWindowDC(hwnd, false, &region);
  if (erase) {
    const LRESULT erased =
        SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(lpPaint->hdc), 0);
    // TRUE tells the painter that the background was not erased and is left to it.
    lpPaint->fErase = erased ? FALSE : TRUE;
  }
  return lpPaint->hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* lpPaint) {
  ShowCaret(hwnd);
  if (lpPaint != nullptr) ReleaseWindowDC(lpPaint->hdc);
}

HDC GetDC(HWND hwnd) { return MakeWindowDC(hwnd, false, nullptr); }

HDC GetWindowDC(HWND hwnd) { return MakeWindowDC(hwnd, true, nullptr); }

// The DC alone says what to release; any DC that is not null gives 1.
int ReleaseDC(HWND /*hwnd*/, HDC hdc) {
  if (hdc == nullptr) return 0;
  ReleaseWindowDC(hdc);
  return 1;
}

void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* lprcScroll, const RECT* lprcClip) {
  RECT client{};
  if (!GetClientRect(hwnd, &client) || (dx == 0 && dy == 0)) return;
  const RECT src = lprcScroll != nullptr ? Intersect(*lprcScroll, client) : client;
  const RECT clip = lprcClip != nullptr ? Intersect(*lprcClip, client) : client;
  // Hidden first, or the caret's pixels would be copied along with the content.
  HideCaret(hwnd);
  if (HDC dc = GetDC(hwnd)) {
    ScrollDC(dc, dx, dy, &src, &clip, nullptr, nullptr);
    ReleaseDC(hwnd, dc);
  }
  std::vector<HWND> children;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w != nullptr) {
      const gdi::Region area(src);
      const gdi::Region clipArea(clip);
      // What was due to be painted moves with the pixels.
      gdi::Region moved = w->update.Intersect(area);
      moved.Offset(dx, dy);
      // The scrolled area's pending part is taken out and put back shifted, cut to the clip; what
      // was pending outside the area stays.
      w->update = gdi::Region::Combine(gdi::Region::Combine(w->update, area, RGN_DIFF),
                                       moved.Intersect(clipArea), RGN_OR);
      // What the move uncovered.
      const gdi::Region uncovered = gdi::Region::Combine(area.Intersect(clipArea),
                                                         gdi::Region(Offset(src, dx, dy)), RGN_DIFF);
      if (!uncovered.Empty() && ReallyVisibleLocked(w)) {
        w->update = gdi::Region::Combine(w->update, uncovered, RGN_OR);
        w->erase = true;
        if (w->task) WakeLocked(*w->task);
      }
      // Children move only when the whole client area scrolls, not for a given rectangle.
      if (lprcScroll == nullptr) children = ChildHandlesLocked(w);
    }
  }
  for (HWND c : children) {
    RECT r{};
    GetWindowRect(c, &r);
    POINT tl{r.left, r.top};
    ScreenToClient(hwnd, &tl);
    // SWP_NOREDRAW because ScrollDC has already moved the pixels; only the positions have to catch
    // up.
    SetWindowPos(c, nullptr, tl.x + dx, tl.y + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  ShowCaret(hwnd);
}
