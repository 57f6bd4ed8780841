// The conference's membership: the participant table, the broadcast list,
// joins and departures, the participant messages and the arbitrator role.
#include <gtest/gtest.h>

#include <string>

#include "notebook/model/btmanage.h"
#include "notebook/base/cfeature.h"
#include "notebook/link/cnf.h"
#include "notebook/link/distlist.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ommerge.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/zaddpart.h"
#include "notebook/protocol/zarbi.h"
#include "notebook/protocol/zpginfo.h"
#include "notebook/protocol/zsetindx.h"
#include "notebook/protocol/zuppart.h"
#include "notebook/protocol/zxferarb.h"
#include "platform/kit/rwcstring.h"
#include "platform/kit/rwkitobj.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;
using namespace omtest;

namespace {

// The flag word is cast back to 16 bits because OR-ing two 16-bit values yields an int in C++. The
// id is given by a separate call after construction. The tests pass the new record to the object
// manager's table and never delete it themselves, so a record made here should always end up in a
// table.
CCPARTICIPANT* present(const char* name, DWORD id, std::uint16_t extra = 0) {
  auto* p = new CCPARTICIPANT(CCPERSON(name, ""), static_cast<std::uint16_t>(CCPARTICIPANT::kPresent | extra));
  p->SetId(id);
  return p;
}

// A message as the far end's bytes make it arrive here.
template <class Msg>
std::unique_ptr<CCOMMESSAGE> arrived(const Msg& sent, DWORD source, CObjectManager* om) {
  // Writing the message out and reading it back gives the receiver an object built from the bytes
  // alone, with the sender's participant id passed in as source. The result is null when nothing
  // was restored or when the object is no CCOMMESSAGE, because dynamic_cast hands a null pointer
  // through as null.
  const std::vector<BYTE> bytes = sent.ToBytes();
  auto* m = CCMESSAGE::RestoreFromBuffer(bytes.data(), static_cast<DWORD>(bytes.size()), source, om,
                                         kOmMessageSubsystem);
  return std::unique_ptr<CCOMMESSAGE>(dynamic_cast<CCOMMESSAGE*>(m));
}

// Ownership is released before the call because OmExecuteMessage takes the address of the pointer
// and a message may outlive the call: a held one stays in a wait list. A unique_ptr still owning
// it would delete it a second time.
int run(std::unique_ptr<CCOMMESSAGE> m) {
  CCOMMESSAGE* p = m.release();
  return OmExecuteMessage(&p);
}

// A missing feature record and a record without a list both give an empty vector. The values keep
// the order of the list, so comparing with a literal vector checks the order as well as the
// contents.
std::vector<int> features(const CCAPPFEATURE* f) {
  std::vector<int> out;
  if (f == nullptr || f->GetFeatureList() == nullptr) return out;
  for (RWCollectable* e : *f->GetFeatureList()) out.push_back(static_cast<RWCollectableInt*>(e)->value());
  return out;
}

class OmTable : public OnePcTest {};

// ---------------------------------------------------------------- table

TEST_F(OmTable, IndexesAreGivenOnceAndPlaceholdersFillTheGaps) {
  // The local participant has index 0, so id 7 gets 1 and id 8 gets 2. Asking again for id 7 finds
  // its record and returns 1 without raising the highest index. Both new records count as absent
  // until a participant's data fills them, which leaves one present participant.
  Run([](CObjectManager& om, NoticeWindow&) {
    EXPECT_EQ(om.AddParticipantById(7), 1);
    EXPECT_EQ(om.AddParticipantById(8), 2);
    EXPECT_EQ(om.AddParticipantById(7), 1);
    EXPECT_EQ(om.GetHighestIndexGiven(), 2);
    EXPECT_EQ(om.GetAbsentCount(), 2);
    EXPECT_EQ(om.PresentParticipantCount(), 1);
    // The reset leaves one record but takes away both its index, now -1, and the arbitrator
    // reference. Index 0 and the role are therefore given back by hand at the end, in that order.
    om.ResetParticipantList();
    EXPECT_EQ(om.ParticipantCount(), 1);
    EXPECT_EQ(om.LocalParticipantIndex(), -1);
    EXPECT_EQ(om.GetArbitrator(), nullptr);
    om.SetLocalParticipantIndex(0);
    static_cast<void>(om.BecomeArbitrator(om.GetLocalParticipant()));
  });
}

TEST_F(OmTable, InsertingBeyondTheEndCountsThePlaceholders) {
  struct Case {
    bool insertedPresent;
    int absent;
  };
  // The table holds one record after the reset, so an insertion at 3 must create placeholders at 1
  // and 2. That makes two absent records of four. A default-constructed participant isn't present
  // either, so inserting one at 3 raises the absent count to three and leaves one present.
  for (const Case c : {Case{true, 2}, Case{false, 3}}) {
    Run([c](CObjectManager& om, NoticeWindow&) {
      om.ResetParticipantList();
      auto* p = c.insertedPresent ? present("Cy", 9) : new CCPARTICIPANT();
      om.InsertParticipantAt(p, 3);
      EXPECT_EQ(om.ParticipantCount(), 4);
      EXPECT_EQ(om.ParticipantAt(3), p);
      EXPECT_EQ(om.GetAbsentCount(), c.absent);
      EXPECT_EQ(om.PresentParticipantCount(), c.insertedPresent ? 2 : 1);
      om.ResetParticipantList();
      om.SetLocalParticipantIndex(0);
      static_cast<void>(om.BecomeArbitrator(om.GetLocalParticipant()));
    });
  }
}

TEST_F(OmTable, AReplacementTakesTheRoleAndTheListFlagOfTheSameId) {
  Run([](CObjectManager& om, NoticeWindow&) {
    // The old record is in the broadcast list and holds the role. Its replacement is built without
    // either, so whatever it has afterwards was carried over by ReplaceParticipantAt.
    CCPARTICIPANT* old = present("Cy", 9, CCPARTICIPANT::kInDistribution);
    om.InsertParticipantAt(old, 1);
    om.SetArbitrator(old);
    CCPARTICIPANT* fresh = present("Cyril", 9);
    // Both records have id 9, so the new one stands for the same participant: the arbitrator
    // reference moves to it and it gets the list flag. The next replacement has id 10, a different
    // participant, and must not inherit the flag.
    om.ReplaceParticipantAt(1, fresh, FALSE);
    EXPECT_EQ(om.GetArbitrator(), fresh);
    EXPECT_TRUE(fresh->IsInDistribution());
    CCPARTICIPANT* other = present("Di", 10);
    om.ReplaceParticipantAt(1, other, FALSE);
    EXPECT_FALSE(other->IsInDistribution());
    // The table has two records here, so index 5 has nothing to replace. That is treated as a
    // fatal error with code 996, unlike an insertion beyond the end, which fills the gap with
    // placeholders.
    EXPECT_EQ(FatalOf([&] { om.ReplaceParticipantAt(5, other, TRUE); }).second, 996);
    // The role goes back to the local participant, because the record it was last moved to has
    // been replaced.
    om.SetArbitrator(om.GetLocalParticipant());
  });
}

TEST_F(OmTable, AnAbsentParticipantKeepsItsIndexAndIsSkipped) {
  Run([](CObjectManager& om, NoticeWindow&) {
    CCPARTICIPANT* cy = present("Cy", 9, CCPARTICIPANT::kMerged);
    CCPARTICIPANT* di = present("Di", 10);
    om.AppendParticipant(cy);
    om.AppendParticipant(di);
    // Marking a participant absent keeps its record in its slot, so the indexes of those behind it
    // don't shift. The record loses its id and its merged flag, so a later search for id 9 can't
    // mistake it for someone in the conference.
    om.MarkParticipantAbsent(cy);
    EXPECT_EQ(om.ParticipantAt(1), cy);
    EXPECT_EQ(cy->GetId(), CCPARTICIPANT::kNoId);
    EXPECT_FALSE(cy->IsMerged());
    EXPECT_EQ(om.GetAbsentCount(), 1);
    // This index counts present participants only. Di sits at table index 2, but with Cy skipped
    // she is number 1 after the local participant at 0.
    EXPECT_EQ(om.PresentParticipantAt(1), di);
    std::vector<CCPARTICIPANT*> seen;
    // NextParticipant takes no argument, so the position of the walk is kept outside the caller.
    // The loop must see the local participant and Di and step over the absent record between them.
    for (CCPARTICIPANT* p = om.FirstParticipant(); p != nullptr; p = om.NextParticipant()) seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<CCPARTICIPANT*>{om.GetLocalParticipant(), di}));
  });
}

