// The thumbnail list (control kListerListId of the pane): cells of page
// pictures in rows, scrolled by whole rows; selection by mouse and keys,
// dragging onto a page, and the requests for missing thumbnails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/gdi/text.h"
#include "platform/lister/lister_impl.h"
#include "platform/user/user.h"

namespace lister {

namespace {

// The pointer moves this far (pixels) with the button down before a press
// becomes a drag.
constexpr int kDragDistance = 4;

// The list holds no state of its own: selection, scroll position and drag all sit in the parent
// pane's PaneState, found through this window.
HWND PaneOf(HWND list) { return GetParent(list); }

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

POINT PointOf(LPARAM lParam) {
  // Read as signed 16-bit numbers: while the mouse is captured the pointer can be left of or above
  // the list, and 0xFFFB must come out as -5.
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam)))};
}

// ---------------------------------------------------------------- geometry

int VisibleRows(HWND list) {
  RECT rc{};
  GetClientRect(list, &rc);
  // A cut-off last row isn't counted. The result is at least 1, so that page steps still move in a
  // very low list.
  return std::max(1, static_cast<int>(rc.bottom / kCellHeight));
}

int RowCount(const PaneState& st) {
  const auto n = static_cast<int>(st.pages.size());
  // Rounds up: 7 pages in 3 columns take (7 + 2) / 3 = 3 rows. Columns must be at least 1, which
  // UpdateScroll sees to.
  return (n + st.columns - 1) / st.columns;
}

RECT CellRect(const PaneState& st, std::size_t index) {
  // Rows count from the top visible one. With 3 columns and topRow 1, index 7 is row 2 - 1 = 1,
  // column 1; pages scrolled off above get negative rows.
  const int row = static_cast<int>(index) / st.columns - st.topRow;
  const int col = static_cast<int>(index) % st.columns;
  return RECT{col * kCellWidth, row * kCellHeight, (col + 1) * kCellWidth, (row + 1) * kCellHeight};
}

RECT ThumbRect(const RECT& cell) {
  return RECT{cell.left + kThumbLeft, cell.top + kThumbTop, cell.left + kThumbLeft + kListerThumbWidth,
              cell.top + kThumbTop + kListerThumbHeight};
}

std::optional<std::size_t> ItemAt(const PaneState& st, POINT p) {
  // Needed before the divisions, which round toward zero: x = -5 would otherwise land in column 0.
  if (p.x < 0 || p.y < 0) return std::nullopt;
  const int col = p.x / kCellWidth;
  if (col >= st.columns) return std::nullopt;
  // The reverse of CellRect: with topRow 1 and 3 columns, a point in the second visible row and
  // second column gives (1 + 1) * 3 + 1 = 7.
  const auto index = static_cast<std::size_t>((st.topRow + p.y / kCellHeight) * st.columns + col);
  if (index >= st.pages.size()) return std::nullopt;
  return index;
}

void UpdateScroll(HWND list, PaneState& st) {
  RECT rc{};
  GetClientRect(list, &rc);
  // Columns come first because RowCount divides by them. For 7 pages in 3 columns with 2 visible
  // rows, maxTop is 3 - 2 = 1, and topRow is pulled back into 0 to 1 when pages go or the list
  // grows.
  st.columns = std::max(1, static_cast<int>(rc.right / kCellWidth));
  const int maxTop = std::max(0, RowCount(st) - VisibleRows(list));
  st.topRow = std::clamp(st.topRow, 0, maxTop);
  if (!st.drawing) return;
  SetScrollRange(list, SB_VERT, 0, maxTop, FALSE);
  SetScrollPos(list, SB_VERT, st.topRow, TRUE);
  InvalidateRect(list, nullptr, TRUE);
}

void ScrollTo(HWND list, PaneState& st, int row) {
  // Callers may pass any row, even -1 or one past the end: UpdateScroll clamps it.
  st.topRow = row;
  UpdateScroll(list, st);
}

void ScrollIntoView(HWND list, PaneState& st, std::size_t index) {
  // Scrolls no further than needed. With 3 visible rows from topRow 1, a page in row 5 makes
  // topRow 5 - 3 + 1 = 3, so it shows as the last visible row.
  const int row = static_cast<int>(index) / st.columns;
  if (row < st.topRow) ScrollTo(list, st, row);
  else if (row >= st.topRow + VisibleRows(list)) ScrollTo(list, st, row - VisibleRows(list) + 1);
}

// ---------------------------------------------------------------- painting

