/*
 * Runs this machine's side of application sharing as a state machine: m_state goes from idle
 * through starting, running and ending for either a host or a viewer program. Those programs are
 * asked to exit by a posted message, and their end is recorded when OnHostExited or OnViewerExited
 * is called. Messages from the other participants arrive in the handlers at the end, which may
 * wait for a state to pass. Such a wait dispatches window messages, so m_state can change during
 * it, and the handlers loop to look at the state afresh.
 */
#include "notebook/ui/share/sharectl.h"

#include <cstdio>
#include <string>

#include "notebook/base/apperror.h"
#include "notebook/base/cfeature.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "platform/afx/afxexcept.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/userdef.h"
#include "platform/user/window.h"
#include "sharing/common/sharemsg.h"

namespace {

constexpr LPCSTR kModule = "sharedlg";
// Feature 4 of the peer feature set: application sharing.
constexpr std::int16_t kFeatureSharing = 4;
constexpr UINT kSwShowNormal = 1;

struct ShareControlState {
  int waitNesting = 0;
};

// Kept per task and returned by reference, so nested waits count together whichever control makes
// them.
int& waitNesting() { return kernel::TaskState<ShareControlState>().waitNesting; }

// The message's id is narrowed to a WORD, just as it is when stored in m_shareId, so both sides
// compare the same 16 bits.
bool sameShare(const CCSHAREMESSAGE& msg, WORD shareId) {
  return static_cast<WORD>(msg.GetShareId()) == shareId;
}

// Gives an empty string when the resource cannot be loaded; the buffer holds at most 511
// characters and the terminator.
std::string loadText(UINT id) {
  char buf[512] = {};
  if (LoadString(kernel::GetTaskInstance(), id, buf, sizeof buf) <= 0) return {};
  return buf;
}

}  // namespace

// Null when no receiver is installed or when the installed one is not a CShareControl.
CShareControl* GetShareControl() { return dynamic_cast<CShareControl*>(OmShareReceiver()); }

// m_previous takes the old receiver before the body replaces it. Controls must be destroyed in
// reverse order of creation, since a later one holds a pointer to this one.
CShareControl::CShareControl(CShareFrame& frame) : m_frame(frame), m_previous(OmShareReceiver()) {
  OmShareReceiver() = this;
}

CShareControl::~CShareControl() {
  // If another receiver has been installed since, it is left in place.
  if (OmShareReceiver() == this) OmShareReceiver() = m_previous;
}

CObjectManager* CShareControl::ObjectManager() const { return OmGetObjectManager(); }

BOOL CShareControl::CanShare() {
  CObjectManager* om = ObjectManager();
  if (om == nullptr || om->IsConferenceEstablished() == 0) return FALSE;
  const CCAPPFEATURE* features = om->GetConferenceFeatures();
  return features != nullptr && features->HasFeature(kFeatureSharing) ? TRUE : FALSE;
}

void CShareControl::SetButton(UINT nButton, bool bEnabled) {
  if (HWND toolbox = m_frame.GetDataToolbox()) {
    // The high word is the reverse of bEnabled: 0 enables the button, 1 disables it.
    static_cast<void>(SendMessage(toolbox, kToolboxButtonState, nButton, MAKELONG(2, bEnabled ? 0 : 1)));
  }
}

// Does nothing unless hosting, so a second call is harmless. The exit request is posted, not
// waited for, and the state moves to ending even if the post fails; m_host and m_shareId stay set
// until OnHostExited clears them.
void CShareControl::StopHost() {
  if (m_state != kShareHosting) return;
  if (!PostMessage(m_host, ASM_EXIT, 0, 0)) std::fprintf(stderr, "sharedlg: the host program is gone\n");
  m_state = kShareHostEnding;
  SetButton(kIdStopSharing, false);
}

void CShareControl::StopViewer() {
  if (m_state != kShareViewing) return;
  static_cast<void>(BringWindowToTop(m_viewer));
  if (!PostMessage(m_viewer, ASM_EXIT, 0, 0)) std::fprintf(stderr, "sharedlg: the viewer program is gone\n");
  m_state = kShareViewerEnding;
  SetButton(kIdStopSharing, false);
}

// ---------------------------------------------------------------- waits

