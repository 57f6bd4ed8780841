// The clipboard of the process: one owner, formats in the order they were
// offered, data handed over by handle (global memory, or a GDI object for
// CF_BITMAP and CF_PALETTE) and owned by the clipboard from then on. It
// frees data by what the handle is, and a handle offered under several
// formats once, when the last of them lets it go.
// Data offered with a NULL handle is rendered late: WM_RENDERFORMAT goes
// to the owner when someone asks for it, WM_RENDERALLFORMATS when the
// owner is destroyed. CF_OEMTEXT is made from CF_TEXT and CF_TEXT from
// CF_OEMTEXT, CF_DIB from CF_BITMAP and CF_BITMAP from CF_DIB, when only
// one of them was offered.
#pragma once

#include "platform/user/userdef.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_SYLK = 4;
inline constexpr UINT CF_DIF = 5;
inline constexpr UINT CF_TIFF = 6;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_PALETTE = 9;
inline constexpr UINT CF_OWNERDISPLAY = 0x0080;
inline constexpr UINT CF_DSPTEXT = 0x0081;
inline constexpr UINT CF_DSPBITMAP = 0x0082;
inline constexpr UINT CF_DSPMETAFILEPICT = 0x0083;
// Private formats: the clipboard frees neither kind of handle below 0x300;
// from 0x300 to 0x3FF the handle is a GDI object it deletes.
inline constexpr UINT CF_PRIVATEFIRST = 0x0200;
inline constexpr UINT CF_PRIVATELAST = 0x02FF;
inline constexpr UINT CF_GDIOBJFIRST = 0x0300;
inline constexpr UINT CF_GDIOBJLAST = 0x03FF;

// FALSE while another window (or task) has it open.
BOOL OpenClipboard(HWND hwnd);
BOOL CloseClipboard();  // FALSE when the task did not open it
// Frees the data, tells the previous owner (WM_DESTROYCLIPBOARD) and makes
// the window that opened the clipboard its owner. FALSE unless open.
BOOL EmptyClipboard();
// Offers a format (replacing data of the same format). NULL data: the
// owner renders it when asked. Needs the clipboard open, except for the
// owner answering WM_RENDERFORMAT. The handle, NULL on failure.
HANDLE SetClipboardData(UINT uFormat, HANDLE hData);
// The data (rendered or made first when needed); NULL unless the task has
// the clipboard open or when the format is not there.
HANDLE GetClipboardData(UINT uFormat);
BOOL IsClipboardFormatAvailable(UINT uFormat);
int CountClipboardFormats();
// The format after uFormat (0: the first) in the order offered, then the
// made ones; 0 at the end or unless open.
UINT EnumClipboardFormats(UINT uFormat);
// Formats share the numbers of registered window messages (0xC000 on).
UINT RegisterClipboardFormat(LPCSTR lpszFormatName);
int GetClipboardFormatName(UINT uFormat, LPSTR lpszFormatName, int cchMaxCount);
// The first format of the list that the clipboard holds; 0 when it is
// empty, -1 when it holds none of them.
int GetPriorityClipboardFormat(UINT* lpuPriorityList, int cEntries);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();

namespace user::detail {
// A window is going: its delayed formats are rendered (WM_RENDERALLFORMATS)
// and it no longer owns or holds the clipboard.
void ClipboardWindowDestroying(HWND hwnd);
}  // namespace user::detail
