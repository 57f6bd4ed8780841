// The second half of the start-up, and what the frame shows in its bars:
// the status bar's panes, the tabs, the attendees, the tools and cursors.
#include <cstdio>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/resstr.h"
#include "platform/user/input.h"
#include "platform/user/menu.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"

#include "notebook/base/apperror.h"
#include "notebook/base/vxutil.h"
#include "notebook/link/cnf.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/resources.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxfile.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr UINT kTextShareQuestion = 586;
constexpr UINT kTextPublicPosition = 984;
constexpr UINT kTextBothPositions = 985;
constexpr WPARAM kShareNotebookCommand = 365;

LPARAM Ptr(const void* p) { return reinterpret_cast<LPARAM>(p); }

// Fills the %u marks from left to right: "Page %u of %u" with 3 and 7 gives "Page 3 of 7". Other
// characters are copied as they are, and so is any mark after the fourth.
std::string Format(UINT id, unsigned a, unsigned b, unsigned c = 0, unsigned d = 0) {
  const std::string pattern = LoadResString(AfxGetInstanceHandle(), id);
  // The string table's patterns hold %u only.
  std::string out;
  unsigned values[] = {a, b, c, d};
  int next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'u' && next < 4) {
      out += std::to_string(values[next++]);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

unsigned AtLeastOne(int n) { return n < 1 ? 1u : static_cast<unsigned>(n); }
// Turns an index from 0 into a number from 1: 4 becomes 5. A negative index, meaning no current
// page, is shown as 1, just as AtLeastOne shows an empty meeting as one page.
unsigned Position(int index) { return index < 0 ? 1u : static_cast<unsigned>(index) + 1; }

}  // namespace

// ---------------------------------------------------------------- start-up

void CMainFrame::StartUp() {
  ReadRecentFiles();
  // The buffer starts zeroed, so CnfInit gets an empty name when there is no m_cm to fill it.
  char name[CM_DISPLAY_NAME] = {};
  if (m_cm != nullptr) m_cm->GetUserName(name);
  m_cnfUp = CnfInit(AfxGetInstanceHandle(), name, 2) == 0 ? TRUE : FALSE;
  if (CnfRegisterSubsystem(1, &OnInterfaceLinkEvent) != 0 || CnfRegisterSubsystem(5, &OnStatusLinkEvent) != 0)
    std::fprintf(stderr, "mddata: the link subsystems 1 and 5 could not be registered\n");
  // The new meeting is made before a file is opened or recovered, and the pages, tabs and position
  // are shown only after that, because they read their contents from the meeting.
  if (m_om != nullptr) static_cast<void>(m_om->CreateNewMeeting());
  CNotebookApp* app = NbApp();
  if (app != nullptr && app->m_pszMeetingPath != nullptr)
    static_cast<void>(NbOpenMeetingFile(this, app->m_pszMeetingPath, FALSE));
  else
    NbRecoverEmergencyFile(this);
  m_publicPage.ShowPage(TRUE);
  m_privatePage.ShowPage(TRUE);
  RefreshTabs();
  ShowPagePosition();
  if ((m_modeFlags & kModeListerOpen) != 0) {
    // The flag is cleared before the command is sent, so the handler of 401 finds the lister
    // marked as closed.
    m_modeFlags &= static_cast<WORD>(~kModeListerOpen);
    static_cast<void>(SendMessage(WM_COMMAND, 401, 0));
  }
  if (m_cm != nullptr) m_cm->StartListening();
  // The pictures ask m_cm for its modem and network state, so they are drawn after listening has
  // been started.
  ShowConnectionPictures();
  RefreshAttendees();
  if (m_cm != nullptr) m_cm->Initialize(&m_connectionStatus);
  if (app != nullptr && app->m_bListen) {
    if (FrameMessageBox(kTextShareQuestion, kAppDefaultCaption, MB_YESNO | MB_ICONQUESTION) == IDYES)
      static_cast<void>(PostMessage(WM_COMMAND, kShareNotebookCommand, 0));
  }
}

// ---------------------------------------------------------------- status bar

