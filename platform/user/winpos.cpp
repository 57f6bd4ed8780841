// Window position, size, Z-order and visibility; the frame geometry of
// the styles; hit-testing.
#include <algorithm>
#include <mutex>

#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Negative dx or dy would grow the rectangle, and a rectangle narrower than 2 * dx comes out with
// right below left; callers that need a valid one pass the result through ClampInside.
RECT Inset(RECT r, int dx, int dy) {
  r.left += dx;
  r.right -= dx;
  r.top += dy;
  r.bottom -= dy;
  return r;
}

// The frame thickness a style draws around the window.
SIZE FrameOf(DWORD style, DWORD exStyle) {
  // The order of the tests decides. WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the
  // dialog test demands WS_DLGFRAME without WS_BORDER; a plain captioned window falls through to
  // the thin border, and one that also has WS_THICKFRAME has already taken the sizing frame.
  if (style & WS_THICKFRAME) return {GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME)};
  if ((exStyle & WS_EX_DLGMODALFRAME) || ((style & WS_DLGFRAME) && !(style & WS_BORDER)))
    return {GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME)};
  if (style & WS_BORDER) return {GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER)};
  return {0, 0};
}

// Left and top are clamped first and then serve as the lower bounds for right and bottom, so the
// result is never inverted. With outer 100..104 and a frame of 3, Inset gives 103..101; left stays
// 103 and right is lifted to 103, an empty client. The outer rectangle itself must not be
// inverted, since std::clamp needs its low bound not above its high one.
RECT ClampInside(RECT r, const RECT& outer) {
  r.left = std::clamp(r.left, outer.left, outer.right);
  r.right = std::clamp(r.right, r.left, outer.right);
  r.top = std::clamp(r.top, outer.top, outer.bottom);
  r.bottom = std::clamp(r.bottom, r.top, outer.bottom);
  return r;
}

bool IsTopmostHandle(HWND h) { return h == HWND_TOPMOST; }

// Moves the windows that w owns (directly or through others) to just
// above it, keeping their order.
void RaiseOwnedLocked(Window* w) {
  // As with the other Locked functions here, the caller holds the session mutex. w must already
  // stand at its final place in the list, because the owned windows are inserted relative to it.
  auto& list = w->parent->children;
  std::vector<Window*> owned;
  for (Window* c : list) {
    // Follows the owner chain upwards, so a dialog owned by a dialog of w counts too. The chain
    // ends at a window without an owner or at a handle that no longer resolves.
    for (HWND o = c->owner; o != nullptr;) {
      if (o == w->hwnd) {
        owned.push_back(c);
        break;
      }
      Window* ow = FindLocked(o);
      o = ow ? ow->owner : nullptr;
    }
  }
  if (owned.empty()) return;
  // Taking all of them out before putting them back keeps their relative order. If w owns D and D
  // owns E, the list E, A, D, w becomes A, w and then A, E, D, w.
  std::erase_if(list,
                [&](Window* c) { return std::find(owned.begin(), owned.end(), c) != owned.end(); });
  list.insert(std::find(list.begin(), list.end(), w), owned.begin(), owned.end());
}

