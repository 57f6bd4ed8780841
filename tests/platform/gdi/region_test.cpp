// Regions: every combine mode, offsets, boxes, hit tests and the shapes.
#include "tests/platform/gdi/raster_fixture.h"

namespace {

// Owns one region handle and deletes it at scope exit, so a failed expectation leaks nothing. Keep
// one scope per handle: a copy would delete the same region twice.
struct RgnScope {
  explicit RgnScope(HRGN h) : h(h) {}
  ~RgnScope() { DeleteObject(h); }
  HRGN h;
};

// Pixels of a region inside 0..9 x 0..9 as a string of rows.
std::string Pixels(HRGN r) {
  // Each row is ten marks and a '/', so pixel (x, y) sits at index y * 11 + x.
  std::string s;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) s += PtInRegion(r, x, y) ? '#' : '.';
    s += '/';
  }
  return s;
}

// Both operands have 8 pixels and share the 2 of [2,4) x [1,2). So OR gives 8 + 8 - 2 = 14, XOR 12
// and DIFF 6, while COPY takes a alone.
TEST(Regions, CombineEveryMode) {
  // a = [0,4) x [0,2), b = [2,6) x [1,3)
  struct Case {
    int mode;
    int type;
    int pixels;
    RECT box;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, 2, {2, 1, 4, 2}},
      {RGN_OR, COMPLEXREGION, 14, {0, 0, 6, 3}},
      {RGN_XOR, COMPLEXREGION, 12, {0, 0, 6, 3}},
      {RGN_DIFF, COMPLEXREGION, 6, {0, 0, 4, 2}},
      {RGN_COPY, SIMPLEREGION, 8, {0, 0, 4, 2}},
  };
  for (const Case& c : cases) {
    // d starts as an empty rectangle because CombineRgn fills an existing region and does not
    // create one.
    RgnScope a(CreateRectRgn(0, 0, 4, 2)), b(CreateRectRgn(2, 1, 6, 3)), d(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(CombineRgn(d.h, a.h, b.h, c.mode), c.type) << c.mode;
    const std::string p = Pixels(d.h);
    EXPECT_EQ(static_cast<int>(std::count(p.begin(), p.end(), '#')), c.pixels) << c.mode;
    RECT box;
    EXPECT_EQ(GetRgnBox(d.h, &box), c.type);
    EXPECT_EQ(box, c.box) << c.mode;
  }
}

TEST(Regions, CombineIntoAnOperandAndEmptyResults) {
  RgnScope a(CreateRectRgn(0, 0, 4, 4)), b(CreateRectRgn(4, 0, 8, 4));
  EXPECT_EQ(CombineRgn(a.h, a.h, b.h, RGN_AND), NULLREGION);
  // Starts non-zero, so the zeros expected below must have been written by GetRgnBox.
  RECT box{1, 1, 1, 1};
  EXPECT_EQ(GetRgnBox(a.h, &box), NULLREGION);
  EXPECT_EQ(box, (RECT{0, 0, 0, 0}));
  // The AND left a empty; this refills it behind the same handle.
  SetRectRgn(a.h, 0, 0, 4, 4);
  // Touching rectangles merge into one.
  EXPECT_EQ(CombineRgn(a.h, a.h, b.h, RGN_OR), SIMPLEREGION);
  RgnScope c(CreateRectRgn(0, 0, 8, 4));
  EXPECT_TRUE(EqualRgn(a.h, c.h));
  EXPECT_EQ(CombineRgn(a.h, a.h, c.h, RGN_XOR), NULLREGION);
}

TEST(Regions, OffsetAndHitTests) {
  RgnScope r(CreateRectRgn(0, 0, 2, 2));
  EXPECT_EQ(OffsetRgn(r.h, 3, 4), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(r.h, 3, 4));
  EXPECT_FALSE(PtInRegion(r.h, 5, 4));  // right edge excluded
  // The region now covers [3,5) x [4,6). The first rectangle begins at column 5, just past it; the
  // second shares pixel (4,5).
  const RECT touching{5, 4, 9, 9}, overlapping{4, 5, 9, 9};
  EXPECT_FALSE(RectInRegion(r.h, &touching));
  EXPECT_TRUE(RectInRegion(r.h, &overlapping));
  EXPECT_EQ(OffsetRgn(r.h, 1 << 29, 0), ERROR);
}

TEST(Regions, ShapesAndBadHandles) {
  RgnScope e(CreateEllipticRgn(0, 0, 10, 10));
  EXPECT_EQ(Pixels(e.h).substr(0, 11), "...####.../");
  EXPECT_TRUE(PtInRegion(e.h, 5, 5));
  EXPECT_FALSE(PtInRegion(e.h, 0, 0));
  // The long side runs along x + y = 8, so (1,1) lies inside and (6,6), with a sum of 12, outside.
  const POINT tri[] = {{0, 0}, {8, 0}, {0, 8}};
  RgnScope t(CreatePolygonRgn(tri, 3, ALTERNATE));
  EXPECT_TRUE(PtInRegion(t.h, 1, 1));
  EXPECT_FALSE(PtInRegion(t.h, 6, 6));
  EXPECT_EQ(CreatePolygonRgn(tri, 1, ALTERNATE), nullptr);
  EXPECT_EQ(CreatePolygonRgn(tri, 3, 7), nullptr);
  EXPECT_EQ(CreateRectRgn(0, 0, 1 << 30, 1), nullptr);
  EXPECT_EQ(CombineRgn(e.h, HandleFrom<HRGN>(0x5555), e.h, RGN_OR), ERROR);
  EXPECT_EQ(CombineRgn(e.h, e.h, e.h, 9), ERROR);
  // A live handle of the wrong kind must be refused too, not just an unknown one.
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  EXPECT_EQ(CombineRgn(e.h, e.h, reinterpret_cast<HRGN>(pen), RGN_OR), ERROR);
  DeleteObject(pen);
  RECT box;
  EXPECT_EQ(GetRgnBox(HandleFrom<HRGN>(0x5555), &box), ERROR);
}

TEST(Regions, ManyBandsCombineCorrectly) {
  // A checkerboard of 1x1 squares XORed with a full square inverts it.
  RgnScope board(CreateRectRgn(0, 0, 0, 0));
  // Starting at y & 1 picks the cells with x + y even. They touch only at corners, so no two
  // merge.
  for (int y = 0; y < 10; ++y)
    for (int x = (y & 1); x < 10; x += 2) {
      RgnScope cell(CreateRectRgn(x, y, x + 1, y + 1));
      CombineRgn(board.h, board.h, cell.h, RGN_OR);
    }
  RgnScope full(CreateRectRgn(0, 0, 10, 10)), inverse(CreateRectRgn(0, 0, 0, 0));
  CombineRgn(inverse.h, full.h, board.h, RGN_XOR);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(PtInRegion(board.h, x, y), ((x + y) & 1) == 0);
      EXPECT_EQ(PtInRegion(inverse.h, x, y), ((x + y) & 1) == 1);
    }
  RgnScope back(CreateRectRgn(0, 0, 0, 0));
  // The halves are disjoint and fill the square, so their union must equal the plain rectangle.
  CombineRgn(back.h, inverse.h, board.h, RGN_OR);
  EXPECT_TRUE(EqualRgn(back.h, full.h));
}

}  // namespace
