/*
 * Tests a pair of scroll axes bound to one window, where each knows the other because showing one
 * bar takes room from its partner. Setting the extents through one axis updates both. The tests
 * feed content sizes, positions and scroll codes, then compare the axes' answers with the window's
 * own style bits, range and thumb position, so the two cannot drift apart unnoticed.
 */
#include "notebook/base/scrollax.h"

#include <gtest/gtest.h>

#include "platform/user/user.h"

namespace {

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProc(hwnd, msg, wParam, lParam); }

// A window of 300 x 200 with the two axes bound to it, line step 10.
class Axes : public ::testing::Test {
 protected:
  Axes() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = "ScrollAxisTest";
    // The fixture is built anew for each test, and the class still exists after the first, so the
    // result is ignored.
    static_cast<void>(RegisterClass(&wc));
    hwnd = CreateWindow("ScrollAxisTest", "", WS_OVERLAPPED | WS_HSCROLL | WS_VSCROLL, 0, 0, 300, 200, nullptr,
                        nullptr, nullptr, nullptr);
    // Each axis gets the other's address, so horz is given vert before vert itself is initialised.
    horz.Init(hwnd, SB_HORZ, 10, &vert);
    vert.Init(hwnd, SB_VERT, 10, &horz);
  }
  // The window goes first; the axes are members and are destroyed after this body, when the handle
  // is no longer valid.
  ~Axes() override { DestroyWindow(hwnd); }
  bool BarStyle(int bar) const {
    return (GetWindowLong(hwnd, GWL_STYLE) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
  }

  HWND hwnd = nullptr;
  CScrollAxis horz;
  CScrollAxis vert;
};

// The window is created with both bar styles, so binding has to remove them.
TEST_F(Axes, BindingTakesTheWindowSizeAndHidesTheBars) {
  EXPECT_EQ(horz.WindowExtent(), 300);
  EXPECT_EQ(vert.WindowExtent(), 200);
  EXPECT_FALSE(horz.IsShown());
  EXPECT_FALSE(BarStyle(SB_HORZ));
  EXPECT_FALSE(BarStyle(SB_VERT));
}

// The range is the larger of content minus window and the current position: 500 in a window of 200
// gives 300, and content of 100 at position 40 gives 40. A range alone does not show a bar: with
// both shown before, 301 in 300 gives 1, yet the horizontal bar goes when the height exceeds 200
// by just a bar's thickness. One more pixel of height keeps both.
TEST_F(Axes, ExtentsDecideWhichBarIsShown) {
  const int thick = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    const char* name;
    bool bothShownBefore;
    POINT content, position;
    bool horzShown, vertShown;
    int horzRange, vertRange;
  } cases[] = {
      {"fits", false, {300, 200}, {0, 0}, false, false, 0, 0},
      {"taller", false, {300, 500}, {0, 0}, false, true, 0, 300},
      {"wider by one pixel from hidden bars", false, {301, 500}, {0, 0}, true, true, 1, 300},
      {"one pixel wider, the other bar only there for this one", true, {301, 200 + thick}, {0, 0}, false, true, 1,
       thick},
      {"one pixel wider, the other bar needed anyway", true, {301, 201 + thick}, {0, 0}, true, true, 1, thick + 1},
      {"an origin beyond the extent: the range reaches it", false, {100, 100}, {0, 40}, false, true, 0, 40},
      {"a scrolled bar stays although the content fits", true, {300, 200}, {0, 10}, false, true, 0, 10},
  };
  for (const Case& c : cases) {
    // Hiding both resets what the previous case left, since the outcome depends on which bars are
    // shown beforehand.
    horz.Hide();
    vert.Hide();
    if (c.bothShownBefore) {
      horz.SetExtents(POINT{900, 900}, POINT{0, 0}, POINT{300, 200});
      ASSERT_TRUE(horz.IsShown() && vert.IsShown()) << c.name;
    }
    // Called on the horizontal axis only; the checks on the vertical one show that it passes the
    // values on.
    horz.SetExtents(c.content, c.position, POINT{300, 200});
    EXPECT_EQ(horz.IsShown() != FALSE, c.horzShown) << c.name;
    EXPECT_EQ(vert.IsShown() != FALSE, c.vertShown) << c.name;
    EXPECT_EQ(horz.Range(), c.horzRange) << c.name;
    EXPECT_EQ(vert.Range(), c.vertRange) << c.name;
    EXPECT_EQ(BarStyle(SB_HORZ), c.horzShown) << c.name;
    EXPECT_EQ(BarStyle(SB_VERT), c.vertShown) << c.name;
    EXPECT_EQ(vert.Position(), c.position.y) << c.name;
    if (c.vertShown) {
      EXPECT_EQ(vert.Thickness(), thick) << c.name;
      // Start values that no range has, so outputs left unfilled would fail the comparison.
      int lo = -1, hi = -1;
      GetScrollRange(hwnd, SB_VERT, &lo, &hi);
      EXPECT_EQ(hi, c.vertRange) << c.name;
      EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), c.position.y) << c.name;
    }
  }
}

