/*
 * Exercises a group of annotations: walking and removing its members, moving, drawing, selecting,
 * identity, copying, storage and clipboard output. The first half needs no window: three logging
 * members record which calls the group passes on, and the value each one answers decides how far
 * the group's walk gets. The second half puts two filled rectangles on a page window and compares
 * pixels before and after handles and rubber bands are drawn. Throughout, the group only refers to
 * members that the test owns, so expected bounds are the union of the members' rectangles and must
 * be recalculated when a member changes by itself.
 */
#include "notebook/model/multiann.h"

#include <memory>
#include <string>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/objectid.h"
#include "notebook/model/rectann.h"
#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/user/paint.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using annottest::AnnotTest;
using annottest::FakePage;

namespace {

// An annotation that logs what the group passes on and answers as told.
class Probe : public CCANNOTATION {
 public:
  // The log is borrowed, not owned: it must outlive the probe, and several probes may share one
  // log so that the order of calls across members can be checked.
  Probe(std::string name, std::vector<std::string>* log, RECT bounds) : m_name(std::move(name)), m_log(log) {
    SetBoundsRect(bounds);
  }
  int Draw(HDC, const RECT*) override { return Note("Draw", drawResult); }
  int Redraw(HDC, HDC, WORD, const RECT*) override { return Note("Redraw", drawResult); }
  // Draws only when it is set to succeed and has a device context, so a recorded picture holds
  // something beyond its header. The call is logged either way, which lets the walk tests pass a
  // null context.
  int DrawDirect(HDC hdc) override {
    if (drawResult == 0 && hdc != nullptr) Rectangle(hdc, 0, 0, 4, 4);
    return Note("DrawDirect", drawResult);
  }
  int OnRemove() override { return Note("OnRemove", drawResult); }
  BOOL HasAllBlobData() const override { return Note("HasAll", allData); }
  BOOL HasUnobtainableBlobs() const override { return Note("Unobtainable", unobtainable); }
  void InvalidateCache() override { Note("Invalidate", 0); }
  void SetBlobSource(std::int16_t) override { Note("BlobSource", 0); }
  void RegisterBlobs(RWHashDictionary*) override { Note("RegisterBlobs", 0); }
  void UnregisterBlobs(RWHashDictionary*) override { Note("UnregisterBlobs", 0); }
  void RenewBlobIds(RWHashDictionary*) override { Note("RenewBlobIds", 0); }
  // Answers with its own address in place of a memory handle, so a test can tell which member
  // replied. The result must never be locked or freed.
  HGLOBAL RenderClipboardFormat(DWORD* pcb, UINT) override {
    if (pcb != nullptr) *pcb = 42;
    return reinterpret_cast<HGLOBAL>(this);
  }

  // One value answers for Draw, Redraw, DrawDirect and OnRemove alike; 0 lets the group's walk go
  // on and -1 stops it.
  int drawResult = 0;
  BOOL allData = TRUE;
  BOOL unobtainable = FALSE;

