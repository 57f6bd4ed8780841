// The View menu and the view toggles: each bar and tool window of the
// frame made or destroyed with its mode-flag bit, the two screen modes,
// the private workspace, the Preferences dialog's choices, and the pane
// that receives keys when the user clicks into a page window.
#include <cstdio>
#include <string>

#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/base/apperror.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/resources.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "notebook/ui/vxview.h"

namespace {

// Keeps the frame's bars, toolboxes and spirals in step with m_modeFlags. Several bits are
// negative: set means the window is absent, so a toggle makes the window when it finds the bit
// set, destroys it when it finds the bit clear, and flips the bit. Menu handlers run one toggle
// and have the frame laid out where its panes change. ApplyFlagChanges runs a series of toggles
// for a screen mode or the Preferences dialog and leaves the layout to the code that called it.
// The split between the two panes is set apart from the flags, through m_spiral and then
// OnSplitMoved.
constexpr UINT kCmdAttendeeBar = 386;
constexpr UINT kCmdStatusBar = 392;
constexpr UINT kCmdTabs = 393;
constexpr UINT kCmdAnnotationTools = 394;
constexpr DWORD kHelpAnnotationTools = 25310;
constexpr DWORD kHelpDataTools = 25305;
constexpr DWORD kHelpFullScreen = 25320;
constexpr DWORD kHelpPrivateSpace = 25325;
constexpr DWORD kHelpPreferences = 25330;
constexpr DWORD kHelpBuzzOff = 25001;
constexpr UINT kTextPrivate = 987;
constexpr UINT kTextNotAvailable = 717;
// Both edit bits: the pending annotation and the text being typed.
constexpr WORD kEndAllEdits = 3;

// The module and lines a broken toggle reports, as the program always has.
enum ViewLine : long {
  kStatusExists = 229,
  kStatusMissing = 240,
  kAttendeesExist = 262,
  kAttendeesMissing = 273,
  kTabsExist = 295,
  kTabsMissing = 310,
  kPrivateTabsExist = 338,
  kToolboxExists = 389,
  kToolboxMissing = 403,
  kSpiralExists = 426,
  kSpiralMissing = 439,
};
// Reported under the module name "vxmisc", not "vxview", so it stands outside ViewLine.
constexpr long kBadPaneLine = 285;

// Does not return, so a toggle that finds flag and window at odds stops before it changes either.
[[noreturn]] void ViewFault(long line) { AppFatalError(2, kAppPromptInternal, "vxview", line); }

struct ViewState {
  NbPreferencesDialog preferences;
};
ViewState& View() { return kernel::TaskState<ViewState>(); }

LPARAM Ptr(const void* p) { return reinterpret_cast<LPARAM>(p); }

// The flags stored for a screen mode, their defaults when none are.
WORD StoredModeFlags(WORD screenMode) {
  const bool full = screenMode == 1;
  return static_cast<WORD>(GetPrivateProfileInt(kMdUserSection, full ? "FullModeFlags" : "DesktopModeFlags",
                                                full ? kFullModeDefault : kDesktopModeDefault, kMdIniFile));
}

// The cast to short brings the default back as a negative number: -1 read as an unsigned value has
// 0xFFFF in its low word, which becomes -1 again. The caller takes a negative result to mean that
// no split is stored.
int StoredSplit(WORD screenMode) {
  return static_cast<short>(GetPrivateProfileInt(kMdUserSection, screenMode == 1 ? "FullSplitPosition" : "SplitPosition",
                                                 -1, kMdIniFile));
}

}  // namespace

NbPreferencesDialog& NbPreferencesRunner() { return View().preferences; }

// ---------------------------------------------------------------- the toggles

namespace {

// A child of the frame with the id exists, wrapped or not.
bool ChildExists(HWND frame, const CToolWindow& w, WORD id) {
  // The second test finds a window that its wrapper has lost hold of. Making another with the same
  // id would leave two children that GetDlgItem cannot tell apart.
  return static_cast<bool>(w) || ::GetDlgItem(frame, id) != nullptr;
}

}  // namespace

