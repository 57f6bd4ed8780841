// Editing with the tools, by scripted mouse and keys on the manual clock:
// when a press commits its annotation, stroke points, shapes, the double
// click, the note kind, help mode, the remote pointer in the private pane
// and the loss of the focus.
#include <gtest/gtest.h>

#include "notebook/model/drawann.h"
#include "notebook/model/lineann.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "tests/notebook/ui/pageinput.h"

namespace {

using pagetest::PageEditing;

// No flag is set, so the finished stroke is expected with R2_COPYPEN. The window keeps the
// record's address rather than a copy (Tool() is compared with &f.Tools()[0] below), and at
// namespace scope the record outlives the windows that use it.
constexpr TOOLRECORD kPen{kToolPen, RGB(0, 0, 128), 3, 0};

// Gives null for a missing page, for a count other than one and for an annotation of another
// class, so one null check in a test covers all three.
CCDRAWANNOTATION* OnlyStroke(CCPAGE* page) {
  if (page == nullptr || page->GetCount() != 1) return nullptr;
  return dynamic_cast<CCDRAWANNOTATION*>(page->GetAt(0));
}

// A pen press, what happens before the release, and what the page holds.
struct PressCase {
  // Becomes the last part of the test's name, where gtest accepts letters, digits and underscores
  // but no spaces.
  const char* name;
  std::uint32_t holdMs;  // still, before any move
  int moveBy;            // then one move this far to the right (0: none)
  int annotations;       // after the release and the deadline's time
  int points;            // of the stroke, when there is one
};

class PenPress : public PageEditing, public ::testing::WithParamInterface<PressCase> {};

// Plays a case in a fixed order: press at (40,40), hold, move, release. Either leaving the
// rectangle or outlasting the deadline puts the stroke on the page; a release before both drops
// it.
TEST_P(PenPress, CommitsWhenTheRectangleIsLeftOrTheDeadlinePassesElseDrops) {
  const PressCase& c = GetParam();
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(&kPen);
    Press(POINT{40, 40});
    if (c.holdMs != 0) Wait(c.holdMs);
    if (c.moveBy != 0) MoveTo(POINT{40 + c.moveBy, 40});
    Release();
    Wait(1000);  // the deadline's timer, if any, finds nothing pending now
    ASSERT_EQ(Page()->GetCount(), c.annotations);
    EXPECT_EQ(pw.PendingAnnotation(), nullptr);
    // A dropped press leaves no stroke to look at. The return leaves the lambda, not the test.
    if (c.annotations == 0) return;
    CCDRAWANNOTATION* s = OnlyStroke(Page());
    ASSERT_NE(s, nullptr);
    // The press gives the first point and a recorded move one more: a move of 3 gives 2, a hold of
    // 600 ms alone gives 1. After the deadline's commit even a move of 1 pixel is recorded, which
    // makes 2 again.
    EXPECT_EQ(s->GetPointCount(), c.points);
    EXPECT_EQ(s->GetColour(), RGB(0, 0, 128));
    EXPECT_EQ(s->GetPenWidth(), 3);
    EXPECT_EQ(s->GetRop(), R2_COPYPEN);
    EXPECT_EQ(s->GetStateFlags() & 0x5F, 0) << "a finished stroke is no longer in progress";
  });
}

