// The frame in a conference: A runs the notebook's main frame (its object
// manager the frame's own), B the object manager's rig alone. The page
// commands, the tabs and the attendee bar at A either take B along or only
// tell B where A is; Disconnect hangs up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/resources.h"
#include "notebook/ui/connmgr.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/protocol/omrig.h"

namespace {

using omrig::EstablishedConference;
using omrig::Pc;

constexpr int kPages = 4;

class FrameConference : public EstablishedConference {
 protected:
  FrameConference() {
    std::filesystem::create_directories(m_dir.path() / "win");
    m_win = std::make_unique<mdtest::EnvVar>("MDWINDIR", (m_dir.path() / "win").string().c_str());
  }

  void StartObjectManagerOf(Pc& pc) override {
    if (&pc != &rig.a) return pc.StartObjectManager();
    pc.Run([this] { StartFrame(); });
  }

  // Both PCs hold the same four pages.
  void BeforeCopy(CObjectManager& om) override {
    while (om.PageCount(FALSE) < kPages) ASSERT_NE(om.AddPage(new CCPAGE(), FALSE, nullptr, -1), 0);
    static_cast<void>(om.GoToPageByIndex(0, 2, FALSE));
  }

  void SetUp() override {
    EstablishedConference::SetUp();
    rig.a.Run([this] {
      ASSERT_NE(m_frame, nullptr);
      m_frame->PageWindow(0).ShowPage(TRUE);
      m_frame->RefreshTabs();
      m_frame->RefreshAttendees();
      static_cast<void>(m_frame->ShowWindow(SW_SHOWNORMAL));
      static_cast<void>(user::PumpMessages());
    });
  }

  void TearDown() override {
    rig.a.Run([this] {
      if (m_frame != nullptr) static_cast<void>(DestroyWindow(m_frame->m_hWnd));
      m_frame = nullptr;
      static_cast<void>(user::PumpMessages());
      m_app.reset();
    });
    EstablishedConference::TearDown();
  }

  // The program's resources on A's module, its application object and
  // the frame, which makes A's object manager.
  void StartFrame() {
    const HINSTANCE instance = kernel::GetTaskInstance();
    if (FindResource(instance, MAKEINTRESOURCE(kMdIcon), RT_ICON) == nullptr) MdRegisterResources(instance);
    user::SetMessageBoxScript([this](std::string_view text, std::string_view, UINT type) {
      boxes.emplace_back(text);
      return user::DefaultMessageBoxAnswer(type);
    });
    char name[] = "mddata";
    char* argv[] = {name};
    m_app = std::make_unique<CNotebookApp>(1, argv);
    m_app->m_hInstance = instance;
    NbProgram().hInstance = instance;
    m_frame = AfxGiveToWindow(std::make_unique<CMainFrame>());
    ASSERT_NE(m_frame, nullptr);
    m_app->m_pMainWnd = m_frame;
  }

  // Both PCs on page n (each locally), nothing left to send.
  void BothOn(int n) {
    for (Pc* pc : {&rig.a, &rig.b}) pc->Run([pc, n] { static_cast<void>(pc->om()->GoToPageByIndex(n, 2, FALSE)); });
    rig.a.Run([this] {
      m_frame->PageWindow(0).ShowPage(TRUE);
      m_frame->RefreshTabs();
    });
    ASSERT_TRUE(rig.Settle());
  }

  int PageOf(Pc& pc) {
    return pc.Run([&pc] { return pc.om()->CurrentPageIndex(FALSE); });
  }
  // Where B believes A is.
  int AAtB() {
    return rig.b.Run([this] { return static_cast<int>(rig.b.om()->ParticipantAt(0)->GetCurrentPage()); });
  }

  // A click at the middle of a rectangle of one of A's bars.
  void ClickOnA(HWND bar, RECT rc, bool twice = false) {
    rig.a.Run([&] {
      POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
      ClientToScreen(bar, &pt);
      user::SimulateClick(pt);
      if (twice) user::SimulateClick(pt);
      static_cast<void>(user::PumpMessages());
    });
    ASSERT_TRUE(rig.Settle());
    rig.clock.Advance(1000);  // the next click is no double click
  }
  void ClickTabOnA(int tab, bool twice = false) {
    RECT rc{};
    const HWND bar = rig.a.Run([this] { return m_frame->PublicTabs(); });
    ASSERT_TRUE(rig.a.Run([&] { return ZnTabBarTabRect(bar, tab, &rc); })) << tab;
    ClickOnA(bar, rc, twice);
  }

