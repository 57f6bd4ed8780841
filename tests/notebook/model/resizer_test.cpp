/*
 * Checks the resize handles and the rectangle arithmetic of dragging them. A single handle's box
 * is placed around its point first, then the eight handles of a CResizer; a table of drags runs
 * BeginTrack on a handle, TrackTo and EndTrack and compares the rectangles. ResizerProject, which
 * puts a mouse point onto a line of fixed proportions, is also tested by itself. Rectangles
 * exclude their right and bottom edges, while corner points are the last ones inside.
 */
#include "notebook/model/resizer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

RECT Box(const CResizeHandle& h) {
  RECT r;
  h.GetRect(&r);
  return r;
}

POINT HandlePos(const CResizer& t, int i) {
  POINT p;
  t.Handle(i).GetPosition(&p);
  return p;
}

TEST(ResizeHandle, BoxIsAThirteenthOfAnInchAndPlacedAroundItsPoint) {
  ASSERT_EQ(ResizeHandleSize(), (SIZE{7, 7}));  // 96 dots per inch
  const struct {
    WORD placement;
    RECT box;
  } cases[] = {
      {0, {97, 97, 104, 104}},  {1, {101, 101, 108, 108}}, {2, {97, 101, 104, 108}},
      {3, {93, 101, 100, 108}}, {4, {101, 97, 108, 104}},  {5, {93, 97, 100, 104}},
      {6, {101, 93, 108, 100}}, {7, {97, 93, 104, 100}},   {8, {93, 93, 100, 100}},
      {9, {100, 100, 107, 107}},
  };
  // Placement 0 centres the box, 100 - 3 = 97 to 104; 1 to 8 move it off the point to a side or
  // corner, so 1 starts at 101 and 8 ends at 100; 9 starts on the point itself.
  for (const auto& c : cases) {
    CResizeHandle h(LoadCursor(nullptr, IDC_SIZEWE), c.placement);
    EXPECT_EQ(Box(h), (RECT{-3, -3, 4, 4}));
    h.SetPosition({100, 100});
    EXPECT_EQ(Box(h), c.box) << c.placement;
    EXPECT_EQ(h.HitTest({c.box.left, c.box.top}), h.GetCursor());
    EXPECT_EQ(h.HitTest({c.box.right, c.box.top}), nullptr) << "right edge excluded";
  }
}

TEST(Resizer, HandlesSitOnCornersAndMidpointsInsideOrOutside) {
  // Handles count row by row from the top left, without the middle.
  const RECT r{10, 20, 51, 41};
  const POINT points[8] = {{10, 20}, {30, 20}, {50, 20}, {10, 30},
                           {50, 30}, {10, 40}, {30, 40}, {50, 40}};
  // The arguments after the rectangle are: may be resized, keep proportions, centre the boxes on
  // their points, and make a square with Shift.
  const CResizer centred(&r, 1, 0, 1, 0);
  const CResizer outside(&r, 1, 0, 0, 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(HandlePos(centred, i), points[i]) << i;
    const RECT b = Box(centred.Handle(i));
    EXPECT_EQ(b.left, points[i].x - 3);
    EXPECT_EQ(b.top, points[i].y - 3);
  }
  // Outside boxes touch the rectangle: handle 0 ends just left of and above it.
  EXPECT_EQ(Box(outside.Handle(0)), (RECT{3, 13, 10, 20}));
  EXPECT_EQ(Box(outside.Handle(7)), (RECT{51, 41, 58, 48}));
  RECT u;
  outside.GetBounds(&u);
  EXPECT_EQ(u, (RECT{3, 13, 58, 48}));
  EXPECT_EQ(centred.HitTest({30, 20}), LoadCursor(nullptr, IDC_SIZENS));
  EXPECT_EQ(centred.HitTest({30, 30}), nullptr);
}

TEST(Resizer, WithoutResizingOnlyShowsHandles) {
  const RECT r{10, 10, 50, 50};
  CResizer t(&r, 0, 0, 1, 0);
  EXPECT_EQ(t.HitTest({10, 10}), nullptr);
  EXPECT_EQ(t.BeginTrack(1, {}, {10, 10}, nullptr, FALSE), -1);
  EXPECT_EQ(t.TrackTo(1, {}, {20, 20}), -1);
}

TEST(Resizer, OverlappingBoxesGrabTheLowerIndex) {
  const RECT r{10, 10, 13, 13};
  CResizer t(&r, 1, 0, 1, 0);
  // The corners are only 2 apart and the boxes 7 wide, so all eight cover (11, 11).
  ASSERT_EQ(t.BeginTrack(1, {}, {11, 11}, nullptr, FALSE), 0);
  EXPECT_EQ(t.CurrentHandle(), 0);
  EXPECT_EQ(t.HitTest({200, 200}), LoadCursor(nullptr, IDC_SIZENWSE)) << "the dragged handle's cursor";
}

struct Drag {
  const char* what;
  RECT start;
  WORD keepAspect, square;
  POINT grab;  // the handle's point
  WORD flags;
  POINT to;
  RECT expected;
};

