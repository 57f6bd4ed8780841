// The notebook's side of application sharing: the record of the share
// under way and the steps that follow the other participant's share
// messages and the local sharing programs' exits. The main frame embeds
// one control and hands it its windows through CShareFrame.
#pragma once

#include <cstdint>
#include <string>

#include "notebook/protocol/zshare.h"
#include "platform/kernel/windef.h"

class CObjectManager;

// What the control needs of the main frame.
class CShareFrame {
 public:
  virtual ~CShareFrame() = default;
  // The main frame window: it receives 0x406 and the exit messages.
  virtual HWND GetFrameWindow() = 0;
  // Its window class name, the sharing programs' only argument.
  virtual std::string GetFrameClassName() = 0;
  // The Data Toolbox window (message 1028 sets its buttons), or NULL.
  virtual HWND GetDataToolbox() = 0;
  // The open Share Application View dialog, or NULL.
  virtual HWND GetShareDialog() = 0;
  // CMainFrame::ReadOnlyYouEdit and CMainFrame::UpdateEditModeMenu.
  virtual void ReadOnlyYouEdit() = 0;
  virtual void UpdateEditModeMenu() = 0;
};

// States of a share.
enum : WORD {
  kShareIdle = 0,
  kShareHostStarting = 1,
  kShareHosting = 2,
  kShareHostEnding = 3,
  kShareViewerStarting = 4,
  kShareViewing = 5,
  kShareViewerEnding = 6,
};

// Data Toolbox buttons (and menu commands) of sharing.
inline constexpr UINT kIdOnlyHostEdits = 396;
inline constexpr UINT kIdShareApplication = 397;
inline constexpr UINT kIdStopSharing = 398;
// The Data Toolbox's button state message: wParam the button, lParam
// MAKELONG(2, 1 disabled or 0 enabled).
inline constexpr UINT kToolboxButtonState = 1028;
// The main frame's share-error message: wParam the text id, lParam
// MAKELONG(participant index, extra text id).
inline constexpr UINT kShareErrorMessage = 0x406;
// Texts.
inline constexpr UINT kIdsShareCannotAccept = 863;
inline constexpr UINT kIdsShareRefused = 864;
inline constexpr UINT kIdsShareStopped = 871;
inline constexpr UINT kIdsShareWaitViewer = 872;
inline constexpr UINT kIdsShareInitiated = 873;
inline constexpr UINT kIdsShareWaitHost = 874;
inline constexpr UINT kIdsViewerProgram = 877;
inline constexpr UINT kIdsExecErrorFirst = 1168;
// Milliseconds of one wait for a sharing program, and the waits' depth.
inline constexpr DWORD kShareWaitMs = 15000;
inline constexpr int kShareWaitNesting = 8;

class CShareControl : public COmShareReceiver {
 public:
  // Handles 0, share id 0, participant -1, state 0; becomes the task's
  // control (GetShareControl) until it goes.
  explicit CShareControl(CShareFrame& frame);
  ~CShareControl() override;
  CShareControl(const CShareControl&) = delete;
  CShareControl& operator=(const CShareControl&) = delete;

  // A conference is established and its feature set holds feature 4.
  BOOL CanShare();
  // State 2: tells the host program to exit, state 3.
  void StopHost();
  // State 5: tells the viewer program to exit, state 6.
  void StopViewer();
  // Pumps messages while the state is nState and the time has not run out:
  // TRUE when the state changed. FALSE at once beyond the nesting limit.
  BOOL WaitState(WORD nState, DWORD dwMs);
  // WaitState again after each FALSE until the prompt's answer is
  // nGiveUp (FALSE); FALSE also when no wait can be made.
  BOOL WaitWhile(WORD nState, DWORD dwMs, UINT nPrompt, int nGiveUp);
  // Message 0x406 to the main frame.
  void NotifyError(UINT nText, int nIndex, UINT nExtra);
  // The main frame's handler of 0x406: the text with the participant's
  // name (and for 863 the extra text). 0.
  int ReportError(UINT nText, int nIndex, UINT nExtra);

  // The user stops sharing, or the main window closes. 0 when it acted.
  int StopSharing();
  // The viewer (1566) or the host program (1567) has ended. 0 when it acted.
  int OnViewerExited();
  int OnHostExited();

  // The receive steps of the share messages.
  int OnPeriscopeReady(CCSHAREMESSAGE* pMsg) override;
  int OnPeriscopeExit(CCSHAREMESSAGE* pMsg) override;
  int OnVistadomeExit(CCSHAREMESSAGE* pMsg) override;
  int OnVistadomeFailed(CCSHAREMESSAGE* pMsg) override;

  // The participant's display name; empty when the index names nobody.
  std::string ParticipantName(int nIndex) const;
  // The notebook program's folder: its file up to the last '\', '/' or
  // ':'; empty when there is none.
  static std::string ProgramFolder();

  // ---------------------------------------------------------- the record
  HCURSOR m_cursor = nullptr;
  HWND m_host = nullptr;
  HWND m_viewer = nullptr;
  HWND m_toShare = nullptr;
  WORD m_shareId = 0;
  std::int16_t m_participant = -1;
  BOOL m_onlyHostEdits = FALSE;
  WORD m_state = kShareIdle;

 private:
  // Runs the share message through the interface-message execution; a
  // result other than 1 stops the program (the line given).
  void SendShareMessage(CCSHAREMESSAGE* pMsg, long nLine);
  void SetButton(UINT nButton, bool bEnabled);
  int StartViewer(CCSHAREMESSAGE* pMsg);
  CObjectManager* ObjectManager() const;

  CShareFrame& m_frame;
  COmShareReceiver* m_previous = nullptr;
};

// The task's sharing control, or NULL.
CShareControl* GetShareControl();
