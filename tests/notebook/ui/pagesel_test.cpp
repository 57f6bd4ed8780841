// The selection pointer by scripted mouse and keys: the hit test, Shift,
// moving and its click slop, handle drags, the rubber band, the keys that
// act on the selection and scroll; and the operations on the selection:
// deleting, the Resize percentages, state flags and deleting the page.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "notebook/model/multiann.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/model/textann.h"
#include "notebook/model/undo.h"
#include "notebook/model/omservices.h"
#include "notebook/protocol/omanager.h"
#include "tests/notebook/ui/pageinput.h"

namespace {

using pagetest::PageEditing;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The selected annotations in the group's own order. Tests compare the vectors directly, so the
// order counts as well as the content.
std::vector<CCANNOTATION*> Members(CPageWnd& pw) {
  std::vector<CCANNOTATION*> out;
  CCMULTIANNOTATION* g = pw.Selection();
  for (int i = 0; i < g->GetCount(); ++i) out.push_back(g->GetMember(i));
  return out;
}

// A selected annotation's handle at a corner: the first point near it
// (along the diagonal) that hits one; (-1, -1) when none does.
POINT HandleNear(CCANNOTATION& a, POINT corner) {
  // Looks up to 7 pixels both ways, nearest first, and down-right before up-left at each distance.
  // For corner (99, 89) it tries (99, 89), (100, 90), (98, 88) and so on, ending with (92, 82).
  // Callers must check for a negative x before pressing there.
  for (int d = 0; d < 8; ++d) {
    for (POINT p : {POINT{corner.x + d, corner.y + d}, POINT{corner.x - d, corner.y - d}}) {
      if (a.HitTestHandles(p) != nullptr) return p;
    }
  }
  return POINT{-1, -1};
}

TEST_F(PageEditing, TheTopmostHitIsSelectedAndAClickElsewhereDeselects) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    // With no tool set, the pane works with the selection pointer.
    pw.SetTool(nullptr);
    CCANNOTATION* below = AddRect(RECT{10, 10, 60, 60});
    CCANNOTATION* above = AddRect(RECT{30, 30, 80, 80});
    // (40, 40) lies in both rectangles, and the one added later is on top. (20, 20) further down
    // lies only in the lower one.
    Click(POINT{40, 40});
    EXPECT_EQ(Members(pw), std::vector<CCANNOTATION*>{above});
    EXPECT_TRUE(above->IsSelected());
    EXPECT_TRUE(above->AreHandlesShown());
    EXPECT_FALSE(below->IsSelected());
    // A second passes between clicks so that the next one is not taken for a double click.
    Wait(1000);
    Click(POINT{20, 20});
    EXPECT_EQ(Members(pw), std::vector<CCANNOTATION*>{below});
    EXPECT_FALSE(above->IsSelected());
    Wait(1000);
    Click(POINT{300, 300});
    EXPECT_TRUE(Members(pw).empty());
    EXPECT_FALSE(below->IsSelected());
  });
}

TEST_F(PageEditing, ShiftClickAddsAndDeselectsAMemberAtTheReleaseOnlyWhenNothingWasDragged) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{10, 10, 40, 40});
    CCANNOTATION* b = AddRect(RECT{100, 10, 140, 40});
    Click(POINT{20, 20});
    Wait(1000);
    Hold(VK_SHIFT, true);
    Click(POINT{110, 20});
    // The first member stays in front, and the one added with Shift follows it.
    EXPECT_EQ(Members(pw), (std::vector<CCANNOTATION*>{a, b}));
    Wait(1000);
    // A drag with Shift moves both and keeps them.
    Drag(POINT{110, 20}, POINT{120, 30});
    EXPECT_EQ(Members(pw).size(), 2u);
    // The drag went by (10, 10), so the left edges go from 10 to 20 and from 100 to 110.
    EXPECT_EQ(a->GetBounds()->left, 20);
    EXPECT_EQ(b->GetBounds()->left, 110);
    Wait(1000);
    // A click with Shift on a member takes it out at the release.
    Press(POINT{30, 30});
    // The press alone must not remove the member, since it could still become a drag of both. Only
    // the release decides. After the move a covers 20 to 50, so (30, 30) hits it.
    EXPECT_EQ(Members(pw).size(), 2u);
    Release();
    EXPECT_EQ(Members(pw), std::vector<CCANNOTATION*>{b});
    EXPECT_FALSE(a->IsSelected());
    Hold(VK_SHIFT, false);
  });
}

