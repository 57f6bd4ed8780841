// The Preferences dialog (template 1015): the frame's view flags, call
// screening, what a connection does with the open meeting, the colour depth
// of pictures, and the user's name (the Names dialog).
#pragma once

#include "notebook/ui/basedlg.h"

class CMainFrame;

inline constexpr UINT kPreferencesTemplate = 1015;
inline constexpr int kIdPrefNames = 141;
inline constexpr int kIdPrefColors16 = 189;
inline constexpr int kIdPrefColors256 = 190;
inline constexpr int kIdPrefColorsTrue = 191;
inline constexpr int kIdPrefMerge = 215;
inline constexpr int kIdPrefClose = 216;
inline constexpr int kIdPrefPrompt = 217;
inline constexpr int kIdPrefCallScreening = 214;

// What the dialog edits and the caller applies.
struct NbPreferences {
  WORD modeFlags = 0;      // the frame's mode flags; bits the dialog does not show are kept
  WORD callScreening = 0;  // non-zero: incoming calls are asked about
  WORD mergeControl = 0;   // 0 merge files, 1 close the file, 2 prompt, on connection
};

class CPreferencesDlg : public CBaseDialog {
 public:
  CPreferencesDlg(CMainFrame& frame, const NbPreferences& prefs);

  BOOL OnInitDialog() override;
  // Reads everything back; a new colour depth is stored by the frame and
  // the pictures drawn again in it.
  void OnOK() override;
  void OnNames();
  void OnHelp();

  NbPreferences m_prefs;

  DECLARE_MESSAGE_MAP()

 private:
  CMainFrame& m_frame;
};

// Runs the dialog over the frame: IDOK with prefs replaced by the user's
// choices (and *pwChangedFlags, when given, the mode-flag bits that
// differ from before), or IDCANCEL with nothing changed. The colour depth
// is applied by the dialog itself.
int PreferencesDialog(CMainFrame& frame, NbPreferences& prefs, WORD* pwChangedFlags = nullptr);

// The screen's colour bits (bits per pixel times planes; 8 without a
// screen DC).
int ScreenColorBits();
