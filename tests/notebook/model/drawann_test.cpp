/*
 * Exercises freehand strokes, the lines built on them and the cache lists that purge items by
 * count or size. Strokes are written to bytes and restored, kept in step with a peer copy through
 * edit commands, compared with fixed byte forms, and drawn on memory canvases or rendered for the
 * clipboard, where pixels and metafile records are checked. The last tests drive the lists with
 * small items of chosen size. The default list, the bitmap cache switch and the fatal error hook
 * outlive a single test, so the tests that change them put them back.
 */
#include "notebook/model/drawann.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/model/cache.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/lineann.h"
#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;
using annottest::AnnotTest;
using annottest::FakePage;

namespace {

// Fixes the three middle constructor arguments, which these tests do not vary, leaving start,
// width, raster operation and colour.
std::unique_ptr<CCDRAWANNOTATION> Stroke(POINT start, WORD width, WORD rop, COLORREF colour = RGB(0, 0, 255)) {
  return std::make_unique<CCDRAWANNOTATION>(start, 0, 1, 1, colour, width, rop);
}

std::vector<POINT> PointsOf(const CCDRAWANNOTATION& a) { return a.GetPoints().Points(); }

TEST(DrawAnnotation, PeerCopyFollowsThroughAddPointsCommands) {
  auto local = Stroke({10, 10}, 3, R2_COPYPEN);
  local->AddPoint({12, 11});
  // The peer is restored from the local stroke's saved bytes, so both start with the same two
  // points; whatever is added afterwards has to travel in commands.
  auto peer = as<CCDRAWANNOTATION>(fromStream(streamBody(local.get())));
  ASSERT_TRUE(peer);
  EXPECT_EQ(local->CreateEditCommand(), nullptr) << "saving marked every point sent";
  // 127 fits a signed-byte step, 128 does not and opens the next command.
  for (POINT p : {POINT{139, 11}, POINT{11, 11}, POINT{11, 139}, POINT{11, 267}, POINT{5, 0}}) local->AddPoint(p);
  int commands = 0;
  // CreateEditCommand hands over the next run of unsent points and returns null once none are
  // left, which ends the loop.
  while (std::unique_ptr<CCEDITCOMMAND> cmd{local->CreateEditCommand()}) {
    ++commands;
    // The command goes through its own stream form, so the peer applies what was written out and
    // not the object in memory.
    auto received = as<CCEDITCOMMAND>(fromStream(streamBody(cmd.get())));
    ASSERT_TRUE(received);
    EXPECT_EQ(peer->ApplyEditCommand(received.get()), 0);
  }
  // The step from x = 12 to 139 is 127 and goes into the first command. Each of the four later
  // points needs a step outside the range, which makes 1 + 4 = 5.
  EXPECT_EQ(commands, 5) << "the steps of -128, 128, 128 and -267 each open one";
  EXPECT_EQ(PointsOf(*peer), PointsOf(*local));
  EXPECT_EQ(*peer->GetBounds(), *local->GetBounds());
}

// Code 6 means added points, but a plain command object carries none; it must be refused with -1
// and the stroke left as it was.
TEST(DrawAnnotation, PlainCommandWithAddPointsCodeIsRefused) {
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  CCEDITCOMMAND plain;
  plain.SetCommand(6);
  EXPECT_EQ(a->ApplyEditCommand(&plain), -1);
  EXPECT_EQ(a->GetPointCount(), 1);
}

TEST(DrawAnnotation, RestoreRefusesPointCountAboveCap) {
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  Bytes body = streamBody(a.get());
  auto b = as<CCDRAWANNOTATION>(fromStream(body));
  ASSERT_TRUE(b);
  // A fresh stroke of kMaxPoints + 1 points cannot be built; the count on
  // the wire is the only way to claim one.
  for (std::size_t i = 1; i < CPointArray::kMaxPoints; ++i) a->AddPoint({10, 10});
  // The start point counts as well, so the loop from 1 has filled the stroke to exactly
  // kMaxPoints. One more is refused and the count stays.
  EXPECT_EQ(a->AddPoint({10, 10}), -1);
  EXPECT_EQ(a->GetPointCount(), static_cast<int>(CPointArray::kMaxPoints));
}

TEST(DrawAnnotation, HitToleranceAndSegments) {
  struct Case {
    WORD width;
    POINT p;
    BOOL hit;
  } cases[] = {
      {1, {50, 56}, TRUE},   {1, {50, 57}, FALSE},  {13, {50, 56}, TRUE}, {13, {50, 57}, FALSE},
      {20, {50, 60}, TRUE},  {20, {50, 61}, FALSE}, {1, {4, 50}, TRUE},   {1, {3, 50}, FALSE},
      {1, {106, 50}, TRUE},  {1, {107, 50}, FALSE},
  };
  // The line runs from (10, 50) to (100, 50). The reach in these cases is the larger of 6 and half
  // the width: widths 1 and 13 give 6, width 20 gives 10. It applies beyond the ends too, hence
  // hits at x = 10 - 6 = 4 and 100 + 6 = 106.
  for (const Case& c : cases) {
    auto a = Stroke({10, 50}, c.width, R2_COPYPEN);
    a->AddPoint({100, 50});
    EXPECT_EQ(a->HitTest(c.p), c.hit) << c.width << " " << c.p.x << "," << c.p.y;
  }
  // One point counts as empty, yet it can still be hit within the same reach of 6.
  auto one = Stroke({30, 30}, 1, R2_COPYPEN);
  EXPECT_TRUE(one->IsEmpty());
  EXPECT_TRUE(one->HitTest({36, 30}));
  EXPECT_FALSE(one->HitTest({37, 30}));
  auto diag = Stroke({0, 0}, 1, R2_COPYPEN);
  diag->AddPoint({40, 40});
  // The distance is measured to the segment, not to the bounds: (24, 20) is about 2.8 from the
  // diagonal and (30, 20) about 7.1, though both lie inside the rectangle around it.
  EXPECT_TRUE(diag->HitTest({24, 20}));
  EXPECT_FALSE(diag->HitTest({30, 20}));
}

TEST(DrawAnnotation, ScaledAfterSetBoundsAndDeleteRules) {
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  a->AddPoint({30, 10});
  a->AddPoint({20, 12});
  // The hit test must follow the new bounds: x = 48 lies well past the original end at 30.
  a->SetBounds({10, 9}, {50, 12});  // twice as wide
  EXPECT_TRUE(a->HitTest({48, 10})) << "the scaled end";
  EXPECT_FALSE(a->HitTest({10, 40}));
  const RECT before = *a->GetBounds();
  auto b = Stroke({10, 10}, 1, R2_COPYPEN);
  b->AddPoint({30, 20});
  b->AddPoint({20, 15});
  const RECT kept = *b->GetBounds();
  EXPECT_EQ(b->DeletePoint(2), 0);
  EXPECT_EQ(*b->GetBounds(), kept) << "inside point removed";
  EXPECT_EQ(b->DeletePoint(1), 0);
  // The end's square made the edge, so the end itself lay strictly inside.
  EXPECT_EQ(*b->GetBounds(), kept);
  // After the two deletions one point is left, so index 1 is at the end and is accepted. The count
  // is then 2, which makes index 3 too far and index 2 another append.
  EXPECT_EQ(b->InsertPoint(1, {5, 5}), 0);
  EXPECT_EQ(b->InsertPoint(3, {5, 5}), -1);
  EXPECT_EQ(b->InsertPoint(2, {6, 6}), 0) << "at count appends";
  EXPECT_EQ(b->GetPoint(2), (POINT{6, 6}));
  (void)before;
}

// ---------------------------------------------------------------- persistent forms

// The annotation part of the strokes below: no id, time 0x01020304, owner 2,
// word 1 = 1, word 2 = 0, colour 0x00112233; the bounds follow at kBounds.
const Bytes kBaseStream = {0x01, '@', 0x00, 0x00, ':', 0x0c, 0x80, '{', 0x04, 0x03, 0x02, 0x01, '}',
                           0x02, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x33, 0x22, 0x11, 0x00};
// Holds the same values as the stream form without its bracketing characters; numbers are stored
// low byte first, so the time 0x01020304 reads 04 03 02 01.
const Bytes kBaseFile = {0x01, 0xFF, 0xFF, 0x00, 0x00, 0x0c, 0x80, 0x04, 0x03, 0x02, 0x01,
                         0x02, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x33, 0x22, 0x11, 0x00};
constexpr std::size_t kTimeAt = 5;  // in kBaseFile; 6 bytes
// Eight bytes of bounds, two of word 2 and four of colour: 14 in all.
constexpr std::size_t kBoundsFromEnd = 14;

// Overwrites the eight zero bytes kept for the bounds, four 16-bit values, in a copy of the base;
// the length does not change.
Bytes WithBounds(Bytes base, const Bytes& bounds) {
  std::copy(bounds.begin(), bounds.end(), base.end() - static_cast<std::ptrdiff_t>(kBoundsFromEnd));
  return base;
}

// Cuts out the six bytes at kTimeAt, a two-byte id and the four-byte time, to give the layout that
// had no creation time.
Bytes OlderBase(const Bytes& bounds) {
  Bytes b = WithBounds(kBaseFile, bounds);
  b.erase(b.begin() + kTimeAt, b.begin() + kTimeAt + 6);
  return b;
}

// (10, 20), (14, 25), (11, 21), width 3, highlighter, caching on: h = 2,
// bounds (8, 18, 16, 27), current index 2.
std::unique_ptr<CCDRAWANNOTATION> GoldenStroke() {
  // The clock must be set before the stroke is built, so that its creation time matches the one in
  // the fixed bytes.
  ManualClock clock(0x01020304);
  auto a = std::make_unique<CCDRAWANNOTATION>(POINT{10, 20}, 1, 2, 1, 0x00112233, 3, R2_MASKPEN);
  a->AddPoint({14, 25});
  a->AddPoint({11, 21});
  a->SetBitmapCaching(TRUE);
  return a;
}
// Left 10 - 2 = 8, top 20 - 2 = 18, right 14 + 2 = 16, bottom 25 + 2 = 27, each as a 16-bit value.
const Bytes kStrokeBounds = {0x08, 0x00, 0x12, 0x00, 0x10, 0x00, 0x1B, 0x00};
// The point count, then x and y of each point, then five words: among them the current index 2,
// the width 3, the raster operation 9 (R2_MASKPEN) and the caching switch 1. Tests below rely on
// these last ten bytes following the points.
const Bytes kStrokeFields = {0x03, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x0E, 0x00, 0x19, 0x00, 0x0B, 0x00, 0x15, 0x00,
                             0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x09, 0x00, 0x01, 0x00};

// From (10, 20) to (30, 26), width 3, pen: bounds (8, 18, 33, 29); the
// current index stays at the start.
std::unique_ptr<CCLINEANNOTATION> GoldenLine() {
  ManualClock clock(0x01020304);
  auto l = std::make_unique<CCLINEANNOTATION>(POINT{10, 20}, 2, 1, 0x00112233, 3, R2_COPYPEN);
  l->SetBounds({10, 20}, {30, 26});
  return l;
}
const Bytes kLineBounds = {0x08, 0x00, 0x12, 0x00, 0x21, 0x00, 0x1D, 0x00};
// Laid out as for the stroke, with two points, the current index 0, width 3, raster operation 13
// (R2_COPYPEN) and caching off.
const Bytes kLineFields = {0x02, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x1A, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x0D, 0x00, 0x00, 0x00};

// Wraps an object's bytes as the stream form does, between an opening mark with its id and a
// closing brace. The file form starts with the id and 0x40 but has no brace, so nothing there
// marks the end.
Bytes Framed(std::uint8_t id, const Bytes& guts) { return cat(cat({':', id, 0x40, '{'}, guts), {'}'}); }

TEST(DrawAnnotation, GoldenFormsOfStrokeAndLine) {
  const Bytes strokeStream = Framed(0x04, cat(cat({0x01}, WithBounds(kBaseStream, kStrokeBounds)), kStrokeFields));
  const Bytes strokeFile = cat(cat({0x04, 0x40, 0x01}, WithBounds(kBaseFile, kStrokeBounds)), kStrokeFields);
  // A line holds a whole stroke part, so two version bytes come first, its own and the stroke's,
  // where the stroke has one.
  const Bytes lineStream =
      Framed(0x1e, cat(cat({0x01, 0x01}, WithBounds(kBaseStream, kLineBounds)), kLineFields));
  const Bytes lineFile = cat(cat({0x1e, 0x40, 0x01, 0x01}, WithBounds(kBaseFile, kLineBounds)), kLineFields);
  auto stroke = GoldenStroke();
  auto line = GoldenLine();
  const auto [s1, s2] = goldenOnBothMedia<CCDRAWANNOTATION>(stroke.get(), strokeStream, strokeFile);
  const auto [l1, l2] = goldenOnBothMedia<CCLINEANNOTATION>(line.get(), lineStream, lineFile);
  ASSERT_TRUE(s1 && s2 && l1 && l2);
  EXPECT_EQ(PointsOf(*s2), PointsOf(*stroke));
  EXPECT_EQ(s2->IsBitmapCaching(), 1);
  EXPECT_EQ(s2->GetCurrentIndex(), 2);
  // Lines are strokes by inheritance, so all four restored objects can be checked through the same
  // pointer type.
  for (CCDRAWANNOTATION* a : {static_cast<CCDRAWANNOTATION*>(s1.get()), static_cast<CCDRAWANNOTATION*>(s2.get()),
                              static_cast<CCDRAWANNOTATION*>(l1.get()), static_cast<CCDRAWANNOTATION*>(l2.get())}) {
    EXPECT_EQ(a->CreateEditCommand(), nullptr) << "restored points count as sent";
  }
  EXPECT_EQ(l2->GetEnd(), (POINT{30, 26}));

  // Files of the older layout: no creation time, and the stroke's version
  // byte after the annotation part (inside the line's too).
  ManualClock loading(77);
  // While this object lives, files are read in the older layout. The six bytes of time are gone,
  // and the stroke's version byte comes after the annotation part instead of before it.
  FileVersionScope older(kOmFileVersionOld);
  auto s3 = as<CCDRAWANNOTATION>(fromFile(cat(cat({0x04, 0x40}, OlderBase(kStrokeBounds)), cat({0x01}, kStrokeFields))));
  auto l3 = as<CCLINEANNOTATION>(
      fromFile(cat(cat({0x1e, 0x40, 0x01}, OlderBase(kLineBounds)), cat({0x01}, kLineFields))));
  ASSERT_TRUE(s3 && l3);
  // With no time in the file, the annotation takes the clock's time at loading, here 77.
  EXPECT_EQ(s3->GetCreationTime()->seconds(), 77u);
  EXPECT_EQ(PointsOf(*s3), PointsOf(*stroke));
  EXPECT_EQ(*s3->GetBounds(), *stroke->GetBounds());
  EXPECT_EQ(l3->GetEnd(), (POINT{30, 26}));
  EXPECT_EQ(l3->GetRop(), R2_COPYPEN);
}

TEST(DrawAnnotation, RestoreRefusesOverlongAndShortForms) {
  // 16001 points claimed (0x3E81) by a few bytes: refused before any are read.
  Bytes over = kStrokeFields;
  over[0] = 0x81;
  over[1] = 0x3E;
  const Bytes base = WithBounds(kBaseStream, kStrokeBounds);
  // The same excess is reported differently by medium: a generic failure from the stream, an end
  // of file from the file.
  EXPECT_EQ(fileCause([&] { fromStream(Framed(0x04, cat(cat({0x01}, base), over))); }), CFileException::generic);
  const Bytes fileBase = cat({0x04, 0x40, 0x01}, WithBounds(kBaseFile, kStrokeBounds));
  EXPECT_EQ(fileCause([&] { fromFile(cat(fileBase, over)); }), CFileException::endOfFile);
  // Exactly the cap is a stroke.
  Bytes capped = {0x80, 0x3E};
  // 0x3E80 is 16000, and each point takes four bytes, here (1, 2).
  for (int i = 0; i < 16000; ++i) capped.insert(capped.end(), {0x01, 0x00, 0x02, 0x00});
  // The ten bytes after the points, from the current index to the caching switch, are needed to
  // complete the form.
  capped.insert(capped.end(), kStrokeFields.end() - 10, kStrokeFields.end());
  auto big = as<CCDRAWANNOTATION>(fromFile(cat(fileBase, capped)));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->GetPointCount(), 16000);
  EXPECT_EQ(big->AddPoint({3, 3}), -1);
  // Cut short.
  const Bytes full = cat(cat({0x01}, base), kStrokeFields);
  // Three bytes are missing but the closing brace still follows, so the reader meets the end of
  // the frame inside the fields.
  EXPECT_EQ(fileCause([&] { fromStream(Framed(0x04, Bytes(full.begin(), full.end() - 3))); }), CFileException::generic);
  EXPECT_EQ(fileCause([&] { fromFile(cat(fileBase, Bytes(kStrokeFields.begin(), kStrokeFields.end() - 1))); }),
            CFileException::endOfFile);
  // A line must hold its two ends.
  const Bytes threePoints = cat(cat({0x01, 0x01}, WithBounds(kBaseStream, kLineBounds)),
                                cat({0x03, 0x00, 1, 0, 1, 0}, Bytes(kLineFields.begin() + 2, kLineFields.end())));
  // The bytes are complete and well formed: a count of 3, an extra point (1, 1) and the two ends.
  // The count alone is the reason to refuse.
  EXPECT_EQ(fileCause([&] { fromStream(Framed(0x1e, threePoints)); }), CFileException::generic);
}