// A drag of the selection by a distance: a click, or one move command per
// member.
struct DragCase {
  const char* name;
  POINT by;
  // True when the distance is beyond the click slop, so that the selection is expected to move by
  // it.
  bool moves;
};

class SelectionDrag : public PageEditing, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SelectionDrag, UpToTwoPixelsIsAClick) {
  const DragCase& c = GetParam();
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{10, 10, 40, 40});
    CCANNOTATION* b = AddRect(RECT{60, 10, 90, 40});
    Drag(POINT{5, 5}, POINT{100, 50});  // both by the band
    ASSERT_EQ(Members(pw).size(), 2u);
    Wait(1000);
    Press(POINT{20, 20});
    // Dragging starts at the press, before any movement, and the flags set here must be gone after
    // the release even when it turns out to be a click.
    EXPECT_TRUE(pw.IsDragging());
    EXPECT_TRUE(pw.TestFlags(kSuspendTracking));
    EXPECT_NE(a->GetStateFlags() & kAnnDragging, 0);
    MoveTo(POINT{20 + c.by.x, 20 + c.by.y});
    Release();
    EXPECT_FALSE(pw.TestFlags(kSuspendTracking));
    EXPECT_EQ(a->GetStateFlags() & kAnnDragging, 0);
    // A click must leave the bounds exactly as they were although the mouse moved. By {2, 0} the
    // first rectangle stays at 10 to 40; by {3, 0} it ends at 13 to 43.
    const POINT d = c.moves ? c.by : POINT{};
    EXPECT_TRUE(SameRect(*a->GetBounds(), RECT{10 + d.x, 10 + d.y, 40 + d.x, 40 + d.y}));
    EXPECT_TRUE(SameRect(*b->GetBounds(), RECT{60 + d.x, 10 + d.y, 90 + d.x, 40 + d.y}));
    // The group's bounds enclose both members, from the first one's left edge at 10 to the second
    // one's right edge at 90, and must move along with them.
    EXPECT_TRUE(SameRect(*pw.Selection()->GetBounds(), RECT{10 + d.x, 10 + d.y, 90 + d.x, 40 + d.y}));
    EXPECT_EQ(pw.GrabOffset().x, 0);
    // A click without Shift on a member of several leaves the selection.
    EXPECT_EQ(Members(pw).size(), 2u);
  });
}

// The cases lie on both sides of the limit: two pixels along an axis is still a click and three is
// a move. (-1, -2) covers movement up and to the left.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionDrag,
                         ::testing::Values(DragCase{"TwoRight", {2, 0}, false}, DragCase{"TwoUp", {-1, -2}, false},
                                           DragCase{"ThreeRight", {3, 0}, true}, DragCase{"ThreeDown", {0, 3}, true},
                                           DragCase{"Far", {45, 60}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageEditing, TheGroupNeverMovesPastThePagesTopLeft) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{30, 30, 60, 60});
    // The mouse asks for a move by (-40, -40), which would put the corner at (-10, -10). The group
    // has to stop at 0 on both axes and stay selected.
    Drag(POINT{40, 40}, POINT{0, 0});
    EXPECT_GE(a->GetBounds()->left, 0);
    EXPECT_GE(a->GetBounds()->top, 0);
    EXPECT_EQ(Members(pw), std::vector<CCANNOTATION*>{a});
  });
}

