// Message boxes built from string ids, the formatting of string-table texts
// and the disabling of a task's windows around a box.
//
// Texts may hold string references, "%#" + decimal string id + "s", which
// are replaced by that string's text after the arguments are formatted. A
// reference made by AppStringArg carries "@" and a number between the id
// and the "s"; it is freed when a text holding it is expanded.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/kernel/windef.h"

class CWnd;

// The caption id that stands for string 857, the product name.
inline constexpr UINT kAppDefaultCaption = static_cast<UINT>(-1);

// The box's answer. The text is string nIDText formatted with the
// arguments into at most 1024 bytes, its references expanded; nIDCaption
// -1 is the product name. The task's other top-level windows are disabled
// while the box is up, and its top window owns the box.
int AppMessageBox(UINT nIDText, UINT nIDCaption, UINT nType, ...);
int AppMessageBoxV(HWND hwnd, UINT nIDText, UINT nIDCaption, UINT nType, va_list args);
// The window is accepted and does not own the box.
int AppMessageBoxHwnd(HWND hwnd, UINT nIDText, UINT nIDCaption, UINT nType, ...);
int AppMessageBoxWnd(CWnd* pWnd, UINT nIDText, UINT nIDCaption, UINT nType, ...);

// String nID of the program formatted with the arguments into lpszBuf
// (cbBuf bytes, always terminated), then its references expanded within
// the same bound. The characters formatted, or -1 when the formatted text
// did not fit and was cut. The platform formats at most 1024 characters.
int FormatResString(LPSTR lpszBuf, UINT cbBuf, UINT nID, ...);
int FormatResStringV(LPSTR lpszBuf, UINT cbBuf, UINT nID, va_list args);

// Copies lpszIn to lpszOut (cbOut bytes; the two may be the same buffer)
// with its string references replaced by the texts of hInst's string
// table; a result longer than cbOut - 1 is cut there. The length of the
// result. A "%" after a backslash is left as it stands, and so is a
// reference with an id of more than five digits. References inside the
// inserted texts are expanded to a small depth; deeper ones (a text that
// refers to itself) stay as they are.
int ExpandStringRefs(LPSTR lpszOut, LPCSTR lpszIn, HINSTANCE hInst, UINT cbOut);

// String nID of hInst (at most 255 characters loaded), its references
// expanded within 1023 characters. A missing string gives string 738
// formatted with the id ("The resource string with ID %d could not be
// found."), or a sentence of the same kind built in when 738 is missing
// too. Memory that cannot be had is a fatal error.
std::string LoadResString(HINSTANCE hInst, UINT nID);

// A new reference to string nID, to be passed for a "%s" of a message; the
// expansion of the formatted message frees it. Without memory, an empty
// text. References that no message consumed are freed when the task ends.
LPSTR AppStringArg(UINT nID);
// The references made by AppStringArg and not yet consumed.
std::size_t AppStringArgsLive();

// The most windows that DisableTaskWindows disables.
inline constexpr int kMaxDisabledWindows = 25;

// What DisableTaskWindows found and did, for EnableTaskWindows.
struct TASKWINDOWSTATE {
  HWND hwndActive = nullptr;  // active window at the start
  HWND hwndTop = nullptr;     // the task's top window, NULL when none
  BOOL bTopOwned = FALSE;
  SHORT nDisabled = 0;  // windows listed below; -1: find the top window only
  HWND ahwndDisabled[kMaxDisabledWindows] = {};
};

// Finds the task's top window (the one a box should be owned by) and, with
// bDisable, disables the task's other visible top-level windows. FALSE for
// a NULL record.
BOOL DisableTaskWindows(TASKWINDOWSTATE* pState, HTASK hTask, BOOL bDisable);
// Enables again, last first, the listed windows that still exist.
void EnableTaskWindows(TASKWINDOWSTATE* pState);
// The enumeration procedure of DisableTaskWindows; lParam carries the
// record. Always TRUE.
BOOL GETTOPTASKWINDOWENUMFUNC(HWND hwnd, LPARAM lParam);
