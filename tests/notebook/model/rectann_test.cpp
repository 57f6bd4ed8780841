#include "notebook/model/rectann.h"

#include <memory>

#include "notebook/model/objectid.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;
using annottest::AnnotTest;
using annottest::FakePage;

namespace {

// The annotation part of a shape at (10, 20, 30, 40), colour 0x00112233,
// owner 2, word 1 = 1, no id, time 0x01020304.
const Bytes kBaseStream = {0x01, '@', 0x00, 0x00, ':', 0x0c, 0x80, '{', 0x04, 0x03, 0x02, 0x01, '}',
                           0x02, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00,
                           0x00, 0x00, 0x33, 0x22, 0x11, 0x00};
// The same values without the marks of the stream form. Bytes 5 to 10 are 0x0c, 0x80 and the four
// time bytes, lowest first; the older-file test cuts out just this range, so its offsets depend on
// this layout.
const Bytes kBaseFile = {0x01, 0xFF, 0xFF, 0x00, 0x00, 0x0c, 0x80, 0x04, 0x03, 0x02, 0x01,
                         0x02, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00,
                         0x00, 0x00, 0x33, 0x22, 0x11, 0x00};
// Style 6, width 2, raster operation 9, filled, fill colour 0x00112233.
const Bytes kShapeFields = {0x06, 0x00, 0x02, 0x00, 0x09, 0x00, 0x01, 0x00, 0x33, 0x22, 0x11, 0x00};

// Builds a shape of either class that matches the byte arrays above. SetBounds takes two corners
// that both belong to the shape, so (10, 20) and (29, 39) give the rectangle (10, 20, 30, 40).
template <class T>
std::unique_ptr<T> Shape(WORD width, WORD filled) {
  ManualClock clock(0x01020304);
  auto s = std::make_unique<T>(POINT{10, 20}, 2, 1, 0x00112233, width, 9, filled);
  s->SetBounds({10, 20}, {29, 39});
  return s;
}

TEST(RectAnnotation, GoldenFormsOfRectangleAndEllipseRoundTrip) {
  const auto rect = Shape<CCRECTANNOTATION>(5, 1);
  const auto ellipse = Shape<CCELLIPSEANNOTATION>(5, 1);
  EXPECT_EQ(rect->GetPenWidth(), 2) << "a filled rectangle";
  EXPECT_EQ(ellipse->GetPenWidth(), 1) << "a filled ellipse";
  Bytes ellipseFields = kShapeFields;
  // Byte 2 is the low byte of the pen width. Both shapes were asked for 5, but filled they report
  // and store their own widths, 2 for the rectangle and 1 for the ellipse.
  ellipseFields[2] = 0x01;
  // A stream object is ':', the class number low byte first (0x401f as 0x1f, 0x40) and its content
  // in braces. The ellipse has a second 0x01 before the base part; the file form drops only the
  // marks.
  const Bytes rectStream = cat(cat({':', 0x1f, 0x40, '{', 0x01}, cat(kBaseStream, kShapeFields)), {'}'});
  const Bytes ellStream = cat(cat({':', 0x20, 0x40, '{', 0x01, 0x01}, cat(kBaseStream, ellipseFields)), {'}'});
  const Bytes rectFile = cat({0x1f, 0x40, 0x01}, cat(kBaseFile, kShapeFields));
  const Bytes ellFile = cat({0x20, 0x40, 0x01, 0x01}, cat(kBaseFile, ellipseFields));
  const auto [r1, r2] = goldenOnBothMedia<CCRECTANNOTATION>(rect.get(), rectStream, rectFile);
  const auto [e1, e2] = goldenOnBothMedia<CCELLIPSEANNOTATION>(ellipse.get(), ellStream, ellFile);
  ASSERT_TRUE(r1 && e1 && r2 && e2);
  EXPECT_EQ(r1->isA(), 0x401f);
  EXPECT_EQ(e1->isA(), 0x4020);
  EXPECT_EQ(e2->GetFillColour(), 0x00112233u);
  EXPECT_EQ(e2->IsFilled(), 1);

  EXPECT_EQ(fileCause([&] { fromFile(Bytes(rectFile.begin(), rectFile.end() - 1)); }),
            CFileException::endOfFile);
  // The closing brace and the upper two bytes of the fill colour go, and the brace is put back.
  // The object then ends too early instead of the data running out, which gives another cause.
  EXPECT_EQ(fileCause([&] { fromStream(cat(Bytes(rectStream.begin(), rectStream.end() - 3), {'}'})); }),
            CFileException::generic);
}

TEST(RectAnnotation, OlderFilesKeepTheShapeFields) {
  ManualClock loading(77);
  FileVersionScope older(kOmFileVersionOld);
  Bytes base(kBaseFile.begin(), kBaseFile.end());
  base.erase(base.begin() + 5, base.begin() + 11);  // no creation time
  auto r = as<CCRECTANNOTATION>(fromFile(cat({0x1f, 0x40, 0x01}, cat(base, kShapeFields))));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetCreationTime()->seconds(), 77u);
  EXPECT_EQ(r->GetRop(), 9);
  EXPECT_EQ(*r->GetBounds(), (RECT{10, 20, 30, 40}));
}

