// The default handling of messages.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/user/input.h"
#include "platform/user/menu_impl.h"
#include "platform/user/message.h"
#include "platform/user/paint.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

using namespace user::detail;

namespace {

// Answers the messages a window procedure passes on: text, client area, background, cursor,
// activation, position, and the keys and commands of the menus. DefWindowProc is the entry and
// hands each message to a helper or deals with it in place. Window fields are read and written
// under the Sys() mutex, which is let go before messages are sent or anything is drawn. Key
// messages share the task's menuKey, and become WM_SYSCOMMAND for the top window, which comes back
// through DefWindowProc to SysCommand if that window passes it on.
POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam)))};
}

bool IsChildWindow(HWND hwnd) { return (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

LRESULT SetText(HWND hwnd, LPCSTR text) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  w->text = text != nullptr ? text : "";
  // The session is told while the lock is still held, so its copy of a top-level window's text
  // changes together with the window's own.
  if (IsTopLevel(w)) SessionWindowTextLocked(w->hwnd, w->text);
  return TRUE;
}

LRESULT GetText(HWND hwnd, WPARAM cbMax, LPSTR buffer) {
  if (buffer == nullptr || cbMax == 0) return 0;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  // cbMax counts the closing null too: "Hello" with cbMax 4 gives "Hel" and returns 3. The early
  // test for 0 keeps cbMax - 1 from wrapping round.
  const std::size_t n = std::min<std::size_t>(w->text.size(), cbMax - 1);
  std::memcpy(buffer, w->text.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT TextLength(HWND hwnd) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  return w ? static_cast<LRESULT>(w->text.size()) : 0;
}

LRESULT CalcSize(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (lParam == 0) return 0;
  // The rectangle is changed in place. With wParam set it is the first of the three in
  // NCCALCSIZE_PARAMS, otherwise lParam points straight at it.
  RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                   : reinterpret_cast<RECT*>(lParam);
  std::lock_guard lock(Sys().mutex);
  if (Window* w = FindLocked(hwnd)) *r = DefaultClientRect(*w, *r);
  return 0;
}

// Fills the background with the class brush (a brush, or a COLOR_ index
// plus one); nonzero when it was erased.
LRESULT Erase(HWND hwnd, HDC hdc) {
  HBRUSH brush = nullptr;
  RECT client{};
  {
    // The brush and rectangle are copied out under the lock, so that the filling below runs
    // without it.
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return 0;
    brush = w->cls->background;
    client = ClientRectLocked(w);
  }
  if (brush == nullptr) return 0;
  if (hdc == nullptr) return 1;
  const std::uintptr_t v = HandleValue(brush);
  // A small value is no handle but a colour index plus one: 6 stands for system colour 5. The
  // brush made for it belongs to this function and is deleted after the fill.
  if (v >= 1 && v <= static_cast<std::uintptr_t>(COLOR_ENDCOLORS) + 1) {
    HBRUSH solid = CreateSolidBrush(GetSysColor(static_cast<int>(v - 1)));
    if (solid == nullptr) return 0;
    FillRect(hdc, &client, solid);
    DeleteObject(solid);
    return 1;
  }
  return FillRect(hdc, &client, brush) ? 1 : 0;
}

LRESULT SetCursorDefault(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (IsChildWindow(hwnd)) {
    // The parent is asked first. If it answers nonzero it has dealt with the cursor and the child
    // leaves it alone. The parent's own default asks its parent in turn, so the question climbs
    // the chain of child windows.
    if (HWND parent = GetParent(hwnd); parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
      return TRUE;
  }
  // The low word is the hit code, read as signed because HTERROR is negative; the high word is the
  // mouse message.
  const int hit = static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam)));
  const UINT mouse = HIWORD(static_cast<DWORD>(lParam));
  if (hit == HTERROR) {
    if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN || mouse == WM_MBUTTONDOWN)
      MessageBeep(0);
    return FALSE;
  }
  if (hit == HTCLIENT) {
    HCURSOR cursor = HandleFrom<HCURSOR>(GetClassWord(hwnd, GCW_HCURSOR));
    if (cursor == nullptr) return FALSE;
    SetCursor(cursor);
    return TRUE;
  }
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  return FALSE;
}