TEST(Resizer, DragsGiveTheRectanglesOfTheirHandles) {
  const RECT r{10, 10, 51, 31};  // inclusive corners (10, 10) and (50, 30)
  // The corner or edge opposite the handle stays. Square corner 7 is 60 by 30 from (10, 10) and
  // takes the longer side, ending at (70, 70). Square corner 2 would need y = -20 for x = 60, so
  // it stops at (40, 0). Proportional edge 4 keeps 40 to 20 about y = 20: at x = 90 it is 80 by 40
  // and its top reaches 0, which is why 200 gives the same result.
  const Drag drags[] = {
      {"corner 7", r, 0, 0, {50, 30}, 1, {80, 90}, {10, 10, 81, 91}},
      {"corner 7 over corner 0 turns over", r, 0, 0, {50, 30}, 1, {5, 5}, {5, 5, 11, 11}},
      {"corner 0", r, 0, 0, {10, 10}, 1, {0, 2}, {0, 2, 51, 31}},
      {"edge 4 moves the right edge only", r, 0, 0, {50, 20}, 1, {70, 99}, {10, 10, 71, 31}},
      {"edge 1 moves the top only", r, 0, 0, {30, 10}, 1, {99, 0}, {10, 0, 51, 31}},
      {"square corner 7 with Shift", r, 0, 1, {50, 30}, 5, {70, 40}, {10, 10, 71, 71}},
      // The first projection fails; the mirrored one succeeds and stops at y = 0.
      {"square corner 2 with Shift", r, 0, 1, {50, 10}, 5, {60, 0}, {10, 0, 41, 31}},
      {"square corner 5 with Shift", r, 0, 1, {10, 30}, 5, {0, 60}, {0, 10, 51, 61}},
      {"proportional corner 7", {0, 0, 21, 11}, 1, 0, {20, 10}, 1, {40, 10}, {0, 0, 41, 21}},
      // The edge keeps the proportions about the start rectangle's centre.
      {"proportional edge 4 with Shift", r, 0, 0, {50, 20}, 5, {90, 20}, {10, 0, 91, 41}},
      {"edge 4 clamped by the limit", r, 0, 0, {50, 20}, 5, {200, 20}, {10, 0, 91, 41}},
      {"proportional corner into negative x stops at 0", {10, 10, 31, 21}, 1, 0, {10, 10}, 1,
       {-30, -10}, {0, 5, 31, 21}},
  };
  for (const auto& d : drags) {
    CResizer t(&d.start, 1, d.keepAspect, 1, d.square);
    ASSERT_EQ(t.BeginTrack(1, {}, d.grab, nullptr, FALSE), 0) << d.what;
    EXPECT_EQ(t.TrackTo(d.flags, {}, d.to), 0) << d.what;
    RECT got;
    t.GetRect(&got);
    EXPECT_EQ(got, d.expected) << d.what << ": " << got.left << "," << got.top << ","
                               << got.right << "," << got.bottom;
    POINT first, last;
    t.GetPoints(&first, &last);
    // The points stay the dragged corners (either order); the rectangle is their union.
    EXPECT_EQ(got, (RECT{std::min(first.x, last.x), std::min(first.y, last.y),
                         std::max(first.x, last.x) + 1, std::max(first.y, last.y) + 1}))
        << d.what;
    EXPECT_EQ(t.EndTrack(d.flags, {}, d.to), 0);
    EXPECT_EQ(t.CurrentHandle(), -1);
  }
}

TEST(Resizer, ShiftFromTheKeyboardReplaysTheLastPoint) {
  const RECT r{10, 10, 51, 31};
  CResizer t(&r, 1, 0, 1, 1);
  ASSERT_EQ(t.BeginTrack(1, {}, {50, 30}, nullptr, FALSE), 0);
  ASSERT_EQ(t.TrackTo(1, {}, {70, 40}), 0);
  RECT got;
  // With 0x40 in the flags the given point is ignored and the last one, (70, 40), is used again,
  // so Shift can change the rectangle while the mouse rests.
  EXPECT_EQ(t.TrackTo(0x44, {}, {0, 0}), 0);  // Shift down: square at the last point
  t.GetRect(&got);
  EXPECT_EQ(got, (RECT{10, 10, 71, 71}));
  EXPECT_EQ(t.TrackTo(0x44, {}, {0, 0}), -1) << "Shift did not change";
  EXPECT_EQ(t.TrackTo(0x40, {}, {0, 0}), 0);  // Shift up: the plain last point
  t.GetRect(&got);
  EXPECT_EQ(got, (RECT{10, 10, 71, 41}));
}

TEST(ResizerProjection, NeverLeavesThePositiveQuadrant) {
  const struct {
    POINT p, q;
    int dx, dy;
    BOOL ok;
    POINT out;
  } cases[] = {
      {{70, 40}, {10, 10}, 1, 1, TRUE, {70, 70}},
      {{40, 90}, {10, 10}, 1, 1, TRUE, {90, 90}},    // B keeps the mouse's row
      {{60, 0}, {10, 30}, 1, 1, FALSE, {60, 80}},    // neither reaches: the longer one
      {{60, 0}, {10, 30}, 1, -1, TRUE, {40, 0}},     // y held at 0 on the line
      {{-30, -10}, {30, 20}, 2, 1, TRUE, {0, 5}},    // x held at 0 on the line
  };
  // p is the mouse, q the fixed corner and (dx, dy) the line's direction. In the last case x = -30
  // is held at 0, which leaves 30 across and half of that, 15, up: y = 5. On FALSE a point still
  // comes back.
  for (const auto& c : cases) {
    POINT p = c.p;
    EXPECT_EQ(ResizerProject(&p, c.q, c.dx, c.dy), c.ok) << c.p.x << "," << c.p.y;
    EXPECT_EQ(p, c.out) << c.p.x << "," << c.p.y << " -> " << p.x << "," << p.y;
  }
}

}  // namespace