 private:
  // Const because the two blob queries are const; the log is still writable since only the pointer
  // to it belongs to the probe.
  int Note(const char* what, int result) const {
    m_log->push_back(m_name + "." + what);
    return result;
  }
  std::string m_name;
  std::vector<std::string>* m_log;
};

// Three probes a, b, c in a group; the log of what reached them.
struct Trio {
  // The index is read before the push, so it runs 0, 1, 2 and gives a {0,5,5,9}, b {10,5,15,10}
  // and c {20,5,25,11}. Their union, {0,5,25,11}, is the group's starting rectangle in the tests
  // below.
  Trio() {
    for (const char* n : {"a", "b", "c"}) {
      const int i = static_cast<int>(probes.size());
      probes.push_back(std::make_unique<Probe>(n, &log, RECT{10 * i, 5, 10 * i + 5, 9 + i}));
      group.AddMember(probes.back().get());
    }
  }
  Probe& at(int i) { return *probes[static_cast<std::size_t>(i)]; }
  // Declaration order matters: destruction runs backwards, so the group goes before the probes it
  // points to, and the probes go before the log they write to.
  std::vector<std::string> log;
  // Held by pointer so that a probe's address, which is its identity in the group, stays the same
  // when the vector grows.
  std::vector<std::unique_ptr<Probe>> probes;
  CCMULTIANNOTATION group;
};

TEST(MultiAnnotation, MembersAreWalkedByIdentityAndTheBoundsFollowThem) {
  Trio t;
  CCMULTIANNOTATION& g = t.group;
  EXPECT_EQ(g.GetCount(), 3);
  EXPECT_EQ(*g.GetBounds(), (RECT{0, 5, 25, 11}));
  EXPECT_EQ(g.GetCurrentMember(), 2) << "the last one added";
  EXPECT_EQ(g.GetNextMember(), nullptr);
  EXPECT_EQ(g.GetCurrentMember(), 2) << "a failed step leaves the current member";
  EXPECT_EQ(g.GetPrevMember(), &t.at(1));
  EXPECT_EQ(g.GetFirstMember(), &t.at(0));
  EXPECT_EQ(g.GetPrevMember(), nullptr);
  EXPECT_EQ(g.GetLastMember(), &t.at(2));
  EXPECT_EQ(g.GetMember(1), &t.at(1));
  EXPECT_EQ(g.GetMember(3), nullptr);
  EXPECT_EQ(g.GetMember(-1), nullptr);
  // The two out-of-range requests above returned null and left the position set by GetMember(1)
  // alone.
  EXPECT_EQ(g.GetCurrentMember(), 1);

  // A copy has the same content at another address, which shows that membership is decided by
  // pointer and not by equality.
  const std::unique_ptr<RWCollectable> twin(t.at(0).copy());
  EXPECT_TRUE(g.IsMember(&t.at(0)));
  EXPECT_FALSE(g.IsMember(static_cast<CCANNOTATION*>(twin.get()))) << "an equal copy is no member";
  EXPECT_EQ(g.RemoveMember(static_cast<CCANNOTATION*>(twin.get())), -1);
  EXPECT_EQ(*g.GetBounds(), (RECT{0, 5, 25, 11})) << "a refused removal leaves the bounds";
  EXPECT_EQ(g.AddMember(nullptr), -1);
  EXPECT_EQ(g.AddMember(&g), -1) << "a group inside itself would recurse";

  // Puts the current position on index 2, the very member about to be removed. With two members
  // left that index would lie past the end, so the group has to pull it back to 1.
  EXPECT_EQ(g.GetLastMember(), &t.at(2));
  EXPECT_EQ(g.RemoveMember(&t.at(2)), 0);
  // Without c the union shrinks on both axes: right goes from 25 to b's 15, and bottom from 11 to
  // b's 10.
  EXPECT_EQ(*g.GetBounds(), (RECT{0, 5, 15, 10}));
  EXPECT_EQ(g.GetNextMember(), nullptr) << "the current member stays inside the list";
  EXPECT_EQ(g.GetCurrentMember(), 1);
  EXPECT_EQ(g.RemoveAllMembers(), 0);
  EXPECT_EQ(g.GetCount(), 0);
  EXPECT_EQ(*g.GetBounds(), (RECT{}));
  EXPECT_EQ(g.GetFirstMember(), nullptr);
  EXPECT_EQ(g.GetNextMember(), nullptr);
  EXPECT_EQ(g.GetPrevMember(), nullptr);
}

TEST(MultiAnnotation, MovingTheGroupMovesEveryMemberByTheSameDisplacement) {
  Trio t;
  // The group's corner is at (0, 5), so the displacement is (100, 45), and each member gets that
  // shift rather than the target point itself. Thus c goes from {20,5,25,11} to {120,50,125,56}.
  t.group.MoveTo(POINT{100, 50});
  EXPECT_EQ(*t.at(0).GetBounds(), (RECT{100, 50, 105, 54}));
  EXPECT_EQ(*t.at(2).GetBounds(), (RECT{120, 50, 125, 56}));
  EXPECT_EQ(*t.group.GetBounds(), (RECT{100, 50, 125, 56}));

  CCEDITCOMMAND move;
  // The x value sits in the low word and y in the high word. From (100, 50) the displacement is
  // (-99, -48), which takes b from {110,50,115,55} to {11,2,16,7}.
  const std::uint32_t to = 0x00020001;  // (1, 2)
  move.SetCommand(3, &to);
  EXPECT_EQ(t.group.ApplyEditCommand(&move), 0);
  EXPECT_EQ(*t.at(1).GetBounds(), (RECT{11, 2, 16, 7}));
  EXPECT_EQ(*t.group.GetBounds(), (RECT{1, 2, 26, 8}));
  CCEDITCOMMAND unknown;
  unknown.SetCommand(5);
  EXPECT_EQ(t.group.ApplyEditCommand(&unknown), -1);

  // A member moved on its own: the group learns of it through RecalcBounds.
  t.at(0).MoveTo(POINT{-40, 2});
  EXPECT_EQ(t.group.RecalcBounds(0), 1);
  EXPECT_EQ(*t.group.GetBounds(), (RECT{-40, 2, 26, 8}));

  // Values near the ends of the 16-bit range, as a file may hold: members
  // stay representable.
  t.group.MoveTo(POINT{32760, 32760});
  // The group is 66 wide here, from -40 to 26, so a plain shift to 32760 would put c's right edge
  // at 32826, beyond the 16-bit maximum of 32767.
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(t.at(i).GetBounds()->right, 32767);
    EXPECT_LE(t.at(i).GetBounds()->bottom, 32767);
  }
}

