/*
 * Lets the user edit a copy of one tool record and draws the outcome live. Each control change
 * ends in a repaint, and Collect rewrites m_tool from the controls before the drawing code reads
 * it. Since two check boxes serve different styles for different kinds, their states are kept in
 * m_remembered, and Collect takes the flags from there rather than from the boxes. OnChange
 * therefore stores the boxes under the old kind, collects, relabels the boxes, and then swaps the
 * palette if needed. The caller's record is replaced only after OK.
 */
#include "notebook/ui/tooldlg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"
#include "platform/gdi/font.h"
#include "platform/gdi/text.h"
#include "platform/gdi/wingdi.h"
#include "platform/zntool/zntool.h"

#include "notebook/base/vxutil.h"

const COLORREF kToolPalette16[kSixteenColours] = {
    RGB(255, 255, 255), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),   RGB(255, 255, 0), RGB(255, 0, 255),
    RGB(0, 255, 255),   RGB(192, 192, 192), RGB(0, 0, 0),   RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(0, 0, 128),
    RGB(128, 128, 0),   RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128)};
// Colours for drawing with R2_MASKPEN, which ANDs pen and page: white paper takes the colour and
// black text stays black.
const COLORREF kToolPalette4[kFourColours] = {RGB(255, 255, 0), RGB(0, 255, 0), RGB(255, 0, 255), RGB(0, 255, 255)};

