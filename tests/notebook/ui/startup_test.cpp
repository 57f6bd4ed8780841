// Start-up, the timer, the settings and the close of the notebook program.
#include <gtest/gtest.h>

#include <set>

#include "platform/kernel/profile.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/resource.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/base/apperror.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

// Runs the notebook program inside the test process and checks its start-up, its timed work and
// its close through windows, message boxes and stored settings. InProgram gives a test an app
// object to parse or initialise itself, while Started hands over a frame that is already up. A
// test fills answers before the step that raises a box, and the boxes shown gather in boxes, so
// loops clear that list before each case. Advance moves the time on in milliseconds, and the
// expected counts follow from the sum of those steps.
struct CommandLine {
  std::vector<std::string> args;
  int cancelAt;  // the 711 box answered Cancel (0: OK every time)
  BOOL ok, listen, noSplash, smartboard;
  const char* path;
  int badBoxes;
  const char* named;  // the argument the first 711 box names
};

TEST_F(Notebook, TheCommandLineTakesEitherLeadCharacterInAnyCase) {
  // With "/x", "/L" the box names "/x"; OK goes on to "/L", which sets both listen and noSplash,
  // while Cancel makes the parse return FALSE with both still FALSE. A leading slash alone does
  // not make an option: "/home/me/a.mtg" is taken as the meeting path. A second path is refused by
  // a box and the first is kept.
  const CommandLine cases[] = {
      {{"/L"}, 0, TRUE, TRUE, TRUE, FALSE, nullptr, 0, nullptr},
      {{"-l"}, 0, TRUE, TRUE, TRUE, FALSE, nullptr, 0, nullptr},
      {{"/NoSplash"}, 0, TRUE, FALSE, TRUE, FALSE, nullptr, 0, nullptr},
      {{"-SMARTBOARD"}, 0, TRUE, FALSE, FALSE, TRUE, nullptr, 0, nullptr},
      {{"a.mtg"}, 0, TRUE, FALSE, FALSE, FALSE, "a.mtg", 0, nullptr},
      {{"a.mtg", "b.mtg"}, 0, TRUE, FALSE, FALSE, FALSE, "a.mtg", 1, "b.mtg"},
      {{"a.mtg", "b.mtg"}, 1, FALSE, FALSE, FALSE, FALSE, "a.mtg", 1, "b.mtg"},
      {{"/x", "/L"}, 0, TRUE, TRUE, TRUE, FALSE, nullptr, 1, "/x"},
      {{"/x", "/L"}, 1, FALSE, FALSE, FALSE, FALSE, nullptr, 1, "/x"},
      {{"/"}, 0, TRUE, FALSE, FALSE, FALSE, nullptr, 1, "/"},
      {{"/home/me/a.mtg"}, 0, TRUE, FALSE, FALSE, FALSE, "/home/me/a.mtg", 0, nullptr},
      {{"a.mtg", "/tmp/b.mtg"}, 0, TRUE, FALSE, FALSE, FALSE, "a.mtg", 1, "/tmp/b.mtg"},
  };
  for (const CommandLine& c : cases) {
    boxes.clear();
    // Only zero or non-zero of cancelAt counts here: one scripted answer serves the whole case,
    // and no case expects more than one box.
    answers = {{"is not valid", c.cancelAt != 0 ? IDCANCEL : IDOK}};
    InProgram(c.args, [&](CNotebookApp& app) {
      EXPECT_EQ(app.ParseCommandLine(), c.ok) << c.args[0];
      EXPECT_EQ(app.m_bListen, c.listen) << c.args[0];
      EXPECT_EQ(app.m_bNoSplash, c.noSplash) << c.args[0];
      EXPECT_EQ(app.m_bSmartboard, c.smartboard) << c.args[0];
      // EXPECT_STREQ tells a null pointer from an empty string, so null becomes "" on both sides
      // before they are compared.
      EXPECT_STREQ(app.m_pszMeetingPath != nullptr ? app.m_pszMeetingPath : "", c.path != nullptr ? c.path : "");
    });
    EXPECT_EQ(CountBoxes("is not valid"), c.badBoxes) << c.args[0];
    // The count above already reports a missing box; the test for an empty list keeps boxes[0]
    // from being read when there is none.
    if (c.named != nullptr && !boxes.empty())
      EXPECT_NE(boxes[0].text.find(std::string("\"") + c.named + "\""), std::string::npos) << boxes[0].text;
  }
}