// Each case gives the three members' answers, the group's expected answer and how many members are
// called, counting the one that fails. For {0, -1, 0} the walk logs a and b, returns -1 and never
// reaches c.
TEST(MultiAnnotation, WalksStopAtTheFirstMemberThatAnswersMinusOne) {
  struct Case {
    std::vector<int> results;
    int expected;
    std::size_t reached;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 3},
      {{0, -1, 0}, -1, 2},
      {{-1, 0, 0}, -1, 1},
      {{0, 0, -1}, -1, 3},
  };
  for (const Case& c : cases) {
    Trio t;
    for (int i = 0; i < 3; ++i) t.at(i).drawResult = c.results[static_cast<std::size_t>(i)];
    using Op = int (*)(CCMULTIANNOTATION&);
    const Op ops[] = {
        [](CCMULTIANNOTATION& g) { return g.Draw(nullptr, nullptr); },
        [](CCMULTIANNOTATION& g) { return g.Redraw(nullptr, nullptr, 0, nullptr); },
        [](CCMULTIANNOTATION& g) { return g.DrawDirect(nullptr); },
        [](CCMULTIANNOTATION& g) { return g.OnRemove(); },
    };
    for (Op op : ops) {
      // The four operations share one trio, so the log must be emptied before each for its size to
      // count that operation alone.
      t.log.clear();
      EXPECT_EQ(op(t.group), c.expected);
      EXPECT_EQ(t.log.size(), c.reached);
    }
  }
  CCMULTIANNOTATION empty;
  EXPECT_EQ(empty.Draw(nullptr, nullptr), 0);
  EXPECT_EQ(empty.OnRemove(), 0);
}