// Places w in its siblings' Z-order; true when its place changed.
bool ReorderLocked(Window* w, HWND after, bool ownedToo) {
  auto& list = w->parent->children;
  // The copy is compared with the list at the end, so moves made by RaiseOwnedLocked count as a
  // change as well.
  const std::vector<Window*> before = list;
  const bool desk = IsDesktop(w->parent);
  Window* sibling = nullptr;
  const bool special = after == HWND_TOP || after == HWND_BOTTOM || IsTopmostHandle(after) ||
                       after == HWND_NOTOPMOST;
  // Any other value must name a different window with the same parent. The check comes before the
  // list or the style is touched, so a bad handle leaves everything as it was.
  if (!special) {
    sibling = FindLocked(after);
    if (sibling == nullptr || sibling == w || sibling->parent != w->parent) return false;
  }
  // The topmost bit has to change before the position is worked out, because the clamp below reads
  // it. HWND_BOTTOM clears it too; otherwise a topmost window could not sink below the plain ones.
  if (desk) {
    if (IsTopmostHandle(after)) w->exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) w->exStyle &= ~WS_EX_TOPMOST;
  }
  // w is removed first so that the iterators and indexes below refer to the list without it.
  // HWND_TOP, HWND_TOPMOST and HWND_NOTOPMOST all start from the front, and among top-level
  // windows the clamp then sorts them out.
  list.erase(std::find(list.begin(), list.end(), w));
  auto at = list.begin();
  if (after == HWND_BOTTOM) {
    at = list.end();
  } else if (sibling) {
    at = std::next(std::find(list.begin(), list.end(), sibling));
  }
  if (desk) {
    // Topmost windows stay above the others.
    auto firstPlain = std::find_if(list.begin(), list.end(),
                                   [](const Window* c) { return !(c->exStyle & WS_EX_TOPMOST); });
    // The number of leading topmost windows is the boundary between the two bands. For T1, T2, A,
    // B with plain B sent to HWND_TOP, the list without B has its boundary at 2, so index 0 is
    // raised to 2 and the result is T1, T2, B, A. A topmost window is held at or before the
    // boundary in the same way.
    const auto plainIndex = firstPlain - list.begin();
    auto index = at - list.begin();
    if (w->exStyle & WS_EX_TOPMOST)
      index = std::min(index, plainIndex);
    else
      index = std::max(index, plainIndex);
    at = list.begin() + index;
  }
  list.insert(at, w);
  if (desk && ownedToo) RaiseOwnedLocked(w);
  return list != before;
}

// The parts of w that siblings above it covered before it was restacked
// and no longer cover.
void UncoverLocked(Window* w, const std::vector<Window*>& before) {
  // Compares two orders of the same siblings, so the lock must be held from the moment the copy
  // was taken; otherwise its pointers could refer to destroyed windows.
  const auto& now = w->parent->children;
  const auto wasAt = std::find(before.begin(), before.end(), w);
  const auto isAt = std::find(now.begin(), now.end(), w);
  for (auto it = before.begin(); it != wasAt; ++it) {
    Window* s = *it;
    // Skips hidden siblings and those still in front of w. If A, B, w became A, w, B, then only
    // B's rectangle is exposed in w's tree.
    if (!(s->style & WS_VISIBLE) || std::find(now.begin(), isAt, s) != isAt) continue;
    ExposeTreeOfLocked(w, ScreenRectLocked(s));
  }
}

// Expects the new geometry to be stored in w already, with the old rectangles passed in. A move or
// a frame change redraws the whole window, while a pure resize tries to redraw only what was
// gained.
void RepaintAfterMoveLocked(Window* w, const RECT& oldScreen, const RECT& oldClient, bool moved,
                            bool sized, bool frame) {
  if (moved || frame) {
    ExposeLocked(w->parent, oldScreen, w);
    InvalidateAllLocked(w);
    return;
  }
  if (!sized) return;
  const RECT now = ClientRectLocked(w);
  const bool hredraw = (w->cls->style & CS_HREDRAW) && now.right != oldClient.right;
  const bool vredraw = (w->cls->style & CS_VREDRAW) && now.bottom != oldClient.bottom;
  if (hredraw || vredraw) {
    InvalidateAllLocked(w);
  } else {
    // Client rectangles start at 0,0, so the old right and bottom edges are where the new area
    // begins. Growing from 100x80 to 120x90 invalidates 100,0..120,90 and 0,80..120,90. Shrinking
    // adds no strip; the area given up is dealt with by exposing the old rectangle in the parent.
    if (now.right > oldClient.right) {
      const RECT strip{oldClient.right, 0, now.right, now.bottom};
      InvalidateLocked(w, &strip, true, true);
    }
    if (now.bottom > oldClient.bottom) {
      const RECT strip{0, oldClient.bottom, now.right, now.bottom};
      InvalidateLocked(w, &strip, true, true);
    }
  }
  ExposeLocked(w->parent, oldScreen, w);
}

