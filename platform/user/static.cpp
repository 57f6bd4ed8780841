// "STATIC": texts, icons, and filled or framed rectangles.
#include "platform/user/controls_impl.h"
#include "platform/user/resource.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// One of these is kept for a window through WindowState. The handles are borrowed: the code here
// stores and returns them but does not delete them.
struct StaticState {
  HFONT font = nullptr;
  HICON icon = nullptr;
};

// SS_TYPEMASK selects one type value, while SS_NOPREFIX is a separate bit, so its flag is worked
// out first and joined to each result. SS_CENTER | SS_NOPREFIX gives DT_NOPREFIX | DT_CENTER |
// DT_WORDBREAK.
UINT TextFormat(DWORD style) {
  UINT f = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: return f | DT_CENTER | DT_WORDBREAK;
    case SS_RIGHT: return f | DT_RIGHT | DT_WORDBREAK;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: return f | DT_LEFT | DT_SINGLELINE;
    default: return f | DT_LEFT | DT_WORDBREAK;
  }
}

void Paint(HWND hwnd, WPARAM wParam, const StaticState& st) {
  PaintScope paint(hwnd, wParam);
  HDC dc = paint.dc();
  if (dc == nullptr) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const DWORD style = StyleOf(hwnd);
  switch (style & SS_TYPEMASK) {
    // The six rectangle types return here, before a control brush is asked for and before the text
    // is read.
    case SS_BLACKRECT: FillSys(dc, rc, COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: FillSys(dc, rc, COLOR_BTNSHADOW); return;
    case SS_WHITERECT: FillSys(dc, rc, COLOR_WINDOW); return;
    case SS_BLACKFRAME: FrameSys(dc, rc, COLOR_WINDOWFRAME); return;
    case SS_GRAYFRAME: FrameSys(dc, rc, COLOR_BTNSHADOW); return;
    case SS_WHITEFRAME: FrameSys(dc, rc, COLOR_WINDOW); return;
    default: break;
  }
  HBRUSH brush = ControlColor(hwnd, dc, CTLCOLOR_STATIC);
  // WM_ERASEBKGND draws nothing, so the background has to be filled here even when no brush comes
  // back.
  if (brush != nullptr)
    FillRect(dc, &rc, brush);
  else
    FillSys(dc, rc, COLOR_BTNFACE);
  if ((style & SS_TYPEMASK) == SS_ICON) {
    // The fill above has already run, so setting a null icon wipes the previous picture.
    if (st.icon != nullptr) DrawIcon(dc, 0, 0, st.icon);
    return;
  }
  FontScope font(dc, st.font);
  DrawLabel(dc, TextOf(hwnd), rc, TextFormat(style), !IsWindowEnabled(hwnd));
}

// An icon static names its icon in its text; it takes the icon's size.
void LoadNamedIcon(HWND hwnd, StaticState& st, const CREATESTRUCT* cs) {
  if (cs == nullptr || cs->lpszName == nullptr) return;
  const HINSTANCE inst = reinterpret_cast<HINSTANCE>(
      static_cast<std::uintptr_t>(GetWindowWord(hwnd, GWW_HINSTANCE)));
  // The instance in the create structure goes first; the window's own instance word stands in when
  // that is null.
  st.icon = LoadIcon(cs->hInstance != nullptr ? cs->hInstance : inst, cs->lpszName);
  // A null instance makes LoadIcon look among the predefined system icons.
  if (st.icon == nullptr) st.icon = LoadIcon(nullptr, cs->lpszName);
  if (st.icon != nullptr)
    SetWindowPos(hwnd, nullptr, 0, 0, 32, 32, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto st = WindowState<StaticState>(hwnd);
  if (!st) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_ICON)
        LoadNamedIcon(hwnd, *st, reinterpret_cast<const CREATESTRUCT*>(lParam));
      return 0;
    case WM_PAINT: Paint(hwnd, wParam, *st); return 0;
    // Claims the erasing as done to avoid a second fill; Paint covers the background of text and
    // icon statics itself.
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_STATIC;
    // Lets the mouse through to the window beneath, so a label does not swallow clicks.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETTEXT: {
      // The text of an icon static was a resource name used at creation, so later changes are
      // accepted but dropped.
      if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_ICON) return TRUE;
      const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case STM_SETICON: {
      // The previous icon goes back to the caller, who can then free or restore it.
      const HICON old = st->icon;
      st->icon = reinterpret_cast<HICON>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(st->icon);
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace user::detail
