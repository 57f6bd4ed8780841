/*
 * Asks which kind a file is to be imported as. A row's position in the list is the kind's number,
 * both for the preselection and for the answer. ImportUsingDialog runs the dialog and reads the
 * choice from the object after it has closed.
 */
#include "notebook/ui/importdlg.h"

#include "notebook/base/vxutil.h"

namespace {

constexpr UINT kIdsImportUsing = 955;  // "Import %s using:"
constexpr UINT kHelpImportUsing = 26125;

}  // namespace

BEGIN_MESSAGE_MAP(CImportUsingDlg, CBaseDialog)
  ON_LBN_DBLCLK(kIdImportList, OnListDoubleClick)
  ON_BN_CLICKED(kIdHelp, OnHelp)
END_MESSAGE_MAP()

CImportUsingDlg::CImportUsingDlg(CWnd* pParentWnd, LPCSTR lpszFileName, int nKind)
    : CBaseDialog(kImportUsingTemplate, pParentWnd),
      m_fileName(lpszFileName != nullptr ? lpszFileName : ""),
      m_kind(nKind) {}

BOOL CImportUsingDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  char label[256];
  static_cast<void>(FormatResString(label, sizeof label, kIdsImportUsing, m_fileName.c_str()));
  SetDlgItemText(kIdImportLabel, label);
  const HINSTANCE instance = AfxGetInstanceHandle();
  for (int i = 0; i < kImportKindCount; ++i) {
    const std::string name = LoadResString(instance, kIdsImportKindFirst + static_cast<UINT>(i));
    // Row i must stay kind i (row 2 shows string 887), so the list box must not sort its rows.
    static_cast<void>(SendDlgItemMessage(kIdImportList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str())));
  }
  // A kind outside the list selects nothing.
  static_cast<void>(SendDlgItemMessage(kIdImportList, LB_SETCURSEL, static_cast<WPARAM>(m_kind)));
  return TRUE;
}

void CImportUsingDlg::OnOK() {
  // The selection is fetched before EndDialog, while the list still exists.
  const LRESULT sel = SendDlgItemMessage(kIdImportList, LB_GETCURSEL);
  m_kind = sel == LB_ERR ? -1 : static_cast<int>(sel);
  EndDialog(IDOK);
}

void CImportUsingDlg::OnHelp() { NbShowHelpTopic(kHelpImportUsing); }

int ImportUsingDialog(CWnd* pParentWnd, LPCSTR lpszFileName, int nPreselectedKind) {
  CImportUsingDlg dlg(pParentWnd, lpszFileName, nPreselectedKind);
  CHelpContextScope help(kHelpImportUsing);
  // m_kind starts as the preselected kind, so it counts as an answer only after IDOK; a cancelled
  // dialog still holds the preselection.
  return dlg.DoModal() == IDOK ? dlg.m_kind : -1;
}