LRESULT MouseActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (IsChildWindow(hwnd)) {
    if (HWND parent = GetParent(hwnd)) {
      // A nonzero answer from a parent stands; zero means that it had no opinion and the window is
      // activated.
      if (LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
    }
  }
  return MA_ACTIVATE;
}

MINMAXINFO DefaultMinMax() {
  const int fx = GetSystemMetrics(SM_CXFRAME);
  const int fy = GetSystemMetrics(SM_CYFRAME);
  MINMAXINFO mmi;
  // The maximum size covers the screen plus a frame on both sides, and the position moves the
  // frame off its edge. With a 640 x 480 screen and a frame of 4 that is 648 x 488 at (-4, -4).
  mmi.ptMaxSize =
      POINT{GetSystemMetrics(SM_CXSCREEN) + 2 * fx, GetSystemMetrics(SM_CYSCREEN) + 2 * fy};
  mmi.ptMaxPosition = POINT{-fx, -fy};
  mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = mmi.ptMaxSize;
  return mmi;
}

// A resizable window keeps between its minimum and maximum tracking size.
LRESULT PosChanging(HWND hwnd, WINDOWPOS* wp) {
  if (wp == nullptr || (wp->flags & SWP_NOSIZE)) return 0;
  const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  if (!(style & WS_THICKFRAME) || (style & (WS_MINIMIZE | WS_MAXIMIZE))) return 0;
  MINMAXINFO mmi = DefaultMinMax();
  // The window may change the defaults before they are applied.
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  // std::clamp needs a lower bound no greater than the upper one. A window may answer with a
  // maximum below its minimum; the inner max then lets the minimum win.
  wp->cx = std::clamp(wp->cx, mmi.ptMinTrackSize.x,
                      std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
  wp->cy = std::clamp(wp->cy, mmi.ptMinTrackSize.y,
                      std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
  return 0;
}

LRESULT PosChanged(HWND hwnd, const WINDOWPOS* wp) {
  if (wp == nullptr) return 0;
  RECT client{};
  RECT size{};
  {
    // The lock ends before the sends below, whose handlers may call back into code that takes it.
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return 0;
    client = w->client;
    size = ClientRectLocked(w);
  }
  if (!(wp->flags & SWP_NOMOVE)) {
    SendMessage(hwnd, WM_MOVE, 0,
                MAKELPARAM(static_cast<WORD>(client.left), static_cast<WORD>(client.top)));
  }
  if (!(wp->flags & SWP_NOSIZE)) {
    const WPARAM kind = IsIconic(hwnd)   ? SIZE_MINIMIZED
                        : IsZoomed(hwnd) ? SIZE_MAXIMIZED
                                         : SIZE_RESTORED;
    SendMessage(hwnd, WM_SIZE, kind,
                MAKELPARAM(static_cast<WORD>(size.right), static_cast<WORD>(size.bottom)));
  }
  return 0;
}

// Alt or F10 pressed and released with no other key between opens the
// menu bar; Alt+F4 closes the window.
void SetMenuKey(UINT vk) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  me.menuKey = vk;
}

// Tells whether vk is still the key remembered by SetMenuKey, and forgets it either way, so that
// one press opens the menu once at most.
bool TakeMenuKey(UINT vk) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  const bool alone = me.menuKey == vk;
  me.menuKey = 0;
  return alone;
}

LRESULT SysKeyDown(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // Bit 30 says that the key was already down. Without this test, holding Alt would arm the menu
  // again after another key had cleared it.
  const bool repeat = (lParam & (LPARAM{1} << 30)) != 0;
  if (wParam == VK_MENU || wParam == VK_F10) {
    if (!repeat) SetMenuKey(static_cast<UINT>(wParam));
    return 0;
  }
  // Another key came in between, so releasing Alt no longer opens the menu. Bit 29 below says that
  // Alt is held.
  SetMenuKey(0);
  if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29))) SendMessage(TopWindowOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
  return 0;
}

