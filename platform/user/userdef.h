// The window system's types and constants, with the numbers of the
// platform the suite was written for: messages, window and class styles,
// the structures that messages carry, and the procedure types.
#pragma once

#include <cstdint>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

// ---------------------------------------------------------------- procedures

using WNDPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// wParam the timer id, dwTime the tick count when it was called.
using TIMERPROC = void (*)(HWND hwnd, UINT msg, UINT idTimer, DWORD dwTime);
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM lParam);

// A resource or atom given by number in place of a name.
inline LPCSTR MAKEINTRESOURCE(UINT id) {
  // The WORD cast drops the upper bits, so the result is below 0x10000 and passes IS_INTRESOURCE:
  // 0x12345 becomes 0x2345. The pointer carries a number and must not be read through.
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline LPCSTR MAKEINTATOM(ATOM atom) { return MAKEINTRESOURCE(atom); }
// TRUE when a name argument is a number (below 0x10000) rather than a text.
inline bool IS_INTRESOURCE(LPCSTR p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

// ---------------------------------------------------------------- structures

struct MSG {
  // Null for a message that belongs to no window, such as WM_TIMER from a windowless timer.
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  // Often carries an address; for WM_TIMER it is the timer procedure, so it must not be cut to 32
  // bits on a 64-bit build.
  LPARAM lParam = 0;
  DWORD time = 0;  // tick count
  POINT pt;        // cursor position, screen coordinates
};
using LPMSG = MSG*;

// Describes a class for registration. Its style field takes CS_ bits, not the WS_ bits of a single
// window.
struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  // These bytes are reserved for each window of the class and reached by offsets from 0 up,
  // whereas cbClsExtra bytes are shared by the whole class.
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  // The added 1 keeps COLOR_SCROLLBAR, which is 0, apart from a null brush; COLOR_WINDOW is passed
  // as 6.
  HBRUSH hbrBackground = nullptr;  // a brush, or a COLOR_ index + 1
  LPCSTR lpszMenuName = nullptr;
  // Can be a text or an atom packed by MAKEINTATOM, so test with IS_INTRESOURCE before reading
  // characters.
  LPCSTR lpszClassName = nullptr;
};

// WM_CREATE carries its address in lParam. The size and position members run cy, cx, y, x, so
// filling them by position in the usual x, y order would swap them.
struct CREATESTRUCT {
  // The creator's private pointer, handed on for the window procedure to interpret.
  LPVOID lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  // LONG is signed, so a style with WS_POPUP is negative here; test bits with & rather than
  // comparing sizes.
  LONG style = 0;
  // May be a resource number rather than a text: an icon static passes it directly to LoadIcon.
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// Filled when painting begins and handed back when it ends; the device context is meant for use
// between those two calls.
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;  // TRUE when the background was not erased
  RECT rcPaint;         // client coordinates
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[16] = {};
};

// Travels with WM_WINDOWPOSCHANGING, where the receiver may still alter the values, and with
// WM_WINDOWPOSCHANGED, where they report what was done.
struct WINDOWPOS {
  HWND hwnd = nullptr;
  // Either a window to be placed behind or one of the special values such as HWND_TOP and
  // HWND_BOTTOM.
  HWND hwndInsertAfter = nullptr;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  // SWP_ bits, which decide whether the other members count: with SWP_NOMOVE, x and y mean
  // nothing.
  UINT flags = 0;
};

// Sent with WM_GETMINMAXINFO already holding defaults; a window changes just the members it wants
// to limit.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  // The track sizes bound what the user can reach by dragging the border, apart from the maximised
  // size above.
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// A window's placement: its show state, minimised and maximised positions
// and normal rectangle. length is the structure's size, set by the caller.
struct WINDOWPLACEMENT {
  // Preset here, but code that clears the structure afterwards has to set it again.
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  // One of the SW_ values, not a style bit.
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
// Without this flag the minimised position in the structure is not applied.
inline constexpr UINT WPF_SETMINPOSITION = 0x0001;
// Makes the next restore of a minimised window lead to the maximised state, even if it was not
// maximised before.
inline constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

// WM_NCCALCSIZE with wParam TRUE: rgrc[0] the new window rectangle, to be
// turned into the new client rectangle.
struct NCCALCSIZE_PARAMS {
  // On entry [1] holds the old window rectangle and [2] the old client rectangle, so the new
  // client area can be worked out and old pixels kept.
  RECT rgrc[3];
  WINDOWPOS* lppos = nullptr;
};

// ---------------------------------------------------------------- messages

inline constexpr UINT WM_NULL = 0x0000;
// Arrives while the creating call is still running; an answer of -1 makes that creation fail.
inline constexpr UINT WM_CREATE = 0x0001;
// The child windows still exist at this point, unlike at WM_NCDESTROY, which is the place to free
// state kept for the window.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
// wParam names the window that is losing the focus; for WM_KILLFOCUS it names the one gaining it.
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
// Produced while part of the window is invalid, so a handler that does not validate that part will
// keep receiving it.
inline constexpr UINT WM_PAINT = 0x000F;
// A request, not a fact: a window can ask the user and simply return to stay open.
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
// Ends a message loop by making GetMessage return 0; it is not dispatched to a window procedure.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_QUERYOPEN = 0x0013;
// A nonzero answer means that the background is done. StaticProc answers 1 without drawing,
// because its painting does the fill.
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_CTLCOLOR = 0x0019;
inline constexpr UINT WM_WININICHANGE = 0x001A;
inline constexpr UINT WM_DEVMODECHANGE = 0x001B;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_FONTCHANGE = 0x001D;
inline constexpr UINT WM_TIMECHANGE = 0x001E;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_CHILDACTIVATE = 0x0022;
inline constexpr UINT WM_QUEUESYNC = 0x0023;
// Can arrive before WM_NCCREATE, so a procedure must cope with having no state of its own yet.
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_PAINTICON = 0x0026;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_SPOOLERSTATUS = 0x002A;
inline constexpr UINT WM_DRAWITEM = 0x002B;
// The size is asked for before WM_DRAWITEM draws an item, so drawing cannot be relied on to set it
// up.
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_DELETEITEM = 0x002D;
inline constexpr UINT WM_VKEYTOITEM = 0x002E;
inline constexpr UINT WM_CHARTOITEM = 0x002F;
// wParam is the font and a nonzero lParam asks for a redraw. The sender still owns the font and
// must keep it alive while the control uses it.
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_COMPAREITEM = 0x0039;
inline constexpr UINT WM_COMPACTING = 0x0041;
inline constexpr UINT WM_COMMNOTIFY = 0x0044;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_POWER = 0x0048;
// Comes before WM_CREATE, and an answer of FALSE stops the creation.
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
// The HT code given in answer decides whether the mouse event goes on as a client message or as a
// WM_NC one.
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
// Each of these non-client mouse messages lies 0x160 below its client twin: 0x00A1 + 0x160 is
// 0x0201, WM_LBUTTONDOWN.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_NCMBUTTONUP = 0x00A8;
inline constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
// Shares its number with WM_KEYDOWN: it marks the start of a filter range, so the two cannot both
// be cases of one switch.
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// Comes from translating a key press, so a loop that skips TranslateMessage gets key messages but
// no characters.
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_DEADCHAR = 0x0103;
// The system forms lie 4 above the plain ones: WM_KEYDOWN 0x0100 becomes 0x0104, and WM_CHAR
// 0x0102 becomes 0x0106.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSDEADCHAR = 0x0107;
inline constexpr UINT WM_KEYLAST = 0x0108;
// A TRUE answer leaves the first focus to the dialog; FALSE says that the procedure has set it
// itself.
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
// wParam is the timer id and lParam the procedure or null. It is made when the queue is read, so
// several missed periods show up as one message.
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MENUSELECT = 0x011F;
inline constexpr UINT WM_MENUCHAR = 0x0120;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// Takes the place of the second button press, and reaches just those windows whose class has
// CS_DBLCLKS.
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
// The buttons follow in groups of three, down, up and double click, starting at 0x0201, 0x0204 and
// 0x0207.
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// Same number as WM_MBUTTONDBLCLK; the upper end of the mouse range is included.
inline constexpr UINT WM_MOUSELAST = 0x0209;
// Tells a parent about its child's creation, destruction or a click in it; WS_EX_NOPARENTNOTIFY on
// the child holds it back.
inline constexpr UINT WM_PARENTNOTIFY = 0x0210;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
inline constexpr UINT WM_MDICREATE = 0x0220;
inline constexpr UINT WM_MDIDESTROY = 0x0221;
inline constexpr UINT WM_MDIACTIVATE = 0x0222;
inline constexpr UINT WM_MDIRESTORE = 0x0223;
inline constexpr UINT WM_MDINEXT = 0x0224;
inline constexpr UINT WM_MDIMAXIMIZE = 0x0225;
inline constexpr UINT WM_MDITILE = 0x0226;
inline constexpr UINT WM_MDICASCADE = 0x0227;
inline constexpr UINT WM_MDIICONARRANGE = 0x0228;
inline constexpr UINT WM_MDIGETACTIVE = 0x0229;
// The numbers are hexadecimal, so a gap lies between 0x0229 and 0x0230.
inline constexpr UINT WM_MDISETMENU = 0x0230;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_UNDO = 0x0304;
// Asks the clipboard owner for data it promised but did not supply, so the owner has to stay able
// to produce it.
inline constexpr UINT WM_RENDERFORMAT = 0x0305;
inline constexpr UINT WM_RENDERALLFORMATS = 0x0306;
inline constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;
inline constexpr UINT WM_DRAWCLIPBOARD = 0x0308;
inline constexpr UINT WM_PAINTCLIPBOARD = 0x0309;
inline constexpr UINT WM_VSCROLLCLIPBOARD = 0x030A;
inline constexpr UINT WM_SIZECLIPBOARD = 0x030B;
inline constexpr UINT WM_ASKCBFORMATNAME = 0x030C;
inline constexpr UINT WM_CHANGECBCHAIN = 0x030D;
inline constexpr UINT WM_HSCROLLCLIPBOARD = 0x030E;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTEISCHANGING = 0x0310;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
// From here a window class may give numbers its own meaning, so the same value can mean different
// things to different classes.
inline constexpr UINT WM_USER = 0x0400;

// Registered window messages (RegisterWindowMessage) lie in this range.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
// Included in the range, which therefore holds 0x4000, or 16384, numbers.
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;

// WM_ACTIVATE states.
inline constexpr UINT WA_INACTIVE = 0;
inline constexpr UINT WA_ACTIVE = 1;
// Also nonzero, so a test for becoming active should compare with WA_INACTIVE rather than with
// WA_ACTIVE.
inline constexpr UINT WA_CLICKACTIVE = 2;

// WM_MOUSEACTIVATE answers.
inline constexpr int MA_ACTIVATE = 1;
// The EAT forms drop the click that caused the activation; the window does not see it as a button
// message.
inline constexpr int MA_ACTIVATEANDEAT = 2;
inline constexpr int MA_NOACTIVATE = 3;
inline constexpr int MA_NOACTIVATEANDEAT = 4;

// WM_SIZE kinds.
inline constexpr UINT SIZE_RESTORED = 0;
inline constexpr UINT SIZE_MINIMIZED = 1;
inline constexpr UINT SIZE_MAXIMIZED = 2;
// This and SIZE_MAXHIDE tell pop-up windows about another window being maximised or restored;
// their own size has not changed.
inline constexpr UINT SIZE_MAXSHOW = 3;
inline constexpr UINT SIZE_MAXHIDE = 4;

// WM_NCHITTEST answers.
inline constexpr int HTERROR = -2;
// Passes the question on to the window beneath, as StaticProc does. It is negative, so keep the
// answer in a signed type.
inline constexpr int HTTRANSPARENT = -1;
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTSYSMENU = 3;
inline constexpr int HTGROWBOX = 4;
inline constexpr int HTSIZE = HTGROWBOX;
inline constexpr int HTMENU = 5;
inline constexpr int HTHSCROLL = 6;
inline constexpr int HTVSCROLL = 7;
inline constexpr int HTREDUCE = 8;
inline constexpr int HTMINBUTTON = HTREDUCE;
inline constexpr int HTZOOM = 9;
inline constexpr int HTMAXBUTTON = HTZOOM;
// The eight sizing borders run without a gap from 10 to 17, so a range check from HTLEFT to
// HTBOTTOMRIGHT finds them.
inline constexpr int HTLEFT = 10;
inline constexpr int HTRIGHT = 11;
inline constexpr int HTTOP = 12;
inline constexpr int HTTOPLEFT = 13;
inline constexpr int HTTOPRIGHT = 14;
inline constexpr int HTBOTTOM = 15;
inline constexpr int HTBOTTOMLEFT = 16;
inline constexpr int HTBOTTOMRIGHT = 17;
inline constexpr int HTBORDER = 18;

// WM_SYSCOMMAND commands (the low four bits are the system's own).
inline constexpr UINT SC_SIZE = 0xF000;
// Commands step by 0x10, so mask wParam with 0xFFF0 before comparing: 0xF012 & 0xFFF0 gives
// 0xF010.
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_ICON = SC_MINIMIZE;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_ZOOM = SC_MAXIMIZE;
inline constexpr UINT SC_NEXTWINDOW = 0xF040;
inline constexpr UINT SC_PREVWINDOW = 0xF050;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_VSCROLL = 0xF070;
inline constexpr UINT SC_HSCROLL = 0xF080;
inline constexpr UINT SC_MOUSEMENU = 0xF090;
inline constexpr UINT SC_KEYMENU = 0xF100;
inline constexpr UINT SC_ARRANGE = 0xF110;
inline constexpr UINT SC_RESTORE = 0xF120;
inline constexpr UINT SC_TASKLIST = 0xF130;
inline constexpr UINT SC_SCREENSAVE = 0xF140;
inline constexpr UINT SC_HOTKEY = 0xF150;

// ---------------------------------------------------------------- styles

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is 0 and cannot be tested with &; a window is overlapped when neither this bit nor
// WS_CHILD is set.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits together, so compare (style & WS_CAPTION) == WS_CAPTION; a window with just WS_BORDER
// also gives a nonzero result.
inline constexpr DWORD WS_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
// Same bit as WS_GROUP, just as WS_MAXIMIZEBOX shares WS_TABSTOP. A control in a dialog reads the
// bit one way and a framed window the other.
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_TILED = WS_OVERLAPPED;
inline constexpr DWORD WS_ICONIC = WS_MINIMIZE;
inline constexpr DWORD WS_SIZEBOX = WS_THICKFRAME;
// The parts add up to 0x00CF0000.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_TILEDWINDOW = WS_OVERLAPPEDWINDOW;
inline constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
inline constexpr DWORD WS_CHILDWINDOW = WS_CHILD;

inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;

inline constexpr UINT CS_VREDRAW = 0x0001;
// Redraws the whole client area when the width changes, where otherwise just the newly uncovered
// part would need painting.
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_KEYCVTWINDOW = 0x0004;
inline constexpr UINT CS_DBLCLKS = 0x0008;
// A private device context keeps its settings between uses; CS_CLASSDC shares one among the
// windows of a class.
inline constexpr UINT CS_OWNDC = 0x0020;
inline constexpr UINT CS_CLASSDC = 0x0040;
inline constexpr UINT CS_PARENTDC = 0x0080;
inline constexpr UINT CS_NOKEYCVT = 0x0100;
inline constexpr UINT CS_NOCLOSE = 0x0200;
inline constexpr UINT CS_SAVEBITS = 0x0800;
inline constexpr UINT CS_BYTEALIGNCLIENT = 0x1000;
inline constexpr UINT CS_BYTEALIGNWINDOW = 0x2000;
inline constexpr UINT CS_GLOBALCLASS = 0x4000;

// The x or cx of CreateWindow that asks for a default position or size
// (the original's 16-bit 0x8000).
inline constexpr int CW_USEDEFAULT = -32768;

// ---------------------------------------------------------------- indexes and commands

// GetWindowWord / GetWindowLong; offsets 0 and up address the extra bytes.
inline constexpr int GWL_WNDPROC = -4;
// Negative indexes address the window's own fields and so cannot collide with extra bytes.
inline constexpr int GWW_HINSTANCE = -6;
inline constexpr int GWW_HWNDPARENT = -8;
inline constexpr int GWW_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
// The pointer-sized forms (GetWindowLongPtr).
inline constexpr int GWLP_WNDPROC = -4;
// These equal the GWW_ indexes, so the choice of function, not the number, sets how wide a value
// is read.
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;

// GetClassWord / GetClassLong; offsets 0 and up address the extra bytes.
inline constexpr int GCL_MENUNAME = -8;
// Class values are shared, so a change affects existing windows of the class as well as new ones.
inline constexpr int GCW_HBRBACKGROUND = -10;
inline constexpr int GCW_HCURSOR = -12;
inline constexpr int GCW_HICON = -14;
inline constexpr int GCW_HMODULE = -16;
inline constexpr int GCW_CBWNDEXTRA = -18;
inline constexpr int GCW_CBCLSEXTRA = -20;
inline constexpr int GCL_WNDPROC = -24;
inline constexpr int GCW_STYLE = -26;
inline constexpr int GCW_ATOM = -32;

// GetWindow.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
// An owner is not a parent: an owned window stays above its owner but is not clipped to it.
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = SW_SHOWNORMAL;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = SW_SHOWMAXIMIZED;
// The forms without activation leave the active window alone, as SW_SHOWMINNOACTIVE and SW_SHOWNA
// also do.
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// The NO bits tell the call to ignore arguments. LoadNamedIcon combines 0x0002, 0x0004 and 0x0010
// into 0x0016, so its zero position has no effect.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
// Makes the frame be worked out anew even at the same size, which is needed after changing border
// styles.
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_DRAWFRAME = SWP_FRAMECHANGED;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr UINT SWP_NOREPOSITION = SWP_NOOWNERZORDER;

// Special window handles.
inline const HWND HWND_DESKTOP = nullptr;
inline const HWND HWND_BROADCAST = HandleFrom<HWND>(0xFFFF);
// The same null value as HWND_DESKTOP; the argument it is passed to decides which meaning applies.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = HandleFrom<HWND>(1);
// Minus one at full pointer width, so it differs from HWND_BROADCAST, which is 0xFFFF.
inline const HWND HWND_TOPMOST = HandleFrom<HWND>(static_cast<std::uintptr_t>(-1));
inline const HWND HWND_NOTOPMOST = HandleFrom<HWND>(static_cast<std::uintptr_t>(-2));

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0x0000;
// Without this bit the message stays waiting; for a due timer, TakeDueTimerLocked then leaves the
// due time as it was.
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// Hooks.
inline constexpr int WH_MSGFILTER = -1;
inline constexpr int WH_JOURNALRECORD = 0;
inline constexpr int WH_JOURNALPLAYBACK = 1;
inline constexpr int WH_KEYBOARD = 2;
inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int WH_CALLWNDPROC = 4;
inline constexpr int WH_CBT = 5;
inline constexpr int WH_SYSMSGFILTER = 6;
inline constexpr int WH_MOUSE = 7;
inline constexpr int WH_HARDWARE = 8;
inline constexpr int WH_DEBUG = 9;
inline constexpr int WH_SHELL = 10;
// A hook procedure acts on codes from 0 up and passes negative ones straight to the next hook.
inline constexpr int HC_ACTION = 0;

// Message-filter codes: which modal loop calls the WH_MSGFILTER hook.
inline constexpr int MSGF_DIALOGBOX = 0;
inline constexpr int MSGF_MESSAGEBOX = 1;
inline constexpr int MSGF_MENU = 2;
inline constexpr int MSGF_MOVE = 3;
inline constexpr int MSGF_SIZE = 4;
inline constexpr int MSGF_SCROLLBAR = 5;
inline constexpr int MSGF_NEXTWINDOW = 6;
inline constexpr int MSGF_MAINLOOP = 8;
// Codes from here on are free for an application's own modal loops.
inline constexpr int MSGF_USER = 4096;

// ---------------------------------------------------------------- input

// Key and button states in mouse messages' wParam.
inline constexpr UINT MK_LBUTTON = 0x0001;
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
// The bits can occur together, so test them with &: a left drag with Shift held gives 0x0005.
inline constexpr UINT MK_MBUTTON = 0x0010;

// Virtual keys; letters and digits are their upper-case characters.
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_CANCEL = 0x03;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_CLEAR = 0x0C;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
// The Alt key.
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_PAUSE = 0x13;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_SELECT = 0x29;
inline constexpr UINT VK_PRINT = 0x2A;
inline constexpr UINT VK_EXECUTE = 0x2B;
inline constexpr UINT VK_SNAPSHOT = 0x2C;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_HELP = 0x2F;
// Keypad digits have codes of their own: keypad 5 is 0x60 + 5 = 0x65, while the 5 of the main row
// is 0x35.
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_NUMPAD1 = 0x61;
inline constexpr UINT VK_NUMPAD2 = 0x62;
inline constexpr UINT VK_NUMPAD3 = 0x63;
inline constexpr UINT VK_NUMPAD4 = 0x64;
inline constexpr UINT VK_NUMPAD5 = 0x65;
inline constexpr UINT VK_NUMPAD6 = 0x66;
inline constexpr UINT VK_NUMPAD7 = 0x67;
inline constexpr UINT VK_NUMPAD8 = 0x68;
inline constexpr UINT VK_NUMPAD9 = 0x69;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SEPARATOR = 0x6C;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F3 = 0x72;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F5 = 0x74;
inline constexpr UINT VK_F6 = 0x75;
inline constexpr UINT VK_F7 = 0x76;
inline constexpr UINT VK_F8 = 0x77;
inline constexpr UINT VK_F9 = 0x78;
// Arrives as WM_SYSKEYDOWN even without Alt, because it activates the menu bar.
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F11 = 0x7A;
inline constexpr UINT VK_F12 = 0x7B;
inline constexpr UINT VK_NUMLOCK = 0x90;
inline constexpr UINT VK_SCROLL = 0x91;

// ---------------------------------------------------------------- system colours

inline constexpr int COLOR_SCROLLBAR = 0;
// These indexes pick entries of the table in GetSysColor by position, so both must keep the same
// order.
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
// The last valid index, not a count: GetSysColor sizes its table with 1 added, giving 21 entries.
inline constexpr int COLOR_ENDCOLORS = COLOR_BTNHIGHLIGHT;

// ---------------------------------------------------------------- system metrics

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
// Grows with the display: 20 at 96 dots per inch and 25 at 120.
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CYVTHUMB = 9;
inline constexpr int SM_CXHTHUMB = 10;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
// The screen height less one caption: a 600 pixel screen at 96 dots per inch gives 580.
inline constexpr int SM_CYFULLSCREEN = 17;
// GetSystemMetrics has no case for this index, so it answers 0.
inline constexpr int SM_CYKANJIWINDOW = 18;
inline constexpr int SM_MOUSEPRESENT = 19;
// The height of the arrow on a vertical bar, whereas SM_CXVSCROLL is the width of the bar.
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_DEBUG = 22;
inline constexpr int SM_SWAPBUTTON = 23;
inline constexpr int SM_RESERVED1 = 24;
inline constexpr int SM_RESERVED2 = 25;
inline constexpr int SM_RESERVED3 = 26;
inline constexpr int SM_RESERVED4 = 27;
inline constexpr int SM_CXMIN = 28;
inline constexpr int SM_CYMIN = 29;
inline constexpr int SM_CXSIZE = 30;
inline constexpr int SM_CYSIZE = 31;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXICONSPACING = 38;
inline constexpr int SM_CYICONSPACING = 39;
inline constexpr int SM_MENUDROPALIGNMENT = 40;
inline constexpr int SM_PENWINDOWS = 41;
inline constexpr int SM_DBCSENABLED = 42;
// One past the last index, so it serves as a count and is not itself a metric.
inline constexpr int SM_CMETRICS = 43;

// ---------------------------------------------------------------- control notifications

// The high word of a control's WM_COMMAND lParam.
inline constexpr UINT BN_CLICKED = 0;
// Codes repeat between kinds of control: 1 is also LBN_SELCHANGE and CBN_SELCHANGE, so check the
// control's id before the code.
inline constexpr UINT BN_PAINT = 1;
inline constexpr UINT BN_HILITE = 2;
inline constexpr UINT BN_UNHILITE = 3;
inline constexpr UINT BN_DISABLE = 4;
inline constexpr UINT BN_DOUBLECLICKED = 5;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
// Sent before the changed text is shown, and EN_CHANGE afterwards, although the numbers suggest
// the reverse order.
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_ERRSPACE = 0x0500;
inline constexpr UINT EN_MAXTEXT = 0x0501;
inline constexpr UINT EN_HSCROLL = 0x0601;
inline constexpr UINT EN_VSCROLL = 0x0602;
// Minus two cut to 16 bits is 0xFFFE, which matches what a high word can hold; an uncut value
// would not compare equal.
inline constexpr UINT LBN_ERRSPACE = static_cast<UINT>(-2) & 0xFFFF;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;
inline constexpr UINT LBN_SELCANCEL = 3;
inline constexpr UINT LBN_SETFOCUS = 4;
inline constexpr UINT LBN_KILLFOCUS = 5;
inline constexpr UINT CBN_ERRSPACE = static_cast<UINT>(-1) & 0xFFFF;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DBLCLK = 2;
// The focus codes of a combo box are one lower than those of a list box, so the two sets cannot be
// swapped.
inline constexpr UINT CBN_SETFOCUS = 3;
inline constexpr UINT CBN_KILLFOCUS = 4;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_EDITUPDATE = 6;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;
inline constexpr UINT CBN_SELENDOK = 9;
// Tells that the list closed without the choice being accepted, so a handler should drop a
// selection it had noted for the time being.
inline constexpr UINT CBN_SELENDCANCEL = 10;
