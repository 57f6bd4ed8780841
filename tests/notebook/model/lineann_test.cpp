/*
 * Checks a straight line annotation: how Shift snaps it, how its ends are dragged, what it paints
 * and which edit commands it refuses. A drag runs through BeginTrack, any number of TrackTo calls
 * and EndTrack. On a committed line, which must be selected first, the result then waits in
 * GetTrackPoints until SetBounds applies it, whereas a new line takes its end at once. The window
 * tests compare snapshots from before and after, because the band, the snap cross and the handles
 * must vanish without a trace.
 */
#include "notebook/model/lineann.h"

#include "notebook/model/ecommand.h"

#include <memory>
#include <vector>

#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;
using annottest::AnnotTest;
using annottest::FakePage;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr WORD kMouse = MK_LBUTTON;
// MK_SHIFT is 0x04, the bare flag that the ConstrainPoint cases pass.
constexpr WORD kMouseShift = MK_LBUTTON | MK_SHIFT;

TEST(LineAnnotation, ShiftSnapsOnBothSidesOfEachThreshold) {
  const POINT a{100, 100};
  // The ratio of the two distances picks the direction: 41 down for 100 across is horizontal, 42
  // is diagonal, 240 still diagonal and 241 vertical. A diagonal takes the shorter distance for
  // both axes, so (200, 142) becomes (142, 142) and (200, 340) becomes (200, 200). The last two
  // cases do the same to the left and upwards.
  struct Case {
    POINT p;
    POINT want;
  } cases[] = {
      {{200, 141}, {200, 100}}, {{200, 142}, {142, 142}}, {{200, 340}, {200, 200}},
      {{200, 341}, {100, 341}}, {{0, 59}, {0, 100}},      {{58, 0}, {58, 58}},
  };
  for (const Case& c : cases) EXPECT_EQ(CCLINEANNOTATION::ConstrainPoint(0x04, c.p, a), c.want) << c.p.x << "," << c.p.y;
  // Without the Shift flag the point comes back unchanged.
  EXPECT_EQ(CCLINEANNOTATION::ConstrainPoint(0, {200, 141}, a), (POINT{200, 141}));
}

