// DefWindowProc's handling of the mouse in the non-client area: the
// window's scroll bars, moving by the caption, sizing by the frame, and
// the minimise and maximise boxes.
#include <algorithm>
#include <mutex>

#include "platform/user/controls_impl.h"
#include "platform/user/hook.h"
#include "platform/user/menu_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {


// The next message of a tracking loop, handed to the message filter
// first; false when the loop must end: WM_QUIT (posted again), or the
// scripted input ran out without a display that reads real input.
bool NextTrackMessage(MSG& msg, int filter) {
  for (;;) {
    if (user::InteractiveInput()) {
      if (!GetMessage(&msg, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
    } else if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      return false;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (!CallMsgFilter(&msg, filter)) return true;
  }
}

bool IsInput(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_KEYFIRST && m <= WM_KEYLAST);
}

// Follows the mouse until its button goes up (or Esc): each position goes
// to onMove, screen coordinates. False when Esc cancelled it.
template <class F>
bool Track(HWND hwnd, int filter, F onMove) {
  SetCapture(hwnd);
  bool done = true;
  MSG msg;
  while (NextTrackMessage(msg, filter)) {
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      onMove(msg.pt);
      if (msg.message == WM_LBUTTONUP) break;
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      done = false;
      break;
    }
    if (IsInput(msg.message)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  ReleaseCapture();
  return done;
}

// Puts the window at a screen rectangle.
void PlaceAt(HWND hwnd, const RECT& r) {
  POINT tl{r.left, r.top};
  HWND parent = GetParent(hwnd);
  if ((StyleOf(hwnd) & WS_CHILD) && parent != nullptr) ScreenToClient(parent, &tl);
  SetWindowPos(hwnd, nullptr, tl.x, tl.y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

struct BarPlace {
  RECT rect;  // screen
  bool vertical = true;
  Window::ScrollBar bar;
};

bool BarOf(HWND hwnd, int hit, BarPlace& out) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return false;
  const NcLayout L = NcLayoutLocked(*w);
  const RECT origin = ScreenRectLocked(w);
  out.vertical = hit == HTVSCROLL;
  out.rect = Offset(out.vertical ? L.vscroll : L.hscroll, origin.left, origin.top);
  out.bar = out.vertical ? w->vscroll : w->hscroll;
  return true;
}

void SendScroll(HWND hwnd, bool vertical, UINT code, int pos) {
  SendMessage(hwnd, vertical ? WM_VSCROLL : WM_HSCROLL, code, MAKELPARAM(static_cast<WORD>(pos), 0));
}

void ScrollBarPress(HWND hwnd, int hit, POINT pt) {
  BarPlace b;
  if (!BarOf(hwnd, hit, b)) return;
  const int length = b.vertical ? b.rect.bottom - b.rect.top : b.rect.right - b.rect.left;
  const int across = b.vertical ? b.rect.right - b.rect.left : b.rect.bottom - b.rect.top;
  const int arrow = std::min(across, length / 2);
  const int at = b.vertical ? pt.y - b.rect.top : pt.x - b.rect.left;
  const int track = length - 3 * arrow;
  const int span = b.bar.max - b.bar.min;
  const int thumb = arrow + (track > 0 && span != 0 ? (b.bar.pos - b.bar.min) * track / span : 0);
  UINT code = SB_LINEDOWN;
  if (at < arrow) code = SB_LINEUP;
  else if (at >= length - arrow) code = SB_LINEDOWN;
  else if (at < thumb) code = SB_PAGEUP;
  else if (at >= thumb + arrow) code = SB_PAGEDOWN;
  else code = SB_THUMBTRACK;
  if (code != SB_THUMBTRACK) {
    SendScroll(hwnd, b.vertical, code, b.bar.pos);
    SendScroll(hwnd, b.vertical, SB_ENDSCROLL, b.bar.pos);
    return;
  }
  const int grab = at - thumb;
  int pos = b.bar.pos;
  auto posAt = [&](POINT p) {
    const int along = (b.vertical ? p.y - b.rect.top : p.x - b.rect.left) - grab - arrow;
    const int v = track > 0 ? b.bar.min + along * span / track : b.bar.min;
    return std::clamp(v, std::min(b.bar.min, b.bar.max), std::max(b.bar.min, b.bar.max));
  };
  Track(hwnd, MSGF_SCROLLBAR, [&](POINT p) {
    pos = posAt(p);
    SendScroll(hwnd, b.vertical, SB_THUMBTRACK, pos);
  });
  SendScroll(hwnd, b.vertical, SB_THUMBPOSITION, pos);
  SendScroll(hwnd, b.vertical, SB_ENDSCROLL, pos);
}

// Moves (caption) or sizes (frame) the window by the mouse.
void MoveOrSize(HWND hwnd, int hit, POINT start) {
  RECT original{};
  GetWindowRect(hwnd, &original);
  auto place = [&](const RECT& r) { PlaceAt(hwnd, r); };
  const bool ok = Track(hwnd, hit == HTCAPTION ? MSGF_MOVE : MSGF_SIZE, [&](POINT p) {
    const int dx = p.x - start.x;
    const int dy = p.y - start.y;
    RECT r = original;
    if (hit == HTCAPTION) {
      r = Offset(r, dx, dy);
    } else {
      if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) r.left += dx;
      if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) r.right += dx;
      if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) r.top += dy;
      if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) r.bottom += dy;
    }
    place(r);
  });
  if (!ok) place(original);
}

