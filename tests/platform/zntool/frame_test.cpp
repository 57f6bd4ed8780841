// Every tool window in one frame, laid out as the main frame lays them
// out: the picture for a reviewer, and help mode across all of them.
#include <cstdio>
#include <filesystem>

#include "platform/lister/lister.h"
#include "platform/zntool/draw3d.h"
#include "tests/common/pictures.h"
#include "tests/common/zntool_frame.h"
#include "zntest.h"

namespace {

using zntest::ZnTest;
using Codes = std::vector<std::pair<int, int>>;

// GetWindowRect answers in screen coordinates. Only the top left corner is mapped into the
// parent's client area, and the width and height are added back: a window at (136,123)-(236,143)
// on the screen, under a parent whose client area starts at (100,100), gives {36,23,136,43}.
RECT InParent(HWND hwnd) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  POINT tl{rc.left, rc.top};
  ScreenToClient(GetParent(hwnd), &tl);
  return {tl.x, tl.y, tl.x + rc.right - rc.left, tl.y + rc.bottom - rc.top};
}

TEST_F(ZnTest, TheTestFrameLaysOutEveryBarAndIsSavedAsAPicture) {
  RunTask([] {
    zntoolframe::TestFrame f(800, 600);
    // A failed ASSERT returns from the lambda alone, which is enough here: the rest of the task
    // would work on a null frame.
    ASSERT_NE(f.frame(), nullptr);
    f.FillLikeAMeeting();
    RECT client{};
    GetClientRect(f.frame(), &client);
    // The bars along the edges, the tab column at the right, the panes between.
    EXPECT_EQ(InParent(f.status).bottom, client.bottom);
    EXPECT_EQ(InParent(f.attendees).top, 0);
    EXPECT_EQ(InParent(f.annotation).left, 0);
    // The tab column is 24 pixels wide and touches the right edge, so a client area 784 wide puts
    // its left side at 760.
    EXPECT_EQ(InParent(f.publicTabs).left, client.right - 24);
    EXPECT_EQ(InParent(f.publicPage).left, f.panes.left);
    // The split is the low word of the answer, a y in the frame's client coordinates. The high
    // word holds the distance to the bottom of the panes and is dropped here.
    const int split = LOWORD(static_cast<DWORD>(SendMessage(f.spiral, ZNSP_GETSPLIT, 0, 0)));
    EXPECT_EQ(InParent(f.publicPage).bottom, split);
    // The private side starts one gap below the split. A labelled spiral would add ZNSP_TITLE to
    // that distance.
    EXPECT_EQ(InParent(f.privateTabs).top, split + ZNSP_GAP);
    EXPECT_EQ(InParent(f.publicOuter).right, f.panes.left);
    EXPECT_LT(split, f.panes.bottom);

    const std::filesystem::path dir(MD_ARTIFACTS);
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "zntool_frame.png").string();
    ASSERT_TRUE(f.SavePng(png));
    RECT window{};
    GetWindowRect(f.frame(), &window);
    // The picture holds the whole window with its borders, so it is measured against GetWindowRect
    // and not the client area. Both sides are text of the form "width height".
    EXPECT_EQ(mdtest::PictureSize(png), std::to_string(window.right - window.left) + " " + std::to_string(window.bottom - window.top));

    // A few pixels of the picture: the teal between the windows, the grey
    // bars, the white pages.
    HDC screen = GetDC(nullptr);
    // The pixels are read from the screen and not from the saved file, so each client point is
    // turned into a screen point first and the frame must be in view at this moment.
    const auto pixel = [&](int x, int y) {
      const POINT pt = zntest::ScreenOf(f.frame(), x, y);
      return GetPixel(screen, pt.x, pt.y);
    };
    EXPECT_EQ(pixel(f.panes.left + 40, f.panes.top - 2), RGB(0, 128, 128));
    EXPECT_EQ(pixel(client.right - 4, client.bottom - 4), RGB(192, 192, 192));
    // Ten pixels in from the right edge of the panes and ten above the split is the lower right
    // corner of the public page.
    EXPECT_EQ(pixel(f.panes.right - 10, split - 10), RGB(255, 255, 255));
    ReleaseDC(nullptr, screen);
  });
}

