// Painting: update regions, the order of WM_PAINT and WM_ERASEBKGND, and
// what reaches the screen.
#include "usertest.h"

namespace {

using usertest::MakeWindow;
using usertest::TheLog;
using usertest::UserTest;

// Adds classes with a background brush of their own to the fixture and remembers their names, so
// that TearDown can remove them.
class PaintTest : public UserTest {
 protected:
  // By now the test's task has ended and taken its windows with it. That matters because a class
  // that still has a window cannot be unregistered.
  void TearDown() override {
    for (const char* name : registered_) EXPECT_TRUE(UnregisterClass(name, nullptr));
    UserTest::TearDown();
  }
  // Keeps the name pointer and not a copy, so pass a string literal or another string that lives
  // until TearDown. The name is stored only once registration has succeeded; a failed ASSERT
  // returns from this helper alone, not from the test.
  void RegisterBrushed(const char* name, HBRUSH brush, UINT style = 0) {
    WNDCLASS wc;
    wc.lpfnWndProc = usertest::RecordingProc;
    wc.lpszClassName = name;
    wc.hbrBackground = brush;
    wc.style = style;
    ASSERT_NE(RegisterClass(&wc), 0);
    registered_.push_back(name);
  }

 private:
  std::vector<const char*> registered_;
};

void Pump() { user::PumpMessages(); }

// Bounding box of the update region in client coordinates. It starts at -1 so that a call which
// writes nothing cannot pass for the empty box 0,0,0,0. FALSE keeps the query from sending
// WM_ERASEBKGND.
RECT UpdateBox(HWND hwnd) {
  RECT rc{-1, -1, -1, -1};
  GetUpdateRect(hwnd, &rc, FALSE);
  return rc;
}

TEST_F(PaintTest, ParentsPaintBeforeChildrenAndEraseInsideBeginPaint) {
  std::vector<std::pair<HWND, BOOL>> painted;
  // Takes WM_PAINT over completely: returning 0 keeps DefWindowProc from painting as well. Other
  // messages get no answer and go on to the default processing.
  usertest::SetHandler([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    // fErase is read after BeginPaint, when it says whether the background is still left for the
    // painter to erase.
    painted.emplace_back(hwnd, ps.fErase);
    EndPaint(hwnd, &ps);
    return 0;
  });
  RunTask([&] {
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 200, 200);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, parent);
    TheLog().Name(parent, "parent");
    TheLog().Name(child, "child");
    Pump();
    EXPECT_TRUE(painted.empty()) << "nothing to paint while hidden";
    ShowWindow(parent, SW_SHOW);
    // Drops what ShowWindow sent, leaving the painting messages that the pump delivers.
    TheLog().Clear();
    Pump();
    const auto p = std::to_string(WM_PAINT);
    const auto e = std::to_string(WM_ERASEBKGND);
    // Each WM_ERASEBKGND follows the WM_PAINT of the same window because BeginPaint sends it. The
    // parent finishes both before its child starts, so it cannot paint over the child afterwards.
    EXPECT_EQ(TheLog().Trace({WM_PAINT, WM_ERASEBKGND}),
              (std::vector<std::string>{"parent:" + p, "parent:" + e, "child:" + p, "child:" + e}));
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_TRUE(painted[0].second) << "no class brush: the window must erase itself";
    TheLog().Clear();
    Pump();
    EXPECT_TRUE(TheLog().Entries().empty()) << "validated by BeginPaint";
  });
}

