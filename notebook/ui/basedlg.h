// The base of every notebook dialog: three-dimensional controls, the
// dialog centred over the main frame, and message 0x401, which puts the
// focus on a field (the connection dialogs post it to send the user back
// to a field that failed its check). Also the dialogs' help: the topic a
// Help button shows and the context F1 shows while a dialog runs.
#pragma once

#include "platform/afx/afxwin.h"

// 0x401 to a CBaseDialog: wParam the control id, lParam MAKELONG(kind,
// keep selection). The number is the dialog manager's DM_SETDEFID, which a
// notebook dialog therefore does not use.
inline constexpr UINT kMsgFocusField = 0x401;
inline constexpr WORD kFieldEdit = 2;
inline constexpr WORD kFieldCombo = 4;

// The Help button of the notebook dialogs.
inline constexpr int kIdHelp = 121;

class CBaseDialog : public CModalDialog {
 public:
  CBaseDialog(UINT nIDTemplate, CWnd* pParentWnd);

  // Three-dimensional controls, then the dialog centred; TRUE.
  BOOL OnInitDialog() override;
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  LRESULT OnFocusField(WPARAM wParam, LPARAM lParam);

  // Moves the dialog (size unchanged) to the middle of the main frame, of
  // the desktop when there is no frame, kept 2 pixels inside the screen
  // where it would leave it at the left or top, and 2 pixels from the right
  // or bottom edge where it would pass them. The common file dialogs'
  // hooks centre themselves with it too.
  static void CenterDialog(HWND hDlg);
  // Where CenterDialog puts a dialog of that size over the reference
  // rectangle on a screen of cxScreen by cyScreen.
  static POINT CenterPosition(const RECT& rcReference, int cx, int cy, int cxScreen, int cyScreen);

 protected:
  CWnd* m_pParent;

  DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------- spin fields
// A number field with a spin button ("XLTScrollButton") beside it: the
// button one pixel right of the field, as high as the field and twice the
// dialog's base width unit plus one wide, made with the limits text
// ("minimum,maximum,rate"). NULL when it could not be made.
HWND CreateFieldSpin(HWND hDlg, int nFieldId, int nSpinId, LPCSTR lpszLimits);

// What a field with a spin button shows: "%d%%" of a percentage, or "%u".
enum class SpinFormat { kPercent, kNumber };

// The field's number: the whole number (without sign) before an optional
// percent sign for kPercent, the whole text for kNumber; FALSE when the
// text holds no such number.
BOOL ReadFieldNumber(HWND hDlg, int nFieldId, SpinFormat format, long* pnValue);

// A spin button's WM_VSCROLL (its code and position): SB_THUMBTRACK is
// ignored; otherwise the field takes the focus, a number above 0 goes down
// (SB_LINEDOWN) or up (SB_LINEUP) by one within the button's limits, any
// other code takes the notified position; a changed number is shown, the
// button told its position and the field's whole text selected.
void StepFieldSpin(HWND hDlg, int nFieldId, HWND hwndSpin, UINT nCode, UINT nPos, SpinFormat format);

// ---------------------------------------------------------------- help
// A dialog's Help button: the frame shows the topic (a text id of the help
// title's context strings; CMainFrame::ShowContextHelp). The help viewer is
// not part of the program yet, so topics are recorded for the task
// (NbProgram().helpTopics), as is the context F1 would show.
void NbShowHelpTopic(UINT nTopic);
// Replaces the current help context (0: none); the previous one.
UINT NbSetHelpContext(UINT nTopic);
UINT NbHelpContext();

// Sets the help context for as long as it lives, then puts the previous
// one back (a dialog opened from within another swaps it the same way).
class CHelpContextScope {
 public:
  explicit CHelpContextScope(UINT nTopic) : m_previous(NbSetHelpContext(nTopic)) {}
  ~CHelpContextScope() { static_cast<void>(NbSetHelpContext(m_previous)); }
  CHelpContextScope(const CHelpContextScope&) = delete;
  CHelpContextScope& operator=(const CHelpContextScope&) = delete;

 private:
  UINT m_previous;
};
