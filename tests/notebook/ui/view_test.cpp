// The view toggles and the View menu: each bar made and destroyed with its
// bit, the screen modes with their stored places, the tool boxes, the
// Preferences dialog's choices, and the active pane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/sysmet.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/base/apperror.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "notebook/ui/vxview.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

// Sends View menu commands to a running frame and checks the windows, mode bits, positions and
// settings that result. Command sends instead of posting, so the effect is complete when it
// returns, and a fatal error thrown on the way reaches ExpectFatal. Settings that shape the start,
// such as the mode flags, have to be stored before Started brings up the frame. Most toggles are
// checked both ways, since the second command has to bring back what the first took away.
void Command(CMainFrame& frame, UINT id) { static_cast<void>(SendMessage(frame.m_hWnd, WM_COMMAND, id, 0)); }

// In screen coordinates, so for a main window the result can be compared directly with a stored
// place.
RECT WindowRect(HWND h) {
  RECT r{};
  static_cast<void>(GetWindowRect(h, &r));
  return r;
}

// Runs body expecting the fatal error of module and line.
template <typename F>
void ExpectFatal(F body, const char* module, long line) {
  try {
    body();
    // Reached only when body returns normally, as a fatal error leaves it by an exception.
    ADD_FAILURE() << "no fatal error, expected " << module << " " << line;
  } catch (const AppFatalErrorException& e) {
    EXPECT_EQ(e.action, 2u);
    EXPECT_EQ(e.prompt, kAppPromptInternal);
    // Action and prompt are the same for every error expected here; module and line show which
    // check was the one that stopped.
    EXPECT_EQ(e.file, module);
    EXPECT_EQ(e.line, line);
  }
}

TEST_F(Notebook, EachToggleMakesOrDestroysItsWindowsFlipsItsBitAndLaysTheFrameOut) {
  // With no bit set nothing is hidden and the pages are not linked, so each case starts with its
  // window present and the private bars exist as well.
  SetKey("DesktopModeFlags", "0");
  Started([](CNotebookApp&, CMainFrame& frame) {
    struct Case {
      UINT command;
      WORD bit;
      // The getter is called through this pointer again after each command, because a window that
      // is made anew has another handle.
      HWND (CMainFrame::*window)() const;
      // Names one edge of the pane rectangle: hiding the status bar, for example, moves bottom,
      // and showing it again must bring back the same value.
      LONG RECT::*moves;  // the pane edge that moves with it (none: 0)
    };
    const Case cases[] = {
        {392, kModeNoStatus, &CMainFrame::StatusBar, &RECT::bottom},
        {386, kModeNoAttendees, &CMainFrame::AttendeeBar, &RECT::top},
        {393, kModeNoTabs, &CMainFrame::PublicTabs, &RECT::right},
        {394, kModeNoAnnotationTools, &CMainFrame::AnnotationToolbox, &RECT::left},
        {391, kModeNoOuterSpirals, &CMainFrame::PublicOuterSpiral, &RECT::left},
    };
    for (const Case& c : cases) {
      const RECT before = frame.PaneRect();
      ASSERT_NE((frame.*c.window)(), nullptr) << c.command;
      Command(frame, c.command);
      EXPECT_EQ((frame.*c.window)(), nullptr) << c.command;
      // These bits say that something is absent, so the bit is set when the window goes and
      // cleared when it returns.
      EXPECT_NE(frame.ModeFlags() & c.bit, 0) << c.command;
      EXPECT_NE(frame.PaneRect().*c.moves, before.*c.moves) << c.command << ": laid out again";
      Command(frame, c.command);
      EXPECT_NE((frame.*c.window)(), nullptr) << c.command;
      EXPECT_TRUE(IsWindow((frame.*c.window)()));
      EXPECT_EQ(frame.ModeFlags() & c.bit, 0) << c.command;
      // The edge must return to its exact old place; a layout that drifted by a pixel on each
      // toggle would fail here.
      EXPECT_EQ(frame.PaneRect().*c.moves, before.*c.moves) << c.command;
    }
    EXPECT_NE(frame.PrivateTabs(), nullptr) << "unlinked: the tabs toggle makes both bars";
    EXPECT_NE(frame.PrivateOuterSpiral(), nullptr);
  });
}