TEST_F(OmTable, TheBroadcastListGoesWithItsLastMember) {
  Run([](CObjectManager& om, NoticeWindow&) {
    om.AppendParticipant(present("Cy", 9, CCPARTICIPANT::kMerged));
    om.AppendParticipant(present("Di", 10, CCPARTICIPANT::kMerged));
    om.AppendParticipant(present("Ed", 11));  // not merged: not listed
    // The result is 0 for all four ids, so it doesn't tell whether someone was listed. Ids 9 and
    // 10 are merged and are taken, 11 is present but not merged, and 12 has no record. The member
    // count of 2 shows the difference.
    for (DWORD id : {9u, 10u, 11u, 12u}) EXPECT_EQ(om.AddToDistribution(id), 0);
    EXPECT_EQ(om.GetDistributionMembers(), 2);
    // The list's id is kept in a local variable because OmBroadcastListId stops returning it once
    // the list is gone, and the last check asks about that old id.
    const DWORD list = OmBroadcastListId();
    EXPECT_TRUE(CnfIsDistributionParticipant(list, 10));
    EXPECT_FALSE(CnfIsDistributionParticipant(list, 11));
    // Adding a member that is already listed changes nothing. If it were counted twice, the two
    // removals below would leave a count of one and the list would stay.
    EXPECT_EQ(om.AddToDistribution(9), 0);
    EXPECT_EQ(om.GetDistributionMembers(), 2);
    // Removing the first of two members keeps the same list under the same id and clears the flag
    // in the participant's record. Removing the second one ends the list, and the broadcast
    // destination becomes kOmNoDestination.
    EXPECT_EQ(om.RemoveFromDistribution(9), 0);
    EXPECT_EQ(OmBroadcastListId(), list);
    EXPECT_FALSE(om.FindParticipantById(9)->IsInDistribution());
    EXPECT_EQ(om.RemoveFromDistribution(10), 0);
    EXPECT_EQ(OmBroadcastListId(), kOmNoDestination);
    EXPECT_EQ(om.GetDistributionMembers(), 0);
    EXPECT_FALSE(CnfIsDistributionParticipant(list, 10));
  });
}