void CMainFrame::SetupStatusBar() {
  struct Pane {
    int pane;
    WORD kind, width;
  };
  // These pane numbers are fixed for the whole frame: 0 takes the page position, 1 and 2 the
  // connection pictures, and 3 and 4 the lamps that ShowActivity sets. Changing one here means
  // changing it there too.
  constexpr Pane kPanes[] = {{0, ZNPANE_TEXT, 160},  {1, ZNPANE_PICTURE, 24}, {2, ZNPANE_PICTURE, 24},
                             {3, ZNPANE_LAMP, 48},   {4, ZNPANE_LAMP, 48},    {5, ZNPANE_GAUGE, 150},
                             {6, ZNPANE_GAUGE, 150}};
  if (!m_status) return;
  // The kind travels in the low word and the width in the high word.
  for (const Pane& p : kPanes) m_status.Send(ZNSTB_SETPANE, static_cast<WPARAM>(p.pane), MAKELPARAM(p.kind, p.width));
  m_status.Send(ZNSTB_SETTEXT, 3, Ptr("Rd"));
  m_status.Send(ZNSTB_SETTEXT, 4, Ptr("Sd"));
  m_status.Send(ZNSTB_SETTEXT, 5, Ptr("Data"));
  m_status.Send(ZNSTB_SETGAUGE, 5, -1);
  m_status.Send(ZNSTB_SETGAUGE, 6, -1);
}

void CMainFrame::RefreshTabs() {
  if (m_om == nullptr) return;
  struct Bar {
    // A reference, so the list below works on the frame's own tab windows and makes no copies.
    const CToolWindow& window;
    BOOL bPrivate;
  };
  for (const Bar& b : {Bar{m_publicTabs, FALSE}, Bar{m_privateTabs, TRUE}}) {
    if (!b.window) continue;
    const int count = m_om->PageCount(b.bPrivate);
    const int current = m_om->CurrentPageIndex(b.bPrivate);
    b.window.Send(ZNTB_SETCOUNT, AtLeastOne(count), 0);
    // No current page (a negative index) selects the first tab; together with the count of at
    // least one, the tab shown always exists.
    b.window.Send(ZNTB_SETCURRENT, static_cast<WPARAM>(current < 0 ? 0 : current), 0);
  }
}

void CMainFrame::ShowPagePosition() {
  if (!m_status || m_om == nullptr) return;
  const unsigned pos = Position(m_om->CurrentPageIndex(FALSE));
  const unsigned count = AtLeastOne(m_om->PageCount(FALSE));
  std::string text;
  // Linked private pages go with the public ones, so one pair of numbers is enough; otherwise each
  // meeting has its own position and count.
  if ((m_modeFlags & kModeLinkedPages) != 0) {
    text = Format(kTextPublicPosition, pos, count);
  } else {
    text = Format(kTextBothPositions, pos, count, Position(m_om->CurrentPageIndex(TRUE)),
                  AtLeastOne(m_om->PageCount(TRUE)));
  }
  m_status.Send(ZNSTB_SETTEXT, 0, Ptr(text.c_str()));
}

void CMainFrame::ShowConnectionPictures() {
  if (!m_status) return;
  struct Picture {
    int pane;
    UINT bitmap;
    BOOL shown;
  };
  const Picture pictures[] = {{1, kMdDialUpBitmap, m_cm != nullptr && m_cm->IsModemListenEnabled()},
                              {2, kMdNetworkBitmap, m_cm != nullptr && m_cm->IsNetworkEnabled()}};
  for (const Picture& p : pictures) {
    // A connection that is off sends a null bitmap for its pane.
    HBITMAP bmp = p.shown ? LoadBitmap(AfxGetInstanceHandle(), MAKEINTRESOURCE(p.bitmap)) : nullptr;
    m_status.Send(ZNSTB_SETPICTURE, static_cast<WPARAM>(p.pane), static_cast<LPARAM>(HandleValue(bmp)));
    // The bitmap is deleted once the message has returned, so its handle must not be used after
    // this.
    if (bmp != nullptr) static_cast<void>(DeleteObject(bmp));
  }
}

