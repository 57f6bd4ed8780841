// The framework's dialogs and control classes: CDialog (modeless),
// CModalDialog, and the wrappers of the standard controls. Included by
// afxwin.h.
//
// A dialog object is bound to its window when the window gets its first
// message, before WM_INITDIALOG, so that OnInitDialog and the message map
// see every message the dialog procedure would.
#pragma once

#include "platform/afx/afxwin.h"

// The object and its window have separate lives. Create and CreateIndirect refuse an object that
// already has a window, and most members simply pass m_hWnd on, so they are of use only while the
// window exists.
class CDialog : public CWnd {
 public:
  CDialog() = default;

  // A modeless dialog from the program's template (name or number); FALSE
  // when the template is missing or the window could not be made.
  BOOL Create(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  // MAKEINTRESOURCE packs the number into a pointer value, so both kinds of template name take one
  // path.
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr) {
    return Create(MAKEINTRESOURCE(nIDTemplate), pParentWnd);
  }
  // Takes a template already in memory instead of looking one up by name.
  BOOL CreateIndirect(const user::DialogTemplate* lpDialogTemplate, CWnd* pParentWnd = nullptr);

  // TRUE: the dialog manager gives the focus to the first tab stop.
  virtual BOOL OnInitDialog();
  // Reached from the IDOK and IDCANCEL commands of the message map. EndDialog is meant for modal
  // dialogs, so a modeless dialog should override both and destroy its window.
  virtual void OnOK();      // ends a modal dialog with IDOK (EndDialog)
  virtual void OnCancel();  // ends it with IDCANCEL
  // Keys of a modeless dialog go through the dialog manager's navigation.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // nResult becomes the return value of DoModal.
  void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }
  // Converts the rectangle in place from dialog units to pixels, by the size of the dialog's font.
  void MapDialogRect(LPRECT lpRect) const { ::MapDialogRect(m_hWnd, lpRect); }
  // With lParam 0, wParam gives the direction: 0 is the next tab stop and 1 the previous one.
  void NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
  void PrevDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
  void GotoDlgCtrl(CWnd* pWndCtrl) {
    // With lParam 1, wParam is the window handle of the control to receive the focus. The message
    // also moves the default button's border, which a bare SetFocus would not do.
    if (pWndCtrl != nullptr) ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), 1);
  }
  void SetDefID(UINT nID) { ::SendMessage(m_hWnd, DM_SETDEFID, nID, 0); }
  // The low word is the id and the high word is DC_HASDEFID; the whole value is 0 when there is no
  // default button. Take the low word before comparing it with an id.
  DWORD GetDefID() const { return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }
  // nCheck is 0 for clear, 1 for checked and 2 for the grey state of a three-state button.
  void CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
  UINT IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
  // Checks one button and clears the others of the range, so the ids of a group must be
  // consecutive.
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
  }
  // The checked button of the range; 0 when none is.
  int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const;
  void SetDlgItemText(int nID, LPCSTR lpszString) { ::SetDlgItemText(m_hWnd, nID, lpszString); }
  // nMaxCount includes the closing zero, so longer text is cut: a buffer of 10 takes 9 characters.
  int GetDlgItemText(int nID, LPSTR lpStr, int nMaxCount) const {
    return ::GetDlgItemText(m_hWnd, nID, lpStr, nMaxCount);
  }
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }
  // A result of 0 may be a real zero or text that is no number; only lpTrans tells them apart. A
  // negative number comes back as a UINT, so cast it to int when bSigned is TRUE.
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
  }
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendDlgItemMessage(m_hWnd, nID, message, wParam, lParam);
  }

  // The dialog procedure of the framework's dialogs (binds the object).
  static BOOL AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // The message map's entry for WM_INITDIALOG, which hands on to the virtual OnInitDialog so that
  // derived classes override that alone.
  LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  // Binds this object to the next dialog the task makes, around a call.
  class InitScope {
   public:
    // The former object is kept and put back at scope exit. This lets creations nest, and leaves
    // no pointer to this dialog behind when the window was never made.
    explicit InitScope(CDialog* p) : m_previous(ExchangeInitDialog(p)) {}
    ~InitScope() { ExchangeInitDialog(m_previous); }
    // A copy would put the former object back twice.
    InitScope(const InitScope&) = delete;
    InitScope& operator=(const InitScope&) = delete;

   private:
    CDialog* m_previous;
  };
  // The task's object for its next dialog; the previous one.
  static CDialog* ExchangeInitDialog(CDialog* p);

  DECLARE_MESSAGE_MAP()
};