struct Hit {
  POINT p;
  BOOL hit;
};

// A hollow rectangle is hit only in a band along its edge. Inflated by 3, the thin one is (7, 17,
// 33, 43), with side bands at x 7 to 12 and 27 to 32. The thick one keeps its bounds, with bands
// at 10 to 17 and 22 to 29.
TEST(RectAnnotation, HitTestsOfOutlinesAndFills) {
  // Bounds (10, 20, 30, 40).
  const auto thin = Shape<CCRECTANNOTATION>(1, 0);     // band 6, inflated by 3
  const auto thick = Shape<CCRECTANNOTATION>(8, 0);    // band 8, not inflated
  const auto filled = Shape<CCRECTANNOTATION>(1, 1);
  const Hit thinCases[] = {{{7, 30}, TRUE},  {{6, 30}, FALSE}, {{32, 30}, TRUE}, {{33, 30}, FALSE},
                           {{12, 30}, TRUE}, {{13, 30}, FALSE}, {{20, 30}, FALSE}, {{26, 30}, FALSE}, {{27, 30}, TRUE},
                           {{20, 17}, TRUE}, {{20, 42}, TRUE}};
  for (const auto& c : thinCases) EXPECT_EQ(thin->HitTest(c.p), c.hit) << "thin " << c.p.x << "," << c.p.y;
  const Hit thickCases[] = {{{9, 30}, FALSE}, {{10, 30}, TRUE}, {{17, 30}, TRUE}, {{18, 30}, FALSE},
                            {{21, 30}, FALSE}, {{22, 30}, TRUE}, {{29, 30}, TRUE}, {{30, 30}, FALSE}};
  for (const auto& c : thickCases) EXPECT_EQ(thick->HitTest(c.p), c.hit) << "thick " << c.p.x;
  const Hit filledCases[] = {{{20, 30}, TRUE}, {{10, 20}, TRUE}, {{30, 30}, FALSE}, {{9, 30}, FALSE}};
  for (const auto& c : filledCases) EXPECT_EQ(filled->HitTest(c.p), c.hit) << "filled " << c.p.x;
  // Small and hollow: a rectangle of 6 or less has no miss inside the band.
  auto small = Shape<CCRECTANNOTATION>(1, 0);
  // The rectangle (10, 10, 16, 16) grows to (7, 7, 19, 19), and the bands 7 to 12 and 13 to 18
  // leave no hole.
  small->SetBounds({10, 10}, {15, 15});
  EXPECT_TRUE(small->HitTest({12, 12}));
}

TEST(RectAnnotation, EllipseHitTests) {
  auto ring = Shape<CCELLIPSEANNOTATION>(1, 0);
  ring->SetBounds({0, 0}, {99, 99});  // inflated by 6: (-6, -6, 106, 106), band 12
  // The outer ellipse has radius 56 about (50, 50) and the inner one 44, so at x = 50 the upper
  // band runs from y -6 to about 6. The corner (0, 0) is some 71 from the centre and misses.
  const Hit ringCases[] = {{{50, 50}, FALSE}, {{50, -5}, TRUE}, {{50, -7}, FALSE}, {{50, 5}, TRUE}, {{50, 7}, FALSE},
                           {{50, 20}, FALSE}, {{0, 0}, FALSE}, {{105, 50}, TRUE}};
  for (const auto& c : ringCases) EXPECT_EQ(ring->HitTest(c.p), c.hit) << "ring " << c.p.x << "," << c.p.y;
  // Twelve wide or less: hit anywhere inside the inflated ellipse.
  auto small = Shape<CCELLIPSEANNOTATION>(1, 0);
  small->SetBounds({0, 0}, {11, 11});
  EXPECT_TRUE(small->HitTest({6, 6}));
  auto disc = Shape<CCELLIPSEANNOTATION>(1, 1);  // filled: inflated by 1
  disc->SetBounds({0, 0}, {99, 99});
  EXPECT_TRUE(disc->HitTest({50, 50}));
  EXPECT_TRUE(disc->HitTest({50, -1}));
  EXPECT_FALSE(disc->HitTest({50, -2}));
  EXPECT_FALSE(disc->HitTest({2, 2}));
}

