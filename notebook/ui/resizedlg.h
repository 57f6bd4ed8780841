// The Resize Annotation dialog (template 1027): an annotation's width and
// height as percentages of its natural size, each field with a spin button.
#pragma once

#include "notebook/ui/basedlg.h"

inline constexpr UINT kResizeTemplate = 1027;
inline constexpr int kIdResizeWidth = 210;
inline constexpr int kIdResizeHeight = 211;
inline constexpr int kIdResizeWidthSpin = 212;
inline constexpr int kIdResizeHeightSpin = 213;
inline constexpr long kResizeMinPercent = 1;
inline constexpr long kResizeMaxPercent = 10000;

class CResizeDlg : public CBaseDialog {
 public:
  CResizeDlg(CWnd* pParentWnd, WORD nWidthPercent, WORD nHeightPercent);

  BOOL OnInitDialog() override;
  // Both numbers in 1..10000, else message 756 and the dialog stays.
  void OnOK() override;
  void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
  void OnHelp();

  // In, and out after IDOK.
  WORD m_width;
  WORD m_height;

  DECLARE_MESSAGE_MAP()
};

// Runs the dialog on the two percentages: TRUE (and both replaced) on OK.
BOOL ResizeAnnotationDialog(CWnd* pParentWnd, WORD* pnWidthPercent, WORD* pnHeightPercent);
