// The status bar's panes and the attendee bar's items, by message, and
// what a click on them tells the frame.
#include "zntest.h"

namespace {

using zntest::ZnTest;

LPARAM Text(const char* s) { return reinterpret_cast<LPARAM>(s); }
// In place of a pane number, -1 means the help line, a text kept apart from those of the panes.
constexpr WPARAM kHelpLine = static_cast<WPARAM>(-1);

// The answer is a picture of the pane at this moment, so the tests ask again after each message.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
ZNBARPANE PaneOf(HWND bar, int pane) {
  ZNBARPANE p;
  EXPECT_TRUE(ZnStatusBarPane(bar, pane, &p)) << pane;
  return p;
}

// The frame's set-up: (pane, kind, width).
void SetUpPanes(HWND bar) {
  // Going by the checks below, kind 4 takes a picture, kind 5 is a lamp and kind 1 carries a
  // gauge. Kind and width travel together in lParam, as low and high word.
  const int panes[][3] = {{0, 2, 160}, {1, 4, 24}, {2, 4, 24}, {3, 5, 48}, {4, 5, 48}, {5, 1, 150}, {6, 1, 150}};
  for (const auto& p : panes)
    ASSERT_EQ(SendMessage(bar, ZNSTB_SETPANE, p[0], MAKELPARAM(p[1], p[2])), 1) << p[0];
}

TEST_F(ZnTest, TheStatusBarTakesItsPanesTextsPicturesLampsAndGauges) {
  RunTask([] {
    HWND frame = zntest::MakeParent();
    HWND bar = ZnCreateStatusBar(frame, 13, ZNSTB_STATUS);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetDlgCtrlID(bar), 13);
    SetUpPanes(bar);

    // Its height comes back in the high word; it lies along the bottom.
    const LRESULT size = SendMessage(bar, ZNSTB_LAYOUT, 0, MAKELPARAM(600, 400));
    const int height = HIWORD(static_cast<DWORD>(size));
    EXPECT_GT(height, 12);
    RECT rc{};
    GetWindowRect(bar, &rc);
    POINT origin{0, 0};
    ClientToScreen(frame, &origin);
    EXPECT_EQ(rc.top - origin.y, 400 - height);
    EXPECT_EQ(rc.right - rc.left, 600);

    EXPECT_EQ(SendMessage(bar, ZNSTB_SETTEXT, 0, Text("Pg 1/3")), 1);
    EXPECT_EQ(PaneOf(bar, 0).text, "Pg 1/3");
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETTEXT, kHelpLine, Text("Opens a meeting file")), 1);
    EXPECT_EQ(ZnStatusBarHelpLine(bar), "Opens a meeting file");
    // Setting the help line leaves the text of pane 0 as it was, and a null text then ends the
    // help line.
    EXPECT_EQ(PaneOf(bar, 0).text, "Pg 1/3");
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETTEXT, kHelpLine, 0), 1);
    EXPECT_EQ(ZnStatusBarHelpLine(bar), "");

    // The bar keeps its own copy of a picture: the frame deletes its own.
    const ZNTOOLIMAGE image{2, RGB(0, 0, 255)};
    HBITMAP picture = ZnCreateToolImage(&image);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETPICTURE, 1, static_cast<LPARAM>(HandleValue(picture))), 1);
    DeleteObject(picture);
    EXPECT_TRUE(PaneOf(bar, 1).picture);
    // Painting now, when the frame's bitmap is already deleted, makes the bar draw from its own
    // copy.
    UpdateWindow(bar);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETPICTURE, 1, 0), 1);
    EXPECT_FALSE(PaneOf(bar, 1).picture);

    EXPECT_EQ(SendMessage(bar, ZNSTB_SETLAMP, 3, 1), 1);
    EXPECT_TRUE(PaneOf(bar, 3).lit);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETLAMP, 3, 0), 1);
    EXPECT_FALSE(PaneOf(bar, 3).lit);

    SendMessage(bar, ZNSTB_SETTEXT, 5, Text("Data"));
    // From 0 to 100 the number is a gauge reading. 101 takes the gauge away but leaves the text,
    // -1 takes both, and either way the pane reads back as -1.
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETGAUGE, 5, 40), 1);
    EXPECT_EQ(PaneOf(bar, 5).gauge, 40);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETGAUGE, 5, 101), 1);  // hidden, the text stays
    EXPECT_EQ(PaneOf(bar, 5).gauge, -1);
    EXPECT_EQ(PaneOf(bar, 5).text, "Data");
    // The gauge is put back first, so that the clearing has something to clear.
    SendMessage(bar, ZNSTB_SETGAUGE, 5, 100);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETGAUGE, 5, -1), 1);  // cleared
    EXPECT_EQ(PaneOf(bar, 5).gauge, -1);
    EXPECT_EQ(PaneOf(bar, 5).text, "");

    // Panes lie side by side in their widths.
    EXPECT_EQ(PaneOf(bar, 0).rect.right - PaneOf(bar, 0).rect.left, 160);
    EXPECT_GT(PaneOf(bar, 1).rect.left, PaneOf(bar, 0).rect.right - 1);

    // Unknown panes, kinds and messages of the other kind of bar.
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETTEXT, 7, Text("x")), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETPANE, 16, MAKELPARAM(2, 10)), 0);
    // Pane 16 was refused with a kind that pane 0 uses, so there it is the number that is wrong;
    // here it is the kind, 3. Pane 7 is still unknown below, so the refusal left no half-made
    // pane.
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETPANE, 7, MAKELPARAM(3, 10)), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETLAMP, 0, 1), 0);       // not a lamp
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETPICTURE, 3, 1), 0);    // not a picture pane
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETPICTURE, 1, 0x7777), 0);  // no such bitmap
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETGAUGE, 9, 10), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETITEMPOS, 0, 0), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_GETCOUNT, 0, 0), 0);
    ZNBARPANE none;
    EXPECT_FALSE(ZnStatusBarPane(bar, 7, &none));
    // None of the refused messages touched the panes that were set up earlier.
    EXPECT_EQ(PaneOf(bar, 0).text, "Pg 1/3");
    EXPECT_TRUE(PaneOf(bar, 3).kind == ZNPANE_LAMP);
    DestroyWindow(frame);
  });
}

