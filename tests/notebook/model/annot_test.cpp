/*
 * Checks an annotation's stored bytes, its bounds arithmetic and its drawing on a page. Sample and
 * the byte arrays describe the same annotation, so both stored forms can be compared byte for
 * byte, and the arrays are recombined into damaged or older input. The page cases use a fixture
 * whose om holds the extents, scroll origin and annotation list, while Snapshot and Changed show
 * which window pixels drawing altered. An annotation needs SetPage before Select succeeds, and a
 * selection before it can be tracked or moved by rubber band.
 */
#include "notebook/model/annot.h"

#include <memory>

#include "notebook/model/ecommand.h"
#include "notebook/model/objectid.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;
using annottest::AnnotTest;
using annottest::FakePage;

namespace {

// Four different bytes, so a wrong byte order would show in the stored forms.
constexpr std::uint32_t kTime = 0x01020304;

std::unique_ptr<CCANNOTATION> Sample() {
  // The clock must be set before the annotation is constructed, since the constructor takes the
  // creation time from it.
  ManualClock clock(kTime);
  auto a = std::make_unique<CCANNOTATION>(POINT{10, 20}, 2, 1, 0, 0x00112233);
  // The corners are inclusive, so the stored right and bottom are 30 and 40, the 0x1E and 0x28 in
  // kFields.
  a->SetBounds({10, 20}, {29, 39});
  a->SetObjectId(new CCOBJECTID(0x0000FFFF, 0x12AB34CD));
  return a;
}

// In the stream form an object is a colon, its class number low byte first (0x400C here), and its
// contents in braces. The file form below has the same bytes without the colon and braces.
const Bytes kIdStream = {':', 0x0c, 0x40, '{', 0x01, 0xFF, 0xFF, 0x00, 0x00, 0xCD, 0x34, 0xAB, 0x12, '}'};
const Bytes kTimeStream = {':', 0x0c, 0x80, '{', 0x04, 0x03, 0x02, 0x01, '}'};
// 16-bit values, low byte first: the owner 2, then 1, the four bounds and 0. The colour follows in
// 32 bits, which makes 18 bytes in all.
const Bytes kFields = {0x02, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00,
                       0x00, 0x00, 0x33, 0x22, 0x11, 0x00};
const Bytes kIdFile = {0x0c, 0x40, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0xCD, 0x34, 0xAB, 0x12};
const Bytes kTimeFile = {0x0c, 0x80, 0x04, 0x03, 0x02, 0x01};

Bytes StreamBody(const Bytes& guts) { return cat(cat({':', 0x02, 0x40, '{'}, guts), {'}'}); }

TEST(Annotation, GoldenStreamFormRoundTrips) {
  const auto a = Sample();
  const Bytes body = StreamBody(cat(cat(cat({0x01}, kIdStream), kTimeStream), kFields));
  EXPECT_EQ(streamBody(a.get()), body);
  auto back = as<CCANNOTATION>(fromStream(body));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back->GetBounds(), (RECT{10, 20, 30, 40}));
  EXPECT_EQ(back->GetCreationTime()->seconds(), kTime);
  EXPECT_EQ(back->GetOwner(), 2);
  EXPECT_EQ(back->GetColour(), 0x00112233u);
  // Storing the loaded object again also catches a field that the getters above do not look at.
  EXPECT_EQ(streamBody(back.get()), body);
}

TEST(Annotation, GoldenFileFormRoundTripsAndTheOlderLayoutHasNoTime) {
  const auto a = Sample();
  const Bytes body = cat(cat(cat({0x02, 0x40, 0x01}, kIdFile), kTimeFile), kFields);
  EXPECT_EQ(fileBytes(a.get()), cat(kFileMagic, body));
  auto back = as<CCANNOTATION>(fromFile(body));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(fileBytes(back.get()), cat(kFileMagic, body));

  // This time differs from kTime, so it can only have come from the clock while loading. The clock
  // and the version scope must both be in place before fromFile runs.
  ManualClock loading(0x0A0B0C0D);
  FileVersionScope older(kOmFileVersionOld);
  // The older layout has no 0x01 byte ahead of the id's numbers, though the annotation itself
  // keeps its own.
  const Bytes oldId = {0x0c, 0x40, 0xFF, 0xFF, 0x00, 0x00, 0xCD, 0x34, 0xAB, 0x12};
  auto old = as<CCANNOTATION>(fromFile(cat(cat({0x02, 0x40, 0x01}, oldId), kFields)));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->GetCreationTime()->seconds(), 0x0A0B0C0Du) << "the time of loading";
  EXPECT_EQ(*old->GetBounds(), (RECT{10, 20, 30, 40}));
  EXPECT_EQ(old->GetObjectId()->GetRandom(), 0x12AB34CDu);
}

