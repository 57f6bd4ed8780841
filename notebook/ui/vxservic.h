// Services of the frame that other parts of the program call: the merged
// palette of the shown pages, pages rendered into bitmaps, and small window
// helpers.
#pragma once

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

class CCPAGE;
class CWnd;

// The most entries a merged palette holds: the drawing layer's limit of a
// logical palette.
inline constexpr UINT kMaxPaletteEntries = 1024;

// The accumulated palette with the added one's entries after its own
// (duplicates stay); a new copy of hAdd when hAccumulated is NULL. The old
// accumulated handle is deleted. Entries past kMaxPaletteEntries are left
// off rather than counted round. NULL when nothing could be made.
HPALETTE MergePalettes(HPALETTE hAdd, HPALETTE hAccumulated);

// A new bitmap of the page (the pane's current page), white with its
// annotations; NULL when the page is unknown or an annotation cannot be
// drawn yet (then *pbFailed stays TRUE).
HBITMAP RenderPage(CCPAGE* pPage, int nPane, BOOL* pbFailed, const POINT* pOrigin, const SIZE* pSize, HWND hwnd);
// The same for page number nPage (from 1) of the pane's meeting; the
// meeting's current page is kept.
HBITMAP RenderPageByNumber(int nPage, int nPane, BOOL* pbFailed, const POINT* pOrigin, const SIZE* pSize, HWND hwnd);

// TRUE when the window holding the mouse capture is pWnd or one of its
// descendants, with bNeedButton only while a mouse button is down.
BOOL IsCaptureInWindow(const CWnd* pWnd, BOOL bNeedButton);
int CountChar(LPCSTR lpsz, char c);
