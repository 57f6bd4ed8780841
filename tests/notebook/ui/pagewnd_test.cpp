// The page window's painting: the backing bitmap against a fresh drawing
// of the page, and what each repaint draws, counted through the drawing
// calls of the annotations.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/display.h"
#include "platform/kernel/gmem.h"
#include "platform/user/user.h"

#include "notebook/base/memmgr.h"
#include "notebook/model/drawann.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/pagewnd.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

// One drawing call of an annotation: 'D' Draw, 'R' Redraw, with the
// clipping rectangle (page coordinates) when one was given.
struct Call {
  // Counts from 1 in page order, so shapes[1] in the tests below is logged as 2.
  int id;
  char kind;
  // False when the caller passed no clip. The rectangle below is then all zeros and Describe
  // leaves it out.
  bool clipped;
  RECT clip;
};

// A filled rectangle that logs its drawing calls.
class CountingRect : public CCRECTANNOTATION {
 public:
  // The log is borrowed: it belongs to the fixture and has to outlive the annotation, which writes
  // to it at each drawing call.
  CountingRect(int id, RECT r, COLORREF c, std::vector<Call>* log)
      : CCRECTANNOTATION(POINT{r.left, r.top}, 0, 0, c, 1, R2_COPYPEN, 1), m_id(id), m_log(log) {
    // SetBounds takes the last pixel inside the shape, hence the minus 1. {30,30,50,50} is passed
    // as (30,30) and (49,49), and the logged overlaps show 50 as the right edge again.
    SetBounds(POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1});
  }
  int Draw(HDC hdc, const RECT* clip) override {
    // The clip is copied into the log because the pointer is the caller's and need not stay valid
    // after the call.
    if (!m_inRedraw) m_log->push_back(Call{m_id, 'D', clip != nullptr, clip != nullptr ? *clip : RECT{}});
    return CCRECTANNOTATION::Draw(hdc, clip);
  }
  int Redraw(HDC hdc, HDC hdc2, WORD keep, const RECT* clip) override {
    m_log->push_back(Call{m_id, 'R', clip != nullptr, clip != nullptr ? *clip : RECT{}});
    // Set around the base class's call, so that a Draw made from inside it is not logged as well
    // and one redraw stays one 'R' entry.
    m_inRedraw = true;
    const int r = CCRECTANNOTATION::Redraw(hdc, hdc2, keep, clip);
    m_inRedraw = false;
    return r;
  }

 private:
  int m_id;
  std::vector<Call>* m_log;
  bool m_inRedraw = false;
};

// A file that cannot be opened reads as an empty string, so two missing files would compare equal.
// ExpectFaithful therefore asserts both saves first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard error is joined to the output because ImageMagick's compare writes its count there. If
// the shell cannot be started, the result is empty.
std::string Sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// The page drawn afresh, annotation by annotation and unclipped, into a
// bitmap of the window's client size in the screen's format.
HBITMAP FreshDrawing(CPageWnd& w) {
  // The caller owns the bitmap returned and has to delete it.
  const SIZE size = w.ClientSize();
  CClientDC screen(nullptr);
  // Made from the screen's DC, not from the memory DC: a new memory DC holds a monochrome bitmap,
  // and a bitmap compatible with it would be monochrome too.
  HBITMAP bmp = CreateCompatibleBitmap(screen.GetSafeHdc(), size.cx, size.cy);
  CMemDC mem(screen.GetSafeHdc());
  {
    // The inner block takes the bitmap out of the DC again before it is returned, since a bitmap
    // can be selected into just one DC at a time.
    CSelectedObject selected(mem.GetSafeHdc(), bmp);
    // Has to come before the origin is shifted, because it fills from (0,0) in pixels of the
    // bitmap.
    PatBlt(mem.GetSafeHdc(), 0, 0, size.cx, size.cy, WHITENESS);
    const POINT o = w.ScrollOrigin();
    // Page point o now falls on pixel (0,0): scrolled down by 30, page row 30 is drawn in row 0,
    // as in the window.
    SetWindowOrgEx(mem.GetSafeHdc(), o.x, o.y, nullptr);
    CCPAGE* page = w.GetPage();
    for (int i = 0; page != nullptr && i < page->GetCount(); ++i) {
      CCANNOTATION* a = page->GetAt(i);
      if (a->isA() != kCCANNOTATION) a->Draw(mem.GetSafeHdc(), nullptr);
    }
  }
  return bmp;
}

