// The remote pointer between the two PCs of an established conference: A
// points, B's main frame is a recording double of the sprite table and the
// public page window.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/zvpmsg.h"
#include "tests/notebook/protocol/omrig.h"
#include "tests/notebook/protocol/omtest.h"
#include "tests/notebook/protocol/wirebytes.h"

using namespace omrig;

namespace {

// Width and height of the double's sprite; the rectangles expected in the update test follow from
// it.
constexpr int kSpriteSize = 16;

// Vectors can be compared and printed by EXPECT_EQ, which these plain structs do not offer.
std::vector<int> xy(POINT p) { return {p.x, p.y}; }
std::vector<int> ltrb(RECT r) { return {r.left, r.top, r.right, r.bottom}; }

// A sprite that keeps its state as the pointer image does.
struct Sprite : COmPointerSprite {
  // Show and Hide return the state from before the call, so a caller can tell whether anything
  // changed.
  BOOL Show() override { return std::exchange(visible, TRUE); }
  BOOL Hide() override { return std::exchange(visible, FALSE); }
  void SetActive(BOOL b) override { active = b; }
  void MoveTo(POINT pt) override {
    // At (-1, -1) the sprite has no position, so its first move sets both points: a move to (100,
    // 50) gives previous (100, 50). Clearing both points again takes two moves to (-1, -1), since
    // the first still saves the old position.
    previous = (pos.x == -1 && pos.y == -1) ? pt : pos;
    pos = pt;
  }
  RECT GetRect() override { return {pos.x, pos.y, pos.x + kSpriteSize, pos.y + kSpriteSize}; }
  void SetColor(COLORREF cr) override { color = cr; }
  void SetPage(int n) override { page = n; }
  int GetPage() override { return page; }
  void Draw(HDC, HDC background) override {
    ++draws;
    drewOverBacking = background != nullptr;
  }
  // Counts only while the sprite is visible, so an Erase that came after Hide would not show up in
  // the tests.
  void Erase(HDC) override { erases += visible ? 1 : 0; }

  BOOL visible = FALSE;
  BOOL active = FALSE;
  POINT pos{-1, -1};
  POINT previous{-1, -1};
  COLORREF color = 0;
  int page = -1;
  int draws = 0;
  int erases = 0;
  bool drewOverBacking = false;
};

// The main frame's double: the table, the template's copies and the page
// window's state bits, DCs and redraws.
struct Host : COmPointerHost {
  // Every request is counted, even one that finds nothing, so a lookup count of 0 proves the table
  // was never asked. A sprite is made only when bMake is set and the number is new.
  COmPointerSprite* SpriteAt(int n, BOOL bMake) override {
    ++lookups;
    auto it = sprites.find(n);
    if (it != sprites.end()) return it->second.get();
    if (!bMake) return nullptr;
    ++made;
    return (sprites[n] = std::make_unique<Sprite>()).get();
  }
  // Gives the same answer whichever flags are asked for.
  BOOL TestPageWindowFlags(WORD) override { return stateBit; }
  // The handle is a made-up non-null value that the double never uses. The counter rises here and
  // falls on release, so 0 at the end means each DC was given back.
  HDC GetClientDC() override {
    ++clientDCs;
    return reinterpret_cast<HDC>(0x100);
  }
  void ReleaseClientDC(HDC) override { --clientDCs; }
  HDC GetOffscreenDC(WORD) override {
    ++backingDCs;
    return reinterpret_cast<HDC>(0x200);
  }
  void ReleaseOffscreenDC(HDC) override { --backingDCs; }
  int DrawPointers(HDC, const RECT* prc) override {
    redrawn.push_back(*prc);
    return 0;
  }
  // The tests' own way to a sprite; unlike SpriteAt it changes no counter.
  Sprite* of(int n) {
    auto it = sprites.find(n);
    return it != sprites.end() ? it->second.get() : nullptr;
  }