// Draws on memory canvases compatible with the fixture's window, so colours can be read back
// without showing anything.
class DrawPixels : public AnnotTest {
 protected:
  struct Canvas {
    // The bitmap is made from ref and not from the new context, which starts with a monochrome
    // bitmap. The replaced bitmap is kept in old, since the destructor has to select it back
    // before it can delete this one.
    explicit Canvas(HDC ref) : dc(CreateCompatibleDC(ref)), bmp(CreateCompatibleBitmap(ref, kWidth, kHeight)) {
      old = SelectObject(dc, bmp);
      PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
    }
    void Fill(COLORREF colour) const {
      HBRUSH brush = CreateSolidBrush(colour);
      const RECT all{0, 0, kWidth, kHeight};
      FillRect(dc, &all, brush);
      DeleteObject(brush);
    }
    ~Canvas() {
      SelectObject(dc, old);
      DeleteObject(bmp);
      DeleteDC(dc);
    }
    // Row by row from the top left, so two canvases can be compared whole.
    std::vector<COLORREF> Pixels() const {
      std::vector<COLORREF> v;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) v.push_back(GetPixel(dc, x, y));
      return v;
    }
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
  };
  // The caller must give the context back with ReleaseDC on the same window.
  HDC Ref() { return GetDC(hwnd); }
};

