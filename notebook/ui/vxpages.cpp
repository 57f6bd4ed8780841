// How the user moves between pages: GoToPage, the page commands, the tab
// bars, the attendee bar and the spiral, and the new pages the tabs add.
#include <memory>

#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxmain.h"

namespace {

// Both edit bits: the pending annotation and the text being typed.
constexpr WORD kEndAllEdits = 3;
constexpr UINT kViewPrivateWorkspace = 390;

enum class Target { kLast, kFirst, kNext, kPrevious };

struct PageCommand {
  UINT id;
  Target target;
  int pane;
  BOOL withColleague;
};

constexpr PageCommand kPageCommands[] = {
    {370, Target::kLast, 0, FALSE},     {371, Target::kFirst, 0, FALSE}, {372, Target::kNext, 0, FALSE},
    {373, Target::kPrevious, 0, FALSE}, {374, Target::kLast, 0, TRUE},   {375, Target::kFirst, 0, TRUE},
    {376, Target::kNext, 0, TRUE},      {377, Target::kPrevious, 0, TRUE}, {378, Target::kLast, 1, FALSE},
    {379, Target::kFirst, 1, FALSE},    {380, Target::kNext, 1, FALSE},  {381, Target::kPrevious, 1, FALSE},
};

int TargetIndex(Target t, int current, int count) {
  switch (t) {
    case Target::kLast: return count - 1;
    case Target::kFirst: return 0;
    case Target::kNext: return current + 1 < count - 1 ? current + 1 : count - 1;
    case Target::kPrevious: return current - 1 < 0 ? 0 : current - 1;
  }
  return 0;
}

// The page at a position without making it the meeting's current page.
CCPAGE* PageAt(CObjectManager& om, BOOL bPrivate, int n) {
  CCMEETING* m = om.GetMeeting(bPrivate);
  if (m == nullptr || n < 0 || n >= m->GetCount() || m->GetList() == nullptr) return nullptr;
  return static_cast<CCPAGE*>(m->GetList()->at(static_cast<std::size_t>(n)));
}

// A page still being received (its placeholder) or changed by a pending
// operation is left alone.
bool IsBusy(const CCPAGE* p) {
  return p->IsPlaceholder() != 0 || (p->GetState() != nullptr && p->GetState()->IsBusy());
}

// A blank page: no attached object, an empty title.
std::unique_ptr<CCPAGE> BlankPage() { return std::make_unique<CCPAGE>(); }

// Appends the page; the meeting owns it once it is on the list, whatever
// the protocol answered.
void AppendPage(CObjectManager& om, std::unique_ptr<CCPAGE> page, BOOL bPrivate) {
  static_cast<void>(om.AddPage(page.get(), bPrivate, nullptr, -1));
  if (om.PageIndex(page.get(), bPrivate) >= 0) static_cast<void>(page.release());
}

// A meeting without a current page gets a first page before the new one,
// so an empty meeting ends with two.
void AddPageTo(CObjectManager& om, BOOL bPrivate) {
  if (om.CurrentPage(bPrivate) == nullptr) AppendPage(om, BlankPage(), bPrivate);
  AppendPage(om, BlankPage(), bPrivate);
}

}  // namespace

// ---------------------------------------------------------------- GoToPage

int CMainFrame::GoToPage(int nPage, int nPane, BOOL bWithColleague) {
  if (m_om == nullptr) return 1;
  const bool linked = (m_modeFlags & kModeLinkedPages) != 0;
  // Mode 0 announces the public page so that the colleague follows; 1
  // only tells where this participant is.
  const int mode = bWithColleague ? 0 : 1;
  const BOOL bPrivate = nPane == 1 ? TRUE : FALSE;
  if (!(bPrivate && linked)) {
    if (m_om->CurrentPage(bPrivate) == nullptr) return 1;
    if (nPage == m_om->CurrentPageIndex(bPrivate) && !bWithColleague) return 1;
  }
  CCPAGE* target = PageAt(*m_om, bPrivate, nPage);
  if (target == nullptr) return 1;
  SetWaitCursor(TRUE);
  if (IsBusy(target)) {
    static_cast<void>(MessageBeep(MB_ICONEXCLAMATION));
    RefreshTabs();
  } else if (bPrivate && linked) {
    m_privatePage.EndEdits(kEndAllEdits);
    static_cast<void>(m_om->GoToPageByIndex(nPage, mode, TRUE));
    m_publicPage.EndEdits(kEndAllEdits);
    static_cast<void>(m_om->GoToPageById(target->GetId(), mode, FALSE));
    m_publicPage.ShowPage(TRUE);
    m_privatePage.ShowPage(TRUE);
    ShowPagePosition();
    RefreshAttendees();
    m_status.Send(ZNSTB_SETGAUGE, 5, -1);
  } else {
    CPageWnd& pane = PageWindow(nPane);
    pane.EndEdits(kEndAllEdits);
    static_cast<void>(m_om->GoToPageByIndex(nPage, mode, bPrivate));
    pane.ShowPage(TRUE);
    if (!bPrivate && linked) {
      m_privatePage.EndEdits(kEndAllEdits);
      CCPAGE* companion = m_om->GoToPageById(target->GetId(), 2, TRUE);
      m_privatePage.ShowPage(companion != nullptr ? TRUE : FALSE);
    }
    ShowPagePosition();
    RefreshAttendees();
    if (!bPrivate) m_status.Send(ZNSTB_SETGAUGE, 5, -1);
  }
  SetWaitCursor(FALSE);
  return 0;
}