TEST(LineAnnotation, KeepsDirectionAndRoundTrips) {
  CCLINEANNOTATION line({80, 60}, 1, 1, RGB(0, 0, 0), 3, R2_COPYPEN);
  // Only the start is set so far, so the line has no length.
  EXPECT_TRUE(line.IsEmpty());
  // The line runs up and to the left, so its start is the lower right corner of its bounds.
  // Sorting the corners would lose that direction.
  line.SetBounds({80, 60}, {20, 10});
  EXPECT_FALSE(line.IsEmpty());
  POINT s, e;
  const RECT r{0, 0, 41, 31};
  line.RectToPoints(&r, &s, &e);
  // A line of width 3 keeps its ends two pixels inside the rectangle. The last column is 40 and
  // the last row 30, which gives (38, 28), and the other end is (2, 2).
  EXPECT_EQ(s, (POINT{38, 28}));
  EXPECT_EQ(e, (POINT{2, 2}));
  EXPECT_EQ(line.CreateEditCommand(), nullptr);
  auto copy = as<CCLINEANNOTATION>(fromStream(streamBody(&line)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetStart(), (POINT{80, 60}));
  EXPECT_EQ(*copy->GetBounds(), *line.GetBounds());
}

// A peer's edit commands reach the line through the stroke's table; those
// that add, move or take away points would leave it holding other than two
// points, which it then reads past or cannot store.
TEST(LineAnnotation, PointCommandsFromAPeerLeaveItsTwoEndsAlone) {
  // One point packed into 32 bits, 16 for each coordinate. Only the append case uses it, but the
  // makers share one signature.
  const std::uint32_t far = 0x00C800C8;  // (200, 200)
  struct Case {
    const char* what;
    void (*make)(CCEDITCOMMAND&, const std::uint32_t*);
  } cases[] = {
      {"insert", [](CCEDITCOMMAND& c, const std::uint32_t*) { c.SetCommand(5, 1, 0); }},
      {"append", [](CCEDITCOMMAND& c, const std::uint32_t* p) { c.SetCommand(7, p); }},
      {"set", [](CCEDITCOMMAND& c, const std::uint32_t*) { c.SetCommand(8, 1, 0); }},
      {"delete", [](CCEDITCOMMAND& c, const std::uint32_t*) { c.SetCommand(9, std::uint16_t{0}); }},
      {"delete last", [](CCEDITCOMMAND& c, const std::uint32_t*) { c.SetCommand(10); }},
      {"delete all", [](CCEDITCOMMAND& c, const std::uint32_t*) { c.SetCommand(11); }},
  };
  for (const Case& c : cases) {
    // A fresh line for each command, so that one case cannot hide the damage of another.
    CCLINEANNOTATION line({10, 20}, 1, 1, RGB(0, 0, 0), 1, R2_COPYPEN);
    line.SetBounds({10, 20}, {60, 40});
    const RECT bounds = *line.GetBounds();
    CCEDITCOMMAND cmd;
    c.make(cmd, &far);
    EXPECT_EQ(line.ApplyEditCommand(&cmd), -1) << c.what;
    ASSERT_EQ(line.GetPointCount(), 2) << c.what;
    EXPECT_EQ(line.GetStart(), (POINT{10, 20})) << c.what;
    EXPECT_EQ(line.GetEnd(), (POINT{60, 40})) << c.what;
    EXPECT_EQ(*line.GetBounds(), bounds) << c.what;
    // A refused command must also leave the line in a state that can be saved and loaded again.
    EXPECT_TRUE(as<CCLINEANNOTATION>(fromStream(streamBody(&line)))) << c.what;
  }
  CCLINEANNOTATION line({10, 20}, 1, 1, RGB(0, 0, 0), 1, R2_COPYPEN);
  // A run of points is a command class of its own, so it is refused separately from the numbered
  // commands above.
  CCADDPOINTSEDITCOMMAND run;
  run.AddPoint({1, 1});
  run.AddPoint({2, 2});
  EXPECT_EQ(line.ApplyEditCommand(&run), -1);
  EXPECT_EQ(line.GetPointCount(), 2);
  // The commands a committed line does take still work.
  CCEDITCOMMAND colour;
  // Command 12 sets the pen style, which shows that the refusals do not block every command.
  colour.SetCommand(12, 2);
  EXPECT_EQ(line.ApplyEditCommand(&colour), 0);
  EXPECT_EQ(line.GetPenStyle(), 2);
}

// A committed line from (40, 40) to (100, 70) on a page shown in the test
// window; the test selects it when it needs to.
class LineOnPage : public AnnotTest {
 protected:
  void SetUp() override {
    AnnotTest::SetUp();
    line = MakeLine(1);
  }

  std::unique_ptr<CCLINEANNOTATION> MakeLine(WORD width) {
    auto l = std::make_unique<CCLINEANNOTATION>(POINT{40, 40}, 1, 1, kBlack, width, R2_COPYPEN);
    l->SetBounds({40, 40}, {100, 70});
    // Turns the line into a committed one. With the flag left on, a drag would draw out a new line
    // instead of moving a handle.
    l->ClearStateFlags(kAnnNew);
    l->SetPage(FakePage());
    return l;
  }

  // The handle box centred on p.
  static RECT Box(POINT p) {
    const SIZE s = ResizeHandleSize();
    // The right and bottom edges are counted from the left and top ones, so an odd size is not cut
    // by the halving: 7 wide gives p.x - 3 to p.x + 4.
    return RECT{p.x - s.cx / 2, p.y - s.cy / 2, p.x - s.cx / 2 + s.cx, p.y - s.cy / 2 + s.cy};
  }

  // With a scroll of (10, 5) the page point (50, 40) is at (40, 35) in the window.
  POINT ToClient(POINT p) const { return POINT{p.x - om.scroll.x, p.y - om.scroll.y}; }

  // Pixels that differ from before outside r (client coordinates).
  int ChangedOutside(const std::vector<COLORREF>& before, const RECT& r) const {
    // The snapshots are row by row, kWidth pixels to a row.
    const auto now = Snapshot();
    int n = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * kWidth + x);
        if (!annrect::Contains(r, {x, y})) n += now[i] != before[i];
      }
    }
    return n;
  }

  std::unique_ptr<CCLINEANNOTATION> line;
};