  // Keyed by the sender's index, so A's pointer is number 0.
  std::map<int, std::unique_ptr<Sprite>> sprites;
  int made = 0;
  int lookups = 0;
  BOOL stateBit = FALSE;
  int clientDCs = 0;
  int backingDCs = 0;
  std::vector<RECT> redrawn;
};

class PointerConference : public EstablishedConference {
 protected:
  void SetUp() override {
    EstablishedConference::SetUp();
    // Set inside B's Run so that B, the receiving side, draws into the double.
    rig.b.Run([this] { OmPointerHost() = &host; });
  }
  void TearDown() override {
    // The pointer is cleared before the fixture and its host are destroyed, so B is not left with
    // a dangling one.
    rig.b.Run([] { OmPointerHost() = nullptr; });
  }
  // A's page window runs a pointer message; the link carries it.
  template <class Make>
  void FromA(Make make) {
    // The message is made and executed inside A. A result of 1 is expected even where nothing is
    // sent, so the tests judge by what the host recorded.
    rig.a.Run([&] {
      CCHIMESSAGE* m = make(*rig.a.om());
      EXPECT_EQ(HiExecuteMessage(&m), 1);
    });
    ASSERT_TRUE(rig.Settle());
  }
  void StartOnA(POINT pt, COLORREF cr = RGB(255, 0, 0)) {
    FromA([&](CObjectManager& om) { return new CCVPSTARTMESSAGE(nullptr, &om, &pt, cr); });
  }
  void MoveOnA(POINT pt) {
    FromA([&](CObjectManager& om) { return new CCVPUPDATEMESSAGE(nullptr, &om, &pt); });
  }
  void EndOnA() {
    FromA([](CObjectManager& om) { return new CCVPENDMESSAGE(nullptr, &om); });
  }
  // B's current public page gets the scroll origin.
  void ScrollB(POINT origin) {
    rig.b.Run([&] { rig.b.om()->CurrentPublicPage()->SetViewOrigin(origin); });
  }
  // Both PCs get a second page; A shows it, B stays on the first.
  void AOnAnotherPage() {
    // Adding the page can move either PC to it, so both are placed explicitly: A on index 1, B on
    // index 0.
    rig.a.Run([this] { EXPECT_EQ(rig.a.om()->AddPage(new CCPAGE(), FALSE, nullptr, -1), 1); });
    ASSERT_TRUE(rig.Settle());
    rig.a.Run([this] { EXPECT_NE(rig.a.om()->GoToPageByIndex(1, 2, FALSE), nullptr); });
    rig.b.Run([this] { EXPECT_NE(rig.b.om()->GoToPageByIndex(0, 2, FALSE), nullptr); });
    ASSERT_EQ(rig.b.Run([this] { return rig.b.om()->PageCount(FALSE); }), 2);
  }

