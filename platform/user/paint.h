// Painting: each window keeps an update region (the part of its client
// area to be painted again) and whether its background must be erased
// first. A window with an update region gets WM_PAINT when its task's
// queue holds nothing more urgent; BeginPaint erases (WM_ERASEBKGND) when
// asked and validates the region, EndPaint ends the painting.
//
// Hidden windows have no update region: invalidating one does nothing,
// and showing a window invalidates all of it.
#pragma once

#include "platform/user/userdef.h"

// rc NULL: the whole client area. hwnd NULL: every window. Unless the
// window clips its children (WS_CLIPCHILDREN), the children under the
// rectangle are invalidated too. bErase marks the background to be erased.
BOOL InvalidateRect(HWND hwnd, const RECT* lprc, BOOL bErase);
BOOL ValidateRect(HWND hwnd, const RECT* lprc);
// The bounding rectangle of the update region (client coordinates; all 0
// when empty); with bErase, an erase that is due is done now. TRUE when
// the region is not empty.
BOOL GetUpdateRect(HWND hwnd, RECT* lprc, BOOL bErase);
// Sends WM_PAINT at once to the window, then to its children, when they
// have an update region.
BOOL UpdateWindow(HWND hwnd);

// Prepares painting: the region's bounding rectangle in rcPaint, the
// background erased through WM_ERASEBKGND when it was due (fErase TRUE
// when that answered 0, so the window must erase itself), the region
// validated and the caret hidden. The DC draws on the client area, clipped
// to the region; NULL when the drawing layer has none to give.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint);
void EndPaint(HWND hwnd, const PAINTSTRUCT* lpPaint);

// Moves the pixels of the client area (or of lprcScroll) by dx, dy, kept
// inside lprcClip (the client area when NULL); the uncovered part is
// invalidated, to be erased, and the update region inside moves along.
// Without lprcScroll the child windows move too.
void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* lprcScroll, const RECT* lprcClip);

// A DC for the client area (GetDC) or the whole window (GetWindowDC);
// hwnd NULL: the screen. Give it back with ReleaseDC.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);  // 1 when released
