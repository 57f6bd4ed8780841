// The Import Using dialog (template 1018): which kind of file an imported
// file is to be read as, the kind of its extension preselected.
#pragma once

#include <string>

#include "notebook/ui/basedlg.h"

inline constexpr UINT kImportUsingTemplate = 1018;
// Its controls: the label and the list of kinds.
inline constexpr int kIdImportLabel = 124;
inline constexpr int kIdImportList = 173;
// The kinds' names, strings 885 ("Print Capture") to 892 ("Text File
// (ASCII)"), in the order of the import kinds 0 to 7.
inline constexpr UINT kIdsImportKindFirst = 885;
inline constexpr int kImportKindCount = 8;

class CImportUsingDlg : public CBaseDialog {
 public:
  // lpszFileName: the file's name and extension as the label shows them.
  CImportUsingDlg(CWnd* pParentWnd, LPCSTR lpszFileName, int nKind);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnListDoubleClick() { OnOK(); }
  void OnHelp();

  std::string m_fileName;
  // In: the kind preselected; out (after IDOK): the list's selection, -1
  // when nothing is selected.
  int m_kind;

  DECLARE_MESSAGE_MAP()
};

// Runs the dialog: the chosen kind (0 to 7), or -1 when the user cancelled
// or chose nothing.
int ImportUsingDialog(CWnd* pParentWnd, LPCSTR lpszFileName, int nPreselectedKind);
