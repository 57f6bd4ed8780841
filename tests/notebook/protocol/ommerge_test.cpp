// The merge of two meetings from a real join in the two-PC rig: A answers
// (the arbitrator), B calls (the joiner). Every accepted merge ends with
// both PCs holding one page list, ids and contents; every refusal ends the
// joiner's conference and leaves A as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "notebook/link/cnf.h"
#include "notebook/link/distlist.h"
#include "notebook/model/annot.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ommerge.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/zmerge.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;

namespace {

using Id = std::pair<std::uint32_t, std::uint32_t>;

// A null id becomes {0, 0}, so a missing id can be compared like any other value instead of being
// dereferenced.
Id idOf(const CCOBJECTID* id) { return id != nullptr ? Id{id->GetTime(), id->GetRandom()} : Id{0, 0}; }

// The pointers still belong to the meeting's list, so they are good only until a page is replaced
// or deleted. Callers run this inside Pc::Run on the PC whose manager they pass.
std::vector<CCPAGE*> pagesOf(CObjectManager& om) {
  std::vector<CCPAGE*> out;
  for (RWCollectable* c : *om.GetMeeting(FALSE)->GetList()) out.push_back(static_cast<CCPAGE*>(c));
  return out;
}

std::vector<std::uint8_t> bytesOf(const RWCollectable* p) {
  RWMemoryBuf buf;
  {
    // The inner block destroys the stream before the buffer is read, so nothing the stream might
    // still hold back is missing from the bytes.
    RWeostream s(buf);
    rwSaveObject(s, p);
  }
  return buf.bytes();
}

// What must be equal on both PCs after a merge: the meeting id, and each
// page's id and value-stream bytes in list order.
struct MeetingView {
  Id meeting;
  std::vector<Id> ids;
  std::vector<std::vector<std::uint8_t>> pages;
  // Compares the meeting id, the ids and the page bytes member by member. Lists of different
  // length or order are unequal.
  bool operator==(const MeetingView&) const = default;
};

// A page's bytes with its owner words as 0: each PC numbers the owner of
// its own pages with its own index (the joiner renumbers when it takes
// its index), which is not the page's content.
std::vector<std::uint8_t> contentOf(CCPAGE* p) {
  // Slot 0 keeps the page's owner and slot i + 1 that of annotation i, so a page with two
  // annotations fills three slots. The live page is changed for a moment and must get these words
  // back before anything else uses it.
  std::vector<WORD> owners{p->GetOwner()};
  p->SetOwner(0);
  for (int i = 0; i < p->GetCount(); ++i) {
    owners.push_back(p->GetAt(i)->GetOwner());
    p->GetAt(i)->SetOwner(0);
  }
  // The bytes must be taken between zeroing and restoring; on either side of that they would carry
  // this PC's own participant numbers.
  std::vector<std::uint8_t> bytes = bytesOf(p);
  p->SetOwner(owners[0]);
  for (int i = 0; i < p->GetCount(); ++i) p->GetAt(i)->SetOwner(owners[static_cast<std::size_t>(i) + 1]);
  return bytes;
}

// Everything is copied out as plain values inside Run, so a view taken before a join can still be
// compared after the merge has replaced or deleted the pages.
MeetingView viewOf(Pc& pc) {
  return pc.Run([&pc] {
    MeetingView v;
    CObjectManager& om = *pc.om();
    v.meeting = idOf(om.GetMeeting(FALSE)->GetId());
    for (CCPAGE* p : pagesOf(om)) {
      v.ids.push_back(idOf(p->GetId()));
      v.pages.push_back(contentOf(p));
    }
    return v;
  });
}

CCRECTANNOTATION* rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  // The cast gives the null argument a definite type, which settles the constructor overload.
  a->SetObjectId(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)));
  return a;
}