// The number of pixels that are not white.
int Inked(HBITMAP bmp, SIZE size) {
  // Looks at every second pixel of every second row, a quarter of them all. That is enough to tell
  // a blank bitmap from a drawn one, which is its use here, but it is no exact count.
  CMemDC mem(nullptr);
  CSelectedObject selected(mem.GetSafeHdc(), bmp);
  int n = 0;
  for (int y = 0; y < size.cy; y += 2)
    for (int x = 0; x < size.cx; x += 2) n += GetPixel(mem.GetSafeHdc(), x, y) != RGB(255, 255, 255) ? 1 : 0;
  return n;
}

class PageWindowTest : public Notebook {
 protected:
  // Compares the window's backing bitmap with a fresh drawing, as PNG
  // files; ImageMagick counts the differing pixels for the message.
  void ExpectFaithful(CPageWnd& w, const std::string& step) {
    // A failed assertion here ends this helper and not the calling test, which goes on to its next
    // step.
    ASSERT_NE(w.BackingBitmap(), nullptr) << step;
    const std::string base = (dir.path() / ("step" + std::to_string(m_step++))).string();
    HBITMAP fresh = FreshDrawing(w);
    ASSERT_TRUE(gdi::SaveBitmapPNG(w.BackingBitmap(), (base + "-backing.png").c_str())) << step;
    ASSERT_TRUE(gdi::SaveBitmapPNG(fresh, (base + "-fresh.png").c_str())) << step;
    // Two blank bitmaps would match too, so the fresh one must show some ink for the comparison to
    // mean anything.
    EXPECT_GT(Inked(fresh, w.ClientSize()), 0) << step << ": the comparison must see something";
    DeleteObject(fresh);
    // The files are compared byte for byte. This works because both bitmaps have the screen's
    // format and go through the same PNG writer.
    if (ReadFile(base + "-backing.png") != ReadFile(base + "-fresh.png")) {
      ADD_FAILURE() << step << ": the backing bitmap differs from a fresh drawing in "
                    << Sh("compare -metric AE '" + base + "-backing.png' '" + base + "-fresh.png' null:")
                    << " pixels";
    }
  }

  // Places the public pane at a known size inside the frame.
  static void SizePane(CPageWnd& w, int cx, int cy) {
    MoveWindow(w.m_hWnd, 0, 0, cx, cy, TRUE);
    static_cast<void>(user::PumpMessages());
  }

  // EnsurePage answers 0 when the window has a page afterwards. A failure is recorded but does not
  // stop the test here, so callers check the result for null.
  static CCPAGE* PublicPage(CMainFrame& frame) {
    CPageWnd& w = frame.PageWindow(0);
    EXPECT_EQ(w.EnsurePage(), 0);
    return w.GetPage();
  }

  // Adds an annotation to the public meeting's current page and lets the
  // frame repaint it from the notice.
  static CCANNOTATION* Add(CMainFrame& frame, std::unique_ptr<CCANNOTATION> a) {
    // The plain pointer is taken before release() empties the unique_ptr. From then on the object
    // manager has the annotation, and callers just borrow it.
    CCANNOTATION* p = a.get();
    EXPECT_NE(frame.ObjectManager()->AddAnnotation(a.release(), FALSE), 0);
    static_cast<void>(user::PumpMessages());
    frame.PageWindow(0).RedrawAnnotation(p);
    return p;
  }

  // Makes n points counting the start, with small wobbles so that the line is not straight. From
  // (10,200) with steps 6 and 4 the next points are (17,202), (25,206) and (31,208).
  static std::unique_ptr<CCANNOTATION> Stroke(POINT start, int n, int dx, int dy, COLORREF c, WORD width) {
    auto s = std::make_unique<CCDRAWANNOTATION>(start, 1, 0, 1, c, width, R2_COPYPEN);
    POINT p = start;
    for (int i = 1; i < n; ++i) {
      p = POINT{p.x + dx + (i % 3), p.y + dy - (i % 2) * 2};
      s->AddPoint(p);
    }
    return s;
  }

  static std::unique_ptr<CCANNOTATION> Shape(RECT r, COLORREF c, WORD width, WORD filled) {
    auto s = std::make_unique<CCRECTANNOTATION>(POINT{r.left, r.top}, 0, 0, c, width, R2_COPYPEN, filled);
    // The corners are passed as they are, without the minus 1 of CountingRect, so the right and
    // bottom values belong to the shape.
    s->SetBounds(POINT{r.left, r.top}, POINT{r.right, r.bottom});
    return s;
  }