  Host host;
};

TEST_F(PointerConference, OutsideAConferenceNothingIsSentAndNoPageAdded) {
  rig.a.Run([this] { rig.a.om()->SetConferenceEstablished(0); });
  StartOnA({10, 10});
  MoveOnA({12, 12});
  EndOnA();
  EXPECT_EQ(host.lookups, 0);
  EXPECT_EQ(rig.a.Run([this] { return rig.a.om()->PageCount(FALSE); }), 1);
}

TEST_F(PointerConference, TheStartMakesTheSendersSpriteFromTheTemplateMovedByTheScrollOrigin) {
  // B's origin is taken off the point A sent: (100 - 10, 50 - 20) gives (90, 30).
  ScrollB({10, 20});
  StartOnA({100, 50}, RGB(0, 0, 255));
  ASSERT_EQ(host.made, 1);
  const Sprite* s = host.of(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(xy(s->pos), (std::vector<int>{90, 30}));
  EXPECT_EQ(xy(s->previous), (std::vector<int>{90, 30}));
  EXPECT_EQ(s->color, RGB(0, 0, 255));
  EXPECT_EQ(s->page, 0);
  EXPECT_TRUE(s->visible);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(s->draws, 1);
  EXPECT_TRUE(s->drewOverBacking);
  EXPECT_EQ(host.clientDCs, 0);
  EXPECT_EQ(host.backingDCs, 0);
  // A second start reuses the sprite.
  StartOnA({5, 5});
  EXPECT_EQ(host.made, 1);
}

TEST_F(PointerConference, APointerOnAnotherPageStaysActiveButHidden) {
  AOnAnotherPage();
  StartOnA({30, 30});
  const Sprite* s = host.of(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->page, 1);
  EXPECT_TRUE(s->active);
  EXPECT_FALSE(s->visible);
  MoveOnA({40, 40});
  EXPECT_FALSE(s->visible);
  // The end does not erase what is not on B's page, and hides it.
  EndOnA();
  EXPECT_EQ(s->erases, 0);
  EXPECT_FALSE(s->active);
}

TEST_F(PointerConference, AStateBitOfThePageWindowHidesTheSpriteWhileItMoves) {
  // The set bit keeps the sprite hidden but its position still follows, so the first update after
  // the bit is cleared shows it in the right place.
  host.stateBit = TRUE;
  StartOnA({100, 50});
  Sprite* s = host.of(0);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->visible);
  MoveOnA({110, 60});
  EXPECT_EQ(xy(s->pos), (std::vector<int>{110, 60}));
  EXPECT_FALSE(s->visible);
  host.stateBit = FALSE;
  MoveOnA({111, 61});
  EXPECT_TRUE(s->visible);
}

TEST_F(PointerConference, AnUpdateRedrawsOnlyTheUnionOfTheOldAndNewRectangles) {
  StartOnA({100, 50});
  MoveOnA({104, 53});
  ASSERT_EQ(host.redrawn.size(), 1u);
  // The old rectangle is (100, 50, 116, 66) and the new one (104, 53, 120, 69); the union takes
  // the smaller left and top and the larger right and bottom.
  EXPECT_EQ(ltrb(host.redrawn[0]), (std::vector<int>{100, 50, 120, 69}));
  EXPECT_EQ(xy(host.of(0)->previous), (std::vector<int>{100, 50}));
  EXPECT_EQ(host.clientDCs, 0);
}

TEST_F(PointerConference, TheEndErasesOnTheCurrentPageAndLeavesNoPosition) {
  StartOnA({100, 50});
  EndOnA();
  const Sprite* s = host.of(0);
  EXPECT_EQ(s->erases, 1);
  EXPECT_FALSE(s->visible);
  EXPECT_FALSE(s->active);
  EXPECT_EQ(xy(s->pos), (std::vector<int>{-1, -1}));
  EXPECT_EQ(xy(s->previous), (std::vector<int>{-1, -1}));
}

// Only a start may make a sprite. Without one, the update and the end find none and draw nothing.
TEST_F(PointerConference, AnUpdateOrEndWithoutAStartChangesNothing) {
  MoveOnA({1, 1});
  EndOnA();
  EXPECT_EQ(host.made, 0);
  EXPECT_TRUE(host.redrawn.empty());
}

TEST_F(PointerConference, AnUpdateTheLinkCannotTakeAtOnceIsDroppedNotQueued) {
  StartOnA({100, 50});
  // With the link closed to A, the update is lost while the end waits in the queue. Both calls
  // still return 1, so the result does not reveal the drop.
  rig.net.SetClearToSend(Rig::kA, kMsgDefaultPriority, false);
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    const POINT moved{200, 200};
    CCHIMESSAGE* update = new CCVPUPDATEMESSAGE(nullptr, &om, &moved);
    EXPECT_EQ(HiExecuteMessage(&update), 1);
    CCHIMESSAGE* end = new CCVPENDMESSAGE(nullptr, &om);
    EXPECT_EQ(HiExecuteMessage(&end), 1);
  });
  rig.net.SetClearToSend(Rig::kA, kMsgDefaultPriority, true);
  ASSERT_TRUE(rig.Settle());
  // The end waited and arrived; the update never did.
  EXPECT_TRUE(host.redrawn.empty());
  EXPECT_FALSE(host.of(0)->active);
}

