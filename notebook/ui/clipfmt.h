// The clipboard format table: the 13 formats the notebook knows, in paste
// priority order, with their display names; the first five are the ones
// it can paste.
#pragma once

#include "platform/kernel/windef.h"

inline constexpr int kClipboardFormats = 13;
inline constexpr int kPastableFormats = 5;

// Registers "Mundeo System Annotation" (string 516) as the task's entry 0
// and answers its number; 0 when the string cannot be loaded.
UINT RegisterAnnotationClipboardFormat();
// The position 0 to 12, -1 when the format is not in the table.
int ClipboardFormatIndex(UINT uFormat);
BOOL IsPastableFormat(UINT uFormat);
// The first pastable format in table order the clipboard offers; 0 when
// none.
UINT GetPriorityPasteFormat();
// The next pastable format after uAfter in the clipboard's own order; 0
// at the end.
UINT NextPastableFormat(UINT uAfter);
// The pastable formats the open clipboard offers (an embeddable OLE object
// would count one more; none is ever offered here).
int CountPastableEntries();
// The display name into lpszBuf (cchMax bytes); its length.
int GetPastableFormatName(UINT uFormat, LPSTR lpszBuf, int cchMax);