  // Takes one program run through additions, scrolling, resizing, a move and a deletion, comparing
  // after each step. The steps build on each other, so a fault in an early one can show again in
  // later ones.
  void Faithful(const kernel::DisplayModel& model) {
    const kernel::DisplayModel saved = kernel::GetDisplayModel();
    // The display is set before the program starts, so the window and its bitmap are made for this
    // model from the beginning.
    ASSERT_TRUE(kernel::SetDisplayModel(model));
    Started([&](CNotebookApp&, CMainFrame& frame) {
      CPageWnd& w = frame.PageWindow(0);
      SizePane(w, 320, 240);
      ASSERT_NE(PublicPage(frame), nullptr);
      Add(frame, Shape(RECT{20, 20, 200, 120}, RGB(0, 128, 0), 3, 1));
      CCANNOTATION* moved = Add(frame, Shape(RECT{150, 60, 260, 400}, RGB(200, 30, 30), 5, 0));
      Add(frame, Stroke(POINT{10, 200}, 60, 6, 4, RGB(0, 0, 128), 3));
      // This stroke and the shapes that reach down to 400 and 520 go beyond the 320 x 240 pane,
      // which gives both scroll bars something to do.
      CCANNOTATION* gone = Add(frame, Stroke(POINT{300, 10}, 80, 2, 7, RGB(120, 0, 120), 7));
      Add(frame, Shape(RECT{40, 420, 500, 520}, RGB(0, 0, 255), 1, 1));
      ExpectFaithful(w, "after the additions");
      for (int i = 0; i < 3; ++i) w.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
      EXPECT_EQ(w.ScrollOrigin().y, 30);
      ExpectFaithful(w, "three lines down");
      w.SendMessage(WM_HSCROLL, SB_PAGEDOWN, 0);
      EXPECT_GT(w.ScrollOrigin().x, 0);
      ExpectFaithful(w, "a page right");
      // The scroll code goes in wParam and the thumb's position, 200, in the low word of lParam.
      w.SendMessage(WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(200, 0));
      ExpectFaithful(w, "the thumb let go further down");
      SizePane(w, 360, 300);
      ExpectFaithful(w, "grown while scrolled");
      SizePane(w, 250, 180);
      ExpectFaithful(w, "shrunk");
      // The move changes the annotation alone; the redraw has to clear its old place in the bitmap
      // as well as draw the new one.
      moved->MoveTo(POINT{100, 100});
      w.RedrawAnnotation(moved);
      ExpectFaithful(w, "an annotation moved");
      ASSERT_NE(frame.ObjectManager()->DeleteAnnotation(gone, FALSE, 0), 0);
      // Nothing asks for a redraw here: once the messages are handled, the deletion must have
      // reached the bitmap by itself.
      static_cast<void>(user::PumpMessages());
      ExpectFaithful(w, "an annotation deleted");
      w.SendMessage(WM_VSCROLL, SB_TOP, 0);
      w.SendMessage(WM_HSCROLL, SB_TOP, 0);
      ExpectFaithful(w, "back at the top");
      SizePane(w, 400, 330);
      ExpectFaithful(w, "grown at the origin");
    });
    // Reached even when an assertion inside the lambda fails, since that leaves just the lambda.
    // Later tests therefore get the old display back.
    ASSERT_TRUE(kernel::SetDisplayModel(saved));
  }

  int m_step = 0;
};

TEST_F(PageWindowTest, TheBackingBitmapEqualsAFreshDrawingOnTheTrueColourDisplay) {
  Faithful(kernel::DisplayModel{});
}

TEST_F(PageWindowTest, TheBackingBitmapEqualsAFreshDrawingOnThePaletteDisplay) {
  Faithful(kernel::DisplayModel{1024, 768, 8, 256, 96});
}


// ---------------------------------------------------------------- counted painting

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// "W" in an expected log stands for the client width (the vertical bar
// takes its part of the 320 pixels).
std::string Expect(std::string text, const CPageWnd& w) {
  const std::string width = std::to_string(w.ClientSize().cx);
  // The search goes on from the same position, which is enough because the digits put in contain
  // no further W.
  for (std::size_t i = text.find('W'); i != std::string::npos; i = text.find('W', i)) text.replace(i, 1, width);
  return text;
}

// Writes the calls in the order they were made, such as "R2(0,0,300,240) D3 ". Each entry ends
// with a space, so the expected strings have to end with one too.
std::string Describe(const std::vector<Call>& log) {
  std::string out;
  for (const Call& c : log) {
    out += std::string(1, c.kind) + std::to_string(c.id);
    if (c.clipped)
      out += "(" + std::to_string(c.clip.left) + "," + std::to_string(c.clip.top) + "," + std::to_string(c.clip.right) +
             "," + std::to_string(c.clip.bottom) + ")";
    out += " ";
  }
  return out;
}

