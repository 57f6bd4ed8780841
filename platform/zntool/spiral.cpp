// Spirals: the binding between the public and the private pane, which
// also places the two page windows, and the outer spirals along the left
// of each pane.
#include <algorithm>
#include <string>

#include "platform/zntool/draw3d.h"
#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

namespace {

constexpr int kRingStep = 12;

struct Spiral {
  HelpMode help;
  bool outer = false;
  bool active = true;
  bool label = false;
  std::string text;
  HWND publicPane = nullptr;
  HWND privatePane = nullptr;
  bool laidOut = false;
  RECT panes{};
  int split = -1;  // -1: the middle, once the panes are known
  // A drag of the split: where the press was, from the split's top.
  bool dragging = false;
  bool moved = false;
  int grab = 0;
};

// Height of the spiral between the panes. A label adds its title bar, so a change of label needs a
// new layout.
int Band(const Spiral& s) { return ZNSP_GAP + (s.label ? ZNSP_TITLE : 0); }

int ClampSplit(const Spiral& s, int split) {
  // With panes from 0 to 300 and a band of 20, -1 gives 140 and a request for 500 gives 280. The
  // inner max below keeps the bounds of clamp in order when the panes are less tall than the band.
  if (split < 0) split = (s.panes.top + s.panes.bottom - Band(s)) / 2;
  return std::clamp(split, s.panes.top, std::max(s.panes.top, s.panes.bottom - Band(s)));
}

void Place(HWND hwnd, const RECT& rc) {
  // A rectangle without area hides its window, and the same call shows it again once it gets room,
  // so a closed pane needs no other handling.
  const bool empty = rc.right <= rc.left || rc.bottom <= rc.top;
  SetWindowPos(hwnd, nullptr, rc.left, rc.top, std::max(0, rc.right - rc.left), std::max(0, rc.bottom - rc.top),
               SWP_NOZORDER | SWP_NOACTIVATE | (empty ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
}

void LayOut(HWND hwnd, Spiral& s) {
  if (!s.laidOut) return;
  // The clamped value is kept, so -1 turns into a fixed y at the first layout. With panes from 0
  // to 300, a split of 140 and a band of 20, the public pane gets 0 to 140, the spiral 140 to 160
  // and the private pane 160 to 300.
  s.split = ClampSplit(s, s.split);
  const RECT& p = s.panes;
  const int below = s.split + Band(s);
  if (s.publicPane != nullptr && IsWindow(s.publicPane)) Place(s.publicPane, RECT{p.left, p.top, p.right, s.split});
  if (s.privatePane != nullptr && IsWindow(s.privatePane)) Place(s.privatePane, RECT{p.left, below, p.right, p.bottom});
  Place(hwnd, RECT{p.left, s.split, p.right, below});
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT GetSplit(const Spiral& s) {
  if (!s.laidOut) return static_cast<LRESULT>(MAKELONG(0, 0xFFFF));
  // The high word is the room from the split down, band included: a split of 140 in panes from 0
  // to 300 answers 140 and 160.
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(s.split), static_cast<WORD>(s.panes.bottom - s.split)));
}

// Painting, the hit test in Press and ZnSpiralButtonRect all use this, so the button is pressed
// where it is seen. With a label it sits in the title bar, otherwise in the gap.
RECT ButtonRect(HWND hwnd, const Spiral& s) {
  const RECT rc = ClientOf(hwnd);
  const int top = s.label ? ZNSP_GAP + 1 : 0;
  const int size = s.label ? ZNSP_TITLE - 2 : ZNSP_GAP;
  return {rc.right - size - 4, top, rc.right - 4, top + size};
}

void PaintRings(HDC dc, const RECT& rc, bool vertical) {
  const int length = vertical ? rc.bottom - rc.top : rc.right - rc.left;
  // A ring takes 5 pixels and must fit whole: a length of 30 gets rings at 6 and 18, and none at
  // 30.
  for (int at = kRingStep / 2; at + 4 < length; at += kRingStep) {
    const RECT ring = vertical ? RECT{rc.left + 2, rc.top + at, rc.right - 2, rc.top + at + 5}
                               : RECT{rc.left + at, rc.top, rc.left + at + 5, rc.bottom};
    FillSolid(dc, ring, kShadow);
    if (vertical)
      Line(dc, ring.left, ring.top, ring.right, ring.top, kLight);
    else
      Line(dc, ring.left, ring.top, ring.left, ring.bottom, kLight);
  }
}

void PaintMain(HDC dc, HWND hwnd, const Spiral& s) {
  const RECT rc = ClientOf(hwnd);
  const RECT gap{rc.left, rc.top, rc.right, rc.top + ZNSP_GAP};
  FillSolid(dc, gap, kTeal);
  PaintRings(dc, gap, false);
  if (s.label) {
    const RECT title{rc.left, gap.bottom, rc.right, rc.bottom};
    FillSolid(dc, title, s.active ? RGB(0, 0, 128) : kFace);
    BarText(dc, s.text, Inset(title, 6, 0), DT_LEFT | DT_VCENTER | DT_SINGLELINE, s.active ? kLight : kDark, 11, true);
  }
  const RECT button = ButtonRect(hwnd, s);
  ButtonFace(dc, button, false);
  // Open: the arrow points down (closing hands the room to the public pane).
  const bool open = s.panes.bottom - s.split - Band(s) > 0;
  const int cx = (button.left + button.right) / 2;
  const int cy = (button.top + button.bottom) / 2;
  for (int i = 0; i < 3; ++i) {
    const int y = open ? cy - 1 + i : cy + 1 - i;
    Line(dc, cx - 2 + i, y, cx + 3 - i, y, kDark);
  }
}

void PaintSpiral(HWND hwnd, const Spiral& s) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  if (s.outer) {
    const RECT rc = ClientOf(hwnd);
    FillSolid(dc, rc, kTeal);
    PaintRings(dc, rc, true);
  } else {
    PaintMain(dc, hwnd, s);
  }
  EndPaint(hwnd, &ps);
}

// Answers ZNSP_LAYOUT, while LayOut, with a capital O, does the placing. A which of 1 moves just
// this window, whatever its kind; 0 gives the room that the panes and the spiral share, which an
// outer spiral refuses.
LRESULT Layout(HWND hwnd, Spiral& s, WPARAM which, LPARAM rect) {
  const auto* rc = reinterpret_cast<const RECT*>(rect);
  if (rc == nullptr) return 0;
  if (which == 1) {
    Place(hwnd, *rc);
    return 1;
  }
  if (which != 0 || s.outer) return 0;
  s.panes = *rc;
  if (s.panes.bottom < s.panes.top) s.panes.bottom = s.panes.top;
  s.laidOut = true;
  LayOut(hwnd, s);
  return 1;
}

LRESULT SetPane(Spiral& s, HWND& slot, LPARAM window, HWND hwnd) {
  HWND pane = HandleFrom<HWND>(static_cast<std::uintptr_t>(window));
  if (s.outer || pane == nullptr || !IsWindow(pane)) return 0;
  slot = Key(pane);
  // Laying out at once lets the panes be set before or after ZNSP_LAYOUT.
  LayOut(hwnd, s);
  return 1;
}

// The split's y in the parent, from a point in the spiral's client area.
int ParentY(HWND hwnd, POINT pt) {
  // The spiral itself moves during a drag, so its client coordinates shift under the pointer;
  // those of the parent stay put.
  ClientToScreen(hwnd, &pt);
  ScreenToClient(GetParent(hwnd), &pt);
  return pt.y;
}

void Press(HWND hwnd, Spiral& s, POINT pt) {
  // The order decides: help mode turns every press into a help notice, on outer spirals too, and
  // the button is tested before the drag because it lies inside the area that drags.
  if (s.help.on) {
    Notify(hwnd, ZNSPN_HELP);
    return;
  }
  if (s.outer) return;
  if (Inside(ButtonRect(hwnd, s), pt)) {
    Notify(hwnd, ZNSPN_OPENCLOSE);
    return;
  }
  s.dragging = true;
  s.moved = false;
  s.grab = pt.y;
  SetCapture(hwnd);
}

void Drag(HWND hwnd, Spiral& s, POINT pt) {
  if (!s.dragging) return;
  // Taking grab away keeps the pressed point under the pointer: after a press 5 below the top, a
  // pointer at 205 puts the split at 200.
  const int split = ClampSplit(s, ParentY(hwnd, pt) - s.grab);
  if (split == s.split) return;
  s.split = split;
  s.moved = true;
  LayOut(hwnd, s);
}

void Release(HWND hwnd, Spiral& s) {
  if (!s.dragging) return;
  s.dragging = false;
  if (GetCapture() == hwnd) ReleaseCapture();
  // A press that never changed the split counts as a click; one dragged away and back still counts
  // as a move.
  Notify(hwnd, s.moved ? ZNSPN_MOVED : ZNSPN_CLICKED);
}

LRESULT Message(HWND hwnd, Spiral& s, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ZNSP_SETSPLIT:
      if (s.outer) return 0;
      s.split = static_cast<short>(LOWORD(static_cast<DWORD>(wParam)));
      if (s.split < 0) s.split = -1;
      LayOut(hwnd, s);
      return 1;
    case ZNSP_GETSPLIT: return s.outer ? 0 : GetSplit(s);
    case ZNSP_LAYOUT: return Layout(hwnd, s, wParam, lParam);
    case ZNSP_SETLABEL:
      if (s.outer) return 0;
      s.label = wParam != 0;
      s.text = TextFrom(lParam);
      LayOut(hwnd, s);
      return 1;
    case ZNSP_SETUP:
    case ZNSP_SETUPOUTER:
      s.outer = msg == ZNSP_SETUPOUTER;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 1;
    case ZNSP_SETPUBLIC: return SetPane(s, s.publicPane, lParam, hwnd);
    case ZNSP_SETPRIVATE: return SetPane(s, s.privatePane, lParam, hwnd);
    case ZNSP_GETWIDTH: return s.outer ? ZNSP_OUTERWIDTH : 0;
    // Closed means that no room is left under the band, the same test PaintMain makes for its
    // arrow.
    case ZNSP_PRIVATECLOSED: return !s.outer && s.laidOut && s.panes.bottom - s.split - Band(s) <= 0 ? 1 : 0;
    default: return 0;
  }
}

}  // namespace