namespace {

constexpr UINT kIdsBadWidth = 751;
constexpr UINT kIdsRemotePointerCaption = 975;
constexpr UINT kIdsPoints = 988;
constexpr UINT kIdsWidth = 989;
constexpr UINT kIdsBold = 990;
constexpr UINT kIdsItalic = 991;
constexpr UINT kIdsFill = 992;
constexpr UINT kIdsTransparent = 993;
constexpr UINT kIdsSampleText = 994;
constexpr UINT kHelpConfigureTool = 26405;
constexpr char kSpinLimits[] = "1,50,10";
// Two digits are enough for the largest width, 50, but still let 0 or 75 be typed, so Collect
// checks the range itself.
constexpr int kWidthChars = 2;
constexpr WPARAM kPaletteColumns = 4;
constexpr WORD kPointerPicture = 6;
// Also the size of the black text put beneath transparent shapes and lines.
constexpr int kHighlighterSamplePoints = 10;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr COLORREF kDarkGrey = RGB(128, 128, 128);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Check-box bits of the remembered states and the flags.
constexpr WORD kTextBits = kToolBold | kToolItalic;
// Text and shape bits do not overlap, so m_remembered can hold both sets at once and these masks
// pick out the set that suits the kind.
constexpr WORD kShapeBits = kToolFilled | kToolTransparent;

struct KindRadio {
  WORD kind;
  int radio;
};
// Collect searches this table for the checked button. The pointer needs its entry although its
// button is never visible, or a remote pointer would be collected as a pen.
constexpr KindRadio kKindRadios[] = {
    {kToolPen, kIdToolPen},           {kToolText, kIdToolText},       {kToolHighlighter, kIdToolHighlighter},
    {kToolRectangle, kIdToolRectangle}, {kToolEllipse, kIdToolEllipse}, {kToolLine, kIdToolLine},
    {kToolRemotePointer, kIdToolPointer},
};

// An unknown kind gets the pen's button, so the next Collect turns such a record into a pen.
int RadioOfKind(WORD kind) {
  for (const KindRadio& k : kKindRadios)
    if (k.kind == kind) return k.radio;
  return kIdToolPen;
}

bool IsBoxShape(WORD kind) { return kind == kToolRectangle || kind == kToolEllipse; }
// Kinds with both style boxes (bold and italic, or fill and transparent).
bool HasStyleBoxes(WORD kind) { return kind == kToolText || IsBoxShape(kind); }
// A line is a shape but not a box shape: it can be transparent, yet has no fill, and so uses just
// the second check box.
bool IsShape(WORD kind) { return IsBoxShape(kind) || kind == kToolLine; }

// A transparent rectangle gives true and an opaque one false. Callers pass flags already masked
// for the kind by Collect, except on opening, when the record's own flags are used.
bool NeedsFourColours(WORD kind, WORD flags) {
  return kind == kToolHighlighter || (flags & kToolTransparent) != 0;
}

std::string Res(UINT id) { return LoadResString(AfxGetInstanceHandle(), id); }

// FillRect leaves out the right and bottom edges, so a rectangle from t to t + 1 is a strip one
// pixel high. Without a brush nothing is painted.
void Fill(HDC hdc, const RECT& rc, COLORREF colour) {
  CBrush brush;
  if (brush.CreateSolidBrush(colour)) static_cast<void>(FillRect(hdc, &rc, brush));
}

// A 22 x 22 tool picture drawn at (x, y).
void DrawToolImage(HDC hdc, WORD picture, COLORREF colour, int x, int y) {
  const ZNTOOLIMAGE image{picture, colour};
  // Declared before the memory DC and the selection so that it is destroyed last: GDI does not
  // delete a bitmap that is still selected into a DC.
  CBitmap bitmap;
  if (!bitmap.Attach(ZnCreateToolImage(&image))) return;
  CMemDC mem(hdc);
  if (mem.GetSafeHdc() == nullptr) return;
  CSelectedObject selected(mem, bitmap);
  if (!selected.IsSelected()) return;
  static_cast<void>(BitBlt(hdc, x, y, ZN_TOOLIMAGE_SIZE, ZN_TOOLIMAGE_SIZE, mem, 0, 0, SRCCOPY));
}

// The sample text in Arial of that point size, left-aligned and centred
// vertically by its line height, clipped to the area.
void DrawSampleText(HDC hdc, const RECT& area, int points, BOOL bold, BOOL italic, COLORREF colour) {
  LOGFONT lf{};
  CClientDC screen(nullptr);
  // The drawing goes to a memory DC, so the resolution is asked of the screen; 96 stands in when
  // no screen DC can be had.
  const int dpi = screen.GetSafeHdc() != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  // A negative height asks for the character height without internal leading, which is what a
  // point size means. At 96 dpi, 12 points give 12 * 96 / 72 = 16, so -16. Multiplying first
  // matters: 10 / 72 would already be 0.
  lf.lfHeight = -(points * dpi / 72);
  lf.lfWeight = bold ? 700 : 400;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfPitchAndFamily = FF_SWISS;
  std::strcpy(lf.lfFaceName, "Arial");
  CGdiObject font;
  if (!font.Attach(CreateFontIndirect(&lf))) return;
  CSelectedObject selected(hdc, font);
  if (!selected.IsSelected()) return;
  TEXTMETRIC tm{};
  if (!GetTextMetrics(hdc, &tm)) return;
  const std::string text = Res(kIdsSampleText);
  const int line = tm.tmHeight + tm.tmExternalLeading;
  static_cast<void>(SetTextColor(hdc, colour));
  static_cast<void>(SetBkMode(hdc, TRANSPARENT));
  // With an area from 2 to 38 and a line height of 16, y is 2 + (36 - 16) / 2 = 12. Text taller
  // than the area starts above it and is clipped.
  const int y = area.top + (area.bottom - area.top - line) / 2;
  static_cast<void>(
      ExtTextOut(hdc, area.left, y, ETO_CLIPPED, &area, text.c_str(), static_cast<UINT>(text.size()), nullptr));
}

// A horizontal line through the middle of the area.
void DrawMiddleLine(HDC hdc, const RECT& area, int width, COLORREF colour, int rop2) {
  CPen pen;
  if (!pen.CreatePen(PS_SOLID, width, colour)) return;
  CSelectedObject selected(hdc, pen);
  if (!selected.IsSelected()) return;
  // The old mode is put back below, since the DC belongs to the caller and R2_MASKPEN would affect
  // its later pen and brush drawing.
  const int old = SetROP2(hdc, rop2);
  const int y = (area.top + area.bottom) / 2;
  static_cast<void>(MoveToEx(hdc, area.left, y, nullptr));
  static_cast<void>(LineTo(hdc, area.right, y));
  static_cast<void>(SetROP2(hdc, old));
}

// The sunken edge: dark grey and black at the top and left, white and
// light grey at the bottom and right.
void SunkenFrame(HDC hdc, const RECT& rc) {
  // The order of the strips settles the corners: the white and light grey ones come last and so
  // own the bottom left and top right corners of their rings.
  const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
  Fill(hdc, RECT{l, t, r, t + 1}, kDarkGrey);
  Fill(hdc, RECT{l, t, l + 1, b}, kDarkGrey);
  Fill(hdc, RECT{l + 1, t + 1, r - 1, t + 2}, kBlack);
  Fill(hdc, RECT{l + 1, t + 1, l + 2, b - 1}, kBlack);
  Fill(hdc, RECT{l, b - 1, r, b}, kWhite);
  Fill(hdc, RECT{r - 1, t, r, b}, kWhite);
  Fill(hdc, RECT{l + 1, b - 2, r - 1, b - 1}, kLightGrey);
  Fill(hdc, RECT{r - 2, t + 1, r - 1, b - 1}, kLightGrey);
}

}  // namespace