// A 320 x 240 public pane holding counting rectangles, in page order:
// 1 under 2, 2, 3 above 2, 4 apart, 5 a tall one that reaches below the
// window.
class CountedPaint : public PageWindowTest {
 protected:
  // Starts the program, sizes the pane, adds the five shapes and then empties the log, so that the
  // body sees its own drawing calls and not those of the set-up.
  void Run(const std::function<void(CMainFrame&, CPageWnd&)>& body) {
    Started([&](CNotebookApp&, CMainFrame& frame) {
      CPageWnd& w = frame.PageWindow(0);
      SizePane(w, 320, 240);
      ASSERT_NE(PublicPage(frame), nullptr);
      // The red part tells the shapes apart in ScreenPixel checks: 40 times the index, so number 2
      // has 40, number 3 has 80 and number 5 has 160.
      const RECT rects[] = {{30, 30, 50, 50}, {10, 10, 60, 60}, {40, 40, 100, 100}, {200, 10, 250, 50}, {0, 150, 300, 1200}};
      for (int i = 0; i < 5; ++i) shapes.push_back(static_cast<CountingRect*>(
                                      Add(frame, std::make_unique<CountingRect>(i + 1, rects[i], RGB(40 * i, 0, 200), &log))));
      static_cast<void>(user::PumpMessages());
      log.clear();
      body(frame, w);
    });
  }
  // UpdateWindow has the paint handled before it returns, so the log can be read directly
  // afterwards.
  static void Repaint(CPageWnd& w) {
    InvalidateRect(w.m_hWnd, nullptr, TRUE);
    UpdateWindow(w.m_hWnd);
  }
  // Reads what is on the screen in client coordinates, not what the backing bitmap holds.
  static COLORREF ScreenPixel(CPageWnd& w, int x, int y) {
    CClientDC dc(w.m_hWnd);
    return GetPixel(dc.GetSafeHdc(), x, y);
  }
  // Without a bitmap the window paints the page itself.
  void ExpectNoCrashOnPaint(CPageWnd& w) {
    log.clear();
    Repaint(w);
    EXPECT_FALSE(log.empty());
  }
  std::vector<Call> log;
  // Borrowed from the page. A test that calls Run more than once has to clear this list first, or
  // the pointers of the earlier run stay at its front.
  std::vector<CountingRect*> shapes;
};

TEST_F(CountedPaint, APaintOnlyCopiesFromTheBackingBitmap) {
  Run([&](CMainFrame&, CPageWnd& w) {
    Repaint(w);
    EXPECT_EQ(Describe(log), "");
    // (20,20) lies in number 2 alone, (90,90) in number 3 alone, and (150,100) in none, as number
    // 5 starts at row 150.
    EXPECT_EQ(ScreenPixel(w, 20, 20), RGB(40, 0, 200)) << "the screen shows the bitmap";
    EXPECT_EQ(ScreenPixel(w, 90, 90), RGB(80, 0, 200));
    EXPECT_EQ(ScreenPixel(w, 150, 100), RGB(255, 255, 255));
  });
}

TEST_F(CountedPaint, ARedrawnAnnotationBringsBackOnlyTheLaterOnesOverItClippedToTheOverlap) {
  Run([&](CMainFrame&, CPageWnd& w) {
    w.RedrawAnnotation(shapes[1]);
    EXPECT_EQ(Describe(log), Expect("R2(0,0,W,240) D3(40,40,60,60) ", w)) << "1 lies under it, 4 and 5 apart";
    log.clear();
    w.RedrawAnnotation(shapes[3]);
    EXPECT_EQ(Describe(log), Expect("R4(0,0,W,240) ", w));
    log.clear();
    w.RedrawAnnotation(nullptr);
    // Number 1 covers 30 to 50 both ways. Number 2 encloses that area, so its clip is the whole of
    // it; number 3 starts at 40, which leaves 40 to 50. Neither draws outside the area of number
    // 1.
    EXPECT_EQ(Describe(log), Expect("R1(0,0,W,240) D2(30,30,50,50) D3(40,40,50,50) ", w)) << "none: the page's first";
    log.clear();
    Repaint(w);
    EXPECT_EQ(Describe(log), "");
  });
}

