// Two participants in the object manager's two-PC rig, each with a public
// page window: a stroke drawn by scripted mouse on one appears on the
// other's page at its commit, at most a second behind while it grows, and
// complete at the release.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/ui/pagewnd.h"
#include "tests/notebook/protocol/omrig.h"

namespace {

using omrig::Pc;

constexpr TOOLRECORD kPen{kToolPen, RGB(0, 0, 128), 3, 0};

// A top-level window holding one public page window, on a PC's task.
struct Desk {
  CFrameWnd host;
  CPageWnd pane{0};
};

std::vector<POINT> PointsOf(Pc& pc) {
  return pc.Run([&pc] {
    std::vector<POINT> out;
    CCPAGE* page = pc.om()->CurrentPublicPage();
    if (page == nullptr || page->GetCount() != 1) return out;
    if (auto* s = dynamic_cast<CCDRAWANNOTATION*>(page->GetAt(0))) {
      for (int i = 0; i < s->GetPointCount(); ++i) out.push_back(s->GetPoint(i));
    }
    return out;
  });
}

bool SamePoints(const std::vector<POINT>& a, const std::vector<POINT>& b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  }
  return true;
}

class StrokeBetweenTwo : public omrig::EstablishedConference, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    omrig::EstablishedConference::SetUp();
    for (Pc* pc : {&rig.a, &rig.b}) {
      Desk*& desk = pc == &rig.a ? m_a : m_b;
      pc->Run([&desk] {
        desk = new Desk;
        ASSERT_TRUE(desk->host.Create(AfxRegisterWndClass(0), "desk", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      RECT{0, 0, 500, 400}));
        ASSERT_TRUE(desk->pane.Create(&desk->host, 1));
        static_cast<void>(desk->pane.MoveWindow(0, 0, 400, 300, TRUE));
        desk->pane.ShowPage(TRUE);
        static_cast<void>(SetActiveWindow(desk->host.m_hWnd));
        desk->pane.SetTool(&kPen);
        static_cast<void>(user::PumpMessages());
        ASSERT_TRUE(desk->pane.HasPage());
      });
    }
  }
  void TearDown() override {
    for (Pc* pc : {&rig.a, &rig.b}) {
      Desk*& desk = pc == &rig.a ? m_a : m_b;
      pc->Run([&desk] {
        if (desk != nullptr && desk->host.m_hWnd != nullptr) static_cast<void>(desk->host.DestroyWindow());
        delete desk;
        desk = nullptr;
      });
    }
  }

  // The mouse on a PC's page window, in client coordinates.
  void Mouse(Pc& pc, POINT client, int button) {
    Desk* desk = &pc == &rig.a ? m_a : m_b;
    pc.Run([desk, client, button] {
      POINT screen = client;
      ClientToScreen(desk->pane.m_hWnd, &screen);
      user::SimulateMouseMove(screen);
      if (button != 0) user::SimulateButton(VK_LBUTTON, button > 0);
      static_cast<void>(user::PumpMessages());
    });
  }

  Desk* m_a = nullptr;
  Desk* m_b = nullptr;
};

TEST_P(StrokeBetweenTwo, TheStrokeArrivesAtItsCommitAtMostASecondBehindAndWholeAtTheRelease) {
  Pc& drawer = GetParam() ? rig.b : rig.a;
  Pc& viewer = GetParam() ? rig.a : rig.b;
  Mouse(drawer, POINT{20, 20}, +1);
  ASSERT_TRUE(rig.Settle());
  EXPECT_TRUE(PointsOf(viewer).empty()) << "nothing before the commit";
  // Leaving the double-click rectangle commits the stroke.
  Mouse(drawer, POINT{30, 22}, 0);
  ASSERT_TRUE(rig.Settle());
  const std::vector<POINT> committed = PointsOf(viewer);
  ASSERT_FALSE(committed.empty()) << "the stroke appears at its commit";
  EXPECT_TRUE(SamePoints(committed, PointsOf(drawer), committed.size()));

  // While it grows: every point drawn a second or more before the latest
  // move has arrived, and points travel in batches, not one by one.
  struct Drawn {
    std::uint64_t at;
    std::size_t count;
  };
  std::vector<Drawn> drawn;
  bool lagged = false;
  const std::size_t sentBefore = rig.net.Sent(drawer.id()).size();
  for (int i = 0; i < 24; ++i) {
    Mouse(drawer, POINT{30 + 5 * i, 22 + (i % 7) * 4}, 0);
    const std::uint64_t now = rig.clock.Milliseconds();
    const std::vector<POINT> mine = PointsOf(drawer);
    drawn.push_back(Drawn{now, mine.size()});
    ASSERT_TRUE(rig.Settle());
    const std::vector<POINT> theirs = PointsOf(viewer);
    std::size_t due = committed.size();
    for (const Drawn& d : drawn) {
      if (d.at + 1000 <= now) due = std::max(due, d.count);
    }
    EXPECT_GE(theirs.size(), due) << "move " << i;
    EXPECT_TRUE(SamePoints(theirs, mine, theirs.size())) << "move " << i;
    if (theirs.size() < mine.size()) lagged = true;
  }
  EXPECT_TRUE(lagged) << "no point ever waited for its batch";
  // At least a fifth of a second a move: a batch covers several moves.
  const std::size_t packets = rig.net.Sent(drawer.id()).size() - sentBefore;
  EXPECT_LE(packets, 8u) << "the points went out one by one";
  const auto viewerCaching = [&viewer] {
    return viewer.Run([&viewer]() -> int {
      auto* s = dynamic_cast<CCDRAWANNOTATION*>(viewer.om()->CurrentPublicPage()->GetAt(0));
      return s != nullptr ? s->IsBitmapCaching() : -1;
    });
  };
  EXPECT_EQ(viewerCaching(), 0) << "a stroke still growing";
  Mouse(drawer, POINT{200, 100}, -1);
  ASSERT_TRUE(rig.Settle());
  const std::vector<POINT> mine = PointsOf(drawer);
  const std::vector<POINT> theirs = PointsOf(viewer);
  EXPECT_EQ(mine.size(), 27u);  // the press, the commit, 24 moves and the move to the release point
  ASSERT_EQ(theirs.size(), mine.size()) << "complete at the release";
  EXPECT_TRUE(SamePoints(theirs, mine, mine.size()));
  drawer.Run([&] {
    CCPAGE* page = drawer.om()->CurrentPublicPage();
    EXPECT_EQ(page->GetAt(0)->GetStateFlags() & 0x5F, 0);
  });
  // The end of the stroke (command 23) reached the other PC too.
  EXPECT_EQ(viewerCaching(), 1);
}