TEST_F(Notebook, WithLinkedPagesTheTabsToggleMakesOnlyThePublicTabsAndUnlinkingAddsThePrivateOnes) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    // The rest of the test depends on starting linked, so it ends here if the default should
    // differ.
    ASSERT_NE(frame.ModeFlags() & kModeLinkedPages, 0);
    Command(frame, 393);
    // The first command took the tabs away; this one makes them anew, and with linked pages only
    // the public bar may come back.
    Command(frame, 393);
    EXPECT_NE(frame.PublicTabs(), nullptr);
    EXPECT_EQ(frame.PrivateTabs(), nullptr);
    // While the tabs are showing, the change of linking makes or removes the private bar at once,
    // without a further tabs command.
    frame.ToggleLinkedPages();
    EXPECT_EQ(frame.ModeFlags() & kModeLinkedPages, 0);
    EXPECT_NE(frame.PrivateTabs(), nullptr);
    frame.ToggleLinkedPages();
    EXPECT_EQ(frame.PrivateTabs(), nullptr);
    // With the tabs off only the bit changes.
    Command(frame, 393);
    frame.ToggleLinkedPages();
    EXPECT_EQ(frame.PrivateTabs(), nullptr);
    EXPECT_EQ(frame.ModeFlags() & kModeLinkedPages, 0);
  });
}

TEST_F(Notebook, AToolboxClosedByItsOwnNotificationComesBackFromView) {
  // 1536 is 1024 + 512, the linked pages and the floating tools.
  SetKey("DesktopModeFlags", "1536");  // linked, floating tools
  Started([](CNotebookApp&, CMainFrame& frame) {
    // A tool other than the one selected at start-up, so that a new toolbox showing its default
    // would be noticed.
    frame.SelectTool(53);
    const HWND box = frame.AnnotationToolbox();
    ASSERT_NE(box, nullptr);
    // The box is closed from its own side. The frame must hear of it and set the bit, or the next
    // View command would try to destroy a window that has gone.
    static_cast<void>(SendMessage(box, WM_CLOSE, 0, 0));
    EXPECT_FALSE(IsWindow(box));
    EXPECT_NE(frame.ModeFlags() & kModeNoAnnotationTools, 0);
    Command(frame, 394);
    ASSERT_NE(frame.AnnotationToolbox(), nullptr);
    EXPECT_EQ(SendMessage(frame.AnnotationToolbox(), ZNBX_GETSELECTED, 0, 0), 53) << "the current tool is selected";
  });
}

TEST_F(Notebook, CreatingAWindowThatExistsOrDestroyingOneThatDoesNotIsFatal) {
  // 1056 is 1024 + 32: with the status bar absent, the command tries to create it and meets the id
  // already in use.
  SetKey("DesktopModeFlags", "1056");  // linked, no status bar
  Started([](CNotebookApp&, CMainFrame& frame) {
    // Something already holds the status bar's id.
    const HWND squatter = CreateWindow("STATIC", "", WS_CHILD, 0, 0, 10, 10, frame.m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kStatusBarId)),
                                       AfxGetInstanceHandle(), nullptr);
    ASSERT_NE(squatter, nullptr);
    // The frame itself believes there is no status bar; the check must find the other child that
    // holds the id.
    ExpectFatal([&] { Command(frame, 392); }, "vxview", 229);
    static_cast<void>(DestroyWindow(squatter));
    // The toolbox went behind the frame's back.
    static_cast<void>(SendMessage(frame.AnnotationToolbox(), ZNBX_CLOSE, 0, 0));
    // Unlike a close by WM_CLOSE, this one left the frame's bit as it was, so the command tries to
    // destroy a toolbox that no longer exists.
    ExpectFatal([&] { Command(frame, 394); }, "vxview", 403);
  });
}

TEST_F(Notebook, TheActivePaneIsOnlyZeroOrOneAndOnlyFromThisProgramsPageWindows) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    EXPECT_EQ(SendMessage(frame.m_hWnd, kMsgPaneActivated, 1, 0), 0);
    EXPECT_EQ(frame.ActivePane(), 1);
    // Built by hand and given to PreTranslateMessage, as the message loop does with a posted
    // message. TRUE means it goes no further, so pane 1 stays active.
    MSG posted{frame.m_hWnd, kMsgPaneActivated, 0, 0, 0, {}};
    EXPECT_TRUE(frame.PreTranslateMessage(&posted)) << "a posted one is dropped";
    EXPECT_EQ(frame.ActivePane(), 1);
    EXPECT_EQ(SendMessage(frame.m_hWnd, kMsgPaneActivated, 0, 0), 0);
    EXPECT_EQ(frame.ActivePane(), 0);
    // 2 is the first value past the two panes, and it ends in a fatal error where 0 and 1 are
    // accepted.
    ExpectFatal([&] { static_cast<void>(SendMessage(frame.m_hWnd, kMsgPaneActivated, 2, 0)); }, "vxmisc", 285);
  });
}

