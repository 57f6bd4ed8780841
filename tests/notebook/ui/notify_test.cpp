// The notices of the object manager to the frame, as tables.
#include <gtest/gtest.h>

#include <utility>

#include "platform/user/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

#include "notebook/base/apperror.h"
#include "notebook/model/annot.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/person.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omtransf.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "notebook/ui/vxnotify.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

// Sends rather than posts, so the frame has dealt with the notice, and filled in any answer in a
// record passed by pointer, when this returns.
LRESULT Notify(CMainFrame& f, WPARAM code, LPARAM l = 0) { return SendMessage(f.m_hWnd, OM_NOTIFY, code, l); }

// The frame counts disables in a window property: three notices of code 10 bring it to 3, two of
// code 11 back to 1, and only the third enables the window.
TEST_F(Notebook, DisablesNestAndTheLastEnableRemovesTheDepth) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    const HWND h = frame.m_hWnd;
    for (int i = 0; i < 3; ++i) {
      Notify(frame, 10);
      EXPECT_FALSE(IsWindowEnabled(h));
      // The property's handle value is the count itself, not a pointer, hence the casts.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GetProp(h, kDisableDepthProperty)), static_cast<std::uintptr_t>(i + 1));
    }
    for (int i = 0; i < 2; ++i) {
      Notify(frame, 11);
      EXPECT_FALSE(IsWindowEnabled(h)) << "still nested";
    }
    Notify(frame, 11);
    EXPECT_TRUE(IsWindowEnabled(h));
    // GetProp gives null for a property that is not there, so no count is left on the window.
    EXPECT_EQ(GetProp(h, kDisableDepthProperty), nullptr);
    EXPECT_EQ(frame.WatchState(), 0);
    EXPECT_EQ(NbProgram().waitCount, 0) << "every wait cursor ended";
  });
}

// A disable that arrives while the button is down and a page window has the capture is only
// remembered. Here the enable comes before it is applied, so the two cancel out and the window is
// never disabled.
TEST_F(Notebook, ADisableDuringADragLeavesTheWindowEnabled) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    user::SimulateButton(VK_LBUTTON, true);
    // The button press has to go through the message queue before the frame is sent the notice,
    // and likewise the release further down.
    static_cast<void>(user::PumpMessages());
    static_cast<void>(SetCapture(frame.PageWindow(0).m_hWnd));
    Notify(frame, 10);
    EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd));
    EXPECT_TRUE(frame.IsDisableDeferred());
    ReleaseCapture();
    user::SimulateButton(VK_LBUTTON, false);
    static_cast<void>(user::PumpMessages());
    Notify(frame, 11);
    EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd));
    EXPECT_FALSE(frame.IsDisableDeferred());
    EXPECT_EQ(GetProp(frame.m_hWnd, kDisableDepthProperty), nullptr);
  });
}

// A modal dialog disables the frame for as long as it runs; notices that
// come meanwhile must not enable the frame under it.
TEST_F(Notebook, NoticesEnableOnlyAFrameTheyDisabled) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    const HWND h = frame.m_hWnd;
    static_cast<void>(EnableWindow(h, FALSE));  // as a dialog's loop does
    // The frame is already disabled by someone else, so this pair must leave it that way; enabling
    // it would let the user reach the frame behind a running dialog.
    Notify(frame, 10);
    Notify(frame, 11);
    EXPECT_FALSE(IsWindowEnabled(h)) << "a pair during the dialog";
    Notify(frame, 11);
    EXPECT_FALSE(IsWindowEnabled(h)) << "an enable without a disable";
    // The unmatched enable must not drive the wait count below 0 either.
    EXPECT_EQ(NbProgram().waitCount, 0);
    static_cast<void>(EnableWindow(h, TRUE));  // the dialog ends
    // With the window enabled again, the same pair works as usual, so the earlier notices left no
    // stale state behind.
    Notify(frame, 10);
    EXPECT_FALSE(IsWindowEnabled(h));
    Notify(frame, 11);
    EXPECT_TRUE(IsWindowEnabled(h)) << "a pair of its own";
    // Deferred during a drag, applied at the release: the enable undoes it.
    user::SimulateButton(VK_LBUTTON, true);
    static_cast<void>(user::PumpMessages());
    static_cast<void>(SetCapture(frame.PageWindow(0).m_hWnd));
    Notify(frame, 10);
    ReleaseCapture();
    user::SimulateButton(VK_LBUTTON, false);
    static_cast<void>(user::PumpMessages());
    // The test applies the remembered disable itself after the release. TRUE says there was one,
    // and from then on it counts as an ordinary disable that one enable ends.
    EXPECT_TRUE(frame.ApplyDeferredDisable());
    EXPECT_FALSE(IsWindowEnabled(h));
    Notify(frame, 11);
    EXPECT_TRUE(IsWindowEnabled(h));
  });
}