TEST_F(LineOnPage, HandleHitsPickTheStartFirstAndFollowTheDrag) {
  // Handles exist only while the line is selected, so even a point exactly on an end misses.
  EXPECT_EQ(line->HitTestHandles({40, 40}), nullptr) << "not selected";
  EXPECT_EQ(line->BeginTrack(kMouse, {40, 40}, {40, 40}), -1);
  EXPECT_EQ(line->GetStateFlags() & kAnnDragging, 0);
  ASSERT_EQ(line->Select(0), 0);
  const RECT s = Box({40, 40});
  const RECT e = Box({100, 70});
  // Tracked is the end that the point grabs, 0 for the start and 1 for the end, or -1 for a miss.
  // The right edge of a box no longer belongs to it, hence the hit at s.right - 1 and the miss at
  // s.right.
  struct Case {
    POINT p;
    int tracked;
  } cases[] = {
      {{40, 40}, 0},          {{s.left, s.top}, 0},    {{s.right - 1, s.bottom - 1}, 0},
      {{s.right, 40}, -1},    {{40, s.top - 1}, -1},   {{100, 70}, 1},
      {{e.right - 1, 70}, 1}, {{e.left - 1, 70}, -1},  {{70, 55}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line->HitTestHandles(c.p) != nullptr, c.tracked >= 0) << c.p.x << "," << c.p.y;
    EXPECT_EQ(line->BeginTrack(kMouse, c.p, c.p), c.tracked >= 0 ? 0 : -1) << c.p.x << "," << c.p.y;
    EXPECT_EQ(line->GetTrackedEnd(), c.tracked) << c.p.x << "," << c.p.y;
    if (c.tracked >= 0) {
      EXPECT_NE(line->HitTestHandles({0, 0}), nullptr) << "the dragged handle answers anywhere";
      const POINT centre = c.tracked == 0 ? line->GetStart() : line->GetEnd();
      // Released on the handle's own centre, so the ends are unchanged for the next case.
      EXPECT_EQ(line->EndTrack(kMouse, centre, centre), 0);
    }
    EXPECT_EQ(line->GetTrackedEnd(), -1);
    EXPECT_EQ(line->GetStateFlags() & kAnnDragging, 0);
  }

  // Both boxes under the point: the start wins.
  auto shortLine = std::make_unique<CCLINEANNOTATION>(POINT{50, 50}, 1, 1, kBlack, 1, R2_COPYPEN);
  shortLine->SetBounds({50, 50}, {52, 50});
  shortLine->ClearStateFlags(kAnnNew);
  shortLine->SetPage(FakePage());
  ASSERT_EQ(shortLine->Select(0), 0);
  // The point is one pixel from either end, so both handles claim it.
  ASSERT_EQ(shortLine->BeginTrack(kMouse, {51, 50}, {51, 50}), 0);
  EXPECT_EQ(shortLine->GetTrackedEnd(), 0);
}

TEST_F(LineOnPage, GrabbingAHandlePutsTheMouseOnItsCentre) {
  om.scroll = {10, 5};
  ASSERT_EQ(line->Select(0), 0);
  // One pixel off the end at (100, 70) in both directions, so the mouse has to be moved.
  const POINT page{101, 71};
  ASSERT_EQ(line->BeginTrack(kMouse, ToClient(page), page), 0);
  POINT expected = ToClient({100, 70});
  // GetCursorPos answers in screen coordinates.
  ClientToScreen(hwnd, &expected);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor, expected);
  EXPECT_EQ(GetCursor(), line->GetHandle(1)->GetCursor());
  EXPECT_NE(GetCursor(), nullptr);
  // A release where it was grabbed leaves the line as it was.
  EXPECT_EQ(line->EndTrack(kMouse, ToClient({100, 70}), {100, 70}), 0);
  POINT f, l;
  // The grab at (101, 71) must not leak into the result, which is still exactly (100, 70).
  ASSERT_EQ(line->GetTrackPoints(&f, &l), 0);
  EXPECT_EQ(f, (POINT{40, 40}));
  EXPECT_EQ(l, (POINT{100, 70}));
}

