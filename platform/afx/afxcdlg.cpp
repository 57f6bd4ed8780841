// CFileDialog and CPrintDialog: the common dialogs run through the framework.
#include "platform/afx/afxcdlg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/afx/afxmsg.h"
#include "platform/kernel/kstring.h"

// Runs the common dialogs as framework dialogs by way of their hooks. DoModal fills in the owner
// and hook, then holds an InitScope during the call, so that the first message to reach the hook
// binds the object to the dialog's window. Two flags settle which path brings WM_INITDIALOG to the
// message map: m_bMapInit says the map has had it, m_bInitFromHook that the hook is passing it on
// now. The results are then read back from the dialog's record.
BEGIN_MESSAGE_MAP(CFileDialog, CModalDialog)
END_MESSAGE_MAP()

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags,
                         LPCSTR lpszFilter, CWnd* pParentWnd)
    : CModalDialog(static_cast<LPCSTR>(nullptr), pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
  m_ofn.lStructSize = sizeof m_ofn;
  // The record points into this object's own buffers and strings, so they must live and stay put
  // as long as the record is used.
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = sizeof m_szFileName;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
  m_ofn.Flags = dwFlags;
  if (lpszFileName != nullptr) kernel::CopyCut(m_szFileName, sizeof m_szFileName, lpszFileName);
  if (lpszDefExt != nullptr) {
    m_strDefExt = lpszDefExt;
    m_ofn.lpstrDefExt = m_strDefExt.c_str();
  }
  if (lpszFilter != nullptr) {
    m_strFilter = lpszFilter;
    std::replace(m_strFilter.begin(), m_strFilter.end(), '|', '\0');
    // The list must end in two NULs. For "Text|*.txt" this adds the first, after the pattern, and
    // the string's own terminator is the second, so a filter without closing bars works too.
    m_strFilter.push_back('\0');
    m_ofn.lpstrFilter = m_strFilter.c_str();
    m_ofn.nFilterIndex = 1;
  }
}

// The object is bound at the first message the common dialog hands its
// hook, usually while it fills itself in for WM_INITDIALOG: that message
// then goes through the map from here, once the common dialog is ready.
UINT CFileDialog::AfxFileDlgHook(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* bound = CWnd::FromHandlePermanent(hWnd);
  // Not bound yet: AfxDlgProc attaches the object and handles this first message.
  if (bound == nullptr) return static_cast<UINT>(CDialog::AfxDlgProc(hWnd, message, wParam, lParam));
  if (message != WM_INITDIALOG) return FALSE;  // the map saw it already
  auto* self = dynamic_cast<CFileDialog*>(bound);
  // TRUE without a second pass if the map already had WM_INITDIALOG, so a derived OnInitDialog
  // runs once per dialog.
  if (self == nullptr || self->m_bMapInit) return TRUE;
  self->m_bInitFromHook = TRUE;
  const auto answer = static_cast<UINT>(CWnd::AfxWndProc(hWnd, message, wParam, lParam));
  self->m_bInitFromHook = FALSE;
  return answer;
}

BOOL CFileDialog::OnInitDialog() {
  // Reached when a derived OnInitDialog calls its base from the hook's pass; the base class's own
  // setup is skipped.
  if (m_bInitFromHook) return TRUE;  // the common dialog has filled itself in
  m_bMapInit = TRUE;
  return CModalDialog::OnInitDialog();
}

// OK and Cancel are the common dialog's: it checks the name first.
void CFileDialog::OnOK() { Default(); }
void CFileDialog::OnCancel() { Default(); }