void CMainFrame::ToggleStatusBar(BOOL bRelayout) {
  if ((m_modeFlags & kModeNoStatus) != 0) {
    if (ChildExists(m_hWnd, m_status, kStatusBarId)) ViewFault(kStatusExists);
    m_status.Reset(ZnCreateStatusBar(m_hWnd, kStatusBarId, ZNSTB_STATUS));
    SetupStatusBar();
    // The bit changes only after the bar has been made and set up, and before the two calls that
    // fill it.
    m_modeFlags &= static_cast<WORD>(~kModeNoStatus);
    ShowPagePosition();
    ShowConnectionPictures();
  } else {
    if (!m_status) ViewFault(kStatusMissing);
    m_status.Destroy();
    m_modeFlags |= kModeNoStatus;
    // The help line goes with the bar, so a bar made later starts without one.
    m_helpLineShown = FALSE;
  }
  // Nothing has changed size. Sending WM_SIZE with the size the frame already has makes it lay out
  // its children again around the new set of bars. Callers that toggle several bars pass FALSE and
  // send this once themselves.
  if (bRelayout) static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_cx, m_cy)));
}

void CMainFrame::ToggleAttendeeBar(BOOL bRelayout) {
  if ((m_modeFlags & kModeNoAttendees) != 0) {
    if (ChildExists(m_hWnd, m_attendees, kAttendeeBarId)) ViewFault(kAttendeesExist);
    m_attendees.Reset(ZnCreateStatusBar(m_hWnd, kAttendeeBarId, ZNSTB_ATTENDEE));
    m_modeFlags &= static_cast<WORD>(~kModeNoAttendees);
    RefreshAttendees();
  } else {
    if (!m_attendees) ViewFault(kAttendeesMissing);
    m_attendees.Destroy();
    m_modeFlags |= kModeNoAttendees;
  }
  if (bRelayout) static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_cx, m_cy)));
}

void CMainFrame::ToggleTabs(BOOL bRelayout) {
  if ((m_modeFlags & kModeNoTabs) != 0) {
    if (ChildExists(m_hWnd, m_publicTabs, kPublicTabsId) || ChildExists(m_hWnd, m_privateTabs, kPrivateTabsId))
      ViewFault(kTabsExist);
    CreateTabBars();
    m_modeFlags &= static_cast<WORD>(~kModeNoTabs);
    RefreshTabs();
  } else {
    // Only the public bar is tested, because with linked pages the private bar is rightly absent:
    // ToggleLinkedPages destroys it.
    if (!m_publicTabs) ViewFault(kTabsMissing);
    m_publicTabs.Destroy();
    m_privateTabs.Destroy();
    m_modeFlags |= kModeNoTabs;
  }
  if (bRelayout) static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_cx, m_cy)));
}

void CMainFrame::ToggleAnnotationToolbox(BOOL bRelayout) {
  if ((m_modeFlags & kModeNoAnnotationTools) != 0) {
    if (ChildExists(m_hWnd, m_annotationTools, kAnnotationToolboxId)) ViewFault(kToolboxExists);
    m_modeFlags &= static_cast<WORD>(~kModeNoAnnotationTools);
    // Read before the box is made, so that the stored position is at hand when a floating box is
    // created.
    if ((m_modeFlags & kModeFloatingTools) != 0) ReadToolboxPosition();
    CreateAnnotationToolbox();
    m_annotationTools.Send(ZNBX_SELECT, m_currentTool, 0);
  } else {
    if (!m_annotationTools) ViewFault(kToolboxMissing);
    // Written while the box still exists; after Destroy there is no window left to take a position
    // from.
    WriteToolboxPosition();
    m_annotationTools.Destroy();
    m_modeFlags |= kModeNoAnnotationTools;
  }
  if (bRelayout) static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_cx, m_cy)));
}

