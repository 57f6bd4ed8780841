// Spirals: the split between the panes, the page windows laid out around
// it, the outer spirals, and what the user's drags and clicks tell the frame.
#include "zntest.h"

namespace {

using zntest::ZnTest;
using Codes = std::vector<std::pair<int, int>>;

LPARAM Ptr(const void* p) { return reinterpret_cast<LPARAM>(p); }
LPARAM Window(HWND hwnd) { return static_cast<LPARAM>(HandleValue(hwnd)); }

// Both corners are mapped from the screen into the parent's client area, the coordinates in which
// the frame gives the pane rectangles.
RECT InParent(HWND hwnd) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  POINT tl{rc.left, rc.top};
  POINT br{rc.right, rc.bottom};
  ScreenToClient(GetParent(hwnd), &tl);
  ScreenToClient(GetParent(hwnd), &br);
  return {tl.x, tl.y, br.x, br.y};
}

// The other three windows are children of the frame, so destroying the frame at the end of a test
// takes them along.
struct Panes {
  HWND frame, spiral, pub, priv;
};

// The page windows start as 10 by 10 squares and get their real places only when a test sends
// ZNSP_LAYOUT. The spiral's control id 15 is what its notifications carry later. The wParam of
// ZNSP_SETLABEL switches the label on or off.
Panes MakePanes() {
  Panes p{};
  p.frame = zntest::MakeParent(700, 500);
  p.pub = CreateWindow(zntest::kParentClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, p.frame, nullptr, nullptr, nullptr);
  p.priv = CreateWindow(zntest::kParentClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, p.frame, nullptr, nullptr, nullptr);
  p.spiral = ZnCreateSpiral(p.frame, 15);
  SendMessage(p.spiral, ZNSP_SETUP, 0, 0);
  SendMessage(p.spiral, ZNSP_SETPUBLIC, 0, Window(p.pub));
  SendMessage(p.spiral, ZNSP_SETPRIVATE, 0, Window(p.priv));
  SendMessage(p.spiral, ZNSP_SETLABEL, 1, Ptr("Private"));
  return p;
}

constexpr RECT kPanes{36, 23, 600, 440};