// Holds the template and the parent until DoModal runs. Only the pointers are stored, so a
// template name, a template in memory and the parent must all outlive that call.
class CModalDialog : public CDialog {
 public:
  explicit CModalDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr)
      : m_lpDialogTemplate(lpszTemplateName), m_pParentWnd(pParentWnd) {}
  explicit CModalDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
      : m_lpDialogTemplate(MAKEINTRESOURCE(nIDTemplate)), m_pParentWnd(pParentWnd) {}
  // A template of the program's own making (a common dialog's, say).
  CModalDialog(const user::DialogTemplate* lpTemplate, CWnd* pParentWnd)
      : m_lpIndirect(lpTemplate), m_pParentWnd(pParentWnd) {}

  // Runs the dialog: the id it ended with; -1 when the template is missing
  // or the window could not be made.
  virtual int DoModal();

 protected:
  LPCSTR m_lpDialogTemplate = nullptr;
  // When this is set DoModal ignores m_lpDialogTemplate; the constructors fill one or the other.
  const user::DialogTemplate* m_lpIndirect = nullptr;
  // NULL lets DoModal fall back on the main window.
  CWnd* m_pParentWnd = nullptr;

  DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------- controls

class CStatic : public CWnd {
 public:
  // The default id 0xFFFF serves labels that are never looked up by id.
  BOOL Create(LPCSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF) {
    return CWnd::Create("STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
  }
  // Returns the icon shown before, so the caller can put it back or dispose of it.
  HICON SetIcon(HICON hIcon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon))); }
  HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
};

// Serves push buttons, check boxes, radio buttons and group boxes alike, since the type is part of
// dwStyle.
class CButton : public CWnd {
 public:
  BOOL Create(LPCSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
  }
  // 0 is clear, 1 checked and 2 the grey third state; a push button answers 0.
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
  // A set of bits: the check state together with the pushed and focus flags. Mask it before
  // comparing.
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // Changes only the pushed look; the check mark is SetCheck's.
  void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, bHighlight); }
  // The mask leaves the button type and drops the general window style bits.
  UINT GetButtonStyle() const { return GetStyle() & BS_TYPEMASK; }
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, bRedraw); }
};

// Each call becomes a message to the edit control, which holds the text, selection and undo state;
// the object keeps no copy of them.
class CEdit : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("EDIT", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // The low word is the start and the high word is one past the last character: with characters 2
  // to 4 selected the value is 0x00050002.
  DWORD GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
  void SetSel(int nStartChar, int nEndChar) {
    // Both ends are cut to 16 bits, so SetSel(0, -1), which selects everything, sends 0xFFFF as
    // the end.
    SendMessage(EM_SETSEL, 0, MAKELPARAM(static_cast<WORD>(nStartChar), static_cast<WORD>(nEndChar)));
  }
  // Takes the form that GetSel returns, so a saved selection can be put back unchanged.
  void SetSel(DWORD dwSelection) { SendMessage(EM_SETSEL, 0, static_cast<LPARAM>(dwSelection)); }
  void ReplaceSel(LPCSTR lpszNewText) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(lpszNewText)); }
  // Limits what the user types, not what the program sets. 0 stands for the control's own maximum.
  void LimitText(int nChars = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars)); }
  BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, bModified); }
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  // The index of the line's first character; -1 means the line with the caret.
  int LineIndex(int nLine = -1) const { return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(nLine))); }
  int LineLength(int nLine = -1) const { return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(nLine))); }
  // The reverse of LineIndex: from a character to its line, with -1 for the caret's line.
  int LineFromChar(int nIndex = -1) const { return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(nIndex))); }
  // The characters copied (no zero is added).
  int GetLine(int nIndex, LPSTR lpszBuffer, int nMaxLength) const;
  void LineScroll(int nLines, int nChars = 0) {
    // The amounts are relative and signed; a move up by 3 lines travels as the word 0xFFFD.
    SendMessage(EM_LINESCROLL, 0, MAKELPARAM(static_cast<WORD>(nLines), static_cast<WORD>(nChars)));
  }
  int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  BOOL CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }
  BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
  // The cast to BYTE keeps a character above 127 from being sign-extended. 0 shows the typed text
  // again.
  void SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, static_cast<BYTE>(ch)); }
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly)); }
  void Cut() { SendMessage(WM_CUT); }
  void Copy() { SendMessage(WM_COPY); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
};

