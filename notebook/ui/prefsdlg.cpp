/*
 * Edits a private copy of the mode flags, call screening and merge setting; PreferencesDialog
 * copies it back to the caller after OK and discards it otherwise. OnInitDialog turns the stored
 * values into button states and OnOK is its exact inverse, so the two must change together. The
 * colour depth takes another path: it is read from the frame and written straight back to it in
 * OnOK, never through NbPreferences.
 */
#include "notebook/ui/prefsdlg.h"

#include "notebook/ui/vxmain.h"

namespace {

constexpr UINT kHelpPreferences = 26310;
constexpr UINT kHelpNames = 26535;

// The check boxes and the mode-flag bit of each: on when the bit is set,
// or for the "shown" boxes when it is clear.
struct FlagBox {
  int id;
  WORD bit;
  bool onWhenClear;
};
constexpr FlagBox kFlagBoxes[] = {
    {103, kModeNoAttendees, true},      {162, kModeNoStatus, true},         {152, kModeNoTabs, true},
    {160, kModeNoOuterSpirals, true},   {167, kModeNoPrivateLabel, true},   {120, kModeFloatingTools, false},
    {173, kModeLinkedPages, false},     {187, kModeJpegPacking, false},
};

struct DepthButton {
  int id;
  WORD depth;
};
constexpr DepthButton kDepthButtons[] = {{kIdPrefColors16, 4}, {kIdPrefColors256, 8}, {kIdPrefColorsTrue, 24}};

// A depth without a button, such as 16, selects the 256-colour one; OnOK then reads 8, sees that
// it differs from 16 and stores 8 in the frame.
int DepthButtonFor(WORD depth) {
  for (const DepthButton& b : kDepthButtons)
    if (b.depth == depth) return b.id;
  return kIdPrefColors256;
}

}  // namespace

int ScreenColorBits() {
  HDC dc = ::GetDC(nullptr);
  if (dc == nullptr) return 8;
  // Planar displays spread a pixel over several planes: 1 bit on 4 planes gives 4.
  const int bits = ::GetDeviceCaps(dc, BITSPIXEL) * ::GetDeviceCaps(dc, PLANES);
  static_cast<void>(::ReleaseDC(nullptr, dc));
  return bits;
}

BEGIN_MESSAGE_MAP(CPreferencesDlg, CBaseDialog)
  ON_BN_CLICKED(kIdPrefNames, OnNames)
  ON_BN_CLICKED(kIdHelp, OnHelp)
END_MESSAGE_MAP()

CPreferencesDlg::CPreferencesDlg(CMainFrame& frame, const NbPreferences& prefs)
    : CBaseDialog(kPreferencesTemplate, &frame), m_prefs(prefs), m_frame(frame) {}

BOOL CPreferencesDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  for (const FlagBox& b : kFlagBoxes) {
    const bool set = (m_prefs.modeFlags & b.bit) != 0;
    // With kModeNoTabs set, set and onWhenClear are both true, so box 152 is off; with
    // kModeFloatingTools set they differ, so box 120 is on.
    CheckDlgButton(b.id, set != b.onWhenClear ? 1 : 0);
  }
  CheckDlgButton(kIdPrefCallScreening, m_prefs.callScreening != 0 ? 1 : 0);
  // A stored value the dialog does not know shows as its last choice,
  // which is also what reading it back gives.
  const int merge = m_prefs.mergeControl == 0 ? kIdPrefMerge : m_prefs.mergeControl == 1 ? kIdPrefClose : kIdPrefPrompt;
  CheckRadioButton(kIdPrefMerge, kIdPrefPrompt, merge);
  CheckRadioButton(kIdPrefColors16, kIdPrefColorsTrue, DepthButtonFor(m_frame.GetColorDepth()));
  const int bits = ScreenColorBits();
  // Disabling a button does not uncheck it: a stored depth of 24 stays selected on an 8-bit
  // screen, and OK keeps it.
  if (bits < 24) ::EnableWindow(::GetDlgItem(m_hWnd, kIdPrefColorsTrue), FALSE);
  if (bits < 8) ::EnableWindow(::GetDlgItem(m_hWnd, kIdPrefColors256), FALSE);
  return TRUE;
}

void CPreferencesDlg::OnOK() {
  // Starting from the stored flags carries bits without a box through unchanged.
  WORD flags = m_prefs.modeFlags;
  for (const FlagBox& b : kFlagBoxes) {
    const bool on = IsDlgButtonChecked(b.id) != 0;
    if (on != b.onWhenClear)
      flags = static_cast<WORD>(flags | b.bit);
    else
      flags = static_cast<WORD>(flags & ~b.bit);
  }
  m_prefs.modeFlags = flags;
  m_prefs.callScreening = IsDlgButtonChecked(kIdPrefCallScreening) != 0 ? 1 : 0;
  m_prefs.mergeControl = IsDlgButtonChecked(kIdPrefMerge) ? 0 : IsDlgButtonChecked(kIdPrefClose) ? 1 : 2;
  const WORD depth = IsDlgButtonChecked(kIdPrefColors16) ? 4 : IsDlgButtonChecked(kIdPrefColorsTrue) ? 24 : 8;
  // An unchanged depth skips the redraw of the pictures.
  if (depth != m_frame.GetColorDepth()) {
    m_frame.SetColorDepth(depth);
    m_frame.RefreshPictures();
  }
  EndDialog(IDOK);
}

void CPreferencesDlg::OnNames() {
  CConnectionManager* cm = m_frame.ConnectionManager();
  if (cm == nullptr) return;
  CHelpContextScope help(kHelpNames);
  static_cast<void>(cm->RunNamesDialog(m_hWnd));
}

void CPreferencesDlg::OnHelp() { NbShowHelpTopic(kHelpPreferences); }

int PreferencesDialog(CMainFrame& frame, NbPreferences& prefs, WORD* pwChangedFlags) {
  CPreferencesDlg dlg(frame, prefs);
  CHelpContextScope help(kHelpPreferences);
  const int result = dlg.DoModal();
  if (pwChangedFlags != nullptr) *pwChangedFlags = 0;
  if (result != IDOK) return IDCANCEL;
  // The difference must be taken before prefs is overwritten: 0x0005 before and 0x0004 after give
  // 0x0001.
  if (pwChangedFlags != nullptr) *pwChangedFlags = static_cast<WORD>(prefs.modeFlags ^ dlg.m_prefs.modeFlags);
  prefs = dlg.m_prefs;
  return IDOK;
}