TEST_F(Notebook, StartUpMakesTheFrameRegistersSixMessagesAndStartsTheDdeServer) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    EXPECT_EQ(FindWindow(kMainFrameClass, nullptr), frame.m_hWnd);
    EXPECT_TRUE(IsWindowVisible(frame.m_hWnd));
    std::set<UINT> ids;
    for (int i = 0; i < kRegisteredCount; ++i) {
      // Registering a name again gives the id it already has, so this call looks the id up without
      // changing it.
      EXPECT_EQ(NbProgram().messages[i], RegisterWindowMessage(kRegisteredNames[i])) << kRegisteredNames[i];
      ids.insert(NbProgram().messages[i]);
    }
    // A set drops duplicates, so six entries mean that no two of the names share an id.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_NE(GetProp(frame.m_hWnd, kFrameProperty), nullptr);
    char title[256] = {};
    GetWindowText(frame.m_hWnd, title, sizeof title);
    EXPECT_STREQ(title, "Mundeo Personal Conferencing - Untitled");
    ASSERT_NE(frame.ObjectManager(), nullptr);
    EXPECT_EQ(frame.ObjectManager()->PageCount(FALSE), 1);
    EXPECT_EQ(frame.CurrentTool(), 50u);
    // The tool windows of the default desktop flags: everything but the
    // private tab bar (linked pages) is there.
    for (HWND h : {frame.AnnotationToolbox(), frame.DataToolbox(), frame.PublicTabs(), frame.StatusBar(),
                   frame.AttendeeBar(), frame.Spiral(), frame.PublicOuterSpiral(), frame.PrivateOuterSpiral()})
      EXPECT_TRUE(IsWindow(h));
    EXPECT_EQ(frame.PrivateTabs(), nullptr);
  });
  EXPECT_EQ(CountBoxes("Try Out"), 0) << "InitialPrompt 0 shows no notice";
}

TEST_F(Notebook, TheFirstRunNoticeIsShownOnceWhenInitialPromptIsOne) {
  // Only the exact value "1" shows the notice, and it is then stored as "0", so the next start is
  // silent. "0" and "2" show nothing and stay as they were.
  for (const char* value : {"1", "0", "2"}) {
    SetKey("InitialPrompt", value);
    boxes.clear();
    // The body is empty because the start-up itself does what is checked.
    Started([](CNotebookApp&, CMainFrame&) {});
    EXPECT_EQ(CountBoxes("Welcome"), std::string(value) == "1" ? 1 : 0) << value;
    EXPECT_EQ(GetKey("InitialPrompt"), std::string(value) == "1" ? "0" : value);
  }
}

TEST_F(Notebook, ARefusedTimerShows714AndNothingStarts) {
  InProgram({}, [&](CNotebookApp& app) {
    // The task's timers are all taken by another window.
    HWND other = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // The loop takes timers until SetTimer answers 0; the bound on id ends it even if that never
    // happens. The program's own request then finds none left.
    for (UINT id = 1; SetTimer(other, id, 1000, nullptr) != 0 && id < 1000; ++id) {
    }
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(NbMainFrame(), nullptr);
    EXPECT_EQ(FindWindow(kMainFrameClass, nullptr), nullptr);
    DestroyWindow(other);
    // ExitInstance is called here too, although InitInstance returned FALSE.
    static_cast<void>(app.ExitInstance());
  });
  EXPECT_EQ(CountBoxes("Could not create a timer"), 1);
}

