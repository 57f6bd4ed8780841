// The page-list messages at the receiving PC of an established conference
// (A the arbitrator at index 0, B at index 1): a run of B's pages replaced
// by A's, one page replaced by id, and what a peer's message that does not
// fit B's pages leaves (nothing changed). Also the merge-complete step of
// a joiner that is gone.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "notebook/link/cnf.h"
#include "notebook/link/distlist.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ommerge.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/reppglst.h"
#include "notebook/protocol/zmrgcomp.h"
#include "notebook/protocol/zreppage.h"
#include "platform/kit/rwcoll.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;

namespace {

using Id = std::pair<std::uint32_t, std::uint32_t>;

Id idOf(const CCOBJECTID* id) { return {id->GetTime(), id->GetRandom()}; }

std::vector<Id> idsOf(CObjectManager& om) {
  std::vector<Id> out;
  for (RWCollectable* c : *om.GetMeeting(FALSE)->GetList()) out.push_back(idOf(static_cast<CCPAGE*>(c)->GetId()));
  return out;
}

// A page of its own id with n rectangles, not in any meeting.
std::unique_ptr<CCPAGE> freshPage(int n) {
  auto p = std::make_unique<CCPAGE>();
  p->SetId(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)));
  p->TakeIdOwnership();
  for (int i = 0; i < n; ++i) {
    auto* a = new CCRECTANNOTATION(POINT{i, i}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
    a->SetBounds(POINT{i, i}, POINT{10 + i, 10 + i});
    a->SetObjectId(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)));
    p->AddAnnotation(a, nullptr);
  }
  return p;
}

class PageListConference : public EstablishedConference {
 protected:
  // B's public meeting gets n further pages of its own (not through the
  // protocol: B's pages before a replacement).
  void GiveB(int n) {
    rig.b.Run([this, n] {
      CCMEETING* m = rig.b.om()->GetMeeting(FALSE);
      for (int i = 0; i < n; ++i) {
        std::unique_ptr<CCPAGE> p = freshPage(1);
        CCOBJECTID* id = p->GetId();
        p->ReleaseIdOwnership();
        ASSERT_NE(m->AddPageWithId(p.get(), id, rig.b.om()->GetIdDictionary(0)), nullptr);
        static_cast<void>(p.release());
      }
    });
  }
  // The bytes of a phase-3 message made at A that carries the pages.
  template <class Make>
  std::vector<BYTE> FromA(Make make) {
    return rig.a.Run([this, &make] {
      std::unique_ptr<CCOMMESSAGE> msg(make(*rig.a.om()));
      msg->SetPhase(3);
      return msg->ToBytes();
    });
  }
  // The message arrives at B as a received one runs.
  void ArriveAtB(const std::vector<BYTE>& bytes) {
    rig.b.Run([this, &bytes] {
      CObjectManager& om = *rig.b.om();
      rig.b.notices().Clear();
      auto* m = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
          bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kA, &om, kOmMessageSubsystem));
      ASSERT_NE(m, nullptr);
      om.ExecuteReceivedMessage(m);
      rig.b.notices().Pump();
    });
  }
  int CountAtB(WPARAM code, bool posted) {
    return rig.b.Run([this, code, posted] { return rig.b.notices().Count(OM_NOTIFY, static_cast<long>(code), posted); });
  }
  // The pages the list carries; they live in the test.
  std::vector<std::unique_ptr<CCPAGE>> carried;
  RWCollection* Carried(int n) {
    auto* list = new RWOrdered();
    for (int i = 0; i < n; ++i) {
      carried.push_back(freshPage(i + 1));
      list->insert(carried.back().get());
    }
    return list;
  }
  std::vector<Id> CarriedIds() {
    std::vector<Id> out;
    for (auto& p : carried) out.push_back(idOf(p->GetId()));
    return out;
  }
};

