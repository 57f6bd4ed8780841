// The window's settings: defaults, bounds and written forms, read back by
// crudini after a close; the layout they give.
#include <gtest/gtest.h>

#include "platform/gdi/wingdi.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/ui/toolrec.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

// Each test seeds INI keys with SetKey, runs the notebook through Started and inspects the live
// frame, the tool records and NbProgram() inside the callback; GetKey then shows what the close
// wrote. The order matters: the settings take effect at start, so a key set after Started would go
// unseen in that run. The two item helpers put a toolbox item's bytes together low byte first and
// give a value of all ones when the command has no item, so a missing button fails the comparison.
// The layout tests measure child windows in the frame's client coordinates.
WORD ItemWord(CToolSet& set, WORD command, std::size_t at) {
  const BYTE* item = set.Item(command);
  return item == nullptr ? 0xFFFF : static_cast<WORD>(item[at] | item[at + 1] << 8);
}
// The colour starts at byte 10 of the item, red first, as in a COLORREF: 255, 0, 0, 0 reads as
// RGB(255, 0, 0). RGB() leaves the top byte zero, so the 0xFFFFFFFF of a missing item equals no
// expected colour.
DWORD ItemColour(CToolSet& set, WORD command) {
  const BYTE* item = set.Item(command);
  return item == nullptr ? 0xFFFFFFFF : static_cast<DWORD>(item[10] | item[11] << 8 | item[12] << 16 | item[13] << 24);
}

TEST_F(Notebook, EveryKeyHasItsDefaultAndItsWrittenForm) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    EXPECT_EQ(frame.ScreenMode(), 0);
    EXPECT_EQ(frame.ModeFlags(), 0x0400);
    EXPECT_EQ(NbProgram().bandBytes, 124u * 1024);
    EXPECT_EQ(NbProgram().callScreening, 0);
    EXPECT_EQ(NbProgram().mergeControl, 0);
    EXPECT_EQ(NbProgram().picturePacking, 1);
  });
  // A tool is written as kind, colour and width in decimal, and some tools add flags as a fourth
  // number. The colour is a COLORREF: Tool3's 8388608 is 0x800000, so RGB(0, 0, 128).
  // DesktopModeFlags is decimal too, 1024 for the 0x0400 seen above.
  const std::pair<const char*, const char*> written[] = {
      {"ScreenMode", "0"},          {"DesktopModeFlags", "1024"},  {"WindowState", "1"},
      {"OnlyYouEdit", "0"},         {"Tool1", "2,0,10,0"},         {"Tool3", "1,8388608,3"},
      {"Tool4", "6,128,3,0"},       {"Tool5", "7,32768,3,0"},      {"Tool6", "8,0,3,0"},
      {"Tool7", "5,255,10"},        {"File0", ""},                 {"File3", ""},
  };
  for (const auto& [key, value] : written) EXPECT_EQ(GetKey(key), value) << key;
  // Tool 2's width is the dialog base unit height plus 2.
  EXPECT_EQ(GetKey("Tool2").substr(0, 8), "3,65535,");
  // The position itself depends on where the window comes, so only its form is checked: four
  // numbers, three commas.
  const std::string position = GetKey("WindowPosition");
  EXPECT_EQ(std::count(position.begin(), position.end(), ','), 3);
  EXPECT_EQ(GetKey("FullModeFlags"), "") << "written only in full screen";
  EXPECT_EQ(GetKey("FileSpec"), "") << "an untitled meeting leaves FileSpec";
}

TEST_F(Notebook, BandSizeOutsideItsBoundsIs124) {
  // Both ends of the range are allowed, 32 and 256. A value outside is not moved to the nearer
  // end: 300 gives 124, not 256, and text that is no number gives 124 as well.
  const std::pair<const char*, DWORD> cases[] = {{"16", 124}, {"300", 124}, {"31", 124}, {"257", 124},
                                                 {"32", 32},  {"256", 256}, {"100", 100}, {"x", 124}};
  for (const auto& c : cases) {
    const char* value = c.first;
    const DWORD kb = c.second;
    SetKey("BandSize", value);
    Started([&](CNotebookApp&, CMainFrame&) { EXPECT_EQ(NbProgram().bandBytes, kb * 1024) << value; });
    // The close leaves the user's text alone even when it was not used: after "300" the program
    // ran with 124 and the key still reads "300".
    EXPECT_EQ(GetKey("BandSize"), value) << "never written";
  }
}

