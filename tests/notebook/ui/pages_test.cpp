// Moving between pages on one PC: GoToPage, the page commands, the tab
// bars, the attendee bar, the spiral and the pages the tabs add.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

// Values for the DesktopModeFlags key, which the tests set before Started. With kLinked a private
// page follows the public page that has the same object id; with kUnlinked the two panes move
// independently.
constexpr const char* kUnlinked = "0";
constexpr const char* kLinked = "1024";

// The split in the middle, so that both tab bars have room.
void OpenPrivatePane(CMainFrame& f) {
  SendMessage(f.Spiral(), ZNSP_SETSPLIT, static_cast<WPARAM>(-1), 0);
  f.OnSplitMoved();
  static_cast<void>(user::PumpMessages());
}

// A meeting of nPublic pages; unlinked, nPrivate further private pages;
// linked, companions of the public pages listed in companions. The first
// page of each is current.
void MakeMeeting(CMainFrame& f, int nPublic, int nPrivate, const std::vector<int>& companions = {}) {
  // The public meeting is only topped up from what the started notebook already has, while the
  // private one is reset and then filled. A failed ASSERT here leaves just this helper, and the
  // calling test runs on.
  CObjectManager& om = *f.ObjectManager();
  while (om.PageCount(FALSE) < nPublic) ASSERT_NE(om.AddPage(new CCPAGE(), FALSE, nullptr, -1), 0);
  f.PageWindow(1).ShowPage(FALSE);  // its page goes with the notebook
  ASSERT_TRUE(om.ResetPrivateMeeting());
  for (int i = 0; i < nPrivate; ++i) ASSERT_NE(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 0);
  for (int n : companions) {
    // The shared object id is what makes a private page a companion. Companions {0, 2} give
    // private page 0 the id of public page 0 and private page 1 the id of public page 2, so the
    // indexes of a pair can differ.
    CCOBJECTID id(*om.GetMeeting(FALSE)->GetPage(n)->GetId());
    ASSERT_NE(om.AddPage(new CCPAGE(), TRUE, &id, -1), 0);
  }
  static_cast<void>(om.GoToPageByIndex(0, 2, FALSE));
  static_cast<void>(om.GoToPageByIndex(0, 2, TRUE));
  // The pages were changed directly in the object manager, so the panes, tabs and position text
  // are brought up to date here. The current pages must be chosen before the panes show them.
  f.PageWindow(0).ShowPage(TRUE);
  f.PageWindow(1).ShowPage(TRUE);
  f.RefreshTabs();
  f.ShowPagePosition();
  OpenPrivatePane(f);
}

CCPAGE* PublicPage(CMainFrame& f, int n) {
  return static_cast<CCPAGE*>(f.ObjectManager()->GetMeeting(FALSE)->GetList()->at(static_cast<std::size_t>(n)));
}

std::string PaneText(CMainFrame& f, int pane) {
  // A pane that cannot be read is reported as a failure but does not stop the test, which then
  // compares whatever text p holds.
  ZNBARPANE p;
  EXPECT_TRUE(ZnStatusBarPane(f.StatusBar(), pane, &p));
  return p.text;
}

int CurrentTab(HWND bar) { return static_cast<int>(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0)); }

class Pages : public Notebook {
 protected:
  // A click in the middle of the rectangle of a bar's client area, as the
  // user makes it.
  void ClickAt(HWND bar, RECT rc, bool twice = false) {
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(bar, &pt);
    user::SimulateClick(pt);
    // No clock step lies between the two clicks, so they can count as a double click.
    if (twice) user::SimulateClick(pt);
    static_cast<void>(user::PumpMessages());
    Advance(1000);  // the next click is no double click
  }
  // A tab, or the new-page tab.
  void ClickTab(HWND bar, int tab, bool twice = false) {
    RECT rc{};
    // ZNTB_NEWPAGETAB goes through here like a page index. The rectangle is asked for at each
    // click because the tabs move when pages are added.
    ASSERT_TRUE(ZnTabBarTabRect(bar, tab, &rc)) << tab;
    ClickAt(bar, rc, twice);
  }
};