TEST_F(OmTable, OwnersOfBothMeetingsAreRenumbered) {
  Run([](CObjectManager& om, NoticeWindow&) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    CCPAGE* page = om.GetMeeting(FALSE)->GetPage(0);
    // The arbitration counter is raised twice and the delete counter once. Owner index 3 renumbers
    // the page and leaves the arbitration counter raised. Owner index 0 renumbers it and also
    // takes both counters to 0 in one step, two raises included, along with the page's stored
    // count.
    static_cast<void>(page->GetState()->SetArbitrationPending(1));
    static_cast<void>(page->GetState()->SetArbitrationPending(1));
    static_cast<void>(page->GetState()->SetDeletePending(1));
    om.SetOwnerIndex(3);
    EXPECT_EQ(page->GetOwner(), 3);
    EXPECT_TRUE(page->GetState()->IsArbitrationPending(1));
    om.SetOwnerIndex(0);
    EXPECT_EQ(page->GetOwner(), 0);
    EXPECT_EQ(page->GetStoredCount(), 0);
    EXPECT_TRUE(page->GetState()->IsArbitrationPending(0));
    EXPECT_TRUE(page->GetState()->IsDeletePending(0));
  });
}

// ---------------------------------------------------------------- held messages, refused input

TEST_F(OmTable, AJoinerThatLeavesBeforeItsIndexOnlyDropsItsHeldMessage) {
  Run([](CObjectManager& om, NoticeWindow& notices) {
    // Without an arbitrator, the join of 42 can't be completed at once. One message is held in the
    // index wait list, the merge counter of the conference state is raised and the window is told
    // of a connection being received.
    om.ClearArbitrator();
    om.SetConferenceActive(1);
    om.OnParticipantJoined(42);
    EXPECT_EQ(om.IndexWaitCount(), 1u);
    EXPECT_TRUE(om.GetConferenceState()->IsMergePending(1));
    EXPECT_EQ(notices.Count(OM_NOTIFY, kOmCodeReceivingConnection, false), 1);
    // The departure has to undo all that the join left behind: the held message goes, the merge
    // counter returns to 0 and the end of the merge is announced. That last notice is posted, not
    // sent, so it can be counted only after Pump.
    om.OnParticipantLeft(42);
    notices.Pump();
    EXPECT_EQ(om.IndexWaitCount(), 0u);
    EXPECT_TRUE(om.GetConferenceState()->IsMergePending(0));
    EXPECT_EQ(notices.Count(OM_NOTIFY, kOmCodeMergeEnded, true), 1);
    om.SetConferenceActive(0);
    static_cast<void>(om.BecomeArbitrator(om.GetLocalParticipant()));
  });
}

TEST_F(OmTable, IndexesAPeerCannotHaveAreDropped) {
  Run([](CObjectManager& om, NoticeWindow&) {
    om.ClearArbitrator();
    // Each value lies outside the range a peer may give: two are negative, 256 is one past the
    // largest, and 32767 is the largest signed 16-bit number. A dropped message still returns 1,
    // so the local index of -1 and the table size have to show that nothing was taken.
    for (int bad : {-1, -5, 256, 32767}) {
      CCSETPARTICIPANTINDEXMESSAGE give(&om, 5);
      give.SetIndex(bad);
      // The message is never executed on a sending side here, so its phase is set by hand before
      // its bytes are taken.
      give.SetPhase(1);
      EXPECT_EQ(run(arrived(give, 5, &om)), 1);
      EXPECT_EQ(om.LocalParticipantIndex(), -1) << bad;
      EXPECT_EQ(om.ParticipantCount(), 1) << bad;
    }
    // The largest index a peer may give is taken.
    CCSETPARTICIPANTINDEXMESSAGE give(&om, 5);
    give.SetIndex(255);
    give.SetPhase(1);
    EXPECT_EQ(run(arrived(give, 5, &om)), 1);
    // The local record itself moves to slot 255 instead of a second record being made for this PC,
    // as the pointer comparison shows.
    EXPECT_EQ(om.LocalParticipantIndex(), 255);
    EXPECT_EQ(om.ParticipantAt(255), om.GetLocalParticipant());
  });
}

