// The Conference menu: each command drives the connection manager and the
// object manager, or in help mode shows its own topic and nothing else.
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/link/transaddr.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr UINT kConnectCommand = 361;
constexpr UINT kTextCannotInitModem = 725;
constexpr DWORD kHelpAddressBook = 25515;
constexpr DWORD kHelpSetup = 25520;
constexpr DWORD kHelpConnect = 25505;
constexpr DWORD kHelpDisconnect = 25510;
constexpr DWORD kHelpKickoff = 25525;

}  // namespace

void CMainFrame::ShowContextHelp(DWORD dwTopic) { NbProgram().helpTopics.push_back(dwTopic); }

void CMainFrame::OnAddressBook() {
  if (m_helpMode) return ShowContextHelp(kHelpAddressBook);
  if (m_cm != nullptr && m_cm->HasAddressBook()) m_cm->InvokeAddressBook();
}

void CMainFrame::OnConferenceSetup() {
  if (m_helpMode) return ShowContextHelp(kHelpSetup);
  if (m_cm == nullptr) return;
  // Whether the dialog ended with OK, the listening pictures and the
  // attendees may have changed.
  static_cast<void>(m_cm->DoSetupDialog());
  RefreshAttendees();
  ShowConnectionPictures();
}

void CMainFrame::OnConnect() {
  if (m_helpMode) return ShowContextHelp(kHelpConnect);
  if (!CloseOleObjectsFirst(m_hWnd, WM_COMMAND, kConnectCommand, 0, TRUE, FALSE)) {
    // The command comes again once the open objects have closed.
    if (!SetDeferredPost(m_hWnd, WM_COMMAND, kConnectCommand, 0))
      static_cast<void>(PostMessage(WM_COMMAND, kConnectCommand, 0));
    return;
  }
  if (m_cm != nullptr) static_cast<void>(m_cm->DoConnectDialog());
}

void CMainFrame::OnDisconnect() {
  if (m_helpMode) return ShowContextHelp(kHelpDisconnect);
  SetWaitCursor(TRUE);
  static_cast<void>(m_share.StopSharing());
  // The colleague's leave that follows is no surprise. Outside a
  // conference no leave comes to take the flag back, and a later real one
  // would go unannounced.
  if (m_om != nullptr && m_om->IsConferenceActive() != 0) m_expectedEnd = TRUE;
  // Non-zero: the hang-up waits for the colleague's transfers, and the
  // object manager's code 19 resets the link and ends the wait cursor.
  if (m_om != nullptr && m_om->HangUp() != 0) return;
  if (m_cm != nullptr) m_cm->ResetLink();
  m_status.Send(ZNSTB_SETGAUGE, 5, -1);
  m_status.Send(ZNSTB_SETGAUGE, 6, -1);
  SetWaitCursor(FALSE);
  static_cast<void>(::SetFocus(m_hWnd));
}

// Connects the notebook over the video product's transport with that
// transport's defaults; there is no help-mode check.
void CMainFrame::OnShareNotebook() {
  if (m_cm == nullptr) return;
  const CTransportAddress address(CM_ISDN);
  static_cast<void>(m_cm->PlaceCall("", address));
}

void CMainFrame::OnKickoff() {
  if (m_helpMode) return ShowContextHelp(kHelpKickoff);
  if (m_cm == nullptr) return;
  // The wizard drives the modem itself; listening resumes after it, and a
  // failure to listen shows in the transport's status window.
  static_cast<void>(m_cm->StopListeningOn(CM_MODEM));
  CTransportAddress modem(CM_MODEM);
  m_cm->GetModemAddress(&modem);
  const WORD settings[3] = {0, 1, 0};
  static_cast<void>(RunKickoffWizard(m_hWnd, 0, modem.m_block.data(), settings));
  static_cast<void>(m_cm->ListenOn(CM_MODEM, kTextCannotInitModem));
}
