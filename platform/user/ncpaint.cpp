// The non-client area as DefWindowProc draws it, through the window's own
// DC and the drawing layer, in the grey look of the original: the frame,
// the caption with its system-menu, minimise and maximise boxes, the menu
// bar, and the window's scroll bars.
#include <algorithm>
#include <mutex>
#include <string>

#include "platform/user/controls_impl.h"
#include "platform/user/menu.h"
#include "platform/user/menu_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Also true for a rectangle turned inside out. The drawing functions below use it to skip parts
// the window lacks.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// A negative d grows the rectangle, as DrawFrame does to draw just outside the inner one.
RECT Shrink(RECT r, int d) { return RECT{r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// A copy of what drawing needs, taken under the lock by PaintNonClient so that the drawing itself
// runs without it.
struct NcState {
  NcLayout layout;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool active = false;
  std::string title;
  HMENU menu = nullptr;
  Window::ScrollBar h, v;
};

// A raised box with a triangle pointing up (dir -1) or down (1), or none (0).
void DrawBox(HDC dc, const RECT& r, int dir, bool bar) {
  if (Empty(r)) return;
  FillSys(dc, r, COLOR_BTNFACE);
  FrameSys(dc, r, COLOR_WINDOWFRAME);
  DrawEdge3d(dc, Shrink(r, 1), false);
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  if (bar) FillSys(dc, RECT{r.left + 3, cy - 1, r.right - 3, cy + 2}, COLOR_WINDOW);
  // Four rows, 7, 5, 3 and 1 pixels wide, from cx - 3 + k up to cx + 4 - k. For down the widest
  // row is at cy - 2 and the tip at cy + 1; for up they change places.
  for (int k = 0; dir != 0 && k < 4; ++k) {
    const int y = dir > 0 ? cy - 2 + k : cy + 1 - k;
    FillSys(dc, RECT{cx - 3 + k, y, cx + 4 - k, y + 1}, COLOR_BTNTEXT);
  }
}

void DrawFrame(HDC dc, const NcState& s) {
  const NcLayout& L = s.layout;
  if (L.frame.cx <= 0 && L.frame.cy <= 0) return;
  const bool thick = (s.style & WS_THICKFRAME) != 0;
  // WS_BORDER and WS_DLGFRAME together make WS_CAPTION, so WS_DLGFRAME counts as a dialog frame
  // only without WS_BORDER.
  const bool dialog = !thick && ((s.exStyle & WS_EX_DLGMODALFRAME) || ((s.style & WS_DLGFRAME) && !(s.style & WS_BORDER)));
  if (thick || dialog) {
    const int fill = thick ? (s.active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                           : (s.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    // Top and bottom strips take the full width and the side strips only the height between them,
    // so the corners are filled once.
    FillSys(dc, RECT{L.window.left, L.window.top, L.window.right, L.inner.top}, fill);
    FillSys(dc, RECT{L.window.left, L.inner.bottom, L.window.right, L.window.bottom}, fill);
    FillSys(dc, RECT{L.window.left, L.inner.top, L.inner.left, L.inner.bottom}, fill);
    FillSys(dc, RECT{L.inner.right, L.inner.top, L.window.right, L.inner.bottom}, fill);
    // This line lies on the strips' innermost pixels, so it must come after the fills; the same
    // holds for the outer line below.
    FrameSys(dc, Shrink(L.inner, -1), COLOR_WINDOWFRAME);
  }
  FrameSys(dc, L.window, COLOR_WINDOWFRAME);
}

void DrawCaption(HDC dc, const NcState& s) {
  const NcLayout& L = s.layout;
  if (Empty(L.caption)) return;
  FillSys(dc, L.caption, s.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  FillSys(dc, RECT{L.caption.left, L.caption.bottom - 1, L.caption.right, L.caption.bottom}, COLOR_WINDOWFRAME);
  // DrawBox skips empty rectangles, so a caption without some of the boxes needs no test here.
  DrawBox(dc, L.sysBox, 0, true);
  DrawBox(dc, L.minBox, 1, false);
  // A maximised window gets the downward triangle, as the box then restores it.
  DrawBox(dc, L.maxBox, (s.style & WS_MAXIMIZE) ? 1 : -1, false);
  RECT text = L.caption;
  if (!Empty(L.sysBox)) text.left = L.sysBox.right;
  // The minimise box is tried first because it lies left of the maximise box. The title is centred
  // in the room left over, not in the whole caption.
  if (!Empty(L.minBox)) text.right = L.minBox.left;
  else if (!Empty(L.maxBox)) text.right = L.maxBox.left;
  FontScope font(dc, nullptr);
  SetTextColor(dc, GetSysColor(s.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  // DT_NOPREFIX keeps an ampersand in a title as a plain character; the menu labels go without it.
  DrawLabel(dc, s.title, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, false);
}

void DrawMenuBar(HWND hwnd, HDC dc, const NcState& s) {
  const NcLayout& L = s.layout;
  if (Empty(L.menuBar)) return;
  FillSys(dc, L.menuBar, COLOR_MENU);
  FillSys(dc, RECT{L.menuBar.left, L.menuBar.bottom - 1, L.menuBar.right, L.menuBar.bottom}, COLOR_WINDOWFRAME);
  const std::vector<RECT> items = MenuBarItemRects(hwnd);
  FontScope font(dc, nullptr);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Holds 127 characters and the terminator; a longer label is cut.
    char text[128] = {};
    GetMenuString(s.menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT state = GetMenuState(s.menu, static_cast<UINT>(i), MF_BYPOSITION);
    // An item that does not exist gives -1, which has every bit set and would otherwise pass for
    // both highlighted and grey.
    const bool hilite = state != static_cast<UINT>(-1) && (state & MF_HILITE);
    if (hilite) FillSys(dc, items[i], COLOR_HIGHLIGHT);
    SetTextColor(dc, GetSysColor(hilite ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    const bool grey = state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED));
    DrawLabel(dc, text, items[i], DT_CENTER | DT_VCENTER | DT_SINGLELINE, grey);
  }
}

// A bar's arrows and thumb along its length.
void DrawBar(HDC dc, const RECT& r, bool vertical, const Window::ScrollBar& bar) {
  if (Empty(r)) return;
  FillSys(dc, r, COLOR_SCROLLBAR);
  FrameSys(dc, r, COLOR_WINDOWFRAME);
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  const int across = vertical ? r.right - r.left : r.bottom - r.top;
  // The end boxes are square unless the bar is short: 16 across and 20 long gives min(16, 10) =
  // 10. ScrollBarPress repeats this arithmetic, so change both together or clicks will miss what
  // is drawn.
  const int arrow = std::min(across, length / 2);
  auto part = [&](int a, int b) {
    // Turns a stretch from a to b along the bar into a rectangle across its full thickness.
    return vertical ? RECT{r.left, r.top + a, r.right, r.top + b} : RECT{r.left + a, r.top, r.left + b, r.bottom};
  };
  DrawBox(dc, part(0, arrow), vertical ? -1 : 0, false);
  DrawBox(dc, part(length - arrow, length), vertical ? 1 : 0, false);
  // The track is what remains after two end boxes and a thumb of the same length. With length 200,
  // arrow 16 and range 0 to 100, the track is 152; position 25 puts the thumb at 16 + 25 * 152 /
  // 100 = 54, and position 100 at 168, touching the end box at 184.
  const int track = length - 3 * arrow;
  // Without room or range there is no thumb; an empty range would also divide by zero below.
  if (track <= 0 || bar.max == bar.min) return;
  const int at = arrow + (bar.pos - bar.min) * track / (bar.max - bar.min);
  DrawBox(dc, part(at, at + arrow), 0, false);
}

}  // namespace

// Returns one rectangle per item in menu order, in window coordinates, or none when the window,
// menu or bar is missing. Layout and menu handle are copied under the lock; measuring happens
// after it is released.
std::vector<RECT> MenuBarItemRects(HWND hwnd) {
  RECT bar{};
  HMENU menu = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return {};
    bar = NcLayoutLocked(*w).menuBar;
    menu = w->menu;
  }
  std::vector<RECT> out;
  if (menu == nullptr || Empty(bar)) return out;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return out;
  HGDIOBJ old = SelectObject(dc, FontOr(nullptr));
  const int pad = LOWORD(GetDialogBaseUnits());
  int x = bar.left;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[128] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const std::string shown = ShownText(text);
    SIZE size{};
    GetTextExtentPoint(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    // Padding goes on both sides: from x = 10, a text 30 wide with a pad of 8 ends at 56, where
    // the next item starts. Items do not wrap at the bar's right edge. The last pixel row is left
    // to the line DrawMenuBar draws.
    out.push_back(RECT{x, bar.top, x + size.cx + 2 * pad, bar.bottom - 1});
    x += size.cx + 2 * pad;
  }
  // The old font goes back first, as a font must not stay selected in a DC that is deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

void PaintNonClient(HWND hwnd) {
  NcState s;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr || !ReallyVisibleLocked(w)) return;
    // Cleared before drawing, so a change that comes in meanwhile sets it again and is not lost. A
    // window that is not visible returns above and keeps its flag.
    w->ncDirty = false;
    s.layout = NcLayoutLocked(*w);
    s.style = w->style;
    s.exStyle = w->exStyle;
    s.active = w->ncActive;
    s.title = w->text;
    s.menu = IsTopLevel(w) || !(w->style & WS_CHILD) ? w->menu : nullptr;
    s.h = w->hscroll;
    s.v = w->vscroll;
  }
  const RECT& a = s.layout.window;
  const RECT& b = s.layout.client;
  if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom) return;  // no non-client area
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  // Keeps the client area untouched whatever the parts below fill.
  ExcludeClipRect(dc, s.layout.client.left, s.layout.client.top, s.layout.client.right, s.layout.client.bottom);
  DrawFrame(dc, s);
  DrawCaption(dc, s);
  DrawMenuBar(hwnd, dc, s);
  DrawBar(dc, s.layout.vscroll, true, s.v);
  DrawBar(dc, s.layout.hscroll, false, s.h);
  if (!Empty(s.layout.sizeBox)) FillSys(dc, s.layout.sizeBox, COLOR_BTNFACE);
  ReleaseDC(hwnd, dc);
}

}  // namespace user::detail