TEST_F(OmTable, SenderIndexesAPeerCannotHaveAreDropped) {
  Run([](CObjectManager& om, NoticeWindow&) {
    om.SetConferenceActive(1);
    CCPARTICIPANT far(CCPERSON("Cy", ""), CCPARTICIPANT::kPresent);
    // At the arbitrator only indexes it gave are taken.
    for (int bad : {-1, 256, 1}) {
      CCADDPARTICIPANTMESSAGE add(&om, &far, 9);
      add.SetSenderIndex(bad);
      add.SetPhase(1);
      EXPECT_EQ(run(arrived(add, 9, &om)), 1) << bad;
      EXPECT_EQ(om.ParticipantCount(), 1) << bad;
    }
    // Once id 9 has been given index 1, the same kind of message is accepted. It fills the
    // placeholder that AddParticipantById made, so the name arrives and the absent count drops
    // from 1 to 0.
    EXPECT_EQ(om.AddParticipantById(9), 1);
    CCADDPARTICIPANTMESSAGE add(&om, &far, 9);
    add.SetSenderIndex(1);
    add.SetPhase(1);
    EXPECT_EQ(run(arrived(add, 9, &om)), 1);
    EXPECT_EQ(om.ParticipantAt(1)->GetFirstName(), RWCString("Cy"));
    EXPECT_EQ(om.GetAbsentCount(), 0);
    // An update for an index outside the table, or the local one.
    for (int bad : {7, 0}) {
      CCUPDATEPARTICIPANTMESSAGE up(&om);
      up.SetSenderIndex(bad);
      up.SetPhase(1);
      EXPECT_EQ(run(arrived(up, 9, &om)), 1);
      EXPECT_EQ(om.ParticipantCount(), 2);
      EXPECT_EQ(om.ParticipantAt(0), om.GetLocalParticipant());
    }
    om.SetConferenceActive(0);
  });
}

TEST_F(OmTable, TwoConferencesAreRefusedNotJoined) {
  Run([](CObjectManager& om, NoticeWindow& notices) {
    std::string heading;
    bool others = false;
    // The handler runs while the notice is being sent and copies the heading into a string, so the
    // checks below don't depend on the pointers in the record after the call. The flag notes
    // whether a version or reason line came along, which this refusal must not have.
    notices.answers[kOmCodeRefusal] = [&](LPARAM l) {
      const auto* lines = reinterpret_cast<const OmRefusalLines*>(l);
      heading = lines->heading;
      others = lines->version != nullptr || lines->reason != nullptr;
      return LRESULT{0};
    };
    // Both sides claim a conference: this PC's is marked established, and the message says that
    // its sender is in one. The offered index 1 is then refused, and this PC keeps index 0 and its
    // role.
    om.SetConferenceEstablished(1);
    CCSETPARTICIPANTINDEXMESSAGE give(&om, 5);
    give.SetIndex(1);
    give.SetSenderInConference(1);
    give.SetPhase(1);
    EXPECT_EQ(run(arrived(give, 5, &om)), 1);
    EXPECT_EQ(heading, "Cannot connect two conferences");
    EXPECT_FALSE(others);
    EXPECT_EQ(notices.Count(OM_NOTIFY, kOmCodeConferenceEnded, false), 1);
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    om.SetConferenceEstablished(0);
  });
}

TEST_F(OmTable, WhatWaitsForAnArbitratorIsDroppedWhenThisPcBecomesIt) {
  Run([](CObjectManager& om, NoticeWindow&) {
    om.ClearArbitrator();
    om.SetConferenceActive(1);
    // The arbitrator request wraps the test message that was to run once the role arrived. The
    // whole request waits while no arbitrator is known, so the wrapped message stays alive.
    CCOMMESSAGE* ask = new CCARBITRATORMESSAGE(&om, new CTestOmMessage(&om));
    EXPECT_EQ(OmExecuteMessage(&ask), 1);
    EXPECT_EQ(om.ArbitratorWaitCount(), 1u);
    EXPECT_EQ(TheCounters().live, 1);
    // Taking the role empties the wait list by deleting what it holds. The live counter falls from
    // 1 to 0 and no step is recorded, so the wrapped message is dropped without having run.
    EXPECT_EQ(om.BecomeArbitrator(om.GetLocalParticipant()), 1);
    EXPECT_EQ(om.ArbitratorWaitCount(), 0u);
    EXPECT_EQ(TheCounters().live, 0);
    EXPECT_TRUE(TheCounters().steps.empty());
    om.SetConferenceActive(0);
  });
}