TEST_F(CountedPaint, APausedWindowPaintsNothingAndRefreshesOnceWhenTheLastBitGoes) {
  Run([&](CMainFrame& frame, CPageWnd& w) {
    // Suspend tells whether the window was paused before the call: not at the first bit, but at
    // the second.
    EXPECT_FALSE(w.Suspend(kSuspendTracking));
    EXPECT_TRUE(w.Suspend(kSuspendHidden)) << "a bit was set before";
    Repaint(w);
    // This call and the three requests around it draw nothing while paused. They leave one owed
    // refresh between them, not a queue of separate ones.
    w.RedrawAll();
    w.RedrawAnnotation(shapes[2]);
    w.UpdateScrollBars();
    EXPECT_EQ(Describe(log), "");
    EXPECT_TRUE(w.IsRefreshDeferred());
    EXPECT_FALSE(w.Resume(kSuspendTracking, FALSE)) << "bit 4 remains";
    EXPECT_EQ(Describe(log), "");
    EXPECT_TRUE(w.Resume(kSuspendHidden, FALSE));
    // Numbers 1 to 4 lie wholly inside the window and are drawn without a clip. Number 5 runs down
    // to 1200 and is clipped at 240.
    EXPECT_EQ(Describe(log), Expect("D1 D2 D3 D4 D5(0,0,W,240) ", w)) << "one refresh of the whole area";
    EXPECT_FALSE(w.IsRefreshDeferred());
    log.clear();
    EXPECT_TRUE(w.Resume(kSuspendHidden, FALSE));
    EXPECT_EQ(Describe(log), "") << "nothing owed";
    EXPECT_TRUE(w.Resume(0, TRUE));
    EXPECT_EQ(Describe(log), Expect("D1 D2 D3 D4 D5(0,0,W,240) ", w)) << "forced";
    CPageWnd& priv = frame.PageWindow(1);
    EXPECT_FALSE(priv.Suspend(kSuspendTracking));
    EXPECT_FALSE(priv.TestFlags(0xFFFF)) << "the private pane never pauses";
  });
}

TEST_F(CountedPaint, MinimisingKeepsTheBitmapAndRestoringTheSizeOnlyEndsThePause) {
  Run([&](CMainFrame&, CPageWnd& w) {
    const HBITMAP before = w.BackingBitmap();
    // Minimising reports a size of 0 x 0. Taking that as a real size would throw away a bitmap
    // that is needed again at the restore.
    w.SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(w.TestFlags(kSuspendMinimized));
    EXPECT_EQ(w.BackingBitmap(), before);
    // The size is the one the bitmap already has, so the same handle stays and no annotation is
    // drawn again.
    w.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w.ClientSize().cx, w.ClientSize().cy));
    EXPECT_FALSE(w.TestFlags(kSuspendMinimized));
    EXPECT_EQ(w.BackingBitmap(), before);
    EXPECT_EQ(Describe(log), "");
  });
}

TEST_F(CountedPaint, AShownPageThatIsNoLongerCurrentIsNotPainted) {
  Run([&](CMainFrame& frame, CPageWnd& w) {
    CCPAGE* shown = w.GetPage();
    auto other = std::make_unique<CCPAGE>();
    ASSERT_NE(frame.ObjectManager()->AddPage(other.release(), FALSE, nullptr, -1), 0);
    ASSERT_NE(frame.ObjectManager()->CurrentPage(FALSE), shown);
    // Puts the old page back into the window although the object manager now has the new one as
    // current.
    w.SetPage(shown);
    // Drops any area still waiting to be painted, so the mark set next can be lost only through
    // the Repaint under test.
    ValidateRect(w.m_hWnd, nullptr);
    // A colour that neither the shapes nor the white background use, so finding it again shows
    // that no paint reached the pixel.
    const COLORREF mark = RGB(1, 2, 3);
    {
      CClientDC dc(w.m_hWnd);
      SetPixel(dc.GetSafeHdc(), 5, 5, mark);
    }
    Repaint(w);
    EXPECT_EQ(ScreenPixel(w, 5, 5), mark) << "nothing was painted";
  });
}

// A scroll shifts the image and draws only the strip that came into view,
// unless NoInplaceScroll is 1 or the distance covers the window.
TEST_F(CountedPaint, AScrollDrawsOnlyTheStripThatCameIntoView) {
  // With the origin at 10 the strip is rows 240 to 250, where number 5 alone lies. A page down
  // goes 480, half of 1200 - 240, which is more than the window's 240 rows, so all of 480 to 720
  // is drawn.
  struct Case {
    const char* name;
    const char* noInplace;
    UINT code;
    const char* drawn;
    int origin;
  } cases[] = {
      {"a line down shifts", "0", SB_LINEDOWN, "D5(0,240,W,250) ", 10},
      {"2 behaves as 0", "2", SB_LINEDOWN, "D5(0,240,W,250) ", 10},
      {"1 redraws all", "1", SB_LINEDOWN, "D1 D2 D3 D4 D5(0,10,W,250) ", 10},
      {"half the range is more than the window", "0", SB_PAGEDOWN, "D5(0,480,W,720) ", 480},
  };
  for (const Case& c : cases) {
    // The key is set before Run because each case starts the program anew; the log and the shapes
    // of the previous case are dropped for the same reason.
    SetKey("NoInplaceScroll", c.noInplace);
    log.clear();
    shapes.clear();
    Run([&](CMainFrame&, CPageWnd& w) {
      ASSERT_TRUE(w.Axis(SB_VERT).IsShown()) << c.name;
      EXPECT_EQ(w.SendMessage(WM_VSCROLL, c.code, 0), c.origin) << c.name << ": the result is the distance";
      EXPECT_EQ(w.ScrollOrigin().y, c.origin) << c.name;
      EXPECT_EQ(Describe(log), Expect(c.drawn, w)) << c.name;
      log.clear();
      Repaint(w);
      EXPECT_EQ(Describe(log), "") << c.name;
      // Row 239 of the window is page row 249 after a line and 719 after a page, both inside
      // number 5.
      EXPECT_EQ(ScreenPixel(w, 5, 239), RGB(160, 0, 200)) << c.name << ": the tall one shows at the bottom";
      ExpectFaithful(w, c.name);
    });
  }
}

