// Tab bars: a column of page tabs beside a pane, the current one joined
// to the page, and a new-page tab below the last.
#include <algorithm>
#include <string>

#include "platform/zntool/draw3d.h"
#include "platform/zntool/zntool.h"
#include "platform/zntool/zntool_impl.h"

namespace zntool::detail {

namespace {

// The height is the distance from one tab to the next. TabRect takes 2 pixels off it, so a tab is
// 24 high with a small gap below.
constexpr int kTabHeight = 26;
constexpr int kTop = 4;

// count, current, chosen and first are all zero-based tab numbers or totals, while the labels
// start at 1. current is below count, or 0 on an empty bar. chosen is the last tab clicked, -1
// before the first click, and may differ from current.
struct TabBar {
  HelpMode help;
  int count = 0;
  int current = 0;
  int chosen = -1;
  int first = 0;  // the first tab shown
};

int Fitting(HWND hwnd) {
  const RECT rc = ClientOf(hwnd);
  // A bar 264 pixels high has room for (264 - 4) / 26 = 10 rows, so 9 tabs fit. The result is at
  // least 1 even on a tiny bar, which keeps Scroll's arithmetic valid.
  return std::max(1, (rc.bottom - rc.top - kTop) / kTabHeight - 1);  // one row for the new-page tab
}

// Keeps the current tab in view.
void Scroll(HWND hwnd, TabBar& t) {
  const int fit = Fitting(hwnd);
  if (t.current < t.first) t.first = t.current;
  // With 9 rows, first at 0 and current at 12, first becomes 4 and the current tab takes the last
  // row. The clamp must come after this, so that a smaller count or a taller bar pulls first back.
  if (t.current >= t.first + fit) t.first = t.current - fit + 1;
  t.first = std::clamp(t.first, 0, std::max(0, t.count - fit));  // no room left unused
}

bool TabRect(HWND hwnd, const TabBar& t, int tab, RECT* out) {
  const RECT rc = ClientOf(hwnd);
  const int fit = Fitting(hwnd);
  const int shown = std::min(fit, t.count - t.first);
  int row = 0;
  // The new-page tab takes the row after the last one shown, so it moves down as tabs are added
  // until the rows are full.
  if (tab == ZNTB_NEWPAGETAB) {
    row = std::max(0, shown);
  } else {
    if (tab < t.first || tab >= t.first + shown) return false;
    row = tab - t.first;
  }
  *out = RECT{rc.left, kTop + row * kTabHeight, rc.right - 2, kTop + (row + 1) * kTabHeight - 2};
  // On a very low bar Fitting still promises a row, so the bottom is checked here. out has been
  // written even when this answers false.
  return out->bottom <= rc.bottom;
}

void PaintTab(HDC dc, RECT box, const std::string& label, bool current) {
  FillSolid(dc, box, current ? kLight : kFace);
  Line(dc, box.left, box.top, box.right - 1, box.top, kLight);
  Line(dc, box.right - 1, box.top + 1, box.right - 1, box.bottom, kDark);
  Line(dc, box.left, box.bottom, box.right, box.bottom, kDark);
  if (!current) Line(dc, box.left, box.top, box.left, box.bottom, kDark);  // the others stand off the page
  BarText(dc, label, box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kDark, 10, current);
}

void PaintBar(HWND hwnd, const TabBar& t) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  const RECT rc = ClientOf(hwnd);
  FillSolid(dc, rc, kTeal);
  RECT box{};
  for (int tab = t.first; tab < t.count; ++tab) {
    // Tabs are placed from the top down, so once one has no room none after it has.
    if (!TabRect(hwnd, t, tab, &box)) break;
    PaintTab(dc, box, std::to_string(tab + 1), tab == t.current);
  }
  if (TabRect(hwnd, t, ZNTB_NEWPAGETAB, &box)) {
    PaintTab(dc, box, "", false);
    // A folded corner: the page that is not there yet.
    const RECT sheet = Inset(box, 6, 5);
    FillSolid(dc, sheet, kLight);
    FrameSolid(dc, sheet, kDark);
    Line(dc, sheet.right - 5, sheet.top, sheet.right, sheet.top + 5, kDark);
  }
  EndPaint(hwnd, &ps);
}

int TabAt(HWND hwnd, const TabBar& t, POINT pt, bool* newPage) {
  RECT box{};
  *newPage = TabRect(hwnd, t, ZNTB_NEWPAGETAB, &box) && Inside(box, pt);
  for (int tab = t.first; tab < t.count; ++tab) {
    if (!TabRect(hwnd, t, tab, &box)) break;
    if (Inside(box, pt)) return tab;
  }
  return -1;
}

void Click(HWND hwnd, TabBar& t, POINT pt, bool twice) {
  if (t.help.on) {
    Notify(hwnd, ZNTBN_HELP);
    return;
  }
  bool newPage = false;
  const int tab = TabAt(hwnd, t, pt, &newPage);
  if (newPage) {
    // A double click arrives as a first click and then this message. The first has already asked
    // for a page, and telling the parent again would ask for a second one.
    if (!twice) Notify(hwnd, ZNTBN_NEWPAGE);
    return;
  }
  if (tab < 0) return;
  // Only chosen is set, and before the notice, so that the parent can read it with ZNTB_GETCHOSEN.
  // The current tab does not change until ZNTB_SETCURRENT is sent.
  t.chosen = tab;
  Notify(hwnd, twice ? ZNTBN_DBLCLK : ZNTBN_CLICKED);
}

LRESULT Set(HWND hwnd, TabBar& t, UINT msg, WPARAM value) {
  if (msg == ZNTB_SETCOUNT) {
    if (value > ZNTB_MAXTABS) return 0;
    t.count = static_cast<int>(value);
    t.current = std::min(t.current, std::max(0, t.count - 1));
  } else {
    // An empty bar still accepts 0. The comparison is unsigned, so a negative number arrives as a
    // huge one and is refused.
    if (value >= static_cast<WPARAM>(std::max(1, t.count))) return 0;
    t.current = static_cast<int>(value);
  }
  Scroll(hwnd, t);
  InvalidateRect(hwnd, nullptr, FALSE);
  return 1;
}

}  // namespace