TEST_F(PageEditing, AHandleDragResizesTheLoneSelectedAnnotation) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{40, 40, 100, 90});
    Click(POINT{60, 60});
    ASSERT_EQ(Members(pw), std::vector<CCANNOTATION*>{a});
    // The bounds end at 100 and 90 exclusive, so the rectangle's last point is (99, 89), and the
    // search for the handle starts there.
    const POINT handle = HandleNear(*a, POINT{99, 89});
    ASSERT_GE(handle.x, 0);
    Wait(1000);
    Press(handle);
    EXPECT_EQ(pw.TrackedAnnotation(), a);
    POINT at{};
    // The pointer is read back after the press, so the move is measured from where it really is.
    GetCursorPos(&at);
    ScreenToClient(pw.m_hWnd, &at);
    MoveTo(POINT{at.x + 30, at.y + 20});
    Release();
    EXPECT_EQ(pw.TrackedAnnotation(), nullptr);
    EXPECT_EQ(a->GetBounds()->left, 40);
    EXPECT_EQ(a->GetBounds()->top, 40);
    // Moving by (30, 20) takes the right edge from 100 to about 130 and the bottom from 90 to
    // about 110. The looser limits allow for the distance between the grabbed point and the
    // corner. The opposite corner must stay at (40, 40).
    EXPECT_GT(a->GetBounds()->right, 120);
    EXPECT_GT(a->GetBounds()->bottom, 100);
    EXPECT_TRUE(SameRect(*pw.Selection()->GetBounds(), *a->GetBounds()));
    EXPECT_FALSE(pw.TestFlags(kSuspendTracking));
  });
}

TEST_F(PageEditing, TheRubberBandSelectsOnlyWhatLiesWhollyInside) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* in1 = AddRect(RECT{10, 10, 30, 30});
    CCANNOTATION* out = AddRect(RECT{80, 80, 200, 120});
    CCANNOTATION* in2 = AddRect(RECT{40, 50, 95, 95});
    // One pixel high, at y = 100, this rectangle lies on the band's own lower edge and must not
    // count as inside.
    CCANNOTATION* edge = AddRect(RECT{5, 100, 50, 101});
    Press(POINT{5, 5});
    EXPECT_TRUE(pw.TestFlags(kSuspendTracking));
    // The band is stretched in two steps, and the selection must follow its final size of (5, 5)
    // to (100, 100). The rectangle named out begins inside the band but reaches to 200, so it
    // stays unselected.
    MoveTo(POINT{60, 60});
    MoveTo(POINT{100, 100});
    Release();
    EXPECT_FALSE(pw.TestFlags(kSuspendTracking));
    EXPECT_EQ(Members(pw), (std::vector<CCANNOTATION*>{in1, in2}));
    EXPECT_FALSE(out->IsSelected());
    EXPECT_FALSE(edge->IsSelected());
    EXPECT_TRUE(in1->AreHandlesShown());
  });
}

TEST_F(PageEditing, TabWalksThePageAndWrapsAndEscAndEnterAct) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    Key(VK_TAB);
    EXPECT_TRUE(Members(pw).empty()) << "an empty page selects nothing";
    CCANNOTATION* a = AddRect(RECT{10, 10, 20, 20});
    CCANNOTATION* b = AddRect(RECT{30, 10, 40, 20});
    CCANNOTATION* c = AddRect(RECT{50, 10, 60, 20});
    const std::vector<std::pair<UINT, CCANNOTATION*>> steps{
        {0, a}, {0, b}, {0, c}, {0, a}, {VK_SHIFT, c}, {VK_SHIFT, b}, {0, c}};
    // Tab follows the order in which the annotations were added and wraps from c to a. With Shift
    // it goes backwards and wraps from a to c. Each step must leave exactly one annotation
    // selected.
    for (const auto& [modifier, expected] : steps) {
      Key(VK_TAB, modifier);
      EXPECT_EQ(Members(pw), std::vector<CCANNOTATION*>{expected});
      EXPECT_EQ(expected->IsSelected(), 1);
    }
    EXPECT_EQ(a->IsSelected() + b->IsSelected(), 0);
    Key(VK_ESCAPE);
    EXPECT_TRUE(Members(pw).empty());
    EXPECT_FALSE(c->IsSelected());
    // With nothing selected, Shift+Tab starts at the last annotation.
    Key(VK_TAB, VK_SHIFT);
    EXPECT_EQ(Members(pw), std::vector<CCANNOTATION*>{c});
    // Enter with one rectangle asks to edit it: it stays selected.
    Key(VK_RETURN);
    EXPECT_EQ(Members(pw), std::vector<CCANNOTATION*>{c});
  });
}

