// The base of every notebook dialog: three-dimensional controls, the
// dialog centred over the main frame, and message 0x401, which puts the
// focus on a field (the connection dialogs post it to send the user back
// to a field that failed its check). Also the dialogs' help: the topic a
// Help button shows and the context F1 shows while a dialog runs.
#pragma once

#include <vector>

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

// ---------------------------------------------------------------- help
// The help viewer is not part of the program yet: the topic a dialog's Help
// button asks for (a text id of the help title's context strings) is
// recorded for the task, as is the context F1 would show.
void NbShowHelpTopic(UINT nTopic);
const std::vector<UINT>& NbHelpTopicsShown();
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