// A disable that comes while a box runs outlasts the box: the frame stays
// disabled until the matching enable. An enable that comes during the box
// leaves the frame to the box.
TEST_F(Notebook, ABoxEndingDuringANoticeDisableLeavesTheFrameDisabled) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    const HWND h = frame.m_hWnd;
    // The two rounds mirror each other. First a disable arrives inside the box, and the frame
    // stays disabled after it; then a disable comes before the box and its enable inside, and the
    // frame ends up enabled.
    for (bool disableFirst : {false, true}) {
      SCOPED_TRACE(disableFirst);
      if (disableFirst) Notify(frame, 10);
      // Answered while the box is up, its frame disabled around it.
      user::SetMessageBoxScript([&frame, disableFirst](std::string_view, std::string_view, UINT) {
        // Runs in the middle of the frame's own message box call, which is the moment under test.
        Notify(frame, disableFirst ? 11 : 10);
        return IDOK;
      });
      SendMessage(h, OM_PARTICIPANT, 0, 0);  // the "closed the notebook" box
      // Replaces the script that refers to this round's frame and flag, so that later boxes send
      // no further notices.
      user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDOK; });
      EXPECT_EQ(IsWindowEnabled(h) != FALSE, disableFirst) << "after the box";
      if (!disableFirst) {
        Notify(frame, 11);
        EXPECT_TRUE(IsWindowEnabled(h));
      }
    }
  });
}

// Code 22 opens the status box, 23 and 26 change its line and 27 closes it. A 23 that comes first
// must neither open the box nor start the merge status.
TEST_F(Notebook, MergeLinesNeedTheMergeStatusFirst) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    Notify(frame, 23, MAKELPARAM(1, 4));
    EXPECT_EQ(frame.ConnectionStatusWindow(), nullptr) << "23 without 22 does nothing";
    EXPECT_FALSE(frame.IsMergeStatus());
    Notify(frame, 22, 0);
    // The lines below read from this window, so the test stops here if it is missing.
    ASSERT_NE(frame.ConnectionStatusWindow(), nullptr);
    EXPECT_EQ(ZnStatusBoxLine(frame.ConnectionStatusWindow(), 2), "Merging Meetings");
    // Both halves count from 0: the low word 1 is page 2, and the high word 4 is the last of 5
    // pages.
    Notify(frame, 23, MAKELPARAM(1, 4));
    EXPECT_EQ(ZnStatusBoxLine(frame.ConnectionStatusWindow(), 2), "Merging Page 2 of 5");
    // Here the whole lParam is the page, again counted from 0, and no total is shown.
    Notify(frame, 26, 6);
    EXPECT_EQ(ZnStatusBoxLine(frame.ConnectionStatusWindow(), 2), "Merging Page 7");
    Notify(frame, 27);
    EXPECT_FALSE(frame.IsMergeStatus());
    EXPECT_EQ(frame.ConnectionStatusWindow(), nullptr) << "the box closed";
  });
}