TEST_F(PageEditing, DeleteRecordsTheSelectionsDeletionsTogetherAfterDiscardingEarlierOnes) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CObjectManager& om = *OmGetObjectManager();
    CCANNOTATION* keep = AddRect(RECT{200, 200, 220, 220});
    AddRect(RECT{10, 100, 30, 120});
    // Three rectangles side by side, at x 10 to 30, 40 to 60 and 70 to 90. The band drawn later to
    // (150, 50) holds these three and misses the one to keep at (200, 200).
    for (int i = 0; i < 3; ++i) AddRect(RECT{10 + 30 * i, 10, 30 + 30 * i, 30});
    Click(POINT{20, 110});
    ASSERT_EQ(pw.SelectionCount(), 1);
    Key(VK_DELETE);
    ASSERT_EQ(om.UndoCount(), 1u);
    Wait(1000);
    Drag(POINT{5, 5}, POINT{150, 50});
    ASSERT_EQ(pw.SelectionCount(), 3);
    Key(VK_BACK);
    EXPECT_EQ(pw.SelectionCount(), 0);
    // Three records and not four: the earlier single deletion was dropped, and each of the three
    // annotations deleted together has its own record.
    EXPECT_EQ(om.UndoCount(), 3u);
    EXPECT_FALSE(om.IsUndoRecording());
    // Five were added, one deleted with Delete and three with Backspace, so only keep is left.
    ASSERT_EQ(OmCountAnnotations(Page()), 1);
    EXPECT_GE(Page()->IndexOf(keep), 0);
  });
}

TEST_F(PageEditing, ControlHomeAndEndAreThePageCommandsAsFromAnAccelerator) {
  WithPane(0, [&](CMainFrame&, CPageWnd&) {
    // Needs the frame that WithPane has set. WithPane also takes the recorder off again after the
    // body.
    RecordCommands();
    Key(VK_HOME, VK_CONTROL);
    Key(VK_END, VK_CONTROL);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].id, 371u);
    EXPECT_EQ(commands[1].id, 370u);
    // The recorder takes the code from the high half of lParam, where 1 marks a command that came
    // from an accelerator.
    EXPECT_EQ(commands[0].code, 1u);
    EXPECT_EQ(commands[1].code, 1u);
  });
}

TEST_F(PageEditing, TheScrollKeysActOnlyForABarThatIsShown) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    // The page is empty and no bar is shown, so none of these keys may move the view.
    for (UINT vk : {VK_NEXT, VK_DOWN, VK_RIGHT, VK_END}) Key(vk);
    EXPECT_EQ(Page()->GetViewOrigin().x, 0);
    EXPECT_EQ(Page()->GetViewOrigin().y, 0);
    const SIZE client = pw.ClientSize();
    AddRect(RECT{10, client.cy + 300, 40, client.cy + 330});  // below the window only
    // The annotation was added through the object manager, so the test asks the pane to work out
    // its bars before checking them.
    pw.UpdateScrollBars();
    ASSERT_TRUE(pw.Axis(SB_VERT).IsShown());
    ASSERT_FALSE(pw.Axis(SB_HORZ).IsShown());
    Key(VK_DOWN);
    EXPECT_EQ(Page()->GetViewOrigin().y, 10);
    Key(VK_RIGHT);
    EXPECT_EQ(Page()->GetViewOrigin().x, 0);
    Key(VK_END);
    // The content ends at client.cy + 330 and the window shows client.cy of it, so the furthest
    // origin is 330. The horizontal origin stays 0 because that bar is hidden.
    EXPECT_EQ(Page()->GetViewOrigin().y, 330);
    EXPECT_EQ(Page()->GetViewOrigin().x, 0);
    Key(VK_HOME);
    EXPECT_EQ(Page()->GetViewOrigin().y, 0);
    // A page step must be larger than the 10 of a single line step, and Page Up from there has to
    // end exactly at 0.
    Key(VK_NEXT);
    EXPECT_GT(Page()->GetViewOrigin().y, 10);
    Key(VK_PRIOR);
    EXPECT_EQ(Page()->GetViewOrigin().y, 0);
  });
}