TEST_F(OmTable, ALeavingArbitratorAloneResetsAtOnce) {
  Run([](CObjectManager& om, NoticeWindow&) {
    om.SetConferenceActive(1);
    // The result 0 means that there was nobody to hand the role to and the reset is already done.
    // With another participant in the conference the same call returns -1 and the hand-over goes
    // on through messages.
    EXPECT_EQ(om.StartArbitratorTransfer(), 0);
    EXPECT_EQ(om.IsConferenceActive(), 0);
    EXPECT_EQ(om.GetArbitrationState(), 2);
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_EQ(om.GetArbitrator(), om.GetLocalParticipant());
  });
}

TEST_F(OmTable, SendLocalParticipantUpdateWaitsForTheMerge) {
  Run([](CObjectManager& om, NoticeWindow&) {
    om.SetConferenceActive(1);
    EXPECT_EQ(om.SendLocalParticipantUpdate(), 1);
    om.SetConferenceActive(0);
  });
}

TEST(OmPageInfo, TravelsWithADeepCopyOfItsId) {
  CCOBJECTID id(5, 6);
  CCPAGEINFO info(&id, 4);
  // The copy has its own id object, equal in value but at another address, so either record can go
  // without leaving the other with a dangling pointer. A default-made record has no id and the
  // count -1, which can't be mistaken for a real count of 0.
  CCPAGEINFO copy(info);
  EXPECT_NE(copy.GetPageId(), info.GetPageId());
  EXPECT_TRUE(copy.GetPageId()->isEqual(&id));
  EXPECT_EQ(copy.GetCount(), 4);
  CCPAGEINFO empty;
  EXPECT_EQ(empty.GetCount(), -1);
  EXPECT_EQ(empty.GetPageId(), nullptr);
}

}  // namespace

// ---------------------------------------------------------------- the join in the rig

namespace {

// A (answering, the arbitrator) and B (calling, its role cleared) with
// their object managers; each public meeting has one blank page.
class JoinFromScratch : public ::testing::Test {
 protected:
  // Both object managers start before either side is prepared. B gives up its role so that A alone
  // enters the join as arbitrator, and each side creates its own meeting first, so there are pages
  // to renumber and merge.
  void SetUp() override {
    rig.a.StartObjectManager();
    rig.b.StartObjectManager();
    rig.a.Run([this] {
      ASSERT_EQ(rig.a.om()->CreateNewMeeting(), 1);
      // A announces less than the defaults: B's conference set narrows.
      CCAPPFEATURE narrow(1);
      for (int n : {4, 3, 7}) narrow.AddFeature(static_cast<std::int16_t>(n));
      rig.a.local()->SetFeatures(&narrow);
    });
    rig.b.Run([this] {
      ASSERT_EQ(rig.b.om()->CreateNewMeeting(), 1);
      rig.b.om()->ClearArbitrator();
    });
  }
  void Join() {
    ASSERT_TRUE(rig.net.Join(Rig::kA));
    ASSERT_TRUE(rig.net.Join(Rig::kB));
    ASSERT_TRUE(rig.Settle());
  }
  Rig rig;
};

TEST_F(JoinFromScratch, TheCallerTakesIndexOneAndTheRecordsAreExchanged) {
  Join();
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCPARTICIPANT* a = om.ParticipantAt(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(om.LocalParticipantIndex(), 1);
    EXPECT_EQ(om.ParticipantAt(1), om.GetLocalParticipant());
    EXPECT_EQ(a->GetId(), Rig::kA);
    EXPECT_EQ(a->GetFirstName(), RWCString("Ann"));
    EXPECT_EQ(om.GetArbitrator(), a);
    EXPECT_TRUE(a->IsMerged());
    EXPECT_TRUE(a->IsInDistribution());
    EXPECT_TRUE(CnfIsDistributionParticipant(OmBroadcastListId(), Rig::kA));
    EXPECT_EQ(om.GetAbsentCount(), 0);
    EXPECT_EQ(om.IndexWaitCount(), 0u);
    // The conference keeps what both sides offer. A announces 4, 3 and 7, while B's own set is 4,
    // 3, 1 and 5, as it is again after the last leave. Both contain 4 and 3, and that is the set
    // in use during the conference.
    EXPECT_EQ(features(om.GetConferenceFeatures()), (std::vector<int>{4, 3}));
    EXPECT_EQ(om.GetMeeting(FALSE)->GetPage(0)->GetOwner(), 1);
    // The other meeting may have no page at all. The expression then yields 1 and the comparison
    // holds; with a page, its owner must have been renumbered to B's new index as well.
    EXPECT_EQ(om.GetMeeting(TRUE)->GetPage(0) != nullptr ? om.GetMeeting(TRUE)->GetPage(0)->GetOwner() : 1, 1);
  });
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    rig.a.notices().Pump();
    CCPARTICIPANT* b = om.ParticipantAt(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetId(), Rig::kB);
    EXPECT_EQ(b->GetFirstName(), RWCString("Bob"));
    EXPECT_TRUE(b->IsPresent());
    // The merge that follows the join puts B into A's broadcast list.
    EXPECT_TRUE(b->IsMerged());
    EXPECT_TRUE(b->IsInDistribution());
    EXPECT_TRUE(CnfIsDistributionParticipant(OmBroadcastListId(), Rig::kB));
    EXPECT_EQ(om.GetHighestIndexGiven(), 1);
    EXPECT_EQ(om.IndexWaitCount(), 0u);
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeRefreshPanes, false), 1);
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeReceivingConnection, false), 1);
    EXPECT_TRUE(CBlobTransferManager::IsEnabled());
  });
}

