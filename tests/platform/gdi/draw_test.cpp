// Lines, shapes, pixels and fills: pen widths and styles, inside-frame
// shapes, fill modes, clipping and mapping.
#include "tests/platform/gdi/raster_fixture.h"

namespace {

using gditest::MemDC;
using Picture = std::vector<std::string>;

// Holds a new pen selected into a DC for a scope. It has to be declared after the MemDC it draws
// on, as the tests here do, because locals are destroyed in reverse order and the destructor still
// needs the DC.
struct PenScope {
  PenScope(HDC dc, int style, int width, COLORREF c) : dc_(dc), pen_(CreatePen(style, width, c)) {
    old_ = SelectObject(dc_, pen_);
  }
  // The old object goes back before the deletion, so the pen is no longer selected in the DC when
  // DeleteObject gets it.
  ~PenScope() {
    SelectObject(dc_, old_);
    DeleteObject(pen_);
  }
  HDC dc_;
  HPEN pen_;
  HGDIOBJ old_;
};

TEST(Lines, ThinLineLeavesOutItsEndPoint) {
  MemDC m(5, 3, 1);
  PenScope pen(m.dc(), PS_SOLID, 1, RGB(255, 255, 255));
  MoveTo(m.dc(), 0, 0);
  LineTo(m.dc(), 4, 2);
  // The line falls one row for two columns. At x = 1 and x = 3 the exact y is 0.5 and 1.5, and
  // both ties go to the upper row, which gives (0,0), (1,0), (2,1) and (3,1). The end point (4,2)
  // stays clear.
  EXPECT_EQ(m.picture(1), (Picture{"##...", "..##.", "....."}));
  // The current position still moves to the undrawn end point, so a following LineTo would start
  // there. The low word is x and the high word y.
  EXPECT_EQ(GetCurrentPosition(m.dc()), MAKELONG(4, 2));
}

TEST(Lines, DrawingTwiceWithRopNotRestores) {
  MemDC m(20, 20, 8);
  m.fillRaw(0x42);
  PenScope pen(m.dc(), PS_SOLID, 3, RGB(0, 0, 0));
  // R2_NOT inverts what is on the surface and takes no part of the pen's colour. At 8 bits, 0x42
  // becomes 0xBD.
  SetROP2(m.dc(), R2_NOT);
  const POINT pts[] = {{2, 2}, {15, 4}, {5, 17}, {2, 2}};
  Polyline(m.dc(), pts, 4);
  EXPECT_LT(m.count(0x42), 400);
  EXPECT_EQ(m.count(0xBD), 400 - m.count(0x42));  // each pixel inverted once
  // The same outline touches the same pixels, so a second pass turns 0xBD back into 0x42 on all 20
  // * 20 = 400.
  Polyline(m.dc(), pts, 4);
  EXPECT_EQ(m.count(0x42), 400);
}

TEST(Lines, WideLineCoversItsWidthWithRoundEnds) {
  MemDC m(9, 5, 1);
  PenScope pen(m.dc(), PS_SOLID, 3, RGB(255, 255, 255));
  MoveTo(m.dc(), 2, 2);
  LineTo(m.dc(), 6, 2);
  // The pen reaches one pixel to every side of its path. Rows 1 to 3 are set around y = 2, and the
  // round ends carry x = 2..6 out to 1..7, so unlike the thin line this one covers its end point.
  EXPECT_EQ(m.picture(1), (Picture{".........", ".#######.", ".#######.", ".#######.", "........."}));
}

// A solid pen of width w covers exactly w rows across a horizontal line,
// w columns across a vertical one, and w pixels on each side of a
// rectangle's outline.
TEST(Lines, SolidPenCoversExactlyItsWidth) {
  constexpr int kSize = 32, kMid = 16;
  // Counts the set pixels along a whole column (down, at is x) or a whole row (at is y). Crossing
  // a line at right angles this way gives its thickness, wherever the line sits around its nominal
  // coordinate.
  auto run = [](const MemDC& m, bool down, int at) {
    int n = 0;
    for (int k = 0; k < kSize; ++k) n += (down ? m.raw(at, k) : m.raw(k, at)) == 1u;
    return n;
  };
  // The range takes in even widths as well as odd ones. An even width has no centre pixel, so it
  // must lean to one side and is where a rounding error would add or lose a row.
  for (int w = 1; w <= 6; ++w) {
    SCOPED_TRACE(w);
    {
      // The three blocks use a surface each, so that no earlier line adds to the count. The line
      // runs from 6 to 26 and is measured at 16, far from its ends, whose shape then has no
      // influence.
      MemDC m(kSize, kSize, 1);
      PenScope pen(m.dc(), PS_SOLID, w, RGB(255, 255, 255));
      MoveTo(m.dc(), 6, kMid);
      LineTo(m.dc(), 26, kMid);
      EXPECT_EQ(run(m, true, kMid), w) << "horizontal";
    }
    {
      MemDC m(kSize, kSize, 1);
      PenScope pen(m.dc(), PS_SOLID, w, RGB(255, 255, 255));
      MoveTo(m.dc(), kMid, 6);
      LineTo(m.dc(), kMid, 26);
      EXPECT_EQ(run(m, false, kMid), w) << "vertical";
    }
    {
      MemDC m(kSize, kSize, 1);
      PenScope pen(m.dc(), PS_SOLID, w, RGB(255, 255, 255));
      // With a hollow interior the scan through the middle meets just the two opposite edges,
      // hence 2 * w. A filled brush would add the inside to the count.
      HGDIOBJ old = SelectObject(m.dc(), GetStockObject(NULL_BRUSH));
      Rectangle(m.dc(), 8, 8, 24, 24);
      EXPECT_EQ(run(m, true, kMid), 2 * w) << "rectangle, top and bottom";
      EXPECT_EQ(run(m, false, kMid), 2 * w) << "rectangle, left and right";
      SelectObject(m.dc(), old);
    }
  }
}

TEST(Lines, DashedPenLeavesGapsTransparentOrInBackground) {
  MemDC m(30, 1, 24);
  m.fillRaw(RGB(0, 0, 255));
  PenScope pen(m.dc(), PS_DASH, 1, RGB(255, 0, 0));
  SetBkMode(m.dc(), TRANSPARENT);
  MoveTo(m.dc(), 0, 0);
  // The end point is left out, so drawing to x = 30 covers columns 0 to 29, the full width of the
  // surface.
  LineTo(m.dc(), 30, 0);
  EXPECT_EQ(m.count(RGB(255, 0, 0)), 18 + 6);  // 18 on, 6 off, 6 on
  // Column 20 lies in the gap, which takes columns 18 to 23. In TRANSPARENT mode the gap keeps the
  // blue that was there.
  EXPECT_EQ(m.raw(20, 0), RGB(0, 0, 255));
  // The same dashes again, but now the gaps are painted with the background colour, so column 20
  // turns from blue to green.
  SetBkMode(m.dc(), OPAQUE);
  SetBkColor(m.dc(), RGB(0, 255, 0));
  MoveTo(m.dc(), 0, 0);
  LineTo(m.dc(), 30, 0);
  EXPECT_EQ(m.raw(20, 0), RGB(0, 255, 0));
}

TEST(Lines, MappedWindowOriginShiftsDrawing) {
  MemDC m(4, 4, 1);
  PenScope pen(m.dc(), PS_SOLID, 1, RGB(255, 255, 255));
  SetWindowOrg(m.dc(), 100, 200);  // page coordinates, as the page window uses
  // Subtracting the window origin gives device (1,1), and the end point (103,201) becomes (3,1).
  // That one is left out, so columns 1 and 2 of row 1 are set.
  MoveTo(m.dc(), 101, 201);
  LineTo(m.dc(), 103, 201);
  EXPECT_EQ(m.picture(1), (Picture{"....", ".##.", "....", "...."}));
}

TEST(Shapes, RectangleWithThinPenAndBrush) {
  MemDC m(6, 5, 8);
  m.fillRaw(0xFF);
  HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));  // static slot 249
  HGDIOBJ old = SelectObject(m.dc(), b);
  Rectangle(m.dc(), 1, 1, 5, 5);
  // The picture marks raw value 0, the black of the DC's default pen. Right and bottom are
  // excluded, so the outline runs from 1 to 4 and leaves a 2x2 inside for the brush. The surface
  // started at 0xFF, so untouched pixels differ from both.
  EXPECT_EQ(m.picture(0), (Picture{"......", ".####.", ".#..#.", ".#..#.", ".####."}));
  EXPECT_EQ(m.raw(2, 2), 249u);
  SelectObject(m.dc(), old);
  DeleteObject(b);
}