TEST_F(LineOnPage, DragsOfEitherEndWithAndWithoutShift) {
  struct Case {
    int grab;  // 0 start, 1 end
    WORD flags;
    POINT mouse;
    POINT moved;
  } cases[] = {
      {1, kMouse, {140, 81}, {140, 81}},       // no Shift: where the mouse is
      {1, kMouseShift, {140, 81}, {140, 40}},  // 41 of 100 down: horizontal
      {1, kMouseShift, {140, 82}, {82, 82}},   // 42: diagonal
      {1, kMouseShift, {140, 280}, {140, 140}},  // 240 below 2414/1000 of 100: diagonal
      {1, kMouseShift, {140, 281}, {40, 281}},   // 241: vertical
      {0, kMouseShift, {0, 60}, {0, 70}},        // against the end, leftwards
      {0, kMouseShift, {60, 29}, {60, 30}},      // up and left, diagonal
  };
  for (const Case& c : cases) {
    auto l = MakeLine(1);
    ASSERT_EQ(l->Select(0), 0);
    const POINT grab = c.grab == 0 ? l->GetStart() : l->GetEnd();
    // Shift measures from the end that stays. Dragging the start to (60, 29) is 40 left and 41 up
    // of (100, 70), so the diagonal takes 40 and gives (60, 30).
    const POINT fixed = c.grab == 0 ? l->GetEnd() : l->GetStart();
    ASSERT_EQ(l->BeginTrack(kMouse, grab, grab), 0);
    EXPECT_EQ(l->GetTrackPoints(nullptr, nullptr), -1) << "not before the drag ends";
    EXPECT_EQ(l->TrackTo(c.flags, c.mouse, c.mouse), 0);
    EXPECT_EQ(l->EndTrack(c.flags, c.mouse, c.mouse), 0);
    // The dragging flag is gone, and the ended flag says that a result is waiting to be applied.
    EXPECT_EQ(l->GetStateFlags(), kAnnTrackEnded);
    POINT first, last;
    ASSERT_EQ(l->GetTrackPoints(&first, &last), 0);
    EXPECT_EQ(c.grab == 0 ? first : last, c.moved) << c.mouse.x << "," << c.mouse.y;
    EXPECT_EQ(c.grab == 0 ? last : first, fixed);
    EXPECT_EQ(c.grab == 0 ? l->GetEnd() : l->GetStart(), fixed) << "the ends wait for SetBounds";
    EXPECT_EQ(c.grab == 0 ? l->GetStart() : l->GetEnd(), grab);
    // What the page window then applies as edit command 24.
    l->SetBounds(first, last);
    EXPECT_EQ(l->GetStateFlags(), 0);
    EXPECT_EQ(c.grab == 0 ? l->GetStart() : l->GetEnd(), c.moved);
    EXPECT_EQ(l->HitTestHandles(c.moved), l->GetHandle(c.grab)->GetCursor()) << "handles follow the ends";
  }
}

TEST_F(LineOnPage, ShiftChangesReplayTheLastMousePointOnce) {
  ASSERT_EQ(line->Select(0), 0);
  ASSERT_EQ(line->BeginTrack(kMouse, {100, 70}, {100, 70}), 0);
  ASSERT_EQ(line->TrackTo(kMouse, {140, 81}, {140, 81}), 0);
  // This call brings no mouse position. Bit 0x04 gives the new state of Shift, and the point from
  // the last TrackTo, (140, 81), is constrained again.
  EXPECT_EQ(line->TrackTo(0x44, {}, {}), 0) << "Shift pressed";
  POINT f, l;
  ASSERT_EQ(line->EndTrack(0x44, {140, 81}, {140, 81}), 0);
  ASSERT_EQ(line->GetTrackPoints(&f, &l), 0);
  // 100 across and 41 down from (40, 40) snaps to horizontal.
  EXPECT_EQ(l, (POINT{140, 40}));

  // Puts the end back and clears the finished drag, so that the second one starts from the same
  // place.
  line->SetBounds({40, 40}, {100, 70});
  ASSERT_EQ(line->BeginTrack(kMouse, {100, 70}, {100, 70}), 0);
  ASSERT_EQ(line->TrackTo(kMouse, {140, 81}, {140, 81}), 0);
  // Shift was not down at the last step, so there is nothing to change and -1 comes back.
  EXPECT_EQ(line->TrackTo(0x40, {}, {}), -1) << "released without having been pressed";
  EXPECT_EQ(line->TrackTo(0x44, {}, {}), 0);
  EXPECT_EQ(line->TrackTo(0x44, {}, {}), -1) << "pressed again: nothing changed";
  EXPECT_EQ(line->TrackTo(0x40, {}, {}), 0) << "released";
  ASSERT_EQ(line->EndTrack(kMouse, {140, 81}, {140, 81}), 0);
  ASSERT_EQ(line->GetTrackPoints(&f, &l), 0);
  EXPECT_EQ(l, (POINT{140, 81}));
}

