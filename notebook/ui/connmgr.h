// The connection manager as the frame uses it. This stand-in keeps the
// local user's name (FirstName and LastName of MDDATA.INI, UserName when
// both are empty) and the listening words; it places no call and listens
// on no transport.
#pragma once

#include <string>

#include "platform/kernel/windef.h"
#include "platform/user/userdef.h"

#include "notebook/link/pername.h"

class CConnectionManager {
 public:
  explicit CConnectionManager(HWND hwndFrame);
  CConnectionManager(const CConnectionManager&) = delete;
  CConnectionManager& operator=(const CConnectionManager&) = delete;
  ~CConnectionManager();

  // The display name into a buffer of at least 70 bytes.
  void GetUserName(LPSTR lpszBuffer) const;
  void GetUserFirstLast(LPSTR lpszFirst, LPSTR lpszLast) const;
  void Initialize(HWND* phwndStatus) { m_statusSlot = phwndStatus; }
  void StartListening();
  void StopListening();
  BOOL IsModemListenEnabled() const { return FALSE; }
  BOOL IsNetworkEnabled() const { return FALSE; }
  void ResetLink();
  void OnCircuitEvent(WORD, DWORD) {}
  void OnVideoLinkEvent(WORD, DWORD) {}
  BOOL IsStatusWindowMessage(MSG*) const { return FALSE; }
  void CloseStatusWindow(HWND hwndBox);

  // What the stand-in was asked, for tests.
  int listenCalls = 0;
  int stopCalls = 0;
  int resetCalls = 0;
  WORD listeningWanted = 1;

 private:
  HWND m_frame;
  HWND* m_statusSlot = nullptr;
  CPersonName m_user;
};

// The incoming-call question: TRUE unless the user answers No.
BOOL CmPromptIncomingCall(HWND hwndOwner, const char* pszCaller);
// The save-or-merge question at a conference's start: TRUE for save.
BOOL CmPromptSaveOrMerge(HWND hwndOwner);