TEST_F(Notebook, AFrameClassRegisteredBeforeWithOtherAttributesIsFatal) {
  InProgram({}, [&](CNotebookApp& app) {
    // Same class name as the main frame's, but with another window procedure and style, so the
    // program meets a class it did not register itself.
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = app.m_hInstance;
    wc.lpszClassName = kMainFrameClass;
    // The class stays from the earlier tests of this process.
    static_cast<void>(UnregisterClass(kMainFrameClass, app.m_hInstance));
    // The name must be free at this point: RegisterClass fails for a name that is taken, and the
    // program would then meet the old class.
    ASSERT_NE(RegisterClass(&wc), 0);
    try {
      static_cast<void>(app.InitInstance());
      ADD_FAILURE() << "no fatal error";
    } catch (const AppFatalErrorException& e) {
      EXPECT_EQ(e.action, 2u);
      EXPECT_EQ(e.prompt, kAppPromptInternal);
      EXPECT_EQ(e.file, "vxmain");
    }
    // Takes the foreign class away again, so that a later test in this process can register the
    // real one.
    UnregisterClass(kMainFrameClass, app.m_hInstance);
  });
}

TEST_F(Notebook, TheHeartbeatRunsEveryTickAndEveryFourthWhileSharing) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    // The counter already runs during start-up, so only differences from this value are compared.
    const auto start = frame.counters.heartbeats;
    Advance(400);
    // 400 ms give 8 beats, which is one every 50 ms.
    EXPECT_EQ(frame.counters.heartbeats - start, 8u);
    for (WORD state : {WORD{kShareHosting}, WORD{kShareViewing}}) {
      frame.ShareControl().m_state = state;
      const auto before = frame.counters.heartbeats;
      // 800 ms are 16 ticks of 50 ms; with every fourth one counted that makes 4 beats, for the
      // hosting and the viewing side alike.
      Advance(800);
      EXPECT_EQ(frame.counters.heartbeats - before, 4u) << state;
    }
    frame.ShareControl().m_state = kShareIdle;
  });
}

TEST_F(Notebook, TheColleagueWatchAsksOncePerThirtySecondsAndNoRearmsIt) {
  answers = {{"not responding", IDNO}};
  Started([&](CNotebookApp&, CMainFrame& frame) {
    frame.ObjectManager()->SetConferenceActive(1);
    // The conference has to be active and this notification sent before the watch stands at state
    // 2; the thirty seconds run from here.
    static_cast<void>(SendMessage(frame.m_hWnd, OM_NOTIFY, 10, 0));
    EXPECT_EQ(frame.WatchState(), 2);
    // Stops 50 ms short of thirty seconds; the next step of 200 ms crosses the limit.
    Advance(29950);
    EXPECT_EQ(CountBoxes("not responding"), 0);
    Advance(200);
    EXPECT_EQ(CountBoxes("not responding"), 1);
    EXPECT_EQ(frame.WatchState(), 2) << "No arms it again";
    // The answer No restarts the count at about 30 s. This step ends near 59.2 s, still too early
    // for the second box, and the next one reaches about 60.7 s.
    Advance(29000);
    EXPECT_EQ(CountBoxes("not responding"), 1);
    Advance(1500);
    EXPECT_EQ(CountBoxes("not responding"), 2);
    answers = {{"not responding", IDYES}};
    Advance(30100);
    EXPECT_EQ(CountBoxes("not responding"), 3);
    // A start time of 0 means that no watch runs, which is why the 31 seconds that follow bring no
    // further box.
    EXPECT_EQ(frame.WatchStart(), 0u);
    EXPECT_GE(frame.ConnectionManager()->resetCalls, 1);
    Advance(31000);
    EXPECT_EQ(CountBoxes("not responding"), 3) << "Yes leaves the watch asking no more";
    static_cast<void>(SendMessage(frame.m_hWnd, OM_NOTIFY, 11, 0));
    frame.ObjectManager()->SetConferenceActive(0);
  });
}

