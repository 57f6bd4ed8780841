// The status bar (panes of text, pictures, lamps and gauges along the
// bottom of the frame, with a help line over them for menu prompts) and
// the attendee bar (items at given places along the top).
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/zntool/draw3d.h"
#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

namespace {

constexpr int kStatusHeight = 22;
constexpr int kAttendeeHeight = 20;
constexpr int kGap = 2;

// A pane whose kind is 0 is only a placeholder left when a higher index was set first: it is not
// drawn, takes no width and counts as absent in PaneOf. A gauge of -1 means no reading; otherwise
// it is a percentage from 0 to 100.
struct Pane {
  WORD kind = 0;
  int width = 0;
  std::string text;
  int gauge = -1;
  bool lit = false;
  std::unique_ptr<CBitmap> picture;
};

struct Item {
  int x = 0;
  int style = -1;
  std::string text;
};

// One state serves both bars. ZNSTB_STATUS in style decides whether panes and helpLine or items
// are in use, and PaneMessage and ItemMessage each refuse the other kind of bar. clicked is -1
// until an item has been hit.
struct Bar {
  WORD style = 0;
  HelpMode help;
  std::vector<Pane> panes;  // set up ones have a kind
  std::vector<Item> items;
  std::string helpLine;
  int clicked = -1;
};

bool IsStatus(const Bar& b) { return (b.style & ZNSTB_STATUS) != 0; }

Pane* PaneOf(Bar& b, WPARAM index) {
  if (index >= b.panes.size() || b.panes[index].kind == 0) return nullptr;
  return &b.panes[index];
}

// The place is summed from the widths of the set panes before this one each time, so changing one
// width moves all later panes with no stored position to update. Widths of 100 and 50 give 2 to
// 102 and 104 to 154. The index must be below panes.size().
RECT PaneRect(HWND hwnd, const Bar& b, std::size_t index) {
  const RECT rc = ClientOf(hwnd);
  int x = kGap;
  for (std::size_t i = 0; i < index; ++i)
    if (b.panes[i].kind != 0) x += b.panes[i].width + kGap;
  return {x, rc.top + 3, x + b.panes[index].width, rc.bottom - 2};
}

RECT ItemRect(HWND hwnd, const Bar& b, std::size_t index, HDC dc) {
  const RECT rc = ClientOf(hwnd);
  const Item& it = b.items[index];
  const int left = it.x * ZNSTB_UNIT + kGap;
  int right = left + BarTextWidth(dc, it.text) + 8;
  // Only the last item is as wide as its text. The others end at the next item's unit position,
  // and since that item starts kGap further right, a gap stays between them. The max gives a zero
  // width, not a negative one, when the next item lies further left.
  if (index + 1 < b.items.size()) right = std::max(left, b.items[index + 1].x * ZNSTB_UNIT);
  return {left, rc.top + 2, right, rc.bottom - 2};
}

// A copy of the caller's bitmap, which the caller may delete at once.
std::unique_ptr<CBitmap> CopyOf(HBITMAP source) {
  BITMAP info{};
  if (source == nullptr || GetObject(source, sizeof info, &info) != static_cast<int>(sizeof info)) return nullptr;
  CClientDC screen(nullptr);
  CMemDC from(screen);
  CMemDC to(screen);
  auto copy = std::make_unique<CBitmap>();
  // The copy is made compatible with the screen and not with a memory DC, because a new memory DC
  // holds a monochrome bitmap and the copy would lose its colours.
  if (from.GetSafeHdc() == nullptr || to.GetSafeHdc() == nullptr ||
      !copy->CreateCompatibleBitmap(screen, info.bmWidth, info.bmHeight))
    return nullptr;
  CSelectedObject a(from, source);
  CSelectedObject b(to, *copy);
  if (!a.IsSelected() || !b.IsSelected()) return nullptr;
  BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
  return copy;
}

void DrawPicture(HDC dc, const RECT& box, const CBitmap& picture) {
  BITMAP info{};
  if (GetObject(picture, sizeof info, &info) != static_cast<int>(sizeof info)) return;
  CMemDC mem(dc);
  if (mem.GetSafeHdc() == nullptr) return;
  CSelectedObject s(mem, picture);
  // A picture larger than the pane is cropped at its right and bottom, since copying starts at its
  // top left corner; a smaller one is centred. The 2 leaves the pane's edge uncovered.
  const int w = std::min(info.bmWidth, box.right - box.left - 2);
  const int h = std::min(info.bmHeight, box.bottom - box.top - 2);
  BitBlt(dc, (box.left + box.right - w) / 2, (box.top + box.bottom - h) / 2, w, h, mem, 0, 0, SRCCOPY);
}

void DrawPane(HDC dc, const RECT& box, const Pane& p) {
  Edge(dc, box, true);
  RECT inner = Inset(box, 3, 1);
  switch (p.kind) {
    // A picture pane returns before the text is drawn, so text set on it is kept but not shown.
    case ZNPANE_PICTURE:
      if (p.picture) DrawPicture(dc, box, *p.picture);
      return;
    case ZNPANE_LAMP: {
      // The lamp is a square of at most 8 pixels and shrinks with a low pane. The text then starts
      // 4 pixels to its right.
      const int d = std::min(8, inner.bottom - inner.top - 4);
      const int top = (inner.top + inner.bottom - d) / 2;
      FillSolid(dc, RECT{inner.left, top, inner.left + d, top + d}, p.lit ? RGB(0, 255, 0) : RGB(0, 64, 0));
      FrameSolid(dc, RECT{inner.left, top, inner.left + d, top + d}, kDark);
      inner.left += d + 4;
      break;
    }
    case ZNPANE_GAUGE:
      if (p.gauge >= 0) {
        const RECT track = Inset(box, 2, 3);
        // The division rounds down: a track of 90 pixels at 33 percent is filled for 29. A gauge
        // of 0 gives an empty fill, while -1 skips the drawing altogether.
        const int fill = (track.right - track.left) * p.gauge / 100;
        FillSolid(dc, RECT{track.left, track.top, track.left + fill, track.bottom}, RGB(0, 0, 128));
      }
      break;
    default: break;
  }
  BarText(dc, p.text, inner, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
          p.kind == ZNPANE_GAUGE && p.gauge > 50 ? kLight : kDark);
}

void PaintBar(HWND hwnd, const Bar& b) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  const RECT rc = ClientOf(hwnd);
  FillSolid(dc, rc, kFace);
  if (IsStatus(b)) {
    Line(dc, rc.left, rc.top, rc.right, rc.top, kLight);
    // A help line replaces all the panes while it is set. The panes keep their contents and come
    // back with the next paint after the line is cleared.
    if (!b.helpLine.empty()) {
      const RECT line = Inset(RECT{rc.left, rc.top + 3, rc.right, rc.bottom - 2}, kGap, 0);
      Edge(dc, line, true);
      BarText(dc, b.helpLine, Inset(line, 4, 1), DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kDark);
    } else {
      for (std::size_t i = 0; i < b.panes.size(); ++i)
        if (b.panes[i].kind != 0) DrawPane(dc, PaneRect(hwnd, b, i), b.panes[i]);
    }
  } else {
    Line(dc, rc.left, rc.bottom - 1, rc.right, rc.bottom - 1, kShadow);
    for (std::size_t i = 0; i < b.items.size(); ++i) {
      // A spacer is not drawn, but it keeps its index and its position still ends the item before
      // it.
      if (b.items[i].style == 0) continue;  // a spacer
      const RECT box = ItemRect(hwnd, b, i, dc);
      Edge(dc, box, true);
      BarText(dc, b.items[i].text, Inset(box, 4, 1), DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kDark,
              12, i % 3 == 0);
    }
  }
  EndPaint(hwnd, &ps);
}