TEST_F(ZnTest, TheSpiralLaysOutBothPageWindowsAroundTheSplit) {
  RunTask([] {
    Panes p = MakePanes();
    ASSERT_NE(p.spiral, nullptr);
    // Before the first layout there is no split to tell: the low word is 0 and the high word
    // 0xFFFF.
    EXPECT_EQ(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0), static_cast<LRESULT>(MAKELONG(0, 0xFFFF)));
    EXPECT_EQ(SendMessage(p.spiral, ZNSP_LAYOUT, 0, Ptr(&kPanes)), 1);
    const int band = ZNSP_GAP + ZNSP_TITLE;
    // The first layout shares out the height that the band leaves. With a band of 21, for example,
    // the split would be (23 + 440 - 21) / 2 = 221, with 198 pixels for each pane.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0))), (23 + 440 - band) / 2);

    struct Case {
      int asked, split;
      bool closed;
    };
    // The split is held between the top of the panes, 23, and the place where the band just fits
    // above the bottom, 440 - band; there the private pane has no height left and counts as
    // closed. 300 comes last because the checks after the loop go on from it.
    const Case cases[] = {{200, 200, false}, {440, 440 - band, true}, {0, 23, false}, {23, 23, false}, {300, 300, false}};
    for (const Case& c : cases) {
      EXPECT_EQ(SendMessage(p.spiral, ZNSP_SETSPLIT, static_cast<WPARAM>(c.asked), 0), 1);
      const auto got = static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0));
      EXPECT_EQ(LOWORD(got), c.split) << c.asked;
      // The high word is the distance from the split to the bottom of the panes, band included: a
      // split at 200 gives 240.
      EXPECT_EQ(HIWORD(got), 440 - c.split) << c.asked;
      EXPECT_EQ(SendMessage(p.spiral, ZNSP_PRIVATECLOSED, 0, 0) != 0, c.closed) << c.asked;
      EXPECT_EQ(InParent(p.pub), (RECT{36, 23, 600, c.split})) << c.asked;
      EXPECT_EQ(InParent(p.spiral), (RECT{36, c.split, 600, c.split + band})) << c.asked;
      // The public page, the band and the private page follow each other without a hole. A closed
      // private pane has no height, so its rectangle is not looked at.
      if (!c.closed) EXPECT_EQ(InParent(p.priv), (RECT{36, c.split + band, 600, 440})) << c.asked;
    }
    // Without the label the gap alone parts the panes.
    EXPECT_EQ(SendMessage(p.spiral, ZNSP_SETLABEL, 0, Ptr("Private")), 1);
    // The split itself stays at 300; only the private page moves up, by the height of the title.
    EXPECT_EQ(InParent(p.priv).top, 300 + ZNSP_GAP);
    // The frame's layout: a new pane rectangle, the split kept from the bottom.
    const auto before = static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0));
    const RECT smaller{36, 23, 500, 400};
    SendMessage(p.spiral, ZNSP_LAYOUT, 0, Ptr(&smaller));
    // Keeping the high word keeps the height of the lower part: 440 - 300 = 140 before, so the new
    // split is 400 - 140 = 260 and the high word is 140 again.
    SendMessage(p.spiral, ZNSP_SETSPLIT, static_cast<WPARAM>(400 - HIWORD(before)), 0);
    EXPECT_EQ(HIWORD(static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0))), HIWORD(before));
    EXPECT_EQ(SendMessage(p.spiral, ZNSP_SETSPLIT, static_cast<WPARAM>(-1), 0), 1);  // the middle
    // The label is off by now, so only the gap is taken from the height before it is halved.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0))), (23 + 400 - ZNSP_GAP) / 2);

    // What it cannot take.
    EXPECT_EQ(SendMessage(p.spiral, ZNSP_LAYOUT, 0, 0), 0);
    EXPECT_EQ(SendMessage(p.spiral, ZNSP_SETPUBLIC, 0, 0x7777), 0);
    EXPECT_EQ(SendMessage(p.spiral, ZNSP_GETWIDTH, 0, 0), 0);
    EXPECT_EQ(SendMessage(p.spiral, 0x40E, 0, 0), 0);
    // The public page still ends at the 500 of the last good layout, so the refused layout moved
    // nothing.
    EXPECT_EQ(InParent(p.pub).right, 500);
    DestroyWindow(p.frame);
  });
}

TEST_F(ZnTest, OuterSpiralsTakeTheirPlaceAndAnswerTheirWidth) {
  RunTask([] {
    HWND frame = zntest::MakeParent();
    HWND outer = ZnCreateSpiral(frame, 22);
    // This set-up message, in place of ZNSP_SETUP, makes the window an outer spiral. From then on
    // ZNSP_LAYOUT wants 1 in wParam, and with 0 it is refused below.
    EXPECT_EQ(SendMessage(outer, ZNSP_SETUPOUTER, 0, 0), 1);
    EXPECT_EQ(SendMessage(outer, ZNSP_GETWIDTH, 0, 0), ZNSP_OUTERWIDTH);
    const RECT place{36, 22, 52, 203};
    EXPECT_EQ(SendMessage(outer, ZNSP_LAYOUT, 1, Ptr(&place)), 1);
    EXPECT_EQ(InParent(outer), place);
    EXPECT_TRUE(IsWindowVisible(outer));
    const RECT empty{};
    // An empty rectangle is a valid request and answers 1: it hides the spiral.
    EXPECT_EQ(SendMessage(outer, ZNSP_LAYOUT, 1, Ptr(&empty)), 1);
    EXPECT_FALSE(IsWindowVisible(outer));
    // The binding's own messages are not an outer spiral's.
    for (UINT msg : {ZNSP_SETSPLIT, ZNSP_GETSPLIT, ZNSP_SETLABEL, ZNSP_PRIVATECLOSED})
      EXPECT_EQ(SendMessage(outer, msg, 100, Ptr("x")), 0) << msg;
    EXPECT_EQ(SendMessage(outer, ZNSP_LAYOUT, 0, Ptr(&place)), 0);
    EXPECT_EQ(SendMessage(outer, ZNSP_SETPUBLIC, 0, Window(frame)), 0);
    DestroyWindow(frame);
  });
}