TEST_F(PaintTest, UpdateRegionAccumulatesAndValidates) {
  RECT paintRect{};
  usertest::SetHandler([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    paintRect = ps.rcPaint;
    EndPaint(hwnd, &ps);
    return 0;
  });
  RunTask([&] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Gets the first paint out of the way, so that the region below starts empty.
    Pump();
    EXPECT_EQ(UpdateBox(w), (RECT{0, 0, 0, 0}));
    const RECT a{10, 10, 20, 20};
    const RECT b{50, 60, 70, 80};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    // The smallest box around both rectangles: left and top come from a, right and bottom from b.
    EXPECT_EQ(UpdateBox(w), (RECT{10, 10, 70, 80}));
    ValidateRect(w, &a);
    // Taking a away leaves exactly b. This works only if the region keeps its separate parts;
    // subtracting a from the joint box would leave that box as large as before.
    EXPECT_EQ(UpdateBox(w), b);
    const RECT outside{90, 90, 300, 300};
    InvalidateRect(w, &outside, FALSE);
    // The new rectangle is cut from 90..300 to 90..100 on both axes and then joined with b, so
    // left and top stay 50 and 60.
    EXPECT_EQ(UpdateBox(w), (RECT{50, 60, 100, 100})) << "cut to the client area";
    TheLog().Clear();
    Pump();
    EXPECT_EQ(paintRect, (RECT{50, 60, 100, 100}));
    EXPECT_TRUE(TheLog().Messages(w, {WM_ERASEBKGND}).empty()) << "no erase was asked for";

    InvalidateRect(w, nullptr, TRUE);
    // With TRUE, GetUpdateRect sends the pending WM_ERASEBKGND itself, so the BeginPaint that
    // follows must not send another.
    EXPECT_TRUE(GetUpdateRect(w, nullptr, TRUE));
    EXPECT_EQ(TheLog().Messages(w, {WM_ERASEBKGND}).size(), 1u) << "GetUpdateRect erased";
    Pump();
    EXPECT_EQ(TheLog().Messages(w, {WM_ERASEBKGND}).size(), 1u) << "and only once";

    ValidateRect(w, nullptr);
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, TRUE);
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << "a hidden window has no update region";
  });
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnce) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w);
    TheLog().Clear();
    EXPECT_TRUE(UpdateWindow(w));
    // No message loop runs here: UpdateWindow calls the procedures directly, first the window and
    // then its child.
    EXPECT_EQ(TheLog().Messages(nullptr, {WM_PAINT}), (std::vector<UINT>{WM_PAINT, WM_PAINT}));
    EXPECT_EQ(TheLog().Entries().back().hwnd, child);
    MSG msg;
    // Both windows were validated while painting, so no WM_PAINT is left to be found.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    TheLog().Clear();
    UpdateWindow(w);
    EXPECT_TRUE(TheLog().Entries().empty()) << "nothing to update";
  });
}

TEST_F(PaintTest, ChildrenShareTheInvalidationUnlessTheParentClipsThem) {
  RunTask([] {
    // Both elements of the list must have the same type, hence DWORD{0} and not a plain 0.
    for (DWORD clip : {DWORD{0}, WS_CLIPCHILDREN}) {
      HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE | clip, 0, 0, 200, 200);
      HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 50, 50, 50, parent);
      Pump();
      const RECT r{0, 0, 60, 60};
      InvalidateRect(parent, &r, TRUE);
      // The same box in both rounds. With WS_CLIPCHILDREN the child's corner is cut out of the
      // region, but the box around the remaining L shape is still r.
      EXPECT_EQ(UpdateBox(parent), r);
      // The child starts at 50,50 and the rectangle ends at 60,60, so they share 10 by 10 pixels,
      // which is 0,0 to 10,10 in the child's own coordinates.
      const RECT expected = clip ? RECT{0, 0, 0, 0} : RECT{0, 0, 10, 10};
      EXPECT_EQ(UpdateBox(child), expected);
      // The next round places its windows at the same spot and should not find these in the way.
      DestroyWindow(parent);
    }
  });
}

TEST_F(PaintTest, HidingOrShrinkingUncoversWhatLiesBelow) {
  RunTask([] {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200);
    HWND below = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent);
    // Created last and so on top. It overlaps the other child from 50,50 to 100,100.
    HWND above = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, parent);
    Pump();
    ShowWindow(above, SW_HIDE);
    EXPECT_EQ(UpdateBox(parent), (RECT{50, 50, 150, 150}));
    // Only the shared part was hidden, so only that is painted again, not the whole child.
    EXPECT_EQ(UpdateBox(below), (RECT{50, 50, 100, 100}));
    Pump();
    ShowWindow(above, SW_SHOW);
    EXPECT_EQ(UpdateBox(above), (RECT{0, 0, 100, 100})) << "shown: all of it";
    EXPECT_EQ(UpdateBox(parent), (RECT{0, 0, 0, 0}));
    Pump();
    MoveWindow(above, 50, 50, 60, 100, TRUE);
    EXPECT_EQ(UpdateBox(parent), (RECT{50, 50, 150, 150}));
    EXPECT_EQ(UpdateBox(above), (RECT{0, 0, 0, 0})) << "shrunk in place: nothing new to paint";
  });
}