TEST(MultiAnnotation, QueriesAndNoticesReachTheMembers) {
  Trio t;
  EXPECT_TRUE(t.group.HasAllBlobData());
  EXPECT_FALSE(t.group.HasUnobtainableBlobs());
  t.at(1).allData = FALSE;
  t.at(1).unobtainable = TRUE;
  t.log.clear();
  EXPECT_FALSE(t.group.HasAllBlobData());
  EXPECT_TRUE(t.group.HasUnobtainableBlobs());
  // Both queries stop as soon as the answer is settled: b lacking data decides the first and b
  // being unobtainable decides the second, so c is asked neither time.
  EXPECT_EQ(t.log, (std::vector<std::string>{"a.HasAll", "b.HasAll", "a.Unobtainable", "b.Unobtainable"}));
  CCMULTIANNOTATION empty;
  // With no members, "all have their data" holds and "some are unobtainable" does not.
  EXPECT_TRUE(empty.HasAllBlobData());
  EXPECT_FALSE(empty.HasUnobtainableBlobs());

  t.log.clear();
  t.group.InvalidateCache();
  t.group.SetBlobSource(1);
  t.group.RegisterBlobs(nullptr);
  t.group.UnregisterBlobs(nullptr);
  t.group.RenewBlobIds(nullptr);
  // Five notices times three members; unlike the queries, a notice is not cut short.
  EXPECT_EQ(t.log.size(), 15u);

  t.group.SetPage(FakePage());
  const WORD before = t.group.SetStateFlags(kAnnDeletePending | kAnnDragging);
  EXPECT_EQ(before, 0);
  // Setting and clearing both return the flags as they were before the call, so the bit being
  // cleared is still in this result.
  EXPECT_EQ(t.group.ClearStateFlags(kAnnDragging), kAnnDeletePending | kAnnDragging);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.at(i).GetPage(), FakePage());
    EXPECT_EQ(t.at(i).GetStateFlags(), kAnnDeletePending);
  }
  EXPECT_EQ(t.group.GetPage(), FakePage());
}

TEST(MultiAnnotation, HitsAreAnyMembersAndHandlesOnlyALoneMembers) {
  CCRECTANNOTATION left(POINT{0, 0}, 0, 1, 0, 1, R2_COPYPEN, 0);
  CCRECTANNOTATION right(POINT{0, 0}, 0, 1, 0, 1, R2_COPYPEN, 0);
  // The second corner is inclusive: {9, 9} gives a right and bottom edge of 10. The other
  // rectangle therefore ends at x = 40, and the point (40, 5) tested below is just outside it.
  left.SetBounds({0, 0}, {9, 9});
  right.SetBounds({30, 0}, {39, 9});
  CCMULTIANNOTATION g;
  g.AddMember(&left);
  g.AddMember(&right);
  EXPECT_TRUE(g.PtInBounds(POINT{35, 5}));
  EXPECT_FALSE(g.PtInBounds(POINT{20, 5})) << "the gap between members is in the bounds but no member";
  EXPECT_FALSE(g.PtInBounds(POINT{40, 5}));
  EXPECT_TRUE(g.HitTest(POINT{0, 0})) << "an unfilled rectangle's edge";
  EXPECT_FALSE(g.HitTest(POINT{5, 5})) << "an unfilled rectangle's inside";
  EXPECT_FALSE(g.HitTest(POINT{20, 5}));

  left.SetPage(FakePage());
  ASSERT_EQ(left.Select(0), 0);
  const POINT corner{0, 0};
  ASSERT_NE(left.HitTestHandles(corner), nullptr);
  EXPECT_EQ(g.HitTestHandles(corner), nullptr) << "two members";
  g.RemoveMember(&right);
  // Once a single member is left, the group hands the handle test on to it and returns that
  // member's own answer.
  EXPECT_EQ(g.HitTestHandles(corner), left.HitTestHandles(corner));
  left.Deselect();
}

TEST(MultiAnnotation, ItsIdAndIdRegistrationsCoverEveryMember) {
  Trio t;
  t.group.SetObjectId(new CCOBJECTID(7, 8));
  ASSERT_NE(t.group.GetObjectId(), nullptr);
  EXPECT_EQ(t.group.GetObjectId()->GetTime(), 7u);
  // Giving the group an id leaves each member with an id of its own, not a share of the group's.
  for (int i = 0; i < 3; ++i) ASSERT_NE(t.at(i).GetObjectId(), nullptr);
  EXPECT_FALSE(t.at(0).GetObjectId()->isEqual(t.at(1).GetObjectId()));
  EXPECT_NE(t.at(1).GetObjectId()->GetTime(), t.at(2).GetObjectId()->GetTime()) << "unique times";

  RWHashDictionary ids;
  t.group.RegisterIds(&ids, nullptr);
  // One entry for the group and three for its members. A repeated id would collapse two entries
  // into one, so the count also shows that the ids differ.
  EXPECT_EQ(ids.entries(), 4u);
  t.group.UnregisterIds(&ids, nullptr);
  EXPECT_EQ(ids.entries(), 0u);
}