TEST_F(PageEditing, WhileANoteIsEditedOnlyScrollLockLetsTheArrowsScroll) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    const SIZE client = pw.ClientSize();
    AddRect(RECT{10, client.cy + 300, 40, client.cy + 330});
    auto* note = new CCTEXTANNOTATION("Note", POINT{20, 20}, 0, nullptr, 0, 0, 0, 0, RGB(0, 0, 0));
    ASSERT_EQ(OmGetObjectManager()->AddAnnotation(note, FALSE), 1);
    pw.UpdateScrollBars();
    ASSERT_TRUE(pw.Axis(SB_VERT).IsShown());
    const RECT b = *note->GetBounds();
    // The note's size is not given in the test, so the click is aimed at the middle of the bounds
    // it has after being added.
    const POINT inside{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    Click(inside);
    // 50 ms is short enough for the two clicks to pair, unlike the full second other tests wait.
    Wait(50);
    Click(inside);  // the double click asks to edit the note
    ASSERT_TRUE(pw.IsEditing());
    Key(VK_DOWN);
    EXPECT_EQ(Page()->GetViewOrigin().y, 0) << "the note takes the arrows";
    Key(VK_SCROLL);
    // The low bit of GetKeyState is the toggle state. One press of Scroll Lock turns it on, and
    // the second press below turns it off again so that it does not stay on.
    ASSERT_NE(GetKeyState(VK_SCROLL) & 1, 0);
    Key(VK_DOWN);
    EXPECT_EQ(Page()->GetViewOrigin().y, 10);
    Key(VK_SCROLL);
    Key(VK_ESCAPE);
    EXPECT_TRUE(pw.IsEditing()) << "Esc is the note's";
  });
}

// ---------------------------------------------------------------- the operations on the selection

TEST_F(PageEditing, DeletingTheLastAnnotationPutsTheOriginBackAndHidesBothBars) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    const SIZE client = pw.ClientSize();
    // Beyond the window on both axes, so both bars appear and End moves the origin in x as well as
    // in y.
    CCANNOTATION* far = AddRect(RECT{client.cx + 100, client.cy + 100, client.cx + 150, client.cy + 150});
    pw.UpdateScrollBars();
    Key(VK_END);
    ASSERT_GT(Page()->GetViewOrigin().y, 0);
    ASSERT_GT(Page()->GetViewOrigin().x, 0);
    // A null annotation is refused with 0 and leaves the page as it is.
    EXPECT_EQ(pw.DeleteAnnotation(nullptr, 1), 0);
    ASSERT_EQ(OmGetObjectManager()->SelectAnnotation(far, FALSE, 1), 0);
    EXPECT_EQ(pw.DeleteAnnotation(far, 1), 1);
    // The page is empty after the deletion, so the view must not stay scrolled to a place where
    // nothing is left.
    EXPECT_EQ(Page()->GetViewOrigin().x, 0);
    EXPECT_EQ(Page()->GetViewOrigin().y, 0);
    EXPECT_FALSE(pw.Axis(SB_VERT).IsShown());
    EXPECT_FALSE(pw.Axis(SB_HORZ).IsShown());
  });
}

TEST_F(PageEditing, AnOpenOleObjectRefusesDeletionWith997AndKeepsItsHandles) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{10, 10, 40, 40});
    CCANNOTATION* b = AddRect(RECT{60, 10, 90, 40});
    Drag(POINT{5, 5}, POINT{100, 50});
    ASSERT_EQ(pw.SelectionCount(), 2);
    // The flag alone marks the rectangle as an open OLE object; no real object is needed for the
    // refusal.
    static_cast<void>(a->SetStateFlags(kAnnOleOpen));
    // The result is 0 although b is deleted: one refused member makes the whole call report
    // failure, but the others still go.
    EXPECT_EQ(pw.DeleteSelection(1), 0);
    EXPECT_EQ(CountBoxes("You cannot delete an active OLE object."), 1);
    EXPECT_EQ(Page()->IndexOf(a), 0);
    EXPECT_LT(Page()->IndexOf(b), 0);
    EXPECT_TRUE(a->AreHandlesShown());
    // The refused annotation leaves the selection too, even though it stays on the page with its
    // handles shown.
    EXPECT_EQ(pw.SelectionCount(), 0);
    EXPECT_EQ(pw.DeleteSelection(1), 0) << "an empty selection";
  });
}

