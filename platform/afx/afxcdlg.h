// The framework's common dialogs: the open or save dialog and the print
// dialog as CModalDialogs, so that a derived class's message map sees the
// dialog's messages (a program's template with controls of its own, say)
// before the common dialog's own handling.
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

// The print dialog, or the print-setup dialog alone. The Setup button of
// the print dialog runs the setup dialog with the object AttachOnSetup
// makes bound to it, over this dialog's record.
class CPrintDialog : public CModalDialog {
 public:
  explicit CPrintDialog(BOOL bPrintSetupOnly,
                        DWORD dwFlags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE |
                                        PD_NOSELECTION,
                        CWnd* pParentWnd = nullptr);

  PRINTDLG m_pd;

  // IDOK or IDCANCEL (CommDlgExtendedError tells an error from Cancel).
  int DoModal() override;
  // The default printer into m_pd without a dialog.
  BOOL GetDefaults();

  CString GetDeviceName() const;
  CString GetDriverName() const;
  CString GetPortName() const;
  HDC GetPrinterDC() const { return m_pd.hDC; }
  int GetCopies() const;
  BOOL PrintCollate() const { return (m_pd.Flags & PD_COLLATE) != 0; }
  BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
  BOOL PrintAll() const { return !PrintRange() && !PrintSelection(); }
  BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
  int GetFromPage() const { return PrintRange() ? m_pd.nFromPage : -1; }
  int GetToPage() const { return PrintRange() ? m_pd.nToPage : -1; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // The common dialog's hook of the framework's print dialogs.
  static UINT AfxPrintDlgHook(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // The object for the setup dialog the Setup button runs (deleted after it).
  virtual CPrintDialog* AttachOnSetup();
  void OnPrintSetup();
  // One of the names of the device-names block ("" without one).
  CString Name(int which) const;

  BOOL m_bMapInit = FALSE;
  BOOL m_bInitFromHook = FALSE;

  DECLARE_MESSAGE_MAP()
};