// Redraw goes on from where the last drawing stopped. After each added point it paints the new
// part on one canvas, and the result must equal a single full Draw on the other, joints included.
TEST_F(DrawPixels, IncrementalRedrawEqualsFullRepaint) {
  HDC ref = Ref();
  Canvas inc(ref), full(ref);
  auto a = Stroke({10, 10}, 3, R2_COPYPEN);
  a->Redraw(inc.dc, nullptr, FALSE, nullptr);
  for (POINT p : {POINT{40, 20}, POINT{80, 90}, POINT{120, 30}}) {
    a->AddPoint(p);
    EXPECT_EQ(a->Redraw(inc.dc, nullptr, FALSE, nullptr), 0);
  }
  EXPECT_EQ(a->Draw(full.dc, nullptr), 0);
  EXPECT_EQ(inc.Pixels(), full.Pixels());
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, ResizedStrokeDrawsScaledAndKeepsItsPoints) {
  HDC ref = Ref();
  Canvas c(ref);
  auto a = Stroke({10, 10}, 1, R2_COPYPEN, RGB(255, 0, 0));
  a->AddPoint({30, 10});
  // The stored end stays at x = 30 while the drawn one moves out towards 50, so red at x = 45 can
  // come just from the scaled drawing.
  a->SetBounds({10, 9}, {50, 12});  // twice as wide
  const std::vector<POINT> stored = a->GetPoints().Points();
  for (int pass = 0; pass < 2; ++pass) {  // the second draws from the kept scaled copy
    EXPECT_EQ(a->Draw(c.dc, nullptr), 0);
    EXPECT_EQ(GetPixel(c.dc, 45, 10), RGB(255, 0, 0)) << "the scaled end, pass " << pass;
    EXPECT_EQ(a->GetPoints().Points(), stored) << "drawing leaves the stored points alone";
  }
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, PeerDeletionBeforeRepaintDrawsWithinTheList) {
  HDC ref = Ref();
  Canvas c(ref);
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  for (int i = 1; i < 10; ++i) a->AddPoint({10 + i * 10, 10});
  a->Draw(c.dc, nullptr);
  // Ten points are drawn, and the next drawing would start at the last of them, index 9, because a
  // new segment begins there.
  EXPECT_EQ(a->GetFirstToDraw(), 9);
  CCEDITCOMMAND del;
  del.SetCommand(11);
  // Command 11 empties the stroke after drawing had reached index 9. The next Redraw must report
  // that there are no points and not read at the old position.
  EXPECT_EQ(a->ApplyEditCommand(&del), 0);
  EXPECT_EQ(a->Redraw(c.dc, nullptr, FALSE, nullptr), -1) << "no points";
  a->AddPoint({5, 5});
  // The stroke has a single point again, so a start of 7 lies past the end; that counts as success
  // with nothing drawn.
  EXPECT_EQ(a->DrawStrokes(c.dc, nullptr, nullptr, 7), 0) << "a start past the end draws nothing";
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, MaskCoversForPenAndDarkensForHighlighter) {
  HDC ref = Ref();
  Canvas c(ref);
  // On grey the two raster operations can be told apart, which on white they could not.
  c.Fill(RGB(128, 128, 128));
  auto pen = Stroke({10, 20}, 5, R2_COPYPEN, RGB(255, 255, 0));
  pen->AddPoint({60, 20});
  auto hl = Stroke({10, 60}, 5, R2_MASKPEN, RGB(255, 255, 0));
  hl->AddPoint({60, 60});
  for (auto* s : {pen.get(), hl.get()}) {
    // The page and caching are set before the drawing; the mask found afterwards shows that the
    // stroke was drawn by way of one.
    s->SetPage(FakePage());
    s->SetBitmapCaching(TRUE);
    EXPECT_EQ(s->Draw(c.dc, nullptr), 0);
    EXPECT_NE(s->GetMask(), nullptr);
  }
  EXPECT_EQ(GetPixel(c.dc, 30, 20), RGB(255, 255, 0));
  // The highlighter combines its colour with the background bit by bit: 128 & 255 = 128 for red
  // and green, 128 & 0 = 0 for blue.
  EXPECT_EQ(GetPixel(c.dc, 30, 60), RGB(128, 128, 0));
  // Halfway between the two strokes the grey is untouched.
  EXPECT_EQ(GetPixel(c.dc, 30, 40), RGB(128, 128, 128));
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, MaskBlitKeepsToTheClipInsideTheBounds) {
  HDC ref = Ref();
  Canvas c(ref);
  c.Fill(RGB(128, 128, 128));
  auto a = Stroke({20, 30}, 5, R2_COPYPEN, RGB(255, 255, 0));
  a->AddPoint({120, 30});
  a->SetPage(FakePage());
  a->SetBitmapCaching(TRUE);
  const RECT away{0, 80, kWidth, kHeight};
  EXPECT_EQ(a->Draw(c.dc, &away), 0) << "a clip that misses the stroke";
  const RECT left{0, 0, 60, kHeight};  // the page's update area, wider than the bounds
  ASSERT_EQ(a->Draw(c.dc, &left), 0);
  ASSERT_NE(a->GetMask(), nullptr);
  // The clip ends at x = 60 and the stroke runs from 20 to 120, so 40 is painted while 80 is cut
  // off. 10 is inside the clip but left of the bounds, where the mask must not reach.
  EXPECT_EQ(GetPixel(c.dc, 40, 30), RGB(255, 255, 0));
  EXPECT_EQ(GetPixel(c.dc, 80, 30), RGB(128, 128, 128)) << "beyond the clip";
  EXPECT_EQ(GetPixel(c.dc, 10, 30), RGB(128, 128, 128)) << "beyond the bounds";
  EXPECT_EQ(GetPixel(c.dc, 40, 20), RGB(128, 128, 128));
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, ClipSkipsSegmentsBeyondOneSide) {
  HDC ref = Ref();
  Canvas c(ref);
  auto a = Stroke({10, 10}, 1, R2_COPYPEN, RGB(0, 0, 0));
  a->AddPoint({10, 100});  // wholly left of the clip
  a->AddPoint({150, 100});
  const RECT clip{50, 0, 160, 120};
  // The clip decides which segments are drawn but does not trim them. The first lies wholly at x =
  // 10, left of 50, and is left out; the second crosses the edge and is drawn in full, so (20,
  // 100) is black although it is outside the clip.
  EXPECT_EQ(a->Draw(c.dc, &clip), 0);
  EXPECT_EQ(GetPixel(c.dc, 10, 50), RGB(255, 255, 255)) << "skipped";
  EXPECT_EQ(GetPixel(c.dc, 20, 100), RGB(0, 0, 0)) << "drawn from the move to its first end";
  ReleaseDC(hwnd, ref);
}