// A thumbnail as the notebook draws one: a small white page with lines.
HBITMAP Thumbnail(int lines) {
  HDC screen = GetDC(nullptr);
  // The bitmap is made for the screen DC, not the memory DC: a new memory DC holds a monochrome
  // bitmap, and one made to match it would lose the blue lines.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kListerThumbWidth, kListerThumbHeight);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bitmap);
  zntool::FillSolid(mem, RECT{0, 0, kListerThumbWidth, kListerThumbHeight}, RGB(255, 255, 255));
  for (int i = 0; i < lines; ++i) zntool::Line(mem, 10, 10 + 8 * i, 80 - 7 * i, 10 + 8 * i, RGB(0, 0, 255));
  // The bitmap has to leave the DC before it is handed out, since a bitmap can be selected into
  // only one DC at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

TEST_F(ZnTest, TheTestFrameWithThePageListerIsSavedAsAPicture) {
  RunTask([] {
    // Declared before the frame so that it is destroyed after it: the frame's message handler
    // holds a reference to this list.
    std::vector<LPARAM> asked;
    zntoolframe::TestFrame f(900, 640, [](HWND frame) { return CreatePageListerWindow(frame, 560, 120); });
    ASSERT_NE(f.pageLister, nullptr);
    // The frame answers the pane's requests for thumbnails.
    f.onMessage = [&](HWND, UINT msg, WPARAM code, LPARAM page) -> std::optional<LRESULT> {
      if (msg != LN_NOTIFY) return std::nullopt;
      if (code == LN_NEEDTHUMBNAIL) {
        asked.push_back(page);
        // Posted and not sent, so the lister gets the picture from the queue after its own request
        // has returned. The page number serves both as the count of lines and as the lParam that
        // names the page.
        PostMessage(f.pageLister, LM_SETTHUMBNAIL, static_cast<WPARAM>(HandleValue(Thumbnail(static_cast<int>(page)))),
                    page);
      }
      return 0;
    };
    f.FillLikeAMeeting();
    DWORD before = 0;
    // Each record names the page it follows, so the pairs run (1,0), (2,1) up to (5,4); 0 stands
    // before the first page.
    for (DWORD page = 1; page <= 5; ++page) {
      const ListerRecord record = MakeListerRecord(page, before);
      EXPECT_EQ(SendMessage(f.pageLister, LM_ADDPAGE, 0, ListerRecordParam(record)) != 0, true) << page;
      before = page;
    }
    ShowWindow(f.pageLister, SW_SHOWNA);
    // Requests and posted thumbnails both travel while messages are pumped, so the check and the
    // picture have to come after this.
    user::PumpMessages();
    EXPECT_FALSE(asked.empty());

    const std::filesystem::path dir(MD_ARTIFACTS);
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "zntool_frame_lister.png").string();
    ASSERT_TRUE(f.SavePng(png));
    RECT window{};
    GetWindowRect(f.frame(), &window);
    EXPECT_EQ(mdtest::PictureSize(png), std::to_string(window.right - window.left) + " " + std::to_string(window.bottom - window.top));
  });
}

TEST_F(ZnTest, HelpModeReachesAllNineToolWindowsAndEachAsksForItsHelp) {
  RunTask([this] {
    zntoolframe::TestFrame f(800, 600);
    f.FillLikeAMeeting();
    HCURSOR help = LoadCursor(nullptr, IDC_IBEAM);
    const HWND all[] = {f.annotation, f.data, f.publicTabs, f.privateTabs, f.status,
                        f.attendees, f.spiral, f.publicOuter, f.privateOuter};
    for (HWND w : all) EXPECT_EQ(SendMessage(w, ZN_HELPMODE, 1, static_cast<LPARAM>(HandleValue(help))), 1);
    user::PumpMessages();
    // What the windows said while they were filled and switched over must not count: the list
    // below is compared exactly.
    f.heard.clear();
    // A click inside each (away from the data toolbox, which floats over them).
    const HWND clicked[] = {f.annotation, f.publicTabs, f.privateTabs, f.status,
                            f.attendees, f.spiral, f.publicOuter, f.privateOuter};
    for (HWND w : clicked) {
      // A second passes on the test clock before each click, so that two clicks in a row are not
      // taken for a double click.
      clock_.Advance(1000);
      RECT rc{};
      GetClientRect(w, &rc);
      zntest::ClickAt(w, 4, rc.bottom - 4);
    }
    // One pair of control id and code for each click, in the order of the clicks. An ordinary
    // click notice beside a help notice would make the lists differ.
    EXPECT_EQ(f.heard, (Codes{{12, ZNBXN_TOOLHELP}, {11, ZNTBN_HELP}, {23, ZNTBN_HELP}, {13, ZNSTBN_HELP},
                              {14, ZNSTBN_HELP}, {15, ZNSPN_HELP}, {22, ZNSPN_HELP}, {21, ZNSPN_HELP}}));
    for (HWND w : all) EXPECT_EQ(SendMessage(w, ZN_HELPMODE, 0, 0), 1);
    f.heard.clear();
    clock_.Advance(1000);
    RECT tab{};
    // The first tab of a bar that asked for help a moment ago now reports a plain click, which
    // shows that the mode was really left.
    ASSERT_TRUE(ZnTabBarTabRect(f.publicTabs, 0, &tab));
    zntest::ClickAt(f.publicTabs, tab.left + 4, tab.bottom - 4);
    EXPECT_EQ(f.heard, (Codes{{11, ZNTBN_CLICKED}}));
  });
}

}  // namespace