TEST_F(Notebook, ToolKeysSetTheRecordsAndTheirButtons) {
  // ToolN fills m_tools[N - 1], so this key is checked in m_tools[2]. The colour 255 is 0x0000FF,
  // which is pure red.
  SetKey("Tool3", "1,255,5");
  SetKey("Tool2", "5,255,9");   // kind 5 only for Tool 7
  SetKey("Tool4", "7,65280,2,256");  // a filled ellipse
  SetKey("Tool1", "9,1,1,1");   // no such kind
  SetKey("Tool7", "5,16711680");     // fewer numbers: the width stays
  Started([](CNotebookApp& app, CMainFrame& frame) {
    const TOOLRECORD& pen = app.m_tools[2];
    EXPECT_EQ(pen.kind, kToolPen);
    EXPECT_EQ(pen.color, RGB(255, 0, 0));
    EXPECT_EQ(pen.size, 5);
    // The word at byte 4 selects the button's picture. Command 52 is the button of Tool3 and 53
    // that of Tool4, whose picture depends on the fill flag as well as on the kind.
    EXPECT_EQ(ItemWord(frame.AnnotationToolSet(), 52, 4), 2) << "the pen picture";
    EXPECT_EQ(ItemColour(frame.AnnotationToolSet(), 52), RGB(255, 0, 0));
    EXPECT_EQ(app.m_tools[1].kind, kToolHighlighter) << "a Tool2 of kind 5 is ignored";
    EXPECT_EQ(app.m_tools[3].kind, kToolEllipse);
    EXPECT_EQ(app.m_tools[3].flags, kToolFilled);
    EXPECT_EQ(ItemWord(frame.AnnotationToolSet(), 53, 4), 17) << "the filled ellipse";
    EXPECT_EQ(app.m_tools[0].kind, kToolText);
    EXPECT_EQ(app.m_tools[6].color, RGB(0, 0, 255));
    EXPECT_EQ(app.m_tools[6].size, 10);
  });
  EXPECT_EQ(GetKey("Tool3"), "1,255,5");
  // A refused key does not survive the close: the record kept its default, and that is what
  // replaces "5,255,9".
  EXPECT_EQ(GetKey("Tool2").substr(0, 8), "3,65535,");
  EXPECT_EQ(GetKey("Tool4"), "7,65280,2,256");
  // The close completes a short key: the width of 10 that was missing from "5,16711680" is now
  // written out.
  EXPECT_EQ(GetKey("Tool7"), "5,16711680,10");
}

// A width the program cannot offer (an INI file from elsewhere, or edited)
// comes in at the nearer end of the dialog's range, 1 to 50.
TEST_F(Notebook, ToolWidthsComeInWithinTheDialogsRange) {
  SetKey("Tool1", "2,0,60000,0");   // a text size of 60000 points
  SetKey("Tool2", "3,65535,0");
  SetKey("Tool3", "1,255,-4");
  SetKey("Tool4", "6,1,65537,0");   // past 16 bits
  SetKey("Tool5", "7,1,50,0");
  Started([](CNotebookApp& app, CMainFrame&) {
    // The limits must apply to the number as read, before it becomes a WORD. Cut to 16 bits first,
    // 65537 would turn into 1 and -4 into 65532, and each would land at the wrong end of the
    // range.
    const WORD want[] = {50, 1, 1, 50, 50};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(app.m_tools[i].size, want[i]) << "Tool" << i + 1;
  });
  EXPECT_EQ(GetKey("Tool1"), "2,0,50,0");
}

TEST_F(Notebook, PlacementComesBackAndWindowStateZeroIsNormal) {
  // The numbers are left, top, right and bottom, not a width and height: 610 comes back as the
  // right edge of a window 600 wide.
  SetKey("WindowPosition", "10,20,610,470");
  SetKey("WindowState", "0");
  Started([](CNotebookApp&, CMainFrame& frame) {
    RECT r{};
    GetWindowRect(frame.m_hWnd, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 610);
    EXPECT_EQ(r.bottom, 470);
    EXPECT_FALSE(IsZoomed(frame.m_hWnd));
    EXPECT_FALSE(IsIconic(frame.m_hWnd));
  });
  EXPECT_EQ(GetKey("WindowPosition"), "10,20,610,470");
  // A normal window is written as 1 at the close, so the 0 that was read does not come back.
  EXPECT_EQ(GetKey("WindowState"), "1");
}