// Items are numbered from 0. Methods returning int pass on the control's error codes, which are
// negative, so check the result before using it as an index or a count.
class CListBox : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("LISTBOX", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  // -1 removes the selection, and the answer is then -1 too although nothing failed. For
  // single-selection lists; SetSel serves multiple selection.
  int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
  int GetSel(int nIndex) const { return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(nIndex))); }
  int SetSel(int nIndex, BOOL bSelect = TRUE) {
    // Here wParam is the choice and the index goes into the low word of lParam, the other way
    // round from most list box messages.
    return static_cast<int>(SendMessage(LB_SETSEL, bSelect, MAKELPARAM(static_cast<WORD>(nIndex), 0)));
  }
  int GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
  // rgIndex needs room for nMaxItems numbers; the result is how many were filled in.
  int GetSelItems(int nMaxItems, int* rgIndex) const {
    return static_cast<int>(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(nMaxItems), reinterpret_cast<LPARAM>(rgIndex)));
  }
  // An error arrives as 0xFFFFFFFF, which a stored value of -1 would look like as well.
  DWORD GetItemData(int nIndex) const { return static_cast<DWORD>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(nIndex))); }
  int SetItemData(int nIndex, DWORD dwItemData) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
  }
  // The buffer must hold GetTextLen(nIndex) + 1 characters, because the control adds a closing
  // zero and is told no size.
  int GetText(int nIndex, LPSTR lpszBuffer) const {
    return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
  }
  void GetText(int nIndex, CString& rString) const;
  int GetTextLen(int nIndex) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(nIndex))); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int nIndex) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(nIndex))); }
  // In a sorted list the item goes to its sorted place, so use the returned index rather than
  // assuming the end.
  int AddString(LPCSTR lpszItem) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem))); }
  // Places the item at nIndex without sorting, even in a sorted list; -1 appends it.
  int InsertString(int nIndex, LPCSTR lpszItem) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszItem)));
  }
  // Returns the number of items left. Later items move down by one, so delete several from the
  // highest index downwards.
  int DeleteString(UINT nIndex) { return static_cast<int>(SendMessage(LB_DELETESTRING, nIndex)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  // Matches the beginning of an item regardless of case. The search starts after nStartAfter and
  // wraps round to the top; -1 searches from the first item.
  int FindString(int nStartAfter, LPCSTR lpszItem) const {
    return static_cast<int>(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszItem)));
  }
  // Searches as FindString does and also selects the item found.
  int SelectString(int nStartAfter, LPCSTR lpszItem) {
    return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszItem)));
  }
};

// Combines a list with an edit or static field. The list calls mirror those of CListBox but use
// the CB_ messages, whose numbers differ, so the two sets cannot be exchanged.
class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("COMBOBOX", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // -1 clears both the selection and the text in the field.
  int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
  // Packed like CEdit::GetSel, with the start in the low word. A combo box without an edit field
  // answers with an error.
  DWORD GetEditSel() const { return static_cast<DWORD>(SendMessage(CB_GETEDITSEL)); }
  BOOL LimitText(int nMaxChars) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars))); }
  BOOL SetEditSel(int nStartChar, int nEndChar) {
    return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(nStartChar), static_cast<WORD>(nEndChar))));
  }
  DWORD GetItemData(int nIndex) const { return static_cast<DWORD>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(nIndex))); }
  int SetItemData(int nIndex, DWORD dwItemData) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
  }
  // As with CListBox::GetText, the buffer needs GetLBTextLen(nIndex) + 1 characters.
  int GetLBText(int nIndex, LPSTR lpszText) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszText)));
  }
  void GetLBText(int nIndex, CString& rString) const;
  int GetLBTextLen(int nIndex) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex))); }
  void ShowDropDown(BOOL bShowIt = TRUE) { SendMessage(CB_SHOWDROPDOWN, bShowIt); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
  // Returns the index the item really got, which in a sorted combo box need not be the last.
  int AddString(LPCSTR lpszString) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString))); }
  int DeleteString(UINT nIndex) { return static_cast<int>(SendMessage(CB_DELETESTRING, nIndex)); }
  int InsertString(int nIndex, LPCSTR lpszString) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString)));
  }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  // Finds an item by its beginning; -1 starts at the first item.
  int FindString(int nStartAfter, LPCSTR lpszString) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
  }
  int SelectString(int nStartAfter, LPCSTR lpszString) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
  }
};

// A scroll bar that is a window of its own. SB_CTL makes each call act on m_hWnd itself rather
// than on a bar along a window's edge.
class CScrollBar : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("SCROLLBAR", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  // Returns the former position. Pass FALSE for bRedraw when another call that redraws the bar
  // follows, to avoid flicker.
  int SetScrollPos(int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw); }
  void GetScrollRange(int* lpMinPos, int* lpMaxPos) const { ::GetScrollRange(m_hWnd, SB_CTL, lpMinPos, lpMaxPos); }
  void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) {
    ::SetScrollRange(m_hWnd, SB_CTL, nMinPos, nMaxPos, bRedraw);
  }
  void ShowScrollBar(BOOL bShow = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, bShow); }
};