// A rectangle whose natural width is 0, as a picture without one.
class NoNaturalWidth : public CCRECTANNOTATION {
 public:
  using CCRECTANNOTATION::CCRECTANNOTATION;
  // Only the width is cleared, so the height still has a natural size and the test can look at
  // each axis separately.
  SIZE* GetSize(SIZE* pOut) const override {
    CCRECTANNOTATION::GetSize(pOut);
    pOut->cx = 0;
    return pOut;
  }
};

TEST_F(PageEditing, TheResizePercentagesOfALoneSelection) {
  WithPane(1, [&](CMainFrame&, CPageWnd& pw) {
    int cx = -1;
    int cy = -1;
    // The call returns 1 even when there is nothing to measure and leaves both values alone, so a
    // caller has to set them beforehand.
    EXPECT_EQ(pw.GetSelectionScale(&cx, &cy), 1);
    EXPECT_EQ(cx, -1) << "nothing is set without a lone selection";
    EXPECT_EQ(pw.ScaleSelection(200, 200), 1);
    CCANNOTATION* a = AddRect(RECT{20, 20, 50, 60});
    Key(VK_TAB);
    ASSERT_EQ(pw.SelectionCount(), 1);
    EXPECT_EQ(pw.GetSelectionScale(&cx, &cy), 1);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 100);
    // 100 %: the second corner is inclusive, so nothing grows.
    EXPECT_EQ(pw.ScaleSelection(100, 100), 1);
    EXPECT_TRUE(SameRect(*a->GetBounds(), RECT{20, 20, 50, 60}));
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(pw.ScaleSelection(200, 50), 1);
    // The rectangle was 30 wide and 40 high. 200 % makes it 60 wide and 50 % makes it 20 high,
    // with the top left corner fixed at (20, 20).
    EXPECT_TRUE(SameRect(*a->GetBounds(), RECT{20, 20, 80, 40}));
    // A rectangle is its own natural size afterwards.
    EXPECT_EQ(pw.GetSelectionScale(&cx, &cy), 1);
    EXPECT_EQ(cx, 100);
    // Without a natural width: 100 %, and scaled from the current width.
    auto* n = new NoNaturalWidth(POINT{100, 100}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
    // The second corner is inclusive, so the bounds become 100 to 140 and 100 to 120, which is 40
    // by 20.
    n->SetBounds(POINT{100, 100}, POINT{139, 119});
    ASSERT_EQ(OmGetObjectManager()->AddAnnotation(n, TRUE), 1);
    Key(VK_TAB);
    ASSERT_EQ(Members(pw), std::vector<CCANNOTATION*>{n});
    EXPECT_EQ(pw.GetSelectionScale(&cx, &cy), 1);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 100);
    EXPECT_EQ(pw.ScaleSelection(150, 100), 1);
    // The width has no natural size, so 150 % applies to the current 40 and gives 60. The height
    // stays 20 at 100 %.
    EXPECT_TRUE(SameRect(*n->GetBounds(), RECT{100, 100, 160, 120}));
    // Rounded up; and no percentage makes an annotation vanish.
    EXPECT_EQ(pw.ScaleSelection(0, 0), 1);
    // Zero percent still leaves one pixel on each axis.
    EXPECT_TRUE(SameRect(*n->GetBounds(), RECT{100, 100, 101, 101}));
  });
}