// The frame's attendee list: name, page number and spacer for each
// participant.
void AddParticipant(HWND bar, int first, const char* name, const char* page) {
  // Three items make one participant and each participant is 23 units wide. For first = 3 the name
  // is at 23, the page number at 38 and the spacer at 44, just before the next name at 46.
  const int x = first / 3 * 23;
  // The position has to come first: setting it at the index just past the end is what adds the
  // item, while style and text are refused until the item exists.
  SendMessage(bar, ZNSTB_SETITEMPOS, first, x);
  SendMessage(bar, ZNSTB_SETITEMSTYLE, first, -1);
  SendMessage(bar, ZNSTB_SETTEXT, first, Text(name));
  SendMessage(bar, ZNSTB_SETITEMPOS, first + 1, x + 15);
  SendMessage(bar, ZNSTB_SETITEMSTYLE, first + 1, -1);
  SendMessage(bar, ZNSTB_SETTEXT, first + 1, Text(page));
  SendMessage(bar, ZNSTB_SETITEMPOS, first + 2, x + 21);
  SendMessage(bar, ZNSTB_SETITEMSTYLE, first + 2, 0);
}

TEST_F(ZnTest, TheAttendeeBarKeepsItemsAndTellsWhichOneWasClicked) {
  RunTask([] {
    HWND frame = zntest::MakeParent();
    HWND bar = ZnCreateStatusBar(frame, 14, ZNSTB_ATTENDEE);
    ASSERT_NE(bar, nullptr);
    const LRESULT size = SendMessage(bar, ZNSTB_LAYOUT, 0, MAKELPARAM(600, 400));
    RECT rc{};
    GetWindowRect(bar, &rc);
    POINT origin{0, 0};
    ClientToScreen(frame, &origin);
    EXPECT_EQ(rc.top, origin.y);  // along the top
    EXPECT_EQ(rc.bottom - rc.top, HIWORD(static_cast<DWORD>(size)));

    // -1 means that no item has been clicked yet.
    EXPECT_EQ(SendMessage(bar, ZNSTB_GETCLICKED, 0, 0), -1);
    AddParticipant(bar, 0, "Ada Lovelace", "2");
    AddParticipant(bar, 3, "Charles Babbage", "5");
    EXPECT_EQ(SendMessage(bar, ZNSTB_GETCOUNT, 0, 0), 6);
    ZNBARITEM item;
    ASSERT_TRUE(ZnStatusBarItem(bar, 4, &item));
    EXPECT_EQ(item.text, "5");
    EXPECT_EQ(item.x, 38);
    // Positions are in units, rectangles in pixels: 38 units from the left, and 2 pixels more.
    EXPECT_EQ(item.rect.left, 38 * ZNSTB_UNIT + 2);

    // An item index past the end (other than the next one) is unknown.
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETITEMPOS, 7, 0), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETTEXT, 6, Text("x")), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETITEMSTYLE, 6, 0), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_DELETEITEM, 6, 0), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_SETPANE, 0, MAKELPARAM(2, 10)), 0);
    EXPECT_EQ(SendMessage(bar, ZNSTB_GETCOUNT, 0, 0), 6);

    zntest::Recorded().clear();
    zntest::ClickAt(bar, item.rect.left + 3, (item.rect.top + item.rect.bottom) / 2);
    EXPECT_EQ(zntest::Notifications(), (std::vector<std::pair<int, int>>{{14, ZNSTBN_CLICKED}}));
    // The notice says only that the bar was clicked; the frame has to ask which item it was. 4 is
    // the page number of the second participant.
    EXPECT_EQ(SendMessage(bar, ZNSTB_GETCLICKED, 0, 0), 4);
    const auto heard = zntest::Recorded(WM_COMMAND);
    // lParam has the 16-bit layout here: its low word holds the lower 16 bits of the bar's handle.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(heard[0].lParam)), HandleValue(bar) & 0xFFFF);

    // The participant who left: the items beyond are deleted from the end.
    for (int i = 5; i >= 3; --i) EXPECT_EQ(SendMessage(bar, ZNSTB_DELETEITEM, i, 0), 1);
    EXPECT_EQ(SendMessage(bar, ZNSTB_GETCOUNT, 0, 0), 3);
    // The clicked item 4 was among those deleted, so the bar must forget it and not answer an
    // index past the end.
    EXPECT_EQ(SendMessage(bar, ZNSTB_GETCLICKED, 0, 0), -1);
    DestroyWindow(frame);
  });
}

