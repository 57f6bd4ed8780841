// The Conference menu on one PC: help mode, the calls each command makes
// of the connection manager, and Disconnect outside a conference.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/model/oannotat.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/connmgr.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/common/oletestserver.h"
#include "tests/notebook/ui/nbtest.h"
#include "tests/notebook/ui/openobject.h"

namespace {

using nbtest::Notebook;
using Calls = std::vector<std::string>;

void Command(CMainFrame& f, UINT id) { static_cast<void>(SendMessage(f.m_hWnd, WM_COMMAND, id, 0)); }

TEST_F(Notebook, InHelpModeEachConferenceCommandShowsItsTopicAndDoesNothingElse) {
  const std::pair<UINT, DWORD> cases[] = {{359, 25515}, {360, 25520}, {361, 25505},
                                          {362, 25510}, {364, 25510}, {366, 25525}};
  Started([&](CNotebookApp&, CMainFrame& f) {
    f.ConnectionManager()->hasAddressBook = TRUE;
    f.ShareControl().m_state = kShareHostStarting;
    f.SetHelpMode(TRUE);
    for (const auto& [command, topic] : cases) {
      CmCalls().clear();
      NbProgram().helpTopics.clear();
      Command(f, command);
      EXPECT_EQ(NbProgram().helpTopics, std::vector<DWORD>{topic}) << command;
      EXPECT_EQ(CmCalls(), Calls{}) << command;
    }
    EXPECT_EQ(f.ShareControl().m_state, kShareHostStarting) << "sharing goes on";
    EXPECT_EQ(NbProgram().waitCount, 0);
    // 365 has no help topic: it places its call.
    CmCalls().clear();
    NbProgram().helpTopics.clear();
    Command(f, 365);
    EXPECT_EQ(NbProgram().helpTopics, std::vector<DWORD>{});
    EXPECT_EQ(CmCalls(), Calls{"PlaceCall 5 ''"});
    f.SetHelpMode(FALSE);
  });
}

TEST_F(Notebook, ShareNotebookPlacesACallOfType5ByCommandAndByItsRegisteredMessage) {
  Started([](CNotebookApp&, CMainFrame& f) {
    CmCalls().clear();
    Command(f, 365);
    const UINT msg = NbProgram().messages[kShareNotebook];
    ASSERT_NE(msg, 0u);
    EXPECT_EQ(SendMessage(f.m_hWnd, msg, 0, 0), 0);
    EXPECT_EQ(CmCalls(), (Calls{"PlaceCall 5 ''", "PlaceCall 5 ''"}));
  });
}

TEST_F(Notebook, KickoffStopsAndRestartsModemListeningAroundTheWizard) {
  Started([](CNotebookApp&, CMainFrame& f) {
    CmCalls().clear();
    Command(f, 366);
    EXPECT_EQ(CmCalls(), (Calls{"StopListeningOn 0", "GetModemAddress", "RunKickoffWizard 0 block 0,1,0",
                                "ListenOn 0 725"}));
  });
}

TEST_F(Notebook, AddressBookSetupAndConnectCallTheConnectionManager) {
  Started([](CNotebookApp&, CMainFrame& f) {
    CmCalls().clear();
    Command(f, 359);
    EXPECT_EQ(CmCalls(), Calls{}) << "no address book";
    f.ConnectionManager()->hasAddressBook = TRUE;
    Command(f, 359);
    Command(f, 360);
    // No OLE object is open: Connect asks nothing.
    Command(f, 361);
    EXPECT_EQ(CmCalls(), (Calls{"InvokeAddressBook", "DoSetupDialog", "DoConnectDialog"}));
  });
}

TEST_F(Notebook, DisconnectOutsideAConferenceStopsSharingAndResetsTheLinkAtOnce) {
  Started([](CNotebookApp&, CMainFrame& f) {
    f.ShareControl().m_state = kShareViewerStarting;
    SendMessage(f.StatusBar(), ZNSTB_SETGAUGE, 5, 40);
    SendMessage(f.StatusBar(), ZNSTB_SETGAUGE, 6, 60);
    CmCalls().clear();
    Command(f, 362);
    EXPECT_EQ(f.ShareControl().m_state, kShareIdle);
    EXPECT_EQ(CmCalls(), Calls{"ResetLink"});
    for (int pane : {5, 6}) {
      ZNBARPANE p;
      ASSERT_TRUE(ZnStatusBarPane(f.StatusBar(), pane, &p));
      EXPECT_EQ(p.gauge, -1) << pane;
    }
    EXPECT_EQ(NbProgram().waitCount, 0);
    EXPECT_FALSE(f.IsExpectedEnd()) << "no leave will come to take the flag back";
  });
}

// Handles the task's messages until done holds; each turn waits for the
// next message (the server's answers arrive as posted wake-ups).
bool PumpUntil(const std::function<bool()>& done) {
  for (int turn = 0; turn < 1000 && !done(); ++turn) {
    static_cast<void>(WaitMessage());
    static_cast<void>(user::PumpMessages());
  }
  return done();
}

TEST_F(Notebook, ConnectWithAnOleObjectOpenAsks808FirstAndRunsOnceTheObjectsHaveClosed) {
  Started([this](CNotebookApp&, CMainFrame& f) {
    mdtest::OleTestServer server(MD_OLETESTSRV, "MDTestObject");
    const std::unique_ptr<CCOLEANNOTATION> a = nbtest::OpenObjectInTestServer(f, server);
    ASSERT_NE(a, nullptr);

    answers.insert(answers.begin(), {"About to close all open OLE objects", IDNO});
    CmCalls().clear();
    Command(f, 361);
    EXPECT_EQ(CountBoxes("About to close all open OLE objects"), 1);
    EXPECT_EQ(CmCalls(), Calls{}) << "the dialog waits for the objects";
    ASSERT_TRUE(PumpUntil([&] { return !a->IsItemOpen(); }));
    // The frame's once-a-second work hands the command back.
    Advance(1000);
    EXPECT_EQ(CmCalls(), Calls{"DoConnectDialog"});
    EXPECT_EQ(CountBoxes("About to close all open OLE objects"), 1) << "asked once";
  });
}

}  // namespace