// A stored rectangle the user could not see or reach counts as none: the
// window comes where it comes without one. One partly on the screen stays.
TEST_F(Notebook, AStoredPlacementOffTheScreenOrEmptyIsNotUsed) {
  // This first run has no stored position; its rectangle is the yardstick for the refused cases
  // below.
  RECT unplaced{};
  Started([&](CNotebookApp&, CMainFrame& frame) { GetWindowRect(frame.m_hWnd, &unplaced); });
  struct Case {
    const char* position;
    bool used;
  };
  // The first two are empty (in "100,100,50,50" the right edge lies left of the left one), the
  // next two lie wholly off the screen at opposite corners. Negative numbers alone are no reason
  // to refuse: "-50,-20,600,400" still shows most of the window.
  const Case cases[] = {
      {"100,100,50,50", false},       {"0,0,0,0", false},       {"5000,5000,5600,5400", false},
      {"-9000,-9000,-8400,-8600", false}, {"-50,-20,600,400", true}, {"10,20,610,470", true},
  };
  for (const Case& c : cases) {
    SetKey("WindowPosition", c.position);
    // State 3 is maximised, which tells the outcomes apart: a used position brings the zoomed
    // state with it, a refused one drops the state too. Both keys are set anew for each case
    // because the close of the previous run wrote its own values.
    SetKey("WindowState", "3");
    Started([&](CNotebookApp&, CMainFrame& frame) {
      RECT r{};
      GetWindowRect(frame.m_hWnd, &r);
      if (c.used) {
        EXPECT_TRUE(IsZoomed(frame.m_hWnd)) << c.position << ": the stored state is used with it";
      } else {
        EXPECT_FALSE(IsZoomed(frame.m_hWnd)) << c.position;
        EXPECT_EQ(r.left, unplaced.left) << c.position;
        EXPECT_EQ(r.top, unplaced.top) << c.position;
        EXPECT_EQ(r.right, unplaced.right) << c.position;
        EXPECT_EQ(r.bottom, unplaced.bottom) << c.position;
      }
    });
  }
}

TEST_F(Notebook, TheWholeFileSpecIsKept) {
  // The path is 3 + 200 + 12 = 215 characters long, and reading it into a shorter buffer would cut
  // it.
  const std::string longPath = "C:\\" + std::string(200, 'M') + "\\MEETING.MTG";
  SetKey("FileSpec", longPath);
  Started([&](CNotebookApp&, CMainFrame& frame) { EXPECT_EQ(frame.ReadFileSpec(), longPath); });
}

TEST_F(Notebook, RecentFilesMoveAsTheyAreOpened) {
  SetKey("File0", "A.MTG");
  SetKey("File1", "B.MTG");
  SetKey("File2", "C.MTG");
  SetKey("File3", "D.MTG");
  Started([](CNotebookApp&, CMainFrame& frame) {
    using R = std::array<std::string, 4>;
    EXPECT_EQ(frame.RecentFiles(), (R{"A.MTG", "B.MTG", "C.MTG", "D.MTG"}));
    // A file already in the list changes places with the first one; the files between do not
    // shift. C.MTG at place 2 and A.MTG at place 0 are exchanged, and B.MTG stays at 1.
    frame.AddRecentFile("C.MTG");
    EXPECT_EQ(frame.RecentFiles(), (R{"C.MTG", "B.MTG", "A.MTG", "D.MTG"}));
    frame.AddRecentFile("C.MTG");
    EXPECT_EQ(frame.RecentFiles(), (R{"C.MTG", "B.MTG", "A.MTG", "D.MTG"}));
    // A new file goes in front, the others move down one place and the last, D.MTG, drops out.
    frame.AddRecentFile("E.MTG");
    EXPECT_EQ(frame.RecentFiles(), (R{"E.MTG", "C.MTG", "B.MTG", "A.MTG"}));
    frame.AddRecentFile("e.mtg");  // case counts
    EXPECT_EQ(frame.RecentFiles()[0], "e.mtg");
  });
  EXPECT_EQ(GetKey("File0"), "e.mtg");
  EXPECT_EQ(GetKey("File3"), "B.MTG");
}

// ---------------------------------------------------------------- layout