TEST_P(StrokeBetweenTwo, AMovedSelectionSendsOneMoveForEachMemberFromTheLastToTheFirst) {
  Pc& mover = GetParam() ? rig.b : rig.a;
  Pc& viewer = GetParam() ? rig.a : rig.b;
  Desk* desk = GetParam() ? m_b : m_a;
  mover.Run([&mover, desk] {
    for (const RECT& r : {RECT{20, 20, 60, 60}, RECT{80, 20, 120, 60}}) {
      auto* a = new CCRECTANNOTATION(POINT{r.left, r.top}, 0, 0, RGB(128, 0, 0), 3, R2_COPYPEN, 1);
      a->SetBounds(POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1});
      static_cast<void>(a->ClearStateFlags(kAnnNew));
      ASSERT_EQ(mover.om()->AddAnnotation(a, FALSE), 1);
    }
    desk->pane.SetTool(nullptr);
  });
  ASSERT_TRUE(rig.Settle());
  // Both by the band, then dragged 20 pixels to the right.
  Mouse(mover, POINT{10, 10}, +1);
  Mouse(mover, POINT{130, 70}, -1);
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(mover.Run([desk] { return desk->pane.SelectionCount(); }), 2);
  viewer.Run([&viewer] {
    CCPAGE* page = viewer.om()->CurrentPublicPage();
    for (int i = 0; i < page->GetCount(); ++i) page->GetAt(i)->m_changeNotice = 0;
    viewer.notices().Clear();
  });
  rig.clock.Advance(1000);
  Mouse(mover, POINT{30, 30}, +1);
  Mouse(mover, POINT{50, 30}, -1);
  ASSERT_TRUE(rig.Settle());
  viewer.Run([&viewer] {
    CCPAGE* page = viewer.om()->CurrentPublicPage();
    ASSERT_EQ(page->GetCount(), 2);
    EXPECT_EQ(page->GetAt(0)->GetBounds()->left, 40);
    EXPECT_EQ(page->GetAt(1)->GetBounds()->left, 100);
    const std::vector<omrig::Notice> changes = viewer.notices().Of(OM_NOTIFY, kOmCodeChange);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].record->pAnnotation, page->GetAt(1)) << "the last member moves first";
    EXPECT_EQ(changes[1].record->pAnnotation, page->GetAt(0));
  });
}

// Bounds of the public page's annotations, in list order.
std::vector<RECT> BoundsOf(Pc& pc) {
  return pc.Run([&pc] {
    std::vector<RECT> out;
    CCPAGE* page = pc.om()->CurrentPublicPage();
    for (int i = 0; page != nullptr && i < page->GetCount(); ++i) out.push_back(*page->GetAt(i)->GetBounds());
    return out;
  });
}

bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
      return false;
  }
  return true;
}