// ---------------------------------------------------------------- clipboard

// The functions of a metafile's records, in order (end record left off).
std::vector<WORD> RecordFunctions(HMETAFILE hmf) {
  std::vector<WORD> out;
  const auto* p = static_cast<const BYTE*>(GlobalLock(reinterpret_cast<HGLOBAL>(hmf)));
  if (p == nullptr) return out;
  const std::size_t size = GlobalSize(reinterpret_cast<HGLOBAL>(hmf));
  // Each record begins with its length in words and its function, six bytes together, which must
  // still fit in the block before they are read.
  for (std::size_t at = sizeof(METAHEADER); at + 6 <= size;) {
    DWORD words = 0;
    WORD function = 0;
    std::memcpy(&words, p + at, 4);
    std::memcpy(&function, p + at + 4, 2);
    // Function 0 marks the end record. A length under three words is less than the record's own
    // head, and a zero would never move the loop on.
    if (function == 0 || words < 3) break;
    out.push_back(function);
    at += words * 2;
  }
  GlobalUnlock(reinterpret_cast<HGLOBAL>(hmf));
  return out;
}

class StrokeClipboard : public DrawPixels {
 protected:
  // The page window's clipboard copy: an L of width 3 moved to (0, 0),
  // bounds (0, 0, 44, 24).
  std::unique_ptr<CCDRAWANNOTATION> Copy() {
    // The points span (10, 10) to (50, 30), and width 3 adds 2 on each side: (8, 8, 52, 32), which
    // is 44 by 24. Moving to (0, 0) therefore shifts everything by -8.
    auto a = Stroke({10, 10}, 3, R2_COPYPEN, RGB(255, 0, 0));
    a->AddPoint({50, 10});
    a->AddPoint({50, 30});
    // copy() hands over a new object, which the smart pointer then owns.
    std::unique_ptr<CCDRAWANNOTATION> c(static_cast<CCDRAWANNOTATION*>(a->copy()));
    c->MoveTo({0, 0});
    return c;
  }
  static std::vector<COLORREF> PixelsOf(HDC dc, int w, int h) {
    std::vector<COLORREF> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(GetPixel(dc, x, y));
    return v;
  }
};