// Fill changes the picture of rectangles and ellipses; transparency changes none. The pen and
// unknown kinds share number 2.
WORD ToolPictureNumber(WORD wKind, WORD wFlags) {
  const bool filled = (wFlags & kToolFilled) != 0;
  switch (wKind) {
    case kToolText: return 1;
    case kToolHighlighter: return 8;
    case kToolRemotePointer: return kPointerPicture;
    case kToolRectangle: return filled ? 22 : 21;
    case kToolEllipse: return filled ? 17 : 16;
    case kToolLine: return 25;
    default: return 2;
  }
}

// The style boxes go through OnChange like the kinds, because ticking "Transparent" can call for
// the other palette.
BEGIN_MESSAGE_MAP(CConfigureToolDlg, CBaseDialog)
  ON_BN_CLICKED(kIdToolPen, OnChange)
  ON_BN_CLICKED(kIdToolText, OnChange)
  ON_BN_CLICKED(kIdToolHighlighter, OnChange)
  ON_BN_CLICKED(kIdToolRectangle, OnChange)
  ON_BN_CLICKED(kIdToolEllipse, OnChange)
  ON_BN_CLICKED(kIdToolLine, OnChange)
  ON_BN_CLICKED(kIdToolPointer, OnChange)
  ON_BN_CLICKED(kIdToolBold, OnChange)
  ON_BN_CLICKED(kIdToolItalic, OnChange)
  ON_EN_CHANGE(kIdToolWidth, OnWidthChange)
  ON_CONTROL(ZNCPN_CLICKED, kIdToolPalette, OnPaletteClick)
  ON_BN_CLICKED(kIdHelp, OnHelp)
  ON_WM_VSCROLL()
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CConfigureToolDlg::CConfigureToolDlg(CWnd* pParentWnd, const TOOLRECORD& tool)
    : CBaseDialog(kConfigureToolTemplate, pParentWnd), m_tool(tool) {}

BOOL CConfigureToolDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  // Until a palette has been left once, switching to it asks for the tool's original colour.
  m_color4 = m_color16 = m_tool.color;
  m_paletteMode = 0;
  SetupPalette();
  // Setting the text raises EN_CHANGE, which reaches RepaintSamples while m_initialised is still
  // FALSE. A Collect at this point would take the flags from m_remembered, not yet filled, and
  // wipe the style before InitForKind reads it.
  SetDlgItemInt(kIdToolWidth, m_tool.size, FALSE);
  static_cast<void>(CreateFieldSpin(m_hWnd, kIdToolWidth, kIdToolWidthSpin, kSpinLimits));
  static_cast<void>(SendDlgItemMessage(kIdToolWidth, EM_LIMITTEXT, kWidthChars));
  m_remembered = 0;
  InitForKind();
  // Relies on the ids of the kind buttons running without a gap from 10 to 16.
  CheckRadioButton(kIdToolPen, kIdToolPointer, RadioOfKind(m_tool.kind));
  m_initialised = TRUE;
  return TRUE;
}

// Disabling matters as well as hiding: a hidden control that is still enabled can answer its
// keyboard mnemonic. An id without a window is skipped.
void CConfigureToolDlg::HideControl(int nId, BOOL bDisable) {
  HWND h = ::GetDlgItem(m_hWnd, nId);
  if (h == nullptr) return;
  static_cast<void>(::ShowWindow(h, SW_HIDE));
  if (bDisable) static_cast<void>(::EnableWindow(h, FALSE));
}