void CMainFrame::ShowActivity(int nWhich, int nValue) {
  if (nWhich != 0 && nWhich != 1) return;
  // Activity 0 lights the lamp labelled "Sd", activity 1 the one labelled "Rd".
  m_status.Send(ZNSTB_SETLAMP, nWhich == 0 ? 4 : 3, nValue);
}

// Rewrites the attendee bar in place and then sets the sharing buttons. The buttons are handled
// even when there is no attendee bar or object manager.
void CMainFrame::RefreshAttendees() {
  if (m_om != nullptr && m_attendees) {
    int item = 0;
    int x = 0;
    for (CCPARTICIPANT* p = m_om->FirstParticipant(); p != nullptr; p = m_om->NextParticipant()) {
      CPersonName name;
      name.SetFirstLast(p->GetFirstName().data(), p->GetLastName().data());
      name.BuildFullName();
      char page[16];
      std::snprintf(page, sizeof page, "%u", Position(p->GetCurrentPage()));
      const char* texts[] = {name.Display(), page, nullptr};
      // Each attendee takes three items: name, page number and an empty closing one. The first
      // attendee's stand at 0, 15 and 21, the next one's at 23, 38 and 44.
      const int step[] = {15, 6, 2};
      for (int part = 0; part < 3; ++part) {
        m_attendees.Send(ZNSTB_SETITEMPOS, static_cast<WPARAM>(item), x);
        m_attendees.Send(ZNSTB_SETITEMSTYLE, static_cast<WPARAM>(item), part == 2 ? 0 : -1);
        if (texts[part] != nullptr) m_attendees.Send(ZNSTB_SETTEXT, static_cast<WPARAM>(item), Ptr(texts[part]));
        x += step[part];
        ++item;
      }
    }
    // Items left from a longer list are removed from the end, so the numbers of those still to go
    // do not shift. Going from three attendees to two leaves item at 6 and deletes 8, 7 and 6.
    for (int i = static_cast<int>(m_attendees.Send(ZNSTB_GETCOUNT, 0, 0)) - 1; i >= item; --i)
      m_attendees.Send(ZNSTB_DELETEITEM, static_cast<WPARAM>(i), 0);
  }
  if (!m_dataTools) return;
  const bool active = m_om != nullptr && m_om->IsConferenceActive() != 0;
  const WORD st = m_share.m_state;
  const BOOL no397 = m_share.CanShare() ? FALSE : TRUE;
  // Outside a conference, 400 stays available even if CanShare says no, unless a viewer is
  // starting or viewing. In a conference it needs CanShare as well.
  const BOOL no400 = (active && !m_share.CanShare()) || st == kShareViewerStarting || st == kShareViewing;
  // 398 is enabled only while hosting or viewing.
  const BOOL no398 = st == kShareHosting || st == kShareViewing ? FALSE : TRUE;
  m_dataTools.Send(ZNBX_SETSTATE, 397, MAKELPARAM(ZNBX_DISABLED, no397));
  m_dataTools.Send(ZNBX_SETSTATE, 400, MAKELPARAM(ZNBX_DISABLED, no400 ? 1 : 0));
  m_dataTools.Send(ZNBX_SETSTATE, 398, MAKELPARAM(ZNBX_DISABLED, no398));
}