// One arrow key's step, in pixels.
constexpr int kKeyStep = 8;

// Which edges sizing by keys moves: -1 the left (top), 1 the right
// (bottom), 0 none chosen yet. The first arrow of an axis chooses its edge.
struct Edges {
  int x = 0;
  int y = 0;
};

void MoveBy(RECT& r, int dx, int dy, bool size, const Edges& e) {
  if (!size) {
    r = Offset(r, dx, dy);
    return;
  }
  if (e.x < 0) r.left += dx;
  if (e.x > 0) r.right += dx;
  if (e.y < 0) r.top += dy;
  if (e.y > 0) r.bottom += dy;
}

// An arrow: the step it moves by, choosing the edge first when sizing.
void ArrowKey(UINT vk, RECT& r, bool size, Edges& e) {
  const int dx = vk == VK_LEFT ? -kKeyStep : vk == VK_RIGHT ? kKeyStep : 0;
  const int dy = vk == VK_UP ? -kKeyStep : vk == VK_DOWN ? kKeyStep : 0;
  if (size && dx != 0 && e.x == 0) {
    e.x = dx < 0 ? -1 : 1;
    return;
  }
  if (size && dy != 0 && e.y == 0) {
    e.y = dy < 0 ? -1 : 1;
    return;
  }
  MoveBy(r, dx, dy, size, e);
}

}  // namespace

void MoveOrSizeByKeys(HWND hwnd, bool size) {
  const DWORD style = StyleOf(hwnd);
  if (IsZoomed(hwnd) || (size && (!(style & WS_THICKFRAME) || IsIconic(hwnd)))) return;
  RECT original{};
  GetWindowRect(hwnd, &original);
  RECT r = original;
  Edges edges;
  POINT last{};
  GetCursorPos(&last);
  SetCapture(hwnd);
  MSG msg;
  bool cancelled = false;
  while (NextTrackMessage(msg, size ? MSGF_SIZE : MSGF_MOVE)) {
    const UINT m = msg.message;
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
      const UINT vk = static_cast<UINT>(msg.wParam);
      if (vk == VK_RETURN) break;
      if (vk == VK_ESCAPE) {
        cancelled = true;
        break;
      }
      if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) {
        ArrowKey(vk, r, size, edges);
        PlaceAt(hwnd, r);
      }
      continue;
    }
    if (m == WM_MOUSEMOVE) {
      MoveBy(r, msg.pt.x - last.x, msg.pt.y - last.y, size, edges);
      last = msg.pt;
      PlaceAt(hwnd, r);
      continue;
    }
    if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN) break;
    if (IsInput(m)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  ReleaseCapture();
  if (cancelled) PlaceAt(hwnd, original);
}

LRESULT NcButtonDown(HWND hwnd, WPARAM hit, POINT pt) {
  switch (static_cast<int>(hit)) {
    case HTVSCROLL:
    case HTHSCROLL: ScrollBarPress(hwnd, static_cast<int>(hit), pt); return 0;
    case HTCAPTION:
      if (!IsZoomed(hwnd)) MoveOrSize(hwnd, HTCAPTION, pt);
      return 0;
    case HTLEFT: case HTRIGHT: case HTTOP: case HTBOTTOM:
    case HTTOPLEFT: case HTTOPRIGHT: case HTBOTTOMLEFT: case HTBOTTOMRIGHT:
      if (!IsZoomed(hwnd)) MoveOrSize(hwnd, static_cast<int>(hit), pt);
      return 0;
    case HTMENU:
    case HTSYSMENU:
      SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU + hit, MAKELPARAM(pt.x, pt.y));
      return 0;
    case HTREDUCE: SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, MAKELPARAM(pt.x, pt.y)); return 0;
    case HTZOOM:
      SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, MAKELPARAM(pt.x, pt.y));
      return 0;
    default: return 0;
  }
}

LRESULT NcButtonDblClk(HWND hwnd, WPARAM hit, POINT pt) {
  if (hit == HTMENU) {
    // The second press of a double click on the bar opens it again.
    NcButtonDown(hwnd, hit, pt);
  } else if (hit == HTSYSMENU) {
    SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(pt.x, pt.y));
  } else if (hit == HTCAPTION && (StyleOf(hwnd) & WS_MAXIMIZEBOX)) {
    SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, MAKELPARAM(pt.x, pt.y));
  }
  return 0;
}

}  // namespace user::detail