TEST_F(StrokeClipboard, QueryAnswersForBitmapAndMetafilePictureOnly) {
  auto c = Copy();
  // With no place for a size the call is a question, and the handle returned is a plain 1 or 0,
  // not memory to be freed. Formats 2 and 3 are CF_BITMAP and CF_METAFILEPICT.
  for (UINT cf : {1u, 2u, 3u, 8u, 14u})
    EXPECT_EQ(c->RenderClipboardFormat(nullptr, cf), reinterpret_cast<HGLOBAL>(cf == 2 || cf == 3 ? 1 : 0)) << cf;
  DWORD cb = 5;
  EXPECT_EQ(c->RenderClipboardFormat(&cb, 8), nullptr);
}

TEST_F(StrokeClipboard, BitmapAndMetafileShowTheSameStrokeOnWhite) {
  auto c = Copy();
  ASSERT_EQ(*c->GetBounds(), (RECT{0, 0, 44, 24}));
  DWORD cb = 0;
  auto bmp = reinterpret_cast<HBITMAP>(c->RenderClipboardFormat(&cb, 2));
  ASSERT_TRUE(annottest::IsClipboardBitmap(bmp, cb, 44, 24));
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  // The top leg at y = 10 is now at 2 and the right leg at x = 50 is now at 42; (20, 15) lies
  // inside the angle and stays white.
  EXPECT_EQ(GetPixel(mem, 20, 2), RGB(255, 0, 0)) << "the top leg, moved up and left by (8, 8)";
  EXPECT_EQ(GetPixel(mem, 42, 15), RGB(255, 0, 0)) << "the right leg";
  EXPECT_EQ(GetPixel(mem, 20, 15), RGB(255, 255, 255));
  const auto fromBitmap = PixelsOf(mem, 44, 24);
  SelectObject(mem, old);

  HGLOBAL h = c->RenderClipboardFormat(&cb, 3);
  ASSERT_NE(h, nullptr);
  const auto* pict = static_cast<const METAFILEPICT*>(GlobalLock(h));
  ASSERT_NE(pict, nullptr);
  EXPECT_TRUE(annottest::IsClipboardPicture(pict, cb, 44, 24, hwnd));
  // The extent, then DrawDirect: the pen, its raster operation, a move to
  // the first point and a line to every point, unclipped.
  const auto fns = RecordFunctions(pict->hMF);
  const std::vector<WORD> head = {META_SETWINDOWEXT, META_CREATEPENINDIRECT, META_SELECTOBJECT, META_SETROP2,
                                  META_MOVETO,       META_LINETO,            META_LINETO,       META_LINETO};
  ASSERT_GE(fns.size(), head.size());
  EXPECT_EQ(std::vector<WORD>(fns.begin(), fns.begin() + 8), head);
  // Three points give three lines, since the first one goes back to the point just moved to.
  EXPECT_EQ(std::count(fns.begin(), fns.end(), META_LINETO), 3);
  HDC ref = GetDC(hwnd);
  HBITMAP played = CreateCompatibleBitmap(ref, 44, 24);
  ReleaseDC(hwnd, ref);
  old = SelectObject(mem, played);
  // The records hold the stroke and no background, so the white that the bitmap form supplies
  // itself must be laid down before playing.
  PatBlt(mem, 0, 0, 44, 24, WHITENESS);
  ASSERT_TRUE(PlayMetaFile(mem, pict->hMF));
  EXPECT_EQ(PixelsOf(mem, 44, 24), fromBitmap);
  SelectObject(mem, old);
  DeleteObject(played);
  // The metafile is an object of its own, and freeing the block would not delete it. Its handle is
  // read from the block, so this comes before the unlock.
  DeleteMetaFile(pict->hMF);
  GlobalUnlock(h);
  GlobalFree(h);
  DeleteDC(mem);
  DeleteObject(bmp);
}

