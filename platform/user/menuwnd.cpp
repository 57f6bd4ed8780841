// The windows that show pop-up menus: their layout and their painting, in
// the grey look of the menu bar. The lit item is the one with MF_HILITE.
#include <algorithm>
#include <string>

#include "platform/user/controls_impl.h"
#include "platform/user/menu.h"
#include "platform/user/menu_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Holds only the handle, not a copy of the items, so each paint and each rectangle query reads the
// menu as it is at that moment. The menu is null until CreateMenuWindow has its window.
struct MenuWindowState {
  HMENU menu = nullptr;
};

struct ItemInfo {
  UINT state = 0;
  std::string text;   // before the tab
  std::string accel;  // after it
};

// Splits the item's string at its first tab: "Open\tCtrl+O" gives text "Open" and accel "Ctrl+O".
// Without a tab the whole string is the text and accel stays empty. The buffer keeps at most 255
// characters, and starts zeroed so that it reads as empty if nothing is written to it.
ItemInfo InfoOf(HMENU menu, int pos) {
  ItemInfo info;
  info.state = GetMenuState(menu, static_cast<UINT>(pos), MF_BYPOSITION);
  char text[256] = {};
  GetMenuString(menu, static_cast<UINT>(pos), text, sizeof text, MF_BYPOSITION);
  const std::string all = text;
  const std::size_t tab = all.find('\t');
  info.text = all.substr(0, tab);
  if (tab != std::string::npos) info.accel = all.substr(tab + 1);
  return info;
}

// GetMenuState answers -1 for a position that does not exist. That value has all bits set, so
// without the first test a missing item would pass as a separator.
bool IsSeparator(UINT state) { return state != static_cast<UINT>(-1) && (state & MF_SEPARATOR); }

int ItemHeight() { return GetSystemMetrics(SM_CYMENU) - 1; }
int Margin() { return 2 * LOWORD(GetDialogBaseUnits()); }  // room for the check mark and the arrow