TEST(MultiAnnotation, ACopyOwnsCopiesOfTheMembersAndTheOriginalOwnsNone) {
  Trio t;
  t.group.SetObjectId(new CCOBJECTID(7, 8));
  std::unique_ptr<CCMULTIANNOTATION> c(static_cast<CCMULTIANNOTATION*>(t.group.copy()));
  ASSERT_EQ(c->GetCount(), 3);
  EXPECT_EQ(c->isA(), 0x402f);
  // The id is not copied, so the original and its copy can never be registered under the same one.
  EXPECT_EQ(c->GetObjectId(), nullptr);
  for (int i = 0; i < 3; ++i) {
    CCANNOTATION* m = c->GetMember(i);
    EXPECT_NE(m, &t.at(i));
    EXPECT_EQ(*m->GetBounds(), *t.at(i).GetBounds());
  }
  EXPECT_EQ(*c->GetBounds(), *t.group.GetBounds());
  // Frees the copied members and empties the list; the probes of the original group are untouched.
  EXPECT_EQ(c->DeleteMembers(), 0);
  EXPECT_EQ(c->GetCount(), 0);
  // The original group goes first; the probes are still whole after it.
  auto* alone = new CCMULTIANNOTATION();
  alone->AddMember(&t.at(0));
  delete alone;
  EXPECT_EQ(t.at(0).GetBounds()->left, 0);
}

TEST(MultiAnnotation, AGroupIsNeverStoredAndReadsNothing) {
  Trio t;
  t.group.SetObjectId(new CCOBJECTID(7, 8));
  // The class id 0x402f, low byte first, with nothing between the braces: neither the three
  // members nor the id set above is written.
  const Bytes stream = {':', 0x2f, 0x40, '{', '}'};
  const Bytes file = {0x2f, 0x40};
  EXPECT_EQ(streamBody(&t.group), stream);
  EXPECT_EQ(fileBytes(&t.group), cat(kFileMagic, file));

  // Here fromFile gets the bytes without the leading kFileMagic that fileBytes puts in front.
  std::unique_ptr<CCMULTIANNOTATION> both[] = {as<CCMULTIANNOTATION>(fromStream(stream)),
                                              as<CCMULTIANNOTATION>(fromFile(file))};
  for (auto& restored : both) {
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetCount(), 0);
    EXPECT_EQ(*restored->GetBounds(), (RECT{}));
    EXPECT_EQ(restored->GetObjectId(), nullptr);
    // Whatever a peer's empty group is asked, nothing breaks.
    EXPECT_EQ(restored->GetNextMember(), nullptr);
    EXPECT_EQ(restored->HitTestHandles(POINT{0, 0}), nullptr);
    restored->MoveTo(POINT{-32768, 32767});
    EXPECT_EQ(restored->RecalcBounds(0), 1);
    DWORD cb = 1;
    EXPECT_EQ(restored->RenderClipboardFormat(&cb, 1), nullptr);
    // The size was preset to 1, so this shows that a refused rendering sets it to zero.
    EXPECT_EQ(cb, 0u);
  }
}

// ---------------------------------------------------------------- on a page window