LRESULT SysKeyUp(HWND hwnd, WPARAM wParam) {
  if ((wParam == VK_MENU || wParam == VK_F10) && TakeMenuKey(static_cast<UINT>(wParam)))
    SendMessage(TopWindowOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
  return 0;
}

// Alt and a character: the bar's item of that mnemonic, or (a space) the
// system menu.
LRESULT SysChar(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (lParam & (LPARAM{1} << 29)) SendMessage(TopWindowOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, static_cast<BYTE>(wParam));
  return 0;
}

LRESULT SysCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // The low four bits of a system command carry extra data and are masked off to find the command.
  // SC_MOUSEMENU passes them on to MenuByMouse.
  switch (wParam & 0xFFF0) {
    case SC_KEYMENU: MenuByKey(hwnd, static_cast<char>(LOWORD(static_cast<DWORD>(lParam)))); break;
    case SC_MOUSEMENU: MenuByMouse(hwnd, static_cast<int>(wParam & 0x0F), PointOf(lParam)); break;
    case SC_MOVE: MoveOrSizeByKeys(hwnd, false); break;
    case SC_SIZE: MoveOrSizeByKeys(hwnd, true); break;
    case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
    default: break;
  }
  return 0;
}

}  // namespace

// Climbs while the window is a child and has a parent; a window that is no child comes back
// unchanged.
HWND user::detail::TopWindowOf(HWND hwnd) {
  while (IsChildWindow(hwnd) && GetParent(hwnd)) hwnd = GetParent(hwnd);
  return hwnd;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // A name may be a resource number in place of a pointer, which must not be read as text.
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName))
        SetText(hwnd, cs->lpszName);
      return TRUE;
    }
    case WM_NCCALCSIZE: return CalcSize(hwnd, wParam, lParam);
    case WM_NCHITTEST: return DefaultHitTest(hwnd, PointOf(lParam));
    case WM_SETTEXT: {
      const LRESULT set = SetText(hwnd, reinterpret_cast<LPCSTR>(lParam));
      SyncDisplayBackend();
      // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be there; a plain
      // border has no title to redraw.
      if ((GetWindowLong(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) PaintNonClient(hwnd);
      return set;
    }
    case WM_NCPAINT: PaintNonClient(hwnd); return 0;
    case WM_NCLBUTTONDOWN: return NcButtonDown(hwnd, wParam, PointOf(lParam));
    case WM_NCLBUTTONDBLCLK: return NcButtonDblClk(hwnd, wParam, PointOf(lParam));
    case WM_GETTEXT: return GetText(hwnd, wParam, reinterpret_cast<LPSTR>(lParam));
    case WM_GETTEXTLENGTH: return TextLength(hwnd);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair marks the window as painted. Without it WM_PAINT would keep coming back.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return Erase(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_SETCURSOR: return SetCursorDefault(hwnd, wParam, lParam);
    case WM_MOUSEACTIVATE: return MouseActivate(hwnd, wParam, lParam);
    case WM_ACTIVATE:
      // The focus is taken when the window becomes active and the high word of lParam is zero.
      if (LOWORD(static_cast<DWORD>(wParam)) != WA_INACTIVE &&
          HIWORD(static_cast<DWORD>(lParam)) == 0)
        SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE: {
      {
        // The flag is stored before the frame is painted, and the block ends the lock ahead of the
        // painting.
        std::lock_guard lock(Sys().mutex);
        if (Window* w = FindLocked(hwnd)) w->ncActive = wParam != 0;
      }
      PaintNonClient(hwnd);
      return TRUE;
    }
    case WM_WINDOWPOSCHANGING: return PosChanging(hwnd, reinterpret_cast<WINDOWPOS*>(lParam));
    case WM_WINDOWPOSCHANGED: return PosChanged(hwnd, reinterpret_cast<const WINDOWPOS*>(lParam));
    case WM_SYSCOMMAND: return SysCommand(hwnd, wParam, lParam);
    case WM_SYSKEYDOWN: return SysKeyDown(hwnd, wParam, lParam);
    // An ordinary key also spoils a pending Alt or F10.
    case WM_KEYDOWN: SetMenuKey(0); return 0;
    case WM_SYSKEYUP: return SysKeyUp(hwnd, wParam);
    case WM_SYSCHAR: return SysChar(hwnd, wParam, lParam);
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN: return TRUE;
    default: return 0;
  }
}