TEST_F(PaintTest, GrowingPaintsTheNewStripOrAllUnderRedrawStyles) {
  RegisterBrushed("Redraw", nullptr, CS_HREDRAW | CS_VREDRAW);
  RunTask([] {
    HWND plain = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND redraw = CreateWindow("Redraw", "", WS_POPUP | WS_VISIBLE, 300, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
    Pump();
    MoveWindow(plain, 0, 0, 150, 100, TRUE);
    MoveWindow(redraw, 300, 0, 150, 120, TRUE);
    // Without the redraw styles the old 100 columns keep their pixels, and only columns 100 to 149
    // are new.
    EXPECT_EQ(UpdateBox(plain), (RECT{100, 0, 150, 100}));
    // The class asks for a full repaint when the width or the height changes, and here both do.
    EXPECT_EQ(UpdateBox(redraw), (RECT{0, 0, 150, 120}));
    Pump();
    MoveWindow(plain, 10, 0, 150, 100, TRUE);
    EXPECT_EQ(UpdateBox(plain), (RECT{0, 0, 150, 100})) << "moved: painted again in full";
  });
}

TEST_F(PaintTest, TheClassBrushErasesAndWindowDCsKeepToTheirWindow) {
  // The test owns these brushes. The classes only refer to them, so they are deleted after
  // RunTask, when no window can erase with them any more.
  const HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
  const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  ASSERT_NE(green, nullptr);
  RegisterBrushed("Green", green);
  RegisterBrushed("Red", red);
  // A system colour index plus one may stand in for a brush handle. The added one keeps index 0
  // apart from a null brush.
  RegisterBrushed("SysColour", HandleFrom<HBRUSH>(COLOR_HIGHLIGHT + 1));
  // Starts as TRUE, so the later check for FALSE passes only if the handler really ran.
  BOOL erasedFlag = TRUE;
  usertest::SetHandler([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    EXPECT_NE(BeginPaint(hwnd, &ps), nullptr);
    erasedFlag = ps.fErase;
    EndPaint(hwnd, &ps);
    return 0;
  });
  RunTask([&] {
    // The parent's corner is at 400,300 and the child sits 20 pixels inside it, so the child
    // covers 420..470 by 320..370 on the screen. The probes below rely on this: 430,330 is in the
    // child and 405,305 in the parent.
    HWND parent = CreateWindow("Green", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 400, 300, 200,
                               200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(CreateWindow("Red", "", WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, parent, nullptr,
                           nullptr, nullptr),
              nullptr);
    Pump();
    EXPECT_FALSE(erasedFlag) << "the class brush erased";
    HDC dc = GetDC(parent);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 128, 0));
    // The point 30,30 belongs to the child, which WS_CLIPCHILDREN cuts out of this DC, so GetPixel
    // has nothing to read.
    EXPECT_EQ(GetPixel(dc, 30, 30), CLR_INVALID) << "the parent's DC leaves out its child";
    ReleaseDC(parent, dc);
    dc = GetDC(nullptr);
    EXPECT_EQ(GetPixel(dc, 430, 330), RGB(255, 0, 0));
    ReleaseDC(nullptr, dc);

    // The parent clips its child: painting the parent again leaves the
    // child's pixels alone.
    SetClassWord(parent, GCW_HBRBACKGROUND, static_cast<WORD>(HandleValue(blue)));
    // TRUE asks for an erase, and that is what brings in the new class brush. With FALSE the old
    // green would stay.
    InvalidateRect(parent, nullptr, TRUE);
    Pump();
    dc = GetDC(nullptr);
    EXPECT_EQ(GetPixel(dc, 405, 305), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 430, 330), RGB(255, 0, 0));
    ReleaseDC(nullptr, dc);

    HWND sys = CreateWindow("SysColour", "", WS_POPUP | WS_VISIBLE, 0, 600, 50, 50, nullptr,
                            nullptr, nullptr, nullptr);
    Pump();
    dc = GetDC(sys);
    EXPECT_EQ(GetPixel(dc, 1, 1), GetSysColor(COLOR_HIGHLIGHT));
    ReleaseDC(sys, dc);
  });
  DeleteObject(green);
  DeleteObject(red);
  DeleteObject(blue);
}

}  // namespace