// n further pages with a rectangle each, outside a conference.
void addPages(Pc& pc, int n) {
  // A failed ASSERT inside this lambda leaves the lambda alone. The calling test goes on with
  // fewer pages, so its later checks may fail as well.
  pc.Run([&pc, n] {
    for (int i = 0; i < n; ++i) {
      auto* p = new CCPAGE();
      // The rectangle is shifted by i, from (0, 0)-(20, 20) on the first new page to (1, 1)-(21,
      // 21) on the second, so pages from one call differ in content and a mix-up shows.
      p->AddAnnotation(rect(i, i, 20 + i, 20 + i), nullptr);
      ASSERT_EQ(pc.om()->InsertPage(p, nullptr, FALSE, nullptr, -1), 1);
    }
  });
}

void annotateFirst(Pc& pc) {
  pc.Run([&pc] {
    CObjectManager& om = *pc.om();
    // AddAnnotation below is given no page, so page 0 is made current first; addPages or an
    // earlier step may have left another one current.
    ASSERT_NE(om.GoToPageByIndex(0, 2, FALSE), nullptr);
    CCRECTANNOTATION* a = rect(3, 3, 30, 30);
    ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
    // Drawn and let go: no longer in use.
    static_cast<void>(a->ClearStateFlags(0x5f));
  });
}

// Unlike contentOf, this keeps the owner words, because the bytes serve to rebuild a meeting and
// not to compare two PCs.
std::vector<std::uint8_t> meetingBytes(Pc& pc) {
  return pc.Run([&pc] { return bytesOf(pc.om()->GetMeeting(FALSE)); });
}

// B's public meeting becomes a copy of A's (the same meeting file on both).
void copyMeetingToB(Rig& rig) {
  const auto bytes = meetingBytes(rig.a);
  rig.b.Run([&rig, &bytes] {
    // Going through bytes gives B objects of its own, with no pointer shared between the two PCs,
    // while the ids inside the meeting stay equal to A's.
    RWMemoryBuf buf(bytes);
    RWeistream s(buf);
    RWCollectable* p = nullptr;
    ASSERT_TRUE(rwRestoreObject(s, p));
    rig.b.om()->ReplaceMeeting(FALSE, dynamic_cast<CCMEETING*>(p));
  });
}