TEST_F(ZnTest, InHelpModeTheBarsAskForHelpInsteadOfActing) {
  RunTask([] {
    HWND frame = zntest::MakeParent();
    HWND status = ZnCreateStatusBar(frame, 13, ZNSTB_STATUS);
    HWND attendees = ZnCreateStatusBar(frame, 14, ZNSTB_ATTENDEE);
    SendMessage(status, ZNSTB_LAYOUT, 0, MAKELPARAM(600, 400));
    SendMessage(attendees, ZNSTB_LAYOUT, 0, MAKELPARAM(600, 400));
    AddParticipant(attendees, 0, "Ada Lovelace", "2");
    // An I-beam and not the usual arrow, so that the cursor check below can tell the help cursor
    // from the ordinary one.
    HCURSOR help = LoadCursor(nullptr, IDC_IBEAM);
    EXPECT_EQ(SendMessage(status, ZN_HELPMODE, 1, static_cast<LPARAM>(HandleValue(help))), 1);
    EXPECT_EQ(SendMessage(attendees, ZN_HELPMODE, 1, static_cast<LPARAM>(HandleValue(help))), 1);
    zntest::Recorded().clear();
    zntest::ClickAt(status, 5, 5);
    zntest::ClickAt(attendees, 20, 8);
    EXPECT_EQ(zntest::Notifications(), (std::vector<std::pair<int, int>>{{13, ZNSTBN_HELP}, {14, ZNSTBN_HELP}}));
    // The click landed on the bar but was not kept as a clicked item, so the frame cannot take a
    // request for help for a choice.
    EXPECT_EQ(SendMessage(attendees, ZNSTB_GETCLICKED, 0, 0), -1);
    // The help cursor shows over the bar.
    user::SimulateMouseMove(zntest::ScreenOf(status, 30, 5));
    user::PumpMessages();
    EXPECT_EQ(GetCursor(), help);

    EXPECT_EQ(SendMessage(attendees, ZN_HELPMODE, 0, 0), 1);
    zntest::Recorded().clear();
    zntest::ClickAt(attendees, 20, 8);
    // The same point as before now gives a plain click. Only the attendee bar was switched back;
    // each bar keeps its own mode.
    EXPECT_EQ(zntest::Notifications(), (std::vector<std::pair<int, int>>{{14, ZNSTBN_CLICKED}}));
    DestroyWindow(frame);
  });
}

}  // namespace