// The caller has already checked that pt lies in w. A point on w's border, caption or scroll bars
// answers w, since children are looked at only inside the client area.
Window* DeepestLocked(Window* w, POINT pt) {
  if (!Contains(ScreenClientLocked(w), pt)) return w;
  for (Window* c : w->children) {
    if (!(c->style & WS_VISIBLE) || !Contains(ScreenRectLocked(c), pt)) continue;
    // A disabled child stops the search instead of letting it go on to siblings underneath: the
    // point belongs to the parent, and no disabled child is ever returned.
    if (c->style & WS_DISABLED) return w;
    return DeepestLocked(c, pt);
  }
  return w;
}

enum class ShowState { Keep, Restored, Minimized, Maximized };

// Commands that only show or hide, such as SW_SHOW and SW_HIDE, map to Keep, which makes
// ApplyShowState leave size and state bits alone.
ShowState TargetOf(int cmd) {
  switch (cmd) {
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE: return ShowState::Restored;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: return ShowState::Minimized;
    case SW_SHOWMAXIMIZED: return ShowState::Maximized;
    default: return ShowState::Keep;
  }
}

}  // namespace

// Takes and returns coordinates in the same space as windowRect. A minimized window gets an empty
// client at its top left corner. The amounts removed here must match the bands NcLayoutLocked lays
// out and DefaultHitTest tests, or drawing and mouse handling drift apart.
RECT DefaultClientRect(const Window& w, const RECT& windowRect) {
  if (w.style & WS_MINIMIZE)
    return RECT{windowRect.left, windowRect.top, windowRect.left, windowRect.top};
  const SIZE frame = FrameOf(w.style, w.exStyle);
  RECT r = Inset(windowRect, frame.cx, frame.cy);
  // WS_CAPTION is two bits, so the comparison must be with the full mask; a mere non-zero test
  // would also accept a window with just WS_BORDER.
  if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
  // For a child, the menu argument of CreateWindow is the control's identifier, so a non-null
  // value there does not mean a menu bar.
  if (!(w.style & WS_CHILD) && w.menu != nullptr) r.top += GetSystemMetrics(SM_CYMENU);
  if (w.style & WS_VSCROLL) r.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (w.style & WS_HSCROLL) r.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  return ClampInside(r, windowRect);
}

// All rectangles are relative to the window's own top left corner, hence the shift of the client.
// Parts the style lacks stay zero, and a minimized window gets only its window and client
// rectangles.
NcLayout NcLayoutLocked(const Window& w) {
  NcLayout L{};
  L.window = RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  L.client = Offset(w.client, -w.rect.left, -w.rect.top);
  if (w.style & WS_MINIMIZE) return L;
  L.frame = FrameOf(w.style, w.exStyle);
  L.inner = Inset(L.window, L.frame.cx, L.frame.cy);
  int y = L.inner.top;
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    const int h = GetSystemMetrics(SM_CYCAPTION);
    const int box = GetSystemMetrics(SM_CXSIZE);
    L.caption = RECT{L.inner.left, y, L.inner.right, y + h};
    int right = L.inner.right;
    if (w.style & WS_SYSMENU) L.sysBox = RECT{L.inner.left, y, L.inner.left + box, y + h};
    // The boxes are packed from the right, and the minimize box moves into the corner when there
    // is no maximize box. With an inner right edge of 200 and boxes 18 wide, maximize takes
    // 182..200 and minimize 164..182, or 182..200 alone.
    if (w.style & WS_MAXIMIZEBOX) {
      L.maxBox = RECT{right - box, y, right, y + h};
      right -= box;
    }
    if (w.style & WS_MINIMIZEBOX) L.minBox = RECT{right - box, y, right, y + h};
    y += h;
  }
  if (!(w.style & WS_CHILD) && w.menu != nullptr) {
    L.menuBar = RECT{L.inner.left, y, L.inner.right, y + GetSystemMetrics(SM_CYMENU)};
  }
  // Scroll bars hang on the stored client rectangle, not the inner frame, because the window may
  // have chosen another client area in WM_NCCALCSIZE.
  if (w.style & WS_VSCROLL)
    L.vscroll = RECT{L.client.right, L.client.top, L.client.right + GetSystemMetrics(SM_CXVSCROLL), L.client.bottom};
  if (w.style & WS_HSCROLL)
    L.hscroll = RECT{L.client.left, L.client.bottom, L.client.right, L.client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  if ((w.style & WS_VSCROLL) && (w.style & WS_HSCROLL))
    L.sizeBox = RECT{L.client.right, L.client.bottom, L.vscroll.right, L.hscroll.bottom};
  return L;
}