// Both PCs start with a new meeting of one blank page, so addPages(pc, 2) makes three. A test
// shapes the meetings and installs its answers first, then calls Join, then checks with
// ExpectMerged or the refusal helpers.
class MergeJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.a.StartObjectManager();
    rig.b.StartObjectManager();
    for (Pc* pc : {&rig.a, &rig.b}) pc->Run([pc] { ASSERT_EQ(pc->om()->CreateNewMeeting(), 1); });
  }
  // The calling PC gives up its role (as the connection manager does
  // before it calls); then the link reports the join on both sides.
  void Join() {
    rig.b.Run([this] { rig.b.om()->ClearArbitrator(); });
    for (Pc* pc : {&rig.a, &rig.b}) {
      pc->Run([pc] {
        // Pump comes before Clear: a notice still waiting would otherwise arrive after the
        // clearing and be counted as part of the join.
        pc->notices().Pump();
        pc->notices().Clear();
      });
    }
    // A has to join first. B then comes second and gets participant index 1, the index that the
    // waiting test looks for.
    ASSERT_TRUE(rig.net.Join(Rig::kA));
    ASSERT_TRUE(rig.net.Join(Rig::kB));
    ASSERT_TRUE(rig.Settle());
  }
  // The answer must be in place before Join, since the notices arise while the join settles. The
  // LPARAM is often a pointer to a record or word, and the function replies by writing through it.
  void OnA(WPARAM code, std::function<LRESULT(LPARAM)> f) {
    rig.a.Run([&] { rig.a.notices().answers[code] = std::move(f); });
  }
  // The merge completed on both PCs and nothing of it is left.
  void ExpectMerged() {
    const MeetingView va = viewOf(rig.a), vb = viewOf(rig.b);
    EXPECT_EQ(va.ids, vb.ids);
    // A failed EXPECT on the ids doesn't stop the function, so the loop is bounded by the shorter
    // list. It prints the bytes of the pages that differ; the comparison of the whole views
    // follows.
    for (std::size_t i = 0; i < va.pages.size() && i < vb.pages.size(); ++i) {
      if (va.pages[i] != vb.pages[i]) {
        std::string x, y;
        for (auto c : va.pages[i]) x += std::to_string(c) + " ";
        for (auto c : vb.pages[i]) y += std::to_string(c) + " ";
        ADD_FAILURE() << "page " << i << "\nA " << x << "\nB " << y;
      }
    }
    EXPECT_EQ(va, vb);
    for (Pc* pc : {&rig.a, &rig.b}) {
      pc->Run([pc] {
        CObjectManager& om = *pc->om();
        pc->notices().Pump();
        EXPECT_EQ(om.IsConferenceEstablished(), 1);
        EXPECT_GE(pc->notices().Count(OM_NOTIFY, kOmCodeMergeEnded, true), 1);
        // Zero is the count being asked about: true here goes together with no merge in progress,
        // so both states must have come back to zero.
        EXPECT_TRUE(om.GetConferenceState()->IsMergePending(0));
        EXPECT_TRUE(om.GetMeetingState()->IsMergePending(0));
        EXPECT_FALSE(om.IsMergeInProgress());
        EXPECT_EQ(om.DeferredCount(), 0u);
        EXPECT_EQ(om.ArbitratorWaitCount(), 0u);
        EXPECT_EQ(om.GetReturnPageId(), nullptr);
        for (int i = 0; i < om.ParticipantCount(); ++i) {
          CCPARTICIPANT* p = om.ParticipantAt(i);
          // The local participant and empty places are skipped. Whoever remains is a peer, which
          // must be marked merged and be on the broadcast list.
          if (p == om.GetLocalParticipant() || !p->IsPresent()) continue;
          EXPECT_TRUE(p->IsMerged()) << i;
          EXPECT_TRUE(CnfIsDistributionParticipant(OmBroadcastListId(), p->GetId()));
        }
      });
    }
    // Checked on A alone, because the arbitrator's page count has to follow the length of its
    // list.
    rig.a.Run([this] { EXPECT_EQ(rig.a.om()->GetArbitratedPageCount(), rig.a.om()->PageCount(FALSE)); });
  }
  // Join has cleared the earlier notices and ExpectMerged has pumped the windows, so after those
  // two calls the number covers the join alone.
  int Count(Pc& pc, WPARAM code) {
    return pc.Run([&pc, code] { return static_cast<int>(pc.notices().Of(OM_NOTIFY, static_cast<long>(code)).size()); });
  }
  Rig rig;
};

// ---------------------------------------------------------------- accepted merges

TEST_F(MergeJoin, TwoBlankMeetingsTakeTheArbitratorsIdsWithoutAPage) {
  const MeetingView a = viewOf(rig.a);
  Join();
  ExpectMerged();
  EXPECT_EQ(viewOf(rig.b), a);
  for (Pc* pc : {&rig.a, &rig.b}) {
    EXPECT_EQ(Count(*pc, 16), 0);
    EXPECT_EQ(Count(*pc, 33), 0);
    EXPECT_EQ(Count(*pc, 24), 0);
  }
}

TEST_F(MergeJoin, TheSameUnchangedMeetingOnTheSamePagePassesOnlyTheCompletion) {
  addPages(rig.a, 2);
  copyMeetingToB(rig);
  rig.a.Run([this] { ASSERT_NE(rig.a.om()->GoToPageByIndex(0, 2, FALSE), nullptr); });
  // The flag is cleared last, after adding pages and turning to the first one, so that none of
  // these steps leaves A's meeting marked as changed.
  rig.a.Run([this] { rig.a.om()->GetMeeting(FALSE)->ClearModified(); });
  const auto pagesOfB = rig.b.Run([this] { return pagesOf(*rig.b.om()); });
  Join();
  ExpectMerged();
  // Pointers are compared, not contents: the same addresses show that B kept its page objects and
  // did not rebuild equal ones.
  EXPECT_EQ(rig.b.Run([this] { return pagesOf(*rig.b.om()); }), pagesOfB);
  for (Pc* pc : {&rig.a, &rig.b}) {
    for (WPARAM code : {16, 33, 23, 24, 25}) EXPECT_EQ(Count(*pc, code), 0) << code;
  }
}