TEST_F(PageEditing, StateFlagsGoToEveryMemberAndDeletePageEmptiesTheSelection) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    // Both calls return 0 while nothing is selected and 1 once there are members to change.
    EXPECT_EQ(pw.SetSelectionStateFlags(0x08), 0);
    EXPECT_EQ(pw.ClearSelectionStateFlags(0x08), 0);
    CCANNOTATION* a = AddRect(RECT{10, 10, 40, 40});
    CCANNOTATION* b = AddRect(RECT{60, 10, 90, 40});
    Drag(POINT{5, 5}, POINT{100, 50});
    EXPECT_EQ(pw.SetSelectionStateFlags(0x08), 1);
    EXPECT_NE(a->GetStateFlags() & 0x08, 0);
    EXPECT_NE(b->GetStateFlags() & 0x08, 0);
    EXPECT_EQ(pw.ClearSelectionStateFlags(0x08), 1);
    EXPECT_EQ(a->GetStateFlags() & 0x08, 0);
    CObjectManager& om = *OmGetObjectManager();
    // The second page leaves the meeting with a page after DeletePage.
    ASSERT_EQ(om.AddPage(new CCPAGE, FALSE, nullptr, -1), 1);
    pw.ShowPage(TRUE);
    const int before = om.PageCount(FALSE);
    // DeletePage is tried on the pane's page, so that page has to be the current public one first.
    ASSERT_EQ(om.CurrentPage(FALSE), Page());
    EXPECT_NE(pw.DeletePage(), 0);
    EXPECT_EQ(pw.SelectionCount(), 0);
    EXPECT_EQ(om.PageCount(FALSE), before - 1);
  });
}

// The colleague starts a new meeting: the shown page goes with its
// annotations while the window holds some of them.
void ResetMeeting() {
  // A failed ASSERT leaves only this helper. It resets the public meeting, so it suits tests that
  // run on pane 0.
  ASSERT_TRUE(OmGetObjectManager()->ResetPublicMeeting(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr))));
}

TEST_F(PageEditing, APageThatGoesAwayTakesTheSelectionAndAHandleDragWithIt) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{40, 40, 100, 90});
    Click(POINT{60, 60});
    ASSERT_EQ(Members(pw), std::vector<CCANNOTATION*>{a});
    const POINT handle = HandleNear(*a, POINT{99, 89});
    ASSERT_GE(handle.x, 0);
    Wait(1000);
    Press(handle);
    ASSERT_EQ(pw.TrackedAnnotation(), a);
    // The reset comes while the button is still down on a handle. From here on a must not be
    // dereferenced, as it went with its page; the checks below ask only the pane.
    ResetMeeting();
    EXPECT_FALSE(pw.HasPage());
    EXPECT_EQ(pw.TrackedAnnotation(), nullptr);
    EXPECT_EQ(pw.SelectionCount(), 0);
    // The pane still gets the rest of the mouse input without a page, and has to get through it
    // with nothing left to track.
    MoveTo(POINT{150, 150});
    Release();
    EXPECT_FALSE(pw.TestFlags(kSuspendTracking)) << "the press still ends at its release";
    // What the frame does to a pane that loses the focus reaches no member.
    pw.OnLoseFocus();
    pw.ClearSelection();
    EXPECT_EQ(pw.DeleteSelection(1), 0);
  });
}

TEST_F(PageEditing, AShapeDrawnOnAPageThatGoesAwayLandsOnNoOtherPage) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    const TOOLRECORD rect{kToolRectangle, RGB(0, 0, 0), 1, 0};
    pw.SetTool(&rect);
    Press(POINT{20, 30});
    // The press has already made a shape, but the window keeps it as pending and it is not yet on
    // the page.
    ASSERT_NE(pw.PendingAnnotation(), nullptr);
    MoveTo(POINT{60, 70});
    ResetMeeting();
    EXPECT_EQ(pw.PendingAnnotation(), nullptr);
    EXPECT_EQ(pw.TrackedAnnotation(), nullptr);
    CObjectManager& om = *OmGetObjectManager();
    // A new page arrives before the button comes up. The release then has a page to draw on, and
    // the old shape still must not appear there.
    ASSERT_EQ(om.AddPage(new CCPAGE, FALSE, nullptr, -1), 1);
    MoveTo(POINT{90, 80});
    Release();
    EXPECT_FALSE(pw.TestFlags(kSuspendTracking));
    EXPECT_EQ(OmCountAnnotations(om.CurrentPage(FALSE)), 0);
  });
}

