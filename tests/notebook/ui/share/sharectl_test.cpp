// The sharing control of both PCs of an established conference (A the
// arbitrator at index 0, B at index 1): the share messages between them,
// the steps that send them and the viewer program started from the
// program's folder (a stand-in program there records its arguments). Each
// PC's main frame is a recording window that shows the control's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/link/cnf.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/zshare.h"
#include "notebook/ui/share/sharectl.h"
#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/userdef.h"
#include "platform/user/window.h"
#include "sharing/common/sharemsg.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/protocol/omrig.h"
#include "tests/notebook/protocol/omtest.h"

using namespace omrig;
namespace fs = std::filesystem;

namespace {

// Two sharing controls, one on each PC, exchange real share messages while recording windows stand
// for the frames, toolboxes, dialogs and sharing programs. A test puts the controls into a state
// with Put, sends with FromA or calls a control's step, and lets rig.Settle() deliver what is
// under way before it looks at anything. The results are read from the controls' fields, the
// shared message log, each PC's message boxes and the record written by the started program. Work
// on a PC's control or windows goes through that PC's Run.
constexpr char kRecorderClass[] = "ShareTestRecorder";
// A posted request to the recorder: run the PC's step (the test's).
constexpr UINT kRunStep = 0x7F00;

// One message as a recording window got it. The windows share one class and one log, so hwnd alone
// tells which PC and which role heard it.
struct Heard {
  HWND hwnd;
  UINT msg;
  WPARAM w;
  LPARAM l;
};

// What the recording windows of both PCs heard.
struct Log {
  // Held for each access to heard and steps, and never while a step runs.
  std::mutex mutex;
  std::vector<Heard> heard;
  // The step to run for kRunStep, by frame window. It stays here after it has run, until the next
  // test's SetUp clears the map.
  std::map<HWND, std::function<void()>> steps;
};
Log& TheLog() {
  // One log serves the whole process and outlives each test, so SetUp has to empty it.
  static Log log;
  return log;
}

LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // System messages get their default handling and are not logged; what remains is WM_COMMAND and
  // messages from WM_USER up.
  if (msg < WM_USER && msg != WM_COMMAND) return DefWindowProc(hwnd, msg, w, l);
  std::function<void()> step;
  {
    std::lock_guard lock(TheLog().mutex);
    TheLog().heard.push_back({hwnd, msg, w, l});
    // The step is copied out and called after the lock is released. It can make a control send to
    // a recording window, which enters this procedure again and would block on the mutex. A window
    // without a step gets an empty function, which is skipped.
    if (msg == kRunStep) step = TheLog().steps[hwnd];
  }
  if (step) step();
  // The main frame's handler of the control's errors.
  if (msg == kShareErrorMessage) {
    // The answer of ReportError is passed back to the sender, unlike the 0 that other recorded
    // messages get. wParam is the error's number, and the two halves of lParam are its arguments.
    if (CShareControl* control = GetShareControl()) return control->ReportError(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
  }
  return 0;
}

HWND recorder() {
  WNDCLASS wc;
  wc.lpfnWndProc = &RecorderProc;
  wc.lpszClassName = kRecorderClass;
  // The class is registered again for each window; a repeat can fail because the name is taken,
  // which does no harm, so the result is dropped.
  static_cast<void>(RegisterClass(&wc));
  return CreateWindow(kRecorderClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

std::vector<Heard> heardBy(HWND hwnd, UINT msg) {
  // The matches are copied in order of arrival, so the caller can examine them without holding the
  // lock.
  std::lock_guard lock(TheLog().mutex);
  std::vector<Heard> out;
  for (const Heard& h : TheLog().heard) {
    if (h.hwnd == hwnd && h.msg == msg) out.push_back(h);
  }
  return out;
}

// One PC's main frame: recording windows for itself, its Data Toolbox, the
// sharing programs and (while it is open) the Share Application View
// dialog.
struct Frame : CShareFrame {
  explicit Frame(std::string name) : className(std::move(name)) {}
  HWND GetFrameWindow() override { return window; }
  std::string GetFrameClassName() override { return className; }
  HWND GetDataToolbox() override { return toolbox; }
  // A null handle is how the control learns that the dialog is not open. The window exists either
  // way, so a test only has to set dialogOpen.
  HWND GetShareDialog() override { return dialogOpen ? dialog : nullptr; }
  void ReadOnlyYouEdit() override { ++readEditMode; }
  void UpdateEditModeMenu() override { ++menuUpdates; }

  // The toolbox's last state of a button: 1 disabled, 0 enabled, -1 none.
  int Button(UINT id) const {
    // Later messages overwrite earlier ones, so the state after the last change is returned. The
    // button's id is in wParam and its state in the high word of lParam.
    int state = -1;
    for (const Heard& h : heardBy(toolbox, kToolboxButtonState)) {
      if (h.w == id) state = HIWORD(h.l);
    }
    return state;
  }

  std::string className;
  // The windows are made while the Frame is constructed, so it has to be constructed inside its
  // PC's Run, as SetUp does.
  HWND window = recorder();
  HWND toolbox = recorder();
  HWND program = recorder();
  HWND dialog = recorder();
  bool dialogOpen = false;
  int readEditMode = 0;
  int menuUpdates = 0;
};

class ShareConference : public EstablishedConference {
 protected:
  void SetUp() override {
    // The base comes first: it sets up the conference that the controls below join.
    EstablishedConference::SetUp();
    {
      std::lock_guard lock(TheLog().mutex);
      // Messages of an earlier test must go before the new windows are made, or a handle used
      // again would seem to have heard them.
      TheLog().heard.clear();
      TheLog().steps.clear();
    }
    rig.a.Run([this] {
      // The class names of the two PCs differ, so a test can tell whose name was handed to the
      // viewer program.
      frameA = std::make_unique<Frame>("XLTMDData");
      controlA = std::make_unique<CShareControl>(*frameA);
    });
    rig.b.Run([this] {
      frameB = std::make_unique<Frame>("XLTMDDataB");
      controlB = std::make_unique<CShareControl>(*frameB);
    });
  }
  void TearDown() override {
    rig.a.Run([this] {
      // The control goes before its frame, because it was constructed on a reference to it.
      controlA.reset();
      frameA.reset();
    });
    rig.b.Run([this] {
      controlB.reset();
      frameB.reset();
    });
  }

  // A PC's control in a state of a share.
  void Put(Pc& pc, CShareControl& c, WORD state, WORD shareId, HWND program) {
    pc.Run([&] {
      // The fields are set directly, so no message is sent and no button changes: what a test
      // later finds in the log comes from the step it tests.
      c.m_state = state;
      c.m_shareId = shareId;
      // This relies on the order of the state constants: states up to kShareHostEnding keep their
      // program in m_host, those from kShareViewerStarting on in m_viewer.
      if (state <= kShareHostEnding) c.m_host = program;
      if (state >= kShareViewerStarting) c.m_viewer = program;
    });
  }

  // A sends one share message of the class for the share.
  template <class Msg>
  void FromA(int shareId) {
    rig.a.Run([&] {
      CCHIMESSAGE* m = new Msg(frameA->window, rig.a.om(), shareId);
      // The 1 does not prove that something was sent; it is expected outside a conference too.
      // Whether the message arrived shows only in the other PC's state.
      EXPECT_EQ(HiExecuteMessage(&m), 1);
    });
  }

  // What send() makes arrive at pc is held by its link until step has been
  // posted to pc's frame: the step then runs inside the message's wait.
  void ArriveWithStepQueued(Pc& pc, Frame& frame, std::function<void()> step, const std::function<void()>& send) {
    // While this section is held, the link queues what arrives instead of handing it on.
    pc.Run([] { EXPECT_EQ(CnfEnterCriticalSection(kHiMessageSubsystem), 0); });
    send();
    ASSERT_TRUE(rig.Settle());
    pc.Run([&] {
      {
        std::lock_guard lock(TheLog().mutex);
        TheLog().steps[frame.window] = std::move(step);
      }
      // The step must be in the window's queue before the section is left. Otherwise the held
      // message could be handled, and its wait begun, with nothing there to end it. Once the
      // section is left, the handler waits, the pumped kRunStep runs the step, and the wait sees
      // the change.
      PostMessage(frame.window, kRunStep, 0, 0);
      EXPECT_EQ(CnfLeaveCriticalSection(kHiMessageSubsystem), 0);
    });
    ASSERT_TRUE(rig.Settle());
  }

  std::vector<std::string> BoxesOn(Pc& pc) {
    // The log of boxes is read inside Run, so it is that PC's own. Only the texts are returned, in
    // the order shown.
    return pc.Run([] {
      std::vector<std::string> out;
      for (const auto& b : user::MessageBoxLog()) out.push_back(b.text);
      return out;
    });
  }

  std::vector<std::string> StubRecord() {
    // If no program was started there is no file; the stream then fails to open and the result is
    // empty.
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<Frame> frameA;
  std::unique_ptr<Frame> frameB;
  std::unique_ptr<CShareControl> controlA;
  std::unique_ptr<CShareControl> controlB;
  // The order of these three members matters: the record's path is built from the folder, and the
  // variable from the path. The started program inherits the variable and so knows where to write.
  mdtest::TempDir dir{"sharectl"};
  fs::path record = dir / "stub.txt";
  mdtest::EnvVar recordVar{"MD_STUB_RECORD", record.c_str()};
};

TEST_F(ShareConference, AReadyMessageStartsTheViewerFromTheProgramsFolderWithTheClassNameAlone) {
  Put(rig.a, *controlA, kShareHosting, 5, frameA->program);
  FromA<CCPERISCOPEREADYMESSAGE>(5);
  ASSERT_TRUE(rig.Settle());
  const std::vector<std::string> args = StubRecord();
  // One line is the program's own path, the other its single argument.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], rig.b.Run([] { return CShareControl::ProgramFolder(); }) + "/mdaguest");
  EXPECT_EQ(args[1], "XLTMDDataB");
  EXPECT_EQ(controlB->m_state, kShareViewerStarting);
  EXPECT_EQ(controlB->m_shareId, 5);
  // The participant is the index of the PC that hosts, here A at 0.
  EXPECT_EQ(controlB->m_participant, 0);
  // From the start of the viewer, sharing and the edit choice are disabled (1) and only stopping
  // is enabled (0), though the viewer has not yet reported that it runs.
  EXPECT_EQ(frameB->Button(kIdShareApplication), 1);
  EXPECT_EQ(frameB->Button(kIdOnlyHostEdits), 1);
  EXPECT_EQ(frameB->Button(kIdStopSharing), 0);
  EXPECT_EQ(controlA->m_state, kShareHosting);
}

TEST_F(ShareConference, AViewerThatCannotStartIsReportedHereAndRefusedToTheHost) {
  // The variable reaches the viewer program through the environment it inherits and makes its
  // start fail.
  const mdtest::EnvVar fail("MD_STUB_FAIL", "1");
  Put(rig.a, *controlA, kShareHosting, 5, frameA->program);
  FromA<CCPERISCOPEREADYMESSAGE>(5);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(controlB->m_state, kShareIdle);
  EXPECT_EQ(controlB->m_shareId, 0);
  // WinExec's 0: the program ended before it ran.
  EXPECT_EQ(BoxesOn(rig.b), (std::vector<std::string>{
                                "Unable to accept a request from Ann to start application sharing.  The system was out "
                                "of memory, the executable file was corrupt, or relocations were invalid."}));
  // The host stops its program and says why.
  EXPECT_EQ(controlA->m_state, kShareHostEnding);
  // The refusal only asks the host program to end. A stays in the ending state until that
  // program's exit is reported.
  EXPECT_EQ(heardBy(frameA->program, ASM_EXIT).size(), 1u);
  EXPECT_EQ(BoxesOn(rig.a),
            (std::vector<std::string>{"Bob is unable to accept your request to start application sharing."}));
}

TEST_F(ShareConference, OutsideAConferenceNoneOfTheFourIsSent) {
  rig.a.Run([this] { rig.a.om()->SetConferenceEstablished(0); });
  // B hosts under the same number 5 that the messages carry, so one that got through would not be
  // ignored as belonging to another share.
  Put(rig.b, *controlB, kShareHosting, 5, frameB->program);
  FromA<CCPERISCOPEREADYMESSAGE>(5);
  FromA<CCPERISCOPEEXITMESSAGE>(5);
  FromA<CCVISTADOMEEXITMESSAGE>(5);
  FromA<CCVISTADOMEFAILEDMESSAGE>(5);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(controlB->m_state, kShareHosting);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(heardBy(frameB->program, ASM_EXIT).empty());
}

TEST_F(ShareConference, AReadyWhileThisPcHostsIsAnsweredWithFailedAndStartsNothing) {
  Put(rig.a, *controlA, kShareHosting, 5, frameA->program);
  // The two shares have different numbers, which shows that B's refusal ends share 5 at A and
  // leaves its own share 9 alone.
  Put(rig.b, *controlB, kShareHosting, 9, frameB->program);
  FromA<CCPERISCOPEREADYMESSAGE>(5);
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(controlB->m_state, kShareHosting);
  EXPECT_EQ(controlB->m_shareId, 9);
  EXPECT_EQ(controlA->m_state, kShareHostEnding);
}

TEST_F(ShareConference, AReadyFollowedInTheQueueByTheExitOfItsShareStartsNoViewer) {
  // B holds what arrives while its link is busy.
  rig.b.Run([] { EXPECT_EQ(CnfEnterCriticalSection(kHiMessageSubsystem), 0); });
  // Both messages are in B's queue before the first is handled. When the section is left, the
  // ready message finds the exit of share 3 behind it and starts nothing.
  FromA<CCPERISCOPEREADYMESSAGE>(3);
  FromA<CCPERISCOPEEXITMESSAGE>(3);
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([] {
    EXPECT_EQ(HiFindQueuedShareMessage(kCCPERISCOPEEXITMESSAGE, 3), 1);
    // The share number has to match as well as the class: the queued exit is for 3, so a search
    // for 4 finds nothing.
    EXPECT_EQ(HiFindQueuedShareMessage(kCCPERISCOPEEXITMESSAGE, 4), -1);
    EXPECT_EQ(CnfLeaveCriticalSection(kHiMessageSubsystem), 0);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(controlB->m_state, kShareIdle);
}

TEST_F(ShareConference, TheQueueSearchSkipsABufferThatDoesNotRestore) {
  rig.b.Run([] { EXPECT_EQ(CnfEnterCriticalSection(kHiMessageSubsystem), 0); });
  rig.a.Run([] {
    const BYTE junk[] = {0x65, 0x73, 0x01, 0x01, 0xFF};
    // These bytes go straight over the link and lie in the queue ahead of the exit. The search has
    // to pass over them and still find the message behind.
    EXPECT_EQ(CnfSend(Rig::kB, junk, sizeof junk, kHiMessageSubsystem, 1, 1), 0);
  });
  FromA<CCPERISCOPEEXITMESSAGE>(3);
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([] {
    EXPECT_EQ(HiFindQueuedShareMessage(kCCPERISCOPEEXITMESSAGE, 3), 1);
    EXPECT_EQ(CnfLeaveCriticalSection(kHiMessageSubsystem), 0);
  });
}

TEST_F(ShareConference, AReadyWhileTheDialogIsOpenTellsWhoStartedAndClosesIt) {
  frameB->dialogOpen = true;
  FromA<CCPERISCOPEREADYMESSAGE>(5);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(BoxesOn(rig.b), (std::vector<std::string>{"Ann has initiated application sharing."}));
  const std::vector<Heard> commands = heardBy(frameB->dialog, WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  // The dialog is closed as if the user had cancelled it, and the viewer is started all the same.
  EXPECT_EQ(commands[0].w, static_cast<WPARAM>(IDCANCEL));
  EXPECT_EQ(controlB->m_state, kShareViewerStarting);
}

TEST_F(ShareConference, AnExitOfAnEarlierShareLeavesTheCurrentShareRunning) {
  Put(rig.b, *controlB, kShareViewing, 7, frameB->program);
  // The exit for share 6 comes while B views share 7. Without the comparison of numbers a late
  // message would end the wrong share.
  FromA<CCPERISCOPEEXITMESSAGE>(6);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(controlB->m_state, kShareViewing);
  EXPECT_TRUE(heardBy(frameB->program, ASM_EXIT).empty());
  FromA<CCPERISCOPEEXITMESSAGE>(7);
  ASSERT_TRUE(rig.Settle());
  // The state is ending, not idle: the viewer has been asked to exit but has not yet reported that
  // it did.
  EXPECT_EQ(controlB->m_state, kShareViewerEnding);
  EXPECT_EQ(heardBy(frameB->program, ASM_EXIT).size(), 1u);
  EXPECT_EQ(BoxesOn(rig.b), (std::vector<std::string>{"Ann has stopped application sharing."}));
}

TEST_F(ShareConference, WhenTheViewerEndsByItselfTheHostStopsAndShows871) {
  Put(rig.a, *controlA, kShareHosting, 7, frameA->program);
  Put(rig.b, *controlB, kShareViewing, 7, frameB->program);
  // The viewer's own exit clears B at once, with no ending state between, and sends A the message
  // that stops the host program.
  EXPECT_EQ(rig.b.Run([this] { return controlB->OnViewerExited(); }), 0);
  EXPECT_EQ(controlB->m_state, kShareIdle);
  EXPECT_EQ(controlB->m_viewer, nullptr);
  EXPECT_EQ(controlB->m_participant, -1);
  EXPECT_EQ(frameB->Button(kIdStopSharing), 1);
  EXPECT_EQ(frameB->Button(kIdShareApplication), 0);  // a conference with feature 4
  EXPECT_EQ(frameB->Button(kIdOnlyHostEdits), 0);
  EXPECT_EQ(frameB->readEditMode, 1);
  EXPECT_EQ(frameB->menuUpdates, 1);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(controlA->m_state, kShareHostEnding);
  EXPECT_EQ(heardBy(frameA->program, ASM_EXIT).size(), 1u);
  EXPECT_EQ(BoxesOn(rig.a), (std::vector<std::string>{"Bob has stopped application sharing."}));
  // The host program's exit then clears A.
  EXPECT_EQ(rig.a.Run([this] { return controlA->OnHostExited(); }), 0);
  EXPECT_EQ(controlA->m_state, kShareIdle);
  // A second report finds no host program to clear and is answered with 1, not 0.
  EXPECT_EQ(rig.a.Run([this] { return controlA->OnHostExited(); }), 1);
}

TEST_F(ShareConference, StoppingSharingForgetsAStartingProgramAndTellsThePeerOfARunningOne) {
  // A share whose program is still starting goes straight back to idle; there is no wait for an
  // exit.
  for (WORD starting : {kShareHostStarting, kShareViewerStarting}) {
    Put(rig.a, *controlA, starting, 4, frameA->program);
    EXPECT_EQ(rig.a.Run([this] { return controlA->StopSharing(); }), 0);
    EXPECT_EQ(controlA->m_state, kShareIdle);
  }
  Put(rig.a, *controlA, kShareHosting, 8, frameA->program);
  Put(rig.b, *controlB, kShareViewing, 8, frameB->program);
  EXPECT_EQ(rig.a.Run([this] { return controlA->StopSharing(); }), 0);
  EXPECT_EQ(controlA->m_state, kShareHostEnding);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(controlB->m_state, kShareViewerEnding);
  EXPECT_EQ(heardBy(frameB->program, ASM_EXIT).size(), 1u);
  // Stopping again while the host program is still ending does nothing and gives 1.
  EXPECT_EQ(rig.a.Run([this] { return controlA->StopSharing(); }), 1);
}

TEST_F(ShareConference, AReadyWhileTheLocalProgramEndsWaitsForItThenStartsTheViewer) {
  // Share 2 is still ending at B when the ready for share 5 arrives, so its handler has to wait
  // for the old program before it can start the viewer.
  Put(rig.b, *controlB, kShareHostEnding, 2, frameB->program);
  // The host program's exit message arrives while B waits.
  ArriveWithStepQueued(
      rig.b, *frameB, [this] { EXPECT_EQ(controlB->OnHostExited(), 0); },
      [this] { FromA<CCPERISCOPEREADYMESSAGE>(5); });
  // The queued step reported the host's exit during the wait; B became idle and went on with share
  // 5 in the same handling.
  EXPECT_EQ(controlB->m_state, kShareViewerStarting);
  EXPECT_EQ(controlB->m_shareId, 5);
  EXPECT_EQ(StubRecord().size(), 2u);
}

TEST_F(ShareConference, GivingUpAWaitNeverEndsTheProgram) {
  for (Pc* pc : {&rig.a, &rig.b}) {
    // Both PCs answer No to each box, so a wait that has run out is given up and not begun again.
    pc->Run([] { user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDNO; }); });
  }
  // B's viewer is still ending; the time runs out and B answers No: the
  // ready is not handled, and nothing ends.
  Put(rig.b, *controlB, kShareViewerEnding, 2, frameB->program);
  // The step moves the clock one millisecond past the limit while the handler waits, so the time
  // runs out without a real delay.
  ArriveWithStepQueued(
      rig.b, *frameB, [this] { rig.clock.Advance(kShareWaitMs + 1); },
      [this] { FromA<CCPERISCOPEREADYMESSAGE>(5); });
  // B keeps its old state and the ready is dropped: the viewer that is still ending may yet report
  // its exit.
  EXPECT_EQ(controlB->m_state, kShareViewerEnding);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(BoxesOn(rig.b), (std::vector<std::string>{"Application sharing has not yet terminated.  Do you want to "
                                                      "continue to wait?"}));
  // At the host, a No to 874 forgets the host program still starting.
  Put(rig.a, *controlA, kShareHostStarting, 6, frameA->program);
  ArriveWithStepQueued(rig.a, *frameA, [this] { rig.clock.Advance(kShareWaitMs + 1); }, [this] {
    rig.b.Run([this] {
      // The message is made as in FromA but on B, since here it is A, the host, that has to wait.
      CCHIMESSAGE* m = new CCVISTADOMEEXITMESSAGE(frameB->window, rig.b.om(), 6);
      EXPECT_EQ(HiExecuteMessage(&m), 1);
    });
  });
  EXPECT_EQ(controlA->m_state, kShareIdle);
  EXPECT_EQ(BoxesOn(rig.a).size(), 1u);
}

TEST(ShareWireForms, TheFourCarryTheirVersionsTheHeadAndTheShareId) {
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  // The sender's index is part of the written form; 1 makes it stand out from the zero bytes
  // around it.
  om.SetLocalParticipantIndex(1);
  // The two bytes of the share's number differ, so their order shows: 0x1234 is written as 0x34,
  // 0x12.
  CCPERISCOPEREADYMESSAGE ready(nullptr, &om, 0x1234);
  EXPECT_EQ(ready.GetPriority(), 1);
  EXPECT_EQ(CCVISTADOMEFAILEDMESSAGE().GetPriority(), 1);
  // Header, ':', class, '{', the class's version, CCSHAREMESSAGE's,
  // CCHIMESSAGE's, CCMESSAGE's, priority 1, phase 0, sender index 1,
  // share id, '}'.
  const std::vector<BYTE> want = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02, 0x3A, 0x4F, 0x40, 0x7B,
                                  0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x34, 0x12, 0x7D};
  EXPECT_EQ(ready.ToBytes(), want);
  CCPERISCOPEEXITMESSAGE pexit(nullptr, &om, 2);
  CCVISTADOMEEXITMESSAGE vexit(nullptr, &om, 3);
  // A negative number has to come through as well: in two bytes, -4 is 0xFC, 0xFF.
  CCVISTADOMEFAILEDMESSAGE failed(nullptr, &om, -4);
  for (const CCMESSAGE* m : std::initializer_list<const CCMESSAGE*>{&ready, &pexit, &vexit, &failed})
    omtest::ExpectRestoresWholeOnly(*m, om);
}

}  // namespace
