// CDialog, CModalDialog and the control wrappers' longer members.
#include <cstring>
#include <utility>

#include "platform/afx/afxwin.h"
#include "platform/kernel/task.h"

namespace {

// The dialog object that the next dialog window of the task belongs to.
struct AfxDlgState {
  // Set only around a call that creates a dialog, and NULL again once the new window has claimed
  // it.
  CDialog* pInit = nullptr;
};

AfxDlgState& DlgState() { return kernel::TaskState<AfxDlgState>(); }

}  // namespace

CDialog* CDialog::ExchangeInitDialog(CDialog* p) { return std::exchange(DlgState().pInit, p); }

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

BOOL CDialog::AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Once bound, the object's map saw the message before the dialog manager.
  if (CWnd::FromHandlePermanent(hWnd) != nullptr) return FALSE;
  // The pointer is taken and cleared in one step, so a further dialog window made while this one
  // is being set up cannot claim the same object.
  CDialog* p = std::exchange(DlgState().pInit, nullptr);
  if (p == nullptr || !p->SubclassWindow(hWnd)) return FALSE;
  // The message that bound the object goes through its map too.
  const LRESULT r = CWnd::AfxWndProc(hWnd, message, wParam, lParam);
  // The answer to WM_INITDIALOG is itself the focus choice and is returned directly. Other results
  // go into DWL_MSGRESULT, and TRUE tells the dialog manager that the message was handled.
  if (message == WM_INITDIALOG) return static_cast<BOOL>(r);
  ::SetWindowLong(hWnd, DWL_MSGRESULT, static_cast<LONG>(r));
  return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() { return static_cast<BOOL>(Default()); }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::Create(LPCSTR lpszTemplateName, CWnd* pParentWnd) {
  if (m_hWnd != nullptr) return FALSE;
  // Must stand before the creation call, because the window's first messages arrive inside that
  // call.
  InitScope bind(this);
  const HWND h = ::CreateDialogParam(AfxGetInstanceHandle(), lpszTemplateName,
                                     pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr, &AfxDlgProc, 0);
  // Both are tested, since a window may have been made without this object being bound to it.
  return h != nullptr && m_hWnd != nullptr;
}

BOOL CDialog::CreateIndirect(const user::DialogTemplate* lpDialogTemplate, CWnd* pParentWnd) {
  if (m_hWnd != nullptr) return FALSE;
  InitScope bind(this);
  const HWND h = ::CreateDialogIndirectParam(AfxGetInstanceHandle(), lpDialogTemplate,
                                             pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                                             &AfxDlgProc, 0);
  return h != nullptr && m_hWnd != nullptr;
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // Only keyboard messages are offered to IsDialogMessage; others go on as usual.
  if (pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
  return ::IsDialogMessage(m_hWnd, pMsg);
}

int CDialog::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const {
  // Both ends of the range count, and the lowest checked id wins.
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    if (::IsDlgButtonChecked(m_hWnd, id)) return id;
  }
  return 0;
}

BEGIN_MESSAGE_MAP(CModalDialog, CDialog)
END_MESSAGE_MAP()

int CModalDialog::DoModal() {
  // An object can stand for one window at a time, so a second run is refused while the first is
  // open.
  if (m_hWnd != nullptr) return -1;
  InitScope bind(this);
  // Without a given parent the application's main window is used, if there is one.
  const HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd
                      : AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr
                          ? AfxGetApp()->m_pMainWnd->m_hWnd
                          : nullptr;
  // A template in memory takes precedence over a named one.
  if (m_lpIndirect != nullptr)
    return ::DialogBoxIndirectParam(AfxGetInstanceHandle(), m_lpIndirect, parent, &AfxDlgProc, 0);
  return ::DialogBoxParam(AfxGetInstanceHandle(), m_lpDialogTemplate, parent, &AfxDlgProc, 0);
}

// ---------------------------------------------------------------- controls

int CEdit::GetLine(int nIndex, LPSTR lpszBuffer, int nMaxLength) const {
  if (lpszBuffer == nullptr || nMaxLength < static_cast<int>(sizeof(WORD))) return 0;
  // EM_GETLINE reads the buffer's size from its first word, which the text then overwrites. That
  // is why a buffer smaller than a WORD is refused above.
  const WORD room = static_cast<WORD>(nMaxLength);
  std::memcpy(lpszBuffer, &room, sizeof room);
  return static_cast<int>(SendMessage(EM_GETLINE, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
}

void CListBox::GetText(int nIndex, CString& rString) const {
  const int n = GetTextLen(nIndex);
  // A negative length is the list box's error answer, for a bad index say, and leaves the string
  // empty.
  if (n < 0) {
    rString.Empty();
    return;
  }
  LPSTR buf = rString.GetBufferSetLength(n);
  const int got = GetText(nIndex, buf);
  // The string is cut to what was really copied, or to nothing if the second message failed.
  rString.ReleaseBuffer(got > 0 ? got : 0);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
  const int n = GetLBTextLen(nIndex);
  // As in CListBox::GetText, an error empties the string instead of keeping its old text.
  if (n < 0) {
    rString.Empty();
    return;
  }
  LPSTR buf = rString.GetBufferSetLength(n);
  const int got = GetLBText(nIndex, buf);
  rString.ReleaseBuffer(got > 0 ? got : 0);
}
