// Packed device-independent bitmaps: one moveable global block holding a
// 40-byte info header or a 12-byte core header, the colour table and the
// pixel rows (bottom row first, rows padded to 4 bytes). Every function
// answers 0 or NULL for a missing handle or a failed step; those that take
// a handle also refuse a block too short for the colour table (and, when
// they read them, the rows) that its header claims.
#pragma once

#include "platform/gdi/wingdi.h"

// On a locked header (NULL gives 0): the width and height (a core header's
// 16-bit fields sign-extended), the colour-table entries, the table's size
// in bytes and where the rows begin.
LONG DibWidth(const void* lpbi);
LONG DibHeight(const void* lpbi);
WORD DibNumColors(const void* lpbi);
WORD DibColorTableSize(const void* lpbi);
const BYTE* DibBits(const void* lpbi);

HPALETTE CreateDibPalette(HGLOBAL hDib);
HBITMAP DibToBitmap(HGLOBAL hDib, HPALETTE hPal);
HGLOBAL DibFromBitmap(HBITMAP hBitmap, HPALETTE hPal);
HPALETTE CreateSystemPalette();
int DibFree(HGLOBAL hDib);
// Rectangles top-down, right and bottom exclusive; the same size draws
// unstretched.
int DibDraw(HDC hdc, const RECT* prcDest, HGLOBAL hDib, const RECT* prcSrc, HPALETTE hPal);
HGLOBAL DibFromScreenRect(const RECT* prcScreen);
