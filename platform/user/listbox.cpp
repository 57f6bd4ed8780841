// "LISTBOX" (and the combo box's own list): items with texts or program
// data, sorted or in the order given, single, multiple or extended
// selection, and owner-drawn items (WM_MEASUREITEM, WM_DRAWITEM,
// WM_COMPAREITEM, WM_DELETEITEM).
#include <algorithm>
#include <cstring>

#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/user/controls_impl.h"
#include "platform/user/input.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Insert refuses an item once this many are held, so an index is at most 32766 and fits the signed
// 16-bit value ListMessage reads, with -1 left free for "no item".
constexpr std::size_t kMaxItems = 32767;

// A list that keeps strings fills text on insertion and leaves data 0 until LB_SETITEMDATA; a list
// without strings puts the program's value straight into data.
struct Item {
  std::string text;
  DWORD data = 0;
  // Decides what is selected in multiple and extended lists. A single-selection list goes by
  // ListState::cur instead, though SelectOnly sets this flag too.
  bool selected = false;
  // 0 means the list-wide itemHeight applies; only LBS_OWNERDRAWVARIABLE lists store a value here.
  int height = 0;
};

// State of one list box window. cur, anchor and top are indices into items, so code that inserts
// or erases items must adjust them in the same step.
struct ListState {
  std::vector<Item> items;
  int cur = -1;     // the single selection, or the caret of a multiple one
  int anchor = -1;  // extended selection: where a Shift range starts
  // The first item drawn: its upper edge is at client y 0, so scrolling goes by whole items, not
  // pixels.
  int top = 0;
  int itemHeight = 0;
  bool focus = false;
  // True from a left press until its release, while the list holds the capture; moves select items
  // only in between.
  bool tracking = false;
  HFONT font = nullptr;
  HWND combo = nullptr;  // a combo box's list tells its combo box
};

bool OwnerDraw(DWORD style) { return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// Items keep texts unless the program draws them and keeps only data.
bool HasStrings(DWORD style) { return !OwnerDraw(style) || (style & LBS_HASSTRINGS); }
bool MultiSel(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
int Count(const ListState& st) { return static_cast<int>(st.items.size()); }
// -1 fails here, so cur, anchor or a missed hit test can be passed on without a separate check.
bool Valid(const ListState& st, int i) { return i >= 0 && i < Count(st); }

// Who hears of the list: its parent, or, for a combo box's list, the
// combo box (notifications) and the combo box's parent (owner-draw).
struct Owner {
  // Gets the owner-draw messages. It can be null for a list without a parent, so test it before
  // sending.
  HWND target = nullptr;
  UINT type = ODT_LISTBOX;
  UINT id = 0;
  HWND item = nullptr;
};

// Worked out anew for each message rather than stored, so a combo box set later by LBP_SETCOMBO is
// honoured at once.
Owner OwnerOf(HWND hwnd, const ListState& st) {
  if (st.combo != nullptr)
    return Owner{GetParent(st.combo), ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(st.combo)), st.combo};
  return Owner{GetParent(hwnd), ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), hwnd};
}

// A combo box's list reports whatever its style; a plain list stays silent without LBS_NOTIFY.
void Notify(HWND hwnd, const ListState& st, UINT code) {
  if (st.combo != nullptr) {
    NotifyParent(hwnd, code, st.combo);
    return;
  }
  if (StyleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, code);
}

// The item's own height if it has one, else the list's. An index of -1 therefore asks for the
// list-wide height. The result is at least 1, so loops that add up heights always advance.
int Height(const ListState& st, int i) {
  const int h = Valid(st, i) && st.items[static_cast<std::size_t>(i)].height > 0
                    ? st.items[static_cast<std::size_t>(i)].height
                    : st.itemHeight;
  return std::max(1, h);
}

