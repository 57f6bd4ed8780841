// Window classes and windows: creation and destruction, the tree of
// parents, owners and children, Z-order, styles, window words and longs,
// properties, position and size, visibility and enabling, text, and the
// search and enumeration of the process's windows.
//
// Window handles are unique in the user session: the low 16 bits are the
// window's local part (what a message that packs a handle into 16 bits
// carries, as WM_COMMAND does for its control), the bits above it name the
// process. Every call accepts the full handle or the local part alone for
// a window of this process. A window belongs to the task that created it;
// its procedure runs in that task.
#pragma once

#include <vector>

#include "platform/user/userdef.h"

// ---------------------------------------------------------------- classes

// A class is local to its instance unless its style has CS_GLOBALCLASS;
// names compare without regard to case. 0 when the name is taken (by a
// class of the same instance, or by a global class for a global one), when
// the procedure or name is missing, or the extra byte counts are negative
// or above 4096.
ATOM RegisterClass(const WNDCLASS* lpWndClass);
// FALSE while windows of the class exist or when there is no such class.
BOOL UnregisterClass(LPCSTR lpszClassName, HINSTANCE hInstance);
// The class CreateWindow would use for that name and instance: the
// instance's own, then a global one. FALSE when there is none.
BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR lpszClassName, WNDCLASS* lpWndClass);
// The class name of the window (at most nMaxCount - 1 characters and a
// zero); the characters copied, 0 for an invalid window.
int GetClassName(HWND hwnd, LPSTR lpszClassName, int nMaxCount);
// GCW_ indexes, or an offset into the class's extra bytes; 0 for a bad
// index. Handles are read and written as their 16-bit values.
WORD GetClassWord(HWND hwnd, int nIndex);
WORD SetClassWord(HWND hwnd, int nIndex, WORD wNewWord);  // the previous value
LONG GetClassLong(HWND hwnd, int nIndex);
LONG SetClassLong(HWND hwnd, int nIndex, LONG lNewLong);

// ---------------------------------------------------------------- creation

// Sends WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, then WM_SIZE and WM_MOVE,
// tells the parent (WM_PARENTNOTIFY) and, for WS_VISIBLE, shows the
// window. NULL when the class is unknown, a child has no valid parent,
// WM_NCCREATE answers FALSE or WM_CREATE -1 (the window is destroyed
// again), or no handle is left.
// hwndParent of a top-level window makes its owner (that window's
// top-level ancestor).
HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hwndParent, HMENU hMenu,
                    HINSTANCE hInstance, LPVOID lpParam);
HWND CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hwndParent, HMENU hMenu, HINSTANCE hInstance,
                  LPVOID lpParam);
// Destroys the window: the windows it owns first, then it is hidden and
// gives up activation, focus and capture; WM_DESTROY goes to it and then
// to its children (parents first), WM_NCDESTROY to its children and then
// to it (children first); its timers end. FALSE for an invalid window, one
// that is already being destroyed, the desktop, or a window of another
// task.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// ---------------------------------------------------------------- procedures

// Calls a window procedure; lpPrevWndFunc may be a value that
// GetWindowLong(GWL_WNDPROC) answered.
LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The default handling of every message (defwnd.cpp).
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// GWW_ indexes or offsets into the window's extra bytes (offset + size
// within cbWndExtra); 0 for a bad index or window.
WORD GetWindowWord(HWND hwnd, int nIndex);
WORD SetWindowWord(HWND hwnd, int nIndex, WORD wNewWord);
// GWL_STYLE, GWL_EXSTYLE, GWL_WNDPROC or an offset. A procedure does not
// fit 32 bits here: GWL_WNDPROC answers and takes a small id that stands
// for it (CallWindowProc accepts the id cast to WNDPROC), so that the
// original's subclassing code works unchanged.
LONG GetWindowLong(HWND hwnd, int nIndex);
LONG SetWindowLong(HWND hwnd, int nIndex, LONG lNewLong);
// The pointer-sized forms: GWLP_WNDPROC with the procedure itself, the
// other GWL/GWLP indexes, or an offset of a pointer-sized slot.
using LONG_PTR = std::intptr_t;
LONG_PTR GetWindowLongPtr(HWND hwnd, int nIndex);
LONG_PTR SetWindowLongPtr(HWND hwnd, int nIndex, LONG_PTR lNewLong);

// ---------------------------------------------------------------- properties