TEST_F(Notebook, InHelpModeTheViewCommandsOnlyShowTheirTopics) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    // The flags and the screen mode are kept so that the end can show that none of the six
    // commands was carried out.
    const WORD flags = frame.ModeFlags();
    const WORD mode = frame.ScreenMode();
    frame.SetHelpMode(TRUE);
    // Drops the topics noted earlier, so the list compared below holds one entry for each command,
    // in the order sent.
    NbProgram().helpTopics.clear();
    for (UINT id : {387u, 388u, 389u, 390u, 394u, 395u}) Command(frame, id);
    frame.SetHelpMode(FALSE);
    EXPECT_EQ(NbProgram().helpTopics, (std::vector<DWORD>{25320, 25305, 25330, 25325, 25310, 25001}));
    EXPECT_EQ(frame.ModeFlags(), flags);
    EXPECT_EQ(frame.ScreenMode(), mode);
  });
}

// ---------------------------------------------------------------- the View menu

TEST_F(Notebook, FullScreenAndBackRestoresTheDesktopPlaceAndState) {
  // Left, top, right and bottom in that order, as the four checks after the return show; these are
  // corners, not a width and a height.
  SetKey("WindowPosition", "100,50,700,550");
  SetKey("WindowState", "1");
  Started([this](CNotebookApp&, CMainFrame& frame) {
    ASSERT_EQ(frame.ScreenMode(), 0);
    Command(frame, 387);
    EXPECT_EQ(frame.ScreenMode(), 1);
    EXPECT_TRUE(IsZoomed(frame.m_hWnd));
    // The two lowest bits are masked out, so this comparison says nothing about them.
    EXPECT_EQ(frame.ModeFlags() & ~0x0003, kFullModeDefault);
    EXPECT_EQ(frame.StatusBar(), nullptr);
    EXPECT_EQ(frame.DataToolbox(), nullptr);
    EXPECT_EQ(frame.AnnotationToolSet().Word(48), ZNTS_FLOATING);
    // The flags in force are stored under the desktop's own key before those of the full screen
    // replace them; without that the way back would have nothing to restore.
    EXPECT_EQ(GetKey("DesktopModeFlags"), "1024") << "the desktop's flags kept on the way";
    // The same command leads back, and place, flags, bars and docked tools must all be as they
    // were before.
    Command(frame, 387);
    EXPECT_EQ(frame.ScreenMode(), 0);
    EXPECT_FALSE(IsZoomed(frame.m_hWnd));
    const RECT r = WindowRect(frame.m_hWnd);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 700);
    EXPECT_EQ(r.bottom, 550);
    EXPECT_EQ(frame.ModeFlags(), kDesktopModeDefault);
    EXPECT_NE(frame.StatusBar(), nullptr);
    EXPECT_NE(frame.DataToolbox(), nullptr);
    EXPECT_EQ(frame.AnnotationToolSet().Word(48), ZNTS_DOCKED);
    // The way back stores the full screen's flags in turn, so each mode keeps its own set.
    EXPECT_EQ(GetKey("FullModeFlags"), std::to_string(kFullModeDefault));
  });
}

TEST_F(Notebook, LeavingFullScreenWithoutAStoredPlaceUsesTenTenAndTheScreen) {
  // Starting in full screen with no place set by this test leaves the way back to the default.
  SetKey("ScreenMode", "1");
  Started([](CNotebookApp&, CMainFrame& frame) {
    ASSERT_EQ(frame.ScreenMode(), 1);
    Command(frame, 387);
    const RECT r = WindowRect(frame.m_hWnd);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    // The right and bottom edges are the screen's size itself, so the window starts at 10,10 and
    // is 10 smaller than the screen each way.
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  });
}

TEST_F(Notebook, ApplyingModeFlagsTogglesInItsOrder) {
  // Window handles are handed out in order, so the order of creation
  // shows in them.
  SetKey("ScreenMode", "1");
  Started([](CNotebookApp&, CMainFrame& frame) {
    Command(frame, 387);
    // Listed in the order in which they should have been made; the comparison of neighbours below
    // depends on it.
    const std::vector<HWND> made = {frame.AttendeeBar(), frame.StatusBar(), frame.PublicTabs(),
                                    frame.PublicOuterSpiral(), frame.AnnotationToolbox(), frame.DataToolbox()};
    for (std::size_t i = 1; i < made.size(); ++i) {
      ASSERT_NE(made[i], nullptr) << i;
      // Only the low 16 bits are compared, and each handle must be greater than the one before it.
      EXPECT_LT(HandleValue(made[i - 1]) & 0xFFFF, HandleValue(made[i]) & 0xFFFF) << i;
    }
  });
}