TEST_F(Notebook, FileErrorsShowTheirTextWithOkOrOkAndCancel) {
  // Each text is a fragment searched for in the box, so a message may say more than its entry
  // here.
  const std::pair<int, const char*> errors[] = {
      {2, "Cannot find the file A.MTG."},
      {3, "Cannot recognize the format of file A.MTG."},
      {4, "Cannot open file A.MTG."},
      {5, "Cannot open file A.MTG.  File format appears to be corrupted."},
      {6, "File version is obsolete."},
      {7, "File version is newer"},
      {8, "Cannot save file A.MTG."},
      {9, "A.MTG\nInsufficient disk space to save."},
      {10, "File A.MTG is read-only."},
      {11, "A.MTG\nFile already exists.\n\nDo you want to replace"},
      {12, "containing an earlier version file format"},
      {13, "containing a newer version file format"},
      {14, "containing a non-meeting file format"},
      {15, "Cannot save an OLE annotation."},
  };
  answers = {{"", IDCANCEL}};
  Started([&](CNotebookApp&, CMainFrame& frame) {
    for (const auto& [code, text] : errors) {
      for (BOOL ask : {FALSE, TRUE}) {
        boxes.clear();
        // The low word of the first field is the error code and bit 0x10000 asks for a Cancel
        // button. The record is made with new because the frame frees it.
        auto* notice = new OmFileNotice{static_cast<DWORD>(code) | (ask ? 0x10000u : 0u), "A.MTG", 0};
        const LRESULT answer = SendMessage(frame.m_hWnd, OM_USERERROR, kUserErrorFile, reinterpret_cast<LPARAM>(notice));
        // Must hold before boxes[0] is read; it also catches an error that shows two boxes.
        ASSERT_EQ(boxes.size(), 1u) << code;
        EXPECT_NE(boxes[0].text.find(text), std::string::npos) << code << ": " << boxes[0].text;
        EXPECT_EQ(boxes[0].type & MB_TYPEMASK, ask ? MB_OKCANCEL : MB_OK) << code;
        // Even the box with only an OK button passes its scripted answer back unchanged.
        EXPECT_EQ(answer, IDCANCEL) << "the box's answer comes back";
      }
    }
  });
}

TEST_F(Notebook, TheBusyQueryAnswersForAPageInUse) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    CObjectManager* om = frame.ObjectManager();
    CCPAGE* page = om->CurrentPage(FALSE);
    // This record stays the caller's: it lives on the stack and the frame writes its answer into
    // it, unlike the records made with new elsewhere.
    OmBusyQueryRecord q{page, 0};
    Notify(frame, 38, reinterpret_cast<LPARAM>(&q));
    EXPECT_EQ(q.wAnswer, 0) << "an empty page is free";
    auto* a = new CCANNOTATION();
    static_cast<void>(om->AddAnnotation(a, FALSE));
    // Only this state bit makes the page busy, so it is set after the annotation is on the page
    // and before the second query.
    a->SetStateFlags(0x01);
    // The same record still holds 0 from the first query, so the 1 must have been written by this
    // one.
    Notify(frame, 38, reinterpret_cast<LPARAM>(&q));
    EXPECT_EQ(q.wAnswer, 1) << "an annotation in progress";
  });
}