// The 600 ms holds count as past the deadline because they exceed GetDoubleClickTime(). A change
// to that time or to the size of the double-click rectangle would need other numbers here.
INSTANTIATE_TEST_SUITE_P(
    Cases, PenPress,
    ::testing::Values(PressCase{"ReleasedAtOnce", 0, 0, 0, 0},
                      // Inside the double-click rectangle nothing happens.
                      PressCase{"MovedInsideTheRectangle", 0, 1, 0, 0},
                      PressCase{"MovedOutOfTheRectangle", 0, 3, 1, 2},
                      PressCase{"HeldPastTheDeadline", 600, 0, 1, 1},
                      PressCase{"HeldPastTheDeadlineThenMoved", 600, 1, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks at the press 10 ms before the double-click time and again 10 ms after it, so a deadline
// that moves by more than that fails on one side or the other.
TEST_F(PageEditing, APressHeldStillCommitsAtTheDeadlineAndStaysInProgressWhileTheButtonIsDown) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(&kPen);
    Press(POINT{40, 40});
    Wait(GetDoubleClickTime() - 10);
    EXPECT_EQ(Page()->GetCount(), 0);
    EXPECT_NE(pw.PendingAnnotation(), nullptr);
    Wait(20);
    ASSERT_EQ(Page()->GetCount(), 1);
    EXPECT_EQ(pw.PendingAnnotation(), nullptr);
    // The commit hands the stroke from pending to drawn. It is on the page already, but kAnnNew
    // stays set until the button goes up.
    EXPECT_EQ(pw.DrawnAnnotation(), Page()->GetAt(0));
    EXPECT_NE(Page()->GetAt(0)->GetStateFlags() & kAnnNew, 0);
    EXPECT_TRUE(pw.IsEditing());
    Release();
    EXPECT_EQ(Page()->GetAt(0)->GetStateFlags() & kAnnNew, 0);
    EXPECT_FALSE(pw.IsEditing());
  });
}

// The key is set before the program starts, and the frame is expected to have taken it into its
// first tool, which is current without a SetTool call.
TEST_F(PageEditing, EachMoveOfAStrokeAddsThePagePointAndTheHighlighterMasks) {
  SetKey("Tool1", "3,65535,12");
  WithPane(0, [&](CMainFrame& f, CPageWnd& pw) {
    ASSERT_EQ(pw.Tool(), &f.Tools()[0]);
    const std::vector<POINT> path{{10, 10}, {20, 12}, {35, 20}, {35, 40}, {60, 41}};
    Press(path[0]);
    for (std::size_t i = 1; i < path.size(); ++i) MoveTo(path[i]);
    Release();
    CCDRAWANNOTATION* s = OnlyStroke(Page());
    ASSERT_NE(s, nullptr);
    // Five points: the press and four moves. The first move, 10 pixels to the right, already
    // leaves the double-click rectangle, so no move is lost to the wait for a commit.
    ASSERT_EQ(s->GetPointCount(), static_cast<int>(path.size()));
    // The mouse works in client coordinates and the stroke stores page coordinates; adding the
    // view origin turns one into the other.
    const POINT o = Page()->GetViewOrigin();
    for (std::size_t i = 0; i < path.size(); ++i) {
      EXPECT_EQ(s->GetPoint(static_cast<int>(i)).x, path[i].x + o.x);
      EXPECT_EQ(s->GetPoint(static_cast<int>(i)).y, path[i].y + o.y);
    }
    // R2_MASKPEN combines the pen with what is already there by AND, so darker ink under the
    // highlighter stays readable.
    EXPECT_EQ(s->GetRop(), R2_MASKPEN);
    EXPECT_EQ(s->GetPenWidth(), 12);
  });
}

TEST_F(PageEditing, ADoubleClickCancelsTheFirstPressAndMovesAFloatingToolboxToThePointPlusOne) {
  // The flag is added to the defaults, so the other desktop modes stay as they are.
  SetKey("DesktopModeFlags", std::to_string(kDesktopModeDefault | kModeFloatingTools));
  WithPane(0, [&](CMainFrame& f, CPageWnd& pw) {
    pw.SetTool(&kPen);
    ASSERT_NE(f.AnnotationToolbox(), nullptr);
    // Both clicks hit the same point 100 ms apart, which makes the second one a double click. The
    // second's wait afterwards gives a deadline timer left running the time to fire before the
    // page is found empty.
    Click(POINT{70, 50});
    Wait(100);
    Click(POINT{70, 50});
    Wait(1000);
    EXPECT_EQ(Page()->GetCount(), 0);
    EXPECT_EQ(pw.PendingAnnotation(), nullptr);
    // The point plus one is in client coordinates, while GetWindowRect answers in screen
    // coordinates, so it is converted before the comparison.
    POINT expected{71, 51};
    ClientToScreen(pw.m_hWnd, &expected);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(f.AnnotationToolbox(), &r));
    EXPECT_EQ(r.left, expected.x);
    EXPECT_EQ(r.top, expected.y);
  });
}