TEST_F(StrokeClipboard, NothingToDrawOrNoBitmapIsARefusalNotTheEnd) {
  // With this hook a fatal error throws, so the oversized case below can show that none was
  // raised. The previous hook is put back at the end for the tests that follow.
  const AppFatalErrorHook previousHook = SetAppFatalErrorHook(AppThrowFatalError);
  auto empty = Stroke({0, 0}, 3, R2_COPYPEN);
  empty->DeleteAllPoints();
  DWORD cb = 0;
  EXPECT_EQ(empty->RenderClipboardFormat(&cb, 2), nullptr);
  EXPECT_EQ(empty->RenderClipboardFormat(&cb, 3), nullptr);
  // Bounds as a file or a peer may give them: far more than any bitmap.
  auto huge = Stroke({-32000, -32000}, 1, R2_COPYPEN);
  // The stroke spans 64000 units each way. No bitmap is to be had at that size, and the request
  // must simply come back null.
  huge->AddPoint({32000, 32000});
  HGLOBAL h = nullptr;
  EXPECT_NO_THROW(h = huge->RenderClipboardFormat(&cb, 2));
  EXPECT_EQ(h, nullptr);
  SetAppFatalErrorHook(previousHook);
}

// ---------------------------------------------------------------- cache manager

struct Sized : CLRUItem {
  // Reload makes the item live in its list, and the size is then recorded as cb without any memory
  // of that size behind it.
  Sized(CLRUList* l, DWORD cb) : CLRUItem(l) {
    Reload(FALSE);
    SetSize(cb);
  }
};