TEST_F(CountedPaint, ReleaseLevelFiveDropsTheBitmapAndLevelZeroBringsItBackWhenItFits) {
  Run([&](CMainFrame&, CPageWnd& w) {
    MmRunReleaseHandlers(5);
    EXPECT_EQ(w.BackingBitmap(), nullptr);
    EXPECT_FALSE(w.HasBacking());
    Repaint(w);
    EXPECT_EQ(Describe(log), Expect("D1 D2 D3 D4 D5(0,0,W,240) ", w)) << "painted directly";
    EXPECT_EQ(ScreenPixel(w, 20, 20), RGB(40, 0, 200));
    const std::uint64_t limit = kernel::GlobalMemoryLimit();
    // Leaves 4096 bytes free, far less than a colour bitmap of this window takes, so the estimate
    // must refuse it.
    kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 4096);
    EXPECT_FALSE(w.BackingFits());
    MmRunReleaseHandlers(0);
    // Level 0 does not build the bitmap itself. It leaves a mark, and the next use that finds
    // enough memory does the work.
    EXPECT_EQ(w.BackingState() & kBackEnablePending, kBackEnablePending);
    log.clear();
    w.RedrawAll();
    EXPECT_EQ(w.BackingBitmap(), nullptr) << "the estimate does not fit";
    // The old limit goes back before the second RedrawAll, the one that is expected to build the
    // bitmap.
    kernel::SetGlobalMemoryLimit(limit);
    EXPECT_TRUE(w.BackingFits());
    w.RedrawAll();
    EXPECT_NE(w.BackingBitmap(), nullptr) << "back at the first use";
    EXPECT_EQ(w.BackingState() & (kBackEnablePending | kBackEnabled), kBackEnabled);
    ExpectFaithful(w, "back");
  });
}

TEST_F(CountedPaint, OnlyAMonochromeBitmapShows754AndTheFailedFlagRebuildsAtAnEqualSize) {
  Run([&](CMainFrame&, CPageWnd& w) {
    const std::uint64_t limit = kernel::GlobalMemoryLimit();
    // Room for a monochrome bitmap of 360 x 300, not for one of 24 bits.
    kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 64 * 1024);
    SizePane(w, 360, 300);
    kernel::SetGlobalMemoryLimit(limit);
    EXPECT_EQ(CountBoxes("Insufficient memory for current screen size, resolution and number of colors."), 1);
    EXPECT_TRUE(w.BackingFailed());
    BITMAP bm{};
    ASSERT_NE(GetObject(w.BackingBitmap(), sizeof bm, &bm), 0);
    EXPECT_EQ(bm.bmBitsPixel * bm.bmPlanes, 1);
    // An unchanged size normally leaves the bitmap alone; the failed flag is what makes this
    // message build it again, now with enough memory.
    w.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(360, 300));
    EXPECT_FALSE(w.BackingFailed()) << "an equal size rebuilds after a failure";
    ASSERT_NE(GetObject(w.BackingBitmap(), sizeof bm, &bm), 0);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // The count is still 1, from the first failure: the rebuild has not shown a second box.
    EXPECT_EQ(CountBoxes("Insufficient memory"), 1);
    ExpectFaithful(w, "rebuilt");
  });
}