TEST_F(ZnTest, DraggingTheSpiralMovesTheSplitAndItsButtonOpensOrClosesThePrivatePane) {
  RunTask([this] {
    Panes p = MakePanes();
    SendMessage(p.spiral, ZNSP_LAYOUT, 0, Ptr(&kPanes));
    SendMessage(p.spiral, ZNSP_SETSPLIT, 200, 0);
    zntest::Recorded().clear();
    // The spiral is taken 2 pixels below its top, at y 202 of the frame, and let go at 252. The
    // split moves by the same 50 pixels to 250, not to the mouse's own y, so the grip under the
    // mouse is kept.
    user::SimulateMouseMove(zntest::ScreenOf(p.spiral, 100, 2));
    user::SimulateButton(VK_LBUTTON, true);
    // The press has to be handled before the mouse moves, or there would be no drag for the move
    // to belong to.
    user::PumpMessages();
    user::SimulateMouseMove(zntest::ScreenOf(p.frame, 100, 252));
    user::PumpMessages();
    user::SimulateButton(VK_LBUTTON, false);
    user::PumpMessages();
    // The whole drag gives a single notice, with no click beside it.
    EXPECT_EQ(zntest::Notifications(), (Codes{{15, ZNSPN_MOVED}}));
    EXPECT_EQ(LOWORD(static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0))), 250);
    EXPECT_EQ(InParent(p.pub).bottom, 250);

    clock_.Advance(1000);
    zntest::Recorded().clear();
    zntest::ClickAt(p.spiral, 100, 2);  // a press without a move
    RECT button{};
    ASSERT_TRUE(ZnSpiralButtonRect(p.spiral, &button));
    clock_.Advance(1000);
    // The same press and release gives another code on the button than beside it. Neither moves
    // the split, which is still at 250 afterwards: the spiral tells the frame, and the opening or
    // closing is not done here.
    zntest::ClickAt(p.spiral, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    EXPECT_EQ(zntest::Notifications(), (Codes{{15, ZNSPN_CLICKED}, {15, ZNSPN_OPENCLOSE}}));
    EXPECT_EQ(LOWORD(static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0))), 250);

    // In help mode the binding and the outer spirals ask for help.
    HWND outer = ZnCreateSpiral(p.frame, 21);
    SendMessage(outer, ZNSP_SETUPOUTER, 0, 0);
    const RECT place{10, 30, 26, 200};
    SendMessage(outer, ZNSP_LAYOUT, 1, Ptr(&place));
    const LPARAM cursor = static_cast<LPARAM>(HandleValue(LoadCursor(nullptr, IDC_ARROW)));
    SendMessage(p.spiral, ZN_HELPMODE, 1, cursor);
    SendMessage(outer, ZN_HELPMODE, 1, cursor);
    clock_.Advance(1000);
    zntest::Recorded().clear();
    zntest::ClickAt(p.spiral, 100, 2);
    zntest::ClickAt(outer, 5, 50);
    // The spot that gave ZNSPN_CLICKED before now gives the help code, and the outer spiral
    // answers under its own id, 21.
    EXPECT_EQ(zntest::Notifications(), (Codes{{15, ZNSPN_HELP}, {21, ZNSPN_HELP}}));
    EXPECT_EQ(LOWORD(static_cast<DWORD>(SendMessage(p.spiral, ZNSP_GETSPLIT, 0, 0))), 250);
    DestroyWindow(p.frame);
  });
}

}  // namespace