// Screening decides whether the user is asked to take the call, merge control which choice is sent
// back. The program is started anew for each row so that it meets the row's stored settings.
TEST_F(Notebook, AnIncomingCallFollowsCallScreeningAndMergeControl) {
  struct Case {
    // The first two are the stored settings; askMerge goes into the call record, and accepted,
    // choice and questions are what must come out.
    int screening, merge;
    int answer;  // the call question
    WORD askMerge;
    WORD accepted, choice;
    int questions;
  };
  // With screening off, merge values 0 and 1 give that choice without a box, and 2 asks: yes gives
  // 1, no gives 0. A refused call gives choice 0, and so does a record with askMerge 0 although 1
  // is stored. No row expects more than one box, so one answer is enough.
  const Case cases[] = {
      {0, 0, IDYES, 1, 1, 0, 0}, {0, 1, IDYES, 1, 1, 1, 0}, {0, 2, IDYES, 1, 1, 1, 1}, {0, 2, IDNO, 1, 1, 0, 1},
      {1, 0, IDNO, 1, 0, 0, 1},  {1, 1, IDYES, 1, 1, 1, 1}, {0, 1, IDYES, 0, 1, 0, 0},
      // A stored value Preferences does not know is shown there as "ask",
      // and asks.
      {0, 5, IDYES, 1, 1, 1, 1}, {0, -1, IDNO, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    // The keys have to be in the file before the program of this round starts.
    SetKey("CallScreening", std::to_string(c.screening));
    SetKey("MergeControl", std::to_string(c.merge));
    boxes.clear();
    answers = {{"", c.answer}};
    Started([&](CNotebookApp&, CMainFrame& frame) {
      // The record holds only a pointer to the caller, who therefore has to outlive the notice.
      CCPARTICIPANT caller(CCPERSON("Ann", "Lee"), 0);
      OmCallNotice call{&caller, 1, c.askMerge, 0};
      Notify(frame, 39, reinterpret_cast<LPARAM>(&call));
      EXPECT_EQ(call.wAccepted, c.accepted) << c.screening << c.merge;
      EXPECT_EQ(call.wChoice, c.choice) << c.screening << c.merge;
      // Taking the call turns the merge status on, and refusing it leaves it off.
      EXPECT_EQ(frame.IsMergeStatus(), c.accepted != 0);
    });
    EXPECT_EQ(static_cast<int>(boxes.size()), c.questions) << c.screening << c.merge;
    // The screening question has to name who is calling.
    if (c.screening != 0 && !boxes.empty()) EXPECT_NE(boxes[0].text.find("Ann"), std::string::npos);
  }
}

TEST_F(Notebook, EveryRecordIsFreedOnEveryPath) {
  // Run under the sanitizers, a record left behind is a leak.
  Started([](CNotebookApp&, CMainFrame& frame) {
    CObjectManager* om = frame.ObjectManager();
    CCPAGE* page = om->CurrentPage(FALSE);
    // Each code gets three shapes of record: a page with last field 0, the same with 1, and no
    // page at all. An early return on any of them must still free the record.
    for (WPARAM code : {3, 15, 16, 17, 32, 33}) {
      Notify(frame, code, reinterpret_cast<LPARAM>(new OmNotifyRecord{page, nullptr, 0}));
      Notify(frame, code, reinterpret_cast<LPARAM>(new OmNotifyRecord{page, nullptr, 1}));
      Notify(frame, code, reinterpret_cast<LPARAM>(new OmNotifyRecord{nullptr, nullptr, 1}));
    }
    for (WPARAM code : {kUserErrorPageBusy, kUserErrorPageMove, kUserErrorOleBusy})
      SendMessage(frame.m_hWnd, OM_USERERROR, code, reinterpret_cast<LPARAM>(new OmNotifyRecord{page, nullptr, 0}));
    // 99 is not among the file errors with a text of their own, so this covers the path for an
    // unknown code.
    SendMessage(frame.m_hWnd, OM_USERERROR, kUserErrorFile, reinterpret_cast<LPARAM>(new OmFileNotice{99, "X", 0}));
    Notify(frame, 9, reinterpret_cast<LPARAM>(new OmFileNotice{0, "NONE.MTG", 0}));
    // This record brings a list of its own, which has to be freed along with it.
    Notify(frame, 34, reinterpret_cast<LPARAM>(new OmPageListRecord{new RWOrdered, 0, 0}));
    // No disable came before, so the enable of code 9 must also be harmless on its own.
    EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd)) << "code 9 ends with an enable";
  });
}

// Codes 3 and 17 of 0x468 and 1 and 4 of 0x469 are posted: by the time
// the frame reads one, the colleague may have deleted the annotation and
// started a new meeting, and the annotation is freed. Under the sanitizers
// a touch of it fails.
TEST_F(Notebook, APostedAnnotationNoticeForAFreedAnnotationIsLeftUnread) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    CObjectManager* om = frame.ObjectManager();
    const std::pair<UINT, WPARAM> notices[] = {
        {OM_NOTIFY, 3}, {OM_NOTIFY, 17}, {OM_USERERROR, kUserErrorPageBusy}, {OM_USERERROR, kUserErrorOleBusy}};
    for (const auto& [msg, code] : notices) {
      // The reset at the end of a round can leave the meeting without a page, so the next round
      // adds one when it is needed.
      if (om->CurrentPage(FALSE) == nullptr) static_cast<void>(om->AddPage(new CCPAGE(), FALSE, nullptr, -1));
      CCPAGE* page = om->CurrentPage(FALSE);
      ASSERT_NE(page, nullptr);
      auto* a = new CCRECTANNOTATION(POINT{10, 10}, 0, 0, RGB(0, 0, 0), 3, 13, FALSE);
      static_cast<void>(om->AddAnnotation(a, FALSE));
      ASSERT_GE(page->IndexOf(a), 0);
      // Marks a change notice as pending, the state in which such a notice would be on its way.
      a->m_changeNotice = 1;
      // Posted, not sent: the record waits in the queue with its pointer to the annotation until
      // the messages are pumped.
      ASSERT_TRUE(PostMessage(frame.m_hWnd, msg, code, reinterpret_cast<LPARAM>(new OmNotifyRecord{page, a, 0})));
      // Has to come between the post and the pump, so that the annotation is already gone when the
      // frame reads the record.
      ASSERT_TRUE(om->ResetPublicMeeting(new CCOBJECTID()));
      // Drops earlier boxes, so the count below belongs to this notice alone.
      boxes.clear();
      static_cast<void>(user::PumpMessages());
      if (msg == OM_USERERROR && code == kUserErrorPageBusy) {
        ASSERT_EQ(boxes.size(), 1u) << "the refusal is still told";
        // The box cannot take a name from the freed annotation, so it shows this placeholder.
        EXPECT_NE(boxes[0].text.find("<Unknown>"), std::string::npos) << boxes[0].text;
      }
    }
  });
}