// Has no layout parameter: the margins change, but the caller must lay out the frame. The two
// spirals are made and destroyed as a pair, and either one missing counts as a fault.
void CMainFrame::ToggleSpiral() {
  if ((m_modeFlags & kModeNoOuterSpirals) != 0) {
    if (ChildExists(m_hWnd, m_publicOuter, kPublicOuterId) || ChildExists(m_hWnd, m_privateOuter, kPrivateOuterId))
      ViewFault(kSpiralExists);
    m_publicOuter.Reset(ZnCreateSpiral(m_hWnd, kPublicOuterId));
    m_privateOuter.Reset(ZnCreateSpiral(m_hWnd, kPrivateOuterId));
    m_publicOuter.Send(ZNSP_SETUPOUTER, 0, 0);
    m_privateOuter.Send(ZNSP_SETUPOUTER, 0, 0);
    m_modeFlags &= static_cast<WORD>(~kModeNoOuterSpirals);
  } else {
    if (!m_publicOuter || !m_privateOuter) ViewFault(kSpiralMissing);
    m_publicOuter.Destroy();
    m_privateOuter.Destroy();
    m_modeFlags |= kModeNoOuterSpirals;
  }
}

// Linked, the private pane has no tabs of its own and is shown only if a page is found for it;
// unlinked, it is always shown and gets its tab bar back.
void CMainFrame::ToggleLinkedPages() {
  const bool tabsShown = (m_modeFlags & kModeNoTabs) == 0;
  if ((m_modeFlags & kModeLinkedPages) != 0) {
    // With the tabs hidden, no private bar is made here; ToggleTabs makes the bars when they are
    // shown again.
    if (tabsShown) {
      if (ChildExists(m_hWnd, m_privateTabs, kPrivateTabsId)) ViewFault(kPrivateTabsExist);
      m_privateTabs.Reset(ZnCreateTabBar(m_hWnd, kPrivateTabsId));
    }
    m_modeFlags &= static_cast<WORD>(~kModeLinkedPages);
    m_privatePage.ShowPage(TRUE);
    RefreshTabs();
  } else {
    m_privateTabs.Destroy();
    m_modeFlags |= kModeLinkedPages;
    // Stays null without an object manager, without a current page id, or when the page is not
    // found. In those cases the private page window is hidden below.
    CCPAGE* found = nullptr;
    if (m_om != nullptr) {
      // Edits are ended before the pane moves to another page, while the page they belong to is
      // still the one shown.
      m_privatePage.EndEdits(kEndAllEdits);
      if (CCOBJECTID* id = m_om->CurrentPageId(FALSE)) found = m_om->GoToPageById(id, 2, TRUE);
    }
    m_privatePage.ShowPage(found != nullptr ? TRUE : FALSE);
    static_cast<void>(InvalidateRect(nullptr, FALSE));
  }
  ShowPagePosition();
}

void CMainFrame::TogglePrivateLabel() {
  m_modeFlags ^= kModeNoPrivateLabel;
  const std::string label = LoadResString(AfxGetInstanceHandle(), kTextPrivate);
  // The bit was flipped above, so this sends the new state: 1 shows the label when the bit is now
  // clear, 0 hides it when set.
  m_spiral.Send(ZNSP_SETLABEL, (m_modeFlags & kModeNoPrivateLabel) == 0 ? 1 : 0, Ptr(label.c_str()));
}