class GroupOnPage : public AnnotTest {
 protected:
  void SetUp() override {
    AnnotTest::SetUp();
    // Turns a fatal program error into an exception for the length of each test; TearDown puts the
    // earlier hook back.
    previousHook = SetAppFatalErrorHook(AppThrowFatalError);
    for (auto* s : {&a, &b}) {
      s->SetPage(FakePage());
      group.AddMember(s);
    }
    a.SetBounds({10, 10}, {39, 29});
    b.SetBounds({60, 40}, {99, 79});
    // The members joined before they had their final rectangles, so the group's union is stale
    // until now. It becomes {10,10,100,80} from a {10,10,40,30} and b {60,40,100,80}.
    group.RecalcBounds(0);
    group.SetPage(FakePage());
    om.annotations = {&a, &b};
  }
  void TearDown() override {
    // The selection is dropped before the base class takes its part of the fixture down, whatever
    // state the test left the members in.
    a.Deselect();
    b.Deselect();
    SetAppFatalErrorHook(previousHook);
    AnnotTest::TearDown();
  }
  CCRECTANNOTATION a{POINT{0, 0}, 0, 1, RGB(0, 0, 0), 1, R2_COPYPEN, 1};
  CCRECTANNOTATION b{POINT{0, 0}, 0, 1, RGB(0, 0, 0), 1, R2_COPYPEN, 1};
  CCMULTIANNOTATION group;
  AppFatalErrorHook previousHook = nullptr;
};

TEST_F(GroupOnPage, AnUnselectedGroupRefusesTheSelectionOperations) {
  HDC dc = GetDC(hwnd);
  const auto before = Snapshot();
  EXPECT_EQ(group.ShowHandles(dc, nullptr), -1);
  EXPECT_EQ(group.HideHandles(dc, nullptr), -1);
  EXPECT_EQ(group.RefreshHandles(dc, nullptr), -1);
  // This call answers with an unsigned word, so its refusal is 0xFFFF where the others give -1.
  EXPECT_EQ(group.SetHandlesShown(1), 0xFFFF);
  EXPECT_EQ(group.Deselect(), -1);
  EXPECT_EQ(group.BeginRubberBand(dc, nullptr), -1);
  EXPECT_EQ(group.TrackRubberBand(dc, nullptr), -1);
  EXPECT_EQ(group.EndRubberBand(dc, nullptr), -1);
  ReleaseDC(hwnd, dc);
  // Refusing must also mean drawing nothing: the page is compared pixel by pixel with its state
  // before the calls.
  EXPECT_EQ(Changed(before), 0);
}

TEST_F(GroupOnPage, SelectingAndDeselectingTheGroupShowsAndHidesEveryMembersHandles) {
  const auto before = Snapshot();
  EXPECT_EQ(group.SelectMembers(), 0);
  EXPECT_TRUE(group.IsSelected());
  EXPECT_TRUE(a.IsSelected() && b.IsSelected());
  EXPECT_TRUE(a.AreHandlesShown() && b.AreHandlesShown());
  // (10, 10) is a's top left corner, while (5, 5) lies outside both members and serves as the page
  // background.
  EXPECT_NE(Pixel(10, 10), Pixel(5, 5)) << "a's corner handle";
  EXPECT_GT(Changed(before), 0);

  HDC dc = GetDC(hwnd);
  EXPECT_EQ(group.HideHandles(dc, nullptr), 0);
  EXPECT_FALSE(a.AreHandlesShown() || b.AreHandlesShown() || group.AreHandlesShown());
  EXPECT_EQ(group.HideHandles(dc, nullptr), -1) << "already hidden";
  EXPECT_EQ(group.ShowHandles(dc, nullptr), 0);
  EXPECT_TRUE(group.AreHandlesShown() && b.AreHandlesShown());
  EXPECT_EQ(group.RefreshHandles(dc, nullptr), 0);
  EXPECT_EQ(group.SetHandlesShown(1), 1);
  ReleaseDC(hwnd, dc);

  EXPECT_EQ(group.Deselect(), 0);
  EXPECT_FALSE(group.IsSelected() || a.IsSelected() || b.IsSelected());
  EXPECT_EQ(a.GetTracker(), nullptr);
  // Handles are drawn by inverting pixels, so showing and hiding must come in pairs; an unpaired
  // call would leave marks on the page.
  EXPECT_EQ(Changed(before), 0) << "every handle inverted back";

  // The base's Select gives the group a tracker around its members, which
  // follows the group when it moves.
  ASSERT_EQ(group.Select(0), 0);
  ASSERT_NE(group.GetTracker(), nullptr);
  group.MoveTo(POINT{20, 20});
  EXPECT_EQ(group.GetTracker()->Rect(), *group.GetBounds());
  // The -1 only reports that the members had nothing to deselect. The group's own selection and
  // tracker are gone all the same, as the next two checks show.
  EXPECT_EQ(group.Deselect(), -1) << "its members were not selected";
  EXPECT_FALSE(group.IsSelected());
  EXPECT_EQ(group.GetTracker(), nullptr);
}