TEST_F(MergeJoin, ABlankArbitratorTakesTheJoinersPages) {
  addPages(rig.b, 2);
  const MeetingView b = viewOf(rig.b);
  const auto pagesOfB = rig.b.Run([this] { return pagesOf(*rig.b.om()); });
  Join();
  ExpectMerged();
  // The view includes the meeting id, so A takes over B's meeting identity along with the pages.
  EXPECT_EQ(viewOf(rig.a), b);
  EXPECT_EQ(rig.b.Run([this] { return pagesOf(*rig.b.om()); }), pagesOfB);  // B keeps its own
  EXPECT_EQ(Count(rig.a, kOmCodeMergeReceiving), 1);
}

TEST_F(MergeJoin, ABlankJoinerTakesTheArbitratorsPagesWithoutAMergedList) {
  addPages(rig.a, 2);
  annotateFirst(rig.a);
  const MeetingView a = viewOf(rig.a);
  Join();
  ExpectMerged();
  EXPECT_EQ(viewOf(rig.b), a);
  // B has nothing of its own to merge, so A reports no page progress, in contrast to the three
  // reports when B brings three pages.
  EXPECT_EQ(Count(rig.a, kOmCodeMergePageProgress), 0);
  EXPECT_EQ(Count(rig.b, kOmCodeMergeReceiving), 1);
}

TEST_F(MergeJoin, AnotherMeetingEndsWithTheArbitratorsPagesThenTheJoinersAdded) {
  addPages(rig.a, 3);
  annotateFirst(rig.a);
  addPages(rig.b, 2);
  const MeetingView a = viewOf(rig.a);
  const MeetingView b = viewOf(rig.b);
  Join();
  ExpectMerged();
  const MeetingView merged = viewOf(rig.a);
  // Every page of B has an id A lacks: all come back as added pages.
  std::vector<Id> expected = a.ids;
  // A holds 1 + 3 pages and B 1 + 2, so seven ids are expected: A's four in their order, then B's
  // three. B's blank first page counts too, which also gives the three progress notices below.
  expected.insert(expected.end(), b.ids.begin(), b.ids.end());
  EXPECT_EQ(merged.ids, expected);
  EXPECT_EQ(merged.meeting, a.meeting);
  EXPECT_EQ(Count(rig.a, kOmCodeMergePageProgress), 3);
  EXPECT_EQ(Count(rig.b, kOmCodeMergeReceiving), 1);
}

TEST_F(MergeJoin, TheSameMeetingChangedAtTheJoinerMergesPageByPage) {
  addPages(rig.a, 3);
  annotateFirst(rig.a);
  copyMeetingToB(rig);
  addPages(rig.b, 1);
  const MeetingView a = viewOf(rig.a);
  const MeetingView b = viewOf(rig.b);
  Join();
  ExpectMerged();
  const MeetingView merged = viewOf(rig.a);
  // The copy gave B the same four ids, and its added page makes five. The merge must match the
  // shared four and add one page, not append all five. The ASSERT also protects the iterator
  // arithmetic below.
  ASSERT_EQ(merged.ids.size(), a.ids.size() + 1);
  EXPECT_EQ(merged.meeting, a.meeting);
  EXPECT_EQ(std::vector<Id>(merged.ids.begin(), merged.ids.begin() + 4), a.ids);
  EXPECT_EQ(merged.ids.back(), b.ids.back());
}