LRESULT TabBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) MakeState<TabBar>(hwnd);
  TabBar* t = StateOf<TabBar>(hwnd);
  if (t == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT answer = 0;
  if (HelpMessage(hwnd, t->help, msg, wParam, lParam, answer)) return answer;
  switch (msg) {
    case ZNTB_SETCOUNT:
    case ZNTB_SETCURRENT: return Set(hwnd, *t, msg, wParam);
    // Before the first click the current tab stands in for the chosen one.
    case ZNTB_GETCHOSEN: return t->chosen >= 0 ? t->chosen : t->current;
    case WM_LBUTTONDOWN: Click(hwnd, *t, PointOf(lParam), false); return 0;
    case WM_LBUTTONDBLCLK: Click(hwnd, *t, PointOf(lParam), true); return 0;
    // A new height changes how many tabs fit, so the first one shown has to be worked out again.
    case WM_SIZE: Scroll(hwnd, *t); InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintBar(hwnd, *t); return 0;
    case WM_NCDESTROY: DropState<TabBar>(hwnd); break;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace zntool::detail

HWND ZnCreateTabBar(HWND hwndParent, WORD id) {
  return zntool::detail::MakeChild(zntool::detail::kTabBarClass, hwndParent, id, WS_VISIBLE);
}

// Takes ZNTB_NEWPAGETAB as well as a tab number, and answers false for a tab scrolled out of view.
bool ZnTabBarTabRect(HWND bar, int tab, RECT* out) {
  const auto* t = zntool::detail::StateOf<zntool::detail::TabBar>(bar);
  return t != nullptr && out != nullptr && zntool::detail::TabRect(bar, *t, tab, out);
}
