// "SCROLLBAR" controls and the scroll bar calls for a window's own bars
// (kept with the window; the non-client painting draws them) and for
// controls.
#include <algorithm>
#include <mutex>

#include "platform/user/controls_impl.h"
#include "platform/user/input.h"
#include "platform/user/sysmet.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Runs the scroll bar controls and serves the calls that set and read any bar. A control keeps a
// BarState and turns mouse and key input into WM_HSCROLL or WM_VSCROLL for its parent; input never
// changes the position, so the thumb moves when the parent calls SetScrollPos. With SB_CTL the
// public calls become SBP_ messages to the control, whose numbers travel as 16-bit words. With
// SB_HORZ or SB_VERT they work on the Window record under Sys().mutex, which is released before
// any message is sent.
struct BarState {
  int min = 0;
  int max = 100;
  int pos = 0;
  bool tracking = false;
  bool thumb = false;   // dragging the thumb
  UINT repeat = 0;      // the code a press in an arrow or page area sends
  int grab = 0;         // where in the thumb the drag took hold
};

bool Vertical(HWND hwnd) { return (StyleOf(hwnd) & SBS_VERT) != 0; }
UINT BarMessage(HWND hwnd) { return Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL; }

// The bar's geometry along its length: arrows, the track between them,
// and the thumb in it.
struct Geometry {
  int length = 0;
  int arrow = 0;
  int thumbStart = 0;
  int thumbSize = 0;
};

// A bar 200 long and 16 across has arrows of 16, a thumb of 16 and a track of 200 - 32 - 16 = 152.
// In the range 0 to 100, position 50 puts the thumb at 16 + 50 * 152 / 100 = 92.
Geometry GeometryOf(HWND hwnd, const BarState& st) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  Geometry g;
  const bool v = Vertical(hwnd);
  g.length = v ? rc.bottom : rc.right;
  const int across = v ? rc.right : rc.bottom;
  // Arrows are square until the bar gets too short, then they share its length: 20 long and 16
  // across gives two arrows of 10 and no thumb.
  g.arrow = std::min(across, g.length / 2);
  g.thumbSize = std::min(across, std::max(0, g.length - 2 * g.arrow));
  const int track = g.length - 2 * g.arrow - g.thumbSize;
  const int span = st.max - st.min;
  // With an empty or reversed range, or no track left, the thumb rests against the first arrow,
  // which also avoids dividing by zero.
  g.thumbStart = g.arrow + (span > 0 && track > 0 ? (st.pos - st.min) * track / span : 0);
  return g;
}

// SendMessage returns after the parent has handled the code, so the parent may already have
// changed the bar's position by then. The position is cut to 16 bits.
void Send(HWND hwnd, UINT code, int pos) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  SendMessage(parent, BarMessage(hwnd), code,
              MAKELPARAM(static_cast<WORD>(pos), LocalWord(hwnd)));
}

void Paint(HWND hwnd, WPARAM wParam, const BarState& st) {
  PaintScope paint(hwnd, wParam);
  HDC dc = paint.dc();
  if (dc == nullptr) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  HBRUSH brush = ControlColor(hwnd, dc, CTLCOLOR_SCROLLBAR);
  if (brush != nullptr)
    FillRect(dc, &rc, brush);
  else
    FillSys(dc, rc, COLOR_SCROLLBAR);
  const Geometry g = GeometryOf(hwnd, st);
  const bool v = Vertical(hwnd);
  // Turns a stretch along the bar into a rectangle over its full breadth, so both directions share
  // the drawing below.
  auto span = [&](int a, int b) {
    return v ? RECT{0, a, rc.right, b} : RECT{a, 0, b, rc.bottom};
  };
  for (const RECT& box : {span(0, g.arrow), span(g.length - g.arrow, g.length),
                          span(g.thumbStart, g.thumbStart + g.thumbSize)}) {
    FillSys(dc, box, COLOR_BTNFACE);
    FrameSys(dc, box, COLOR_WINDOWFRAME);
    // One pixel in on each side, to leave the frame just drawn visible.
    DrawEdge3d(dc, RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, false);
  }
}