TEST_F(MergeJoin, SaveAndClearGivesTheArbitratorABlankPageWithTheJoinersFirstId) {
  addPages(rig.a, 2);
  addPages(rig.b, 1);
  const MeetingView a = viewOf(rig.a);
  const MeetingView b = viewOf(rig.b);
  std::vector<WORD> contents;
  OnA(kOmCodeMergeRequest, [&contents](LPARAM l) -> LRESULT {
    auto* r = reinterpret_cast<OmMergeRequestRecord*>(l);
    contents.push_back(r->wContent);
    r->wChoice = kOmMergeChoiceSaveAndClear;
    return 0;
  });
  std::vector<LPARAM> asked;
  OnA(kOmCodeAskSave, [&asked](LPARAM l) -> LRESULT {
    asked.push_back(l);
    return 6;
  });
  Join();
  ExpectMerged();
  // One request arrived, with content 1, because A has more than its blank page.
  EXPECT_EQ(contents, std::vector<WORD>{1});
  EXPECT_EQ(asked, std::vector<LPARAM>{MAKELONG(801, 4)});
  // A's blank page carried B's first id and was replaced by B's pages.
  EXPECT_EQ(viewOf(rig.a), b);
  EXPECT_NE(viewOf(rig.a).meeting, a.meeting);
  rig.a.Run([this] {
    rig.a.notices().Pump();
    EXPECT_GE(rig.a.notices().Count(OM_NOTIFY, kOmCodeNewMeeting, true), 1);
  });
}

TEST_F(MergeJoin, TheMainWindowSeesWhetherTheArbitratorsMeetingHasContent) {
  std::vector<WORD> contents;
  // This answer reads the record and changes nothing in it, so the merge runs on the choice and
  // acceptance already set there.
  OnA(kOmCodeMergeRequest, [&contents](LPARAM l) -> LRESULT {
    contents.push_back(reinterpret_cast<OmMergeRequestRecord*>(l)->wContent);
    return 0;
  });
  addPages(rig.b, 1);
  Join();
  ExpectMerged();
  EXPECT_EQ(contents, std::vector<WORD>{0});  // one blank page: no question of saving
}

TEST_F(MergeJoin, TheJoinersRequestWaitsForTheArbitratorsRecord) {
  // These are the steps of Join without its final Settle, which would run past the moment this
  // test wants to see.
  rig.b.Run([this] { rig.b.om()->ClearArbitrator(); });
  ASSERT_TRUE(rig.net.Join(Rig::kA));
  ASSERT_TRUE(rig.net.Join(Rig::kB));
  bool waited = false;
  for (int i = 0; i < 200 && !waited; ++i) {
    rig.Step(rig.a);
    rig.Step(rig.b);
    // The moment looked for is when B knows its own index, has no arbitrator yet and holds one
    // waiting request. One step per PC and round keeps it from being skipped; the loop gives up
    // after 200 rounds.
    waited = rig.b.Run([this] {
      CObjectManager& om = *rig.b.om();
      return om.LocalParticipantIndex() == 1 && om.GetArbitrator() == nullptr && om.ArbitratorWaitCount() == 1;
    });
  }
  // An EXPECT, so the test still goes on to see whether the merge completes and the waiting count
  // returns to zero.
  EXPECT_TRUE(waited);
  ASSERT_TRUE(rig.Settle());
  ExpectMerged();
}

TEST_F(MergeJoin, ARequestHeldForAnOleActionResumesInSaveAndClear) {
  addPages(rig.a, 1);
  OnA(kOmCodeMergeRequest, [](LPARAM l) -> LRESULT {
    reinterpret_cast<OmMergeRequestRecord*>(l)->wChoice = kOmMergeChoiceSaveAndClear;
    return 0;
  });
  OnA(kOmCodeOleBusy, [](LPARAM l) -> LRESULT {
    *reinterpret_cast<WORD*>(l) = 1;
    return 0;
  });
  Join();
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // A stopped in phase 2 before it asked about saving and before the conference was established,
    // so the user's meeting has not been touched yet.
    ASSERT_NE(om.GetOleHeld(), nullptr);
    EXPECT_EQ(om.GetOleHeld()->GetPhase(), 2);
    EXPECT_EQ(om.IsConferenceEstablished(), 0);
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeAskSave, false), 0);
    // The OLE answer still says busy, yet nothing is held afterwards: resuming carries on with the
    // held request and doesn't put it back.
    om.ResumeHeldMessage();
    EXPECT_EQ(om.GetOleHeld(), nullptr);
  });
  ASSERT_TRUE(rig.Settle());
  ExpectMerged();
  // A had two pages. Saving and clearing drops them, so what is left is B's single blank page.
  EXPECT_EQ(viewOf(rig.a).ids.size(), 1u);
}

