#include "notebook/ui/connmgr.h"

#include <cstring>

#include "platform/user/msgbox.h"
#include "platform/zntool/zntool.h"

#include "notebook/ui/vxapp.h"

CConnectionManager::CConnectionManager(HWND hwndFrame) : m_frame(hwndFrame) {
  m_user.ReadProfile(kMdUserSection, kMdIniFile);
}

CConnectionManager::~CConnectionManager() {
  if (m_statusSlot != nullptr) *m_statusSlot = nullptr;
}

void CConnectionManager::GetUserName(LPSTR lpszBuffer) const {
  std::strcpy(lpszBuffer, m_user.Display());
}

void CConnectionManager::GetUserFirstLast(LPSTR lpszFirst, LPSTR lpszLast) const {
  m_user.GetFirstLast(lpszFirst, lpszLast);
}

void CConnectionManager::StartListening() { ++listenCalls; }
void CConnectionManager::StopListening() { ++stopCalls; }
void CConnectionManager::ResetLink() { ++resetCalls; }

void CConnectionManager::CloseStatusWindow(HWND hwndBox) {
  if (hwndBox == nullptr) return;
  static_cast<void>(ZnStatusBox(hwndBox, ZNSB_CLOSE, 0, 0));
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
  return MessageBox(hwndOwner,
                    "Save your meeting and start with the caller's (Yes), or merge the two meetings (No)?",
                    "Incoming Call", MB_YESNO | MB_ICONQUESTION) == IDYES
             ? TRUE
             : FALSE;
}