TEST_F(CountedPaint, DirectVideoPaintsTheAnnotationsAndDrawPageRectDoesNothing) {
  SetKey("DirectVideoDisplay", "1");
  Run([&](CMainFrame&, CPageWnd& w) {
    EXPECT_EQ(w.BackingBitmap(), nullptr);
    EXPECT_FALSE(w.HasBacking());
    const RECT part{0, 0, 55, 55};
    InvalidateRect(w.m_hWnd, &part, TRUE);
    UpdateWindow(w.m_hWnd);
    // The part is 55 x 55. Number 1 ends at 50 and is drawn whole, numbers 2 and 3 cross the edge
    // and are clipped, and numbers 4 and 5 lie outside.
    EXPECT_EQ(Describe(log), "D1 D2(0,0,55,55) D3(0,0,55,55) ") << "each clipped unless wholly inside";
    EXPECT_EQ(ScreenPixel(w, 20, 20), RGB(40, 0, 200));
    log.clear();
    w.DrawPageRect(&part, TRUE, nullptr);
    EXPECT_EQ(Describe(log), "");
    w.RedrawAnnotation(shapes[3]);
    EXPECT_EQ(Describe(log), Expect("R4(0,0,W,240) D4 ", w)) << "to the screen, and its invalidated area painted again";
  });
}

// While the offscreen DC is lent, requests are kept as pending bits. ReleaseOffscreenDC carries
// them out and clears them along with kBackInUse.
TEST_F(CountedPaint, WhatIsRefusedWhileTheBitmapIsLentIsDoneAtItsRelease) {
  Run([&](CMainFrame&, CPageWnd& w) {
    HDC lent = w.GetOffscreenDC(0);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(w.GetOffscreenDC(0), nullptr) << "one borrower at a time";
    w.RedrawAll();
    EXPECT_EQ(Describe(log), "") << "refused";
    EXPECT_EQ(w.BackingState() & kBackRedrawPending, kBackRedrawPending);
    const SIZE before = w.ClientSize();
    MoveWindow(w.m_hWnd, 0, 0, 300, 220, FALSE);
    EXPECT_EQ(w.ClientSize().cx, before.cx) << "the resize waits";
    EXPECT_EQ(w.ClientSize().cy, before.cy);
    EXPECT_EQ(w.BackingState() & kBackResizePending, kBackResizePending);
    w.ReleaseOffscreenDC(lent);
    EXPECT_EQ(w.BackingState() & (kBackRedrawPending | kBackResizePending | kBackInUse), 0);
    // Searches for one entry and does not compare the whole log, since both the redraw and the
    // resize may draw at this release.
    EXPECT_NE(Describe(log).find("D4"), std::string::npos) << "the redraw ran at the release";
    RECT client{};
    GetClientRect(w.m_hWnd, &client);
    EXPECT_LT(w.ClientSize().cy, before.cy) << "the resize ran at the release";
    EXPECT_EQ(w.ClientSize().cx, client.right) << "with the client rectangle";
    EXPECT_EQ(w.ClientSize().cy, client.bottom);
    ExpectFaithful(w, "resized at the release");
    w.ReleaseOffscreenDC(lent);
    EXPECT_EQ(w.BackingState() & kBackInUse, 0) << "a release without a loan is refused";

    lent = w.GetOffscreenDC(0);
    ASSERT_NE(lent, nullptr);
    // The borrower still draws into the bitmap, so level 5 must not delete it now. The pending bit
    // hands the deletion over to the release.
    MmRunReleaseHandlers(5);
    EXPECT_NE(w.BackingBitmap(), nullptr) << "a lent bitmap is only marked";
    EXPECT_EQ(w.BackingState() & kBackReleasePending, kBackReleasePending);
    w.ReleaseOffscreenDC(lent);
    EXPECT_EQ(w.BackingBitmap(), nullptr) << "deleted at the release";
    EXPECT_EQ(w.BackingState() & (kBackReleasePending | kBackEnabled), 0);
    ExpectNoCrashOnPaint(w);
  });
}

TEST_F(CountedPaint, AnEmptyPageAtTheOriginShowsNoBarsAndAnOriginBeyondTheExtentKeepsOne) {
  Run([&](CMainFrame& frame, CPageWnd& w) {
    ASSERT_TRUE(w.Axis(SB_VERT).IsShown());
    // Scrolls to the end first, so that deleting the shapes leaves the origin far beyond what the
    // page still holds.
    w.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    const int bottom = w.ScrollOrigin().y;
    EXPECT_GT(bottom, 0);
    for (CountingRect* r : shapes) ASSERT_NE(frame.ObjectManager()->DeleteAnnotation(r, FALSE, 0), 0);
    static_cast<void>(user::PumpMessages());
    w.UpdateScrollBars();
    EXPECT_EQ(w.ScrollOrigin().y, bottom) << "the origin is not changed";
    EXPECT_TRUE(w.Axis(SB_VERT).IsShown()) << "the range grows to reach the origin";
    // With nothing left on the page, the range is as long as the origin needs. The user can still
    // scroll back from there.
    EXPECT_EQ(w.Axis(SB_VERT).Range(), bottom);
    w.GetPage()->SetViewOrigin(POINT{0, 0});
    w.UpdateScrollBars();
    EXPECT_FALSE(w.Axis(SB_VERT).IsShown());
    EXPECT_FALSE(w.Axis(SB_HORZ).IsShown());
    w.SetPage(nullptr);
    EXPECT_FALSE(w.Axis(SB_VERT).IsShown());
  });
}