// Lays out what depends on the split, reading its place from the spiral window, so the split must
// be set there before this is called.
void CMainFrame::OnSplitMoved() {
  if (!m_spiral) return;
  const int s = LOWORD(static_cast<DWORD>(m_spiral.Send(ZNSP_GETSPLIT, 0, 0)));
  const int top = m_panes.top;
  // The public tabs fill the column from the top of the panes down to the split, the private ones
  // from below the gap to the bottom. With top at 40 and the split at 200, the public tabs are 160
  // high.
  if (m_publicTabs) static_cast<void>(::MoveWindow(m_publicTabs.Get(), m_panes.right, top, kTabColumn, s - top, TRUE));
  if (m_privateTabs)
    static_cast<void>(::MoveWindow(m_privateTabs.Get(), m_panes.right, s + kSplitGap, kTabColumn,
                                   m_panes.bottom - (s + kSplitGap), TRUE));
  RECT column{m_panes.right, top, m_cx, m_panes.bottom};
  InvalidateRect(&column, FALSE);
  // A closed private pane cannot stay active or keep a selection, so the public pane takes over.
  if (m_spiral.Send(ZNSP_PRIVATECLOSED, 0, 0) != 0) {
    m_privatePage.ClearSelection();
    m_activePane = 0;
  }
  const int m = (m_modeFlags & kModeNoOuterSpirals) != 0 ? 0 : 3;
  // The height left for the outer spirals is the frame's client height less the status bar's.
  int h = m_cy;
  if (m_status) {
    RECT r{};
    static_cast<void>(::GetWindowRect(m_status.Get(), &r));
    h -= r.bottom - r.top;
  }
  PlaceTabsAndOuterSpirals(s, h, m);
  // The strips just above and below the panes lie outside the tab column and need their own
  // repaint.
  RECT above{0, top - 3, m_cx, top};
  RECT below{0, m_panes.bottom, m_cx, m_panes.bottom + 6};
  InvalidateRect(&above, FALSE);
  InvalidateRect(&below, FALSE);
}

// ---------------------------------------------------------------- tools and cursors

void CMainFrame::SelectTool(UINT nTool) {
  if (HMENU menu = ::GetMenu(m_hWnd)) {
    // The old tool is unchecked before the new one is checked, so choosing the same tool again
    // leaves it checked. This has to happen before m_currentTool changes.
    if (m_currentTool != 0) static_cast<void>(CheckMenuItem(menu, m_currentTool, MF_BYCOMMAND | MF_UNCHECKED));
    static_cast<void>(CheckMenuItem(menu, nTool, MF_BYCOMMAND | MF_CHECKED));
  }
  m_currentTool = nTool;
  m_annotationTools.Send(ZNBX_SELECT, nTool, 0);
  // The remote pointer has its own command but sits last in the table, at 6. The other tools count
  // from kToolFirstCommand, so that command plus 2 gives index 2.
  const int index = nTool == kRemotePointerCommand ? 6 : static_cast<int>(nTool) - static_cast<int>(kToolFirstCommand);
  // The pages get a null tool for the selection pointer, a missing table or an index outside it,
  // which also keeps the pointer inside the table.
  const TOOLRECORD* tool = nTool == kSelectionPointerCommand || m_tools == nullptr || index < 0 || index >= kToolCount
                               ? nullptr
                               : &m_tools[index];
  m_publicPage.SetTool(tool);
  m_privatePage.SetTool(tool);
  // kToolCount is one past the last tool and makes SetToolCursor choose the arrow.
  SetToolCursor(nTool == kSelectionPointerCommand ? kToolCount : index);
}

void CMainFrame::SetToolCursor(int nIndex) {
  // The old cursor is remembered with its shared flag, because system cursors must not be
  // destroyed while those loaded from the program's resources are released here.
  const HCURSOR old = m_frameCursor;
  const BOOL oldShared = m_frameCursorShared;
  HCURSOR cursor = nullptr;
  BOOL shared = FALSE;
  if (nIndex >= 0 && nIndex < kToolCount && m_tools != nullptr) {
    UINT id = 0;
    switch (m_tools[nIndex].kind) {
      case kToolPen: id = kMdPenCursor; break;
      case kToolText:
        cursor = LoadCursor(nullptr, IDC_IBEAM);
        shared = TRUE;
        break;
      case kToolHighlighter: id = kMdHighlighterCursor; break;
      case kToolRemotePointer: id = kMdPointerCursor; break;
      case kToolRectangle: id = kMdRectangleCursor; break;
      case kToolEllipse: id = kMdEllipseCursor; break;
      case kToolLine: id = kMdLineCursor; break;
      default: break;
    }
    if (id != 0) cursor = LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(id));
  } else {
    cursor = LoadCursor(nullptr, IDC_ARROW);
    shared = TRUE;
  }
  m_frameCursor = cursor;
  m_frameCursorShared = shared;
  // Both pages get the new cursor before the old one is destroyed, so neither is left with a dead
  // handle.
  m_publicPage.SetDefaultCursor(cursor);
  m_privatePage.SetDefaultCursor(cursor);
  POINT pt{};
  static_cast<void>(GetCursorPos(&pt));
  const HWND under = WindowFromPoint(pt);
  const bool overPage = under != nullptr && (under == m_publicPage.m_hWnd || under == m_privatePage.m_hWnd);
  // Windows asks for a cursor only when the mouse moves, so the change is shown at once. Away from
  // the pages, or with no cursor for the tool, the arrow is used.
  static_cast<void>(SetCursor(overPage && cursor != nullptr ? cursor : LoadCursor(nullptr, IDC_ARROW)));
  // Loading the same resource again can return the same handle, and destroying it then would
  // destroy the cursor now in use.
  if (old != nullptr && old != cursor && !oldShared) static_cast<void>(DestroyCursor(old));
}