TEST_F(Notebook, ThePrintCaptureWatchSends1001After45Seconds) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    static_cast<void>(SendMessage(frame.m_hWnd, OM_PRINTCAPTURE, 1005, 0));
    // The frame is disabled by hand so that the effect of 1001, which enables it, can be seen.
    static_cast<void>(EnableWindow(frame.m_hWnd, FALSE));
    // 44.9 s pass without effect; with the 200 ms below the total is 45.1 s, just over the limit.
    Advance(44900);
    EXPECT_FALSE(IsWindowEnabled(frame.m_hWnd));
    Advance(200);
    EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd)) << "1001 enabled the frame";
  });
}

TEST_F(Notebook, TheOnceASecondWorkWaitsWhileADragHoldsTheMouse) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    // The colleague left while the user drags in the public pane.
    HWND pane = frame.PageWindow(0).m_hWnd;
    // The drag is made of two parts, the button held down and the mouse captured by the pane; both
    // are undone before the notice is expected.
    user::SimulateButton(VK_LBUTTON, true);
    static_cast<void>(user::PumpMessages());
    static_cast<void>(SetCapture(pane));
    static_cast<void>(SendMessage(frame.m_hWnd, OM_PARTICIPANT, 0, 0));
    EXPECT_TRUE(frame.NoticePending());
    // Three rounds of the once-a-second work go by and the notice stays pending instead of being
    // lost.
    Advance(3000);
    EXPECT_EQ(CountBoxes("closed the notebook"), 0);
    ReleaseCapture();
    user::SimulateButton(VK_LBUTTON, false);
    Advance(1000);
    EXPECT_EQ(CountBoxes("closed the notebook"), 1);
  });
}

TEST_F(Notebook, ADeferredPostWaitsForTheTimerAndASecondIsRefused) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    EXPECT_TRUE(frame.SetDeferredPost(frame.m_hWnd, OM_NOTIFY, 21, 0));
    // One post can wait at a time: the second call returns FALSE and leaves the first in place.
    EXPECT_FALSE(frame.SetDeferredPost(frame.m_hWnd, OM_NOTIFY, 5, 0));
    // A title of its own makes the arrival visible, since the deferred notification 21 brings the
    // usual title back.
    SetWindowText(frame.m_hWnd, "x");
    Advance(1000);
    char title[128] = {};
    GetWindowText(frame.m_hWnd, title, sizeof title);
    EXPECT_STREQ(title, "Mundeo Personal Conferencing - Untitled");
    // Once the waiting post has gone out, the place is free and a new one is accepted.
    EXPECT_TRUE(frame.SetDeferredPost(frame.m_hWnd, OM_NOTIFY, 5, 0));
  });
}

// ---------------------------------------------------------------- close

TEST_F(Notebook, CloseAsksTheDisconnectAndSaveQuestionsAndRunsOnce) {
  struct Case {
    bool connected, modified;
    int disconnect, save;  // answers
    bool closes;
    int questions797, questions801;
  };
  // A No to the disconnect question or a Cancel to the save question keeps the window open. In the
  // second row the No ends the close after one question; in the last row both questions are asked
  // and the window goes.
  const Case cases[] = {
      {false, false, IDYES, IDYES, true, 0, 0},  {true, false, IDNO, IDYES, false, 1, 0},
      {true, false, IDYES, IDYES, true, 1, 0},   {false, true, IDYES, IDCANCEL, false, 0, 1},
      {false, true, IDYES, IDNO, true, 0, 1},    {true, true, IDYES, IDNO, true, 1, 1},
  };
  for (const Case& c : cases) {
    boxes.clear();
    answers = {{"Do you want to disconnect", c.disconnect}, {"save changes", c.save}};
    Started([&](CNotebookApp&, CMainFrame& frame) {
      CObjectManager* om = frame.ObjectManager();
      om->SetConferenceEstablished(c.connected ? 1 : 0);
      if (c.modified) ASSERT_NE(om->AddPage(new CCPAGE(), FALSE, nullptr, -1), 0);
      // The handle is copied first because a close that succeeds takes the frame away, and frame
      // must not be used after it.
      const HWND hwnd = frame.m_hWnd;
      static_cast<void>(SendMessage(hwnd, WM_CLOSE, 0, 0));
      EXPECT_EQ(IsWindow(hwnd) == FALSE, c.closes);
      // After a refused close the closing mark must be off again. The connection and the changes
      // are then dropped, so that the close at the end of Started adds no question to the counts
      // checked below.
      if (IsWindow(hwnd)) {
        EXPECT_FALSE(frame.IsClosing());
        om->SetConferenceEstablished(0);
        om->DiscardMeeting(FALSE);
        answers = {{"save changes", IDNO}};
      }
    });
    EXPECT_EQ(CountBoxes("Do you want to disconnect"), c.questions797);
    EXPECT_EQ(CountBoxes("save changes to meeting file Untitled"), c.questions801);
  }
}