// Loading keeps the numbers as they are; Draw answers -1 to an unusable style or raster operation.
// Each further object replaces one more field until drawing succeeds, still with the width of
// 65535.
TEST(RectAnnotation, ValuesFromAPeerCannotBreakDrawingOrHitTests) {
  // Width 65535, style 9 and raster operation 0 as a file might hold them.
  Bytes fields = {0x09, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto r = as<CCRECTANNOTATION>(fromFile(cat({0x1f, 0x40, 0x01}, cat(kBaseFile, fields))));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetPenWidth(), 0xFFFF) << "kept as stored";
  EXPECT_TRUE(r->HitTest({20, 30}));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap of one pixel, and a
  // bitmap compatible with that would have no colours.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 64, 64);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_EQ(r->Draw(dc, nullptr), -1) << "an unknown pen style";
  fields[0] = 0x06;
  auto r2 = as<CCRECTANNOTATION>(fromFile(cat({0x1f, 0x40, 0x01}, cat(kBaseFile, fields))));
  EXPECT_EQ(r2->Draw(dc, nullptr), -1) << "raster operation 0";
  fields[4] = 0x0D;
  auto r3 = as<CCRECTANNOTATION>(fromFile(cat({0x1f, 0x40, 0x01}, cat(kBaseFile, fields))));
  EXPECT_EQ(r3->Draw(dc, nullptr), 0) << "the widest pen drawn";
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

// Bounds (10, 10, 30, 30) with a pen of 2 colour the columns 10 and 11, while 9 and 30 stay white:
// the line lies inside the bounds.
TEST(RectAnnotation, DrawsItsOutlineAndFillInsideTheBounds) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 64, 64);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  PatBlt(dc, 0, 0, 64, 64, WHITENESS);
  ManualClock clock(1);
  CCRECTANNOTATION r({0, 0}, 0, 1, RGB(255, 0, 0), 2, R2_COPYPEN, 0);
  r.SetBounds({10, 10}, {29, 29});
  ASSERT_EQ(r.Draw(dc, nullptr), 0);
  EXPECT_EQ(GetPixel(dc, 10, 20), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 11, 20), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 12, 20), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 9, 20), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 30, 20), RGB(255, 255, 255));
  const RECT away{40, 40, 50, 50};
  // Wiped first, or red pixels left from the first drawing would look like a second one. A clip
  // that misses the shape still answers 0.
  PatBlt(dc, 0, 0, 64, 64, WHITENESS);
  EXPECT_EQ(r.Draw(dc, &away), 0);
  EXPECT_EQ(GetPixel(dc, 10, 20), RGB(255, 255, 255)) << "outside the clip: not drawn";
  CCELLIPSEANNOTATION e({0, 0}, 0, 1, RGB(0, 0, 255), 1, R2_COPYPEN, 1);
  e.SetBounds({10, 10}, {29, 29});
  ASSERT_EQ(e.Draw(dc, nullptr), 0);
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

class ShapeOnPage : public AnnotTest {};

