// The connection manager as the frame uses it. This stand-in keeps the
// local user's name (FirstName and LastName of MDDATA.INI, UserName when
// both are empty) and the listening words; it places no call and listens
// on no transport.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/windef.h"
#include "platform/user/userdef.h"

#include "notebook/link/pername.h"
#include "notebook/link/transaddr.h"

class CAddressBook;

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
  // The Names dialog for the local user's name. The stand-in shows none:
  // it records the call and the help context F1 would show, and answers
  // IDCANCEL.
  int RunNamesDialog(HWND hwndOwner);

  // The Conference menu's calls. The dialogs, the address book and the
  // calls themselves are not built: each call is recorded in CmCalls().
  BOOL HasAddressBook() const { return hasAddressBook; }
  // The address-book client; the stand-in holds none.
  CAddressBook* AddressBook() const { return nullptr; }
  void InvokeAddressBook();
  BOOL DoSetupDialog();
  BOOL DoConnectDialog();
  int PlaceCall(LPCSTR lpszName, const CTransportAddress& address);
  int ListenOn(WORD wType, UINT nErrorText);
  int StopListeningOn(WORD wType);
  // The modem set-up as a transport address record of type 0.
  void GetModemAddress(CTransportAddress* pAddress) const;

  // What the stand-in was asked, for tests.
  int listenCalls = 0;
  int stopCalls = 0;
  int resetCalls = 0;
  WORD listeningWanted = 1;
  BOOL hasAddressBook = FALSE;
  std::vector<UINT> namesDialogContexts;

 private:
  HWND m_frame;
  HWND* m_statusSlot = nullptr;
  CPersonName m_user;
};

// What the stand-ins were asked, oldest first ("PlaceCall 5 ''", "ListenOn 0 725",
// "RunKickoffWizard 0 0,1,0", ...), the task's.
std::vector<std::string>& CmCalls();

// The Kickoff wizard (not built): records its call and answers 1.
int RunKickoffWizard(HWND hwndParent, int nMode, const BYTE* lpModemSetup, const WORD* lpSettings);

// The incoming-call question: TRUE unless the user answers No.
BOOL CmPromptIncomingCall(HWND hwndOwner, const char* pszCaller);
// The save-or-merge question at a conference's start: TRUE for save.
BOOL CmPromptSaveOrMerge(HWND hwndOwner);
