// The module data that each sharing program keeps of its own: MDDATA's
// window, the message-box caption, the debug switches and what TRANSBLT
// learnt of the display driver. One instance per task (the program's).
#pragma once

#include "platform/kernel/windef.h"

// How a program shows one of its strings in a message box (its own
// PrintIDMessage); the shared modules report through it.
using ShareStringBoxProc = void (*)(UINT type, UINT stringId);

struct ShareModuleData {
  HWND hVexraWnd = nullptr;  // MDDATA's main window; 0 when not found or gone
  char szAppName[64] = "";   // message-box caption
  ShareStringBoxProc stringBox = nullptr;
  // Debug switches: once a 0 is read the switch stays off for the run.
  bool debugOutputOff = false;
  bool debugInterruptOff = false;
  // GetDeviceCaps(CAPS1) & C1_TRANSPARENT of the first destination TRANSBLT
  // saw; -1 until then.
  int driverTransparency = -1;
};

ShareModuleData& ShareData();

// Sets the caption (cut to 63 characters) and the string box of the
// current program.
void InitShareModules(LPCSTR appName, ShareStringBoxProc stringBox);

// Shows string stringId of the current program with its string box; when
// the program installed none, a box of the loaded text captioned szAppName.
void ShowShareString(UINT type, UINT stringId);