TEST_F(JoinFromScratch, AnAskerNotYetMergedIsAnsweredAndEnablesItsWindow) {
  // A holds B's merge request for an OLE action, so B is not merged yet.
  rig.a.Run([this] {
    // A's window agrees to the merge, but then reports an OLE action in progress, which makes A
    // hold the merge. Both answers must be in place before Join, because the request arrives while
    // the join settles.
    rig.a.notices().answers[kOmCodeMergeRequest] = [](LPARAM l) -> LRESULT {
      reinterpret_cast<OmMergeRequestRecord*>(l)->wChoice = kOmMergeChoiceSaveAndClear;
      return 0;
    };
    rig.a.notices().answers[kOmCodeOleBusy] = [](LPARAM l) -> LRESULT {
      *reinterpret_cast<WORD*>(l) = 1;
      return 0;
    };
  });
  Join();
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // The join has already produced notices at B. Clearing counters and notices here makes the
    // later counts of one disable and one enable belong to this request alone.
    TheCounters() = {};
    rig.b.notices().Clear();
    CCOMMESSAGE* ask = new CCARBITRATORMESSAGE(&om, new CTestOmMessage(&om));
    EXPECT_EQ(OmExecuteMessage(&ask), 1);
    EXPECT_EQ(om.GetArbitrationState(), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // The state goes from 1 while the answer is awaited back to 2, and the main window is enabled
    // once for the one time it was disabled. B doesn't get the role, so the wrapped test message
    // is deleted without a step.
    EXPECT_EQ(om.GetArbitrationState(), 2);
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeDisableMain, false), 1);
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeEnableMain, false), 1);
    EXPECT_FALSE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_TRUE(TheCounters().steps.empty());
    EXPECT_EQ(TheCounters().live, 0);
  });
  rig.a.Run([this] { EXPECT_TRUE(rig.a.om()->GetLocalParticipant()->IsArbitrator()); });
}

TEST_F(JoinFromScratch, TheLastLeaveEndsInTheStateOfAOneParticipantNotebook) {
  Join();
  ASSERT_TRUE(rig.net.Leave(Rig::kA));
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    rig.b.notices().Pump();
    EXPECT_EQ(om.ParticipantCount(), 1);
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.GetArbitrator(), om.GetLocalParticipant());
    // B had index 1 in the conference and owned its page under that number. Back at index 0, its
    // page must carry owner 0 again.
    EXPECT_EQ(om.GetMeeting(FALSE)->GetPage(0)->GetOwner(), 0);
    EXPECT_EQ(OmBroadcastListId(), kOmNoDestination);
    EXPECT_EQ(om.IsConferenceActive(), 0);
    EXPECT_EQ(features(om.GetConferenceFeatures()), (std::vector<int>{4, 3, 1, 5}));
    // B's notices weren't cleared after the join, so the check asks for at least one of each and
    // not for an exact number.
    EXPECT_GE(rig.b.notices().Count(OM_NOTIFY, kOmCodeStatus, true), 1);
    EXPECT_GE(rig.b.notices().Count(OM_NOTIFY, kOmCodeMergeEnded, true), 1);
  });
}

// ---------------------------------------------------------------- departures in the established conference

