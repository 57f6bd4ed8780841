// The page window's painting: the backing bitmap against a fresh drawing
// of the page, and what each repaint draws, counted through the drawing
// calls of the annotations.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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
  int id;
  char kind;
  bool clipped;
  RECT clip;
};

// A filled rectangle that logs its drawing calls.
class CountingRect : public CCRECTANNOTATION {
 public:
  CountingRect(int id, RECT r, COLORREF c, std::vector<Call>* log)
      : CCRECTANNOTATION(POINT{r.left, r.top}, 0, 0, c, 1, R2_COPYPEN, 1), m_id(id), m_log(log) {
    SetBounds(POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1});
  }
  int Draw(HDC hdc, const RECT* clip) override {
    if (!m_inRedraw) m_log->push_back(Call{m_id, 'D', clip != nullptr, clip != nullptr ? *clip : RECT{}});
    return CCRECTANNOTATION::Draw(hdc, clip);
  }
  int Redraw(HDC hdc, HDC hdc2, WORD keep, const RECT* clip) override {
    m_log->push_back(Call{m_id, 'R', clip != nullptr, clip != nullptr ? *clip : RECT{}});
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  const SIZE size = w.ClientSize();
  CClientDC screen(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen.GetSafeHdc(), size.cx, size.cy);
  CMemDC mem(screen.GetSafeHdc());
  {
    CSelectedObject selected(mem.GetSafeHdc(), bmp);
    PatBlt(mem.GetSafeHdc(), 0, 0, size.cx, size.cy, WHITENESS);
    const POINT o = w.ScrollOrigin();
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
    ASSERT_NE(w.BackingBitmap(), nullptr) << step;
    const std::string base = (dir.path() / ("step" + std::to_string(m_step++))).string();
    HBITMAP fresh = FreshDrawing(w);
    ASSERT_TRUE(gdi::SaveBitmapPNG(w.BackingBitmap(), (base + "-backing.png").c_str())) << step;
    ASSERT_TRUE(gdi::SaveBitmapPNG(fresh, (base + "-fresh.png").c_str())) << step;
    EXPECT_GT(Inked(fresh, w.ClientSize()), 0) << step << ": the comparison must see something";
    DeleteObject(fresh);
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

  static CCPAGE* PublicPage(CMainFrame& frame) {
    CPageWnd& w = frame.PageWindow(0);
    EXPECT_EQ(w.EnsurePage(), 0);
    return w.GetPage();
  }

  // Adds an annotation to the public meeting's current page and lets the
  // frame repaint it from the notice.
  static CCANNOTATION* Add(CMainFrame& frame, std::unique_ptr<CCANNOTATION> a) {
    CCANNOTATION* p = a.get();
    EXPECT_NE(frame.ObjectManager()->AddAnnotation(a.release(), FALSE), 0);
    static_cast<void>(user::PumpMessages());
    frame.PageWindow(0).RedrawAnnotation(p);
    return p;
  }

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
    s->SetBounds(POINT{r.left, r.top}, POINT{r.right, r.bottom});
    return s;
  }

  void Faithful(const kernel::DisplayModel& model) {
    const kernel::DisplayModel saved = kernel::GetDisplayModel();
    ASSERT_TRUE(kernel::SetDisplayModel(model));
    Started([&](CNotebookApp&, CMainFrame& frame) {
      CPageWnd& w = frame.PageWindow(0);
      SizePane(w, 320, 240);
      ASSERT_NE(PublicPage(frame), nullptr);
      Add(frame, Shape(RECT{20, 20, 200, 120}, RGB(0, 128, 0), 3, 1));
      CCANNOTATION* moved = Add(frame, Shape(RECT{150, 60, 260, 400}, RGB(200, 30, 30), 5, 0));
      Add(frame, Stroke(POINT{10, 200}, 60, 6, 4, RGB(0, 0, 128), 3));
      CCANNOTATION* gone = Add(frame, Stroke(POINT{300, 10}, 80, 2, 7, RGB(120, 0, 120), 7));
      Add(frame, Shape(RECT{40, 420, 500, 520}, RGB(0, 0, 255), 1, 1));
      ExpectFaithful(w, "after the additions");
      for (int i = 0; i < 3; ++i) w.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
      EXPECT_EQ(w.ScrollOrigin().y, 30);
      ExpectFaithful(w, "three lines down");
      w.SendMessage(WM_HSCROLL, SB_PAGEDOWN, 0);
      EXPECT_GT(w.ScrollOrigin().x, 0);
      ExpectFaithful(w, "a page right");
      w.SendMessage(WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(200, 0));
      ExpectFaithful(w, "the thumb let go further down");
      SizePane(w, 360, 300);
      ExpectFaithful(w, "grown while scrolled");
      SizePane(w, 250, 180);
      ExpectFaithful(w, "shrunk");
      moved->MoveTo(POINT{100, 100});
      w.RedrawAnnotation(moved);
      ExpectFaithful(w, "an annotation moved");
      ASSERT_NE(frame.ObjectManager()->DeleteAnnotation(gone, FALSE, 0), 0);
      static_cast<void>(user::PumpMessages());
      ExpectFaithful(w, "an annotation deleted");
      w.SendMessage(WM_VSCROLL, SB_TOP, 0);
      w.SendMessage(WM_HSCROLL, SB_TOP, 0);
      ExpectFaithful(w, "back at the top");
      SizePane(w, 400, 330);
      ExpectFaithful(w, "grown at the origin");
    });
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

}  // namespace