int CFileDialog::DoModal() {
  // An object that already has a window cannot run a second dialog.
  if (m_hWnd != nullptr) return -1;
  m_ofn.hwndOwner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd
                    : AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr ? AfxGetApp()->m_pMainWnd->m_hWnd
                                                                                     : nullptr;
  m_ofn.Flags |= OFN_ENABLEHOOK;
  m_ofn.lpfnHook = &AfxFileDlgHook;
  // Cleared on each run, so that the same object can be used again.
  m_bMapInit = m_bInitFromHook = FALSE;
  InitScope bind(this);
  const BOOL chosen = m_bOpenFileDialog ? GetOpenFileName(&m_ofn) : GetSaveFileName(&m_ofn);
  return chosen ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const {
  const std::size_t n = strnlen(m_szFileName, sizeof m_szFileName);
  // The offset is held to the name's length, so it cannot point past the text. For "C:\A\B.MTG"
  // with offset 5 the result is "B.MTG".
  return CString(m_szFileName + std::min<std::size_t>(m_ofn.nFileOffset, n));
}

CString CFileDialog::GetFileExt() const {
  const std::size_t n = strnlen(m_szFileName, sizeof m_szFileName);
  // Offset 0 means that there is no extension.
  if (m_ofn.nFileExtension == 0 || m_ofn.nFileExtension > n) return CString("");
  return CString(m_szFileName + m_ofn.nFileExtension);
}

CString CFileDialog::GetFileTitle() const {
  const std::string name(GetFileName());
  // Cuts at the first '.'; without one, find gives npos and the whole name is kept.
  return CString(name.substr(0, name.find('.')).c_str());
}

BEGIN_MESSAGE_MAP(CPrintDialog, CModalDialog)
  ON_COMMAND(psh1, OnPrintSetup)
END_MESSAGE_MAP()

CPrintDialog::CPrintDialog(BOOL bPrintSetupOnly, DWORD dwFlags, CWnd* pParentWnd)
    : CModalDialog(static_cast<LPCSTR>(nullptr), pParentWnd) {
  m_pd.lStructSize = sizeof m_pd;
  // A device context is asked for only by the print dialog, not by setup alone.
  m_pd.Flags = dwFlags | (bPrintSetupOnly ? PD_PRINTSETUP : PD_RETURNDC);
  m_pd.nFromPage = m_pd.nToPage = 1;
  m_pd.nMinPage = 1;
  m_pd.nMaxPage = 0xFFFF;
  m_pd.nCopies = 1;
}

// As the file dialog's hook: the object is bound at the first message, and
// WM_INITDIALOG goes through its map once the common dialog is ready.
UINT CPrintDialog::AfxPrintDlgHook(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* bound = CWnd::FromHandlePermanent(hWnd);
  if (bound == nullptr) return static_cast<UINT>(CDialog::AfxDlgProc(hWnd, message, wParam, lParam));
  if (message != WM_INITDIALOG) return FALSE;
  auto* self = dynamic_cast<CPrintDialog*>(bound);
  if (self == nullptr || self->m_bMapInit) return TRUE;
  self->m_bInitFromHook = TRUE;
  const auto answer = static_cast<UINT>(CWnd::AfxWndProc(hWnd, message, wParam, lParam));
  self->m_bInitFromHook = FALSE;
  return answer;
}

BOOL CPrintDialog::OnInitDialog() {
  if (m_bInitFromHook) return TRUE;
  m_bMapInit = TRUE;
  return CModalDialog::OnInitDialog();
}

// OK and Cancel are the common dialog's: it checks the fields first.
void CPrintDialog::OnOK() { Default(); }
void CPrintDialog::OnCancel() { Default(); }

CPrintDialog* CPrintDialog::AttachOnSetup() { return new CPrintDialog(TRUE, m_pd.Flags, this); }

void CPrintDialog::OnPrintSetup() {
  const std::unique_ptr<CPrintDialog> setup(AttachOnSetup());
  // A derived AttachOnSetup may return null; the setup dialog then runs with no object prepared
  // for it.
  if (setup == nullptr) {
    Default();
    return;
  }
  // The setup dialog is started by Default and not by its own DoModal, so the reset DoModal would
  // do is done here.
  setup->m_bMapInit = setup->m_bInitFromHook = FALSE;
  InitScope bind(setup.get());  // the common dialog makes the setup dialog now
  Default();
}

int CPrintDialog::DoModal() {
  if (m_hWnd != nullptr) return -1;
  m_pd.hwndOwner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd
                   : AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr ? AfxGetApp()->m_pMainWnd->m_hWnd
                                                                                    : nullptr;
  // Both hooks are set because the Setup button opens a second dialog, which must be bound to its
  // own object.
  m_pd.Flags |= PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
  m_pd.lpfnPrintHook = &AfxPrintDlgHook;
  m_pd.lpfnSetupHook = &AfxPrintDlgHook;
  m_bMapInit = m_bInitFromHook = FALSE;
  InitScope bind(this);
  return PrintDlg(&m_pd) ? IDOK : IDCANCEL;
}

BOOL CPrintDialog::GetDefaults() {
  const DWORD flags = m_pd.Flags;
  // No dialog appears, so the hooks are left out. The caller's flags are put back afterwards,
  // whether or not the call succeeds.
  m_pd.Flags = (flags | PD_RETURNDEFAULT) & ~(PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK);
  const BOOL ok = PrintDlg(&m_pd);
  m_pd.Flags = flags;
  return ok;
}

CString CPrintDialog::Name(int which) const {
  const DWORD size = m_pd.hDevNames != nullptr ? GlobalSize(m_pd.hDevNames) : 0;
  if (size < sizeof(DEVNAMES)) return CString("");
  const auto* base = static_cast<const char*>(GlobalLock(m_pd.hDevNames));
  if (base == nullptr) return CString("");
  DEVNAMES dn;
  std::memcpy(&dn, base, sizeof dn);
  const WORD at = which == 0 ? dn.wDriverOffset : which == 1 ? dn.wDeviceOffset : dn.wOutputOffset;
  // The offset must lie after the header and inside the block, and the search for the NUL stops at
  // the block's end. In a block of 64 bytes, an offset of 70 gives "". The text is copied before
  // the block is unlocked.
  const std::string name = at >= sizeof(DEVNAMES) && at < size ? std::string(base + at, strnlen(base + at, size - at)) : "";
  GlobalUnlock(m_pd.hDevNames);
  return CString(name.c_str());
}

CString CPrintDialog::GetDriverName() const { return Name(0); }
CString CPrintDialog::GetDeviceName() const { return Name(1); }
CString CPrintDialog::GetPortName() const { return Name(2); }

int CPrintDialog::GetCopies() const {
  // The device mode's count is used only when the flag says so and the block is large enough to
  // hold a DEVMODE; otherwise the record's count stands.
  if ((m_pd.Flags & PD_USEDEVMODECOPIES) && m_pd.hDevMode != nullptr && GlobalSize(m_pd.hDevMode) >= sizeof(DEVMODE)) {
    const auto* dm = static_cast<const DEVMODE*>(GlobalLock(m_pd.hDevMode));
    const int copies = dm != nullptr ? dm->dmCopies : m_pd.nCopies;
    GlobalUnlock(m_pd.hDevMode);
    return copies;
  }
  return m_pd.nCopies;
}