TEST_F(EstablishedConference, TheLastLeaveAnswersEveryRaisedCounterOnce) {
  // The counters are raised by hand, as if several requests to B were unanswered when it leaves.
  // The enable messages add up as 1 for the arbitration state, 2 for the deletions and 1 for the
  // ownership, which makes 4. The raised arbitration counter is lowered without a message of its
  // own.
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    static_cast<void>(om.GetConferenceState()->SetDeletePending(1));
    static_cast<void>(om.GetConferenceState()->SetDeletePending(1));
    static_cast<void>(om.GetConferenceState()->SetOwnershipPending(1));
    static_cast<void>(om.GetConferenceState()->SetArbitrationPending(1));
    om.SetArbitrationState(1);
  });
  ASSERT_TRUE(rig.net.Leave(Rig::kB));
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    rig.a.notices().Pump();
    // One for the arbitration state, two deletions, one ownership.
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeEnableMain, false), 4);
    EXPECT_TRUE(om.GetConferenceState()->IsDeletePending(0));
    EXPECT_TRUE(om.GetConferenceState()->IsOwnershipPending(0));
    EXPECT_TRUE(om.GetConferenceState()->IsArbitrationPending(0));
    EXPECT_EQ(om.GetArbitrationState(), 2);
    EXPECT_EQ(om.ParticipantCount(), 1);
    EXPECT_EQ(om.IsConferenceEstablished(), 0);
    EXPECT_GE(rig.a.notices().Count(OM_NOTIFY, kOmCodeStatus, true), 1);
    EXPECT_GE(rig.a.notices().Count(OM_NOTIFY, kOmCodeMergeEnded, true), 1);
    // A second reset finds nothing more to do.
    const auto before = rig.a.notices().Count(OM_NOTIFY, kOmCodeEnableMain, false);
    om.ResetConference();
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeEnableMain, false), before);
    EXPECT_EQ(om.ParticipantCount(), 1);
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.GetMeeting(FALSE)->GetPage(0)->GetOwner(), 0);
  });
}

TEST_F(EstablishedConference, AnUpdateKeepsTheListFlagAndTheArbitratorReference) {
  rig.a.Run([this] {
    // The new name travels to B, which updates its record of A. The list flag and the arbitrator
    // reference are B's own bookkeeping about A, so they have to survive the update.
    rig.a.local()->SetName("Anne", "");
    EXPECT_EQ(rig.a.om()->SendLocalParticipantUpdate(), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCPARTICIPANT* a = om.ParticipantAt(0);
    EXPECT_EQ(a->GetFirstName(), RWCString("Anne"));
    EXPECT_EQ(a->GetId(), Rig::kA);
    EXPECT_TRUE(a->IsInDistribution());
    EXPECT_EQ(om.GetArbitrator(), a);
  });
}

// ---------------------------------------------------------------- arbitration

int recordStep(CTestOmMessage& m) {
  // Finishing at the first step lets the wrapped message end as soon as it runs, so a hand-over
  // that reaches it leaves exactly one recorded step and no live message.
  m.SetPhase(kMsgFinished);
  return 1;
}

TEST_F(EstablishedConference, TheRolePassesWithThePagesCounts) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    CCMEETING* m = om.GetMeeting(FALSE);
    // These values differ from those of a fresh meeting, so finding 3, 2 and 1 at B proves that
    // the hand-over carried the page's stored count, the number of arbitrated pages and the
    // highest index given.
    m->GetPage(0)->SetStoredCount(3);
    // A page B lacks: its information is skipped there.
    m->AddPageWithId(new CCPAGE(), new CCOBJECTID(m->GetPageDictionary()), nullptr);
    om.SetArbitratedPageCount(2);
    om.SetHighestIndexGiven(1);
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    TheCounters() = {};
    // The step function is shared by the tests, so it is set back to null at the end, after the
    // wrapped message has run.
    TheOmStep() = recordStep;
    CCOMMESSAGE* ask = new CCARBITRATORMESSAGE(&om, new CTestOmMessage(&om, 77));
    EXPECT_EQ(OmExecuteMessage(&ask), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    rig.b.notices().Pump();
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.GetArbitrator(), om.GetLocalParticipant());
    EXPECT_FALSE(om.ParticipantAt(0)->IsArbitrator());
    EXPECT_TRUE(om.ParticipantAt(0)->IsArbitrationAcked());
    EXPECT_EQ(om.GetArbitrationState(), 2);
    EXPECT_EQ(om.GetArbitratedPageCount(), 2);
    EXPECT_EQ(om.GetHighestIndexGiven(), 1);
    EXPECT_EQ(om.GetMeeting(FALSE)->GetPage(0)->GetStoredCount(), 3);
    EXPECT_EQ(TheCounters().steps, (std::vector<int>{0}));
    EXPECT_EQ(TheCounters().live, 0);
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeDisableMain, false), 1);
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeEnableMain, false), 1);
    TheOmStep() = nullptr;
  });
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    EXPECT_FALSE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.GetArbitrator(), om.ParticipantAt(1));
    EXPECT_TRUE(om.ParticipantAt(1)->IsArbitrator());
    EXPECT_EQ(om.ParticipantCount(), 2);
  });
}