// Fits the controls to the kind the dialog opens on and fills m_remembered from the record's
// flags. "Bold", "Italic" and the plain width label are not set here, so they come from the
// template.
void CConfigureToolDlg::InitForKind() {
  const WORD kind = m_tool.kind;
  if (kind == kToolText) {
    SetDlgItemText(kIdToolWidthLabel, Res(kIdsPoints).c_str());
    CheckDlgButton(kIdToolBold, (m_tool.flags & kToolBold) != 0 ? 1 : 0);
    CheckDlgButton(kIdToolItalic, (m_tool.flags & kToolItalic) != 0 ? 1 : 0);
    m_remembered = static_cast<WORD>(m_remembered | (m_tool.flags & kTextBits));
  } else if (IsShape(kind)) {
    if (kind != kToolLine) {
      SetDlgItemText(kIdToolBold, Res(kIdsFill).c_str());
      CheckDlgButton(kIdToolBold, (m_tool.flags & kToolFilled) != 0 ? 1 : 0);
    }
    SetDlgItemText(kIdToolItalic, Res(kIdsTransparent).c_str());
    CheckDlgButton(kIdToolItalic, (m_tool.flags & kToolTransparent) != 0 ? 1 : 0);
    m_remembered = static_cast<WORD>(m_remembered | (m_tool.flags & kShapeBits));
    if (kind == kToolLine) HideControl(kIdToolBold);
  } else if (kind == kToolRemotePointer) {
    LayOutForPointer();
    return;
  } else {
    // The pen, the highlighter, and any kind the dialog does not know.
    HideControl(kIdToolBold);
    HideControl(kIdToolItalic);
  }
  // An ordinary tool cannot become a remote pointer. The reverse is barred too, as
  // LayOutForPointer hides all the kind buttons.
  HideControl(kIdToolPointer);
}