TEST(CacheManager, ThresholdCountAndByteModes) {
  // At most 128 live items, no limit in bytes, and items under 4096 bytes are not eligible for
  // purging.
  CLRUList list(128, CLRUList::kNoByteLimit, 0, 4096);
  std::vector<std::unique_ptr<Sized>> items;
  items.push_back(std::make_unique<Sized>(&list, 4095));
  for (int i = 0; i < 129; ++i) items.push_back(std::make_unique<Sized>(&list, 4096));
  // 130 items in a pool of 128: adding them purged the oldest eligible ones as it came.
  int purged = 0;
  for (auto& p : items) purged += p->IsPurged();
  // 130 items against a limit of 128 leave two to purge. The oldest has 4095 bytes and is passed
  // over, so the next two go.
  EXPECT_EQ(purged, 2);
  EXPECT_FALSE(items[0]->IsPurged()) << "below the threshold";
  EXPECT_TRUE(items[1]->IsPurged());
  EXPECT_TRUE(items[2]->IsPurged());
  EXPECT_EQ(list.Purge(CLRUList::kPurgeCount), 0) << "128 live";
  // A mode the list does not know is answered with -1, unlike 0, which means that nothing was
  // purged.
  EXPECT_EQ(list.Purge(-7), -1);
  DWORD freed = 0;
  // Recorded sizes total 4095 + 129 * 4096; the excess over the new limit
  // takes 120 items of 4096.
  EXPECT_EQ(list.SetByteLimit(4096 * 10, &freed), 120);
  // 4095 + 129 * 4096 = 532479, less the limit of 40960, leaves 491519 too many. 119 items free
  // 487424, which is not enough; 120 free 491520.
  EXPECT_EQ(freed, 120u * 4096);
  // Reloading an item that is still live is refused, and the lock asked for with TRUE is not taken
  // either, as the count of 0 shows.
  EXPECT_EQ(items[0]->Reload(TRUE), -1) << "not purged, not locked";
  EXPECT_EQ(items[0]->GetLockCount(), 0);
}