// ---------------------------------------------------------------- after the merge

TEST_F(MergeJoin, StrokesTravelBothWaysOnceMerged) {
  addPages(rig.a, 1);
  Join();
  ExpectMerged();
  for (Pc* from : {&rig.b, &rig.a}) {
    from->Run([from] {
      CObjectManager& om = *from->om();
      ASSERT_NE(om.GoToPageByIndex(0, 2, FALSE), nullptr);
      auto* stroke = new CCDRAWANNOTATION(POINT{10, 10}, 0, 0, 0, RGB(255, 0, 0), 2, CCDRAWANNOTATION::kRopPen);
      ASSERT_EQ(om.AddAnnotation(stroke, FALSE), 1);
    });
    // The new stroke has to reach the other PC before its points are sent, since the edits refer
    // to an annotation that must already exist there.
    ASSERT_TRUE(rig.Settle());
    from->Run([from] {
      CObjectManager& om = *from->om();
      // The stroke is looked up again after settling, as the last annotation on page 0, the one
      // this PC has just added.
      CCANNOTATION* stroke = pagesOf(om)[0]->GetAt(pagesOf(om)[0]->GetCount() - 1);
      for (int i = 1; i <= 3; ++i) ASSERT_EQ(dynamic_cast<CCDRAWANNOTATION*>(stroke)->AddPoint(POINT{10 + i, 12 + i}), 1);
      EXPECT_EQ(om.SendAnnotationEdits(stroke, FALSE), 1);
    });
    ASSERT_TRUE(rig.Settle());
  }
  const MeetingView a = viewOf(rig.a);
  EXPECT_EQ(viewOf(rig.b).ids, a.ids);
  // Page 0 was blank, so the two annotations are the strokes from B and from A.
  rig.a.Run([this] { EXPECT_EQ(pagesOf(*rig.a.om())[0]->GetCount(), 2); });
  rig.b.Run([this] { EXPECT_EQ(pagesOf(*rig.b.om())[0]->GetCount(), 2); });
}

TEST_F(MergeJoin, UndoingTheDeletionOfTheOnlyPageBringsItBackOnBoth) {
  annotateFirst(rig.a);
  Join();
  ExpectMerged();
  const Id only = viewOf(rig.a).ids[0];
  // Both rounds start from the same state, because the undo brings back the original page id, so
  // the second PC can repeat the whole sequence.
  for (Pc* undoer : {&rig.b, &rig.a}) {
    SCOPED_TRACE(undoer == &rig.a ? "A undoes" : "B undoes");
    undoer->Run([undoer] {
      CObjectManager& om = *undoer->om();
      // The bracket makes the deletion and whatever it causes one record, which the single Undo
      // below takes back.
      om.BeginUndoRecord();
      EXPECT_EQ(om.DeletePage(pagesOf(om)[0], FALSE), 1);
      om.EndUndoRecord();
    });
    ASSERT_TRUE(rig.Settle());
    ASSERT_EQ(viewOf(rig.a).ids.size(), 1u);
    // The list never becomes empty: deleting the last page leaves one page with a new id, the same
    // on both PCs.
    EXPECT_NE(viewOf(rig.a).ids[0], only);
    EXPECT_EQ(viewOf(rig.b).ids, viewOf(rig.a).ids);
    undoer->Run([undoer] { EXPECT_EQ(undoer->om()->Undo(), 0); });
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(viewOf(rig.a).ids, std::vector<Id>{only});
    EXPECT_EQ(viewOf(rig.b), viewOf(rig.a));
    // One annotation shows that the rectangle came back with the page, not just the id.
    rig.b.Run([this] { EXPECT_EQ(pagesOf(*rig.b.om())[0]->GetCount(), 1); });
  }
}

}  // namespace

// ---------------------------------------------------------------- refusals

