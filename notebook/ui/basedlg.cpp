#include "notebook/ui/basedlg.h"

#include <cstdint>
#include <utility>

#include "platform/afx/afxdc.h"
#include "platform/kernel/task.h"

#include "notebook/ui/vxmain.h"

namespace {

// Every kind of control gets the three-dimensional look.
constexpr WORD kCtl3dAll = 0xFFFF;
// Kept this far inside the screen's edges.
constexpr int kScreenMargin = 2;

struct HelpState {
  std::vector<UINT> shown;
  UINT context = 0;
};

HelpState& Help() { return kernel::TaskState<HelpState>(); }

}  // namespace

BEGIN_MESSAGE_MAP(CBaseDialog, CModalDialog)
  ON_WM_CTLCOLOR()
  ON_MESSAGE(kMsgFocusField, OnFocusField)
END_MESSAGE_MAP()

CBaseDialog::CBaseDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : CModalDialog(nIDTemplate, pParentWnd), m_pParent(pParentWnd) {}

BOOL CBaseDialog::OnInitDialog() {
  static_cast<void>(Ctl3dSubclassDlg(m_hWnd, kCtl3dAll));
  CenterDialog(m_hWnd);
  return TRUE;
}

HBRUSH CBaseDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  const HBRUSH hbr = CModalDialog::OnCtlColor(pDC, pWnd, nCtlColor);
  const HDC hdc = pDC != nullptr ? pDC->GetSafeHdc() : nullptr;
  const WORD control = pWnd != nullptr ? LOWORD(reinterpret_cast<std::uintptr_t>(pWnd->m_hWnd)) : 0;
  if (HBRUSH h3d = Ctl3dCtlColor(hdc, MAKELONG(control, nCtlColor))) return h3d;
  return hbr;
}

LRESULT CBaseDialog::OnFocusField(WPARAM wParam, LPARAM lParam) {
  HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(wParam));
  if (control == nullptr) return 0;
  static_cast<void>(::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), 1));
  if (HIWORD(static_cast<DWORD>(lParam)) != 0) return 0;
  const WORD kind = LOWORD(static_cast<DWORD>(lParam));
  if (kind == kFieldEdit)
    static_cast<void>(::SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF)));
  else if (kind == kFieldCombo)
    static_cast<void>(::SendMessage(control, CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF)));
  return 0;
}

POINT CBaseDialog::CenterPosition(const RECT& rcReference, int cx, int cy, int cxScreen, int cyScreen) {
  // The reference's and dialog's sizes are 16-bit values, halved as such.
  const auto half = [](int reference, int dialog) {
    return static_cast<std::int16_t>(static_cast<std::int16_t>(reference - dialog) / 2);
  };
  int x = rcReference.left + half(rcReference.right - rcReference.left, cx);
  int y = rcReference.top + half(rcReference.bottom - rcReference.top, cy);
  if (y < 0) y = kScreenMargin;
  if (x < 0) x = kScreenMargin;
  if (y + cy > cyScreen) y = cyScreen - cy - kScreenMargin;
  if (x + cx > cxScreen) x = cxScreen - cx - kScreenMargin;
  return POINT{x, y};
}

void CBaseDialog::CenterDialog(HWND hDlg) {
  RECT reference{};
  CMainFrame* frame = NbMainFrame();
  const HWND over = frame != nullptr && frame->m_hWnd != nullptr ? frame->m_hWnd : ::GetDesktopWindow();
  RECT dialog{};
  if (!::GetWindowRect(over, &reference) || !::GetWindowRect(hDlg, &dialog)) return;
  const int cx = dialog.right - dialog.left;
  const int cy = dialog.bottom - dialog.top;
  const POINT at =
      CenterPosition(reference, cx, cy, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  static_cast<void>(::MoveWindow(hDlg, at.x, at.y, cx, cy, TRUE));
}

// ---------------------------------------------------------------- help

void NbShowHelpTopic(UINT nTopic) { Help().shown.push_back(nTopic); }
const std::vector<UINT>& NbHelpTopicsShown() { return Help().shown; }
UINT NbSetHelpContext(UINT nTopic) { return std::exchange(Help().context, nTopic); }
UINT NbHelpContext() { return Help().context; }
