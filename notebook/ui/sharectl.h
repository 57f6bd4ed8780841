// The application-sharing control embedded in the frame. This stand-in
// stays idle (state 0): no sharing program is started.
#pragma once

#include "platform/kernel/windef.h"

class CShareControl {
 public:
  enum State : WORD { kIdle = 0, kHostStarting, kHostRunning, kHostEnding, kViewerStarting, kViewerRunning, kViewerEnding };

  HCURSOR helpCursor = nullptr;
  HWND hostWindow = nullptr;
  HWND viewerWindow = nullptr;
  WORD shareId = 0;
  short participant = -1;
  WORD state = kIdle;
  BOOL onlyHostEdits = FALSE;

  BOOL CanShare() const { return FALSE; }
  void StopSharing() {}
  // Waits while the state is nState; FALSE when no wait could be made.
  BOOL WaitWhile(WORD, DWORD, UINT, int) { return TRUE; }
};