TEST(Shapes, NullPenFillsOnePixelLess) {
  MemDC m(6, 6, 1);
  HGDIOBJ oldPen = SelectObject(m.dc(), GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(m.dc(), GetStockObject(BLACK_BRUSH));
  m.fillRaw(1);
  // With an ordinary pen this box covers 1 to 4 both ways, 16 pixels. Without one the last row and
  // column go unpainted, leaving 3 * 3 = 9. The surface is set to 1 beforehand because the black
  // brush writes 0.
  Rectangle(m.dc(), 1, 1, 5, 5);
  EXPECT_EQ(m.count(0), 9);
  SelectObject(m.dc(), oldPen);
  SelectObject(m.dc(), oldBrush);
}

TEST(Shapes, InsideFramePenStaysInsideTheBounds) {
  for (bool ellipse : {false, true}) {
    MemDC m(14, 14, 1);
    PenScope pen(m.dc(), PS_INSIDEFRAME, 4, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(m.dc(), GetStockObject(NULL_BRUSH));
    // The bounds cover pixels 2 to 11. A frame of 4 from both sides takes 8 of those 10 rows, so
    // down the middle rows 2 to 5 are set and rows 6 and 7 stay hollow.
    ellipse ? Ellipse(m.dc(), 2, 2, 12, 12) : Rectangle(m.dc(), 2, 2, 12, 12);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 14; ++x) {
        if (x < 2 || y < 2 || x >= 12 || y >= 12) {
          EXPECT_EQ(m.raw(x, y), 0u) << x << "," << y;
        }
      }
    EXPECT_EQ(m.raw(7, 2), 1u);
    EXPECT_EQ(m.raw(7, 5), 1u);   // four pixels deep
    EXPECT_EQ(m.raw(7, 6), 0u);   // hollow inside
    SelectObject(m.dc(), old);
  }
}

TEST(Shapes, CentredWidePenExtendsOutside) {
  MemDC m(14, 14, 1);
  PenScope pen(m.dc(), PS_SOLID, 3, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(m.dc(), GetStockObject(NULL_BRUSH));
  // The outline runs through columns 3 and 10. A pen of 3 centred there covers 2 to 4 and 9 to 11,
  // so columns 2 and 11 are set, while 1 and 5 are clear.
  Rectangle(m.dc(), 3, 3, 11, 11);
  EXPECT_EQ(m.raw(2, 6), 1u);
  EXPECT_EQ(m.raw(11, 6), 1u);
  EXPECT_EQ(m.raw(1, 6), 0u);
  EXPECT_EQ(m.raw(5, 6), 0u);
  SelectObject(m.dc(), old);
}

TEST(Shapes, EllipseIsSymmetric) {
  MemDC m(11, 7, 1);
  PenScope pen(m.dc(), PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(m.dc(), GetStockObject(WHITE_BRUSH));
  Ellipse(m.dc(), 0, 0, 11, 7);
  const Picture p = m.picture(1);
  for (int y = 0; y < 7; ++y) {
    std::string row = p[static_cast<std::size_t>(y)];
    // Each row has to read the same backwards, and row y has to equal row 6 - y, so both axes are
    // checked without fixing the exact curve.
    EXPECT_EQ(row, std::string(row.rbegin(), row.rend()));
    EXPECT_EQ(row, p[static_cast<std::size_t>(6 - y)]);
  }
  EXPECT_EQ(m.raw(0, 0), 0u);
  EXPECT_EQ(m.raw(5, 3), 1u);
  SelectObject(m.dc(), old);
}

TEST(Shapes, PolygonFillModes) {
  // A pentagram: the centre is inside with WINDING, outside with ALTERNATE.
  const POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  // Polygon joins the last point to the first by itself. The outline goes around (10,10) twice:
  // two is even, so ALTERNATE leaves it out, and not zero, so WINDING fills it. The tip at (10,3)
  // is enclosed once and is filled in both modes.
  for (auto [mode, centre] : {std::pair{ALTERNATE, 0u}, std::pair{WINDING, 1u}}) {
    MemDC m(21, 21, 1);
    HGDIOBJ oldPen = SelectObject(m.dc(), GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(m.dc(), GetStockObject(WHITE_BRUSH));
    SetPolyFillMode(m.dc(), mode);
    ASSERT_TRUE(Polygon(m.dc(), star, 5));
    EXPECT_EQ(m.raw(10, 10), centre) << mode;
    EXPECT_EQ(m.raw(10, 3), 1u) << mode;  // a point of the star
    SelectObject(m.dc(), oldPen);
    SelectObject(m.dc(), oldBrush);
  }
}

TEST(Shapes, RoundRectCutsItsCorners) {
  MemDC m(10, 10, 1);
  HGDIOBJ oldPen = SelectObject(m.dc(), GetStockObject(WHITE_PEN));
  HGDIOBJ oldBrush = SelectObject(m.dc(), GetStockObject(WHITE_BRUSH));
  // The corner ellipse is 6x6, so the curve takes 3 pixels from each end of a side. The points
  // tested at 5 lie on the straight parts, while (0,0) and (9,9) fall outside the curve.
  ASSERT_TRUE(RoundRect(m.dc(), 0, 0, 10, 10, 6, 6));
  EXPECT_EQ(m.raw(0, 0), 0u);
  EXPECT_EQ(m.raw(9, 9), 0u);
  EXPECT_EQ(m.raw(5, 0), 1u);
  EXPECT_EQ(m.raw(0, 5), 1u);
  EXPECT_EQ(m.raw(5, 5), 1u);
  SelectObject(m.dc(), oldPen);
  SelectObject(m.dc(), oldBrush);
}

TEST(Shapes, RefuseBadArguments) {
  MemDC m(4, 4, 1);
  const POINT one[] = {{0, 0}};
  // A polyline needs at least two points to have a segment.
  EXPECT_FALSE(Polyline(m.dc(), one, 1));
  EXPECT_FALSE(Polyline(m.dc(), nullptr, 3));
  EXPECT_FALSE(Polygon(m.dc(), one, -5));
  // The handle is just a number that no DC was created for. The call has to answer FALSE and not
  // follow it.
  EXPECT_FALSE(Rectangle(HandleFrom<HDC>(77), 0, 0, 2, 2));
  // 2^30 is far outside the signed 16-bit coordinate range and is refused.
  EXPECT_FALSE(LineTo(m.dc(), 1 << 30, 0));
  EXPECT_EQ(FillRect(m.dc(), nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  const RECT r{0, 0, 2, 2};
  EXPECT_EQ(FillRect(m.dc(), &r, HandleFrom<HBRUSH>(12345)), 0);
}

TEST(Fill, FillRectAndFrameRectExcludeRightAndBottom) {
  MemDC m(5, 5, 1);
  const RECT r{1, 1, 4, 4};
  EXPECT_EQ(FillRect(m.dc(), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  EXPECT_EQ(m.count(1), 9);
  // Clearing matters here, since the centre pixel left white by FillRect would make the frame look
  // filled.
  m.fillRaw(0);
  EXPECT_EQ(FrameRect(m.dc(), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  EXPECT_EQ(m.picture(1), (Picture{".....", ".###.", ".#.#.", ".###.", "....."}));
}

TEST(Fill, FillRectIgnoresTheMixMode) {
  MemDC m(2, 1, 1);
  SetROP2(m.dc(), R2_NOT);
  const RECT r{0, 0, 2, 1};
  FillRect(m.dc(), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(m.count(1), 2);
}

TEST(Pixels, SetAndGetThroughClipAndColourDepth) {
  // Here got is the colour the surface can really hold at that depth. At 1 bit a light grey
  // becomes white and a dark red black, while at 8 bits grey 190 lands on the palette's 192. At 24
  // bits the colour is kept exactly.
  struct Case {
    int bits;
    COLORREF set;
    COLORREF got;
  } cases[] = {
      {1, RGB(200, 200, 200), RGB(255, 255, 255)},
      {1, RGB(100, 0, 0), RGB(0, 0, 0)},
      {4, RGB(250, 0, 0), RGB(255, 0, 0)},
      {8, RGB(190, 190, 190), RGB(192, 192, 192)},
      {24, RGB(1, 2, 3), RGB(1, 2, 3)},
  };
  for (const Case& c : cases) {
    MemDC m(3, 3, c.bits);
    // SetPixel answers the colour stored, not the one asked for, so it must agree with the
    // GetPixel that follows.
    EXPECT_EQ(SetPixel(m.dc(), 1, 1, c.set), c.got) << c.bits;
    EXPECT_EQ(GetPixel(m.dc(), 1, 1), c.got) << c.bits;
  }
  MemDC m(3, 3, 24);
  EXPECT_EQ(GetPixel(m.dc(), 3, 0), CLR_INVALID);
  // Pixel (2,2) is on the surface but outside the new clip, so both writing and reading it answer
  // CLR_INVALID, just as a point off the surface does.
  IntersectClipRect(m.dc(), 0, 0, 1, 1);
  EXPECT_EQ(SetPixel(m.dc(), 2, 2, RGB(1, 1, 1)), CLR_INVALID);
  EXPECT_EQ(GetPixel(m.dc(), 2, 2), CLR_INVALID);
}

TEST(Clipping, ClipRegionLimitsEveryOutput) {
  MemDC m(10, 10, 1);
  HRGN r = CreateRectRgn(2, 2, 5, 5);
  EXPECT_EQ(SelectClipRgn(m.dc(), r), SIMPLEREGION);
  PatBlt(m.dc(), 0, 0, 10, 10, WHITENESS);
  EXPECT_EQ(m.count(1), 9);
  // Taking the middle pixel out of the 3x3 square leaves a ring of 8, which one rectangle can't
  // describe, so the region becomes complex.
  EXPECT_EQ(ExcludeClipRect(m.dc(), 3, 3, 4, 4), COMPLEXREGION);
  // fillRaw writes past the clip. The excluded pixel is still white from the first PatBlt, and if
  // it were not cleared the count would be 9.
  m.fillRaw(0);
  PatBlt(m.dc(), 0, 0, 10, 10, WHITENESS);
  EXPECT_EQ(m.count(1), 8);
  RECT box;
  EXPECT_EQ(GetClipBox(m.dc(), &box), COMPLEXREGION);
  // The hole doesn't change the bounding box, which is still the square's.
  EXPECT_EQ(box, (RECT{2, 2, 5, 5}));
  // A null region removes the clip, and the box grows back to the whole surface.
  EXPECT_EQ(SelectClipRgn(m.dc(), nullptr), SIMPLEREGION);
  GetClipBox(m.dc(), &box);
  EXPECT_EQ(box, (RECT{0, 0, 10, 10}));
  DeleteObject(r);
}

TEST(Clipping, ClipBoxIsInLogicalUnits) {
  MemDC m(100, 100, 1);
  SetWindowOrg(m.dc(), 50, 60);
  RECT box;
  GetClipBox(m.dc(), &box);
  EXPECT_EQ(box, (RECT{50, 60, 150, 160}));
  // The clip rectangle is given in logical units too. With the origin at (50,60) it is device
  // (10,10) to (30,30), and GetClipBox converts it back.
  IntersectClipRect(m.dc(), 60, 70, 80, 90);
  GetClipBox(m.dc(), &box);
  EXPECT_EQ(box, (RECT{60, 70, 80, 90}));
  EXPECT_TRUE(PtVisible(m.dc(), 60, 70));
  EXPECT_FALSE(PtVisible(m.dc(), 59, 70));
}

TEST(Clipping, WindowDCDrawsOnlyInItsVisibleArea) {
  auto surface = std::shared_ptr<gdi::Surface>(gdi::MakeSurface(20, 20, 24));
  // The point places client (0,0) on the surface, and the rectangle, in surface coordinates, is
  // the part that may be drawn on.
  HDC dc = gdi::CreateSurfaceDC(surface, POINT{5, 5}, RECT{5, 5, 10, 10});
  ASSERT_NE(dc, nullptr);
  // In surface coordinates this asks for 0 to 30 both ways, more than the whole surface, yet just
  // the visible 5 * 5 = 25 pixels may change.
  PatBlt(dc, -5, -5, 30, 30, WHITENESS);
  int white = 0;
  for (auto p : surface->pixels) white += p == 0xFFFFFF;
  EXPECT_EQ(white, 25);
  EXPECT_EQ(surface->At(5, 5), 0xFFFFFFu);
  EXPECT_EQ(surface->At(4, 5), 0u);
  SetPixel(dc, 0, 0, RGB(1, 2, 3));  // client point (0,0) is surface (5,5)
  EXPECT_EQ(surface->At(5, 5), RGB(1, 2, 3));
  DeleteDC(dc);
}

TEST(Regions, FillRgnAndInvertRgnUseLogicalCoordinates) {
  MemDC m(6, 6, 1);
  SetWindowOrg(m.dc(), 10, 10);
  // Less the origin (10,10) this is device (1,1) to (3,4), two columns by three rows, hence 6
  // pixels. Inverting the same region after the fill brings the count back to 0.
  HRGN r = CreateRectRgn(11, 11, 13, 14);
  ASSERT_TRUE(FillRgn(m.dc(), r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
  EXPECT_EQ(m.count(1), 6);
  EXPECT_EQ(m.raw(1, 1), 1u);
  ASSERT_TRUE(InvertRgn(m.dc(), r));
  EXPECT_EQ(m.count(1), 0);
  ASSERT_TRUE(FrameRgn(m.dc(), r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 1, 1));
  EXPECT_EQ(m.count(1), 6);  // a 2x3 region is all frame
  DeleteObject(r);
}

}  // namespace
