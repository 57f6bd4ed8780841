/*
 * Gives dialogs a common look and position, and supplies helpers for number fields with spin
 * buttons and for help topics. On start a dialog is subclassed for the three-dimensional look and
 * centred over the main frame; colour requests then go through Ctl3d. The field helpers work on
 * plain window handles: one creates the spin beside its edit, and another reads the text, applies
 * a spin code and writes the result back. The main frame may be absent, and both centring and help
 * have a path for that.
 */
#include "notebook/ui/basedlg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/afx/afxdc.h"
#include "platform/kernel/task.h"
#include "platform/zntool/zntool.h"

#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"

namespace {

// Every kind of control gets the three-dimensional look.
constexpr WORD kCtl3dAll = 0xFFFF;
// Kept this far inside the screen's edges.
constexpr int kScreenMargin = 2;

struct HelpState {
  UINT context = 0;
};

// The help context is held as task state, not in a plain global, and starts at 0.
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
  // Ctl3d takes the control and the colour type packed in one long, so only the low word of the
  // window handle is passed.
  const WORD control = pWnd != nullptr ? LOWORD(reinterpret_cast<std::uintptr_t>(pWnd->m_hWnd)) : 0;
  // The brush from the base class is used only when Ctl3d supplies none.
  if (HBRUSH h3d = Ctl3dCtlColor(hdc, MAKELONG(control, nCtlColor))) return h3d;
  return hbr;
}

LRESULT CBaseDialog::OnFocusField(WPARAM wParam, LPARAM lParam) {
  HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(wParam));
  if (control == nullptr) return 0;
  // The last argument, 1, says that wParam is a window handle. Unlike a bare SetFocus, this
  // message also keeps the dialog's default button up to date.
  static_cast<void>(::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), 1));
  // A non-zero high word asks for the focus alone and skips the selection below.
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
    // With a 640 wide reference and a 300 wide dialog this gives 170. A dialog wider than its
    // reference gives a negative offset and overhangs equally on both sides.
    return static_cast<std::int16_t>(static_cast<std::int16_t>(reference - dialog) / 2);
  };
  int x = rcReference.left + half(rcReference.right - rcReference.left, cx);
  int y = rcReference.top + half(rcReference.bottom - rcReference.top, cy);
  if (y < 0) y = kScreenMargin;
  if (x < 0) x = kScreenMargin;
  // The far edges are tested after the near ones. On a 640 wide screen, x = 400 with cx = 300
  // becomes 640 - 300 - 2 = 338.
  if (y + cy > cyScreen) y = cyScreen - cy - kScreenMargin;
  if (x + cx > cxScreen) x = cxScreen - cx - kScreenMargin;
  return POINT{x, y};
}

void CBaseDialog::CenterDialog(HWND hDlg) {
  RECT reference{};
  CMainFrame* frame = NbMainFrame();
  // Before the main frame has a window, the desktop serves as the reference.
  const HWND over = frame != nullptr && frame->m_hWnd != nullptr ? frame->m_hWnd : ::GetDesktopWindow();
  RECT dialog{};
  if (!::GetWindowRect(over, &reference) || !::GetWindowRect(hDlg, &dialog)) return;
  const int cx = dialog.right - dialog.left;
  const int cy = dialog.bottom - dialog.top;
  const POINT at =
      CenterPosition(reference, cx, cy, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  static_cast<void>(::MoveWindow(hDlg, at.x, at.y, cx, cy, TRUE));
}

// ---------------------------------------------------------------- spin fields

namespace {

constexpr long kNumberCap = 1000000000L;  // more digits than any field takes stay at this

std::string FieldText(HWND hDlg, int nFieldId) {
  char buf[64] = {};
  const int n = ::GetDlgItemText(hDlg, nFieldId, buf, sizeof buf);
  return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Writes 50 as "50%" or "50", forms that ReadFieldNumber accepts again under the same format.
void ShowNumber(HWND hDlg, int nFieldId, SpinFormat format, long value) {
  char buf[32];
  if (format == SpinFormat::kPercent)
    std::snprintf(buf, sizeof buf, "%ld%%", value);
  else
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(value));
  static_cast<void>(::SetDlgItemText(hDlg, nFieldId, buf));
}

}  // namespace

HWND CreateFieldSpin(HWND hDlg, int nFieldId, int nSpinId, LPCSTR lpszLimits) {
  HWND field = ::GetDlgItem(hDlg, nFieldId);
  RECT rc{};
  if (field == nullptr || !::GetWindowRect(field, &rc)) return nullptr;
  POINT topLeft{rc.left, rc.top};
  POINT bottomRight{rc.right, rc.bottom};
  static_cast<void>(::ScreenToClient(hDlg, &topLeft));
  static_cast<void>(::ScreenToClient(hDlg, &bottomRight));
  // MapDialogRect turns this into pixels of the dialog's font, so the spin scales with the font.
  // If 4 units map to 8 pixels, the width below is 2 * 8 + 1 = 17.
  RECT unit{0, 0, 4, 8};  // one base unit in dialog units
  ::MapDialogRect(hDlg, &unit);
  constexpr DWORD kSpinStyle = WS_CHILD | WS_VISIBLE | 0x19;
  return ::CreateWindow(ZN_SCROLLBUTTON_CLASS, lpszLimits, kSpinStyle, bottomRight.x + 1, topLeft.y,
                        2 * unit.right + 1, bottomRight.y - topLeft.y, hDlg,
                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(nSpinId)), AfxGetInstanceHandle(),
                        nullptr);
}

