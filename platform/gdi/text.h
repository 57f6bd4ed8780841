// Text output and measurement with the font selected into a DC. Text is
// Windows-1252 bytes; positions and extents are in the DC's logical units.
// The text colour draws the glyphs; in OPAQUE background mode the text's
// cell (its extent by the font's height) is first filled with the
// background colour. The raster operation of the DC does not apply to text.
#pragma once

#include "platform/gdi/font.h"
#include "platform/gdi/wingdi.h"

// ExtTextOut options
inline constexpr UINT ETO_GRAYED = 0x0001;
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// DrawText formats
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;  // with DT_SINGLELINE only
inline constexpr UINT DT_BOTTOM = 0x0008;   // with DT_SINGLELINE only
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_TABSTOP = 0x0080;  // characters per tab in bits 8-15
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_EXTERNALLEADING = 0x0200;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// Extents: width in the low word, height (the font's tmHeight) in the high
// word; 0 on failure (a bad or metafile DC, a negative count). Character
// extra and justification (SetTextCharacterExtra, SetTextJustification)
// count in.
DWORD GetTextExtent(HDC hdc, LPCSTR text, int count);
BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* size);
// Tabs move to the next tab stop: with no stops every eight average
// character widths, with one stop every that many units, with several at
// those positions (measured from the start of the text) and past the last
// one by single spaces.
DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int count, int tabPositions,
                          const int* tabStops);

// (x, y) is the reference point that SetTextAlign describes; with
// TA_UPDATECP the current position is used instead and moved past the text.
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
// ETO_OPAQUE fills rect with the background colour; ETO_CLIPPED keeps the
// text inside rect. dx, when given, holds the advance of each character.
// count 0 with ETO_OPAQUE only fills the rectangle.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx);
// As TextOut, with tabs expanded to tab stops counted from tabOrigin (a
// logical x). Returns the extent as GetTabbedTextExtent does, 0 on failure.
LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR text, int count, int tabPositions,
                   const int* tabStops, int tabOrigin);
// Formats text in rect; count -1 means a zero-terminated text. Returns the
// height of the text (logical units), 0 on failure. DT_CALCRECT measures
// only: rect's right and bottom are set to fit the text.
int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format);

UINT SetTextAlign(HDC hdc, UINT flags);  // previous flags, GDI_ERROR on failure
UINT GetTextAlign(HDC hdc);              // GDI_ERROR on failure
// Spreads breakExtra logical units over the next breakCount break
// characters (spaces) of each output or extent; breakCount 0 ends it.
// TRUE on success.
int SetTextJustification(HDC hdc, int breakExtra, int breakCount);
int SetTextCharacterExtra(HDC hdc, int extra);  // previous, INT_MIN on failure
int GetTextCharacterExtra(HDC hdc);             // INT_MIN on failure