void CConfigureToolDlg::LayOutForPointer() {
  for (int id : {kIdToolBold, kIdToolItalic, kIdToolWidthLabel, kIdToolWidth, kIdToolWidthSpin, kIdToolSample,
                 kIdToolGroup, kIdToolSampleLabel, kIdToolColorLabel, kIdToolTypeGroup})
    HideControl(id);
  for (const KindRadio& k : kKindRadios) HideControl(k.radio);
  SetWindowText(Res(kIdsRemotePointerCaption).c_str());

  // Gives a control's rectangle in the dialog's client coordinates, which SetWindowPos expects for
  // child windows; an empty one if the control is missing. Hidden controls still have a rectangle,
  // so the group can be measured.
  const auto place = [this](int id) {
    RECT rc{};
    HWND h = ::GetDlgItem(m_hWnd, id);
    if (h == nullptr || !::GetWindowRect(h, &rc)) return RECT{};
    POINT a{rc.left, rc.top}, b{rc.right, rc.bottom};
    static_cast<void>(::ScreenToClient(m_hWnd, &a));
    static_cast<void>(::ScreenToClient(m_hWnd, &b));
    return RECT{a.x, a.y, b.x, b.y};
  };
  const RECT group = place(kIdToolGroup);
  const RECT palette = place(kIdToolPalette);
  const RECT ok = place(IDOK);
  const int left = group.left;
  const int paletteWidth = palette.right - palette.left;
  const int buttonHeight = ok.bottom - ok.top;
  const int top = 2 * group.top;
  static_cast<void>(::SetWindowPos(::GetDlgItem(m_hWnd, kIdToolPalette), nullptr, left, top, 0, 0,
                                   SWP_NOSIZE | SWP_NOZORDER));
  // OK, Cancel, the button preview and Help in a column right of the
  // palette, each one and a half button heights below the one before.
  const int column = 3 * left + paletteWidth;
  int y = top;
  int right = column;
  int bottom = top;
  for (int id : {IDOK, IDCANCEL, kIdToolPreview, kIdHelp}) {
    const RECT rc = place(id);
    static_cast<void>(::SetWindowPos(::GetDlgItem(m_hWnd, id), nullptr, column, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    right = std::max(right, static_cast<int>(column + rc.right - rc.left));
    bottom = y + static_cast<int>(rc.bottom - rc.top);
    // Buttons 24 high are placed 36 apart, leaving a gap of 12.
    y += buttonHeight * 3 / 2;
  }
  // This is the outer size, so the extra two and a half button heights have to hold the caption
  // and borders as well as the bottom margin.
  static_cast<void>(::SetWindowPos(m_hWnd, nullptr, 0, 0, right + 2 * left, bottom + buttonHeight * 5 / 2,
                                   SWP_NOMOVE | SWP_NOZORDER));
}

void CConfigureToolDlg::MeasurePalette() {
  // Measured once, at the template's size. After SetupPalette has shortened the palette, a second
  // measurement would take the short height for the full one.
  if (m_measured) return;
  RECT rc{};
  if (!::GetWindowRect(::GetDlgItem(m_hWnd, kIdToolPalette), &rc)) return;
  m_paletteWidth = rc.right - rc.left;
  m_paletteFull = rc.bottom - rc.top;
  // One of the four rows plus 3 pixels: a full height of 100 gives 28.
  m_paletteShort = m_paletteFull / 4 + 3;
  m_measured = TRUE;
}

// Chooses the palette from m_tool's kind and flags and has it select m_tool.color, so callers must
// have all three up to date first.
void CConfigureToolDlg::SetupPalette() {
  MeasurePalette();
  HWND palette = ::GetDlgItem(m_hWnd, kIdToolPalette);
  if (palette == nullptr) return;
  static_cast<void>(::SendMessage(palette, ZNCP_SETCOLUMNS, kPaletteColumns, 0));
  const bool four = NeedsFourColours(m_tool.kind, m_tool.flags);
  static_cast<void>(::SetWindowPos(palette, nullptr, 0, 0, m_paletteWidth, four ? m_paletteShort : m_paletteFull,
                                   SWP_NOMOVE | SWP_NOZORDER));
  if (four)
    static_cast<void>(::SendMessage(palette, ZNCP_SETCOLORS, kFourColours, reinterpret_cast<LPARAM>(kToolPalette4)));
  else
    static_cast<void>(
        ::SendMessage(palette, ZNCP_SETCOLORS, kSixteenColours, reinterpret_cast<LPARAM>(kToolPalette16)));
  m_paletteMode = four ? 1 : 0;
  static_cast<void>(::SendMessage(palette, ZNCP_SELECT, static_cast<WPARAM>(-1), static_cast<LPARAM>(m_tool.color)));
}

// The record is updated piece by piece: with an invalid width, the kind, flags and colour are
// already new while the size stays at its last valid value. OnChange relies on this to switch
// kinds while the width field is empty.
BOOL CConfigureToolDlg::Collect(BOOL bShowErrors) {
  WORD kind = kToolPen;
  for (const KindRadio& k : kKindRadios) {
    if (IsDlgButtonChecked(k.radio)) {
      kind = k.kind;
      break;
    }
  }
  m_tool.kind = kind;
  // Masking keeps a remembered bold out of a rectangle's flags and a remembered fill out of a
  // text's. The boxes are not read here, so StoreCheckBoxes must have run after their last change.
  m_tool.flags = kind == kToolText ? static_cast<WORD>(m_remembered & kTextBits)
                 : IsShape(kind)   ? static_cast<WORD>(m_remembered & kShapeBits)
                                   : 0;
  m_tool.color = static_cast<COLORREF>(SendDlgItemMessage(kIdToolPalette, ZNCP_GETCOLOR));
  // The remote pointer's width field is hidden: its width stays as it came.
  if (kind == kToolRemotePointer) return TRUE;
  // Stays FALSE for an empty field, for which GetDlgItemInt returns 0.
  BOOL translated = FALSE;
  const UINT width = GetDlgItemInt(kIdToolWidth, &translated, FALSE);
  if (!translated || width < kToolMinWidth || width > kToolMaxWidth) {
    if (bShowErrors)
      static_cast<void>(AppMessageBoxWnd(this, kIdsBadWidth, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
    return FALSE;
  }
  m_tool.size = static_cast<WORD>(width);
  return TRUE;
}

void CConfigureToolDlg::OnOK() {
  // A bad width shows the message and leaves the dialog open. The style needs no storing here,
  // since each click on a box did so through OnChange.
  if (Collect(TRUE)) EndDialog(IDOK);
}

// wKind must be the kind the boxes are labelled for at the moment, which is the old one during a
// change. For pen, highlighter and pointer nothing is stored.
void CConfigureToolDlg::StoreCheckBoxes(WORD wKind) {
  const bool first = IsDlgButtonChecked(kIdToolBold) != 0;
  const bool second = IsDlgButtonChecked(kIdToolItalic) != 0;
  WORD r = m_remembered;
  if (wKind == kToolText) {
    // Just this kind's bits are replaced: with fill and bold remembered and only "Italic" ticked,
    // the result is fill and italic.
    r = static_cast<WORD>((r & ~kTextBits) | (first ? kToolBold : 0) | (second ? kToolItalic : 0));
  } else if (IsBoxShape(wKind)) {
    r = static_cast<WORD>((r & ~kShapeBits) | (first ? kToolFilled : 0) | (second ? kToolTransparent : 0));
  } else if (wKind == kToolLine) {
    // The line's first box is hidden, so the remembered fill is left alone and returns when the
    // user goes back to a rectangle or ellipse.
    r = static_cast<WORD>((r & ~kToolTransparent) | (second ? kToolTransparent : 0));
  }
  m_remembered = r;
}

void CConfigureToolDlg::SetStyleTexts(WORD wKind) {
  if (wKind == kToolText) {
    SetDlgItemText(kIdToolWidthLabel, Res(kIdsPoints).c_str());
    SetDlgItemText(kIdToolBold, Res(kIdsBold).c_str());
    SetDlgItemText(kIdToolItalic, Res(kIdsItalic).c_str());
    CheckDlgButton(kIdToolBold, (m_remembered & kToolBold) != 0 ? 1 : 0);
    CheckDlgButton(kIdToolItalic, (m_remembered & kToolItalic) != 0 ? 1 : 0);
  } else {
    SetDlgItemText(kIdToolBold, Res(kIdsFill).c_str());
    SetDlgItemText(kIdToolItalic, Res(kIdsTransparent).c_str());
    CheckDlgButton(kIdToolBold, (m_remembered & kToolFilled) != 0 ? 1 : 0);
    CheckDlgButton(kIdToolItalic, (m_remembered & kToolTransparent) != 0 ? 1 : 0);
  }
}

// Moves the boxes from one kind's layout to another's. A line does not count as having style boxes
// because it shows just the second, so it is handled apart: from rectangle to line both are hidden
// first and the second is then shown again.
void CConfigureToolDlg::ShowStyleBoxes(WORD wOldKind, WORD wNewKind) {
  HWND first = ::GetDlgItem(m_hWnd, kIdToolBold);
  HWND second = ::GetDlgItem(m_hWnd, kIdToolItalic);
  const bool had = HasStyleBoxes(wOldKind);
  const bool has = HasStyleBoxes(wNewKind);
  if (had && !has) {
    static_cast<void>(::ShowWindow(first, SW_HIDE));
    static_cast<void>(::ShowWindow(second, SW_HIDE));
    static_cast<void>(::EnableWindow(first, FALSE));
  }
  if (has && !had) {
    static_cast<void>(::ShowWindow(first, SW_SHOW));
    static_cast<void>(::EnableWindow(first, TRUE));
    static_cast<void>(::ShowWindow(second, SW_SHOW));
    // A dialog opened on a kind without boxes disabled both.
    static_cast<void>(::EnableWindow(second, TRUE));
  }
  if (wNewKind == kToolLine) {
    static_cast<void>(::ShowWindow(second, SW_SHOW));
    static_cast<void>(::EnableWindow(second, TRUE));
    // The box is the line's "Transparent", whatever it was before.
    SetDlgItemText(kIdToolItalic, Res(kIdsTransparent).c_str());
    CheckDlgButton(kIdToolItalic, (m_remembered & kToolTransparent) != 0 ? 1 : 0);
  } else if (wOldKind == kToolLine && !has) {
    static_cast<void>(::ShowWindow(second, SW_HIDE));
  }
  // Runs between text and box shapes too, where the boxes stay visible but change their meaning.
  if (has) SetStyleTexts(wNewKind);
  if (wOldKind == kToolText && wNewKind != kToolText) SetDlgItemText(kIdToolWidthLabel, Res(kIdsWidth).c_str());
}

void CConfigureToolDlg::OnChange() {
  const WORD oldKind = m_tool.kind;
  // Must precede Collect, which overwrites m_tool.kind and takes the flags from what is stored
  // here.
  StoreCheckBoxes(oldKind);
  static_cast<void>(Collect(FALSE));
  if (m_tool.kind != oldKind) ShowStyleBoxes(oldKind, m_tool.kind);
  // Compared with the palette shown rather than with the old kind, because "Transparent" can
  // change the need while the kind stays.
  const int needed = NeedsFourColours(m_tool.kind, m_tool.flags) ? 1 : 0;
  if (needed != m_paletteMode) {
    const auto shown = static_cast<COLORREF>(SendDlgItemMessage(kIdToolPalette, ZNCP_GETCOLOR));
    // Each palette keeps its own last colour. Going from a yellow highlighter to a pen stores
    // yellow in m_color4 and brings back m_color16. The new colour must be in m_tool before
    // SetupPalette, which passes it to the palette, where the next Collect reads it.
    if (m_paletteMode == 1) {
      m_color4 = shown;
      m_tool.color = m_color16;
    } else {
      m_color16 = shown;
      m_tool.color = m_color4;
    }
    SetupPalette();
  }
  RepaintSamples();
}

void CConfigureToolDlg::OnWidthChange() { RepaintSamples(); }
void CConfigureToolDlg::OnPaletteClick() { RepaintSamples(); }
void CConfigureToolDlg::OnHelp() { NbShowHelpTopic(kHelpConfigureTool); }

void CConfigureToolDlg::RepaintSamples() {
  // The preview draws the record: it takes what the controls show now,
  // once they have been set up.
  if (m_initialised) static_cast<void>(Collect(FALSE));
  for (int id : {kIdToolSample, kIdToolPreview}) {
    // No erasing is asked for: OnDrawItem copies over the whole item, and clearing it first would
    // flicker.
    if (HWND h = ::GetDlgItem(m_hWnd, id)) static_cast<void>(::InvalidateRect(h, nullptr, FALSE));
  }
}

void CConfigureToolDlg::OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) {
  // The pointer is NULL for a window's own scroll bar. Nothing is repainted here, as a changed
  // field reports itself through EN_CHANGE.
  if (pScrollBar == nullptr || ::GetDlgCtrlID(pScrollBar->m_hWnd) != kIdToolWidthSpin) return;
  StepFieldSpin(m_hWnd, kIdToolWidth, pScrollBar->m_hWnd, nSBCode, nPos, SpinFormat::kNumber);
}

void CConfigureToolDlg::OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* lpDrawItemStruct) {
  if (lpDrawItemStruct == nullptr || (nIDCtl != kIdToolSample && nIDCtl != kIdToolPreview)) return;
  const RECT item = lpDrawItemStruct->rcItem;
  const int w = item.right - item.left;
  const int h = item.bottom - item.top;
  const HDC target = lpDrawItemStruct->hDC;
  // Drawn off the screen, then copied in one piece.
  CBitmap bitmap;
  CMemDC mem(target);
  // The bitmap is made to match the target, not the memory DC: a new memory DC holds a monochrome
  // bitmap, and one compatible with it would lose the colours.
  if (mem.GetSafeHdc() == nullptr || w <= 0 || h <= 0 || !bitmap.CreateCompatibleBitmap(target, w, h)) return;
  CSelectedObject selected(mem, bitmap);
  if (!selected.IsSelected()) return;
  const RECT rc{0, 0, w, h};
  if (nIDCtl == kIdToolPreview)
    DrawPreview(mem, rc);
  else
    DrawSample(mem, rc);
  static_cast<void>(BitBlt(target, item.left, item.top, w, h, mem, 0, 0, SRCCOPY));
}

void CConfigureToolDlg::DrawPreview(HDC hdc, const RECT& rc) {
  Fill(hdc, rc, kLightGrey);
  DrawToolImage(hdc, ToolPictureNumber(m_tool.kind, m_tool.flags), m_tool.color, 0, 0);
}

void CConfigureToolDlg::DrawSample(HDC hdc, const RECT& rc) {
  // The record is read first, so that the background suits the colour
  // the palette shows now.
  const BOOL valid = Collect(FALSE);
  const WORD kind = m_tool.kind;
  const COLORREF colour = m_tool.color;
  // A white tool would vanish on white, so it is shown on light grey.
  const COLORREF background = colour == kWhite || kind == kToolRemotePointer ? kLightGrey : kWhite;
  Fill(hdc, rc, background);
  SunkenFrame(hdc, rc);
  // With an invalid width the sample keeps just its background and frame.
  if (!valid) return;
  // Keeps clear of the two-pixel frame and leaves side margins: a 120 x 40 item gives an area from
  // (12, 2) to (108, 38).
  const RECT area{rc.left + 12, rc.top + 2, rc.right - 12, rc.bottom - 2};
  // For text this is the point size, for the other kinds the pen width.
  const int width = m_tool.size;
  const bool transparent = (m_tool.flags & kToolTransparent) != 0;
  switch (kind) {
    case kToolText:
      DrawSampleText(hdc, area, width, (m_tool.flags & kToolBold) != 0, (m_tool.flags & kToolItalic) != 0, colour);
      break;
    case kToolHighlighter:
      DrawSampleText(hdc, area, kHighlighterSamplePoints, FALSE, FALSE, kBlack);
      // Drawn after the text, so that masking colours the paper and leaves the black letters
      // readable.
      DrawMiddleLine(hdc, area, width, colour, R2_MASKPEN);
      break;
    case kToolRemotePointer:
      DrawToolImage(hdc, kPointerPicture, colour, (area.left + area.right - ZN_TOOLIMAGE_SIZE) / 2,
                    (area.top + area.bottom - ZN_TOOLIMAGE_SIZE) / 2);
      break;
    case kToolRectangle:
    case kToolEllipse: {
      if (transparent) DrawSampleText(hdc, area, kHighlighterSamplePoints, FALSE, FALSE, kBlack);
      CPen pen;
      CBrush brush;
      // An unfilled shape is painted with the background colour. On white under R2_MASKPEN this
      // changes nothing, so the sample text stays visible inside the outline.
      if (!pen.CreatePen(PS_SOLID, width, colour) ||
          !brush.CreateSolidBrush((m_tool.flags & kToolFilled) != 0 ? colour : background))
        break;
      CSelectedObject selectedPen(hdc, pen);
      CSelectedObject selectedBrush(hdc, brush);
      const int old = SetROP2(hdc, transparent ? R2_MASKPEN : R2_COPYPEN);
      // The pen is centred on the outline, so half its width falls outside; a width of 9 moves the
      // sides in by 5.
      const int dx = width / 2 + 1;
      const int dy = (area.bottom - area.top) / 6;
      const RECT s{area.left + dx, area.top + dy, area.right - dx, area.bottom - dy};
      if (kind == kToolRectangle)
        static_cast<void>(Rectangle(hdc, s.left, s.top, s.right, s.bottom));
      else
        static_cast<void>(Ellipse(hdc, s.left, s.top, s.right, s.bottom));
      static_cast<void>(SetROP2(hdc, old));
      break;
    }
    case kToolLine:
      if (transparent) DrawSampleText(hdc, area, kHighlighterSamplePoints, FALSE, FALSE, kBlack);
      DrawMiddleLine(hdc, area, width, colour, transparent ? R2_MASKPEN : R2_COPYPEN);
      break;
    default: DrawMiddleLine(hdc, area, width, colour, R2_COPYPEN); break;
  }
}

// The dialog edits its own copy, so Cancel leaves *pTool as it was. The help scope lives until
// after DoModal has returned and so covers the whole time the dialog is open.
BOOL ConfigureToolDialog(CWnd* pParentWnd, TOOLRECORD* pTool) {
  if (pTool == nullptr) return FALSE;
  CConfigureToolDlg dlg(pParentWnd, *pTool);
  CHelpContextScope help(kHelpConfigureTool);
  if (dlg.DoModal() != IDOK) return FALSE;
  *pTool = dlg.m_tool;
  return TRUE;
}