// The distance is what was really moved, cut off at both ends of the range: a step of 10 from 100
// gives 5, and a thumb at 500 from 10 gives 95. A page is half the range in whole numbers, 105 / 2
// = 52, so page up from 60 ends at 8. In each row the start plus the distance is the position
// afterwards.
TEST_F(Axes, ScrollCodesGiveTheirDistances) {
  // Range 105 along y: content 305 in a window of 200.
  struct Case {
    const char* name;
    int start;
    UINT code;
    int thumb;
    int distance;
    int after;
  } cases[] = {
      {"line down", 0, SB_LINEDOWN, 0, 10, 10},
      {"the last line step is shorter", 100, SB_LINEDOWN, 0, 5, 105},
      {"line down at the end", 105, SB_LINEDOWN, 0, 0, 105},
      {"line up", 30, SB_LINEUP, 0, -10, 20},
      {"line up near the top", 4, SB_LINEUP, 0, -4, 0},
      {"page down is half the range", 0, SB_PAGEDOWN, 0, 52, 52},
      {"page down near the end", 90, SB_PAGEDOWN, 0, 15, 105},
      {"page up", 60, SB_PAGEUP, 0, -52, 8},
      {"page up near the top", 20, SB_PAGEUP, 0, -20, 0},
      {"thumb position", 10, SB_THUMBPOSITION, 70, 60, 70},
      {"thumb beyond the range stops there", 10, SB_THUMBPOSITION, 500, 95, 105},
      {"thumb tracking moves nothing", 10, SB_THUMBTRACK, 70, 0, 10},
      {"top", 40, SB_TOP, 0, -40, 0},
      {"bottom", 40, SB_BOTTOM, 0, 65, 105},
      {"end of scroll", 40, SB_ENDSCROLL, 0, 0, 40},
      {"an unknown code", 40, 9, 0, 0, 40},
  };
  for (const Case& c : cases) {
    // Sets the start position again for each row, so no case depends on the one before.
    horz.SetExtents(POINT{100, 305}, POINT{0, c.start}, POINT{300, 200});
    ASSERT_EQ(vert.Range(), 105) << c.name;
    EXPECT_EQ(vert.Scroll(c.code, c.thumb), c.distance) << c.name;
    EXPECT_EQ(vert.Position(), c.after) << c.name;
    // The thumb drawn by the window has to follow the axis.
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), c.after) << c.name;
  }
}

// A bar can be shown just because the position is not 0. Once SB_TOP has brought it back,
// SB_ENDSCROLL decides anew: content of 305 still needs the bar, content of 150 does not.
TEST_F(Axes, EndOfScrollHidesABarThatIsNoLongerNeeded) {
  horz.SetExtents(POINT{100, 305}, POINT{0, 20}, POINT{300, 200});
  EXPECT_EQ(vert.Scroll(SB_TOP, 0), -20);
  EXPECT_EQ(vert.Scroll(SB_ENDSCROLL, 0), 0);
  EXPECT_TRUE(vert.IsShown()) << "the content is still taller than the window";
  horz.SetExtents(POINT{100, 150}, POINT{0, 20}, POINT{300, 200});
  ASSERT_TRUE(vert.IsShown()) << "kept for its position";
  EXPECT_EQ(vert.Scroll(SB_TOP, 0), -20);
  EXPECT_EQ(vert.Scroll(SB_ENDSCROLL, 0), 0);
  EXPECT_FALSE(vert.IsShown());
  EXPECT_FALSE(BarStyle(SB_VERT));
}

TEST_F(Axes, HideAndDestructionHideTheBar) {
  horz.SetExtents(POINT{900, 900}, POINT{30, 30}, POINT{300, 200});
  ASSERT_TRUE(horz.IsShown());
  horz.Hide();
  EXPECT_FALSE(horz.IsShown());
  // Hiding also drops the position, here from 30 to 0.
  EXPECT_EQ(horz.Position(), 0);
  EXPECT_FALSE(BarStyle(SB_HORZ));
  {
    CScrollAxis local;
    // An axis works without a partner. This one drives the same vertical bar as the fixture's
    // vert, and the inner block ends its life while the window still exists.
    local.Init(hwnd, SB_VERT, 10, nullptr);
    local.SetExtents(POINT{0, 900}, POINT{0, 0}, POINT{0, 200});
    ASSERT_TRUE(BarStyle(SB_VERT));
  }
  EXPECT_FALSE(BarStyle(SB_VERT)) << "the destructor hides the bar of a live window";
}

}  // namespace