void SetPos(HWND hwnd, BarState& st, int pos, bool redraw) {
  // std::clamp needs its lower bound first, so the limits are sorted to allow a range whose
  // minimum is above its maximum.
  st.pos = std::clamp(pos, std::min(st.min, st.max), std::max(st.min, st.max));
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT Mouse(HWND hwnd, BarState& st, UINT msg, LPARAM lParam) {
  // The words are signed: during capture the pointer can be left of or above the control, and
  // 0xFFFB has to read as -5.
  const POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  const int at = Vertical(hwnd) ? pt.y : pt.x;
  const Geometry g = GeometryOf(hwnd, st);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Capture brings the moves and the release here even when the pointer leaves the bar;
      // without it a drag would stop at the edge.
      SetCapture(hwnd);
      st.tracking = true;
      if (at >= g.thumbStart && at < g.thumbStart + g.thumbSize) {
        st.thumb = true;
        // Remembering the offset keeps the thumb from jumping so that its start meets the pointer.
        // A press on the thumb sends nothing yet.
        st.grab = at - g.thumbStart;
        return 0;
      }
      // The order of the tests matters, since the arrows also lie before or after the thumb. With
      // the thumb at 92 on the bar of 200: 10 is line up, 190 line down, 60 page up and 120 page
      // down.
      st.repeat = at < g.arrow                ? SB_LINEUP
                  : at >= g.length - g.arrow  ? SB_LINEDOWN
                  : at < g.thumbStart         ? SB_PAGEUP
                                              : SB_PAGEDOWN;
      Send(hwnd, st.repeat, st.pos);
      return 0;
    case WM_MOUSEMOVE: {
      if (!st.thumb) return 0;
      const int track = g.length - 2 * g.arrow - g.thumbSize;
      const int span = st.max - st.min;
      // The reverse of GeometryOf: the pointer at 100 with a grab of 4 gives (100 - 4 - 16) * 100
      // / 152 = 52. Pointers beyond the track give values outside the range, which the clamp below
      // brings back.
      const int pos = track > 0 ? st.min + (at - st.grab - g.arrow) * span / track : st.min;
      Send(hwnd, SB_THUMBTRACK, std::clamp(pos, std::min(st.min, st.max), std::max(st.min, st.max)));
      return 0;
    }
    case WM_LBUTTONUP: {
      // A release whose press did not start here is ignored.
      if (!st.tracking) return 0;
      st.tracking = false;
      ReleaseCapture();
      if (st.thumb) {
        st.thumb = false;
        const int track = g.length - 2 * g.arrow - g.thumbSize;
        const int span = st.max - st.min;
        // Worked out again from the point of release, which may differ from the last move.
        const int pos = track > 0 ? st.min + (at - st.grab - g.arrow) * span / track : st.min;
        Send(hwnd, SB_THUMBPOSITION, std::clamp(pos, std::min(st.min, st.max), std::max(st.min, st.max)));
      }
      // Closes every press, on the thumb or not. st.pos is read after the parent has handled the
      // codes before, so it carries any position the parent has set.
      Send(hwnd, SB_ENDSCROLL, st.pos);
      return 0;
    }
    default: return 0;
  }
}

LRESULT KeyDown(HWND hwnd, const BarState& st, WPARAM vk) {
  UINT code = 0xFFFF;
  switch (vk) {
    case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
    case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    default: return 0;
  }
  // Each key press is a complete scroll: the code, then the end. Up and Left mean the same
  // whatever the bar's direction.
  Send(hwnd, code, st.pos);
  Send(hwnd, SB_ENDSCROLL, st.pos);
  return 0;
}

// A window's own bar, or nullptr.
Window::ScrollBar* OwnBarLocked(Window* w, int bar) {
  // The caller must hold Sys().mutex for as long as it uses the pointer. SB_BOTH and unknown
  // values give nullptr, so the calls using it change nothing.
  if (w == nullptr) return nullptr;
  if (bar == SB_HORZ) return &w->hscroll;
  if (bar == SB_VERT) return &w->vscroll;
  return nullptr;
}

// Shows or hides a window's own bar; the frame is recalculated and painted.
void ShowOwnBar(HWND hwnd, int bar, bool show) {
  DWORD bits = 0;
  if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
  if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
  const DWORD style = StyleOf(hwnd);
  const DWORD next = show ? style | bits : style & ~bits;
  // Spares the frame calculation when the bar is already as wanted; an unknown bar adds no bits
  // and ends here too.
  if (next == style) return;
  SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(next));
  // The zero position and size are ignored because of the flags; only the frame change takes
  // effect.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RedrawFrame(HWND hwnd) { SendMessage(hwnd, WM_NCPAINT, 1, 0); }

}  // namespace

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = WindowState<BarState>(hwnd);
  if (!st) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT: Paint(hwnd, wParam, *st); return 0;
    // Paint fills the whole client area itself, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    // Lets the arrow keys scroll inside a dialog instead of moving the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: return Mouse(hwnd, *st, msg, lParam);
    case WM_KEYDOWN: return KeyDown(hwnd, *st, wParam);
    case SBP_SETPOS: {
      const int old = st->pos;
      SetPos(hwnd, *st, static_cast<int>(static_cast<SHORT>(LOWORD(wParam))), lParam != 0);
      return old;
    }
    case SBP_GETPOS: return st->pos;
    case SBP_SETRANGE:
      st->min = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam)));
      st->max = static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam)));
      // Passing the current position just fits it into the new range: 80 becomes 50 when the range
      // shrinks to 0 to 50.
      SetPos(hwnd, *st, st->pos, wParam != 0);
      return 0;
    case SBP_GETRANGE: return MAKELONG(static_cast<WORD>(st->min), static_cast<WORD>(st->max));
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace user::detail