BOOL CShareControl::WaitState(WORD nState, DWORD dwMs) {
  int& nesting = waitNesting();
  // Each wait runs inside a handler that an outer wait may have dispatched, so the limit bounds
  // the stack depth. A refused wait returns FALSE, as a timeout does.
  if (nesting + 1 > kShareWaitNesting) return FALSE;
  ++nesting;
  CScopeExit lower([&nesting] { --nesting; });
  // For example, a start at 0xFFFFFFF0 with 0x20 ms gives an end of 0x10; at 0xFFFFFFF8 the
  // difference is 0x18, still positive. This holds for waits below 2^31 ms.
  const DWORD end = GetTickCount() + dwMs;
  // The signed difference keeps a wait across the tick count's wrap.
  while (m_state == nState && static_cast<std::int32_t>(end - GetTickCount()) > 0) {
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      static_cast<void>(WaitMessage());
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The program is ending: the quit is for the main loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    try {
      static_cast<void>(TranslateMessage(&msg));
      // The handlers run from here are what can change m_state and so end the wait.
      static_cast<void>(DispatchMessage(&msg));
    } catch (const CException&) {
      AppFatalError(2, kAppPromptUncaught, kModule, __LINE__);
    }
  }
  return m_state != nState ? TRUE : FALSE;
}