void DrawPicture(HDC dc, const RECT& thumb, const Item& item) {
  // The white sheet is what stays when a step below gives up: no picture yet, no usable bitmap or
  // no memory DC.
  FillColor(dc, thumb, RGB(255, 255, 255));
  if (!item.picture) return;
  BITMAP bm{};
  if (GetObject(item.picture->GetSafeHandle(), sizeof bm, &bm) == 0) return;
  CMemDC mem(dc);
  if (mem.GetSafeHdc() == nullptr) return;
  CSelectedObject picture(mem, *item.picture);
  if (!picture.IsSelected()) return;  // selected into another DC: shown blank
  const int w = thumb.right - thumb.left;
  const int h = thumb.bottom - thumb.top;
  if (bm.bmWidth == w && bm.bmHeight == h) {
    BitBlt(dc, thumb.left, thumb.top, w, h, mem, 0, 0, SRCCOPY);
  } else {
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, thumb.left, thumb.top, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  }
}

void DrawLabel(HDC dc, const RECT& cell, std::size_t index, bool selected) {
  const std::string text = std::to_string(index + 1);
  RECT label{cell.left + kThumbLeft, cell.top + kThumbTop + kListerThumbHeight + 5,
             cell.right - kThumbLeft, cell.bottom - 3};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
  DrawText(dc, text.c_str(), -1, &label, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void DrawCell(HDC dc, const PaneState& st, std::size_t index, bool focused) {
  const Item& item = st.pages.at(index);
  const RECT cell = CellRect(st, index);
  // Painted back to front, each layer covering part of those before. The highlight stops 2 pixels
  // inside the cell and leaves the line at 1 pixel free for the focus rectangle.
  if (item.selected) FillColor(dc, RECT{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2},
                               GetSysColor(COLOR_HIGHLIGHT));
  const RECT thumb = ThumbRect(cell);
  // A page lying on the grey desk: a shadow below and to the right, a frame.
  FillColor(dc, RECT{thumb.left + 3, thumb.top + 3, thumb.right + 3, thumb.bottom + 3},
            GetSysColor(COLOR_BTNSHADOW));
  FillColor(dc, RECT{thumb.left - 1, thumb.top - 1, thumb.right + 1, thumb.bottom + 1},
            GetSysColor(COLOR_WINDOWFRAME));
  DrawPicture(dc, thumb, item);
  DrawLabel(dc, cell, index, item.selected);
  if (st.drag.dragging && st.drag.target == item.key) {
    // Dropped pages go after this one: a bar at its right edge.
    FillColor(dc, RECT{cell.right - 4, cell.top + 2, cell.right - 1, cell.bottom - 2},
              GetSysColor(COLOR_WINDOWTEXT));
  }
  if (focused && st.focus == item.key) {
    const RECT f{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
    DrawFocusRect(dc, &f);
  }
}

// Draws the visible cells; answers the pages whose thumbnails are to be
// asked for.
std::vector<DWORD> DrawCells(HWND list, HDC dc, PaneState& st) {
  RECT rc{};
  GetClientRect(list, &rc);
  FillColor(dc, rc, GetSysColor(COLOR_BTNFACE));
  CSelectedObject font(dc, st.font != nullptr ? static_cast<HGDIOBJ>(st.font) : GetStockObject(ANSI_VAR_FONT));
  const bool focused = GetFocus() != nullptr && user::FullWindowHandle(GetFocus()) == user::FullWindowHandle(list);
  std::vector<DWORD> wanted;
  const std::size_t first = static_cast<std::size_t>(st.topRow) * static_cast<std::size_t>(st.columns);
  // One row more than fits whole, for the row cut off at the bottom, but not past the last page.
  const std::size_t end = std::min(st.pages.size(), first + static_cast<std::size_t>((VisibleRows(list) + 1) * st.columns));
  for (std::size_t i = first; i < end; ++i) {
    DrawCell(dc, st, i, focused);
    Item& item = st.pages.at(i);
    if (!item.picture && !item.asked) {
      // Marked before the request goes out, so later repaints don't ask again for a page whose
      // picture hasn't come.
      item.asked = true;
      wanted.push_back(item.key);
    }
  }
  return wanted;
}

void Paint(HWND list, PaneState& st) {
  std::vector<DWORD> wanted;
  {
    CPaintDC dc(list);
    // Even with drawing off the paint DC has been made, which clears the update region; otherwise
    // WM_PAINT would keep coming.
    if (dc.GetSafeHdc() == nullptr || !st.drawing) return;
    wanted = DrawCells(list, dc, st);
  }
  // Asked after the painting ended: the owner answers with LM_SETTHUMBNAIL
  // (or changes the pages) from inside the request.
  HWND pane = PaneOf(list);
  for (DWORD key : wanted) {
    // Fetched anew for each key because the previous request may have destroyed the pane, turned
    // drawing off or removed pages; st may be dangling once the first request is sent.
    PaneState* now = StateOf(pane);
    if (now == nullptr || !now->drawing) break;
    if (now->pages.Find(key)) Notify(pane, LN_NEEDTHUMBNAIL, key);
  }
}

// ---------------------------------------------------------------- mouse

void Changed(HWND list) { PagesChanged(PaneOf(list)); }

void ButtonDown(HWND list, PaneState& st, POINT p) {
  if (GetFocus() == nullptr || user::FullWindowHandle(GetFocus()) != user::FullWindowHandle(list)) SetFocus(list);
  if (st.helpMode) {
    Notify(PaneOf(list), LN_HELPCLICK, 0);
    return;
  }
  const bool ctrl = Down(VK_CONTROL);
  const bool shift = Down(VK_SHIFT);
  const auto at = ItemAt(st, p);
  if (!at) {
    if (!ctrl && !shift) st.pages.SelectOnly(std::nullopt);
    Changed(list);
    return;
  }
  Item& item = st.pages.at(*at);
  if (shift) {
    // Shift extends from the anchor, and the anchor stays, so further Shift clicks turn about the
    // same page. Without one the range is the clicked page alone, which becomes the anchor.
    const auto from = st.pages.Find(st.anchor);
    st.pages.SelectRange(from.value_or(*at), *at, ctrl);
    if (!from) st.anchor = item.key;
  } else if (ctrl) {
    item.selected = !item.selected;
    st.anchor = item.key;
  } else {
    st.drag = DragState{};
    st.drag.pressed = true;
    // A press on a page already selected leaves the selection whole, since it may start a drag of
    // all of it. ButtonUp narrows it to this page when no drag came.
    st.drag.collapse = item.selected;
    st.drag.start = p;
    st.drag.key = item.key;
    if (!item.selected) st.pages.SelectOnly(*at);
    st.anchor = item.key;
    SetCapture(list);
  }
  st.focus = item.key;
  Changed(list);
}

void MouseMove(HWND list, PaneState& st, POINT p) {
  DragState& d = st.drag;
  if (!d.pressed) return;
  if (!d.dragging) {
    // Movement in either direction is enough: 4 across and 0 down starts the drag, 3 and 3 does
    // not.
    if (std::abs(p.x - d.start.x) < kDragDistance && std::abs(p.y - d.start.y) < kDragDistance) return;
    d.dragging = true;
    d.collapse = false;
  }
  // Held above or below the list, the pages scroll a row for each move.
  RECT rc{};
  GetClientRect(list, &rc);
  if (p.y < 0) ScrollTo(list, st, st.topRow - 1);
  else if (p.y >= rc.bottom) ScrollTo(list, st, st.topRow + 1);
  const auto at = ItemAt(st, p);
  // Worked out after the scrolling, which changes the page under the pointer. ItemAt doesn't know
  // the list's lower edge, hence the test here; 0 means no target.
  const DWORD target = at && p.y < rc.bottom ? st.pages.at(*at).key : 0;
  if (target != d.target) {
    d.target = target;
    if (st.drawing) InvalidateRect(list, nullptr, FALSE);
  }
}

void ButtonUp(HWND list, PaneState& st, POINT p) {
  if (!st.drag.pressed) return;
  const DragState d = st.drag;
  // Cleared before anything else is called, so messages that arrive meanwhile find no drag; the
  // copy serves the rest.
  st.drag = DragState{};
  if (GetCapture() != nullptr && user::FullWindowHandle(GetCapture()) == user::FullWindowHandle(list)) ReleaseCapture();
  if (d.dragging) {
    const auto at = ItemAt(st, p);
    // Redraws without the drop bar. The list reorders nothing itself: it names the page dropped on
    // and leaves the move to the owner.
    Changed(list);
    // Dropped onto a page that is not itself being moved.
    if (at && !st.pages.at(*at).selected) Notify(PaneOf(list), LN_MOVE, st.pages.at(*at).key);
    return;
  }
  if (d.collapse) st.pages.SelectOnly(st.pages.Find(d.key));
  Changed(list);
}

// Windows sends this in place of the second WM_LBUTTONDOWN, so no press is recorded and the
// release that follows does nothing in ButtonUp.
void DoubleClick(HWND list, PaneState& st, POINT p) {
  if (st.helpMode) {
    Notify(PaneOf(list), LN_HELPCLICK, 0);
    return;
  }
  const auto at = ItemAt(st, p);
  if (!at) return;
  st.pages.SelectOnly(*at);
  const DWORD key = st.pages.at(*at).key;
  st.focus = st.anchor = key;
  Changed(list);
  Notify(PaneOf(list), LN_OPEN, key);
}

// Gives up the drag without sending LN_MOVE; the selection stays as it is.
void CancelDrag(HWND list, PaneState& st) {
  if (!st.drag.pressed) return;
  st.drag = DragState{};
  if (GetCapture() != nullptr && user::FullWindowHandle(GetCapture()) == user::FullWindowHandle(list)) ReleaseCapture();
  Changed(list);
}

// ---------------------------------------------------------------- keys

// The index the key moves the focus to; nullopt for other keys.
std::optional<long> KeyTarget(HWND list, const PaneState& st, UINT vk, long from) {
  const auto last = static_cast<long>(st.pages.size()) - 1;
  // A page step is a whole number of rows, so the column is kept: 2 rows of 3 columns move by 6.
  // The results aren't limited here; KeyDown clamps them.
  const long page = static_cast<long>(VisibleRows(list)) * st.columns;
  switch (vk) {
    case VK_LEFT: return from - 1;
    case VK_RIGHT: return from + 1;
    case VK_UP: return from - st.columns;
    case VK_DOWN: return from + st.columns;
    case VK_PRIOR: return from - page;
    case VK_NEXT: return from + page;
    case VK_HOME: return 0L;
    case VK_END: return last;
    default: return std::nullopt;
  }
}

void KeyDown(HWND list, PaneState& st, UINT vk) {
  if (vk == VK_DELETE) {
    if (st.pages.AnySelected()) Notify(PaneOf(list), LN_DELETE, 0);
    return;
  }
  // Also keeps std::clamp below valid: with no pages its upper bound would be -1, under the lower
  // one.
  if (st.pages.size() == 0) return;
  const auto focus = st.pages.Find(st.focus);
  auto target = KeyTarget(list, st, vk, focus ? static_cast<long>(*focus) : -1);
  if (!target) return;
  // Without a focus page, Home and End go where they say and every other
  // key picks the first page.
  if (!focus && vk != VK_HOME && vk != VK_END) target = 0;
  const auto last = static_cast<long>(st.pages.size()) - 1;
  const auto to = static_cast<std::size_t>(std::clamp(*target, 0L, last));
  if (Down(VK_SHIFT) && st.pages.Find(st.anchor)) {
    st.pages.SelectRange(*st.pages.Find(st.anchor), to, false);
  } else {
    st.pages.SelectOnly(to);
    st.anchor = st.pages.at(to).key;
  }
  st.focus = st.pages.at(to).key;
  ScrollIntoView(list, st, to);
  Changed(list);
}

void VScroll(HWND list, PaneState& st, UINT code, int pos) {
  const int page = VisibleRows(list);
  switch (code) {
    case SB_LINEUP: ScrollTo(list, st, st.topRow - 1); break;
    case SB_LINEDOWN: ScrollTo(list, st, st.topRow + 1); break;
    case SB_PAGEUP: ScrollTo(list, st, st.topRow - page); break;
    case SB_PAGEDOWN: ScrollTo(list, st, st.topRow + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(list, st, pos); break;
    case SB_TOP: ScrollTo(list, st, 0); break;
    case SB_BOTTOM: ScrollTo(list, st, RowCount(st)); break;
    default: break;
  }
}

std::optional<LRESULT> ListMessage(HWND list, PaneState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: Paint(list, st); return 0;
    case WM_ERASEBKGND: return 1;  // the painting fills every pixel
    case WM_SIZE:
    case kListChanged: UpdateScroll(list, st); return 0;
    case WM_LBUTTONDOWN: ButtonDown(list, st, PointOf(lParam)); return 0;
    case WM_MOUSEMOVE: MouseMove(list, st, PointOf(lParam)); return 0;
    case WM_LBUTTONUP: ButtonUp(list, st, PointOf(lParam)); return 0;
    case WM_LBUTTONDBLCLK: DoubleClick(list, st, PointOf(lParam)); return 0;
    case WM_CANCELMODE: CancelDrag(list, st); return 0;
    case WM_KEYDOWN: KeyDown(list, st, static_cast<UINT>(wParam)); return 0;
    // Without this the dialog would use the arrow keys to move between controls. Enter isn't
    // claimed, so it still reaches the pane as IDOK.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (st.drawing) InvalidateRect(list, nullptr, FALSE);
      return 0;
    case WM_VSCROLL:
      VScroll(list, st, static_cast<UINT>(wParam), static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))));
      return 0;
    case WM_SETFONT:
      // Only the handle is kept; the font stays the sender's and must outlive its use here.
      st.font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(static_cast<DWORD>(lParam)) != 0 && st.drawing) InvalidateRect(list, nullptr, FALSE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st.font);
    default: return std::nullopt;
  }
}

}  // namespace

LRESULT ListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Looked up for each message; when the parent isn't a pane or has no state left, the default
  // handling takes over.
  if (PaneState* st = StateOf(PaneOf(list))) {
    if (auto answer = ListMessage(list, *st, msg, wParam, lParam)) return *answer;
  }
  return DefWindowProc(list, msg, wParam, lParam);
}

}  // namespace lister