// Names compare without regard to case; a name below 0x10000 is an atom.
// FALSE for an invalid window or a NULL name.
BOOL SetProp(HWND hwnd, LPCSTR lpszString, HANDLE hData);
HANDLE GetProp(HWND hwnd, LPCSTR lpszString);     // NULL when absent
HANDLE RemoveProp(HWND hwnd, LPCSTR lpszString);  // the data, NULL when absent

// ---------------------------------------------------------------- the tree

HWND GetDesktopWindow();
// A child's parent, a top-level window's owner (NULL when none).
HWND GetParent(HWND hwnd);
// GW_ relations: siblings in Z-order (topmost first), the owner, the
// topmost child. NULL when there is none.
HWND GetWindow(HWND hwnd, UINT uCmd);
BOOL IsChild(HWND hwndParent, HWND hwnd);  // hwnd lies somewhere inside hwndParent
HTASK GetWindowTask(HWND hwnd);

// ---------------------------------------------------------------- state

// Sends WM_ENABLE when the state changes; disabling takes the focus away
// from the window and its children. TRUE when it was disabled before.
// While the window is held disabled (user::HoldDisabled) the call only
// says what the window becomes when the last hold goes.
BOOL EnableWindow(HWND hwnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hwnd);
// SW_ commands; sends WM_SHOWWINDOW when the visibility changes and moves
// the activation as the command says. TRUE when it was visible before.
BOOL ShowWindow(HWND hwnd, int nCmdShow);
// The window and every ancestor are visible.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);

// ---------------------------------------------------------------- position

// Sends WM_WINDOWPOSCHANGING (whose WINDOWPOS the window may change),
// WM_NCCALCSIZE, then WM_WINDOWPOSCHANGED, which DefWindowProc turns into
// WM_MOVE and WM_SIZE. The uncovered parts of the windows below and the
// new parts of the window are invalidated (all of it when it moved, or
// grew under CS_HREDRAW/CS_VREDRAW), unless SWP_NOREDRAW.
BOOL SetWindowPos(HWND hwnd, HWND hwndInsertAfter, int x, int y, int cx, int cy, UINT fuFlags);
BOOL MoveWindow(HWND hwnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);
BOOL BringWindowToTop(HWND hwnd);
// Makes a top-level window the active one at the top of the Z-order; with
// fRestore a minimized window is restored first. Another program's window
// is switched to by its owner. Nothing for a window that does not exist.
void SwitchToThisWindow(HWND hwnd, BOOL fRestore);
// Screen coordinates of the whole window; client coordinates of the client
// area (left and top 0). FALSE for an invalid window.
BOOL GetWindowRect(HWND hwnd, RECT* lprc);
BOOL GetClientRect(HWND hwnd, RECT* lprc);
void ClientToScreen(HWND hwnd, POINT* lppt);
void ScreenToClient(HWND hwnd, POINT* lppt);
// The deepest visible, enabled window of the current task at a screen
// point (a disabled child gives its parent); NULL when none.
HWND WindowFromPoint(POINT pt);

// ---------------------------------------------------------------- text

// Through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH.
BOOL SetWindowText(HWND hwnd, LPCSTR lpsz);
int GetWindowText(HWND hwnd, LPSTR lpsz, int cbMax);
int GetWindowTextLength(HWND hwnd);

// ---------------------------------------------------------------- finding

// The topmost top-level window of this process with that class and title
// (either NULL to match any), compared without regard to case.
HWND FindWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName);
// Calls the procedure for each top-level window (of one task), topmost
// first, until it answers FALSE. Windows made during the walk are not
// visited; destroyed ones are passed over. EnumWindows then visits the
// other programs' top-level windows of the session, oldest first.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumTaskWindows(HTASK hTask, WNDENUMPROC lpEnumFunc, LPARAM lParam);

namespace user {

// The top-level windows of a class (compared without regard to case):
// this process's, then other programs' of the session, oldest first.
std::vector<HWND> FindWindows(LPCSTR lpszClassName);
// The full handle of a window given by its full handle or its local part;
// NULL when there is no such window.
HWND FullWindowHandle(HWND hwnd);
// Holds of a window disabled by more than one party at once (a modal
// dialog over its owner, a program's own nesting of disables), so that no
// party's enable frees the window while another still holds it. The first
// hold disables the window; when the last goes, the window becomes what it
// was at the first, or what EnableWindow asked for meanwhile. FALSE for no
// window of this program, or (release) one that is not held.
BOOL HoldDisabled(HWND hwnd);
BOOL ReleaseDisabled(HWND hwnd);
}  // namespace user