RECT ChildRect(HWND parent, HWND child) {
  // GetWindowRect answers in screen coordinates. Both corners are converted so that the result can
  // be compared with GetClientRect and PaneRect of the frame.
  RECT r{};
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ScreenToClient(parent, &tl);
  ScreenToClient(parent, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

TEST_F(Notebook, TheDesktopLayoutPlacesTheBarsAroundThePanes) {
  SetKey("WindowPosition", "0,0,800,600");
  Started([](CNotebookApp&, CMainFrame& frame) {
    RECT client{};
    GetClientRect(frame.m_hWnd, &client);
    const RECT status = ChildRect(frame.m_hWnd, frame.StatusBar());
    const RECT attendees = ChildRect(frame.m_hWnd, frame.AttendeeBar());
    const RECT& panes = frame.PaneRect();
    // The heights of the two bars are measured, not assumed: h is where the status bar begins and
    // t, below, where the attendee bar ends. The other places follow from them.
    const int h = status.top;
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(attendees.top, 0);
    const int t = attendees.bottom;
    EXPECT_EQ(panes.top, 3 + t);
    EXPECT_EQ(panes.bottom, h - 6);
    EXPECT_EQ(panes.right, client.right - 24);
    EXPECT_EQ(panes.left, ZNTS_DOCKEDWIDTH + ZNSP_OUTERWIDTH);
    const RECT tabs = ChildRect(frame.m_hWnd, frame.PublicTabs());
    EXPECT_EQ(tabs.left, client.right - 24);
    EXPECT_EQ(tabs.top, 3 + t);
    const RECT tools = ChildRect(frame.m_hWnd, frame.AnnotationToolbox());
    EXPECT_EQ(tools.left, 0);
    EXPECT_EQ(tools.top, 3 + t);
    // The teal band above the panes and below them, by pixels.
    HDC dc = GetDC(frame.m_hWnd);
    // The three rows above the panes hold teal and end in a black line; the six below them reach
    // down to the status bar, so panes.bottom + 4 is h - 2.
    EXPECT_EQ(GetPixel(dc, 300, panes.top - 3), RGB(0, 128, 128));
    EXPECT_EQ(GetPixel(dc, 300, panes.top - 1), RGB(0, 0, 0)) << "the line above the public pane";
    EXPECT_EQ(GetPixel(dc, 300, panes.bottom + 4), RGB(0, 128, 128));
    ReleaseDC(frame.m_hWnd, dc);
  });
}

TEST_F(Notebook, AMovedSplitPlacesTheTabsAndOuterSpiralsAgain) {
  SetKey("WindowPosition", "0,0,800,600");
  SetKey("DesktopModeFlags", "0");  // a private tab bar too
  Started([](CNotebookApp&, CMainFrame& frame) {
    ASSERT_TRUE(IsWindow(frame.PrivateTabs()));
    const RECT& panes = frame.PaneRect();
    const int split = (panes.top + panes.bottom) / 2;
    // Setting the split moves only the spiral. The frame places its tabs again on the notice,
    // which the test sends itself below.
    SendMessage(frame.Spiral(), ZNSP_SETSPLIT, static_cast<WPARAM>(split), 0);
    // The spiral's notice: its id, its window's 16-bit handle and code 3.
    const auto handle = static_cast<WORD>(HandleValue(frame.Spiral()) & 0xFFFF);
    SendMessage(frame.m_hWnd, WM_COMMAND, kSpiralId, MAKELPARAM(handle, ZNSPN_MOVED));
    // The split is read back because the spiral decides where it ends up. With panes from 30 to
    // 530 and a split at 280, the public tabs cover 30 to 280 and the private ones 285 to 530.
    const int s = LOWORD(static_cast<DWORD>(SendMessage(frame.Spiral(), ZNSP_GETSPLIT, 0, 0)));
    const RECT pub = ChildRect(frame.m_hWnd, frame.PublicTabs());
    const RECT priv = ChildRect(frame.m_hWnd, frame.PrivateTabs());
    EXPECT_EQ(pub.top, panes.top);
    EXPECT_EQ(pub.bottom, s);
    EXPECT_EQ(priv.top, s + 5);
    EXPECT_EQ(priv.bottom, panes.bottom);
    const RECT outer = ChildRect(frame.m_hWnd, frame.PrivateOuterSpiral());
    EXPECT_EQ(outer.top, s + 5);
  });
}

TEST_F(Notebook, FullScreenDefaultsLeaveOnlyTheFloatingToolsAndThePanes) {
  SetKey("ScreenMode", "1");
  Started([](CNotebookApp&, CMainFrame& frame) {
    EXPECT_EQ(frame.ModeFlags(), 0x17B0);
    EXPECT_TRUE(IsZoomed(frame.m_hWnd));
    // These windows do not exist in this mode, rather than being hidden, so code that uses the
    // handles must expect null.
    for (HWND h : {frame.DataToolbox(), frame.PublicTabs(), frame.PrivateTabs(), frame.StatusBar(), frame.AttendeeBar(),
                   frame.PublicOuterSpiral(), frame.PrivateOuterSpiral()})
      EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(IsWindow(frame.AnnotationToolbox()));
    RECT client{};
    GetClientRect(frame.m_hWnd, &client);
    const RECT& panes = frame.PaneRect();
    EXPECT_EQ(panes.left, 0) << "floating tools leave no strip";
    EXPECT_EQ(panes.top, 0);
    EXPECT_EQ(panes.right, client.right);
    EXPECT_EQ(panes.bottom, client.bottom);
  });
  // This is 0x17B0 in decimal: the defaults of full screen are written at the close under a key of
  // their own.
  EXPECT_EQ(GetKey("FullModeFlags"), "6064");
  EXPECT_EQ(GetKey("ScreenMode"), "1");
}

}  // namespace