// pt is in screen coordinates. The tests run from the client area outwards in and then top down,
// and each relies on the earlier ones having failed, so their order matters.
int DefaultHitTest(HWND hwnd, POINT pt) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return HTNOWHERE;
  const RECT outer = ScreenRectLocked(w);
  if (!Contains(outer, pt)) return HTNOWHERE;
  if (Contains(ScreenClientLocked(w), pt)) return HTCLIENT;
  if (w->style & WS_MINIMIZE) return HTCAPTION;
  const SIZE frame = FrameOf(w->style, w->exStyle);
  const RECT inner = Inset(outer, frame.cx, frame.cy);
  if (!Contains(inner, pt)) {
    if (!(w->style & WS_THICKFRAME)) return HTBORDER;
    // Corners reach one caption box width along the top and bottom edges. With a window at
    // 100..300 and a width of 18, a point on the top edge answers HTTOPLEFT below x 118 and
    // HTTOPRIGHT from 282. The side edges have no such zone.
    const int corner = GetSystemMetrics(SM_CXSIZE);
    const bool left = pt.x < outer.left + corner;
    const bool right = pt.x >= outer.right - corner;
    if (pt.y < inner.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (pt.y >= inner.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    return pt.x < inner.left ? HTLEFT : HTRIGHT;
  }
  int y = inner.top;
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    if (pt.y < y + caption) {
      const int box = GetSystemMetrics(SM_CXSIZE);
      // Mirrors the packing in NcLayoutLocked: the right edge moves in only when a maximize box
      // exists. A change to one must be made in the other.
      int right = inner.right;
      if ((w->style & WS_SYSMENU) && pt.x < inner.left + box) return HTSYSMENU;
      if (w->style & WS_MAXIMIZEBOX) {
        if (pt.x >= right - box) return HTZOOM;
        right -= box;
      }
      if ((w->style & WS_MINIMIZEBOX) && pt.x >= right - box && pt.x < right) return HTREDUCE;
      return HTCAPTION;
    }
    y += caption;
  }
  if (!(w->style & WS_CHILD) && w->menu != nullptr && pt.y < y + GetSystemMetrics(SM_CYMENU))
    return HTMENU;
  const RECT client = ScreenClientLocked(w);
  // The square where both bars meet matches neither test, as each bar ends at the client's edge,
  // and falls to HTNOWHERE.
  if ((w->style & WS_VSCROLL) && pt.x >= client.right && pt.y < client.bottom) return HTVSCROLL;
  if ((w->style & WS_HSCROLL) && pt.y >= client.bottom && pt.x < client.right) return HTHSCROLL;
  return HTNOWHERE;
}

// Windows of other tasks are passed over even when they lie on top, so the point reaches the
// task's own window beneath them. A disabled top-level window can be returned; callers have to
// check for it.
Window* HitWindowLocked(const TaskUser& t, POINT pt) {
  for (Window* top : Desktop()->children) {
    if (top->task.get() != &t || !(top->style & WS_VISIBLE)) continue;
    if (Contains(ScreenRectLocked(top), pt)) return DeepestLocked(top, pt);
  }
  return nullptr;
}

