// Routines both sharing programs share: transparent blits, raster-operation
// tests, messages to MDDATA, hexadecimal text and debug output.
#pragma once

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

// TRANSBLT flag bits.
inline constexpr UINT TB_MONOCHROME = 0x0001;  // the source is a mask: a plain OR copy
inline constexpr UINT TB_OFFSCREEN = 0x0002;   // compose off the screen, then copy once

// Draws the source rectangle onto the destination rectangle (stretching
// when the sizes differ), leaving the destination wherever the source has
// the transparent colour. FALSE when either DC is 0 or a blit fails.
BOOL TRANSBLT(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int xSrc, int ySrc, int cxSrc,
              int cySrc, UINT flags, COLORREF transparent);

// Whether a ternary raster operation's result depends on the brush, the
// source or the destination (bits 16-23 are its truth table).
BOOL RopUsesBrush(DWORD rop);
BOOL RopUsesSrc(DWORD rop);
BOOL RopUsesDst(DWORD rop);

// TRUE when the low bytes of a, b and c each equal the low byte of d or e.
BOOL EitherOr(UINT a, UINT b, UINT c, UINT d, UINT e);

// Finds MDDATA's window from the program's argument, the window class of
// MDDATA's main frame, and keeps it as hVexraWnd. FALSE after string 3 (no
// argument) or string 11 (no such window); the program then ends.
BOOL FindVexraWindow(LPCSTR lpCmdLine);

// SendMessage to hVexraWnd; -1 when there is none.
LRESULT SENDVEXRAMESSAGE(UINT msg, WPARAM wParam, LPARAM lParam);
// PostMessage to hVexraWnd, retried up to 32 times while its queue is
// full, yielding between tries. FALSE without a window; FALSE after string
// 7 when the window is gone (hVexraWnd is cleared, so it is said once);
// FALSE after string 8 when every try was refused.
BOOL POSTVEXRAMESSAGE(UINT msg, WPARAM wParam, LPARAM lParam);

// Two hexadecimal digits (either case), high digit first; a character that
// is no hexadecimal digit counts as 0.
BYTE AsciiHexToByte(LPCSTR lpDigits);
// Puts the text right-aligned into 42 digit places filled with '0' on the
// left (a longer text keeps its last 42), and converts the last 2 * count
// digits into count bytes at lpDest. FALSE, writing nothing, for a count
// outside 1 to 21 or a NULL pointer.
BOOL AsciiToHex(LPBYTE lpDest, LPCSTR lpText, int count);

// Debug output: only while [Debug] DebugOutput of MDDATA.INI is nonzero.
void ZARNOUTPUTDEBUGSTRING(LPCSTR lpText);
// Breaks into the debugger (SIGTRAP) while [Debug] GenDebugInt is nonzero
// and a debugger is attached; otherwise does nothing.
void GENDEBUGINTERRUPT(WORD unused);