TEST_F(LineOnPage, DrawingOutANewLineLeavesTheWindowAsItWas) {
  om.scroll = {10, 5};
  // Still flagged as new, so it needs neither a selection nor a hit on a handle to start a drag.
  CCLINEANNOTATION fresh({50, 40}, 1, 1, kBlack, 1, R2_COPYPEN);
  fresh.SetPage(FakePage());
  const auto before = Snapshot();
  ASSERT_EQ(fresh.BeginTrack(kMouse, ToClient({50, 40}), {50, 40}), 0);
  // The window point is left at zero here; the band follows the page point.
  ASSERT_EQ(fresh.TrackTo(kMouse, {}, {110, 90}), 0);
  // The middle of (50, 40) to (110, 90), which is (70, 60) in the window.
  const POINT mid = ToClient({80, 65});
  EXPECT_EQ(Pixel(mid.x, mid.y), kBlack) << "the band, in page coordinates";
  // 60 across and 20 down snaps to horizontal, which moves the band away from the middle point
  // just tested.
  ASSERT_EQ(fresh.TrackTo(kMouseShift, {}, {110, 60}), 0);
  EXPECT_EQ(Pixel(mid.x, mid.y), kWhite) << "the old band erased";
  EXPECT_FALSE(fresh.IsMarkerShown()) << "never on a new line";
  ASSERT_EQ(fresh.EndTrack(kMouseShift, {}, {110, 60}), 0);
  // The band is erased and the finished line is not painted by EndTrack.
  EXPECT_EQ(Changed(before), 0);
  EXPECT_EQ(fresh.GetEnd(), (POINT{110, 40}));
  // One pixel of margin around the pixels 50 to 110 on row 40; the right and bottom edges are
  // exclusive, hence 112 and 42.
  EXPECT_EQ(*fresh.GetBounds(), (RECT{49, 39, 112, 42}));
  EXPECT_EQ(fresh.GetStateFlags(), 0);
  EXPECT_EQ(fresh.GetTrackPoints(nullptr, nullptr), -1) << "a new line waits for nothing";

  CCLINEANNOTATION click({30, 30}, 1, 1, kBlack, 1, R2_COPYPEN);
  click.SetPage(FakePage());
  ASSERT_EQ(click.BeginTrack(kMouse, {30, 30}, {30, 30}), 0);
  // A click without movement leaves the start and the end on the same point.
  ASSERT_EQ(click.EndTrack(kMouse, {30, 30}, {30, 30}), 0);
  EXPECT_TRUE(click.IsEmpty());
  EXPECT_EQ(click.EndTrack(kMouse, {30, 30}, {30, 30}), -1) << "no drag";
}

TEST_F(LineOnPage, DraggingAnEndShowsTheSnapCrossAndLeavesOnlyTheCoveredLine) {
  {
    HDC dc = GetDC(hwnd);
    // The line is painted first so that the snapshot below contains it, and the band is then drawn
    // over a line already on the screen.
    ASSERT_EQ(line->Draw(dc, nullptr), 0);
    ReleaseDC(hwnd, dc);
  }
  ASSERT_EQ(line->Select(0), 0);
  // Taken after the selection, so that whatever Select paints does not count as a change.
  const auto before = Snapshot();
  // Shift at the grab already snaps (60 across, 30 down: diagonal).
  ASSERT_EQ(line->BeginTrack(kMouseShift, {100, 70}, {100, 70}), 0);
  EXPECT_TRUE(line->IsMarkerShown());
  EXPECT_EQ(Pixel(66, 70), kBlack) << "left arm of the cross at (70, 70)";
  EXPECT_EQ(Pixel(70, 67), kBlack) << "upper arm";
  EXPECT_EQ(Pixel(55, 55), kBlack) << "the band from (40, 40)";
  // Snapped to horizontal, the end goes to (130, 40) and takes the cross and the band with it.
  ASSERT_EQ(line->TrackTo(kMouseShift, {}, {130, 75}), 0);  // 35 of 90 down: horizontal
  EXPECT_EQ(Pixel(66, 70), kWhite) << "the cross moved on";
  EXPECT_EQ(Pixel(55, 55), kWhite);
  EXPECT_EQ(Pixel(130, 37), kBlack) << "upper arm of the cross at (130, 40)";
  // Letting go of Shift in the middle of a drag removes the cross at once.
  ASSERT_EQ(line->TrackTo(kMouse, {}, {130, 75}), 0);
  EXPECT_FALSE(line->IsMarkerShown());
  EXPECT_EQ(Pixel(130, 37), kWhite);
  ASSERT_EQ(line->EndTrack(kMouse, {}, {130, 75}), 0);
  // The bounds are still the old ones, as the new end is not applied yet. Pixels inside them are
  // left out because erasing the band may have cut into the line there.
  EXPECT_EQ(ChangedOutside(before, *line->GetBounds()), 0) << "band and cross erased";

  // The cross marks thin lines only.
  for (WORD width : {2, 3}) {
    auto l = MakeLine(width);
    ASSERT_EQ(l->Select(0), 0);
    ASSERT_EQ(l->BeginTrack(kMouseShift, {100, 70}, {100, 70}), 0);
    // Width 2 still gets the cross, width 3 does not.
    EXPECT_EQ(l->IsMarkerShown(), width < 3 ? 1 : 0) << width;
    EXPECT_EQ(l->EndTrack(kMouseShift, {}, {100, 70}), 0);
  }
}