// The shape made at a press belongs to the window until the release: a
// window that goes away in the middle of the press, its page still there,
// frees it. Only the address sanitizer tells freed memory from a leak.
TEST_F(PageEditing, AShapeOfAPressInProgressIsFreedWithTheWindow) {
#if defined(__SANITIZE_ADDRESS__)
  WithPane(0, [&](CMainFrame& f, CPageWnd&) {
    const void* shape = nullptr;
    {
      // A second window on the same page, in a scope of its own, so that it can go away while the
      // fixture's pane and the page stay.
      CPageWnd extra(0);
      ASSERT_TRUE(extra.Create(&f, 99, WS_CHILD | WS_VISIBLE));
      extra.MoveWindow(0, 0, 300, 200, FALSE);
      extra.SetPage(Page());
      const TOOLRECORD rect{kToolRectangle, RGB(0, 0, 0), 1, 0};
      extra.SetTool(&rect);
      // The messages are sent straight to the extra window because the fixture's mouse helpers aim
      // at its own pane. The coordinates are client ones.
      static_cast<void>(SendMessage(extra.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 30)));
      static_cast<void>(SendMessage(extra.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 70)));
      shape = extra.PendingAnnotation();
      ASSERT_NE(shape, nullptr);
      // No button release was sent, so the shape is still pending when the window goes.
      extra.DestroyWindow();
    }
    ASSERT_NE(Page(), nullptr);
    // The shape was never added to the page, so the page cannot be the one that frees it.
    EXPECT_EQ(Page()->GetCount(), 0);
    // Checked after the scope has ended, so the window's destructor has run as well. The address
    // is only looked up and never read through.
    EXPECT_TRUE(__asan_address_is_poisoned(shape)) << "the shape was not freed";
  });
#else
  GTEST_SKIP() << "needs the address sanitizer";
#endif
}

TEST_F(PageEditing, AResizeNearThePagesFarEdgeStopsAtItsLastPoint) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{20000, 10, 30000, 40});
    CObjectManager& om = *OmGetObjectManager();
    // The rectangle lies far outside the window where no click reaches it, so it is selected
    // through the object manager and the pane is told directly.
    ASSERT_EQ(om.SelectAnnotation(a, FALSE, 1), 0);
    pw.OnSelectionChanged(a);
    ASSERT_EQ(Members(pw), std::vector<CCANNOTATION*>{a});
    SIZE natural{};
    static_cast<void>(a->GetSize(&natural));
    // Without a natural width, scaling starts from the current width, which is 30000 - 20000 =
    // 10000.
    const int width = natural.cx != 0 ? natural.cx : 10000;
    // Enough to reach well past the last page point.
    EXPECT_EQ(pw.ScaleSelection(300 * 10000 / width, 100), 1);
    EXPECT_EQ(a->GetBounds()->left, 20000) << "the corner did not come back on the far side";
    // The last point is 32767, and the right edge of the bounds may lie one past it.
    EXPECT_GE(a->GetBounds()->right, 32767);
    EXPECT_LE(a->GetBounds()->right, 32768);
  });
}

// A selection the pane keeps while it shows no page, and the deletion of a
// member whose page is not the current one: neither leaves the pane
// pointing at an annotation it cannot reach.
TEST_F(PageEditing, ASelectionWithoutItsPageNeitherHangsDeleteNorKeepsADeletedMember) {
  WithPane(0, [&](CMainFrame& f, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{40, 40, 100, 90});
    CCANNOTATION* b = AddRect(RECT{140, 40, 200, 90});
    Click(POINT{60, 60});
    ASSERT_EQ(Members(pw), std::vector<CCANNOTATION*>{a});
    CCPAGE* page = pw.GetPage();
    // The pane loses its page but keeps its selection, so the deletion below meets a member it
    // cannot reach and has to return instead of trying forever.
    pw.SetPage(nullptr);
    EXPECT_EQ(pw.DeleteSelection(1), 0) << "returns, nothing deleted";
    EXPECT_EQ(OmCountAnnotations(page), 2);
    pw.SetPage(page);
    // The deletion notice of a member on a page that is not current.
    static_cast<void>(SendMessage(f.m_hWnd, OM_NOTIFY, 15,
                                  reinterpret_cast<LPARAM>(new OmNotifyRecord{nullptr, a, 0})));
    EXPECT_TRUE(Members(pw).empty());
    // The notice only tells the frame of a deletion. Nothing was removed from the page, so both
    // annotations are still counted, and only the pane's selection has let go of a.
    EXPECT_EQ(OmCountAnnotations(page), 2);
    // b is there to make the count two and is not used otherwise.
    static_cast<void>(b);
  });
}

}  // namespace