LRESULT SpiralProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) MakeState<Spiral>(hwnd);
  Spiral* s = StateOf<Spiral>(hwnd);
  if (s == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT answer = 0;
  // Must come before the switch, or the sizing cursor would take the place of the help cursor.
  if (HelpMessage(hwnd, s->help, msg, wParam, lParam, answer)) return answer;
  // Relies on ZNSP_SETSPLIT and ZNSP_PRIVATECLOSED being the lowest and highest of these messages;
  // one numbered outside them would not reach Message.
  if (msg >= ZNSP_SETSPLIT && msg <= ZNSP_PRIVATECLOSED) return Message(hwnd, *s, msg, wParam, lParam);
  switch (msg) {
    case WM_NCACTIVATE:
      s->active = wParam != 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Press(hwnd, *s, PointOf(lParam)); return 0;
    case WM_MOUSEMOVE: Drag(hwnd, *s, PointOf(lParam)); return 0;
    case WM_LBUTTONUP: Release(hwnd, *s); return 0;
    case WM_CANCELMODE: s->dragging = false; return 0;
    case WM_SETCURSOR:
      if (!s->outer) {
        SetCursor(LoadCursor(nullptr, IDC_SIZENS));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintSpiral(hwnd, *s); return 0;
    case WM_NCDESTROY: DropState<Spiral>(hwnd); break;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace zntool::detail

HWND ZnCreateSpiral(HWND hwndParent, WORD id) {
  return zntool::detail::MakeChild(zntool::detail::kSpiralClass, hwndParent, id, WS_VISIBLE);
}

bool ZnSpiralButtonRect(HWND spiral, RECT* out) {
  const auto* s = zntool::detail::StateOf<zntool::detail::Spiral>(spiral);
  // On failure out is left as it was; on success it is in the spiral's client coordinates.
  if (s == nullptr || s->outer || out == nullptr) return false;
  *out = zntool::detail::ButtonRect(spiral, *s);
  return true;
}