// Walks from top to i adding heights, or subtracting them for items scrolled off above. With top 2
// and a height of 16, item 4 spans y 32 to 48 and item 0 spans -32 to -16.
RECT ItemRect(HWND hwnd, const ListState& st, int i) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  int y = 0;
  if (i >= st.top) {
    for (int k = st.top; k < i; ++k) y += Height(st, k);
  } else {
    for (int k = i; k < st.top; ++k) y -= Height(st, k);
  }
  return RECT{0, y, rc.right, y + Height(st, i)};
}

// Counts the items that fit whole, starting at top: a client height of 50 with items of 16 gives
// 3. It answers at least 1, so a page move gets somewhere even in a tiny window or an empty view.
int Shown(HWND hwnd, const ListState& st) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  int n = 0;
  for (int y = 0, i = st.top; i < Count(st) && y + Height(st, i) <= rc.bottom; ++i, ++n)
    y += Height(st, i);
  return std::max(1, n);
}

// Scrolls as little as possible. Shown is asked again after each step because heights can differ.
// With three items fitting and top 0, item 5 stops the loop at top 3. The st.top < i test keeps
// the item from scrolling off above.
void EnsureVisible(HWND hwnd, ListState& st, int i) {
  if (!Valid(st, i)) return;
  if (i < st.top) st.top = i;
  while (i >= st.top + Shown(hwnd, st) && st.top < i) ++st.top;
}

// Only marks the client area; the drawing waits for WM_PAINT, so several changes in a row can
// share one paint.
void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

int Measure(HWND hwnd, const ListState& st, int index, DWORD data) {
  const Owner o = OwnerOf(hwnd, st);
  MEASUREITEMSTRUCT mis;
  mis.CtlType = o.type;
  mis.CtlID = o.id;
  mis.itemID = static_cast<UINT>(index);
  // Offered as the default: an owner that leaves the field alone, or sets it to 0, gets the list's
  // own height.
  mis.itemHeight = static_cast<UINT>(st.itemHeight);
  mis.itemData = data;
  if (o.target != nullptr) SendMessage(o.target, WM_MEASUREITEM, o.id, reinterpret_cast<LPARAM>(&mis));
  return mis.itemHeight > 0 ? static_cast<int>(mis.itemHeight) : st.itemHeight;
}

// Where a new item sorts: texts without regard to case, data items by
// the owner's WM_COMPAREITEM.
int SortedPlace(HWND hwnd, const ListState& st, const Item& item) {
  // Scans from the front for the first item the new one sorts before, which relies on the list
  // already being in order. Items that compare equal are passed over, so "b" added to "a", "B",
  // "c" lands at 2, after "B".
  const DWORD style = StyleOf(hwnd);
  const Owner o = OwnerOf(hwnd, st);
  for (int i = 0; i < Count(st); ++i) {
    int cmp = 0;
    const Item& other = st.items[static_cast<std::size_t>(i)];
    if (HasStrings(style)) {
      cmp = lstrcmpi(item.text.c_str(), other.text.c_str());
    } else {
      COMPAREITEMSTRUCT cis;
      cis.CtlType = o.type;
      cis.CtlID = o.id;
      cis.hwndItem = o.item;
      // The new item is not in the list yet, so it has no index; the owner must go by itemData1.
      cis.itemID1 = static_cast<UINT>(-1);
      cis.itemData1 = item.data;
      cis.itemID2 = static_cast<UINT>(i);
      cis.itemData2 = other.data;
      cmp = o.target ? static_cast<int>(SendMessage(o.target, WM_COMPAREITEM, o.id, reinterpret_cast<LPARAM>(&cis)))
                     : 0;
    }
    if (cmp < 0) return i;
  }
  return Count(st);
}