// Accepts blanks, digits, blanks and, for kPercent, one '%' with blanks after it: " 75 % " gives
// 75. Empty text, a sign or anything left over returns FALSE and leaves *pnValue untouched. A null
// pnValue only checks the text.
BOOL ReadFieldNumber(HWND hDlg, int nFieldId, SpinFormat format, long* pnValue) {
  const std::string text = FieldText(hDlg, nFieldId);
  std::size_t i = text.find_first_not_of(' ');
  long value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    value = std::min(kNumberCap, value * 10 + (text[i] - '0'));
  if (digits == 0) return FALSE;
  i = std::min(text.find_first_not_of(' ', i), text.size());
  if (format == SpinFormat::kPercent && i < text.size() && text[i] == '%')
    i = std::min(text.find_first_not_of(' ', i + 1), text.size());
  if (i != text.size()) return FALSE;
  if (pnValue != nullptr) *pnValue = value;
  return TRUE;
}

void StepFieldSpin(HWND hDlg, int nFieldId, HWND hwndSpin, UINT nCode, UINT nPos, SpinFormat format) {
  if (nCode == SB_THUMBTRACK) return;
  HWND field = ::GetDlgItem(hDlg, nFieldId);
  if (field == nullptr || hwndSpin == nullptr) return;
  static_cast<void>(::SetFocus(field));
  long value = 0;
  if (!ReadFieldNumber(hDlg, nFieldId, format, &value)) value = 0;
  // The limits come packed in two words; the 16-bit casts keep the sign of a negative limit.
  const auto range = static_cast<DWORD>(::SendMessage(hwndSpin, ZNSC_GETRANGE, 0, 0));
  const long low = static_cast<std::int16_t>(LOWORD(range));
  const long high = static_cast<std::int16_t>(HIWORD(range));
  long next = value;
  if (nCode == SB_LINEDOWN || nCode == SB_LINEUP) {
    // Steps stop at the limits: with a high of 100, SB_LINEUP takes 99 to 100 and then stays
    // there.
    if (value > 0) next = nCode == SB_LINEDOWN ? std::max(value - 1, low) : std::min(value + 1, high);
  } else {
    next = static_cast<std::int16_t>(LOWORD(nPos));
  }
  if (next != value) ShowNumber(hDlg, nFieldId, format, next);
  // Sent even when the text is unchanged, so that the spin follows a number typed into the field.
  static_cast<void>(::SendMessage(hwndSpin, ZNSC_SETPOS, static_cast<WPARAM>(next), 0));
  static_cast<void>(::SendMessage(field, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF)));
}

// ---------------------------------------------------------------- help

void NbShowHelpTopic(UINT nTopic) {
  // Without a main frame the topic is queued in the program's helpTopics.
  if (CMainFrame* frame = NbMainFrame())
    frame->ShowContextHelp(nTopic);
  else
    NbProgram().helpTopics.push_back(nTopic);
}
// Returns the previous topic, so a caller can set its own and later put the old one back.
UINT NbSetHelpContext(UINT nTopic) { return std::exchange(Help().context, nTopic); }
UINT NbHelpContext() { return Help().context; }