// ---------------------------------------------------------------- GoToPage

struct GoCase {
  const char* name;
  const char* flags;
  int pane;
  int page;
  BOOL withColleague;
  // What GoToPage returns. In the table 1 stands for a page that does not exist, or for the
  // current page without the colleague; the same page with the colleague gives 0.
  int result;
  int publicAfter;   // current page indexes afterwards
  int privateAfter;  // -1: no page shown in the private pane
};

class GoToPageTable : public Pages, public ::testing::WithParamInterface<GoCase> {};

TEST_P(GoToPageTable, MovesThePanesAsThePaneAndTheLinkSay) {
  const GoCase c = GetParam();
  SetKey("DesktopModeFlags", c.flags);
  Started([&](CNotebookApp&, CMainFrame& f) {
    // The flags are C strings, so they are compared by content through std::string and not by
    // pointer.
    const bool linked = std::string(c.flags) == kLinked;
    // Linked: companions for public pages 0 and 2 (page 1 has none).
    MakeMeeting(f, 3, linked ? 0 : 2, linked ? std::vector<int>{0, 2} : std::vector<int>{});
    EXPECT_EQ(f.GoToPage(c.page, c.pane, c.withColleague), c.result);
    CObjectManager& om = *f.ObjectManager();
    EXPECT_EQ(om.CurrentPageIndex(FALSE), c.publicAfter);
    EXPECT_EQ(f.PageWindow(0).GetPage(), om.CurrentPage(FALSE));
    // With -1 the private pane must be empty, and the private meeting's own current index is left
    // unchecked.
    if (c.privateAfter < 0) {
      EXPECT_EQ(f.PageWindow(1).GetPage(), nullptr);
    } else {
      EXPECT_EQ(om.CurrentPageIndex(TRUE), c.privateAfter);
      EXPECT_EQ(f.PageWindow(1).GetPage(), om.CurrentPage(TRUE));
    }
    // Ids are compared because indexes differ: going to public page 2 brings up private page 1,
    // its companion.
    if (linked && c.privateAfter >= 0)
      EXPECT_TRUE(om.CurrentPage(TRUE)->GetId()->isEqual(om.CurrentPage(FALSE)->GetId())) << "the companion follows";
    // The text counts from 1 and has a private part only when the pages are not linked. Public
    // index 2 gives "Pg 3/3" linked, and "Pg 3/3  Priv 1/2" unlinked with private index 0.
    const std::string position = "Pg " + std::to_string(c.publicAfter + 1) + "/3" +
                                 (linked ? "" : "  Priv " + std::to_string(c.privateAfter + 1) + "/2");
    EXPECT_EQ(PaneText(f, 0), position);
    EXPECT_EQ(NbProgram().waitCount, 0);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoToPageTable,
    ::testing::Values(GoCase{"PublicPage", kUnlinked, 0, 2, FALSE, 0, 2, 0},
                      GoCase{"PublicWithColleague", kUnlinked, 0, 1, TRUE, 0, 1, 0},
                      GoCase{"TheCurrentPageAgain", kUnlinked, 0, 0, FALSE, 1, 0, 0},
                      GoCase{"TheCurrentPageWithTheColleague", kUnlinked, 0, 0, TRUE, 0, 0, 0},
                      GoCase{"PrivatePageLeavesThePublicOne", kUnlinked, 1, 1, FALSE, 0, 0, 1},
                      GoCase{"APageThatIsNotThere", kUnlinked, 0, 7, FALSE, 1, 0, 0},
                      GoCase{"LinkedPublicPageTakesItsCompanion", kLinked, 0, 2, FALSE, 0, 2, 1},
                      GoCase{"LinkedPublicPageWithoutCompanionShowsNone", kLinked, 0, 1, FALSE, 0, 1, -1},
                      GoCase{"LinkedPrivatePageTakesItsPublicPage", kLinked, 1, 1, FALSE, 0, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pages, ABusyPageBeepsAndSetsTheTabBack) {
  SetKey("DesktopModeFlags", kUnlinked);
  Started([this](CNotebookApp&, CMainFrame& f) {
    MakeMeeting(f, 3, 1);
    PublicPage(f, 2)->GetState()->SetPageAddPending(1);
    // Beeps from the setup must not count, as the log is compared with exactly one entry below.
    user::ClearBeepLog();
    ClickTab(f.PublicTabs(), 2);
    EXPECT_EQ(f.ObjectManager()->CurrentPageIndex(FALSE), 0);
    EXPECT_EQ(user::BeepLog(), std::vector<UINT>{MB_ICONEXCLAMATION});
    EXPECT_EQ(f.PageWindow(0).GetPage(), PublicPage(f, 0));
    // A page still on its way is as busy.
    PublicPage(f, 2)->GetState()->SetPageAddPending(2);
    PublicPage(f, 1)->SetPlaceholder(1);
    // GoToPage returns 0 for the placeholder page although the current index stays 0, so its
    // result alone does not tell whether the page changed.
    EXPECT_EQ(f.GoToPage(1, 0, FALSE), 0);
    EXPECT_EQ(f.ObjectManager()->CurrentPageIndex(FALSE), 0);
    // A pending value of 2 does not hold the page back, while the value 1 did so for the tab click
    // above.
    EXPECT_EQ(f.GoToPage(2, 0, FALSE), 0);
    EXPECT_EQ(f.ObjectManager()->CurrentPageIndex(FALSE), 2);
    PublicPage(f, 1)->SetPlaceholder(0);
  });
}

// ---------------------------------------------------------------- page commands

struct CommandCase {
  UINT command;
  int publicAfter;
  int privateAfter;
};

// Commands 370 to 373 go to the last, first, next and previous public page, and 374 to 377 repeat
// that order. Commands 378 to 381 move only the private pane. Each case also checks that the other
// notebook stayed where it was and that both tab bars agree with the object manager.
TEST_F(Pages, PageCommandsGoToTheirPageOfTheirNotebook) {
  SetKey("DesktopModeFlags", kUnlinked);
  // From public page 2 of 5 and private page 1 of 3 (0-based).
  const CommandCase cases[] = {{370, 4, 1}, {371, 0, 1}, {372, 3, 1}, {373, 1, 1}, {374, 4, 1}, {375, 0, 1},
                               {376, 3, 1}, {377, 1, 1}, {378, 2, 2}, {379, 2, 0}, {380, 2, 2}, {381, 2, 0}};
  Started([&](CNotebookApp&, CMainFrame& f) {
    MakeMeeting(f, 5, 3);
    CObjectManager& om = *f.ObjectManager();
    for (const CommandCase& c : cases) {
      // TRUE matters in both calls. After a public command the private pane is still on page 1,
      // and going to the current page without the colleague is a case that returns 1, which would
      // fail the ASSERT.
      ASSERT_EQ(f.GoToPage(2, 0, TRUE), 0);
      ASSERT_EQ(f.GoToPage(1, 1, TRUE), 0);
      SendMessage(f.m_hWnd, WM_COMMAND, c.command, 0);
      EXPECT_EQ(om.CurrentPageIndex(FALSE), c.publicAfter) << c.command;
      EXPECT_EQ(om.CurrentPageIndex(TRUE), c.privateAfter) << c.command;
      EXPECT_EQ(CurrentTab(f.PublicTabs()), c.publicAfter) << c.command;
      EXPECT_EQ(CurrentTab(f.PrivateTabs()), c.privateAfter) << c.command;
    }
    // Next from the last page and previous from the first stay there.
    for (auto [from, command] : {std::pair{4, 372u}, std::pair{0, 373u}}) {
      ASSERT_EQ(f.GoToPage(from, 0, TRUE), 0);
      SendMessage(f.m_hWnd, WM_COMMAND, command, 0);
      EXPECT_EQ(om.CurrentPageIndex(FALSE), from) << command;
    }
  });
}

TEST_F(Pages, PrivatePageCommandsOnlyBeepWithLinkedPages) {
  SetKey("DesktopModeFlags", kLinked);
  Started([](CNotebookApp&, CMainFrame& f) {
    // Each public page gets a companion in the same order, so the private index equals the public
    // one and both must read 1 at the end.
    MakeMeeting(f, 3, 0, {0, 1, 2});
    ASSERT_EQ(f.GoToPage(1, 0, FALSE), 0);
    user::ClearBeepLog();
    for (UINT c : {378u, 379u, 380u, 381u}) SendMessage(f.m_hWnd, WM_COMMAND, c, 0);
    // One beep for each of the four commands, which leave both indexes alone.
    EXPECT_EQ(user::BeepLog().size(), 4u);
    EXPECT_EQ(f.ObjectManager()->CurrentPageIndex(FALSE), 1);
    EXPECT_EQ(f.ObjectManager()->CurrentPageIndex(TRUE), 1);
  });
}

// ---------------------------------------------------------------- tabs, attendees, spiral

TEST_F(Pages, TabClicksGoToTheirPage) {
  SetKey("DesktopModeFlags", kUnlinked);
  Started([this](CNotebookApp&, CMainFrame& f) {
    MakeMeeting(f, 3, 2);
    CObjectManager& om = *f.ObjectManager();
    ClickTab(f.PublicTabs(), 2);
    EXPECT_EQ(om.CurrentPageIndex(FALSE), 2);
    EXPECT_EQ(f.PageWindow(0).GetPage(), PublicPage(f, 2));
    ClickTab(f.PrivateTabs(), 1);
    EXPECT_EQ(om.CurrentPageIndex(TRUE), 1);
    ClickTab(f.PrivateTabs(), 0, true);
    EXPECT_EQ(om.CurrentPageIndex(TRUE), 0) << "a double click on a private tab only goes there";
    // The public index is checked as well, since the double click must not carry over to the other
    // notebook.
    EXPECT_EQ(om.CurrentPageIndex(FALSE), 2);
  });
}

TEST_F(Pages, TheNewPageTabAddsAPageAndTwoInAnEmptyMeeting) {
  SetKey("DesktopModeFlags", kUnlinked);
  Started([this](CNotebookApp&, CMainFrame& f) {
    CObjectManager& om = *f.ObjectManager();
    f.PageWindow(0).ShowPage(FALSE);  // their pages go with the meetings
    f.PageWindow(1).ShowPage(FALSE);
    // The cast selects the CCOBJECTID constructor that takes a dictionary pointer. The panes have
    // to let go of their pages before this, because the reset takes the pages away.
    ASSERT_TRUE(om.ResetPublicMeeting(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr))));
    ASSERT_TRUE(om.ResetPrivateMeeting());
    ASSERT_EQ(om.CurrentPage(FALSE), nullptr);
    f.RefreshTabs();
    OpenPrivatePane(f);
    ClickTab(f.PublicTabs(), ZNTB_NEWPAGETAB);
    // The first click in the empty meeting makes two pages and shows the second, index 1. The next
    // click adds a single page and shows index 2.
    EXPECT_EQ(om.PageCount(FALSE), 2);
    EXPECT_EQ(om.CurrentPageIndex(FALSE), 1) << "the new page is shown";
    EXPECT_EQ(f.PageWindow(0).GetPage(), om.CurrentPage(FALSE));
    ClickTab(f.PublicTabs(), ZNTB_NEWPAGETAB);
    EXPECT_EQ(om.PageCount(FALSE), 3);
    EXPECT_EQ(CurrentTab(f.PublicTabs()), 2);
    EXPECT_EQ(PaneText(f, 0), "Pg 3/3  Priv 1/1");

    ClickTab(f.PrivateTabs(), ZNTB_NEWPAGETAB);
    EXPECT_EQ(om.PageCount(TRUE), 2) << "AddPrivatePage without a current private page adds two";
    EXPECT_EQ(om.CurrentPageIndex(TRUE), 1);
    EXPECT_EQ(f.PageWindow(1).GetPage(), om.CurrentPage(TRUE));
    // Command 324 adds one private page, as the tab does for a notebook that has pages: two become
    // three and the text reads "Priv 3/3".
    SendMessage(f.m_hWnd, WM_COMMAND, 324, 0);
    EXPECT_EQ(om.PageCount(TRUE), 3);
    EXPECT_EQ(PaneText(f, 0), "Pg 3/3  Priv 3/3");
  });
}

TEST_F(Pages, WithLinkedPagesANewPublicPageHasNoCompanionShown) {
  SetKey("DesktopModeFlags", kLinked);
  Started([](CNotebookApp&, CMainFrame& f) {
    // The only public page starts with a companion, so the empty private pane at the end is a real
    // change. The page added by command 323 shares its id with no private page.
    MakeMeeting(f, 1, 0, {0});
    ASSERT_NE(f.PageWindow(1).GetPage(), nullptr);
    SendMessage(f.m_hWnd, WM_COMMAND, 323, 0);
    EXPECT_EQ(f.ObjectManager()->PageCount(FALSE), 2);
    EXPECT_EQ(f.PageWindow(1).GetPage(), nullptr);
  });
}

TEST_F(Pages, APageNumberInTheAttendeeBarGoesToThatPageItsNameDoesNothing) {
  SetKey("DesktopModeFlags", kUnlinked);
  Started([this](CNotebookApp&, CMainFrame& f) {
    MakeMeeting(f, 3, 1);
    CObjectManager& om = *f.ObjectManager();
    // The participant is shown on page 3 (as a colleague's announcement would).
    static_cast<void>(om.GetLocalParticipant()->SetCurrentPage(2));
    // The participant was changed directly, so the bar has to be refreshed before it shows the
    // page. Index 2 appears there as "3", while the public pane is still on index 0.
    f.RefreshAttendees();
    // Item 0 is the name and item 1 the page number. The item is looked up again for each click,
    // so its rectangle is current.
    const auto click = [&](int item) {
      ZNBARITEM it;
      ASSERT_TRUE(ZnStatusBarItem(f.AttendeeBar(), item, &it));
      if (item == 1) EXPECT_EQ(it.text, "3");
      ClickAt(f.AttendeeBar(), it.rect);
    };
    click(0);
    EXPECT_EQ(om.CurrentPageIndex(FALSE), 0) << "the name";
    click(1);
    EXPECT_EQ(om.CurrentPageIndex(FALSE), 2) << "the page number";
    EXPECT_EQ(CurrentTab(f.PublicTabs()), 2);
  });
}

// The frame's commands, seen ahead of the frame's own procedure.
struct CommandSpy {
  LONG_PTR previous = 0;
  std::vector<WPARAM> commands;
};
// SpyProc is a plain function with no pointer to the test, so it reaches its state through this
// accessor.
CommandSpy& Spy() { return kernel::TaskState<CommandSpy>(); }
LRESULT SpyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The command is noted before it is passed on, so a command that the frame sends while handling
  // another one is listed after it.
  if (msg == WM_COMMAND) Spy().commands.push_back(LOWORD(wParam));
  return CallWindowProc(reinterpret_cast<WNDPROC>(Spy().previous), hwnd, msg, wParam, lParam);
}

TEST_F(Pages, TheSpiralsButtonOpensOrClosesThePrivateWorkspaceAndItsClickDoesNothing) {
  Started([](CNotebookApp&, CMainFrame& f) {
    Spy().previous = SetWindowLongPtr(f.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpyProc));
    SendMessage(f.m_hWnd, WM_COMMAND, kSpiralId, MAKELPARAM(HandleValue(f.Spiral()), ZNSPN_CLICKED));
    SendMessage(f.m_hWnd, WM_COMMAND, kSpiralId, MAKELPARAM(HandleValue(f.Spiral()), ZNSPN_OPENCLOSE));
    // Both notifications arrive under the spiral's id. The click leads to nothing more, while the
    // open/close one makes the frame send itself command 390, which gives three entries.
    EXPECT_EQ(Spy().commands, (std::vector<WPARAM>{kSpiralId, kSpiralId, 390}));
    // The frame gets its own procedure back before the notebook closes.
    SetWindowLongPtr(f.m_hWnd, GWLP_WNDPROC, Spy().previous);
  });
}

}  // namespace