TEST_F(Notebook, DataToolsTwiceLeavesTheToolboxAsItWasWithItsPositionSaved) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    const HWND box = frame.DataToolbox();
    ASSERT_NE(box, nullptr);
    RECT r = WindowRect(box);
    // Moved away from its first place but kept at its size, so a toolbox made again at the default
    // position would not match.
    static_cast<void>(MoveWindow(box, 300, 200, r.right - r.left, r.bottom - r.top, TRUE));
    static_cast<void>(SendMessage(box, ZNBX_SETLAYOUT, ZNBX_ROW, 0));
    // Read before the toggle, because the command destroys the window that knows it.
    const auto pos = static_cast<DWORD>(SendMessage(box, ZNBX_GETPOS, 0, 0));
    Command(frame, 388);
    EXPECT_EQ(frame.DataToolbox(), nullptr);
    EXPECT_NE(frame.ModeFlags() & kModeNoDataTools, 0);
    // The position is packed into two 16-bit halves. The casts to short keep the sign, so a half
    // of 0xFFFB is written as -5 and not as 65531. The final 1 is stored here with the row layout.
    EXPECT_EQ(GetKey("SnapshotPosition"),
              std::to_string(static_cast<short>(LOWORD(pos))) + "," + std::to_string(static_cast<short>(HIWORD(pos))) + ",1");
    Command(frame, 388);
    ASSERT_NE(frame.DataToolbox(), nullptr);
    EXPECT_EQ(static_cast<DWORD>(SendMessage(frame.DataToolbox(), ZNBX_GETPOS, 0, 0)), pos);
    // The layout must return along with the position; both come from the stored setting, since the
    // old window is gone.
    EXPECT_EQ(SendMessage(frame.DataToolbox(), ZNBX_GETLAYOUT, 0, 0), static_cast<LRESULT>(ZNBX_ROW));
    EXPECT_EQ(frame.ModeFlags() & kModeNoDataTools, 0);
  });
}

TEST_F(Notebook, TheDataToolboxsNotificationsCloseItAndSayAFunctionIsNotAvailable) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    const HWND box = frame.DataToolbox();
    // Plays the toolbox's part: the low half of the last parameter carries its handle and the high
    // half the notification code.
    static_cast<void>(SendMessage(frame.m_hWnd, WM_COMMAND, kDataToolboxId,
                                  MAKELPARAM(HandleValue(box) & 0xFFFF, kDataToolboxUnavailable)));
    EXPECT_EQ(CountBoxes("This function is not available at this time."), 1);
    static_cast<void>(SendMessage(box, WM_CLOSE, 0, 0));
    EXPECT_EQ(frame.DataToolbox(), nullptr);
    EXPECT_NE(frame.ModeFlags() & kModeNoDataTools, 0);
    // Closing the box from its own side must save the position just as the View command does.
    EXPECT_FALSE(GetKey("SnapshotPosition").empty());
  });
}

TEST_F(Notebook, PrivateWorkspaceOpensAndClosesThePrivatePane) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    const HWND spiral = frame.Spiral();
    ASSERT_NE(SendMessage(spiral, ZNSP_PRIVATECLOSED, 0, 0), 0) << "without a stored split it starts closed";
    Command(frame, 390);
    EXPECT_EQ(SendMessage(spiral, ZNSP_PRIVATECLOSED, 0, 0), 0);
    const RECT& p = frame.PaneRect();
    // Without a stored split the pane is divided in the middle: from top 40 to bottom 440 that
    // would be 40 + 200 = 240.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(SendMessage(spiral, ZNSP_GETSPLIT, 0, 0))), p.top + (p.bottom - p.top) / 2);
    // Makes the private pane active first, so that closing it has to move the activity back to
    // pane 0.
    static_cast<void>(SendMessage(frame.m_hWnd, kMsgPaneActivated, 1, 0));
    Command(frame, 390);
    EXPECT_NE(SendMessage(spiral, ZNSP_PRIVATECLOSED, 0, 0), 0);
    EXPECT_EQ(frame.ActivePane(), 0) << "keys go to the public pane";
  });
}