TEST_F(GroupOnPage, DraggingTheGroupsRubberBandsLeavesThePageAsItWas) {
  ASSERT_EQ(group.SelectMembers(), 0);
  HDC dc = GetDC(hwnd);
  // Hidden before the snapshot is taken, so that any later difference comes from the rubber bands
  // alone.
  group.HideHandles(dc, nullptr);
  const auto before = Snapshot();
  EXPECT_EQ(group.BeginRubberBand(dc, nullptr), 0);
  EXPECT_GT(Changed(before), 0);
  const auto atStart = Snapshot();
  const POINT offset{15, 7};
  EXPECT_EQ(group.TrackRubberBand(dc, &offset), 0);
  EXPECT_GT(Changed(atStart), 0);
  // Ends with the same offset as the last tracking step, the place where the bands were last
  // drawn; the page then matches the first snapshot again.
  EXPECT_EQ(group.EndRubberBand(dc, &offset), 0);
  EXPECT_EQ(group.TrackRubberBand(dc, &offset), -1) << "no band is tracking";
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(Changed(before), 0);

  // A member that is not selected stops the walk with -1.
  b.Deselect();
  dc = GetDC(hwnd);
  EXPECT_EQ(group.BeginRubberBand(dc, nullptr), -1);
  EXPECT_EQ(group.EndRubberBand(dc, nullptr), -1);
  ReleaseDC(hwnd, dc);
}

TEST_F(GroupOnPage, MovingTheGroupKeepsThePageExtentsOverItsMembers) {
  om.right = 100;
  om.bottom = 80;
  // From (10, 10) the displacement is (40, 50). The page extents start at the group's old right
  // and bottom, 100 and 80, and have to grow to b's new edges, 140 and 130.
  group.MoveTo(POINT{50, 60});
  EXPECT_EQ(*a.GetBounds(), (RECT{50, 60, 80, 80}));
  EXPECT_EQ(*b.GetBounds(), (RECT{100, 90, 140, 130}));
  EXPECT_EQ(om.right, 140);
  EXPECT_EQ(om.bottom, 130);
  group.MoveTo(POINT{0, 0});
  // At the origin the group covers 90 by 70, so the extents shrink as well as grow.
  EXPECT_EQ(om.right, 90) << "a move up and left recomputes the extents";
  EXPECT_EQ(om.bottom, 70);
}

TEST_F(GroupOnPage, TheBitmapShowsTheMembersAtTheirPlacesOnWhite) {
  group.MoveTo(POINT{0, 0});  // as the page window's clipboard copy
  // A null size pointer only asks whether the format can be supplied. The 1 that comes back means
  // yes and is no handle, so there is nothing to free.
  EXPECT_EQ(group.RenderClipboardFormat(nullptr, kMultiCfBitmap), reinterpret_cast<HGLOBAL>(1));
  EXPECT_EQ(group.RenderClipboardFormat(nullptr, kMultiCfMetafilePict), reinterpret_cast<HGLOBAL>(1));
  DWORD cb = 0;
  auto bitmap = reinterpret_cast<HBITMAP>(group.RenderClipboardFormat(&cb, kMultiCfBitmap));
  ASSERT_TRUE(annottest::IsClipboardBitmap(bitmap, cb, 90, 70));
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bitmap);
  // After the move a covers {0,0,30,20} and b {50,30,90,70}, so x = 40 falls in the gap between
  // them, which must be white.
  EXPECT_EQ(GetPixel(mem, 5, 5), RGB(0, 0, 0)) << "inside a";
  EXPECT_EQ(GetPixel(mem, 40, 10), RGB(255, 255, 255)) << "between the members";
  EXPECT_EQ(GetPixel(mem, 80, 60), RGB(0, 0, 0)) << "inside b";
  // The bitmap has to leave the device context before it is deleted; the caller owns it and frees
  // it here.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bitmap);
}