TEST_F(PageListConference, ARunOfTheJoinersPagesTakesTheArbitratorsPagesAndMeetingId) {
  GiveB(1);
  rig.b.Run([this] { rig.b.om()->GetMeeting(FALSE)->SetId(new CCOBJECTID(7, 7)); });
  const Id meetingOfA = rig.a.Run([this] { return idOf(rig.a.om()->GetMeeting(FALSE)->GetId()); });
  const auto bytes = FromA([this](CObjectManager& om) { return new CCREPLACEPAGELISTMESSAGE(&om, Carried(3), 0, 2, -2, TRUE); });
  ArriveAtB(bytes);
  rig.b.Run([this, meetingOfA] {
    CObjectManager& om = *rig.b.om();
    EXPECT_EQ(idsOf(om), CarriedIds());
    EXPECT_EQ(idOf(om.GetMeeting(FALSE)->GetId()), meetingOfA);
    EXPECT_EQ(om.GetMeeting(FALSE)->GetPage(2)->GetCount(), 3);
  });
  EXPECT_EQ(CountAtB(16, false), 2);
  EXPECT_EQ(CountAtB(33, true), 3);
  EXPECT_EQ(CountAtB(2, true), 1);
}

TEST_F(PageListConference, APrivatePageOfTheBlankPageFollowsTheNewFirstPage) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* priv = om.GetMeeting(TRUE);
    auto* twin = new CCPAGE();
    ASSERT_NE(priv->AddPageWithId(twin, new CCOBJECTID(*om.GetMeeting(FALSE)->GetPage(0)->GetId()), nullptr), nullptr);
  });
  const auto bytes = FromA([this](CObjectManager& om) { return new CCREPLACEPAGELISTMESSAGE(&om, Carried(2), 0, 1, -2, TRUE); });
  ArriveAtB(bytes);
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* priv = om.GetMeeting(TRUE);
    EXPECT_EQ(idsOf(om), CarriedIds());
    CCPAGE* twin = priv->FindPage(om.GetMeeting(FALSE)->GetPage(0)->GetId(), 2);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetCount(), 0);
  });
}

TEST_F(PageListConference, ARunPastTheEndIsCutAtTheEnd) {
  GiveB(1);
  const Id kept = rig.b.Run([this] { return idsOf(*rig.b.om())[0]; });
  const auto bytes = FromA([this](CObjectManager& om) { return new CCREPLACEPAGELISTMESSAGE(&om, Carried(2), 1, 9, -2, TRUE); });
  ArriveAtB(bytes);
  std::vector<Id> expected{kept};
  for (const Id& id : CarriedIds()) expected.push_back(id);
  EXPECT_EQ(rig.b.Run([this] { return idsOf(*rig.b.om()); }), expected);
}

TEST_F(PageListConference, ListsThatDoNotFitArePassedOverAndChangeNothing) {
  GiveB(2);
  const std::vector<Id> before = rig.b.Run([this] { return idsOf(*rig.b.om()); });
  struct Case {
    const char* what;
    int pos;
    int replaced;
    bool idOfAPageThatStays;
  };
  for (const Case& c : {Case{"position past the list", 4, 1, false}, Case{"negative position", -1, 1, false},
                        Case{"an id of a page that stays", 0, 1, true}}) {
    SCOPED_TRACE(c.what);
    const auto bytes = FromA([&](CObjectManager& om) {
      RWCollection* pages = Carried(1);
      if (c.idOfAPageThatStays) {
        const auto [t, r] = before[2];
        carried.back()->SetId(new CCOBJECTID(t, r));
        carried.back()->TakeIdOwnership();
      }
      return new CCREPLACEPAGELISTMESSAGE(&om, pages, c.pos, c.replaced, -2, TRUE);
    });
    ArriveAtB(bytes);
    EXPECT_EQ(rig.b.Run([this] { return idsOf(*rig.b.om()); }), before);
    EXPECT_EQ(CountAtB(16, false), 0);
  }
}

TEST_F(PageListConference, AReplacedPageAtOrPastTheCountEndsLast) {
  GiveB(2);
  const std::vector<Id> before = rig.b.Run([this] { return idsOf(*rig.b.om()); });
  for (int pos : {3, 40}) {
    SCOPED_TRACE(pos);
    const std::vector<Id> now = rig.b.Run([this] { return idsOf(*rig.b.om()); });
    const auto [t, r] = now[0];
    const CCOBJECTID replaced(t, r);
    const auto bytes = FromA([&](CObjectManager& om) { return new CCREPLACEPAGEMESSAGE(&om, Carried(1), pos, 0, &replaced, TRUE); });
    ArriveAtB(bytes);
    const std::vector<Id> after = rig.b.Run([this] { return idsOf(*rig.b.om()); });
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2], CarriedIds().back());
    EXPECT_EQ(after[0], now[1]);
  }
  static_cast<void>(before);
}