// After each timeout the user is asked: the answer nGiveUp returns FALSE, another answer starts a
// further full wait of dwMs. TRUE means the state has been left, not which state came next, so
// callers must check m_state again.
BOOL CShareControl::WaitWhile(WORD nState, DWORD dwMs, UINT nPrompt, int nGiveUp) {
  // No wait can be made beyond the nesting limit: asking again would not
  // change that.
  if (waitNesting() >= kShareWaitNesting) return FALSE;
  while (!WaitState(nState, dwMs)) {
    if (AppMessageBox(nPrompt, kAppDefaultCaption, MB_ICONQUESTION | MB_YESNO) == nGiveUp) return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- errors

void CShareControl::NotifyError(UINT nText, int nIndex, UINT nExtra) {
  // Packs the three arguments that ReportError takes: the text id in wParam, the participant index
  // in the low word and the extra text id in the high word.
  static_cast<void>(SendMessage(m_frame.GetFrameWindow(), kShareErrorMessage, nText,
                                MAKELONG(static_cast<WORD>(nIndex), static_cast<WORD>(nExtra))));
}

int CShareControl::ReportError(UINT nText, int nIndex, UINT nExtra) {
  const std::string name = ParticipantName(nIndex);
  switch (nText) {
    case kIdsShareRefused:
    case kIdsShareStopped:
      static_cast<void>(AppMessageBox(nText, kAppDefaultCaption, MB_ICONEXCLAMATION, name.c_str()));
      break;
    case kIdsShareCannotAccept: {
      // nExtra is itself a string id, here the reason why the viewer could not start; 0 leaves the
      // reason empty.
      const std::string extra = nExtra != 0 ? loadText(nExtra) : std::string();
      static_cast<void>(AppMessageBox(nText, kAppDefaultCaption, MB_ICONEXCLAMATION, name.c_str(), extra.c_str()));
      break;
    }
    default:
      break;
  }
  return 0;
}

std::string CShareControl::ParticipantName(int nIndex) const {
  CObjectManager* om = ObjectManager();
  CCPARTICIPANT* p = om != nullptr ? om->ParticipantAt(nIndex) : nullptr;
  // Someone who has left the conference gives an empty name, so messages may be shown without one.
  if (p == nullptr || !p->IsPresent()) return {};
  return std::string(p->GetFullName().data());
}

std::string CShareControl::ProgramFolder() {
  char file[4096] = {};
  if (GetModuleFileName(kernel::GetTaskInstance(), file, sizeof file) <= 0) return {};
  const std::string path(file);
  const auto cut = path.find_last_of("\\/:");
  // The separator is dropped, so "/opt/nb/app" gives "/opt/nb" and StartViewer adds its own slash.
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// ---------------------------------------------------------------- sending

void CShareControl::SendShareMessage(CCSHAREMESSAGE* pMsg, long nLine) {
  CCHIMESSAGE* msg = pMsg;
  // A result other than 1 is treated as an internal error; nLine is a fixed number that tells the
  // calling places apart in the report.
  if (HiExecuteMessage(&msg) != 1) AppFatalError(2, kAppPromptInternal, kModule, nLine);
}

// Returns 0 when there was something to stop and 1 when idle or already ending.
int CShareControl::StopSharing() {
  switch (m_state) {
    case kShareHostStarting:
    case kShareViewerStarting:
      // The program still starting is forgotten; when it reports itself
      // it is told to exit.
      m_state = kShareIdle;
      return 0;
    case kShareHosting:
      // The others are told first, while m_shareId is valid. StopHost then leaves the hosting
      // state, so OnHostExited does not send this message a second time.
      SendShareMessage(new CCPERISCOPEEXITMESSAGE(m_frame.GetFrameWindow(), ObjectManager(), m_shareId), 804);
      StopHost();
      return 0;
    case kShareViewing:
      SendShareMessage(new CCVISTADOMEEXITMESSAGE(m_frame.GetFrameWindow(), ObjectManager(), m_shareId), 816);
      StopViewer();
      return 0;
    default:
      return 1;
  }
}

int CShareControl::OnViewerExited() {
  // Still viewing means the program ended without StopViewer, so the exit message has not been
  // sent yet.
  if (m_state == kShareViewing) {
    SendShareMessage(new CCVISTADOMEEXITMESSAGE(m_frame.GetFrameWindow(), ObjectManager(), m_shareId), 1064);
    SetButton(kIdStopSharing, false);
  }
  // Relies on the viewer states being consecutive; a report that fits none of them changes nothing
  // and returns 1.
  if (m_state < kShareViewerStarting || m_state > kShareViewerEnding) return 1;
  m_viewer = nullptr;
  m_participant = -1;
  m_shareId = 0;
  m_state = kShareIdle;
  // Sharing can be offered again only if the conference is still up and has the feature.
  SetButton(kIdShareApplication, CanShare() != 0);
  SetButton(kIdOnlyHostEdits, true);
  m_frame.ReadOnlyYouEdit();
  m_frame.UpdateEditModeMenu();
  return 0;
}

int CShareControl::OnHostExited() {
  // As for the viewer: an end that StopHost did not ask for still has to be announced.
  if (m_state == kShareHosting) {
    SendShareMessage(new CCPERISCOPEEXITMESSAGE(m_frame.GetFrameWindow(), ObjectManager(), m_shareId), 1201);
    SetButton(kIdStopSharing, false);
  }
  if (m_state < kShareHostStarting || m_state > kShareHostEnding) return 1;
  m_host = nullptr;
  m_shareId = 0;
  m_state = kShareIdle;
  return 0;
}

// ---------------------------------------------------------------- receiving

int CShareControl::OnPeriscopeReady(CCSHAREMESSAGE* pMsg) {
  for (;;) {
    switch (m_state) {
      case kShareIdle: {
        // The share ended already: its exit message waits behind this one.
        if (HiFindQueuedShareMessage(kCCPERISCOPEEXITMESSAGE, pMsg->GetShareId()) != -1) return 1;
        m_shareId = static_cast<WORD>(pMsg->GetShareId());
        if (HWND dialog = m_frame.GetShareDialog()) {
          const std::string name = ParticipantName(pMsg->GetSenderIndex());
          static_cast<void>(AppMessageBox(kIdsShareInitiated, kAppDefaultCaption, MB_OK, name.c_str()));
          static_cast<void>(PostMessage(dialog, WM_COMMAND, IDCANCEL, 0));
          // The message box lets other handlers run, so a share may have started or ended
          // meanwhile; the new state is then handled from the top.
          if (m_state != kShareIdle) continue;
        }
        return StartViewer(pMsg);
      }
      case kShareHostEnding:
      case kShareViewerEnding:
        // m_state is passed by value, so the wait ends when the state differs from the one seen
        // here. Once the old program has exited, the next pass finds idle and starts the viewer.
        if (!WaitWhile(m_state, kShareWaitMs, kIdsShareWaitViewer, IDNO)) {
          std::fprintf(stderr, "sharedlg: the local sharing program did not end; the share is not viewed\n");
          return 0;
        }
        continue;
      case kShareViewerStarting:
      case kShareViewing:
        // A viewer is already starting or running, so the new share id is adopted without starting
        // another.
        m_shareId = static_cast<WORD>(pMsg->GetShareId());
        return 1;
      case kShareHostStarting:
      case kShareHosting: {
        // A PC does not host and view at once.
        CCHIMESSAGE* failed = new CCVISTADOMEFAILEDMESSAGE(m_frame.GetFrameWindow(), ObjectManager(), pMsg->GetShareId());
        return HiExecuteMessage(&failed);
      }
      default:
        return 1;
    }
  }
}

int CShareControl::StartViewer(CCSHAREMESSAGE* pMsg) {
  // No length limit: the program's folder may be any path here.
  const std::string command =
      ProgramFolder() + "/" + loadText(kIdsViewerProgram) + " " + m_frame.GetFrameClassName();
  const UINT started = WinExec(command.c_str(), kSwShowNormal);
  // WinExec reports failure by a value below 32. A result of 2 becomes text kIdsExecErrorFirst +
  // 2, which ReportError loads as the reason.
  if (started < HINSTANCE_ERROR) {
    CCHIMESSAGE* failed = new CCVISTADOMEFAILEDMESSAGE(m_frame.GetFrameWindow(), ObjectManager(), m_shareId);
    const int result = HiExecuteMessage(&failed);
    // Cleared after the failure message has been built, since that message carries the id.
    m_shareId = 0;
    NotifyError(kIdsShareCannotAccept, pMsg->GetSenderIndex(), kIdsExecErrorFirst + started);
    return result;
  }
  SetButton(kIdShareApplication, false);
  SetButton(kIdOnlyHostEdits, false);
  SetButton(kIdStopSharing, true);
  // The state stays at starting until the program reports itself; OnPeriscopeReady has already set
  // m_shareId.
  m_state = kShareViewerStarting;
  m_participant = static_cast<std::int16_t>(pMsg->GetSenderIndex());
  return 1;
}

// An exit that arrives while the host is starting waits for it. If the host comes up, the next
// pass finds hosting and stops it; if the user gives up, the state is idle and no error is shown.
int CShareControl::OnVistadomeExit(CCSHAREMESSAGE* pMsg) {
  for (;;) {
    if (m_state == kShareHostStarting && sameShare(*pMsg, m_shareId)) {
      // Given up: the host still starting is forgotten, as when the user
      // stops sharing; it is told to exit when it reports itself.
      if (!WaitWhile(kShareHostStarting, kShareWaitMs, kIdsShareWaitHost, IDNO)) m_state = kShareIdle;
      continue;
    }
    if (m_state == kShareHosting && sameShare(*pMsg, m_shareId)) {
      StopHost();
      // Reported after StopHost, so code that runs during the notice already sees the ending
      // state.
      NotifyError(kIdsShareStopped, pMsg->GetSenderIndex(), 0);
    }
    return m_state <= kShareHostEnding ? 1 : 0;
  }
}

int CShareControl::OnVistadomeFailed(CCSHAREMESSAGE* pMsg) {
  // A refusal for a share other than m_shareId is ignored.
  if ((m_state == kShareHostStarting || m_state == kShareHosting) && sameShare(*pMsg, m_shareId)) {
    StopHost();
    NotifyError(kIdsShareRefused, pMsg->GetSenderIndex(), 0);
  }
  return 1;
}

// Mirror of OnVistadomeExit for the viewing side: wait out a viewer that is starting, then stop it
// if it came up. An exit for another share id falls through both tests and leaves the viewer
// running.
int CShareControl::OnPeriscopeExit(CCSHAREMESSAGE* pMsg) {
  for (;;) {
    if (m_state == kShareViewerStarting && sameShare(*pMsg, m_shareId)) {
      if (!WaitWhile(kShareViewerStarting, kShareWaitMs, kIdsShareWaitViewer, IDNO)) m_state = kShareIdle;
      continue;
    }
    if (m_state == kShareViewing && sameShare(*pMsg, m_shareId)) {
      StopViewer();
      NotifyError(kIdsShareStopped, pMsg->GetSenderIndex(), 0);
    }
    return m_state >= kShareHostStarting && m_state <= kShareHostEnding ? 0 : 1;
  }
}
