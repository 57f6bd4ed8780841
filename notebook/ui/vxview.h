// The View menu's Preferences dialog as the frame runs it: the choices it
// edits, and the seam through which the frame reaches the dialog.
#pragma once

#include <functional>

#include "platform/kernel/windef.h"

#include "notebook/ui/prefsdlg.h"

class CMainFrame;

// The bits of the mode flags the dialog edits: the attendee bar, status
// bar and tabs, the spiral, floating tools, linked pages, the private
// title and JPEG packing.
inline constexpr WORD kPreferenceFlags = 0x0080 | 0x0020 | 0x0010 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x4000;

// Runs the dialog over the frame with the choices in and out: IDOK when the
// user accepted them. The task's; unset, the Preferences dialog itself.
using NbPreferencesDialog = std::function<int(CMainFrame&, NbPreferences&)>;
NbPreferencesDialog& NbPreferencesRunner();