TEST_F(LineOnPage, SelectionShowsTwoEndBoxesAndDeselectionHidesThem) {
  om.scroll = {10, 5};
  const auto before = Snapshot();
  ASSERT_EQ(line->Select(1), 0);
  const SIZE hs = ResizeHandleSize();
  // Both boxes are filled and do not overlap on this line, so exactly their two areas change on
  // the white window.
  EXPECT_EQ(Changed(before), 2 * hs.cx * hs.cy) << "two boxes and no frame";
  const POINT s = ToClient({40, 40});
  const POINT e = ToClient({100, 70});
  EXPECT_EQ(Pixel(s.x, s.y), kBlack);
  EXPECT_EQ(Pixel(e.x, e.y), kBlack);
  EXPECT_EQ(line->ShowHandles(nullptr, nullptr), -1) << "shown already";
  RECT sel;
  line->GetSelectionBounds(&sel);
  // The result is in page coordinates, so the boxes are built from the unscrolled ends.
  EXPECT_EQ(sel, annrect::Union(annrect::Union(Box({40, 40}), Box({100, 70})), *line->GetBounds()));
  EXPECT_EQ(line->Deselect(), 0);
  EXPECT_EQ(Changed(before), 0);
  EXPECT_EQ(line->GetHandle(0), nullptr);
  // Deselecting removes the handles themselves, so the old end no longer answers.
  EXPECT_EQ(line->HitTestHandles({40, 40}), nullptr);
  EXPECT_EQ(line->HideHandles(nullptr, nullptr), -1);
}

TEST_F(LineOnPage, RedrawRepaintsThePlaceLeftEvenWhenTheNewOneIsClippedAway) {
  line->MoveTo({40, 90});
  const auto before = Snapshot();
  HDC dc = GetDC(hwnd);
  // Shifts window coordinates against the page by 5 in x, so a repaint request that skipped the
  // conversion would differ.
  SetWindowOrg(dc, 5, 0);
  // The line now starts near y = 90, below the clip, while its old bounds began at y = 39.
  const RECT clip{0, 0, 160, 60};  // meets the old place only
  EXPECT_EQ(line->Redraw(dc, nullptr, FALSE, &clip), 0);
  ASSERT_EQ(om.repainted.size(), 1u);
  // The old bounds on the page are {39, 39, 102, 72}; taking 5 from the x values gives 34 and 97.
  EXPECT_EQ(om.repainted[0], (RECT{34, 39, 97, 72})) << "the old bounds, in window coordinates";
  EXPECT_EQ(Changed(before), 0) << "the line itself lies outside the clip";
  EXPECT_EQ(line->GetDisplayState() & 0x01, 1) << "still waiting to be drawn";
  // Without a clip the postponed drawing is made up for, and both the waiting flag and the area to
  // erase are cleared.
  EXPECT_EQ(line->Redraw(dc, nullptr, FALSE, nullptr), 0);
  EXPECT_GT(Changed(before), 0);
  EXPECT_EQ(line->GetDisplayState(), 0);
  EXPECT_EQ(line->GetEraseArea(), (RECT{}));
  ReleaseDC(hwnd, dc);
}

}  // namespace