TEST_F(Notebook, ASecondCloseWhileOneRunsIsIgnoredAndCnfExitRunsOnce) {
  int closesSeen = 0;
  bool up = false;
  InProgram({}, [&](CNotebookApp& app) {
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = NbMainFrame();
    frame->ObjectManager()->SetConferenceEstablished(1);
    const HWND hwnd = frame->m_hWnd;
    // Read before the close, as the frame can no longer be asked afterwards.
    up = frame->IsChannelLibraryUp() != FALSE;
    // The question of the first close sends the second.
    user::SetMessageBoxScript([&](std::string_view text, std::string_view, UINT) {
      if (text.find("disconnect") != std::string_view::npos) {
        ++closesSeen;
        // This close arrives while the first still waits for its answer. It must return at once
        // with the window intact; were it run, the question would come again and closesSeen would
        // pass 1.
        static_cast<void>(SendMessage(hwnd, WM_CLOSE, 0, 0));
        EXPECT_TRUE(IsWindow(hwnd));
      }
      return IDYES;
    });
    static_cast<void>(SendMessage(hwnd, WM_CLOSE, 0, 0));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(NbMainFrame(), nullptr);
    // The conferencing exit is called once, and only when the channel library had come up.
    EXPECT_EQ(NbProgram().cnfExits, up ? 1 : 0);
    EXPECT_EQ(NbProgram().helpQuits, (std::vector<std::string>{"MDDATA.HLP", "WINHELP.HLP"}));
    static_cast<void>(app.ExitInstance());
  });
  EXPECT_EQ(closesSeen, 1);
}

TEST_F(Notebook, EndSessionAnswersTheQuestionsThenClosesWithoutThem) {
  answers = {{"save changes", IDCANCEL}};
  Started([&](CNotebookApp&, CMainFrame& frame) {
    ASSERT_NE(frame.ObjectManager()->AddPage(new CCPAGE(), FALSE, nullptr, -1), 0);
    EXPECT_EQ(SendMessage(frame.m_hWnd, WM_QUERYENDSESSION, 0, 0), 0);
    answers = {{"save changes", IDNO}};
    // With No in place of Cancel the same query is answered non-zero, so the session may end.
    EXPECT_NE(SendMessage(frame.m_hWnd, WM_QUERYENDSESSION, 0, 0), 0);
    const int asked = CountBoxes("save changes");
    const HWND hwnd = frame.m_hWnd;
    // TRUE says that the session really ends. The close it brings must rely on the answer already
    // given, so the count taken above stays the same.
    static_cast<void>(SendMessage(hwnd, WM_ENDSESSION, TRUE, 0));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CountBoxes("save changes"), asked) << "no question once the session ends";
  });
  // Read after the frame has gone: this way of closing must leave the screen mode stored too.
  EXPECT_EQ(GetKey("ScreenMode"), "0");
}

}  // namespace