// The size is the room offered, with the width in the low word and the height in the high word. A
// status bar goes to the bottom: a height of 400 puts its top at 378, and a height below 22 puts
// it at 0. The answer packs the width and the height the bar took.
LRESULT Layout(HWND hwnd, const Bar& b, LPARAM size) {
  const int w = LOWORD(static_cast<DWORD>(size));
  const int h = HIWORD(static_cast<DWORD>(size));
  const int height = IsStatus(b) ? kStatusHeight : kAttendeeHeight;
  const int top = IsStatus(b) ? std::max(0, h - height) : 0;
  SetWindowPos(hwnd, nullptr, 0, top, w, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(w), static_cast<WORD>(height)));
}

LRESULT SetText(HWND hwnd, Bar& b, WPARAM which, LPARAM text) {
  if (IsStatus(b)) {
    // Index -1 names the help line. Only the low word is compared, as a signed 16-bit number, so
    // 0xFFFF matches as well as a full-width -1. This has to come before PaneOf, which would
    // refuse such an index.
    if (static_cast<short>(LOWORD(static_cast<DWORD>(which))) == -1) {
      b.helpLine = TextFrom(text);
    } else {
      Pane* p = PaneOf(b, which);
      if (p == nullptr) return 0;
      p->text = TextFrom(text);
    }
  } else {
    if (which >= b.items.size()) return 0;
    b.items[which].text = TextFrom(text);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  return 1;
}

LRESULT PaneMessage(HWND hwnd, Bar& b, UINT msg, WPARAM which, LPARAM value) {
  if (!IsStatus(b)) return 0;
  if (msg == ZNSTB_SETPANE) {
    const WORD kind = LOWORD(static_cast<DWORD>(value));
    const int width = HIWORD(static_cast<DWORD>(value));
    const bool known = kind == ZNPANE_GAUGE || kind == ZNPANE_TEXT || kind == ZNPANE_PICTURE || kind == ZNPANE_LAMP;
    // Everything is checked before the vector grows, so a refused message changes nothing and
    // ZNSTB_MAXPANES bounds the memory used.
    if (!known || which >= ZNSTB_MAXPANES || width > 2000) return 0;
    // Setting pane 3 first also makes panes 0 to 2, with kind 0. Growing may move the panes, so a
    // pointer from PaneOf must not be kept across this message. Setting an existing pane again
    // changes only its kind and width; its text, gauge, lamp and picture stay.
    if (b.panes.size() <= which) b.panes.resize(which + 1);
    b.panes[which].kind = kind;
    b.panes[which].width = width;
    InvalidateRect(hwnd, nullptr, FALSE);
    return 1;
  }
  Pane* p = PaneOf(b, which);
  if (p == nullptr) return 0;
  switch (msg) {
    case ZNSTB_SETGAUGE: {
      const auto v = static_cast<long>(static_cast<int>(static_cast<DWORD>(value)));
      // -1 clears the text along with the gauge. Other values outside 0 to 100 remove only the
      // gauge.
      if (v == -1) p->text.clear();
      p->gauge = (v < 0 || v > 100) ? -1 : static_cast<int>(v);
      break;
    }
    case ZNSTB_SETPICTURE:
      if (p->kind != ZNPANE_PICTURE) return 0;
      // The pane owns its copy, and assigning the new one frees the old one. A value of 0 just
      // removes the picture.
      p->picture = value != 0 ? CopyOf(HandleFrom<HBITMAP>(static_cast<std::uintptr_t>(value))) : nullptr;
      if (value != 0 && !p->picture) return 0;
      break;
    case ZNSTB_SETLAMP:
      if (p->kind != ZNPANE_LAMP) return 0;
      p->lit = value != 0;
      break;
    default: return 0;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  return 1;
}

LRESULT ItemMessage(HWND hwnd, Bar& b, UINT msg, WPARAM which, LPARAM value) {
  if (IsStatus(b)) return 0;
  switch (msg) {
    case ZNSTB_SETITEMPOS:
      // An index equal to the count appends one item and a higher one is refused, so the list has
      // no holes and new items must be added in order.
      if (which > b.items.size() || which >= ZNSTB_MAXITEMS) return 0;
      if (which == b.items.size()) b.items.emplace_back();
      // A negative position becomes 0. The upper bound limits the product with ZNSTB_UNIT in
      // ItemRect.
      b.items[which].x = std::clamp(static_cast<int>(static_cast<DWORD>(value)), 0, 0x7FFF);
      break;
    case ZNSTB_SETITEMSTYLE:
      if (which >= b.items.size()) return 0;
      b.items[which].style = static_cast<int>(static_cast<DWORD>(value));
      break;
    case ZNSTB_DELETEITEM:
      if (which >= b.items.size()) return 0;
      b.items.erase(b.items.begin() + static_cast<long>(which));
      if (b.clicked >= static_cast<int>(b.items.size())) b.clicked = -1;
      break;
    case ZNSTB_GETCLICKED: return b.clicked;
    case ZNSTB_GETCOUNT: return static_cast<LRESULT>(b.items.size());
    default: return 0;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return 1;
}

void Click(HWND hwnd, Bar& b, POINT pt) {
  // In help mode a click anywhere on either bar asks for help and selects nothing.
  if (b.help.on) {
    Notify(hwnd, ZNSTBN_HELP);
    return;
  }
  if (IsStatus(b)) return;
  CClientDC dc(hwnd);
  for (std::size_t i = 0; i < b.items.size(); ++i) {
    if (Inside(ItemRect(hwnd, b, i, dc), pt)) {
      // The index is stored before the parent is told, so that the parent can ask for it with
      // ZNSTB_GETCLICKED while handling the notice.
      b.clicked = static_cast<int>(i);
      Notify(hwnd, ZNSTBN_CLICKED);
      return;
    }
  }
}

}  // namespace

LRESULT StatusBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    // The creation parameter carries the style itself, not a pointer to it. Setting it here, at
    // WM_NCCREATE, means the state is there for the messages that follow during creation.
    MakeState<Bar>(hwnd).style = cs != nullptr ? static_cast<WORD>(reinterpret_cast<std::uintptr_t>(cs->lpCreateParams)) : 0;
  }
  Bar* b = StateOf<Bar>(hwnd);
  if (b == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT answer = 0;
  if (HelpMessage(hwnd, b->help, msg, wParam, lParam, answer)) return answer;
  switch (msg) {
    case ZNSTB_LAYOUT: return Layout(hwnd, *b, lParam);
    case ZNSTB_SETTEXT: return SetText(hwnd, *b, wParam, lParam);
    case ZNSTB_SETPANE:
    case ZNSTB_SETGAUGE:
    case ZNSTB_SETPICTURE:
    case ZNSTB_SETLAMP: return PaneMessage(hwnd, *b, msg, wParam, lParam);
    case ZNSTB_SETITEMPOS:
    case ZNSTB_SETITEMSTYLE:
    case ZNSTB_GETCLICKED:
    case ZNSTB_DELETEITEM:
    case ZNSTB_GETCOUNT: return ItemMessage(hwnd, *b, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Click(hwnd, *b, PointOf(lParam)); return 0;
    // PaintBar fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintBar(hwnd, *b); return 0;
    // The state is gone after this, so b must not be used below; the message still goes on to
    // DefWindowProc.
    case WM_NCDESTROY: DropState<Bar>(hwnd); break;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace zntool::detail

HWND ZnCreateStatusBar(HWND hwndParent, WORD id, WORD style) {
  using namespace zntool::detail;
  return MakeChild(kStatusBarClass, hwndParent, id, WS_VISIBLE,
                   reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(style)));
}

// Gives a snapshot of one pane, using the same rectangle as the painting. It answers false,
// leaving out unchanged, for a window without bar state, a negative index or a pane that was never
// set.
bool ZnStatusBarPane(HWND bar, int pane, ZNBARPANE* out) {
  using namespace zntool::detail;
  Bar* b = StateOf<Bar>(bar);
  if (b == nullptr || out == nullptr || pane < 0) return false;
  const Pane* p = PaneOf(*b, static_cast<WPARAM>(pane));
  if (p == nullptr) return false;
  *out = ZNBARPANE{p->kind, p->width, p->text, p->gauge, p->lit, p->picture != nullptr,
                   PaneRect(bar, *b, static_cast<std::size_t>(pane))};
  return true;
}

std::string ZnStatusBarHelpLine(HWND bar) {
  const auto* b = zntool::detail::StateOf<zntool::detail::Bar>(bar);
  return b != nullptr ? b->helpLine : std::string();
}

bool ZnStatusBarItem(HWND bar, int item, ZNBARITEM* out) {
  using namespace zntool::detail;
  Bar* b = StateOf<Bar>(bar);
  if (b == nullptr || out == nullptr || item < 0 || static_cast<std::size_t>(item) >= b->items.size()) return false;
  // The DC is needed because the last item's rectangle depends on the measured width of its text.
  CClientDC dc(bar);
  const Item& it = b->items[static_cast<std::size_t>(item)];
  *out = ZNBARITEM{it.x, it.style, it.text, ItemRect(bar, *b, static_cast<std::size_t>(item), dc)};
  return true;
}