TEST_F(GroupOnPage, MembersTooLargeForABitmapAreARefusalNotTheEnd) {
  // Bounds as a file may carry them: the whole 16-bit range.
  a.SetBounds({-32768, -32768}, {0, 0});
  b.SetBounds({0, 0}, {32766, 32766});
  group.RecalcBounds(0);
  DWORD cb = 7;
  HGLOBAL h = nullptr;
  // The union runs from -32768 to 32767, 65535 pixels a side. The fixture's hook would turn a
  // fatal error into an exception, so this line tells a plain null answer from a fatal stop.
  EXPECT_NO_THROW(h = group.RenderClipboardFormat(&cb, kMultiCfBitmap));
  EXPECT_EQ(h, nullptr);
}

TEST_F(GroupOnPage, OtherFormatsComeFromALoneMember) {
  std::vector<std::string> log;
  Probe p("p", &log, RECT{0, 0, 4, 4});
  CCMULTIANNOTATION one;
  one.AddMember(&p);
  DWORD cb = 0;
  EXPECT_EQ(one.RenderClipboardFormat(&cb, 7), reinterpret_cast<HGLOBAL>(&p));
  EXPECT_EQ(cb, 42u);
  // Preset to a nonzero value to show that the refusal by a group of two clears it.
  cb = 9;
  EXPECT_EQ(group.RenderClipboardFormat(&cb, 7), nullptr);
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(group.RenderClipboardFormat(nullptr, 7), nullptr);
}

TEST_F(GroupOnPage, TheMetafilePictureCarriesTheMembersAndTheDevicesExtents) {
  std::vector<std::string> log;
  Probe p("p", &log, RECT{0, 0, 30, 20});
  Probe q("q", &log, RECT{30, 0, 40, 25});
  CCMULTIANNOTATION g;
  g.AddMember(&p);
  g.AddMember(&q);
  DWORD cb = 0;
  HGLOBAL h = g.RenderClipboardFormat(&cb, kMultiCfMetafilePict);
  ASSERT_NE(h, nullptr);
  // Each member is drawn exactly once, in list order, through DrawDirect and not through Draw.
  EXPECT_EQ(log, (std::vector<std::string>{"p.DrawDirect", "q.DrawDirect"}));
  const auto* pict = static_cast<const METAFILEPICT*>(GlobalLock(h));
  ASSERT_NE(pict, nullptr);
  ASSERT_NE(pict->hMF, nullptr);
  EXPECT_TRUE(annottest::IsClipboardPicture(pict, cb, 40, 25, hwnd));
  EXPECT_GT(cb, sizeof(METAHEADER)) << "the members' drawing is recorded";
  // The metafile is a separate object that the memory block merely refers to, so freeing the block
  // alone would leak it. It goes first, while the locked pointer is still valid.
  DeleteMetaFile(pict->hMF);
  GlobalUnlock(h);
  GlobalFree(h);

  // One failing member spoils the whole picture: although p still draws, both formats come back
  // null rather than half finished.
  q.drawResult = -1;
  EXPECT_EQ(g.RenderClipboardFormat(&cb, kMultiCfMetafilePict), nullptr);
  EXPECT_EQ(g.RenderClipboardFormat(&cb, kMultiCfBitmap), nullptr);
}

}  // namespace
