/*
 * Answers connection requests by noting them in the task's call list and returning fixed results.
 * The local user's name is read from the profile once, at construction, and served from there. The
 * window slot given to Initialize stays the caller's: the manager only sets it to null, when that
 * window is closed through it or when the manager itself goes away. The incoming-call questions do
 * reach the user, as message boxes.
 */
#include "notebook/ui/connmgr.h"

#include <cstring>

#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"
#include "platform/zntool/zntool.h"

#include "notebook/ui/basedlg.h"
#include "notebook/ui/vxapp.h"

CConnectionManager::CConnectionManager(HWND hwndFrame) : m_frame(hwndFrame) {
  m_user.ReadProfile(kMdUserSection, kMdIniFile);
}

CConnectionManager::~CConnectionManager() {
  // The slot is written here, so it must outlive the manager.
  if (m_statusSlot != nullptr) *m_statusSlot = nullptr;
}

void CConnectionManager::GetUserName(LPSTR lpszBuffer) const {
  std::strcpy(lpszBuffer, m_user.Display());
}

void CConnectionManager::GetUserFirstLast(LPSTR lpszFirst, LPSTR lpszLast) const {
  m_user.GetFirstLast(lpszFirst, lpszLast);
}

namespace {

struct CallLog {
  std::vector<std::string> calls;
};

void Record(std::string call) { CmCalls().push_back(std::move(call)); }

}  // namespace

std::vector<std::string>& CmCalls() { return kernel::TaskState<CallLog>().calls; }

void CConnectionManager::StartListening() {
  ++listenCalls;
  Record("StartListening");
}

void CConnectionManager::StopListening() {
  ++stopCalls;
  Record("StopListening");
}

void CConnectionManager::ResetLink() {
  ++resetCalls;
  Record("ResetLink");
}

void CConnectionManager::InvokeAddressBook() { Record("InvokeAddressBook"); }

BOOL CConnectionManager::DoSetupDialog() {
  Record("DoSetupDialog");
  return TRUE;
}

BOOL CConnectionManager::DoConnectDialog() {
  Record("DoConnectDialog");
  return TRUE;
}

int CConnectionManager::PlaceCall(LPCSTR lpszName, const CTransportAddress& address) {
  // A null name is recorded as empty text, since a null pointer must not be added to a string.
  Record("PlaceCall " + std::to_string(address.m_wType) + " '" + (lpszName != nullptr ? lpszName : "") + "'");
  return 0;
}

int CConnectionManager::ListenOn(WORD wType, UINT nErrorText) {
  Record("ListenOn " + std::to_string(wType) + " " + std::to_string(nErrorText));
  return 0;
}

int CConnectionManager::StopListeningOn(WORD wType) {
  Record("StopListeningOn " + std::to_string(wType));
  return 0;
}

void CConnectionManager::GetModemAddress(CTransportAddress* pAddress) const {
  Record("GetModemAddress");
  // The whole record is replaced by a fresh modem one; nothing the caller had in it survives.
  if (pAddress != nullptr) *pAddress = CTransportAddress(CM_MODEM);
}

int RunKickoffWizard(HWND, int nMode, const BYTE* lpModemSetup, const WORD* lpSettings) {
  // Only the presence of the modem block is recorded, not its contents. lpSettings, when given,
  // must hold three words: mode 0 without a block and with 0, 1, 0 gives "RunKickoffWizard 0 none
  // 0,1,0".
  std::string call = "RunKickoffWizard " + std::to_string(nMode) + (lpModemSetup != nullptr ? " block" : " none");
  if (lpSettings != nullptr)
    call += " " + std::to_string(lpSettings[0]) + "," + std::to_string(lpSettings[1]) + "," + std::to_string(lpSettings[2]);
  Record(call);
  return 1;
}

void CConnectionManager::CloseStatusWindow(HWND hwndBox) {
  if (hwndBox == nullptr) return;
  static_cast<void>(ZnStatusBox(hwndBox, ZNSB_CLOSE, 0, 0));
  // The slot is cleared only if it still holds this window, so the handle of another status window
  // is kept.
  if (m_statusSlot != nullptr && *m_statusSlot == hwndBox) *m_statusSlot = nullptr;
}

// The connection dialogs are not built: their questions are asked with
// message boxes.
BOOL CmPromptIncomingCall(HWND hwndOwner, const char* pszCaller) {
  const std::string text = std::string(pszCaller != nullptr ? pszCaller : "") +
                           " is calling you.  Do you want to accept the call?";
  return MessageBox(hwndOwner, text.c_str(), "Incoming Call", MB_YESNO | MB_ICONQUESTION) != IDNO ? TRUE : FALSE;
}

BOOL CmPromptSaveOrMerge(HWND hwndOwner) {
  // Only Yes means save: a box that fails and returns 0 counts as merge, while in
  // CmPromptIncomingCall the same 0 counts as acceptance.
  return MessageBox(hwndOwner,
                    "Save your meeting and start with the caller's (Yes), or merge the two meetings (No)?",
                    "Incoming Call", MB_YESNO | MB_ICONQUESTION) == IDYES
             ? TRUE
             : FALSE;
}

int CConnectionManager::RunNamesDialog(HWND /*hwndOwner*/) {
  // The context is read during the call, because a caller's CHelpContextScope puts the previous
  // one back afterwards.
  namesDialogContexts.push_back(NbHelpContext());
  return IDCANCEL;
}