TEST_F(ShapeOnPage, DraggingOutANewShapeLeavesThePageAsItWas) {
  for (int kind = 0; kind < 2; ++kind) {
    std::unique_ptr<CCRECTANNOTATION> s;
    if (kind == 0) s = std::make_unique<CCRECTANNOTATION>(POINT{20, 20}, 0, 1, 0, 3, 13, 0);
    else s = std::make_unique<CCELLIPSEANNOTATION>(POINT{20, 20}, 0, 1, 0, 3, 13, 0);
    s->SetPage(FakePage());
    const auto before = Snapshot();
    ASSERT_EQ(s->BeginTrack(1, {20, 20}, {20, 20}), 0) << kind;
    EXPECT_EQ(s->TrackTo(1, {}, {80, 60}), 0);
    EXPECT_NE(Changed(before), 0) << kind;
    // The flags are those of a mouse message: 1 is the left button, 4 adds Shift.
    EXPECT_EQ(s->TrackTo(5, {}, {100, 50}), 0);  // Shift: a square
    EXPECT_EQ(s->EndTrack(5, {}, {100, 50}), 0);
    EXPECT_EQ(Changed(before), 0) << kind;
    const RECT b = *s->GetBounds();
    EXPECT_EQ(b.right - b.left, b.bottom - b.top) << kind;
    EXPECT_EQ(b.left, 20);
    EXPECT_EQ(b.top, 20);
    EXPECT_EQ(s->GetStateFlags(), 0);
    EXPECT_EQ(s->GetTracker(), nullptr);
  }
}

TEST_F(ShapeOnPage, AClickMakesAnEmptyShapeOfOneUnit) {
  CCRECTANNOTATION s({30, 30}, 0, 1, 0, 1, 13, 0);
  s.SetPage(FakePage());
  ASSERT_EQ(s.BeginTrack(1, {30, 30}, {30, 30}), 0);
  EXPECT_EQ(s.EndTrack(1, {}, {30, 30}), 0);
  EXPECT_EQ(*s.GetBounds(), (RECT{30, 30, 31, 31}));
  EXPECT_TRUE(s.IsEmpty());
}

TEST_F(ShapeOnPage, ResizingAShapeThroughItsHandlesWaitsToBeApplied) {
  CCRECTANNOTATION s({0, 0}, 0, 1, 0, 1, 13, 0);
  s.SetBounds({20, 20}, {59, 49});
  // Without this flag the shape counts as an existing one: the end of its drag leaves
  // kAnnTrackEnded set until the caller fetches the points and applies them with SetBounds.
  s.ClearStateFlags(kAnnNew);
  s.SetPage(FakePage());
  ASSERT_EQ(s.Select(1), 0);
  EXPECT_NE(s.HitTestHandles({59, 49}), nullptr) << "resizable once selected";
  ASSERT_EQ(s.BeginTrack(1, {59, 49}, {59, 49}), 0);
  EXPECT_EQ(s.TrackTo(5, {}, {90, 60}), 0);
  EXPECT_EQ(s.EndTrack(5, {}, {90, 60}), 0);
  EXPECT_EQ(s.GetStateFlags(), kAnnTrackEnded);
  POINT f, l;
  ASSERT_EQ(s.GetTrackPoints(&f, &l), 0);
  EXPECT_EQ(l.x - f.x, l.y - f.y) << "square by default for shapes";
  s.SetBounds(f, l);
  EXPECT_EQ(s.GetStateFlags(), 0);
}

TEST_F(ShapeOnPage, RedrawRepaintsTheUnionOfThePlacesLeft) {
  CCRECTANNOTATION s({0, 0}, 0, 1, 0, 1, 13, 0);
  s.SetBounds({10, 10}, {19, 19});
  s.SetPage(FakePage());
  s.MoveTo({30, 10});
  s.MoveTo({50, 40});
  HDC dc = GetDC(hwnd);
  SetWindowOrg(dc, 5, 0);
  // The places left are (10, 10, 20, 20) and (30, 10, 40, 20), together (10, 10, 40, 20); the
  // window origin takes 5 off each x. The present place at (50, 40) is not part of the area.
  EXPECT_EQ(s.Redraw(dc, nullptr, 0, nullptr), 0);
  ASSERT_EQ(om.repainted.size(), 1u);
  EXPECT_EQ(om.repainted[0], (RECT{5, 10, 35, 20})) << "both old places, in window coordinates";
  EXPECT_EQ(s.GetDisplayState(), 0);
  EXPECT_EQ(s.GetRepaintArea(), (RECT{}));
  EXPECT_EQ(s.Redraw(dc, nullptr, 0, nullptr), 0);
  EXPECT_EQ(om.repainted.size(), 1u) << "nothing moved since";
  ReleaseDC(hwnd, dc);
}

}  // namespace