void CMainFrame::ToggleFloatingTools(BOOL bRelayout) {
  m_modeFlags ^= kModeFloatingTools;
  const bool floating = (m_modeFlags & kModeFloatingTools) != 0;
  CToolSet& set = AnnotationToolSet();
  // The box is rebuilt only if it exists and its style differs from the new flag. With the toolbox
  // hidden, only the flag changes, and ToggleAnnotationToolbox uses it when it next makes the box.
  if (m_annotationTools && (set.Word(48) == ZNTS_FLOATING) != floating) {
    // Asked of the old box before it closes, since the new one starts without this selection.
    const UINT selected = static_cast<UINT>(m_annotationTools.Send(ZNBX_GETSELECTED, 0, 0));
    if (!floating) {
      // The position it floated at is kept for the next time it floats.
      m_modeFlags ^= kModeFloatingTools;
      // The bit is turned back to floating around this call, so that the position is written under
      // the state the box is still in.
      WriteToolboxPosition();
      m_modeFlags ^= kModeFloatingTools;
    } else {
      ReadToolboxPosition();
    }
    // The box destroys itself on 0x402; its wrapper lets go of it.
    m_annotationTools.Send(ZNBX_CLOSE, 0, 0);
    m_annotationTools.Reset(nullptr);
    CreateAnnotationToolbox();
    // Carries the old box's selection over; the frame's current tool is then sent after it.
    m_annotationTools.Send(ZNBX_SELECT, selected, 0);
  }
  m_annotationTools.Send(ZNBX_SELECT, m_currentTool, 0);
  if (bRelayout) static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_cx, m_cy)));
}

// Unlike the other toggles this one raises no fault when flag and window disagree. If the window
// is already there, clearing the bit is enough.
void CMainFrame::ToggleDataToolbox() {
  if ((m_modeFlags & kModeNoDataTools) == 0) {
    WriteSnapshotPosition();
    m_dataTools.Destroy();
    m_modeFlags |= kModeNoDataTools;
    return;
  }
  m_modeFlags &= static_cast<WORD>(~kModeNoDataTools);
  if (m_dataTools) return;
  CreateDataToolbox();
  RefreshAttendees();
  // Gives activation to the frame once the toolbox has been made.
  static_cast<void>(::SetActiveWindow(m_hWnd));
}

// ---------------------------------------------------------------- View commands

void CMainFrame::OnViewStatusBar() { ToggleStatusBar(TRUE); }
void CMainFrame::OnViewAttendeeBar() { ToggleAttendeeBar(TRUE); }
void CMainFrame::OnViewTabs() { ToggleTabs(TRUE); }

void CMainFrame::OnViewAnnotationTools() {
  // In help mode the command explains itself instead of running, so no window or flag changes.
  if (m_helpMode) return ShowContextHelp(kHelpAnnotationTools);
  ToggleAnnotationToolbox(TRUE);
}

// The outer spirals change the panes' margins, so the frame is laid out
// again as for the other bars.
void CMainFrame::OnViewSpiral() {
  ToggleSpiral();
  static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_cx, m_cy)));
  static_cast<void>(InvalidateRect(nullptr, FALSE));
}

void CMainFrame::OnAnnotationToolboxClosed() {
  // The test keeps a late notice from doing harm: with the box already gone and its bit set, the
  // toggle would make a new box.
  if (m_annotationTools) ToggleAnnotationToolbox(FALSE);
}

void CMainFrame::OnViewDataTools() {
  if (m_helpMode) return ShowContextHelp(kHelpDataTools);
  ToggleDataToolbox();
}

void CMainFrame::OnDataToolboxClosed() {
  if (!m_dataTools) return;
  // The same closing steps as in ToggleDataToolbox, taken directly so that a close notice can
  // never open the toolbox.
  WriteSnapshotPosition();
  m_dataTools.Destroy();
  m_modeFlags |= kModeNoDataTools;
}