TEST_F(Notebook, FloatingToolsRecreatesTheToolboxKeepingTheCurrentTool) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    frame.SelectTool(54);
    const HWND docked = frame.AnnotationToolbox();
    const RECT before = frame.PaneRect();
    Command(frame, 395);
    EXPECT_NE(frame.ModeFlags() & kModeFloatingTools, 0);
    // Floating is not a change to the existing window: the docked one is destroyed and another is
    // made, so a handle kept from before is dead.
    EXPECT_FALSE(IsWindow(docked));
    ASSERT_NE(frame.AnnotationToolbox(), nullptr);
    EXPECT_EQ(frame.AnnotationToolSet().Word(48), ZNTS_FLOATING);
    EXPECT_EQ(SendMessage(frame.AnnotationToolbox(), ZNBX_GETSELECTED, 0, 0), 54);
    EXPECT_LT(frame.PaneRect().left, before.left) << "the docked strip is gone";
    Command(frame, 395);
    EXPECT_EQ(frame.AnnotationToolSet().Word(48), ZNTS_DOCKED);
    // The new toolbox knows nothing of the old one's selection; the frame has to hand tool 54 on
    // each time.
    EXPECT_EQ(SendMessage(frame.AnnotationToolbox(), ZNBX_GETSELECTED, 0, 0), 54);
    EXPECT_EQ(frame.PaneRect().left, before.left);
  });
}

TEST_F(Notebook, PreferencesAppliesTheChangedBitsAndWritesItsSettings) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    std::vector<WORD> shown;
    // Replaces the dialog by a function that edits the settings directly and answers for the user.
    NbPreferencesRunner() = [&](CMainFrame&, NbPreferences& p) {
      shown.push_back(p.modeFlags);
      // Attendees off, unlinked, spiral off, JPEG on; the dialog cannot
      // touch the toolbox bits.
      p.modeFlags = static_cast<WORD>((p.modeFlags | 0x0080 | 0x0100 | 0x4000 | 0x0040) & ~0x0400);
      p.callScreening = 1;
      p.mergeControl = 2;
      return IDOK;
    };
    Command(frame, 389);
    ASSERT_EQ(shown, std::vector<WORD>{kDesktopModeDefault});
    EXPECT_EQ(frame.AttendeeBar(), nullptr);
    EXPECT_EQ(frame.PublicOuterSpiral(), nullptr);
    EXPECT_NE(frame.PrivateTabs(), nullptr);
    EXPECT_NE(frame.AnnotationToolbox(), nullptr);
    EXPECT_EQ(frame.ModeFlags(), 0x4180);
    EXPECT_EQ(NbProgram().picturePacking, 2);
    EXPECT_EQ(GetKey("CallScreening"), "1");
    EXPECT_EQ(GetKey("MergeControl"), "2");
    // This one changes the values too but answers Cancel, so neither the frame nor the stored
    // settings may follow them.
    NbPreferencesRunner() = [&](CMainFrame&, NbPreferences& p) {
      p.modeFlags = 0;
      p.callScreening = 0;
      return IDCANCEL;
    };
    Command(frame, 389);
    EXPECT_EQ(frame.ModeFlags(), 0x4180) << "Cancel changes nothing";
    EXPECT_EQ(GetKey("CallScreening"), "1");
    // Takes the replacement away again, so that later uses of the command reach the real dialog.
    NbPreferencesRunner() = nullptr;
  });
}

TEST_F(Notebook, PreferencesThroughItsDialogChangesTheFrameAndTheSettings) {
  Started([this](CNotebookApp&, CMainFrame& frame) {
    // Here the real dialog runs with a script, so the path from the controls to the settings is
    // covered as well.
    user::ScriptDialog(MAKEINTRESOURCE(kPreferencesTemplate), [](user::DialogDriver& d) {
      d.Check(103, 0);  // no attendee bar
      d.Check(120, 1);  // floating tools
      d.Check(214, 1);
      // Together with 214 above, this choice leads to the CallScreening and MergeControl values
      // checked at the end.
      d.Press(217);
      d.Press(IDOK);
    });
    Command(frame, 389);
    EXPECT_EQ(frame.AttendeeBar(), nullptr);
    EXPECT_EQ(frame.AnnotationToolSet().Word(48), ZNTS_FLOATING);
    // Compared as a whole, so a bit that the script did not touch must still have its default
    // value.
    EXPECT_EQ(frame.ModeFlags(), kDesktopModeDefault | kModeNoAttendees | kModeFloatingTools);
    EXPECT_EQ(GetKey("CallScreening"), "1");
    EXPECT_EQ(GetKey("MergeControl"), "2");
  });
}

}  // namespace
