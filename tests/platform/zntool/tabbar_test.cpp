// Tab bars: page count and current tab by message, and what clicks on the
// tabs tell the frame.
#include "zntest.h"

namespace {

using zntest::ZnTest;
using Codes = std::vector<std::pair<int, int>>;

// The bar's child id, 11, is the first half of each notification pair the tests expect. The height
// decides how many tabs fit in view.
HWND MakeBar(HWND frame, int height = 300) {
  HWND bar = ZnCreateTabBar(frame, 11);
  if (bar != nullptr) MoveWindow(bar, 600, 0, 24, height, TRUE);
  return bar;
}

// Asks the bar for the tab's rectangle, so clicks follow its own layout. A tab that has none fails
// the expectation and names itself, but the test goes on.
POINT Middle(HWND bar, int tab) {
  RECT rc{};
  EXPECT_TRUE(ZnTabBarTabRect(bar, tab, &rc)) << tab;
  return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

TEST_F(ZnTest, TabClicksChooseATabAndTheNewPageTabAsksForAPage) {
  RunTask([this] {
    HWND frame = zntest::MakeParent();
    HWND bar = MakeBar(frame);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessage(bar, ZNTB_SETCOUNT, 0, 0), 1);  // the frame's set-up
    EXPECT_EQ(SendMessage(bar, ZNTB_SETCURRENT, 0, 0), 1);
    EXPECT_EQ(SendMessage(bar, ZNTB_SETCOUNT, 4, 0), 1);
    EXPECT_EQ(SendMessage(bar, ZNTB_SETCURRENT, 1, 0), 1);
    EXPECT_EQ(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0), 1);  // nothing chosen yet: the current one

    // Drops what set-up caused, so the comparison sees the click alone.
    zntest::Recorded().clear();
    const POINT third = Middle(bar, 2);
    zntest::ClickAt(bar, third.x, third.y);
    EXPECT_EQ(zntest::Notifications(), (Codes{{11, ZNTBN_CLICKED}}));
    EXPECT_EQ(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0), 2);

    // A double click: the click, then code 2.
    clock_.Advance(1000);
    zntest::Recorded().clear();
    const POINT first = Middle(bar, 0);
    zntest::DoubleClickAt(bar, first.x, first.y);
    EXPECT_EQ(zntest::Notifications(), (Codes{{11, ZNTBN_CLICKED}, {11, ZNTBN_DBLCLK}}));
    EXPECT_EQ(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0), 0);

    // Time moves on so that this press cannot pair with the earlier ones as a double click.
    clock_.Advance(1000);
    zntest::Recorded().clear();
    const POINT add = Middle(bar, ZNTB_NEWPAGETAB);
    zntest::ClickAt(bar, add.x, add.y);
    EXPECT_EQ(zntest::Notifications(), (Codes{{11, ZNTBN_NEWPAGE}}));
    // The new-page tab only asks: the chosen tab is still 0, from the double click.
    EXPECT_EQ(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0), 0);

    // Help mode: any click asks for help.
    SendMessage(bar, ZN_HELPMODE, 1, static_cast<LPARAM>(HandleValue(LoadCursor(nullptr, IDC_ARROW))));
    clock_.Advance(1000);
    zntest::Recorded().clear();
    zntest::ClickAt(bar, third.x, third.y);
    EXPECT_EQ(zntest::Notifications(), (Codes{{11, ZNTBN_HELP}}));
    // The click on tab 2 brought help instead of a choice, so 0 stays chosen.
    EXPECT_EQ(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0), 0);
    // UnregisterClass fails while a window of the class exists, and TearDown expects it to
    // succeed, so the body destroys its frame.
    DestroyWindow(frame);
  });
}

TEST_F(ZnTest, ATabBarRefusesTabsItDoesNotHaveAndKeepsTheCurrentOneInView) {
  RunTask([] {
    HWND frame = zntest::MakeParent();
    HWND bar = MakeBar(frame, 140);  // room for four tabs and the new-page tab
    SendMessage(bar, ZNTB_SETCOUNT, 3, 0);
    SendMessage(bar, ZNTB_SETCURRENT, 2, 0);
    // Three tabs are numbered 0 to 2, so 3 is just past the end, and -1 becomes a huge WPARAM.
    // Refusals answer 0 and leave tab 2 current.
    EXPECT_EQ(SendMessage(bar, ZNTB_SETCURRENT, 3, 0), 0);
    EXPECT_EQ(SendMessage(bar, ZNTB_SETCURRENT, static_cast<WPARAM>(-1), 0), 0);
    EXPECT_EQ(SendMessage(bar, ZNTB_SETCOUNT, 40000, 0), 0);
    EXPECT_EQ(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0), 2);

    RECT rc{};
    SendMessage(bar, ZNTB_SETCOUNT, 30, 0);
    SendMessage(bar, ZNTB_SETCURRENT, 20, 0);
    EXPECT_TRUE(ZnTabBarTabRect(bar, 20, &rc));
    // Making tab 20 current scrolled tab 0 out of view, and a tab out of view has no rectangle.
    EXPECT_FALSE(ZnTabBarTabRect(bar, 0, &rc));
    EXPECT_TRUE(ZnTabBarTabRect(bar, ZNTB_NEWPAGETAB, &rc));
    // Fewer pages than the current tab: the last page becomes current.
    SendMessage(bar, ZNTB_SETCOUNT, 2, 0);
    // Two pages leave tabs 0 and 1, so current tab 20 drops to 1. The view scrolls back as well,
    // since tab 0 has a rectangle again.
    EXPECT_EQ(SendMessage(bar, ZNTB_GETCHOSEN, 0, 0), 1);
    EXPECT_TRUE(ZnTabBarTabRect(bar, 0, &rc));
    EXPECT_FALSE(ZnTabBarTabRect(bar, 2, &rc));
    DestroyWindow(frame);
  });
}

}  // namespace