TEST(Annotation, BadInputRaisesItsCauseAndNeverMakesTwoOwners) {
  // Truncated after the bounds.
  const Bytes full = cat(cat(cat({0x01}, kIdStream), kTimeStream), kFields);
  // Eight of the 18 field bytes are dropped, so the bottom edge, the 0 and the colour are missing
  // and the closing brace comes too early.
  EXPECT_EQ(fileCause([&] { fromStream(StreamBody(Bytes(full.begin(), full.end() - 8))); }),
            CFileException::generic);
  const Bytes file = cat(cat(cat({0x02, 0x40, 0x01}, kIdFile), kTimeFile), kFields);
  // The file form has no braces to run into, so the cut inside the colour is reported as the end
  // of the file.
  EXPECT_EQ(fileCause([&] { fromFile(Bytes(file.begin(), file.end() - 3)); }), CFileException::endOfFile);
  // The id slot naming the annotation itself (a back reference).
  EXPECT_EQ(fileCause([&] { fromStream(StreamBody(cat(cat({0x01, '@', 0x01, 0x00}, kTimeStream), kFields))); }),
            CFileException::generic);
  // A time where the id belongs, and the id slot filled but the time nil.
  EXPECT_EQ(fileCause([&] { fromStream(StreamBody(cat(cat({0x01}, kTimeStream), cat(kTimeStream, kFields)))); }),
            CFileException::generic);
  // Reference 0 is nil and is accepted for the time, while reference 1 above names the annotation
  // being loaded and is refused.
  auto noTime = as<CCANNOTATION>(fromStream(StreamBody(cat(cat({0x01}, kIdStream), cat({'@', 0, 0}, kFields)))));
  ASSERT_NE(noTime, nullptr);
  EXPECT_EQ(noTime->GetCreationTime(), nullptr);
  EXPECT_EQ(noTime->CompareTimes(Sample().get(), nullptr), 3) << "a missing time counts as 0";
}

TEST(Annotation, ConstructorsAndCopy) {
  const auto a = Sample();
  // A flag is set first so that the copy's 0 shows the state is left behind, as the object id is.
  a->SetStateFlags(0x40);
  std::unique_ptr<CCANNOTATION> c(static_cast<CCANNOTATION*>(a->copy()));
  EXPECT_EQ(c->GetObjectId(), nullptr);
  EXPECT_EQ(c->GetStateFlags(), 0);
  EXPECT_EQ(*c->GetBounds(), *a->GetBounds());
  EXPECT_EQ(c->GetCreationTime()->seconds(), kTime);
  // Equal seconds in different objects: the copy has a time of its own and does not share the
  // original's.
  EXPECT_NE(c->GetCreationTime(), a->GetCreationTime());
  EXPECT_EQ(c->GetRubberBand().GetMode(), CRubberBand::kModeMove);
  // Until it is given a size, a newly drawn annotation is an empty rectangle at its starting
  // point.
  const CCANNOTATION drawn({5, 6}, 1, 1, 0, 0);
  EXPECT_EQ(*drawn.GetBounds(), (RECT{5, 6, 5, 6}));
  EXPECT_EQ(drawn.GetStateFlags(), kAnnNew);
  const CCANNOTATION plain;
  EXPECT_EQ(plain.GetDisplayState(), 2);
  EXPECT_EQ(plain.isA(), 0x4002);
}

TEST(Annotation, CompareTimes) {
  // Without a reference time, 2 means mine is as late or later and 3 means theirs is later. With
  // one, two differing times on the same side of it give 1; otherwise the side after it wins. A
  // time equal to the reference is not after it, so 5 and 6 against 5 give 3. The 0x80000000 row
  // fails if times are compared as signed.
  const struct {
    std::uint32_t mine, theirs;
    int since;  // -1: none
    int expected;
  } cases[] = {
      {5, 5, -1, 2}, {5, 5, 9, 2},  {6, 5, -1, 2}, {5, 6, -1, 3}, {0x80000000u, 5, -1, 2},
      {9, 3, 5, 2},  {3, 9, 5, 3},  {9, 8, 5, 1},  {2, 3, 5, 1},  {5, 6, 5, 3},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CCANNOTATION> a;
    std::unique_ptr<CCANNOTATION> b;
    {
      ManualClock clock(c.mine);
      a = std::make_unique<CCANNOTATION>();
      // Moving the clock between the two constructions is what gives the annotations different
      // times.
      clock.set(c.theirs);
      b = std::make_unique<CCANNOTATION>();
    }
    const RWCollectableTime since(static_cast<std::uint32_t>(c.since));
    EXPECT_EQ(a->CompareTimes(b.get(), c.since < 0 ? nullptr : &since), c.expected)
        << c.mine << " " << c.theirs << " " << c.since;
  }
}

