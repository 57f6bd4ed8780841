// The seven tool records of the Annotation Toolbox and their stored form.
#pragma once

#include <string>

#include "platform/kernel/windef.h"

// Tool kinds.
inline constexpr WORD kToolPen = 1;
inline constexpr WORD kToolText = 2;
inline constexpr WORD kToolHighlighter = 3;
inline constexpr WORD kToolNote = 4;
inline constexpr WORD kToolRemotePointer = 5;
inline constexpr WORD kToolRectangle = 6;
inline constexpr WORD kToolEllipse = 7;
inline constexpr WORD kToolLine = 8;
// Tool flags.
inline constexpr WORD kToolBold = 0x0001;
inline constexpr WORD kToolItalic = 0x0002;
inline constexpr WORD kToolFilled = 0x0100;
inline constexpr WORD kToolTransparent = 0x0200;

inline constexpr int kToolCount = 7;
// Commands of the tools: 50 to 55 Tool 1 to Tool 6, 58 the Remote Pointer,
// 385 the Selection Pointer.
inline constexpr UINT kToolFirstCommand = 50;
inline constexpr UINT kRemotePointerCommand = 58;
inline constexpr UINT kSelectionPointerCommand = 385;

// The widths (point sizes for text) the Configure Tool dialog offers.
inline constexpr int kToolMinWidth = 1;
inline constexpr int kToolMaxWidth = 50;

struct TOOLRECORD {
  WORD kind = 0;
  COLORREF color = 0;
  WORD size = 0;
  WORD flags = 0;
};

// The built-in records; Tool 2's width is the dialog base unit height
// plus 2, given by the caller.
void DefaultToolRecords(TOOLRECORD (&tools)[kToolCount], WORD highlighterWidth);

// The stored form of a record ("%d,%lu,%d" or "%d,%lu,%d,%d" by kind);
// empty for a kind that is not written.
std::string FormatToolRecord(const TOOLRECORD& t);

// Reads a stored record for tool i (0 to 6) into t and the button picture
// of its kind into *pnImage; FALSE (t unchanged) when the text is not one
// that tool takes. A width outside the dialog's range comes in at its
// nearer end (the remote pointer's, which the dialog never shows, as stored).
BOOL ParseToolRecord(int i, const char* text, TOOLRECORD* t, WORD* pnImage);