void CMainFrame::SetWaitCursor(BOOL bWait) {
  // The count is shared by the whole program, so waits can nest: only the first one shows the
  // hourglass and only the matching last release takes it away.
  WORD& count = NbProgram().waitCount;
  if (bWait) {
    if (count == 0) {
      const HCURSOR old = m_frameCursor;
      const BOOL oldShared = m_frameCursorShared;
      m_frameCursor = LoadCursor(nullptr, IDC_WAIT);
      m_frameCursorShared = TRUE;
      static_cast<void>(SetCursor(m_frameCursor));
      if (old != nullptr && old != m_frameCursor && !oldShared) static_cast<void>(DestroyCursor(old));
    }
    ++count;
    return;
  }
  // A release without a wait is ignored; otherwise the count would wrap from 0 to 65535 and the
  // next wait would show nothing.
  if (count == 0) return;
  if (--count == 0) {
    // The wait cursor belongs to the system, so it is simply forgotten here, before SetToolCursor
    // looks for an old cursor to destroy.
    m_frameCursor = nullptr;
    m_frameCursorShared = TRUE;
    if (m_currentTool == kRemotePointerCommand && m_publicPage.Tool() != nullptr &&
        m_publicPage.Tool()->kind == kToolRemotePointer) {
      m_frameCursor = LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(kMdPointerInUseCursor));
      m_frameCursorShared = FALSE;
      static_cast<void>(SetCursor(m_frameCursor));
    } else {
      // This repeats the mapping in SelectTool, with one more case: before any tool has been
      // chosen, m_currentTool is 0 and the arrow is used.
      const int index = m_currentTool == kRemotePointerCommand ? 6
                        : m_currentTool == kSelectionPointerCommand || m_currentTool == 0
                            ? kToolCount
                            : static_cast<int>(m_currentTool - kToolFirstCommand);
      SetToolCursor(index);
    }
  }
}

void CMainFrame::MoveToolboxTo(CWnd* pPageWnd, POINT pt) {
  if (!m_annotationTools || (m_modeFlags & kModeFloatingTools) == 0 || pPageWnd == nullptr) return;
  // The point goes from the page's coordinates through the screen's to the frame's. If the page
  // starts at (20, 60) in the frame, (5, 5) becomes (25, 65).
  static_cast<void>(::ClientToScreen(pPageWnd->m_hWnd, &pt));
  static_cast<void>(::ScreenToClient(m_hWnd, &pt));
  RECT r{};
  static_cast<void>(::GetWindowRect(m_annotationTools.Get(), &r));
  const HWND box = m_annotationTools.Get();
  // A floating child moves in the frame's client coordinates; a pop-up in
  // the screen's.
  if ((GetWindowLong(box, GWL_STYLE) & WS_CHILD) == 0) static_cast<void>(::ClientToScreen(m_hWnd, &pt));
  // Only the position changes; the size comes from the box's present rectangle.
  static_cast<void>(::MoveWindow(box, pt.x, pt.y, r.right - r.left, r.bottom - r.top, TRUE));
}
