// LISTER: the Page Lister, a floating pane of page thumbnails.
//
// CreatePageListerWindow (ordinal 11) makes the pane, hidden, owned by the
// window that is to hear its notifications. The pane keeps one item per
// page; an item is named by a 32-bit key that the caller chooses (a page
// reference of its own) and that the pane hands back unchanged. Key 0
// means "none" and 0x0000FFFF "no page given", so neither names an item.
//
// The pane is a dialog: the caller's message loop gives it its messages
// through IsDialogMessage, which moves the focus with Tab and lets the list
// (control kListerListId) take the arrow keys.
//
// Thumbnails are 96 x 64 bitmaps. An item without one asks for it when it
// is first drawn (notification LN_NEEDTHUMBNAIL); the answer, message
// LM_SETTHUMBNAIL, hands the bitmap over: the pane deletes it when the item
// is refreshed, deleted or the pane closes.
//
// A message that names no item of the pane answers 0 and changes nothing.
#pragma once

#include <cstddef>

#include "platform/user/userdef.h"

// ---------------------------------------------------------------- the record

// The 10-byte item record some messages point to in lParam: a zero word,
// the page's key, and the key of the page before it (0 for the first
// place; kListerNoPage where the message places the page by position or
// keeps its place). Little-endian, packed.
inline constexpr std::size_t kListerRecordSize = 10;
inline constexpr DWORD kListerNoPage = 0x0000FFFF;

struct ListerRecord {
  BYTE bytes[kListerRecordSize] = {};
};
static_assert(sizeof(ListerRecord) == kListerRecordSize);

inline ListerRecord MakeListerRecord(DWORD page, DWORD before) {
  ListerRecord r;
  for (int i = 0; i < 4; ++i) {
    r.bytes[2 + i] = static_cast<BYTE>(page >> (8 * i));
    r.bytes[6 + i] = static_cast<BYTE>(before >> (8 * i));
  }
  return r;
}

inline LPARAM ListerRecordParam(const ListerRecord& r) { return reinterpret_cast<LPARAM>(&r); }

// ---------------------------------------------------------------- messages to the pane

inline constexpr UINT LM_ADDPAGE = 1025;        // 0, record: the page goes after `before` (0: first)
inline constexpr UINT LM_HELPMODE = 0x404;      // 1 on (lParam the help cursor) or 0 off
inline constexpr UINT LM_SETTHUMBNAIL = 1030;   // HBITMAP or 0, page key: the pane takes the bitmap
inline constexpr UINT LM_DELETEPAGE = 1031;     // 0, page key
inline constexpr UINT LM_NEXTSELECTED = 1032;   // 0, previous selected key or 0 -> next key, 0 at the end
inline constexpr UINT LM_FIRSTPAGE = 1033;      // 0, 0 -> first key, 0 when empty
inline constexpr UINT LM_GETPOSITION = 1036;    // 0, page key -> position from 0
inline constexpr UINT LM_REFRESHPAGE = 1038;    // 0, record: the page's thumbnail is asked for again
inline constexpr UINT LM_MOVEPAGE = 1039;       // 0, record: the page now comes after `before` (0: first)
inline constexpr UINT LM_INSERTPAGE = 1040;     // position, record: the page goes at that position
inline constexpr UINT LM_CLOSE = 1041;          // 0, 0: the pane closes without notifying
inline constexpr UINT LM_GETPOSITIONXY = 0x412; // 0, 0 -> MAKELONG(x, y), the pane's screen position
inline constexpr UINT LM_SETDRAWING = 1043;     // 0 off, 1 on again (everything is drawn anew)

// ---------------------------------------------------------------- notifications

// Sent to the owner: message LN_NOTIFY, wParam the code, lParam a page key
// (0 where none applies).
inline constexpr UINT LN_NOTIFY = 0x40A;
inline constexpr WPARAM LN_DELETE = 1;          // delete the selected pages (Delete key, Delete button)
inline constexpr WPARAM LN_F1HELP = 3;          // help on the pane; the owner's key filter sends it for F1
inline constexpr WPARAM LN_HELPCLICK = 4;       // a click on the pane in help mode
inline constexpr WPARAM LN_PRINT = 5;           // print the selected pages (Print button)
inline constexpr WPARAM LN_NEEDTHUMBNAIL = 6;   // lParam: the page whose thumbnail is wanted
inline constexpr WPARAM LN_MOVE = 7;            // the selected pages were dropped onto page lParam
inline constexpr WPARAM LN_SHOWPRIVATE = 9;     // the Private button
inline constexpr WPARAM LN_SHOWPUBLIC = 10;     // the Public button
inline constexpr WPARAM LN_OPEN = 11;           // double click (or Enter) on page lParam
inline constexpr WPARAM LN_CLOSED = 12;         // the user closed the pane; it is being destroyed
inline constexpr WPARAM LN_HELPBUTTON = 13;     // the Help button

// ---------------------------------------------------------------- the pane's controls

inline constexpr int kListerListId = 200;
inline constexpr int kListerPublicId = 201;
inline constexpr int kListerPrivateId = 202;
inline constexpr int kListerDeleteId = 203;
inline constexpr int kListerPrintId = 204;
inline constexpr int kListerHelpId = 205;

inline constexpr int kListerThumbWidth = 96;
inline constexpr int kListerThumbHeight = 64;

// ---------------------------------------------------------------- the export

inline constexpr WORD kOrdCreatePageListerWindow = 11;

// The pane, hidden, at (x, y) in the client coordinates of hwndParent (the
// screen when NULL), owned by hwndParent's top-level window; hwndParent
// hears the notifications. NULL when it cannot be made.
using CreatePageListerWindowProc = HWND (*)(HWND hwndParent, int x, int y);
HWND CreatePageListerWindow(HWND hwndParent, int x, int y);