// A shape tool, its class, and what an empty press leaves.
struct ShapeCase {
  const char* name;
  TOOLRECORD tool;
  std::uint16_t classId;
  // The drawing mode expected on the finished shape: R2_MASKPEN where the tool has
  // kToolTransparent, otherwise R2_COPYPEN.
  WORD rop;
};

class ShapeTool : public PageEditing, public ::testing::WithParamInterface<ShapeCase> {};

// Unlike a pen stroke, a shape stays off the page during the whole drag, with the window paused by
// kSuspendTracking, and is added at the release.
TEST_P(ShapeTool, TracksFromThePressAndIsAddedAtTheRelease) {
  const ShapeCase& c = GetParam();
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(&c.tool);
    Press(POINT{20, 30});
    EXPECT_NE(pw.TrackedAnnotation(), nullptr);
    EXPECT_TRUE(pw.TestFlags(kSuspendTracking));
    Wait(GetDoubleClickTime() + 100);  // no deadline while tracking
    MoveTo(POINT{50, 40});
    MoveTo(POINT{90, 70});
    EXPECT_EQ(Page()->GetCount(), 0);
    Release();
    EXPECT_FALSE(pw.TestFlags(kSuspendTracking));
    ASSERT_EQ(Page()->GetCount(), 1);
    CCANNOTATION* a = Page()->GetAt(0);
    EXPECT_EQ(a->isA(), c.classId);
    const POINT o = Page()->GetViewOrigin();
    const RECT& b = *a->GetBounds();
    // Inequalities, because the bounds may reach beyond the two mouse points, for instance by the
    // width of the pen.
    EXPECT_LE(b.left, 20 + o.x);
    EXPECT_LE(b.top, 30 + o.y);
    EXPECT_GE(b.right, 90 + o.x);
    EXPECT_GE(b.bottom, 70 + o.y);
    EXPECT_EQ(a->GetColour(), c.tool.color);
    if (const auto* r = dynamic_cast<const CCRECTANNOTATION*>(a)) {
      EXPECT_EQ(r->GetRop(), c.rop);
      EXPECT_EQ(r->IsFilled(), (c.tool.flags & kToolFilled) != 0 ? 1 : 0);
    } else if (const auto* l = dynamic_cast<const CCLINEANNOTATION*>(a)) {
      EXPECT_EQ(l->GetRop(), c.rop);
    }
    // A press without a drag makes nothing.
    Wait(1000);
    // The second waited before this click keeps it from joining the drag's press as a double
    // click.
    Click(POINT{200, 200});
    EXPECT_EQ(Page()->GetCount(), 1);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeTool,
    ::testing::Values(ShapeCase{"Rectangle", {kToolRectangle, RGB(128, 0, 0), 3, 0}, kCCRECTANNOTATION, R2_COPYPEN},
                      ShapeCase{"FilledTransparentRectangle", {kToolRectangle, RGB(0, 128, 0), 3, kToolFilled | kToolTransparent},
                                kCCRECTANNOTATION, R2_MASKPEN},
                      ShapeCase{"Ellipse", {kToolEllipse, RGB(0, 128, 0), 3, 0}, kCCELLIPSEANNOTATION, R2_COPYPEN},
                      ShapeCase{"Line", {kToolLine, RGB(0, 0, 0), 3, 0}, kCCLINEANNOTATION, R2_COPYPEN},
                      ShapeCase{"TransparentLine", {kToolLine, RGB(0, 0, 0), 3, kToolTransparent}, kCCLINEANNOTATION,
                                R2_MASKPEN}),
    [](const auto& info) { return std::string(info.param.name); });