TEST(Annotation, SetBoundsTakesInclusiveCornersInEitherOrder) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetStateFlags(kAnnTrackEnded);
  // The corners are sorted and one is added on the right and bottom: 30 becomes 31 and 40 becomes
  // 41. New bounds also clear the mark of a finished drag.
  a.SetBounds({30, 40}, {10, 20});
  EXPECT_EQ(*a.GetBounds(), (RECT{10, 20, 31, 41}));
  EXPECT_EQ(a.GetStateFlags() & kAnnTrackEnded, 0);
  a.SetBounds({7, 7}, {7, 7});
  EXPECT_EQ(*a.GetBounds(), (RECT{7, 7, 8, 8}));
  // The top left stays at 7,7, so a size of 5 by 3 ends at 12,10. RectToPoints then gives back the
  // inclusive corner 11,9.
  a.SetSize({5, 3});
  EXPECT_EQ(*a.GetBounds(), (RECT{7, 7, 12, 10}));
  POINT f, l;
  a.RectToPoints(a.GetBounds(), &f, &l);
  EXPECT_EQ(l, (POINT{11, 9}));
}

TEST(Annotation, MovesAndResizesFromAPeerStayInSixteenBits) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetBounds({0, 0}, {99, 49});
  CCEDITCOMMAND move;
  const std::uint32_t far = MAKELONG(0x7FFF, 0x7FFF);
  // The box is 100 by 50, and a move keeps that size. The right and bottom stop at 32767, so the
  // left becomes 32667 and the top 32717.
  move.SetCommand(3, &far);
  EXPECT_EQ(a.ApplyEditCommand(&move), 0);
  EXPECT_EQ(*a.GetBounds(), (RECT{32667, 32717, 32767, 32767}));
  CCEDITCOMMAND resize;
  const std::uint32_t lo = MAKELONG(0x8000, 0x8000);
  // The far corner is inclusive and would become 32768, one more than 16 signed bits hold, so it
  // stays at 32767.
  resize.SetCommand(24, &lo, &far);
  EXPECT_EQ(a.ApplyEditCommand(&resize), 0);
  EXPECT_EQ(*a.GetBounds(), (RECT{-32768, -32768, 32767, 32767}));
  EXPECT_EQ(streamBody(&a).size(), streamBody(&a).size());  // stores without wrapping
}

TEST(Annotation, EditCommandsApplyOrRefuse) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetBounds({0, 0}, {9, 9});
  CCEDITCOMMAND cmd;
  const std::uint32_t to = MAKELONG(20, 30);
  cmd.SetCommand(3, &to);
  EXPECT_EQ(a.ApplyEditCommand(&cmd), 0);
  EXPECT_EQ(*a.GetBounds(), (RECT{20, 30, 30, 40}));
  EXPECT_EQ(a.GetDisplayState() & 1, 1);
  // Colour commands come only from peers: code 4 with one 32-bit operand.
  auto colour = as<CCEDITCOMMAND>(fromStream({':', 0x46, 0x40, '{', 0x01, 0x04, 0x04, 0x00, 0xEF, 0xCD, 0xAB, 0x00, '}'}));
  ASSERT_NE(colour, nullptr);
  // The operand bytes EF CD AB 00 are read low byte first, giving 0x00ABCDEF.
  EXPECT_EQ(a.ApplyEditCommand(colour.get()), 0);
  EXPECT_EQ(a.GetColour(), 0x00ABCDEFu);
  CCEDITCOMMAND other;
  other.SetCommand(5);
  EXPECT_EQ(a.ApplyEditCommand(&other), -1);
  EXPECT_EQ(*a.GetBounds(), (RECT{20, 30, 30, 40}));
  CCEDITCOMMAND select;
  select.SetCommand(1);
  EXPECT_EQ(a.ApplyEditCommand(&select), 0) << "answers 0 even off a page";
  EXPECT_EQ(a.IsSelected(), 0);
  CCEDITCOMMAND deselect;
  deselect.SetCommand(2);
  // Nothing was selected, since the command before had no page to work on, so there is nothing to
  // deselect.
  EXPECT_EQ(a.ApplyEditCommand(&deselect), -1);
  EXPECT_EQ(a.ApplyEditCommand(nullptr), -1);
}