void CMainFrame::OnDataToolboxUnavailable() {
  static_cast<void>(FrameMessageBox(kTextNotAvailable, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
}

void CMainFrame::OnViewFloatingTools() {
  if (m_helpMode) return ShowContextHelp(kHelpBuzzOff);
  ToggleFloatingTools(TRUE);
}

void CMainFrame::OnViewFullScreen() {
  if (m_helpMode) return ShowContextHelp(kHelpFullScreen);
  static_cast<void>(ShowWindow(SW_HIDE));
  // Saved before the mode, the flags and the window's state change, so that it records the mode
  // being left.
  WritePlacement();
  if (m_screenMode == 1) {
    m_screenMode = 0;
    // Must follow the change of m_screenMode, which decides whether the full-screen or the desktop
    // flags are read.
    ApplyModeFlags(FALSE);
    int state = 1;
    // Used when no placement is stored. The right and bottom edges are the screen's own, so an 800
    // by 600 screen gives a window of 790 by 590 at 10,10.
    RECT r{10, 10, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT stored{};
    if (ReadPlacement(&state, &stored)) r = stored;
    static_cast<void>(ShowWindow(state == 2 ? SW_SHOWMINIMIZED : state == 3 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL));
    // Only a normal window takes the rectangle; a minimized or maximized one keeps the size its
    // state gives it.
    if (state == 1)
      static_cast<void>(::SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                       SWP_NOZORDER | SWP_NOACTIVATE));
  } else {
    m_screenMode = 1;
    ApplyModeFlags(FALSE);
    static_cast<void>(ShowWindow(SW_SHOWMAXIMIZED));
  }
  if (!m_spiral) return;
  const int stored = StoredSplit(m_screenMode);
  // A stored 0 is a valid split. Only a negative value falls back to the split the binding has
  // now.
  const int split = stored >= 0 ? stored : LOWORD(static_cast<DWORD>(m_spiral.Send(ZNSP_GETSPLIT, 0, 0)));
  RECT client{};
  GetClientRect(&client);
  // Sent with the real client size, as the window has just changed shape. The panes must have
  // their new bounds before the split is placed in them.
  static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom)));
  m_spiral.Send(ZNSP_SETSPLIT, static_cast<WPARAM>(split), 0);
  OnSplitMoved();
}

void CMainFrame::OnViewPrivateWorkspace() {
  if (m_helpMode) return ShowContextHelp(kHelpPrivateSpace);
  if (!m_spiral) return;
  int split = 0;
  if (m_spiral.Send(ZNSP_PRIVATECLOSED, 0, 0) == 0) {
    // Open: the binding goes down to the panes' bottom.
    m_privatePage.EndEdits(kEndAllEdits);
    // The pane being closed cannot stay the active one, so pane 0 takes over.
    if (m_activePane == 1) m_activePane = 0;
    split = m_panes.bottom;
  } else {
    // Closed: the binding opens halfway. With the panes from 40 to 440 the split is 40 + 400 / 2 =
    // 240.
    split = m_panes.top + (m_panes.bottom - m_panes.top) / 2;
  }
  m_spiral.Send(ZNSP_SETSPLIT, static_cast<WPARAM>(split), 0);
  OnSplitMoved();
}

// ---------------------------------------------------------------- applying a set of flags

void CMainFrame::ApplyFlagChanges(WORD wNew, const WORD* pBits, std::size_t nBits) {
  // Bits are taken in the order the caller lists them, and a bit that is not listed keeps its
  // state even if wNew differs.
  for (std::size_t i = 0; i < nBits; ++i) {
    const WORD bit = pBits[i];
    // Toggles flip whatever they find, so one may run only where the states differ. The comparison
    // uses the live flags, as changed by the toggles before it. With flags 0x0030 and wNew 0x0010,
    // only bit 0x0020 is toggled.
    if (((m_modeFlags ^ wNew) & bit) == 0) continue;
    switch (bit) {
      case kModeNoAttendees: ToggleAttendeeBar(FALSE); break;
      case kModeNoStatus: ToggleStatusBar(FALSE); break;
      case kModeNoTabs: ToggleTabs(FALSE); break;
      case kModeLinkedPages: ToggleLinkedPages(); break;
      case kModeNoPrivateLabel: TogglePrivateLabel(); break;
      case kModeNoOuterSpirals: ToggleSpiral(); break;
      case kModeNoAnnotationTools: ToggleAnnotationToolbox(FALSE); break;
      case kModeFloatingTools: ToggleFloatingTools(FALSE); break;
      case kModeNoDataTools: ToggleDataToolbox(); break;
      // The Page Lister pane is not built: only its bit follows.
      case kModeListerOpen: m_modeFlags ^= kModeListerOpen; break;
      default: break;
    }
  }
}