namespace {

using Lines = std::vector<std::string>;

// Takes the last refusal shown, or no lines at all if there was none, so a missing notice fails
// the comparison instead of reading an empty list.
Lines refusalLines(Pc& pc) {
  return pc.Run([&pc] {
    std::vector<Notice> shown = pc.notices().Of(OM_NOTIFY, kOmCodeRefusal);
    return shown.empty() ? Lines{} : shown.back().lines;
  });
}

// Heartbeats of every PC given until nothing moves; false when that took
// too long.
bool settleAll(Rig& rig, std::vector<Pc*> pcs) {
  // Counts the messages sent and still pending over the given PCs. Comparing the sum before and
  // after a round shows whether that round moved anything.
  auto sent = [&] {
    std::size_t n = 0;
    for (Pc* pc : pcs) n += rig.net.Sent(pc->id()).size() + rig.net.Pending(pc->id());
    return n;
  };
  int quiet = 0;
  for (int round = 0; round < 400 && quiet < 3; ++round) {
    const std::size_t before = sent();
    for (Pc* pc : pcs) rig.Step(*pc);
    // Three unchanged rounds in a row are needed; a change after two quiet ones sets the count
    // back to zero. At most 400 rounds are run.
    quiet = sent() == before ? quiet + 1 : 0;
  }
  return quiet >= 3;
}

}  // namespace

class MergeRefusal : public MergeJoin {
 protected:
  // A as it stands: its meeting, its merge counters, its conference.
  struct State {
    std::vector<std::uint8_t> meeting;
    WORD established;
    bool merging;
    bool operator==(const State&) const = default;
  };
  // Uses the raw meeting bytes, owner words included, so it is stricter than viewOf; that works
  // because A is compared with itself.
  State StateOfA() {
    return rig.a.Run([this] {
      CObjectManager& om = *rig.a.om();
      return State{bytesOf(om.GetMeeting(FALSE)), om.IsConferenceEstablished(), om.IsMergeInProgress() != 0};
    });
  }
  void RefuseIncompatible(DWORD dwVersion, WORD wLevel);
  // B's main window ended the link on code 19; A is alone again.
  void JoinerHangsUp() {
    ASSERT_TRUE(rig.net.Leave(Rig::kB));
    ASSERT_TRUE(rig.Settle());
  }
};

TEST_F(MergeRefusal, ADeclinedCallDropsTheJoiner) {
  addPages(rig.a, 1);
  const State before = StateOfA();
  OnA(kOmCodeMergeRequest, [](LPARAM l) -> LRESULT {
    reinterpret_cast<OmMergeRequestRecord*>(l)->wAccept = 0;
    return 0;
  });
  Join();
  EXPECT_EQ(refusalLines(rig.a), (Lines{"", "Connection dropped", "Cannot connect new participant"}));
  EXPECT_EQ(StateOfA(), before);
  rig.b.Run([this] {
    NoticeWindow& n = rig.b.notices();
    // B gets no refusal text when the user at A declines. It learns of it through the end of the
    // conference and the code 40 notice.
    EXPECT_EQ(n.Count(OM_NOTIFY, kOmCodeRefusal, false), 0);
    EXPECT_EQ(n.Count(OM_NOTIFY, kOmCodeConferenceEnded, false), 1);
    ASSERT_EQ(n.Of(OM_NOTIFY, 40).size(), 1u);
    EXPECT_EQ(n.Of(OM_NOTIFY, 40)[0].lParam, 2000);
    EXPECT_EQ(rig.b.om()->IsConferenceEstablished(), 0);
  });
  JoinerHangsUp();
  EXPECT_EQ(StateOfA(), before);
}

