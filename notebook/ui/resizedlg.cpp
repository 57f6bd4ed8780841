/*
 * Shows two percentages as text such as "100%", lets the spin buttons step them, and checks them
 * when the user presses OK. The members keep their starting values until both fields have passed,
 * and ResizeAnnotationDialog copies them to the caller after IDOK, so a cancelled dialog changes
 * nothing.
 */
#include "notebook/ui/resizedlg.h"

#include <cstdio>

#include "notebook/base/vxutil.h"

namespace {

constexpr UINT kIdsBadPercent = 756;
constexpr UINT kHelpResize = 26210;
// The first two numbers repeat kResizeMinPercent and kResizeMaxPercent, which OnOK tests; change
// them together.
constexpr char kSpinLimits[] = "1,10000,10";
// Room to type 10000 or 1000%. The limit applies to typing, so OnInitDialog can still set the six
// characters of 10000%.
constexpr int kFieldChars = 5;

}  // namespace

BEGIN_MESSAGE_MAP(CResizeDlg, CBaseDialog)
  ON_WM_VSCROLL()
  ON_BN_CLICKED(kIdHelp, OnHelp)
END_MESSAGE_MAP()

CResizeDlg::CResizeDlg(CWnd* pParentWnd, WORD nWidthPercent, WORD nHeightPercent)
    : CBaseDialog(kResizeTemplate, pParentWnd), m_width(nWidthPercent), m_height(nHeightPercent) {}

BOOL CResizeDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d%%", m_width);
  SetDlgItemText(kIdResizeWidth, buf);
  std::snprintf(buf, sizeof buf, "%d%%", m_height);
  SetDlgItemText(kIdResizeHeight, buf);
  static_cast<void>(CreateFieldSpin(m_hWnd, kIdResizeWidth, kIdResizeWidthSpin, kSpinLimits));
  static_cast<void>(CreateFieldSpin(m_hWnd, kIdResizeHeight, kIdResizeHeightSpin, kSpinLimits));
  static_cast<void>(SendDlgItemMessage(kIdResizeWidth, EM_LIMITTEXT, kFieldChars));
  static_cast<void>(SendDlgItemMessage(kIdResizeHeight, EM_LIMITTEXT, kFieldChars));
  return TRUE;
}

void CResizeDlg::OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) {
  // Null means the message did not come from a scroll bar control, so there is no field to step.
  if (pScrollBar == nullptr) return;
  const int id = ::GetDlgCtrlID(pScrollBar->m_hWnd);
  if (id == kIdResizeWidthSpin)
    StepFieldSpin(m_hWnd, kIdResizeWidth, pScrollBar->m_hWnd, nSBCode, nPos, SpinFormat::kPercent);
  else if (id == kIdResizeHeightSpin)
    StepFieldSpin(m_hWnd, kIdResizeHeight, pScrollBar->m_hWnd, nSBCode, nPos, SpinFormat::kPercent);
}

void CResizeDlg::OnOK() {
  long width = 0;
  long height = 0;
  // The range is tested after a successful read, because the && stops at the first failure.
  const auto valid = [this](int id, long* value) {
    return ReadFieldNumber(m_hWnd, id, SpinFormat::kPercent, value) && *value >= kResizeMinPercent &&
           *value <= kResizeMaxPercent;
  };
  // Width is checked first and the loop ends at the first bad field, so two bad fields give one
  // message.
  for (const int id : {kIdResizeWidth, kIdResizeHeight}) {
    if (!valid(id, id == kIdResizeWidth ? &width : &height)) {
      static_cast<void>(AppMessageBoxWnd(this, kIdsBadPercent, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
      // Back to the field that failed, its text selected.
      static_cast<void>(::PostMessage(m_hWnd, kMsgFocusField, static_cast<WPARAM>(id), MAKELPARAM(kFieldEdit, 0)));
      // The focus request was posted, so it is handled after this handler has returned; the
      // members are still untouched.
      return;
    }
  }
  // The range check capped both values at 10000, so the casts to WORD lose nothing.
  m_width = static_cast<WORD>(width);
  m_height = static_cast<WORD>(height);
  EndDialog(IDOK);
}

void CResizeDlg::OnHelp() { NbShowHelpTopic(kHelpResize); }

BOOL ResizeAnnotationDialog(CWnd* pParentWnd, WORD* pnWidthPercent, WORD* pnHeightPercent) {
  // A null pointer gives the same FALSE as Cancel, without showing the dialog.
  if (pnWidthPercent == nullptr || pnHeightPercent == nullptr) return FALSE;
  CResizeDlg dlg(pParentWnd, *pnWidthPercent, *pnHeightPercent);
  CHelpContextScope help(kHelpResize);
  if (dlg.DoModal() != IDOK) return FALSE;
  *pnWidthPercent = dlg.m_width;
  *pnHeightPercent = dlg.m_height;
  return TRUE;
}