TEST_F(PageListConference, ABusyReplacedPageRefreshesThePanesAndIsReplacedAnyway) {
  rig.b.Run([this] {
    rig.b.notices().answers[kOmCodePageBusy] = [](LPARAM l) -> LRESULT {
      reinterpret_cast<OmBusyQueryRecord*>(l)->wAnswer = 1;
      return 0;
    };
  });
  const std::vector<Id> before = rig.b.Run([this] { return idsOf(*rig.b.om()); });
  const auto [t, r] = before[0];
  const CCOBJECTID replaced(t, r);
  const auto bytes = FromA([&](CObjectManager& om) { return new CCREPLACEPAGEMESSAGE(&om, Carried(1), 0, 0, &replaced, TRUE); });
  ArriveAtB(bytes);
  EXPECT_EQ(CountAtB(kOmCodeRefreshPanes, false), 1);
  EXPECT_EQ(rig.b.Run([this] { return idsOf(*rig.b.om()); }), CarriedIds());
}

TEST_F(PageListConference, AReplacementOfAPageThatIsNotThereIsPassedOver) {
  const std::vector<Id> before = rig.b.Run([this] { return idsOf(*rig.b.om()); });
  const CCOBJECTID nowhere(1, 2);
  const auto bytes = FromA([&](CObjectManager& om) { return new CCREPLACEPAGEMESSAGE(&om, Carried(1), 0, 0, &nowhere, TRUE); });
  ArriveAtB(bytes);
  EXPECT_EQ(rig.b.Run([this] { return idsOf(*rig.b.om()); }), before);
  EXPECT_EQ(CountAtB(16, false), 0);
}

// ---------------------------------------------------------------- a merge without its joiner

TEST_F(PageListConference, AMergeCompletionWhoseJoinerIsGoneEndsTheMergeHere) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    static_cast<void>(om.GetConferenceState()->SetMergePending(1));
    static_cast<void>(om.GetMeetingState()->SetMergePending(1));
    rig.a.notices().Clear();
    CCMERGECOMPLETEMESSAGE back(&om, Rig::kB);
    back.SetPhase(2);
    back.SetSenderIndex(5);  // nobody there
    const std::vector<BYTE> bytes = back.ToBytes();
    auto* m = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kB, &om, kOmMessageSubsystem));
    ASSERT_NE(m, nullptr);
    om.ExecuteReceivedMessage(m);
    rig.a.notices().Pump();
    EXPECT_FALSE(om.IsMergeInProgress());
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeMergeEnded, true), 1);
    // The conference with B goes on.
    EXPECT_EQ(om.IsConferenceEstablished(), 1);
    EXPECT_TRUE(CnfIsDistributionParticipant(OmBroadcastListId(), Rig::kB));
  });
}

TEST_F(PageListConference, AJoinerWhoseEntryTheLinkRefusesEndsTheMergeHere) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    auto* late = new CCPARTICIPANT(CCPERSON("Cy", ""), CCPARTICIPANT::kPresent);
    late->SetId(0x55);
    om.AppendParticipant(late);
    static_cast<void>(om.GetConferenceState()->SetMergePending(1));
    rig.a.notices().Clear();
    CCMERGECOMPLETEMESSAGE back(&om, 0x55);
    back.SetPhase(2);
    back.SetSenderIndex(om.ParticipantIndex(late));
    const std::vector<BYTE> bytes = back.ToBytes();
    // A list the link does not know: it refuses every entry.
    const DWORD list = std::exchange(OmBroadcastListId(), 0x7777);
    CCOMMESSAGE* m = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), 0x55, &om, kOmMessageSubsystem));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(OmExecuteMessage(&m), 0);
    OmBroadcastListId() = list;
    rig.a.notices().Pump();
    EXPECT_FALSE(om.IsMergeInProgress());
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeMergeEnded, true), 1);
  });
}

}  // namespace