TEST_F(CountedPaint, AClickThatActivatesTheProgramIsNotAlsoAPress) {
  Run([&](CMainFrame& frame, CPageWnd& w) {
    SetActiveWindow(frame.m_hWnd);
    // The frame is active already, so the click is let through and can start a press.
    EXPECT_EQ(w.SendMessage(WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(frame.m_hWnd), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_ACTIVATE);
    HWND other = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(other);
    // MA_ACTIVATEANDEAT has the system discard the click after the activation, so bringing the
    // program forward does not start a stroke.
    EXPECT_EQ(w.SendMessage(WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(frame.m_hWnd), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_ACTIVATEANDEAT);
    DestroyWindow(other);
    EXPECT_EQ(w.SendMessage(WM_ERASEBKGND, 0, 0), 0) << "nothing is erased";
  });
}

TEST_F(CountedPaint, APlaceholderDrawsNothingAndDoesNotStopThePainting) {
  Run([&](CMainFrame&, CPageWnd& w) {
    // A plain annotation holds a position for one still on its way.
    auto placeholder = std::make_unique<CCANNOTATION>();
    // The bounds cover numbers 1 to 3, so the painting does come across the placeholder and has to
    // pass over it.
    placeholder->SetBounds(POINT{0, 0}, POINT{100, 100});
    ASSERT_NE(w.GetPage()->InsertAnnotation(placeholder.get(), -1, nullptr), nullptr);
    // Let go only after the insertion is known to have succeeded; if the assertion above fails,
    // the unique_ptr still deletes it.
    static_cast<void>(placeholder.release());
    w.RedrawAll();
    EXPECT_EQ(Describe(log), Expect("D1 D2 D3 D4 D5(0,0,W,240) ", w));
    log.clear();
    // Drops the bitmap so that the next repaint takes the direct way to the screen, which has to
    // pass over the placeholder as well.
    MmRunReleaseHandlers(5);
    Repaint(w);
    EXPECT_EQ(Describe(log), Expect("D1 D2 D3 D4 D5(0,0,W,240) ", w)) << "painted directly too";
  });
}

TEST_F(PageWindowTest, AWindowMadeHiddenIsPausedUntilShown) {
  Started([&](CNotebookApp&, CMainFrame& frame) {
    {
      CPageWnd extra(0);
      // Created without WS_VISIBLE, so the window begins with kSuspendHidden set; showing and
      // hiding it then clear and set the bit.
      ASSERT_TRUE(extra.Create(&frame, 99, WS_CHILD));
      EXPECT_TRUE(extra.TestFlags(kSuspendHidden));
      extra.ShowWindow(SW_SHOW);
      EXPECT_FALSE(extra.TestFlags(0xFFFF));
      extra.ShowWindow(SW_HIDE);
      EXPECT_TRUE(extra.TestFlags(kSuspendHidden));
      // The extra window has pane number 0 too. Neither its creation nor its end may change which
      // window NbPageWindow(0) gives.
      EXPECT_EQ(NbPageWindow(0), &frame.PageWindow(0)) << "the pane's window stays the frame's";
      extra.DestroyWindow();
    }
    EXPECT_EQ(NbPageWindow(0), &frame.PageWindow(0));
  });
}

TEST_F(PageWindowTest, AFailedEnsurePageShows713) {
  SetKey("DesktopModeFlags", std::to_string(kDesktopModeDefault | kModeLinkedPages));
  Started([&](CNotebookApp&, CMainFrame& frame) {
    CPageWnd& priv = frame.PageWindow(1);
    priv.SetPage(nullptr);
    ASSERT_EQ(priv.EnsurePage(), 0);
    ASSERT_NE(priv.GetPage(), nullptr);
    // Only the window lets go of the page here; the private page itself stays in existence, so the
    // next EnsurePage cannot make another.
    priv.SetPage(nullptr);
    EXPECT_EQ(priv.EnsurePage(), -1) << "the public page's companion exists already";
    EXPECT_EQ(priv.GetPage(), nullptr);
    // The successful first call shows no box, so the single one comes from the second.
    EXPECT_EQ(CountBoxes("Cannot create a private notebook page."), 1);
  });
}

}  // namespace