// B's own request waits at A for an OLE action; a request of another
// program comes from B meanwhile.
void MergeRefusal::RefuseIncompatible(DWORD dwVersion, WORD wLevel) {
  // Together these two answers park B's own request at A, as in the OLE test above, so the
  // conference is still not established when the second request arrives.
  OnA(kOmCodeMergeRequest, [](LPARAM l) -> LRESULT {
    reinterpret_cast<OmMergeRequestRecord*>(l)->wChoice = kOmMergeChoiceSaveAndClear;
    return 0;
  });
  OnA(kOmCodeOleBusy, [](LPARAM l) -> LRESULT {
    *reinterpret_cast<WORD*>(l) = 1;
    return 0;
  });
  Join();
  const auto bytes = rig.b.Run([this, dwVersion, wLevel] {
    CCMERGEMEETINGMESSAGE other(rig.b.om());
    EXPECT_EQ(other.OnPhase0(), 1);
    // The protocol is set after OnPhase0, so that preparing the message can't overwrite the
    // altered values.
    other.SetProtocol(dwVersion, wLevel);
    return other.ToBytes();
  });
  const State before = StateOfA();
  rig.a.Run([this, &bytes] {
    CObjectManager& om = *rig.a.om();
    // The message is restored at A with B as its sender, just as if it had come over the link, so
    // the refusal goes back to B.
    auto* m = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kB, &om, kOmMessageSubsystem));
    ASSERT_NE(m, nullptr);
    om.ExecuteReceivedMessage(m);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(refusalLines(rig.a), (Lines{"Your Version 1.6", "not compatible with Version 1.6.", "Cannot connect new participant"}));
  EXPECT_EQ(refusalLines(rig.b), (Lines{"Your Version 1.6", "not compatible with Version 1.6.", "Cannot connect"}));
  rig.b.Run([this] { EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeConferenceEnded, false), 1); });
  // Only the refused join's merge count went down.
  State after = StateOfA();
  // The fields are compared one by one because the merging flag may differ from before; the merge
  // count is checked separately below.
  EXPECT_EQ(after.meeting, before.meeting);
  EXPECT_EQ(after.established, 0);
  rig.a.Run([this] { EXPECT_TRUE(rig.a.om()->GetConferenceState()->IsMergePending(0)); });
}

// This test and the next each change one value of the pair 22 and 8, so either mismatch alone must
// lead to the refusal.
TEST_F(MergeRefusal, AnotherProtocolVersionIsIncompatible) { RefuseIncompatible(23, 8); }

TEST_F(MergeRefusal, AnotherCompatibilityLevelIsIncompatible) { RefuseIncompatible(22, 9); }

TEST_F(MergeRefusal, AThirdPcAfterTheMergeFindsTheConferenceFull) {
  addPages(rig.a, 1);
  Join();
  ExpectMerged();
  const MeetingView merged = viewOf(rig.a);
  const State before = StateOfA();
  // C is built outside the rig, so the test has to start it, settle it through settleAll and stop
  // it itself.
  Pc c{rig.net, 3, "OMRIGC", "Cy"};
  c.StartObjectManager();
  c.Run([&c] {
    ASSERT_EQ(c.om()->CreateNewMeeting(), 1);
    c.om()->ClearArbitrator();
  });
  // Clears what the first merge left behind, so the refusal lines read below come from C's
  // attempt.
  for (Pc* pc : {&rig.a, &rig.b}) pc->Run([pc] { pc->notices().Clear(); });
  ASSERT_TRUE(rig.net.Join(3));
  ASSERT_TRUE(settleAll(rig, {&rig.a, &rig.b, &c}));
  EXPECT_EQ(refusalLines(rig.a), (Lines{"", "Maximum number of participants already connected", "Cannot connect new participant"}));
  EXPECT_EQ(refusalLines(c), (Lines{"", "Maximum number of participants already connected", "Cannot connect"}));
  c.Run([&c] { EXPECT_EQ(c.notices().Count(OM_NOTIFY, kOmCodeConferenceEnded, false), 1); });
  EXPECT_EQ(StateOfA(), before);
  // C's main window ends its link: A and B go on as they were.
  ASSERT_TRUE(rig.net.Leave(3));
  ASSERT_TRUE(settleAll(rig, {&rig.a, &rig.b, &c}));
  EXPECT_EQ(StateOfA(), before);
  EXPECT_EQ(viewOf(rig.a), merged);
  EXPECT_EQ(viewOf(rig.b), merged);
  rig.b.Run([this] {
    EXPECT_FALSE(rig.b.om()->IsMergeInProgress());
    EXPECT_EQ(rig.b.om()->IsConferenceEstablished(), 1);
  });
  // C is a local object, so its manager is stopped here, before C goes out of scope.
  c.StopObjectManager();
}