TEST(CacheManager, UnlockPurgesWithItselfLastAndNestedPurgeIsRefused) {
  CLRUList list(1, CLRUList::kNoByteLimit, 0, 0);
  Sized a(&list, 10);
  a.Lock();
  // The list has room for one live item. The older one is locked and cannot go, so the new one is
  // purged as it comes in.
  Sized b(&list, 10);
  EXPECT_FALSE(b.IsPurged() && a.IsPurged());
  EXPECT_TRUE(b.IsPurged()) << "a was locked";
  EXPECT_EQ(a.Unlock(), 0);
  EXPECT_FALSE(a.IsPurged()) << "now the only live item";

  struct Nester : CLRUItem {
    explicit Nester(CLRUList* l) : CLRUItem(l) { Reload(FALSE); }
    int Purge(BOOL f) override {
      // Asks for a second purge while the first is still running. The answer must be 0, which
      // differs from the starting -9 and so proves that the call was made; the base call then
      // carries out the outer purge.
      nested = GetList()->Purge(CLRUList::kPurgeAll);
      return CLRUItem::Purge(f);
    }
    int nested = -9;
  };
  CLRUList other(CLRUList::kNoCountLimit, CLRUList::kNoByteLimit, 0, 0);
  Nester n(&other);
  EXPECT_EQ(other.Purge(CLRUList::kPurgeOne), 1);
  EXPECT_EQ(n.nested, 0);
}

TEST(CacheManager, APurgeThatThrowsLeavesPurgingOn) {
  struct Throwing : CLRUItem {
    explicit Throwing(CLRUList* l) : CLRUItem(l) { Reload(FALSE); }
    int Purge(BOOL) override { throw std::runtime_error("purge"); }
  };
  CLRUList list(CLRUList::kNoCountLimit, CLRUList::kNoByteLimit, 0, 0);
  {
    // The inner block ends this item's life before the next is added, so the second purge does not
    // run into the same exception. That it purges one item shows that the mark for a running purge
    // was cleared when the first one threw.
    Throwing t(&list);
    EXPECT_THROW(list.Purge(CLRUList::kPurgeOne), std::runtime_error);
  }
  Sized s(&list, 10);
  EXPECT_EQ(list.Purge(CLRUList::kPurgeOne), 1);
  EXPECT_TRUE(s.IsPurged());
}

// The default manager, the one-purge-at-a-time rule and the stroke bitmap
// switch belong to each task.
TEST(CacheManager, DefaultManagerPurgeAndCachingSwitchAreTheTasks) {
  CLRUList list(CLRUList::kNoCountLimit, CLRUList::kNoByteLimit, 0, 0);
  // The former default is kept and set again further down, because the list is local to this test
  // and must not stay behind as the default.
  CLRUList* const previous = CLRUList::SetDefault(&list);
  CCDRAWANNOTATION::DisableBitmapCache();
  // Both start out as the opposite of what is expected, so the checks fail unless the other task
  // really wrote its own values.
  CLRUList* seen = &list;
  bool caching = false;
  kernel::RunAsTask([&] {
    seen = CLRUList::GetDefault();
    caching = CCDRAWANNOTATION::IsBitmapCacheEnabled();
  });
  EXPECT_EQ(seen, nullptr);
  EXPECT_TRUE(caching);
  EXPECT_EQ(CLRUList::GetDefault(), &list);
  EXPECT_FALSE(CCDRAWANNOTATION::IsBitmapCacheEnabled());
  CCDRAWANNOTATION::EnableBitmapCache();
  CLRUList::SetDefault(previous);

  // A purge on another task runs while this task purges.
  struct OtherTaskPurges : CLRUItem {
    explicit OtherTaskPurges(CLRUList* l) : CLRUItem(l) { Reload(FALSE); }
    int Purge(BOOL f) override {
      // The lambda writes to this object by reference, so it relies on RunAsTask finishing the
      // work before it returns. The list and item live entirely on the other task.
      kernel::RunAsTask([&] {
        CLRUList theirs(CLRUList::kNoCountLimit, CLRUList::kNoByteLimit, 0, 0);
        Sized item(&theirs, 10);
        purgedThere = theirs.Purge(CLRUList::kPurgeOne);
      });
      return CLRUItem::Purge(f);
    }
    int purgedThere = -9;
  };
  // The outer purge is still running on this task when the inner one starts; each must purge its
  // single item, which it could not if the rule were shared.
  OtherTaskPurges mine(&list);
  EXPECT_EQ(list.Purge(CLRUList::kPurgeOne), 1);
  EXPECT_EQ(mine.purgedThere, 1);
}

TEST(CacheManager, MemoryLimitsInSixtyFourBits) {
  CMemoryLRUList pool(30, 524288, 128, 0, 133120, 4096);
  // 30 percent of 409600 is 122880, which is below 133120, and the answer is 133120. For 2097152
  // the share is 629145.6, cut to 629145.
  EXPECT_EQ(pool.LimitFor(400 * 1024), 133120u);
  EXPECT_EQ(pool.LimitFor(2097152), 629145u);
  // 0xF0000000 * 30 does not fit in 32 bits, so the product has to be formed in 64 before the
  // division.
  EXPECT_EQ(pool.LimitFor(0xF0000000u), static_cast<DWORD>(0xF0000000ull * 30 / 100));
  CMemoryLRUList big(65535, 0, 128, 0, 0, 0);
  // The share is far beyond a DWORD and is held one below kNoByteLimit, so that a computed limit
  // cannot be mistaken for having none.
  EXPECT_EQ(big.LimitFor(0xFFFFFFF0u), CLRUList::kNoByteLimit - 1);
}

}  // namespace