TEST_F(PointerConference, AMessageFromNoPresentPeerIsIgnored) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    const POINT pt{1, 1};
    // Index 1 is B itself, and 2, 7, 300 and -1 belong to nobody in a conference of two. None of
    // them may reach the sprite table.
    for (int sender : {1, 2, 7, 300, -1}) {
      SCOPED_TRACE(sender);
      CCHIMESSAGE* m = new CCVPSTARTMESSAGE(nullptr, &om, &pt, 0);
      m->SetSenderIndex(sender);
      m->SetPhase(1);
      EXPECT_EQ(HiExecuteMessage(&m), 1);
    }
  });
  EXPECT_EQ(host.lookups, 0);
}

class EmptyMeetingPointer : public PointerConference {
 protected:
  // A's only page goes before the meeting is copied to B.
  void BeforeCopy(CObjectManager& om) override {
    // RemovePage hands the page back, so it is deleted here, after the meeting's current page has
    // been cleared. The arbitrated count is set to 0 to agree with the empty meeting.
    CCMEETING* m = om.GetMeeting(FALSE);
    CCPAGE* page = m->GetCurrentPage();
    ASSERT_EQ(m->RemovePage(page, om.GetIdDictionary(0)), page);
    static_cast<void>(m->SetCurrentPage(nullptr));
    delete page;
    om.SetArbitratedPageCount(0);
  }
};

TEST_F(EmptyMeetingPointer, AStartWithNoPublicPageAddsABlankPageAndCarriesItsIndex) {
  // An index of -1 confirms that A has no page, so the start has to add one and send index 0 with
  // the pointer.
  ASSERT_EQ(rig.a.Run([this] { return rig.a.om()->CurrentPageIndex(FALSE); }), -1);
  StartOnA({3, 4});
  EXPECT_EQ(rig.a.Run([this] { return rig.a.om()->PageCount(FALSE); }), 1);
  EXPECT_EQ(rig.b.Run([this] { return rig.b.om()->PageCount(FALSE); }), 1);
  ASSERT_NE(host.of(0), nullptr);
  EXPECT_EQ(host.of(0)->page, 0);
}

TEST(PointerWireForms, TheFieldsLieAsLaidOutAndEveryCutIsRefused) {
  using namespace wirebytes;
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  // This index is written as the sender index in the expected bytes.
  om.SetLocalParticipantIndex(1);
  // The negative y checks the sign: as a 16-bit field, -2 is written as 0xFFFE.
  const POINT pt{0x123, -2};
  CCVPSTARTMESSAGE start(nullptr, &om, &pt, 0x00332211);
  start.SetPhase(1);
  // Header, ':', class, '{', own version, CCHIMESSAGE version, CCMESSAGE
  // version, priority 2, phase 1, sender index 1, then the fields.
  Bytes want = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02, 0x3A};
  add16(want, kCCVPSTARTMESSAGE);
  add(want, {0x7B, 0x01, 0x01, 0x01});
  add16(want, 2);
  add16(want, 1);
  add16(want, 1);
  add16(want, 0x123);
  add16(want, 0xFFFE);
  add32(want, 0x00332211);
  add16(want, 0xFFFF);  // the page index: no public page here
  add(want, {0x7D});
  EXPECT_EQ(start.ToBytes(), want);
  CCVPUPDATEMESSAGE update(nullptr, &om, &pt);
  EXPECT_FALSE(update.IsGuaranteed());
  // The default constructor must leave the update unguaranteed as well, not only the one that
  // takes a point.
  EXPECT_FALSE(CCVPUPDATEMESSAGE().IsGuaranteed());
  CCVPENDMESSAGE end(nullptr, &om);
  for (const CCMESSAGE* m : std::initializer_list<const CCMESSAGE*>{&start, &update, &end})
    omtest::ExpectRestoresWholeOnly(*m, om);
}

}  // namespace