// Three kinds, one click each, hence three boxes. The wait before each click keeps two of them
// from counting as a double click.
TEST_F(PageEditing, TheNoteKindAndUnknownKindsShow739AndChangeNothing) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    for (WORD kind : {kToolNote, WORD{9}, WORD{0}}) {
      const TOOLRECORD tool{kind, 0, 1, 0};
      pw.SetTool(&tool);
      Wait(1000);
      Click(POINT{30, 30});
      EXPECT_EQ(GetCapture(), nullptr);
    }
    EXPECT_EQ(CountBoxes("This feature is not yet implemented."), 3);
    EXPECT_EQ(Page()->GetCount(), 0);
  });
}

TEST_F(PageEditing, APressInHelpModeShowsThePanesTopicAndDrawsNothing) {
  for (int nPane : {0, 1}) {
    WithPane(nPane, [&](CMainFrame&, CPageWnd& pw) {
      pw.SetTool(&kPen);
      const HCURSOR help = LoadCursor(nullptr, IDC_UPARROW);
      pw.SetHelpMode(TRUE, help);
      EXPECT_EQ(pw.DefaultCursor(), help);
      // With the pen chosen, a drag this long would leave a stroke if help mode did not take the
      // press first.
      Drag(POINT{30, 30}, POINT{80, 80});
      ASSERT_EQ(NbProgram().helpTopics.size(), 1u);
      EXPECT_EQ(NbProgram().helpTopics[0], nPane == 0 ? 27050u : 27045u);
      EXPECT_EQ(Page()->GetCount(), 0);
      EXPECT_EQ(GetCapture(), nullptr);
      pw.SetHelpMode(FALSE, help);
      EXPECT_EQ(pw.DefaultCursor(), nullptr);
    });
  }
}

TEST_F(PageEditing, TheRemotePointerToolDoesNothingInThePrivatePane) {
  WithPane(1, [&](CMainFrame& f, CPageWnd& pw) {
    pw.SetTool(&f.Tools()[6]);
    // Guards the index: if the default tool list changes its order, the test stops here and does
    // not go on with another tool.
    ASSERT_EQ(pw.Tool()->kind, kToolRemotePointer);
    Press(POINT{30, 30});
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(pw.PendingAnnotation(), nullptr);
    Release();
    EXPECT_EQ(Page()->GetCount(), 0);
  });
}

TEST_F(PageEditing, LosingTheFocusDuringAPressEndsItAsARelease) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(&kPen);
    Press(POINT{40, 40});
    // Moving 20 pixels commits the stroke, so the focus is lost while a stroke is being drawn and
    // not while a press is still pending.
    MoveTo(POINT{60, 40});
    ASSERT_EQ(pw.DrawnAnnotation(), Page()->GetAt(0));
    static_cast<void>(pw.SendMessage(WM_KILLFOCUS, 0, 0));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(pw.DrawnAnnotation(), nullptr);
    EXPECT_EQ(Page()->GetAt(0)->GetStateFlags() & 0x5F, 0);
    // The real release that follows finds no press.
    Release();
    EXPECT_EQ(Page()->GetCount(), 1);
  });
}

TEST_F(PageEditing, AToolChangeCancelsWhatIsPending) {
  WithPane(0, [&](CMainFrame&, CPageWnd& pw) {
    pw.SetTool(&kPen);
    Press(POINT{40, 40});
    ASSERT_NE(pw.PendingAnnotation(), nullptr);
    // Taking the tool away drops the pending annotation and the capture, whereas a lost focus
    // finishes the stroke. The release that follows then has nothing to commit.
    pw.SetTool(nullptr);
    EXPECT_EQ(pw.PendingAnnotation(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    Release();
    EXPECT_EQ(Page()->GetCount(), 0);
  });
}

}  // namespace