// Measures what is seen: the ampersand that marks a mnemonic takes no room, so "&File" is as wide
// as "File".
int TextWidth(HDC dc, const std::string& text) {
  const std::string shown = ShownText(text);
  SIZE size{};
  GetTextExtentPoint(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  return size.cx;
}

// Where the accelerator texts start, from the left of an item.
int AccelColumn(HDC dc, HMENU menu) {
  int widest = 0;
  const int count = GetMenuItemCount(menu);
  // The widest text of the whole menu decides, so that all accelerators line up in one column.
  // With a margin of 16 and a widest text of 40 the column starts at 72.
  for (int i = 0; i < count; ++i) widest = std::max(widest, TextWidth(dc, InfoOf(menu, i).text));
  return Margin() + widest + Margin();
}

// A DC with the menu font, for measuring.
class MeasureDC {
 public:
  // dc_ is declared before old_ and so is set first; the initializer of old_ depends on that
  // order. When no DC can be made both stay null, and users have to test get().
  MeasureDC() : dc_(CreateCompatibleDC(nullptr)), old_(dc_ ? SelectObject(dc_, FontOr(nullptr)) : nullptr) {}
  ~MeasureDC() {
    if (dc_ == nullptr) return;
    // The old font goes back in first, so the menu font is no longer selected when the DC is
    // deleted.
    if (old_ != nullptr) SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  // The destructor deletes the DC, so a copy would delete it a second time.
  MeasureDC(const MeasureDC&) = delete;
  MeasureDC& operator=(const MeasureDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

void DrawCheck(HDC dc, const RECT& item, COLORREF color) {
  const int cx = item.left + Margin() / 2;
  const int cy = (item.top + item.bottom) / 2;
  SysBrush brush(color, true);
  // A tick: down to the right for three pixels, then up for five.
  for (int k = 0; k < 8; ++k) {
    // For k from 0 to 2 the rows are cy-1, cy and cy+1; for k from 3 to 7 they climb from cy+1 to
    // cy-3. Each dot is two pixels square and overlaps the next, which keeps the stroke unbroken.
    const int y = k < 3 ? cy - 1 + k : cy + 1 - (k - 3);
    const RECT dot{cx - 3 + k, y, cx - 1 + k, y + 2};
    FillRect(dc, &dot, brush.get());
  }
}

// Fills a triangle pointing right, centred in the right margin, from four columns one pixel wide
// and 7, 5, 3 and 1 pixels high.
void DrawArrow(HDC dc, const RECT& item, COLORREF color) {
  const int x = item.right - Margin() / 2 - 2;
  const int cy = (item.top + item.bottom) / 2;
  SysBrush brush(color, true);
  for (int k = 0; k < 4; ++k) {
    const RECT col{x + k, cy - 3 + k, x + k + 1, cy + 4 - k};
    FillRect(dc, &col, brush.get());
  }
}

// Uses the same LayoutPopup that sized the window, so items are drawn where GetMenuItemScreenRect
// reports them. The index into the layout is also the item's position in the menu.
void PaintItems(HWND hwnd, HDC dc, HMENU menu) {
  RECT client{};
  GetClientRect(hwnd, &client);
  FillSys(dc, client, COLOR_MENU);
  const PopupLayout layout = LayoutPopup(menu);
  FontScope font(dc, nullptr);
  const int accelX = [&] {
    MeasureDC m;
    return m.get() != nullptr ? AccelColumn(m.get(), menu) : Margin();
  }();
  for (std::size_t i = 0; i < layout.items.size(); ++i) {
    const RECT& r = layout.items[i];
    const ItemInfo info = InfoOf(menu, static_cast<int>(i));
    if (IsSeparator(info.state)) {
      const int y = (r.top + r.bottom) / 2;
      FillSys(dc, RECT{r.left, y, r.right, y + 1}, COLOR_MENUTEXT);
      continue;
    }
    const bool lit = (info.state & MF_HILITE) != 0;
    const bool grey = (info.state & (MF_GRAYED | MF_DISABLED)) != 0;
    // The bar has to be filled before the label, tick and arrow, which are drawn over it.
    if (lit) FillSys(dc, r, COLOR_HIGHLIGHT);
    const COLORREF ink = GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    SetTextColor(dc, ink);
    DrawLabel(dc, info.text, RECT{r.left + Margin(), r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
              grey);
    if (!info.accel.empty()) {
      DrawLabel(dc, info.accel, RECT{r.left + accelX, r.top, r.right, r.bottom},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, grey);
    }
    if (info.state & MF_CHECKED) DrawCheck(dc, r, ink);
    if (info.state & MF_POPUP) DrawArrow(dc, r, ink);
  }
}

}  // namespace

// Drops mnemonic marks: "&File" becomes "File", "A && B" becomes "A & B", and a lone ampersand at
// the end, as in "End&", disappears.
std::string ShownText(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // the next character shows as it is
    else if (text[i] == '&') continue;
    shown.push_back(text[i]);
  }
  return shown;
}

// Stacks the items from the top in client coordinates, with one rectangle for each position,
// separators included, so callers can index by position. The list is empty when the menu has no
// items or no measuring DC can be made.
PopupLayout LayoutPopup(HMENU menu) {
  PopupLayout out;
  const int count = GetMenuItemCount(menu);
  if (count <= 0) return out;
  MeasureDC m;
  if (m.get() == nullptr) return out;
  const int accelX = AccelColumn(m.get(), menu);
  int width = 0;
  int y = 0;
  for (int i = 0; i < count; ++i) {
    const ItemInfo info = InfoOf(menu, i);
    const int h = IsSeparator(info.state) ? ItemHeight() / 2 : ItemHeight();
    out.items.push_back(RECT{0, y, 0, y + h});
    y += h;
    // With a margin of 16 and a column at 72, an accelerator 30 wide needs 72 + 30 + 16 = 118,
    // while a plain text of 40 needs 72.
    const int w = info.accel.empty() ? Margin() + TextWidth(m.get(), info.text) + Margin()
                                     : accelX + TextWidth(m.get(), info.accel) + Margin();
    width = std::max(width, w);
  }
  // The common width is known only after the last item, so the right edges are filled in here.
  for (RECT& r : out.items) r.right = width;
  out.size = SIZE{width, y};
  return out;
}

HWND CreateMenuWindow(HMENU menu, HWND owner) {
  const PopupLayout layout = LayoutPopup(menu);
  const int bx = GetSystemMetrics(SM_CXBORDER);
  const int by = GetSystemMetrics(SM_CYBORDER);
  // The border is added on both sides so that the client area gets exactly the layout's size. The
  // window is created hidden at 0, 0; placing and showing it is left to the caller.
  HWND hwnd = CreateWindowEx(0, kMenuClass, "", WS_POPUP | WS_BORDER, 0, 0, layout.size.cx + 2 * bx,
                             layout.size.cy + 2 * by, owner, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return nullptr;
  if (auto st = WindowState<MenuWindowState>(hwnd)) st->menu = menu;
  return hwnd;
}

LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      auto st = WindowState<MenuWindowState>(hwnd);
      PaintScope paint(hwnd, wParam);
      if (st && paint.dc() != nullptr) PaintItems(hwnd, paint.dc(), st->menu);
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // painting fills it all
    // A click on the menu does not activate its window, so the active window stays as it was.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace user::detail

// Serves pop-up windows and menu bars alike. hMenu must be the menu that hwnd really shows, and
// *rect is written only when the answer is TRUE.
BOOL user::GetMenuItemScreenRect(HWND hwnd, HMENU hMenu, int pos, RECT* rect) {
  using namespace user::detail;
  if (rect == nullptr || pos < 0 || !IsWindow(hwnd)) return FALSE;
  char cls[16] = {};
  GetClassName(hwnd, cls, sizeof cls);
  if (std::string(cls) == kMenuClass) {
    auto st = WindowState<MenuWindowState>(hwnd);
    if (!st || st->menu != hMenu) return FALSE;
    const PopupLayout layout = LayoutPopup(hMenu);
    if (static_cast<std::size_t>(pos) >= layout.items.size()) return FALSE;
    // Pop-up items count from the client area, which starts inside the border. With the window at
    // y 50, a border of 1 and an item top of 19, the result is 70.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    *rect = Offset(layout.items[static_cast<std::size_t>(pos)], origin.x, origin.y);
    return TRUE;
  }
  if (GetMenu(hwnd) != hMenu) return FALSE;
  // Bar rectangles are offset by the window's own corner, not the client origin, since the bar
  // lies outside the client area.
  const std::vector<RECT> items = MenuBarItemRects(hwnd);
  RECT wr{};
  if (static_cast<std::size_t>(pos) >= items.size() || !GetWindowRect(hwnd, &wr)) return FALSE;
  *rect = Offset(items[static_cast<std::size_t>(pos)], wr.left, wr.top);
  return TRUE;
}