void CMainFrame::OnPageCommand(UINT nId) {
  const PageCommand* cmd = nullptr;
  for (const PageCommand& c : kPageCommands)
    if (c.id == nId) cmd = &c;
  if (cmd == nullptr || m_om == nullptr) return;
  const BOOL bPrivate = cmd->pane == 1 ? TRUE : FALSE;
  if (bPrivate && (m_modeFlags & kModeLinkedPages) != 0) {
    static_cast<void>(MessageBeep(0));
    return;
  }
  const int n = TargetIndex(cmd->target, m_om->CurrentPageIndex(bPrivate), m_om->PageCount(bPrivate));
  static_cast<void>(GoToPage(n, cmd->pane, cmd->withColleague));
  RefreshTabs();
}

// ---------------------------------------------------------------- new pages

void CMainFrame::AddPublicPage() {
  if (m_om == nullptr) return;
  m_publicPage.EndEdits(kEndAllEdits);
  m_publicPage.ClearSelection();
  AddPageTo(*m_om, FALSE);
  m_publicPage.ShowPage(TRUE);
  if ((m_modeFlags & kModeLinkedPages) != 0) m_privatePage.ShowPage(FALSE);
  RefreshTabs();
  ShowPagePosition();
  RefreshAttendees();
  m_status.Send(ZNSTB_SETGAUGE, 5, -1);
}

void CMainFrame::AddPrivatePage() {
  if (m_om == nullptr) return;
  m_privatePage.EndEdits(kEndAllEdits);
  AddPageTo(*m_om, TRUE);
  m_privatePage.ShowPage(TRUE);
  RefreshTabs();
  ShowPagePosition();
}

// ---------------------------------------------------------------- the bars' notifications

// After a tab's page the bars show the page that is current, the chosen
// one or, when it was refused, the one before.
void CMainFrame::OnPublicTabClicked() {
  static_cast<void>(GoToPage(static_cast<int>(m_publicTabs.Send(ZNTB_GETCHOSEN, 0, 0)), 0, FALSE));
  RefreshTabs();
}

void CMainFrame::OnPublicTabDoubleClicked() {
  static_cast<void>(GoToPage(static_cast<int>(m_publicTabs.Send(ZNTB_GETCHOSEN, 0, 0)), 0, TRUE));
  RefreshTabs();
}

void CMainFrame::OnPrivateTabChosen() {
  static_cast<void>(GoToPage(static_cast<int>(m_privateTabs.Send(ZNTB_GETCHOSEN, 0, 0)), 1, FALSE));
  RefreshTabs();
}

// Each participant has three items: its name, its page number and a
// spacer; only the page number moves.
void CMainFrame::OnAttendeeClicked() {
  if (m_om == nullptr) return;
  const auto item = static_cast<int>(m_attendees.Send(ZNSTB_GETCLICKED, 0, 0));
  if (item < 0 || item % 3 != 1) return;
  const CCPARTICIPANT* p = m_om->PresentParticipantAt(item / 3);
  if (p == nullptr) return;
  static_cast<void>(GoToPage(p->GetCurrentPage(), 0, FALSE));
  RefreshTabs();
}

void CMainFrame::OnSpiralOpenClose() { static_cast<void>(SendMessage(WM_COMMAND, kViewPrivateWorkspace, 0)); }