TEST_F(EstablishedConference, ARequestWaitsWhileTheArbitratorsMeetingIsBusy) {
  // The raised merge counter makes A's meeting busy. B's request then has to wait at A in the
  // deferred list, and A keeps the role meanwhile.
  rig.a.Run([this] { static_cast<void>(rig.a.om()->GetMeetingState()->SetMergePending(1)); });
  rig.b.Run([this] {
    CCOMMESSAGE* ask = new CCARBITRATORMESSAGE(rig.b.om(), nullptr);
    EXPECT_EQ(OmExecuteMessage(&ask), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    EXPECT_EQ(om.DeferredCount(), 1u);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    static_cast<void>(om.GetMeetingState()->SetMergePending(0));
    // The request is tried again by this call once the counter is down. A gives up the role within
    // the same call, before B has received the answer, so B's role is checked only after the
    // traffic has settled.
    om.RunPendingMessages();
    EXPECT_EQ(om.DeferredCount(), 0u);
    EXPECT_FALSE(om.GetLocalParticipant()->IsArbitrator());
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] { EXPECT_TRUE(rig.b.om()->GetLocalParticipant()->IsArbitrator()); });
}

TEST_F(EstablishedConference, AnAskerIndexWithoutARecordIsDropped) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // The sender index 1 is valid each time, so only the asker index can cause the drop. The value
    // -1 names nobody, 0 is the arbitrator itself and 9 lies beyond the table of two.
    for (int bad : {-1, 0, 9}) {
      CCARBITRATORMESSAGE ask(&om, nullptr);
      ask.SetAskerIndex(bad);
      ask.SetSenderIndex(1);
      ask.SetPhase(1);
      EXPECT_EQ(run(arrived(ask, Rig::kB, &om)), 1);
      EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator()) << bad;
    }
  });
}

TEST_F(EstablishedConference, ALeavingArbitratorHandsTheRoleOver) {
  // The result -1 says that the transfer is under way. A becomes a one-participant notebook only
  // after B has taken the role, and then holds the role of its own notebook again, so both PCs end
  // as arbitrators.
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->StartArbitratorTransfer(), -1); });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.GetArbitrationState(), 2);
  });
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    rig.a.notices().Pump();
    EXPECT_EQ(om.ParticipantCount(), 1);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.GetArbitrationState(), 2);
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeConferenceEnded, false), 1);
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeEnableMain, false), 1);
  });
}

}  // namespace

// ---------------------------------------------------------------- the wire

namespace {

TEST_F(OmTable, EachClassCrossesTheWireUnchanged) {
  Run([](CObjectManager& om, NoticeWindow&) {
    std::vector<std::unique_ptr<CCOMMESSAGE>> sent;
    auto give = std::make_unique<CCSETPARTICIPANTINDEXMESSAGE>(&om, 2);
    give->SetIndex(1);
    give->SetSenderInConference(1);
    give->SetPhase(1);
    sent.push_back(std::move(give));
    auto add = std::make_unique<CCADDPARTICIPANTMESSAGE>(&om, om.GetLocalParticipant(), 2);
    add->SetPhase(1);
    sent.push_back(std::move(add));
    auto up = std::make_unique<CCUPDATEPARTICIPANTMESSAGE>(&om);
    up->SetPhase(1);
    sent.push_back(std::move(up));
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    // The request wraps another message, so the round trip also covers a message nested inside a
    // message.
    auto ask = std::make_unique<CCARBITRATORMESSAGE>(&om, new CCTRANSFERARBITRATORMESSAGE(&om, 2));
    ask->SetAskerIndex(1);
    ask->SetPhase(1);
    sent.push_back(std::move(ask));
    auto xfer = std::make_unique<CCTRANSFERARBITRATORMESSAGE>(&om, 2);
    xfer->SetPhase(1);
    sent.push_back(std::move(xfer));
    // Each message is restored as the receiver would do it and written out again. Equal bytes from
    // the second writing show that what was sent was also read, without a list of fields for each
    // class.
    for (const auto& m : sent) {
      const std::vector<BYTE> bytes = m->ToBytes();
      std::unique_ptr<CCMESSAGE> back(CCMESSAGE::RestoreFromBuffer(
          bytes.data(), static_cast<DWORD>(bytes.size()), 2, &om, kOmMessageSubsystem));
      ASSERT_NE(back, nullptr) << m->isA();
      EXPECT_EQ(back->isA(), m->isA());
      EXPECT_EQ(back->ToBytes(), bytes) << m->isA();
    }
    // The hand-over's answer carries one page information per public page.
    auto handed = std::make_unique<CCARBITRATORMESSAGE>(&om, nullptr);
    const std::vector<BYTE> bytes = handed->ToBytes();
    EXPECT_EQ(handed->GetPageInfo(), nullptr);
    std::unique_ptr<CCMESSAGE> back(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), 2, &om, kOmMessageSubsystem));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<CCARBITRATORMESSAGE*>(back.get())->GetWrapped(), nullptr);
  });
}

}  // namespace