// The notice still reaches an annotation that is in its meeting, wherever
// it is now.
TEST_F(Notebook, APostedAnnotationNoticeClearsTheChangeMarkOfALiveAnnotation) {
  // The counterpart of the test above: with no reset between post and pump, the frame finds the
  // annotation in the meeting and sets its mark back to 0.
  Started([](CNotebookApp&, CMainFrame& frame) {
    CObjectManager* om = frame.ObjectManager();
    CCPAGE* page = om->CurrentPage(FALSE);
    auto* a = new CCRECTANNOTATION(POINT{10, 10}, 0, 0, RGB(0, 0, 0), 3, 13, FALSE);
    static_cast<void>(om->AddAnnotation(a, FALSE));
    a->m_changeNotice = 1;
    ASSERT_TRUE(PostMessage(frame.m_hWnd, OM_NOTIFY, 3, reinterpret_cast<LPARAM>(new OmNotifyRecord{page, a, 0})));
    static_cast<void>(user::PumpMessages());
    EXPECT_EQ(a->m_changeNotice, 0) << "the next received edit may notify again";
  });
}

// A file offer's receipt is the frame's to free, read or left in its queue.
TEST_F(Notebook, AFileOfferReceiptIsFreed) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    // Two ways for a receipt to end: this one is handled at once, while the posted one below is
    // not pumped here and still waits when the body returns.
    Notify(frame, kOmCodeTransferReceipt, reinterpret_cast<LPARAM>(new OmTransferReceipt{}));
    ASSERT_TRUE(PostMessage(frame.m_hWnd, OM_NOTIFY, kOmCodeTransferReceipt,
                            reinterpret_cast<LPARAM>(new OmTransferReceipt{})));
  });
}

TEST_F(Notebook, TheLastColleagueLeavingIsToldUnlessTheEndWasExpected) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    // A wParam of 1 brings no box; 0 is the value that reports the notebook closed.
    SendMessage(frame.m_hWnd, OM_PARTICIPANT, 1, 0);
    EXPECT_EQ(CountBoxes("closed the notebook"), 0);
    SendMessage(frame.m_hWnd, OM_PARTICIPANT, 0, 0);
    EXPECT_EQ(CountBoxes("closed the notebook"), 1);
    // A refused call announced the end: no notice, and the flag is cleared.
    Notify(frame, 22, 0);
    // Code 40 is what sets the expected end here, which then holds back the next notice.
    Notify(frame, 40, 2000);
    EXPECT_TRUE(frame.IsExpectedEnd());
    SendMessage(frame.m_hWnd, OM_PARTICIPANT, 0, 0);
    // The count runs over the whole test, so 1 means that the second leaving added no box.
    EXPECT_EQ(CountBoxes("closed the notebook"), 1);
    // The flag serves for one end only; a later one would be told again.
    EXPECT_FALSE(frame.IsExpectedEnd());
  });
}

TEST_F(Notebook, FatalMessagesAreObeyedFromInsideOnly) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    // Posted, 0x44C names no file the frame may read: the message loop
    // drops it before it is dispatched.
    for (UINT m : {kMsgFatalLine, kMsgFatalAt}) {
      // Built by hand and given straight to the filter. 0x1234 stands where the file name's
      // pointer would be, and TRUE means the message is dropped before anything follows that
      // pointer.
      MSG msg{frame.m_hWnd, m, 12, 0x1234, 0, {}};
      EXPECT_TRUE(frame.PreTranslateMessage(&msg));
    }
    // Sent from inside the program, the same message carries a real file name and line, and the
    // fatal error reaches the test as an exception.
    try {
      SendMessage(frame.m_hWnd, kMsgFatalLine, 77, reinterpret_cast<LPARAM>("vxtest.cpp"));
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no fatal error";
    } catch (const AppFatalErrorException& e) {
      EXPECT_EQ(e.action, 4u);
      EXPECT_EQ(e.file, "vxtest.cpp");
      // The line number travels in wParam and the file name in lParam.
      EXPECT_EQ(e.line, 77);
    }
  });
}

}  // namespace