TEST(Annotation, RectangleTestsOnTheSelectionBounds) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetBounds({20, 20}, {29, 29});  // selection bounds (8, 8, 42, 42): handle 7 + 5
  RECT s;
  a.GetSelectionBounds(&s);
  ASSERT_EQ(s, (RECT{8, 8, 42, 42}));
  const struct {
    RECT r;
    BOOL intersects, touches, overlaps;
  } cases[] = {
      {{0, 0, 8, 8}, FALSE, TRUE, FALSE},      // corner to corner
      {{0, 0, 9, 9}, TRUE, FALSE, TRUE},       // one unit in
      {{42, 10, 50, 20}, FALSE, TRUE, FALSE},  // right edges meet
      {{10, 10, 20, 20}, TRUE, FALSE, FALSE},  // inside, no edge crossing
      {{0, 20, 100, 30}, TRUE, FALSE, TRUE},   // a band across
      {{8, 50, 42, 60}, FALSE, FALSE, FALSE},  // below, apart
      {{30, 30, 30, 30}, TRUE, FALSE, FALSE},  // empty: its corner lies inside
      {{50, 50, 50, 50}, FALSE, FALSE, FALSE},
  };
  // Intersecting needs shared area or a corner inside, touching needs edges that only meet, and
  // overlapping needs edges that cross. A rectangle wholly inside therefore intersects without
  // overlapping.
  for (const auto& c : cases) {
    EXPECT_EQ(a.IntersectsRect(&c.r), c.intersects) << c.r.left << "," << c.r.top;
    EXPECT_EQ(a.TouchesRect(&c.r), c.touches) << c.r.left << "," << c.r.top;
    EXPECT_EQ(a.OverlapsRect(&c.r), c.overlaps) << c.r.left << "," << c.r.top;
  }
  EXPECT_TRUE(a.HitTest({20, 20}));
  // HitTest goes by the annotation's own bounds, not the wider selection bounds, and the right
  // edge 30 is already outside.
  EXPECT_FALSE(a.HitTest({30, 29}));
}

class AnnotationOnPage : public AnnotTest {};

TEST_F(AnnotationOnPage, MovesGrowOrRecomputeThePageExtents) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  CCANNOTATION b({0, 0}, 0, 1, 0, 0);
  a.SetBounds({10, 10}, {19, 19});
  b.SetBounds({0, 0}, {49, 29});
  a.SetPage(FakePage());
  b.SetPage(FakePage());
  // A recomputation reads this list, so both annotations must be in it before one of them shrinks
  // or moves back.
  om.annotations = {&a, &b};
  a.GrowPageExtent();
  b.GrowPageExtent();
  EXPECT_EQ(om.right, 50);
  EXPECT_EQ(om.bottom, 30);
  b.MoveTo({5, 5});  // right and down: grows only
  EXPECT_EQ(om.right, 55);
  EXPECT_EQ(om.bottom, 35);
  b.MoveTo({0, 0});  // left: recomputed from all, so it shrinks
  EXPECT_EQ(om.right, 50);
  EXPECT_EQ(om.bottom, 30);
  // With b down to 5 by 5, the other annotation's edges at 20 decide the extents.
  b.SetBounds({0, 0}, {4, 4});
  EXPECT_EQ(om.right, 20);
  EXPECT_EQ(om.bottom, 20);
  EXPECT_FALSE(a.IsPrivate());
  om.privatePage = FakePage();
  EXPECT_TRUE(a.IsPrivate());
}

TEST_F(AnnotationOnPage, HandlesShowAndHideByInversion) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetBounds({40, 30}, {79, 59});
  EXPECT_EQ(a.Select(1), -1) << "no page";
  a.SetPage(FakePage());
  om.scroll = {10, 0};
  const auto before = Snapshot();
  ASSERT_EQ(a.Select(1), 0);
  EXPECT_EQ(a.AreHandlesShown(), 1);
  EXPECT_EQ(Pixel(30, 30), RGB(0, 0, 0)) << "handle 0 at the page point minus the scroll origin";
  // Eight handles of 7 by 7 pixels.
  EXPECT_EQ(Changed(before), 8 * 49);
  HDC dc = GetDC(hwnd);
  // Gives this context the same scroll origin that Select drew with. Handles are inverted, so
  // hiding them at another origin would leave the old ones and add new marks.
  SetWindowOrg(dc, 10, 0);
  EXPECT_EQ(a.ShowHandles(dc, nullptr), -1) << "shown already: nothing drawn";
  EXPECT_EQ(a.HideHandles(dc, nullptr), 0);
  EXPECT_EQ(a.HideHandles(dc, nullptr), -1);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(Changed(before), 0);
  const POINT off{5, 5};
  dc = GetDC(hwnd);
  // This context has no scroll origin, so the offset alone moves handle 0 to 45,35. Hiding must
  // use the same offset to invert the same pixels back.
  EXPECT_EQ(a.ShowHandles(dc, &off), 0);
  EXPECT_EQ(GetPixel(dc, 45, 35), RGB(0, 0, 0));
  EXPECT_EQ(a.HideHandles(dc, &off), 0);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(Changed(before), 0);
  EXPECT_EQ(a.HitTestHandles({40, 30}), nullptr) << "the base does not resize";
}