// A group whose far member lies near the page's last coordinate, dragged
// further that way with the view scrolled to it: the group stops where its
// far member touches the last coordinate, whole, and the other participant
// has it where the mover has it.
TEST_P(StrokeBetweenTwo, ASelectionDraggedPastThePagesFarEdgeStopsThereWholeOnBoth) {
  Pc& mover = GetParam() ? rig.b : rig.a;
  Pc& viewer = GetParam() ? rig.a : rig.b;
  Desk* desk = GetParam() ? m_b : m_a;
  POINT far{};
  mover.Run([&mover, desk, &far] {
    std::vector<CCANNOTATION*> added;
    for (const RECT& r : {RECT{20, 20, 60, 60}, RECT{32600, 20, 32700, 60}}) {
      auto* a = new CCRECTANNOTATION(POINT{r.left, r.top}, 0, 0, RGB(128, 0, 0), 3, R2_COPYPEN, 1);
      a->SetBounds(POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1});
      static_cast<void>(a->ClearStateFlags(kAnnNew));
      ASSERT_EQ(mover.om()->AddAnnotation(a, FALSE), 1);
      a->GrowPageExtent();
      added.push_back(a);
    }
    desk->pane.SetTool(nullptr);
    for (CCANNOTATION* a : added) {
      ASSERT_EQ(mover.om()->SelectAnnotation(a, FALSE, 1), 0);
      desk->pane.OnSelectionChanged(a);
    }
    ASSERT_EQ(desk->pane.SelectionCount(), 2);
    desk->pane.UpdateScrollBars();
    static_cast<void>(SendMessage(desk->pane.m_hWnd, WM_HSCROLL, SB_BOTTOM, 0));
    far = desk->pane.PagePointToClient(POINT{32650, 40});
    ASSERT_GT(far.x, 0);
    ASSERT_LT(far.x, desk->pane.ClientSize().cx);
  });
  ASSERT_TRUE(rig.Settle());
  rig.clock.Advance(1000);
  Mouse(mover, far, +1);
  Mouse(mover, POINT{far.x + 400, far.y}, -1);
  ASSERT_TRUE(rig.Settle());
  const std::vector<RECT> mine = BoundsOf(mover);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[1].right, 32767) << "the far member stops at the last coordinate";
  EXPECT_EQ(mine[1].left - mine[0].left, 32580) << "the members keep their places to each other";
  for (const RECT& r : mine) {
    EXPECT_GE(r.left, 0);
    EXPECT_GT(r.right, r.left);
  }
  EXPECT_TRUE(SameRects(BoundsOf(viewer), mine)) << "the other participant has it elsewhere";
}

// The annotations of each public page, by list position, with the current
// page left where it is.
std::vector<int> CountsOf(Pc& pc) {
  return pc.Run([&pc] {
    std::vector<int> out;
    const RWDlistCollectables* pages = pc.om()->GetMeeting(FALSE)->GetList();
    for (std::size_t i = 0; pages != nullptr && i < pages->entries(); ++i)
      out.push_back(static_cast<CCPAGE*>(pages->at(i))->GetCount());
    return out;
  });
}

// The colleague adds a page while a rectangle is being drawn; the new page
// becomes current at the drawer's object manager (nothing here answers that
// the page is busy), the window keeps showing the page under the press. The
// rectangle lands on that page, at both PCs.
TEST_P(StrokeBetweenTwo, AShapeDrawnWhileTheColleagueTurnsThePageLandsOnThePageItWasDrawnOn) {
  Pc& drawer = GetParam() ? rig.b : rig.a;
  Pc& colleague = GetParam() ? rig.a : rig.b;
  Desk* desk = GetParam() ? m_b : m_a;
  static constexpr TOOLRECORD kRect{kToolRectangle, RGB(0, 0, 0), 1, 0};
  CCPAGE* drawnOn = drawer.Run([&drawer, desk] {
    desk->pane.SetTool(&kRect);
    return drawer.om()->CurrentPublicPage();
  });
  Mouse(drawer, POINT{20, 30}, +1);
  Mouse(drawer, POINT{80, 90}, 0);
  colleague.Run([&colleague] { ASSERT_NE(colleague.om()->AddPage(new CCPAGE(), FALSE, nullptr, -1), 0); });
  ASSERT_TRUE(rig.Settle());
  ASSERT_NE(drawer.Run([&drawer] { return drawer.om()->CurrentPublicPage(); }), drawnOn)
      << "the page did not change during the press";
  Mouse(drawer, POINT{80, 90}, -1);
  ASSERT_TRUE(rig.Settle());
  drawer.Run([&drawer, drawnOn, desk] {
    EXPECT_EQ(desk->pane.GetPage(), drawnOn);
    ASSERT_EQ(drawnOn->GetCount(), 1) << "the rectangle is not on the page it was drawn on";
    const RECT b = *drawnOn->GetAt(0)->GetBounds();
    EXPECT_EQ(b.left, 20);
    EXPECT_EQ(b.top, 30);
  });
  const std::vector<int> expected{1, 0};
  EXPECT_EQ(CountsOf(drawer), expected);
  EXPECT_EQ(CountsOf(colleague), expected);
}

INSTANTIATE_TEST_SUITE_P(Drawers, StrokeBetweenTwo, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TheJoinerDraws" : "TheArbitratorDraws"; });

}  // namespace