  void CommandOnA(UINT id) {
    rig.a.Run([this, id] { static_cast<void>(SendMessage(m_frame->m_hWnd, WM_COMMAND, id, 0)); });
    ASSERT_TRUE(rig.Settle());
  }

  std::vector<std::string> boxes;
  CMainFrame* m_frame = nullptr;  // the window's own

 private:
  mdtest::TempDir m_dir{"nbconf"};
  std::unique_ptr<mdtest::EnvVar> m_win;
  std::unique_ptr<CNotebookApp> m_app;
};

TEST_F(FrameConference, PageCommands374To377TakeTheColleagueAlongAnd370To373DoNot) {
  struct Case {
    UINT command;
    int target;  // from page 1 of 4
    bool along;
  };
  const Case cases[] = {{370, 3, false}, {371, 0, false}, {372, 2, false}, {373, 0, false},
                        {374, 3, true},  {375, 0, true},  {376, 2, true},  {377, 0, true}};
  for (const Case& c : cases) {
    BothOn(1);
    CommandOnA(c.command);
    EXPECT_EQ(PageOf(rig.a), c.target) << c.command;
    EXPECT_EQ(PageOf(rig.b), c.along ? c.target : 1) << c.command;
    EXPECT_EQ(AAtB(), c.target) << c.command << ": B's attendee bar shows where A is";
  }
}

TEST_F(FrameConference, TheCurrentTabDoesNothingWhenClickedAndTakesTheColleagueAlongWhenDoubleClicked) {
  BothOn(0);
  ClickTabOnA(2);
  ASSERT_EQ(PageOf(rig.a), 2);
  ASSERT_EQ(PageOf(rig.b), 0);
  const std::size_t sent = rig.net.Sent(omrig::Rig::kA).size();
  ClickTabOnA(2);
  EXPECT_EQ(rig.net.Sent(omrig::Rig::kA).size(), sent) << "a click on the current tab sends nothing";
  EXPECT_EQ(PageOf(rig.b), 0);
  ClickTabOnA(2, true);
  EXPECT_EQ(PageOf(rig.a), 2);
  EXPECT_EQ(PageOf(rig.b), 2) << "the double click takes B along";
}

TEST_F(FrameConference, TheColleaguesPageNumberInTheAttendeeBarGoesToItsPage) {
  BothOn(0);
  // B looks at page 3 and only says so.
  rig.b.Run([this] { static_cast<void>(rig.b.om()->GoToPageByIndex(2, 1, FALSE)); });
  ASSERT_TRUE(rig.Settle());
  ZNBARITEM name, page;
  const HWND bar = rig.a.Run([this] { return m_frame->AttendeeBar(); });
  rig.a.Run([&] {
    ASSERT_TRUE(ZnStatusBarItem(bar, 3, &name));
    ASSERT_TRUE(ZnStatusBarItem(bar, 4, &page));
  });
  EXPECT_EQ(name.text, "Bob");
  EXPECT_EQ(page.text, "3");
  ClickOnA(bar, name.rect);
  EXPECT_EQ(PageOf(rig.a), 0) << "the name does nothing";
  ClickOnA(bar, page.rect);
  EXPECT_EQ(PageOf(rig.a), 2);
  EXPECT_EQ(PageOf(rig.b), 2);
  EXPECT_EQ(rig.a.Run([this] { return static_cast<int>(SendMessage(m_frame->PublicTabs(), ZNTB_GETCHOSEN, 0, 0)); }), 2);
}

TEST_F(FrameConference, DisconnectHangsUpAndTheLinkIsResetOnce) {
  rig.a.Run([this] {
    CmCalls().clear();
    m_frame->ShareControl().m_state = kShareHostStarting;
  });
  rig.a.Run([this] {
    static_cast<void>(SendMessage(m_frame->m_hWnd, WM_COMMAND, 362, 0));
    EXPECT_EQ(m_frame->ShareControl().m_state, kShareIdle);
    EXPECT_TRUE(m_frame->IsExpectedEnd());
    // The hang-up waits for the colleague's transfers first: the object
    // manager's notice resets the link later.
    EXPECT_EQ(CmCalls(), std::vector<std::string>{});
    EXPECT_GE(NbProgram().waitCount, 1) << "the wait cursor stays on";
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    EXPECT_EQ(CmCalls(), std::vector<std::string>{"ResetLink"});
    EXPECT_EQ(NbProgram().waitCount, 0);
    EXPECT_EQ(m_frame->ObjectManager()->IsConferenceEstablished(), 0);
  });
}

}  // namespace
