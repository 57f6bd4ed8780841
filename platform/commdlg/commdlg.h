// The common dialogs: open and save a file. Each is a modal dialog of the
// dialog manager, made from the standard template ("FileOpen",
// "FileOpenMulti" with a list of many selections, "FileSave") or from the
// program's own (OFN_ENABLETEMPLATE), which must hold the controls of the
// ids below that it uses; scripts drive it as any dialog (by template
// name, or the next dialog). The hook (OFN_ENABLEHOOK) sees each message
// first, WM_INITDIALOG after the dialog filled itself, with the
// OPENFILENAME in lParam; a non-zero answer keeps the standard handling
// out. Names listed come from the disk and are only shown as text.
#pragma once

#include "platform/user/user.h"

// Control ids of the file dialogs' templates.
inline constexpr int psh15 = 1038;  // Help
inline constexpr int chx1 = 1040;   // Read Only
inline constexpr int stc1 = 1088;   // the folder listed
inline constexpr int stc2 = 1089;   // "List Files of Type:"
inline constexpr int stc3 = 1090;   // "File Name:"
inline constexpr int stc4 = 1091;   // "Drives:"
inline constexpr int lst1 = 1120;   // the files
inline constexpr int lst2 = 1121;   // the folders
inline constexpr int cmb1 = 1136;   // the file types
inline constexpr int cmb2 = 1137;   // the drives
inline constexpr int edt1 = 1152;   // the file name

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x00000080;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_SHAREAWARE = 0x00004000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;

using LPOFNHOOKPROC = UINT (*)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

struct OPENFILENAME {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;    // the module of lpTemplateName
  LPCSTR lpstrFilter = nullptr;     // pairs of description and pattern, each NUL-ended, then a NUL
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;           // 1 for the first pair
  LPSTR lpstrFile = nullptr;        // in: the first name; out: the answer
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;   // out: the name without its folder
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;             // where the name starts in lpstrFile
  WORD nFileExtension = 0;          // where its extension starts (past the '.')
  LPCSTR lpstrDefExt = nullptr;     // added to a name typed without one
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
};

// TRUE when the user chose a name (in lpstrFile); FALSE for Cancel or an
// error (CommDlgExtendedError tells which, 0 for Cancel).
BOOL GetOpenFileName(OPENFILENAME* lpofn);
BOOL GetSaveFileName(OPENFILENAME* lpofn);

inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
// The current task's error of its last common dialog; 0 when it ended
// well or by Cancel.
DWORD CommDlgExtendedError();

// The name (with extension) of a path, into lpszTitle; 0 when it fits,
// the size needed when it does not, -1 for a bad path.
short GetFileTitle(LPCSTR lpszFile, LPSTR lpszTitle, WORD cbBuf);