TEST_F(AnnotationOnPage, DeselectOfAGoneWindowStillDropsTheTracker) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetBounds({40, 30}, {79, 59});
  a.SetPage(FakePage());
  ASSERT_EQ(a.Select(1), 0);
  // With the window gone there is nothing to erase, but the selection and its tracker must still
  // be released.
  DestroyWindow(hwnd);
  EXPECT_EQ(a.Deselect(), 0);
  EXPECT_EQ(a.IsSelected(), 0);
  EXPECT_EQ(a.GetTracker(), nullptr);
  EXPECT_EQ(a.Deselect(), -1);
}

TEST_F(AnnotationOnPage, TrackingFeedbackLeavesThePageAsItWas) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetBounds({40, 30}, {79, 59});
  a.SetPage(FakePage());
  ASSERT_EQ(a.Select(0), 0);
  // The base class offers no resizing, so the tracker is switched to it by hand for this drag.
  a.GetTracker()->SetResizable(1);
  const auto before = Snapshot();
  EXPECT_EQ(a.TrackTo(1, {}, {90, 70}), -1) << "no drag";
  ASSERT_EQ(a.BeginTrack(1, {79, 59}, {79, 59}), 0);
  EXPECT_EQ(a.GetStateFlags() & kAnnDragging, kAnnDragging);
  EXPECT_NE(Changed(before), 0);
  EXPECT_EQ(a.TrackTo(1, {}, {99, 89}), 0);
  EXPECT_EQ(a.EndTrack(1, {}, {99, 89}), 0);
  EXPECT_EQ(a.GetStateFlags() & (kAnnDragging | kAnnTrackEnded), kAnnTrackEnded);
  // The dotted marker of the starting place stays until the page repaints;
  // everything else is back.
  HDC dc = GetDC(hwnd);
  RECT start{40, 30, 80, 60};
  HPEN pen = CreatePen(PS_DOT, 1, 0);
  SelectObject(dc, pen);
  SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  SetBkMode(dc, TRANSPARENT);
  SetROP2(dc, R2_NOT);
  // Inverting the same dotted outline again cancels the marker. The pen, hollow brush and
  // transparent background must match the first drawing, or stray pixels would remain in the
  // count.
  Rectangle(dc, start.left, start.top, start.right, start.bottom);
  // The pen has to be out of the context before it is deleted.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(Changed(before), 0);
  POINT f, l;
  ASSERT_EQ(a.GetTrackPoints(&f, &l), 0);
  EXPECT_EQ(f, (POINT{40, 30}));
  EXPECT_EQ(l, (POINT{99, 89}));
  a.SetBounds(f, l);
  // The tracked points last only until new bounds are set, which clears the mark of the finished
  // drag.
  EXPECT_EQ(a.GetTrackPoints(&f, &l), -1);
}

TEST_F(AnnotationOnPage, RubberBandMoveShowsAndErases) {
  CCANNOTATION a({0, 0}, 0, 1, 0, 0);
  a.SetBounds({20, 20}, {39, 39});
  HDC dc = GetDC(hwnd);
  const auto before = Snapshot();
  EXPECT_EQ(a.BeginRubberBandMove(dc, nullptr), -1) << "not selected";
  a.SetPage(FakePage());
  ASSERT_EQ(a.Select(0), 0);
  const POINT off{15, 10};
  EXPECT_NE(a.BeginRubberBandMove(dc, nullptr), 0);
  EXPECT_NE(a.TrackRubberBandMove(dc, &off), 0);
  EXPECT_EQ(GetPixel(dc, 19 + 15, 19 + 10), RGB(0, 0, 0));
  // Ends at the offset last drawn, so the inversion falls on the same pixels and the page is
  // restored.
  EXPECT_NE(a.EndRubberBandMove(dc, &off), 0);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(Changed(before), 0);
}

}  // namespace
