// The Configure Tool dialog (template 1003): the kind, colour, width or
// point size and style of one tool of the Annotation Toolbox, with a live
// sample and the picture the tool's button gets. For the remote pointer the
// dialog shrinks to a colour choice.
#pragma once

#include "notebook/ui/basedlg.h"
#include "notebook/ui/toolrec.h"

inline constexpr UINT kConfigureToolTemplate = 1003;
// Controls.
inline constexpr int kIdToolGroup = 124;
inline constexpr int kIdToolSampleLabel = 125;
inline constexpr int kIdToolColorLabel = 126;
inline constexpr int kIdToolTypeGroup = 127;
inline constexpr int kIdToolPalette = 111;
inline constexpr int kIdToolSample = 153;
inline constexpr int kIdToolPreview = 109;
inline constexpr int kIdToolWidthLabel = 172;
inline constexpr int kIdToolWidth = 171;
inline constexpr int kIdToolWidthSpin = 159;
inline constexpr int kIdToolBold = 105;    // also "Fill"
inline constexpr int kIdToolItalic = 123;  // also "Transparent"
inline constexpr int kIdToolPen = 10;
inline constexpr int kIdToolText = 11;
inline constexpr int kIdToolHighlighter = 12;
inline constexpr int kIdToolRectangle = 13;
inline constexpr int kIdToolEllipse = 14;
inline constexpr int kIdToolLine = 15;
inline constexpr int kIdToolPointer = 16;

// The two palettes: sixteen colours, and the four of the highlighter and
// of transparent shapes.
inline constexpr int kSixteenColours = 16;
inline constexpr int kFourColours = 4;
extern const COLORREF kToolPalette16[kSixteenColours];
extern const COLORREF kToolPalette4[kFourColours];

// The tool-image number of a tool's button (ZnCreateToolImage).
WORD ToolPictureNumber(WORD wKind, WORD wFlags);

class CConfigureToolDlg : public CBaseDialog {
 public:
  CConfigureToolDlg(CWnd* pParentWnd, const TOOLRECORD& tool);

  BOOL OnInitDialog() override;
  void OnOK() override;
  // Reads the record from the controls: kind, style flags of that kind,
  // colour and width (1 to 50; the remote pointer keeps its own, its field
  // being hidden). FALSE for an invalid width, with message 751 when
  // bShowErrors.
  BOOL Collect(BOOL bShowErrors);
  void OnChange();
  void OnWidthChange();
  void OnPaletteClick();
  void OnHelp();
  void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
  void OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* lpDrawItemStruct);

  // The record edited; after IDOK the user's choice.
  TOOLRECORD m_tool;
  // The check boxes' states laid out like the flags (text bits in the low
  // byte, shape bits in the high byte), kept across changes of the kind.
  WORD m_remembered = 0;
  // The last colours of the four- and sixteen-colour palettes.
  COLORREF m_color4 = 0;
  COLORREF m_color16 = 0;
  // 1 while the four-colour palette is shown.
  int m_paletteMode = 0;

  DECLARE_MESSAGE_MAP()

 private:
  void SetupPalette();
  void MeasurePalette();
  void InitForKind();
  void LayOutForPointer();
  void StoreCheckBoxes(WORD wKind);
  void ShowStyleBoxes(WORD wOldKind, WORD wNewKind);
  void SetStyleTexts(WORD wKind);
  void HideControl(int nId, BOOL bDisable = TRUE);
  void RepaintSamples();
  void DrawPreview(HDC hdc, const RECT& rc);
  void DrawSample(HDC hdc, const RECT& rc);

  int m_paletteWidth = 0;
  int m_paletteFull = 0;
  int m_paletteShort = 0;
  BOOL m_measured = FALSE;
  BOOL m_initialised = FALSE;
};

// Runs the dialog on a copy of the record: TRUE (and *pTool replaced) on OK.
BOOL ConfigureToolDialog(CWnd* pParentWnd, TOOLRECORD* pTool);