// Works in three steps: pick the new rectangle under the lock, let the window adjust a maximized
// one, then set the state bits and hand the move to SetWindowPos. The lock is dropped around the
// messages because the window procedure may call back into functions that take it, and the window
// is looked up again afterwards as it may be gone.
void ApplyShowState(HWND hwnd, int cmd) {
  const ShowState target = TargetOf(cmd);
  if (target == ShowState::Keep) return;
  RECT next{};
  MINMAXINFO mmi;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return;
    const bool iconic = (w->style & WS_MINIMIZE) != 0;
    const bool zoomed = (w->style & WS_MAXIMIZE) != 0;
    if ((target == ShowState::Restored && !iconic && !zoomed) ||
        (target == ShowState::Minimized && iconic) || (target == ShowState::Maximized && zoomed))
      return;
    const RECT area = ClientRectLocked(w->parent);
    if (target == ShowState::Restored) {
      next = w->normal;
    } else if (target == ShowState::Minimized) {
      const int cx = GetSystemMetrics(SM_CXICON);
      const int cy = GetSystemMetrics(SM_CYICON);
      // Puts the icon at the bottom left of the parent's client area, centred in its spacing
      // horizontally. With icons of 32, a spacing of 72 and a parent 600 high, the gap is 20 and
      // the rectangle 20,548..52,580.
      const int gap = (GetSystemMetrics(SM_CXICONSPACING) - cx) / 2;
      next = RECT{gap, area.bottom - cy - gap, gap + cx, area.bottom - gap};
    } else {
      // The window is made larger than the parent by one frame on each side, so that the frame
      // falls outside. For a 640x480 parent and a frame of 4 that is 648x488 at -4,-4. The window
      // may override this in WM_GETMINMAXINFO; the maximum position and size are what is read
      // back.
      const SIZE frame = FrameOf(w->style, w->exStyle);
      mmi.ptMaxSize = POINT{area.right + 2 * frame.cx, area.bottom + 2 * frame.cy};
      mmi.ptMaxPosition = POINT{-frame.cx, -frame.cy};
      mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
      mmi.ptMaxTrackSize = mmi.ptMaxSize;
    }
  }
  if (target == ShowState::Maximized) {
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    next = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
  }
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return;
    // The bits must be set before SetWindowPos: it saves the rectangle as the normal one when
    // neither bit is set, so the old order would overwrite the place to restore to with the icon's
    // or the maximized one.
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    if (target == ShowState::Minimized) w->style |= WS_MINIMIZE;
    if (target == ShowState::Maximized) w->style |= WS_MAXIMIZE;
  }
  // SWP_FRAMECHANGED forces the client area to be recalculated even if the rectangle happens to
  // stay the same, since it depends on the state bits.
  SetWindowPos(hwnd, nullptr, next.left, next.top, next.right - next.left, next.bottom - next.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace user::detail

using namespace user::detail;

// Alternates between locked sections and messages. No lock is held while a window procedure runs,
// and after each message the window is looked up anew, with FALSE if it was destroyed meanwhile.
BOOL SetWindowPos(HWND hwnd, HWND hwndInsertAfter, int x, int y, int cx, int cy, UINT fuFlags) {
  TaskUser& me = Me();
  WINDOWPOS wp;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr || IsDesktop(w)) return FALSE;
    // The caller may have passed just the local part; from here on the full handle is used, also
    // in the WINDOWPOS the window sees.
    hwnd = w->hwnd;
    wp = WINDOWPOS{hwnd, hwndInsertAfter, x, y, cx, cy, fuFlags};
    // Fills in the current values for what the caller leaves unchanged, so that the handler of
    // WM_WINDOWPOSCHANGING sees real coordinates and not the ignored arguments.
    if (fuFlags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (fuFlags & SWP_NOSIZE) {
      wp.cx = w->rect.right - w->rect.left;
      wp.cy = w->rect.bottom - w->rect.top;
    }
  }
  SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // The window may have edited the flags as well as the numbers, so the caller's fuFlags must not
  // be consulted after this point.
  const UINT flags = wp.flags;
  RECT newRect{};
  bool moved = false;
  bool sized = false;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return FALSE;
    newRect = w->rect;
    if (!(flags & SWP_NOMOVE)) newRect = Offset(newRect, wp.x - newRect.left, wp.y - newRect.top);
    if (!(flags & SWP_NOSIZE)) {
      // A negative size counts as 0, which keeps the rectangle valid for ClampInside.
      newRect.right = newRect.left + std::max(wp.cx, 0);
      newRect.bottom = newRect.top + std::max(wp.cy, 0);
    }
    moved = newRect.left != w->rect.left || newRect.top != w->rect.top;
    sized = newRect.right - newRect.left != w->rect.right - w->rect.left ||
            newRect.bottom - newRect.top != w->rect.bottom - w->rect.top;
  }
  const bool frame = (flags & SWP_FRAMECHANGED) != 0;
  // Starts as the whole window rectangle, in the parent's client coordinates; a procedure that
  // leaves it alone gets a client area as large as the window.
  RECT newClient = newRect;
  if (moved || sized || frame)
    SendMessage(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&newClient));

  bool hidden = false;
  bool activate = false;
  bool clientMoved = false;
  bool clientSized = false;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return FALSE;
    // Visibility and old rectangles must be read before the new ones are stored, as the repainting
    // below compares the two.
    const bool wasVisible = ReallyVisibleLocked(w);
    const RECT oldScreen = ScreenRectLocked(w);
    const RECT oldClient = ClientRectLocked(w);
    const RECT oldClientPos = w->client;
    if (moved || sized || frame) {
      w->rect = newRect;
      w->client = ClampInside(newClient, newRect);
      // Remembers the place for a later restore, but not while the window is an icon or maximized.
      if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = newRect;
    }
    clientMoved = w->client.left != oldClientPos.left || w->client.top != oldClientPos.top;
    const RECT nowClient = ClientRectLocked(w);
    clientSized = nowClient.right != oldClient.right || nowClient.bottom != oldClient.bottom;
    // A copy, because ReorderLocked changes the list in place and UncoverLocked needs the previous
    // order.
    const std::vector<Window*> stacking = w->parent->children;
    bool restack = false;
    if (!(flags & SWP_NOZORDER))
      restack = ReorderLocked(w, wp.hwndInsertAfter, !(flags & SWP_NOOWNERZORDER));
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    const bool nowVisible = ReallyVisibleLocked(w);
    hidden = wasVisible && !nowVisible;
    if (!(flags & SWP_NOREDRAW)) {
      if (hidden)
        ExposeLocked(w->parent, oldScreen, w);
      else if (!wasVisible && nowVisible)
        InvalidateAllLocked(w);
      else if (nowVisible) {
        RepaintAfterMoveLocked(w, oldScreen, oldClient, moved, sized, frame);
        if (restack) UncoverLocked(w, stacking);
      }
    }
    // Only a visible top-level window of the calling task is activated here. The activation itself
    // waits until the lock is released.
    activate = !(flags & SWP_NOACTIVATE) && IsTopLevel(w) && nowVisible && w->task.get() == &me;
  }
  if (hidden) LeaveActivation(hwnd);
  if (activate) SetActiveInternal(hwnd, false);
  wp.x = newRect.left;
  wp.y = newRect.top;
  wp.cx = newRect.right - newRect.left;
  wp.cy = newRect.bottom - newRect.top;
  // The move and size flags are rebuilt from what happened, whatever the caller passed. If a frame
  // change adds a scroll bar, the window keeps its size but the client shrinks, so SWP_NOSIZE
  // stays clear and the window learns of its new client size.
  wp.flags = flags & ~(SWP_NOMOVE | SWP_NOSIZE);
  if (!moved && !clientMoved) wp.flags |= SWP_NOMOVE;
  if (!sized && !clientSized) wp.flags |= SWP_NOSIZE;
  SyncDisplayBackend();
  SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  // A null insert-after handle equals HWND_TOP, so SWP_NOZORDER is what keeps the window at its
  // place in the Z-order.
  return SetWindowPos(hwnd, nullptr, x, y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return SessionSendCall(hwnd, kRemoteAction, static_cast<WPARAM>(Action::kToTop), 0) ? TRUE : FALSE;
  // Without SWP_NOACTIVATE this also activates a visible top-level window of the calling task.
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void SwitchToThisWindow(HWND hwnd, BOOL fRestore) {
  if (IsRemoteWindow(hwnd)) {
    static_cast<void>(SessionSendCall(hwnd, kRemoteAction, static_cast<WPARAM>(Action::kSwitch), fRestore));
    return;
  }
  if (!IsWindow(hwnd)) return;
  // Restoring comes first, so that the window is raised and activated in its final size.
  if (fRestore && IsIconic(hwnd)) static_cast<void>(ShowWindow(hwnd, SW_RESTORE));
  static_cast<void>(BringWindowToTop(hwnd));
  static_cast<void>(SetActiveWindow(hwnd));
}

BOOL ShowWindow(HWND hwnd, int nCmdShow) {
  if (IsRemoteWindow(hwnd)) {
    return SessionSendCall(hwnd, kRemoteAction, static_cast<WPARAM>(Action::kShow), nCmdShow) ? TRUE : FALSE;
  }
  TaskUser& me = Me();
  bool wasVisible = false;
  bool topLevel = false;
  bool mine = false;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr || IsDesktop(w)) return FALSE;
    hwnd = w->hwnd;
    // This is the window's own bit; a child counts as visible here even while its parent is
    // hidden.
    wasVisible = (w->style & WS_VISIBLE) != 0;
    topLevel = IsTopLevel(w);
    mine = w->task.get() == &me;
  }
  if (nCmdShow == SW_HIDE) {
    if (!wasVisible) return FALSE;
    SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }
  if (nCmdShow < SW_SHOWNORMAL || nCmdShow > SW_RESTORE) return wasVisible ? TRUE : FALSE;
  const bool activate =
      topLevel && mine &&
      (nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOWMINIMIZED || nCmdShow == SW_SHOWMAXIMIZED ||
       nCmdShow == SW_SHOW || nCmdShow == SW_RESTORE);
  if (!wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
  // Size and state are settled while a hidden window is still hidden, so it first appears at its
  // final place.
  ApplyShowState(hwnd, nCmdShow);
  UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
  // Commands that do not activate leave the Z-order alone too, and so do children, for which
  // activate is never set.
  if (!activate) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
  if (mine && TargetOf(nCmdShow) == ShowState::Minimized) {
    // SW_MINIMIZE gives up the activation. The other minimizing commands only take the focus away
    // when it lies in the window or one of its descendants.
    if (nCmdShow == SW_MINIMIZE) {
      LeaveActivation(hwnd);
    } else {
      HWND focus = GetFocus();
      if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    }
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* lprc) {
  if (lprc == nullptr) return FALSE;
  if (IsRemoteWindow(hwnd)) {
    const QueryAnswer a = SessionQueryCall(hwnd, Query::kRect);
    if (a.Int(0) == 0) return FALSE;
    // Slot 0 tells success and slots 1 to 4 hold the edges. Going through 32 unsigned bits brings
    // the sign back: 4294967292 becomes -4.
    auto at = [&](std::size_t i) { return static_cast<LONG>(static_cast<std::uint32_t>(a.Int(i))); };
    *lprc = RECT{at(1), at(2), at(3), at(4)};
    return TRUE;
  }
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  *lprc = ScreenRectLocked(w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* lprc) {
  if (lprc == nullptr) return FALSE;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  *lprc = ClientRectLocked(w);
  return TRUE;
}

// For an unknown window the point is left unchanged, with nothing to tell the caller;
// ScreenToClient does the same and is the exact inverse.
void ClientToScreen(HWND hwnd, POINT* lppt) {
  if (lppt == nullptr) return;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return;
  const POINT o = ClientOriginLocked(w);
  lppt->x += o.x;
  lppt->y += o.y;
}

void ScreenToClient(HWND hwnd, POINT* lppt) {
  if (lppt == nullptr) return;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return;
  const POINT o = ClientOriginLocked(w);
  lppt->x -= o.x;
  lppt->y -= o.y;
}

HWND WindowFromPoint(POINT pt) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  Window* w = HitWindowLocked(me, pt);
  // DeepestLocked never descends into a disabled child, so this test catches a disabled top-level
  // window.
  if (w == nullptr || (w->style & WS_DISABLED)) return nullptr;
  return w->hwnd;
}