void CMainFrame::ApplyModeFlags(BOOL bDefault) {
  // The order matters. The tabs come before linked pages, because ToggleLinkedPages looks at the
  // tabs' bit to decide on a private bar. The annotation box comes before floating, because
  // ToggleFloatingTools rebuilds only a box that exists.
  static constexpr WORD kOrder[] = {kModeNoAttendees,      kModeNoStatus,  kModeNoTabs,
                                    kModeLinkedPages,      kModeNoPrivateLabel, kModeNoOuterSpirals,
                                    kModeNoAnnotationTools, kModeFloatingTools, kModeNoDataTools,
                                    kModeListerOpen};
  // bDefault takes the desktop defaults even in full-screen mode.
  const WORD flags = bDefault ? kDesktopModeDefault : StoredModeFlags(m_screenMode);
  // The two lowest bits are copied straight across without a toggle: 0x0432 with stored flags
  // 0x0011 becomes 0x0431.
  m_modeFlags = static_cast<WORD>((m_modeFlags & ~0x0003) | (flags & 0x0003));
  ApplyFlagChanges(flags, kOrder, std::size(kOrder));
}

void CMainFrame::OnPreferences() {
  if (m_helpMode) return ShowContextHelp(kHelpPreferences);
  NbProgramState& prog = NbProgram();
  // The dialog edits a copy, so any answer but IDOK leaves the frame and the program state as they
  // were.
  NbPreferences prefs{m_modeFlags, prog.callScreening, prog.mergeControl};
  const NbPreferencesDialog& runner = NbPreferencesRunner();
  const int answer = runner ? runner(*this, prefs) : PreferencesDialog(*this, prefs);
  if (answer == IDOK) {
    prog.callScreening = prefs.callScreening;
    prog.mergeControl = prefs.mergeControl;
    WriteCallScreening();
    WriteMergeControl();
    // Only the bits the dialog shows can change; the others stay the
    // frame's, so that they keep telling which windows exist.
    const WORD wanted = static_cast<WORD>((m_modeFlags & ~kPreferenceFlags) | (prefs.modeFlags & kPreferenceFlags));
    static constexpr WORD kOrder[] = {kModeNoAttendees,   kModeNoStatus,       kModeNoTabs,       kModeLinkedPages,
                                      kModeNoPrivateLabel, kModeNoOuterSpirals, kModeFloatingTools};
    // With frame flags 0x1021 and 0x0010 from the dialog, wanted is 0x1011: the mask 0x4FB0 drops
    // 0x0020, takes 0x0010 and leaves 0x1001 alone.
    ApplyFlagChanges(wanted, kOrder, std::size(kOrder));
    prog.picturePacking = (wanted & kModeJpegPacking) != 0 ? 2 : 1;
    // No toggle handles the packing bit, so it is copied here, after the toggles have settled the
    // rest.
    m_modeFlags = static_cast<WORD>((m_modeFlags & ~kModeJpegPacking) | (wanted & kModeJpegPacking));
    // One layout serves all the toggles above, which ran without their own.
    static_cast<void>(SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_cx, m_cy)));
    static_cast<void>(InvalidateRect(nullptr, FALSE));
  }
  RefreshAttendees();
}

// ---------------------------------------------------------------- the active pane

LRESULT CMainFrame::OnPaneActivated(WPARAM wParam, LPARAM) {
  // Only the program's own page windows say which pane is active: the
  // message is declared the program's own, so another program's never
  // arrives here.
  if (wParam != 0 && wParam != 1) AppFatalError(2, kAppPromptInternal, "vxmisc", kBadPaneLine);
  m_activePane = static_cast<int>(wParam);
  CPageWnd& chosen = PageWindow(m_activePane);
  // Gives the other pane only because wParam was held to 0 or 1 above.
  CPageWnd& other = PageWindow(1 - m_activePane);
  // The old pane gives up focus and selection before the new one gains focus, so the two never
  // hold it together.
  other.OnLoseFocus();
  other.ClearSelection();
  chosen.OnGainFocus();
  return 0;
}
