// The framework's file dialog: the common open or save dialog as a
// CModalDialog, so that a derived class's message map sees the dialog's
// messages (a program's template with controls of its own, say) before
// the common dialog's own handling.
#pragma once

#include <string>

#include "platform/afx/afxdlg.h"
#include "platform/commdlg/commdlg.h"

class CFileDialog : public CModalDialog {
 public:
  // lpszFilter pairs descriptions and patterns with '|' ("Meetings
  // (*.mtg)|*.mtg||"); lpszFileName is the name shown first.
  explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr);

  OPENFILENAME m_ofn;

  // IDOK when a name was chosen, IDCANCEL otherwise (CommDlgExtendedError
  // tells an error from Cancel).
  int DoModal() override;
  CString GetPathName() const { return CString(m_ofn.lpstrFile); }
  CString GetFileName() const;   // the name and extension
  CString GetFileExt() const;    // the extension, without its '.'
  CString GetFileTitle() const;  // the name without the extension
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // The common dialog's hook of the framework's file dialogs (binds the object).
  static UINT AfxFileDlgHook(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  BOOL m_bOpenFileDialog;
  char m_szFileName[260] = {};
  char m_szFileTitle[64] = {};
  std::string m_strFilter;  // the filter with its '|' turned to NULs
  std::string m_strDefExt;
  BOOL m_bMapInit = FALSE;        // the map handled WM_INITDIALOG
  BOOL m_bInitFromHook = FALSE;   // the hook is passing WM_INITDIALOG to the map

  DECLARE_MESSAGE_MAP()
};