using namespace user::detail;

int SetScrollPos(HWND hwnd, int fnBar, int nPos, BOOL fRedraw) {
  if (fnBar == SB_CTL)
    return static_cast<int>(SendMessage(hwnd, SBP_SETPOS, static_cast<WORD>(nPos), fRedraw));
  int old = 0;
  {
    std::lock_guard lock(Sys().mutex);
    Window::ScrollBar* bar = OwnBarLocked(FindLocked(hwnd), fnBar);
    if (bar == nullptr) return 0;
    old = bar->pos;
    bar->pos = std::clamp(nPos, std::min(bar->min, bar->max), std::max(bar->min, bar->max));
  }
  if (fRedraw) RedrawFrame(hwnd);
  return old;
}

int GetScrollPos(HWND hwnd, int fnBar) {
  // The answer is narrowed to a signed word, the same width in which SBP_SETPOS takes the
  // position.
  if (fnBar == SB_CTL) return static_cast<int>(static_cast<SHORT>(SendMessage(hwnd, SBP_GETPOS, 0, 0)));
  std::lock_guard lock(Sys().mutex);
  Window::ScrollBar* bar = OwnBarLocked(FindLocked(hwnd), fnBar);
  return bar != nullptr ? bar->pos : 0;
}

void SetScrollRange(HWND hwnd, int fnBar, int nMinPos, int nMaxPos, BOOL fRedraw) {
  // The original kept the span within 32767.
  if (static_cast<long long>(nMaxPos) - nMinPos > 32767) nMaxPos = nMinPos + 32767;
  if (fnBar == SB_CTL) {
    // A control only takes the new range; unlike a window's own bar, it is not hidden when the
    // range is empty.
    SendMessage(hwnd, SBP_SETRANGE, fRedraw,
                MAKELPARAM(static_cast<WORD>(nMinPos), static_cast<WORD>(nMaxPos)));
    return;
  }
  {
    std::lock_guard lock(Sys().mutex);
    Window::ScrollBar* bar = OwnBarLocked(FindLocked(hwnd), fnBar);
    if (bar == nullptr) return;
    bar->min = nMinPos;
    bar->max = nMaxPos;
    // The old position may lie outside the new limits, so it is fitted while the lock is still
    // held.
    bar->pos = std::clamp(bar->pos, std::min(nMinPos, nMaxPos), std::max(nMinPos, nMaxPos));
  }
  // An empty range takes the bar away; a range gives the window its bar.
  ShowOwnBar(hwnd, fnBar, nMinPos != nMaxPos);
  // ShowOwnBar does nothing when the bar stays shown, so a changed range needs this redraw to be
  // seen.
  if (fRedraw) RedrawFrame(hwnd);
}

void GetScrollRange(HWND hwnd, int fnBar, int* lpnMinPos, int* lpnMaxPos) {
  // Both stay 0 when the window has no such bar.
  int lo = 0;
  int hi = 0;
  if (fnBar == SB_CTL) {
    const auto r = static_cast<DWORD>(SendMessage(hwnd, SBP_GETRANGE, 0, 0));
    lo = static_cast<SHORT>(LOWORD(r));
    hi = static_cast<SHORT>(HIWORD(r));
  } else {
    std::lock_guard lock(Sys().mutex);
    if (Window::ScrollBar* bar = OwnBarLocked(FindLocked(hwnd), fnBar)) {
      lo = bar->min;
      hi = bar->max;
    }
  }
  if (lpnMinPos != nullptr) *lpnMinPos = lo;
  if (lpnMaxPos != nullptr) *lpnMaxPos = hi;
}

void ShowScrollBar(HWND hwnd, int fnBar, BOOL fShow) {
  if (fnBar == SB_CTL) {
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(hwnd, fShow ? SW_SHOWNA : SW_HIDE);
    return;
  }
  ShowOwnBar(hwnd, fnBar, fShow != FALSE);
}