// Shared by LB_ADDSTRING, LB_INSERTSTRING and LB_DIR. Returns the index where the item ended up,
// which for a sorted list need not be the one asked for.
LRESULT Insert(HWND hwnd, ListState& st, int at, LPARAM lParam, bool sorted) {
  if (st.items.size() >= kMaxItems) {
    Notify(hwnd, st, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  const DWORD style = StyleOf(hwnd);
  Item item;
  if (HasStrings(style)) {
    const auto* text = reinterpret_cast<LPCSTR>(lParam);
    item.text = text != nullptr ? text : "";
  } else {
    item.data = static_cast<DWORD>(lParam);
  }
  // The sorted place replaces the requested one before the range check; without sorting, -1 or an
  // index past the end means append.
  if (sorted) at = SortedPlace(hwnd, st, item);
  if (at < 0 || at > Count(st)) at = Count(st);
  // Asked before the insertion but with the final index, so the owner hears the number the item is
  // about to have.
  if (style & LBS_OWNERDRAWVARIABLE) item.height = Measure(hwnd, st, at, item.data);
  st.items.insert(st.items.begin() + at, std::move(item));
  // Keeps cur on the same item: with cur 2, an insertion at 2 makes it 3. A cur of -1 stays, since
  // at is never negative here.
  if (st.cur >= at) ++st.cur;
  if (st.anchor >= at) ++st.anchor;
  if (!(style & LBS_NOREDRAW)) Redraw(hwnd);
  return at;
}

// Must run while the item is still in the list, because its data is read from there. The owner can
// use the message to free what itemData refers to.
void SendDelete(HWND hwnd, const ListState& st, int i) {
  if (!OwnerDraw(StyleOf(hwnd))) return;
  const Owner o = OwnerOf(hwnd, st);
  DELETEITEMSTRUCT dis;
  dis.CtlType = o.type;
  dis.CtlID = o.id;
  dis.itemID = static_cast<UINT>(i);
  dis.hwndItem = o.item;
  dis.itemData = st.items[static_cast<std::size_t>(i)].data;
  if (o.target != nullptr) SendMessage(o.target, WM_DELETEITEM, o.id, reinterpret_cast<LPARAM>(&dis));
}

// Returns the number of items left, or LB_ERR for a bad index. The owner is told first, then the
// item goes.
LRESULT Delete(HWND hwnd, ListState& st, int i) {
  if (!Valid(st, i)) return LB_ERR;
  SendDelete(hwnd, st, i);
  st.items.erase(st.items.begin() + i);
  // Deleting the current item leaves none current; deleting an earlier one moves cur down, so cur
  // 4 becomes 3 when item 1 goes.
  if (st.cur == i) st.cur = -1;
  else if (st.cur > i) --st.cur;
  if (st.anchor >= Count(st)) st.anchor = Count(st) - 1;
  // The inner max keeps the upper bound at 0 for an empty list; std::clamp must not be given a
  // bound below its lower one.
  st.top = std::clamp(st.top, 0, std::max(0, Count(st) - 1));
  Redraw(hwnd);
  return Count(st);
}

// Every owner-draw item is announced before any is erased, so the indices in the messages match
// the full list. WM_DESTROY comes here too, which gives the owner its WM_DELETEITEM messages at
// the end.
void Reset(HWND hwnd, ListState& st) {
  for (int i = 0; i < Count(st); ++i) SendDelete(hwnd, st, i);
  st.items.clear();
  st.cur = st.anchor = -1;
  st.top = 0;
  Redraw(hwnd);
}

// A prefix (or the whole text) without regard to case, from the item after
// start, wrapping round.
int Find(HWND hwnd, const ListState& st, int start, LPCSTR text, bool exact) {
  if (text == nullptr || Count(st) == 0) return LB_ERR;
  const bool strings = HasStrings(StyleOf(hwnd));
  const std::string want = text;
  // The start item itself is tried last: with 4 items and start 2 the order is 3, 0, 1, 2. A start
  // of -1 begins at 0.
  const int from = Valid(st, start) ? start + 1 : 0;
  for (int k = 0; k < Count(st); ++k) {
    const int i = (from + k) % Count(st);
    const Item& item = st.items[static_cast<std::size_t>(i)];
    if (!strings) {
      if (item.data == static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(text))) return i;
      continue;
    }
    if (exact ? kernel::SameNameNoCase(item.text, want)
              : item.text.size() >= want.size() &&
                    kernel::SameNameNoCase(std::string_view(item.text).substr(0, want.size()), want))
      return i;
  }
  return LB_ERR;
}

// Pass a valid index or -1, since cur takes i unchecked; -1 clears the selection and the current
// item.
void SelectOnly(ListState& st, int i) {
  for (Item& item : st.items) item.selected = false;
  if (Valid(st, i)) st.items[static_cast<std::size_t>(i)].selected = true;
  st.cur = i;
}

// Takes the ends in either order, both included, and cuts them to the list: 5 and 2 in a list of 4
// touch items 2 and 3.
void SelectRange(ListState& st, int a, int b, bool on) {
  if (a > b) std::swap(a, b);
  for (int i = std::max(0, a); i <= b && i < Count(st); ++i)
    st.items[static_cast<std::size_t>(i)].selected = on;
}

// The program's way to select, so no LBN_SELCHANGE follows. An index of -1 switches all items and
// leaves the caret; a single index moves the caret to that item.
LRESULT SetSel(HWND hwnd, ListState& st, bool on, int i) {
  if (!MultiSel(StyleOf(hwnd))) return LB_ERR;
  if (i == -1) {
    for (Item& item : st.items) item.selected = on;
  } else if (Valid(st, i)) {
    st.items[static_cast<std::size_t>(i)].selected = on;
    st.cur = i;
  } else {
    return LB_ERR;
  }
  Redraw(hwnd);
  return LB_OKAY;
}

// The user's choice of item i (a click or a key): what the selection mode
// says, then LBN_SELCHANGE.
void Choose(HWND hwnd, ListState& st, int i, bool shift, bool ctrl, bool toggle) {
  if (!Valid(st, i)) return;
  const DWORD style = StyleOf(hwnd);
  // Other items keep their state in this mode. A click passes toggle; a typed character does not
  // and only moves the caret.
  if (style & LBS_MULTIPLESEL) {
    if (toggle) st.items[static_cast<std::size_t>(i)].selected = !st.items[static_cast<std::size_t>(i)].selected;
    st.cur = i;
  } else if (style & LBS_EXTENDEDSEL) {
    // The anchor stays put, so the next Shift choice spans from the same item: with anchor 2,
    // choosing 5 selects 2 to 5, and choosing 3 afterwards leaves 2 to 3. SelectOnly sets cur to
    // -1, so cur must be set after it. Ctrl keeps what was selected before.
    if (shift && Valid(st, st.anchor)) {
      if (!ctrl) SelectOnly(st, -1);
      SelectRange(st, st.anchor, i, true);
      st.cur = i;
    } else if (ctrl) {
      st.items[static_cast<std::size_t>(i)].selected = !st.items[static_cast<std::size_t>(i)].selected;
      st.cur = st.anchor = i;
    } else {
      SelectOnly(st, i);
      st.anchor = i;
    }
  } else {
    // Choosing the current item again ends here, so dragging within one item does not repeat
    // LBN_SELCHANGE.
    if (st.cur == i) return;
    SelectOnly(st, i);
  }
  EnsureVisible(hwnd, st, i);
  Redraw(hwnd);
  // Comes last, so a handler that queries the list sees the new selection and scroll position.
  Notify(hwnd, st, LBN_SELCHANGE);
}

// Gives -1 above or below the client area and in the blank space under the last item. The first
// test matters while the mouse is captured, when points outside the window arrive. x is not looked
// at.
int ItemAt(HWND hwnd, const ListState& st, POINT pt) {
  int y = 0;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  if (pt.y < 0 || pt.y >= rc.bottom) return -1;
  for (int i = st.top; i < Count(st); ++i) {
    const int h = Height(st, i);
    if (pt.y >= y && pt.y < y + h) return i;
    y += h;
  }
  return -1;
}

void DrawItem(HWND hwnd, HDC dc, const ListState& st, int i, const RECT& r) {
  const Item& item = st.items[static_cast<std::size_t>(i)];
  const DWORD style = StyleOf(hwnd);
  const bool selected = MultiSel(style) ? item.selected : st.cur == i;
  const bool focused = st.focus && st.cur == i;
  if (OwnerDraw(style)) {
    const Owner o = OwnerOf(hwnd, st);
    DRAWITEMSTRUCT dis;
    dis.CtlType = o.type;
    dis.CtlID = o.id;
    dis.itemID = static_cast<UINT>(i);
    // Selection and focus changes repaint the whole list, so the owner is always asked for a
    // complete drawing, with the state in itemState.
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (selected ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = r;
    dis.itemData = item.data;
    if (o.target != nullptr) SendMessage(o.target, WM_DRAWITEM, o.id, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  // Paint has already filled the background, so only a selected item needs a fill of its own; the
  // text is then drawn transparently over either.
  if (selected) FillSys(dc, r, COLOR_HIGHLIGHT);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TextOut(dc, r.left + 2, r.top, item.text.c_str(), static_cast<int>(item.text.size()));
  if (focused) DrawFocusRect(dc, &r);
}

// Fills the whole client area before drawing the items, which is what lets WM_ERASEBKGND do
// nothing.
void Paint(HWND hwnd, WPARAM wParam, const ListState& st) {
  PaintScope paint(hwnd, wParam);
  HDC dc = paint.dc();
  if (dc == nullptr) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  HBRUSH brush = ControlColor(hwnd, dc, CTLCOLOR_LISTBOX);
  if (brush != nullptr)
    FillRect(dc, &rc, brush);
  else
    FillSys(dc, rc, COLOR_WINDOW);
  FontScope font(dc, st.font);
  int y = 0;
  // Runs while an item's upper edge is inside the window, so the last one drawn may be cut off at
  // the bottom, unlike the whole items Shown counts.
  for (int i = st.top; i < Count(st) && y < rc.bottom; ++i) {
    const RECT r{0, y, rc.right, y + Height(st, i)};
    DrawItem(hwnd, dc, st, i, r);
    y = r.bottom;
  }
}

// Works out a target index from cur, then lets the selection mode decide whether moving there also
// selects.
LRESULT KeyDown(HWND hwnd, ListState& st, WPARAM vk) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const int page = Shown(hwnd, st);
  // With nothing current, cur is -1 and Down leads to item 0. In an empty list, Down and End give
  // -1, which the Valid test below rejects.
  int to = st.cur;
  switch (vk) {
    case VK_UP: to = std::max(0, st.cur - 1); break;
    case VK_DOWN: to = std::min(Count(st) - 1, st.cur + 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = Count(st) - 1; break;
    case VK_PRIOR: to = std::max(0, st.cur - page); break;
    case VK_NEXT: to = std::min(Count(st) - 1, st.cur + page); break;
    case VK_SPACE:
      // Passing ctrl as true makes an extended list toggle just this item instead of dropping the
      // rest of the selection; toggle does the same job for a multiple one.
      if (MultiSel(StyleOf(hwnd)) && Valid(st, st.cur)) Choose(hwnd, st, st.cur, false, true, true);
      return 0;
    default: return 0;
  }
  if (!Valid(st, to)) return 0;
  // Here the movement keys shift only the caret: the selection stays and no LBN_SELCHANGE is sent.
  // Space does the selecting.
  if (StyleOf(hwnd) & LBS_MULTIPLESEL) {
    st.cur = to;
    EnsureVisible(hwnd, st, to);
    Redraw(hwnd);
    return 0;
  }
  Choose(hwnd, st, to, shift, false, false);
  // A move without Shift restarts the range at the new item; with Shift the anchor stays, so the
  // range grows and shrinks from it.
  if (!shift) st.anchor = to;
  (void)ctrl;
  return 0;
}

// A character selects the next item that begins with it.
LRESULT CharKey(HWND hwnd, ListState& st, WPARAM ch) {
  // Enter, Tab, Escape and other control characters also arrive as WM_CHAR and must not start a
  // search.
  if (!HasStrings(StyleOf(hwnd)) || ch < 0x20) return 0;
  const char text[2] = {static_cast<char>(ch), '\0'};
  // Searching from after cur makes repeated presses of a letter step through the items that begin
  // with it, wrapping at the end.
  const int i = Find(hwnd, st, st.cur, text, false);
  if (i >= 0) Choose(hwnd, st, i, false, false, false);
  return 0;
}

LRESULT Mouse(HWND hwnd, ListState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The SHORT casts keep the sign: during capture the pointer can be left of or above the window,
  // and 0xFFFF must read as -1, not 65535.
  const POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  const int i = ItemAt(hwnd, st, pt);
  switch (msg) {
    case WM_LBUTTONDOWN:
      // A combo box's own list leaves the focus where it is.
      if (!st.focus && st.combo == nullptr) SetFocus(hwnd);
      st.tracking = true;
      // Without the capture, a release outside the list would go elsewhere and tracking would stay
      // set.
      SetCapture(hwnd);
      // i may be -1, which Choose ignores. Tracking has begun all the same, so a press on blank
      // space can still be dragged onto an item.
      Choose(hwnd, st, i, (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0, true);
      return 0;
    case WM_MOUSEMOVE:
      if (st.tracking && i >= 0 && !MultiSel(StyleOf(hwnd))) Choose(hwnd, st, i, false, false, false);
      return 0;
    case WM_LBUTTONUP:
      if (st.tracking) {
        st.tracking = false;
        ReleaseCapture();
        // Sent after tracking and capture are over, so the combo box can act on the finished click
        // with the mouse already released.
        if (st.combo != nullptr) NotifyParent(hwnd, kListClickEnded, st.combo);
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      if (i >= 0) Notify(hwnd, st, LBN_DBLCLK);
      return 0;
    default: return 0;
  }
}

// Returns the length without the terminating NUL, so the buffer needs one byte more than that. A
// list without strings writes the item's DWORD instead and returns its size; a null buffer just
// gets the size.
LRESULT GetText(const ListState& st, HWND hwnd, int i, LPARAM lParam) {
  if (!Valid(st, i)) return LB_ERR;
  const Item& item = st.items[static_cast<std::size_t>(i)];
  if (!HasStrings(StyleOf(hwnd))) {
    if (auto* out = reinterpret_cast<DWORD*>(lParam)) *out = item.data;
    return sizeof(DWORD);
  }
  if (auto* out = reinterpret_cast<char*>(lParam)) {
    std::memcpy(out, item.text.c_str(), item.text.size() + 1);
  }
  return static_cast<LRESULT>(item.text.size());
}

LRESULT AddDir(HWND hwnd, ListState& st, UINT attributes, LPCSTR pattern) {
  if (pattern == nullptr) return LB_ERR;
  const auto entries = DirListEntries(attributes, pattern);
  if (!entries) return LB_ERR;
  LRESULT last = LB_ERR;
  for (const std::string& e : *entries) {
    // The result is the index of the last entry added, which in a sorted list is wherever it
    // landed. An error stops the loop but keeps the entries already added; no entries at all gives
    // LB_ERR.
    last = Insert(hwnd, st, Count(st), reinterpret_cast<LPARAM>(e.c_str()), (StyleOf(hwnd) & LBS_SORT) != 0);
    if (last < 0) return last;
  }
  return last;
}

LRESULT ListMessage(HWND hwnd, ListState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Read as signed so that 0xFFFF becomes -1: append for LB_INSERTSTRING, clear for LB_SETCURSEL,
  // search from the first item for LB_FINDSTRING.
  const int index = static_cast<SHORT>(LOWORD(wParam));
  const DWORD style = StyleOf(hwnd);
  switch (msg) {
    case LB_ADDSTRING: return Insert(hwnd, st, Count(st), lParam, (style & LBS_SORT) != 0);
    case LB_DIR: return AddDir(hwnd, st, static_cast<UINT>(wParam), reinterpret_cast<LPCSTR>(lParam));
    // Goes where the program says, even in an LBS_SORT list.
    case LB_INSERTSTRING: return Insert(hwnd, st, index, lParam, false);
    case LB_DELETESTRING: return Delete(hwnd, st, index);
    case LB_RESETCONTENT: Reset(hwnd, st); return LB_OKAY;
    case LB_GETCOUNT: return Count(st);
    case LB_GETTEXT: return GetText(st, hwnd, index, lParam);
    case LB_GETTEXTLEN:
      if (!Valid(st, index)) return LB_ERR;
      return HasStrings(style) ? static_cast<LRESULT>(st.items[static_cast<std::size_t>(index)].text.size())
                               : static_cast<LRESULT>(sizeof(DWORD));
    case LB_SETCURSEL:
      if (MultiSel(style)) return LB_ERR;
      SelectOnly(st, Valid(st, index) ? index : -1);
      EnsureVisible(hwnd, st, st.cur);
      Redraw(hwnd);
      // Clearing with -1 also answers LB_ERR, although the selection has been removed.
      return Valid(st, index) ? index : LB_ERR;
    case LB_GETCURSEL: return Valid(st, st.cur) ? st.cur : LB_ERR;
    // The arguments are the other way round from most messages here: the flag is in wParam and the
    // index in the low word of lParam, -1 meaning all items.
    case LB_SETSEL: return SetSel(hwnd, st, wParam != 0, static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam)))));
    case LB_GETSEL: {
      const int i = static_cast<int>(index);
      if (!Valid(st, i)) return LB_ERR;
      return MultiSel(style) ? (st.items[static_cast<std::size_t>(i)].selected ? 1 : 0) : (st.cur == i ? 1 : 0);
    }
    case LB_GETSELCOUNT: {
      if (!MultiSel(style)) return LB_ERR;
      return std::count_if(st.items.begin(), st.items.end(), [](const Item& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
      if (!MultiSel(style)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      int n = 0;
      // wParam is the room in the array, so no more than that many indices are written, in
      // ascending order.
      for (int i = 0; i < Count(st) && n < static_cast<int>(wParam); ++i) {
        if (!st.items[static_cast<std::size_t>(i)].selected) continue;
        if (out != nullptr) out[n] = i;
        ++n;
      }
      return n;
    }
    case LB_SELITEMRANGE:
      if (!MultiSel(style)) return LB_ERR;
      // First and last item come in the low and high words of lParam, both included; the caret
      // does not move.
      SelectRange(st, LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)), wParam != 0);
      Redraw(hwnd);
      return LB_OKAY;
    case LB_FINDSTRING: return Find(hwnd, st, index, reinterpret_cast<LPCSTR>(lParam), false);
    case LB_FINDSTRINGEXACT: return Find(hwnd, st, index, reinterpret_cast<LPCSTR>(lParam), true);
    case LB_SELECTSTRING: {
      if (MultiSel(style)) return LB_ERR;
      const int i = Find(hwnd, st, index, reinterpret_cast<LPCSTR>(lParam), false);
      if (i < 0) return LB_ERR;
      SelectOnly(st, i);
      EnsureVisible(hwnd, st, i);
      Redraw(hwnd);
      return i;
    }
    case LB_GETTOPINDEX: return st.top;
    case LB_SETTOPINDEX:
      if (!Valid(st, index)) return LB_ERR;
      st.top = index;
      Redraw(hwnd);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      if (!Valid(st, index)) return LB_ERR;
      if (auto* r = reinterpret_cast<RECT*>(lParam)) *r = ItemRect(hwnd, st, index);
      return LB_OKAY;
    }
    case LB_GETITEMDATA:
      return Valid(st, index) ? static_cast<LRESULT>(st.items[static_cast<std::size_t>(index)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!Valid(st, index)) return LB_ERR;
      st.items[static_cast<std::size_t>(index)].data = static_cast<DWORD>(lParam);
      return LB_OKAY;
    case LB_SETCARETINDEX:
      if (!Valid(st, index)) return LB_ERR;
      st.cur = index;
      EnsureVisible(hwnd, st, index);
      Redraw(hwnd);
      return LB_OKAY;
    case LB_GETCARETINDEX: return st.cur;
    // Only a variable-height list looks at the index; for others -1 picks the common height.
    case LB_GETITEMHEIGHT: return Height(st, (style & LBS_OWNERDRAWVARIABLE) ? index : -1);
    case LB_SETITEMHEIGHT: {
      const int h = static_cast<int>(LOWORD(static_cast<DWORD>(lParam)));
      if (h <= 0 || h > 255) return LB_ERR;
      // A valid index in a variable-height list changes that item alone; otherwise the common
      // height changes.
      if ((style & LBS_OWNERDRAWVARIABLE) && Valid(st, index))
        st.items[static_cast<std::size_t>(index)].height = h;
      else
        st.itemHeight = h;
      Redraw(hwnd);
      return LB_OKAY;
    }
    case LBP_SETCOMBO: st.combo = reinterpret_cast<HWND>(wParam); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

// Handles the window's own messages and passes the rest to ListMessage, which leaves what it does
// not know to DefWindowProc.
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = WindowState<ListState>(hwnd);
  if (!st) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      // A combo box makes its list with itself as the creation parameter.
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // lpszClass can be an atom instead of a string pointer, so IS_INTRESOURCE has to be tested
      // before the name is compared.
      if (cs != nullptr && cs->lpszClass != nullptr && !IS_INTRESOURCE(cs->lpszClass) &&
          kernel::SameNameNoCase(cs->lpszClass, kComboListClass))
        st->combo = static_cast<HWND>(cs->lpCreateParams);
      // Must be set before Measure, which offers it to the owner as the default. A fixed-height
      // list asks once, here; a variable one asks for each item in Insert.
      st->itemHeight = LineHeight(st->font);
      if (StyleOf(hwnd) & LBS_OWNERDRAWFIXED) st->itemHeight = Measure(hwnd, *st, 0, 0);
      return 0;
    }
    case WM_PAINT: Paint(hwnd, wParam, *st); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      // An owner-drawn list keeps the height its owner gave, whatever the font.
      if (!OwnerDraw(StyleOf(hwnd))) st->itemHeight = LineHeight(st->font);
      if (lParam) Redraw(hwnd);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETFOCUS:
      st->focus = true;
      Redraw(hwnd);
      Notify(hwnd, *st, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      st->focus = false;
      Redraw(hwnd);
      Notify(hwnd, *st, LBN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN: return KeyDown(hwnd, *st, wParam);
    case WM_CHAR: return CharKey(hwnd, *st, wParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK: return Mouse(hwnd, *st, msg, wParam, lParam);
    case WM_VSCROLL: {
      const int page = Shown(hwnd, *st);
      int top = st->top;
      switch (wParam) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: top = LOWORD(static_cast<DWORD>(lParam)); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = Count(*st) - 1; break;
        default: break;
      }
      // Steps may overshoot before this point: a page up of 3 from top 1 gives -2 and ends at 0.
      // With 10 items the largest top is 9, so the last item can stand alone at the top.
      st->top = std::clamp(top, 0, std::max(0, Count(*st) - 1));
      Redraw(hwnd);
      return 0;
    }
    case WM_DESTROY: Reset(hwnd, *st); return 0;
    default: return ListMessage(hwnd, *st, msg, wParam, lParam);
  }
}

}  // namespace user::detail
