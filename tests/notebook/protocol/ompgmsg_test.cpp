// Page messages between the two PCs of an established conference (A the
// arbitrator at index 0, B at index 1): additions of one page and of page
// lists, moves, navigation, deletion and the ownership of annotations.
// Both PCs must end with one page list in one order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/addpage.h"
#include "notebook/protocol/addpglst.h"
#include "notebook/protocol/chgpage.h"
#include "notebook/protocol/delpage.h"
#include "notebook/protocol/ownermsg.h"
#include "notebook/protocol/movepage.h"
#include "notebook/protocol/zcpcpage.h"
#include "notebook/protocol/omanager.h"
#include "platform/kit/rwcoll.h"
#include "tests/notebook/protocol/omrig.h"
#include "tests/notebook/protocol/wirebytes.h"

using namespace omrig;

namespace {

using Id = std::pair<std::uint32_t, std::uint32_t>;

// The two numbers are copied out of the page, so an id can be compared between the PCs, whose page
// objects differ, and still be used after the page itself has been deleted.
Id idOf(const CCPAGE* p) { return {p->GetId()->GetTime(), p->GetId()->GetRandom()}; }

// The result is a snapshot in list order. Later insertions or moves don't disturb a loop over it,
// but its pointers are good only as long as the pages exist, so the tests take a new one after
// traffic has run.
std::vector<CCPAGE*> pagesOf(CObjectManager& om) {
  std::vector<CCPAGE*> out;
  for (RWCollectable* c : *om.GetMeeting(FALSE)->GetList()) out.push_back(static_cast<CCPAGE*>(c));
  return out;
}

CCRECTANNOTATION* rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  return a;
}

// Ownership requests are asked about separately from IsBusy, because an idle record must have
// neither. The argument 1 asks whether the counter is raised.
bool idle(const CCOSTATE* s) { return !s->IsBusy() && !s->IsOwnershipPending(1); }

// A message as the far end's bytes make it arrive here, run as a received
// message is.
template <class Msg>
void arrive(CObjectManager& om, const Msg& sent, DWORD source) {
  // ASSERT_NE returns from the function without a value, so this helper has to return void. The
  // restored message is handed on as a raw pointer and isn't touched again here.
  const std::vector<BYTE> bytes = sent.ToBytes();
  auto* m = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
      bytes.data(), static_cast<DWORD>(bytes.size()), source, &om, kOmMessageSubsystem));
  ASSERT_NE(m, nullptr);
  om.ExecuteReceivedMessage(m);
}

class PageConference : public EstablishedConference {
 protected:
  // The pages are read inside Run, on the PC they belong to, and only plain id values leave it.
  // That lets the caller compare two PCs outside of either one.
  std::vector<Id> ids(Pc& pc) {
    return pc.Run([&pc] {
      std::vector<Id> out;
      for (CCPAGE* p : pagesOf(*pc.om())) out.push_back(idOf(p));
      return out;
    });
  }
  int placeholders(Pc& pc) {
    return pc.Run([&pc] {
      int n = 0;
      for (CCPAGE* p : pagesOf(*pc.om())) n += p->IsPlaceholder() != 0 ? 1 : 0;
      return n;
    });
  }
  // Every counter of both state records and of every page is back at 0.
  bool allIdle(Pc& pc) {
    return pc.Run([&pc] {
      CObjectManager& om = *pc.om();
      bool ok = idle(om.GetConferenceState()) && idle(om.GetMeetingState());
      for (CCPAGE* p : pagesOf(om)) ok = ok && idle(p->GetState());
      return ok;
    });
  }
  // Posted notices become countable only after Pump, so the count starts with it. Calling this
  // therefore also delivers whatever was still waiting at that PC.
  int count(Pc& pc, UINT msg, long code, bool posted) {
    return pc.Run([&pc, msg, code, posted] {
      pc.notices().Pump();
      return pc.notices().Count(msg, code, posted);
    });
  }
  Id currentId(Pc& pc) {
    return pc.Run([&pc] { return idOf(pc.om()->CurrentPublicPage()); });
  }
  // Inserts a fresh public page; its id.
  Id insert(Pc& pc, int nPos = -1) {
    // Position -1 appends. The page gets its id during InsertPage, so the id is read directly
    // afterwards. At B this happens before the arbitrator has decided, and the page can still move
    // to another position, but it can be found by its id.
    return pc.Run([&pc, nPos] {
      auto* p = new CCPAGE();
      EXPECT_EQ(pc.om()->InsertPage(p, nullptr, FALSE, nullptr, nPos), 1);
      return idOf(p);
    });
  }
  // A's list is checked for its length and then used as the measure for B's. Equal lists alone
  // wouldn't be enough: a held position without contents or a counter left raised would show up
  // only later, so placeholders and counters are checked on both PCs as well.
  void expectOneOrder(int nPages) {
    const auto onA = ids(rig.a);
    EXPECT_EQ(onA.size(), static_cast<std::size_t>(nPages));
    EXPECT_EQ(onA, ids(rig.b));
    for (Pc* pc : {&rig.a, &rig.b}) {
      EXPECT_EQ(placeholders(*pc), 0);
      EXPECT_TRUE(allIdle(*pc));
    }
  }
};

// ---------------------------------------------------------------- adding pages

TEST_F(PageConference, BothPcsAddingAtOnceEndInTheArbitratorsOrder) {
  // Appends, then both asking for position 1, then one asking for the front.
  const std::vector<std::pair<int, int>> cases = {{-1, -1}, {1, 1}, {0, 2}};
  int pages = 1;
  // Each round adds one page from either side, so the total goes 1, 3, 5, 7, and 7 is also the
  // arbitrator's own count at the end. In the second round A puts its page at 1 and then B's at
  // the same place, which pushes A's page to 2 and leaves B's at 1.
  for (auto [onA, onB] : cases) {
    const Id fromA = insert(rig.a, onA);
    const Id fromB = insert(rig.b, onB);
    ASSERT_TRUE(rig.Settle());
    pages += 2;
    expectOneOrder(pages);
    // The arbitrator took its own page first.
    const auto order = ids(rig.a);
    const auto at = [&order](const Id& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    if (onA == -1) {
      EXPECT_LT(at(fromA), at(fromB));
    }
    if (onA != -1 && onA == onB) {
      EXPECT_EQ(at(fromB), onA);
    }
  }
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->GetArbitratedPageCount(), 7); });
}

TEST_F(PageConference, ThePlaceholderHoldsThePageUntilItsContentsArrive) {
  // The page carries one annotation, so an empty placeholder at A can be told from the page with
  // its contents.
  const Id added = rig.b.Run([this] {
    auto* p = new CCPAGE();
    p->AddAnnotation(rect(0, 0, 5, 5), nullptr);
    EXPECT_EQ(rig.b.om()->InsertPage(p, nullptr, FALSE, nullptr, -1), 1);
    return idOf(p);
  });
  rig.Step(rig.b);  // phase 1 to A
  rig.Step(rig.a);  // A decides, holds the position, answers B
  // After these two steps A has fixed the position and knows the id, but the contents are still at
  // B. The page counts in the list as a placeholder with no annotations, and no notice about a
  // replaced page has been posted yet.
  rig.a.Run([&] {
    std::vector<CCPAGE*> pages = pagesOf(*rig.a.om());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(idOf(pages[1]), added);
    EXPECT_NE(pages[1]->IsPlaceholder(), 0);
    EXPECT_EQ(pages[1]->GetCount(), 0);
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmNotifyPageReplaced, true), 0);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([&] {
    std::vector<CCPAGE*> pages = pagesOf(*rig.a.om());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1]->IsPlaceholder(), 0);
    EXPECT_EQ(pages[1]->GetCount(), 1);
    // A was not busy: it shows the new page.
    EXPECT_EQ(rig.a.om()->CurrentPublicPage(), pages[1]);
    // One notice is expected for the one placeholder, and it must point to the page now standing
    // in the list, not to the placeholder that was there before.
    auto added33 = rig.a.notices().Of(OM_NOTIFY, kOmNotifyPageReplaced);
    ASSERT_EQ(added33.size(), 1u);
    EXPECT_EQ(added33[0].record->pPage, pages[1]);
  });
  // B's annotation is marked as pending while its page is being added. The mark has to be gone
  // once the addition is complete.
  rig.b.Run([this] { EXPECT_EQ(rig.b.om()->CurrentPublicPage()->GetAt(0)->m_addPending, 0); });
  expectOneOrder(2);
}

TEST_F(PageConference, ABusyReceiverStaysOnItsPage) {
  const Id first = currentId(rig.a);
  // The window answers the query by writing 1 into the record, which means that the user is busy.
  // A then still takes the page into its list but doesn't switch to it.
  rig.a.Run([this] { rig.a.notices().answers[kOmCodePageBusy] = [](LPARAM l) {
    reinterpret_cast<OmBusyQueryRecord*>(l)->wAnswer = 1;
    return LRESULT{0};
  }; });
  insert(rig.b);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(currentId(rig.a), first);
  expectOneOrder(2);
}

TEST_F(PageConference, APositionPastThePageCountEndsLast) {
  const Id added = rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* m = om.GetMeeting(FALSE);
    auto* p = new CCPAGE();
    // The insertion and the message are made by hand here, so that the message can carry position
    // 7 while the meeting has only two pages. The arbitrator has to turn that into the last
    // position, and B has to follow.
    EXPECT_NE(m->InsertPageWithId(p, -1, new CCOBJECTID(m->GetPageDictionary()), om.GetIdDictionary(0)), nullptr);
    CCOMMESSAGE* msg = new CCADDPAGEMESSAGE(&om, p, 7);
    EXPECT_EQ(OmExecuteMessage(&msg), 1);
    return idOf(p);
  });
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(2);
  EXPECT_EQ(ids(rig.a)[1], added);
}

TEST_F(PageConference, AnAdditionWithoutAKnownArbitratorWaitsForOne) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCPARTICIPANT* arbitrator = om.GetArbitrator();
    // With the arbitrator reference taken away, B has nobody to ask and holds the message. The
    // page is already in B's own list at this point.
    om.SetArbitrator(nullptr);
    auto* p = new CCPAGE();
    EXPECT_EQ(om.InsertPage(p, nullptr, FALSE, nullptr, -1), 1);
    EXPECT_EQ(om.ArbitratorWaitCount(), 1u);
    // Setting the reference again doesn't send what was held: A still has one page after the
    // traffic has settled. The message goes out with SendArbitratorWaitList.
    om.SetArbitrator(arbitrator);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(ids(rig.a).size(), 1u);
  rig.b.Run([this] { rig.b.om()->SendArbitratorWaitList(); });
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(2);
}

TEST_F(PageConference, APageListArrivesAsAListAndShowsThePageItsSenderChose) {
  struct Case {
    int show;
    int expected;  // index in the list, -1 the receiver's page before
    bool busy;
  };
  // The show value selects what the receiver turns to: -1 keeps its page, -2 takes the first page
  // of the list, -3 the last, which is index 2 of three, and 0 the page passed as the last
  // argument, here made[1]. The final case repeats -3 with a busy window, and the receiver stays
  // where it was.
  const std::vector<Case> cases = {{-1, -1, false}, {-2, 0, false}, {-3, 2, false}, {0, 1, false}, {-3, -1, true}};
  int pages = 1;
  for (const Case& c : cases) {
    const Id before = currentId(rig.a);
    rig.a.Run([&] {
      // Notices are cleared for each case, so exactly one list notice with a page count of 3 is
      // expected every time. The busy answer is removed again for the cases that don't want it,
      // because it would otherwise stay installed.
      rig.a.notices().Clear();
      if (c.busy) {
        rig.a.notices().answers[kOmCodePageBusy] = [](LPARAM l) {
          reinterpret_cast<OmBusyQueryRecord*>(l)->wAnswer = 1;
          return LRESULT{0};
        };
      } else {
        rig.a.notices().answers.erase(kOmCodePageBusy);
      }
    });
    const std::vector<Id> sent = rig.b.Run([&] {
      auto* list = new RWOrdered();
      std::vector<CCPAGE*> made;
      for (int i = 0; i < 3; ++i) {
        made.push_back(new CCPAGE());
        made.back()->AddAnnotation(rect(i, i, 9, 9), nullptr);
        list->insert(made.back());
      }
      EXPECT_EQ(rig.b.om()->InsertPageList(list, FALSE, -1, c.show, c.show == 0 ? made[1] : nullptr), 1);
      std::vector<Id> out;
      for (CCPAGE* p : made) out.push_back(idOf(p));
      return out;
    });
    ASSERT_TRUE(rig.Settle());
    pages += 3;
    expectOneOrder(pages);
    // The expected index refers to the list as B sent it, not to a position in the meeting, which
    // grows by three pages with each case.
    EXPECT_EQ(currentId(rig.a), c.expected < 0 ? before : sent[static_cast<std::size_t>(c.expected)]) << c.show;
    rig.a.Run([&] {
      rig.a.notices().Pump();
      auto lists = rig.a.notices().Of(OM_NOTIFY, kOmCodePagesAdded);
      ASSERT_EQ(lists.size(), 1u);
      EXPECT_EQ(lists[0].pageCount, 3);
      // The first page of the list is looked up by its id, because its position in the meeting
      // changes from case to case. Its one annotation shows that the contents came along with the
      // list.
      for (CCPAGE* p : pagesOf(*rig.a.om())) {
        if (idOf(p) == sent[0]) {
          EXPECT_EQ(p->GetCount(), 1);
        }
      }
    });
    EXPECT_EQ(count(rig.b, OM_NOTIFY, kOmCodePagesAdded, true), 1);
    rig.b.Run([this] { rig.b.notices().Clear(); });
  }
  // The sender's annotations may be edited once the pages are placed.
  rig.b.Run([this] {
    for (CCPAGE* p : pagesOf(*rig.b.om())) {
      for (int i = 0; i < p->GetCount(); ++i) EXPECT_EQ(p->GetAt(i)->m_addPending, 0);
    }
  });
}

TEST_F(PageConference, ListsAddedAtOnceAtOnePositionEndInOneOrder) {
  const auto listOf = [](Pc& pc) {
    return pc.Run([&pc] {
      auto* list = new RWOrdered();
      std::vector<Id> out;
      for (int i = 0; i < 2; ++i) {
        auto* p = new CCPAGE();
        list->insert(p);
      }
      EXPECT_EQ(pc.om()->InsertPageList(list, FALSE, 1, -1, nullptr), 1);
      // The ids are read right after the insertion at position 1, when the two new pages stand at
      // 1 and 2 on the PC that added them. After the other list has arrived they may be elsewhere.
      for (std::size_t i = 0; i < 2; ++i) out.push_back(idOf(pagesOf(*pc.om())[1 + i]));
      return out;
    });
  };
  const auto first = ids(rig.a)[0];
  const auto fromA = listOf(rig.a);
  const auto fromB = listOf(rig.b);
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(5);
  // The arbitrator placed its own list first, then B's at the same
  // position, in front of it: B moved its pages up past A's placeholders.
  EXPECT_EQ(ids(rig.a), (std::vector<Id>{first, fromB[0], fromB[1], fromA[0], fromA[1]}));
}

// ---------------------------------------------------------------- received additions that do not fit

TEST_F(PageConference, AddedPagesThatDoNotFitAreDroppedNotFatal) {
  const auto before = ids(rig.a);
  CCOBJECTID id(0x5151, 0x5252);
  // Pages B sends in phase 3 for positions A never held for them: one A has
  // no placeholder for, one whose id is a real page at A, one without an
  // id, and a list whose placeholder at A lost its flag.
  const auto sent = rig.b.Run([this, &id] {
    // The four messages are built at B but never executed there, so nothing is pending at B and A
    // hasn't been asked for a position. Setting phase 3 by hand makes each look like the step that
    // delivers the contents.
    CObjectManager& om = *rig.b.om();
    CCPAGE loose;
    loose.SetId(&id);
    CCADDPAGEMESSAGE unheld(&om, &loose, -1);
    unheld.SetPhase(3);
    CCADDPAGEMESSAGE onReal(&om, om.CurrentPublicPage(), -1);
    onReal.SetPhase(3);
    CCPAGE noId;
    CCADDPAGEMESSAGE withoutId(&om, &noId, -1);
    withoutId.SetPhase(3);
    RWOrdered list;
    list.insert(&loose);
    CCADDPAGELISTMESSAGE listMsg(&om, &list, -1, -1, 1, nullptr);
    listMsg.SetPhase(3);
    std::vector<std::vector<BYTE>> out = {unheld.ToBytes(), onReal.ToBytes(), withoutId.ToBytes(), listMsg.ToBytes()};
    // The bytes are already written, so the list and the page can let go of objects they didn't
    // allocate: the page lives on this stack and the id belongs to the test body.
    list.clear();
    loose.SetId(nullptr);
    return out;
  });
  rig.a.Run([&] {
    CObjectManager& a = *rig.a.om();
    ASSERT_EQ(a.InsertPlaceholderPages(1, 1, &id), 1);
    CCPAGE* ph = pagesOf(a)[1];
    // With the flag cleared, the page that held the position looks like a real one. The contents
    // with the same id must not replace it, or A would lose a page that is in use.
    ph->SetPlaceholder(0);
    for (const auto& bytes : sent) {
      auto* m = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
          bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kB, &a, kOmMessageSubsystem));
      ASSERT_NE(m, nullptr);
      a.ExecuteReceivedMessage(m);
    }
    std::vector<CCPAGE*> pages = pagesOf(a);
    ASSERT_EQ(pages.size(), 2u);
    // The same page object must still be there, still empty, and no notice may have been posted.
    // This holds after all four messages, none of which may end in a fatal error.
    EXPECT_EQ(pages[1], ph);
    EXPECT_EQ(ph->GetCount(), 0);
    rig.a.notices().Pump();
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmNotifyPageReplaced, true), 0);
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodePagesAdded, true), 0);
    // RemovePage takes the page out of the meeting without deleting it, so the test does that
    // itself. The comparison of ids below then sees the list as it was at the start.
    ASSERT_NE(a.GetMeeting(FALSE)->RemovePage(ph, a.GetIdDictionary(0)), nullptr);
    delete ph;
  });
  EXPECT_EQ(ids(rig.a), before);
}

TEST_F(PageConference, TheOriginatorDropsADecisionItCannotPlace) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* m = om.GetMeeting(FALSE);
    // Two pages of a list, in the meeting at 1 and 2, still being added.
    auto* list = new RWOrdered();
    for (int i = 0; i < 2; ++i) {
      auto* p = new CCPAGE();
      // The position names the page behind which the new one goes: with one page, GetCount() - 1
      // is 0 and the new page lands at 1, the next one at 2.
      ASSERT_NE(m->InsertPageWithId(p, m->GetCount() - 1, new CCOBJECTID(m->GetPageDictionary()), om.GetIdDictionary(0)), nullptr);
      list->insert(p);
    }
    auto* gone = new RWOrdered();
    gone->insert(new CCPAGE());
    // A decision for a position past the pages, and one for a collection
    // whose reference was given up.
    CCADDPAGELISTMESSAGE past(&om, list, 9, -1, 1, nullptr);
    past.SetPhase(2);
    CCADDPAGELISTMESSAGE released(&om, gone, -1, -1, 1, nullptr);
    released.SetPhase(2);
    // Giving up the reference means that B can no longer find the collection the decision speaks
    // of, as if the addition had ended before the answer arrived.
    om.ReleaseObjectRef(released.GetPagesRef());
    for (const CCADDPAGELISTMESSAGE* msg : {&past, &released}) {
      // The counter is raised by hand once per message, because the first phase that normally does
      // so was skipped. Dropping a decision must still lower it, otherwise B would stay busy for
      // good.
      static_cast<void>(om.GetConferenceState()->SetPageAddPending(1));
      arrive(om, *msg, Rig::kA);
    }
    for (CCPAGE* p : pagesOf(om)) EXPECT_TRUE(idle(p->GetState()));
    EXPECT_TRUE(idle(om.GetConferenceState()));
    EXPECT_EQ(om.PageCount(FALSE), 3);
    // The collection whose reference was released is still the test's own, so its page and the
    // list itself are deleted here. This comes after both messages have been handled.
    gone->clearAndDestroy();
    delete gone;
  });
  ASSERT_TRUE(rig.Settle());
  // Nothing went out for either.
  EXPECT_EQ(ids(rig.a).size(), 1u);
  EXPECT_EQ(count(rig.b, OM_NOTIFY, kOmCodePagesAdded, true), 1);
}

}  // namespace

// ---------------------------------------------------------------- moves

namespace {

class MoveConference : public PageConference {
 protected:
  // Three pages on both PCs, the first current.
  void SetUp() override {
    // Each test starts with three pages, the first one shown on both PCs. The posted notices are
    // delivered before they are cleared, so none left over from the set-up can turn up in a later
    // count.
    PageConference::SetUp();
    insert(rig.a);
    insert(rig.a);
    ASSERT_TRUE(rig.Settle());
    for (Pc* pc : {&rig.a, &rig.b}) {
      pc->Run([pc] {
        static_cast<void>(pc->om()->GetMeeting(FALSE)->GoToPage(pagesOf(*pc->om())[0]));
        pc->notices().Pump();
        pc->notices().Clear();
      });
    }
  }
  // Moves the page at nFrom (as this PC lists it) to nTo.
  int move(Pc& pc, int nFrom, int nTo) {
    // The position is turned into a page on the PC that moves it, so the request names a page. It
    // keeps its meaning even if the arbitrator's order has changed by the time it arrives.
    return pc.Run([&pc, nFrom, nTo] { return pc.om()->MovePage(pagesOf(*pc.om())[nFrom], nTo, FALSE); });
  }
};

TEST_F(MoveConference, MovesApplyOnBothPcsInTheArbitratorsOrder) {
  const auto start = ids(rig.a);
  // With pages p0 p1 p2, A's move gives p1 p2 p0. B's request still names p0, and moving it to
  // position 1 gives p1 p0 p2. Two moves are applied in all, so each PC posts two notices.
  EXPECT_EQ(move(rig.a, 0, 2), 1);
  EXPECT_EQ(move(rig.b, 0, 1), 1);  // the same page, asked for at once
  // Nothing moved at B before the arbitrator decided.
  EXPECT_EQ(ids(rig.b), start);
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(3);
  // A's move first, then B's request for the page it named.
  EXPECT_EQ(ids(rig.a), (std::vector<Id>{start[1], start[0], start[2]}));
  EXPECT_EQ(count(rig.a, OM_NOTIFY, kOmCodePageMoved, true), 2);
  EXPECT_EQ(count(rig.b, OM_NOTIFY, kOmCodePageMoved, true), 2);
}

TEST_F(MoveConference, AMoveTheArbitratorCannotApplyComesBackAndMovesNothing) {
  const auto start = ids(rig.a);
  // MovePage returns 1 because the request went out, not because the move is possible. The valid
  // positions are 0 to 2, so the arbitrator sends it back, and B learns of the refusal by a posted
  // user error naming the page.
  EXPECT_EQ(move(rig.b, 1, 3), 1);  // position 3 of three pages
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(ids(rig.a), start);
  EXPECT_EQ(ids(rig.b), start);
  rig.b.Run([this] {
    rig.b.notices().Pump();
    auto refused = rig.b.notices().Of(OM_USERERROR, 2);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].record->pPage, pagesOf(*rig.b.om())[1]);
  });
  EXPECT_EQ(count(rig.a, OM_NOTIFY, kOmCodePageMoved, true), 0);
  EXPECT_EQ(count(rig.b, OM_NOTIFY, kOmCodePageMoved, true), 0);
}

TEST_F(MoveConference, AMoveWithoutAKnownArbitratorWaitsForOne) {
  const auto start = ids(rig.a);
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCPARTICIPANT* arbitrator = om.GetArbitrator();
    om.SetArbitrator(nullptr);
    // The last page is to go to the front, but the request waits at B until the arbitrator is
    // known again and the wait list is sent. Until then the order stays as it was on A.
    EXPECT_EQ(om.MovePage(pagesOf(om)[2], 0, FALSE), 1);
    EXPECT_EQ(om.ArbitratorWaitCount(), 1u);
    om.SetArbitrator(arbitrator);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(ids(rig.a), start);
  rig.b.Run([this] { rig.b.om()->SendArbitratorWaitList(); });
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(3);
  EXPECT_EQ(ids(rig.a)[0], start[2]);
}

// ---------------------------------------------------------------- navigation

TEST_F(MoveConference, NavigationModesDecideWhatTheOtherPcDoes) {
  struct Case {
    int mode;
    bool busy;
    bool follows;
    bool announced;
  };
  // Mode 0 takes the other PC along, mode 1 only tells it the new position, and mode 2 sends
  // nothing. The last case is mode 0 against a busy window: A records where B is but stays on its
  // own page.
  for (const Case& c : {Case{0, false, true, true}, Case{1, false, false, true}, Case{2, false, false, false},
                        Case{0, true, false, true}}) {
    rig.a.Run([&] {
      CObjectManager& om = *rig.a.om();
      // A is put back to its first page in mode 2, which doesn't reach B. The recorded page of B
      // is set to -1 and the view origin to 0, so anything that arrives in this round can be told
      // from what the last round left.
      static_cast<void>(om.GoToPageByIndex(0, 2, FALSE));
      om.ParticipantAt(1)->SetCurrentPage(-1);
      pagesOf(om)[1]->SetViewOrigin(POINT{0, 0});
      rig.a.notices().Clear();
      if (c.busy) {
        rig.a.notices().answers[kOmCodePageBusy] = [](LPARAM l) {
          reinterpret_cast<OmBusyQueryRecord*>(l)->wAnswer = 1;
          return LRESULT{0};
        };
      } else {
        rig.a.notices().answers.erase(kOmCodePageBusy);
      }
    });
    const std::size_t sentBefore = rig.net.Sent(Rig::kB).size();
    rig.b.Run([&] {
      CObjectManager& om = *rig.b.om();
      // B returns to the first page silently, so the step to page 1 is a real change in each
      // round. The view origin is set before that step, because the message has to carry it to A.
      static_cast<void>(om.GoToPageByIndex(0, 2, FALSE));
      pagesOf(om)[1]->SetViewOrigin(POINT{30, 40});
      EXPECT_NE(om.GoToPageByIndex(1, c.mode, FALSE), nullptr);
    });
    ASSERT_TRUE(rig.Settle());
    if (c.mode == 2) {
      // No follow-up at A could also mean that A ignored a message. Comparing the number of
      // messages B has sent shows that none left it in mode 2.
      EXPECT_EQ(rig.net.Sent(Rig::kB).size(), sentBefore);
    }
    rig.a.Run([&] {
      CObjectManager& om = *rig.a.om();
      rig.a.notices().Pump();
      CCPAGE* second = pagesOf(om)[1];
      EXPECT_EQ(om.CurrentPublicPage() == second, c.follows) << c.mode;
      EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, 1, false), c.follows ? 1 : 0) << c.mode;
      if (c.follows) {
        EXPECT_EQ(second->GetViewOrigin().x, 30);
        EXPECT_EQ(second->GetViewOrigin().y, 40);
      }
      EXPECT_EQ(om.ParticipantAt(1)->GetCurrentPage(), c.announced ? 1 : -1) << c.mode;
      EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, 5, true) > 0, c.announced) << c.mode;
    });
  }
}

TEST_F(MoveConference, AChangePageForAPlaceholderOrAMissingPositionIsIgnored) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // A gets a placeholder at position 3 and so has four positions, 0 to 3. B gets two pages that
    // A never hears of and has five. Position 3 is then a placeholder at A, and position 4 doesn't
    // exist there.
    ASSERT_EQ(om.InsertPlaceholderPages(3, 1, nullptr), 1);
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* m = om.GetMeeting(FALSE);
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(m->InsertPageWithId(new CCPAGE(), m->GetCount() - 1, new CCOBJECTID(m->GetPageDictionary()), nullptr), nullptr);
    }
  });
  for (int pos : {3, 4}) {
    rig.b.Run([&] { EXPECT_NE(rig.b.om()->GoToPageByIndex(pos, 0, FALSE), nullptr); });
    ASSERT_TRUE(rig.Settle());
    rig.a.Run([&] {
      CObjectManager& om = *rig.a.om();
      // A shows neither and stays on its first page, yet it records the position B reported, even
      // the one outside its own list.
      EXPECT_EQ(om.CurrentPageIndex(FALSE), 0) << pos;
      EXPECT_EQ(om.ParticipantAt(1)->GetCurrentPage(), pos);
    });
  }
}

}  // namespace

// ---------------------------------------------------------------- deletion and ownership

namespace {

class DeleteConference : public MoveConference {
 protected:
  // An annotation that pc adds to the page at nPage.
  void annotate(Pc& pc, int nPage) {
    // The page is reached in mode 2, so the other PC doesn't follow. The flags are cleared after
    // drawing because an annotation in use makes its owner refuse the deletion of the page. The
    // traffic then settles, so both PCs have the annotation before a test goes on.
    pc.Run([&pc, nPage] {
      CObjectManager& om = *pc.om();
      ASSERT_NE(om.GoToPageByIndex(nPage, 2, FALSE), nullptr);
      CCRECTANNOTATION* a = rect(nPage, nPage, 20, 20);
      ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
      // Drawn and let go: no longer in use.
      static_cast<void>(a->ClearStateFlags(0x5f));
    });
    ASSERT_TRUE(rig.Settle());
  }
  int remove(Pc& pc, int nPage) {
    return pc.Run([&pc, nPage] { return pc.om()->DeletePage(pagesOf(*pc.om())[nPage], FALSE); });
  }
  void busy(Pc& pc, bool on) {
    // The answer stays installed until it is taken back, and it is consulted whenever the window
    // is asked. The moment at which a test calls this therefore decides which of the queries gets
    // the refusal.
    pc.Run([&pc, on] {
      if (on) {
        pc.notices().answers[kOmCodePageBusy] = [](LPARAM l) {
          reinterpret_cast<OmBusyQueryRecord*>(l)->wAnswer = 1;
          return LRESULT{0};
        };
      } else {
        pc.notices().answers.erase(kOmCodePageBusy);
      }
    });
  }
  // Codes 10 and 11 sent to each main window balance; n waits began at pc.
  void expectBalanced(Pc& pc, int n) {
    // Equal numbers show that the window isn't left disabled after a wait, and the exact number
    // shows how many requests were made.
    EXPECT_EQ(count(pc, OM_NOTIFY, kOmCodeDisable, false), n);
    EXPECT_EQ(count(pc, OM_NOTIFY, kOmCodeEnable, false), n);
  }
  void clearNotices() {
    for (Pc* pc : {&rig.a, &rig.b}) pc->Run([pc] {
      pc->notices().Pump();
      pc->notices().Clear();
    });
  }
};

TEST_F(DeleteConference, APageOfTheDeletersOwnAnnotationsNeedsNoOwnership) {
  int pages = 3;
  // The deletion is tried from both sides, first by the arbitrator and then by the other
  // participant, whose request has to travel. Each pass removes one of the three pages, so the
  // arbitrator's count ends at 1.
  for (Pc* deleter : {&rig.a, &rig.b}) {
    annotate(*deleter, 1);
    const Id gone = ids(*deleter)[1];
    clearNotices();
    EXPECT_EQ(remove(*deleter, 1), 1);
    ASSERT_TRUE(rig.Settle());
    --pages;
    expectOneOrder(pages);
    const auto left = ids(rig.a);
    EXPECT_EQ(std::find(left.begin(), left.end(), gone), left.end());
    // One wait: the deletion's, no ownership request.
    expectBalanced(*deleter, 1);
    expectBalanced(deleter == &rig.a ? rig.b : rig.a, 0);
    EXPECT_EQ(count(rig.a, OM_NOTIFY, kOmNotifyPage, false), 1);
    EXPECT_EQ(count(rig.b, OM_NOTIFY, kOmNotifyPage, false), 1);
  }
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->GetArbitratedPageCount(), 1); });
}

TEST_F(DeleteConference, APageHoldingTheOthersAnnotationsRunsTheGrantsFirst) {
  int pages = 3;
  for (Pc* deleter : {&rig.a, &rig.b}) {
    // Two annotations on the page belong to the other participant and one to the deleter. Only the
    // first two need a grant, so with the deletion itself the deleter waits three times and the
    // other side not at all.
    Pc& other = deleter == &rig.a ? rig.b : rig.a;
    annotate(other, 1);
    annotate(other, 1);
    annotate(*deleter, 1);
    clearNotices();
    EXPECT_EQ(remove(*deleter, 1), 1);
    ASSERT_TRUE(rig.Settle());
    --pages;
    expectOneOrder(pages);
    // The deletion's wait and one per annotation asked for.
    expectBalanced(*deleter, 3);
    expectBalanced(other, 0);
  }
}

TEST_F(DeleteConference, TheOnlyPageBecomesTheSameBlankPageOnBoth) {
  // The higher position goes first, so the lower one still names the page that was meant.
  remove(rig.a, 2);
  remove(rig.a, 1);
  ASSERT_TRUE(rig.Settle());
  annotate(rig.a, 0);
  const Id old = ids(rig.a)[0];
  clearNotices();
  // A meeting can't be without a page, so deleting the last one puts a blank page in its place.
  // Both PCs have to agree on its new id. B waits twice: once for the deletion and once for A's
  // annotation.
  EXPECT_EQ(remove(rig.b, 0), 1);
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(1);
  EXPECT_NE(ids(rig.a)[0], old);
  for (Pc* pc : {&rig.a, &rig.b}) {
    pc->Run([pc] {
      EXPECT_EQ(pagesOf(*pc->om())[0]->GetCount(), 0);
      EXPECT_EQ(pc->om()->CurrentPublicPage(), pagesOf(*pc->om())[0]);
    });
    EXPECT_EQ(count(*pc, OM_NOTIFY, kOmNotifyPageReplaced, true), 1);
  }
  expectBalanced(rig.b, 2);
}

TEST_F(DeleteConference, OfTwoDeletionsOfOnePageTheSecondIsRefused) {
  // B's request reaches A after A's own deletion; then A's request waits
  // while B's admitted deletion is under way.
  for (bool arbitratorFirst : {true, false}) {
    clearNotices();
    const Id gone = ids(rig.a)[1];
    if (arbitratorFirst) {
      EXPECT_EQ(remove(rig.a, 1), 1);
      // B asks before it has heard of A's deletion, so its request names a page that is gone when
      // it arrives. B's wait for it still has to end, which gives one balanced wait on each side.
      EXPECT_EQ(remove(rig.b, 1), 1);
    } else {
      EXPECT_EQ(remove(rig.b, 1), 1);
      // One step at each PC brings B's request to A and lets A admit it. A's own deletion of the
      // same page is then deferred. When it is tried again the page is gone, so A never began a
      // wait and its count is 0.
      rig.Step(rig.b);
      rig.Step(rig.a);
      EXPECT_EQ(remove(rig.a, 1), 1);
      rig.a.Run([this] { EXPECT_EQ(rig.a.om()->DeferredCount(), 1u); });
    }
    ASSERT_TRUE(rig.Settle());
    const auto left = ids(rig.a);
    EXPECT_EQ(std::find(left.begin(), left.end(), gone), left.end());
    expectOneOrder(arbitratorFirst ? 2 : 1);
    expectBalanced(rig.b, 1);
    expectBalanced(rig.a, arbitratorFirst ? 1 : 0);
    rig.a.Run([this] { EXPECT_EQ(rig.a.om()->DeferredCount(), 0u); });
  }
}

TEST_F(DeleteConference, TheArbitratorDeletesAPageOfOneWhoLeftWithoutAsking) {
  annotate(rig.b, 1);
  clearNotices();
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // With B marked as not present, A doesn't ask for the ownership of B's annotation. The page is
    // gone before any traffic has run. The mark is set back before the traffic settles, and B ends
    // with the same two pages.
    static_cast<void>(om.ParticipantAt(1)->ClearPresent());
    EXPECT_EQ(om.DeletePage(pagesOf(om)[1], FALSE), 1);
    // Done at once: nobody was asked.
    EXPECT_EQ(om.PageCount(FALSE), 2);
    static_cast<void>(om.ParticipantAt(1)->SetPresent());
  });
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(2);
  expectBalanced(rig.a, 1);
}

TEST_F(DeleteConference, AnAnnotationInUseAtItsOwnerRefusesTheDeletion) {
  for (Pc* deleter : {&rig.a, &rig.b}) {
    Pc& other = deleter == &rig.a ? rig.b : rig.a;
    // The refused deletion leaves all three pages in place. The second pass therefore uses another
    // page, without the annotations of the first one.
    const int at = deleter == &rig.a ? 1 : 2;  // a page of its own for each
    annotate(other, at);
    annotate(*deleter, at);
    const auto before = ids(rig.a);
    // The other participant is editing its annotations on the page.
    const auto editing = [&other, at](bool on) {
      other.Run([&other, on, at] {
        CCPAGE* page = pagesOf(*other.om())[static_cast<std::size_t>(at)];
        for (int i = 0; i < page->GetCount(); ++i) {
          CCANNOTATION* a = page->GetAt(i);
          // Only annotations the other participant owns are marked, as it would do when editing
          // its own. The deleter's annotation on the page stays unmarked, so the refusal can come
          // from the owner alone.
          if (a->GetOwner() != other.om()->LocalParticipantIndex()) continue;
          if (on) static_cast<void>(a->SetStateFlags(kAnnTextEditing));
          else static_cast<void>(a->ClearStateFlags(kAnnTextEditing));
        }
      });
    };
    editing(true);
    clearNotices();
    EXPECT_EQ(remove(*deleter, at), 1);
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(ids(rig.a), before);
    EXPECT_EQ(ids(rig.b), before);
    editing(false);
    for (Pc* pc : {&rig.a, &rig.b}) EXPECT_TRUE(allIdle(*pc));
    // The deletion and the one ownership request each began a wait. Both must end although the
    // page stays, and the user is told once that the page is busy.
    expectBalanced(*deleter, 2);
    deleter->Run([deleter, at] {
      deleter->notices().Pump();
      EXPECT_EQ(deleter->notices().Count(OM_USERERROR, kOmErrorPageBusy, true), 1);
      // The deleter's own annotation is no longer marked for deletion.
      CCPAGE* page = pagesOf(*deleter->om())[static_cast<std::size_t>(at)];
      for (int i = 0; i < page->GetCount(); ++i) EXPECT_EQ(page->GetAt(i)->GetStateFlags() & kAnnDeletePending, 0);
    });
  }
}

TEST_F(DeleteConference, ARefusalByTheDeletersWindowAfterTheAdmissionReleasesEverything) {
  for (Pc* deleter : {&rig.a, &rig.b}) {
    Pc& other = deleter == &rig.a ? rig.b : rig.a;
    const int at = deleter == &rig.a ? 1 : 2;  // a page of its own for each
    annotate(other, at);
    const auto before = ids(rig.a);
    clearNotices();
    EXPECT_EQ(remove(*deleter, at), 1);
    // The user began working on the page before the deletion could run.
    busy(*deleter, true);
    ASSERT_TRUE(rig.Settle());
    busy(*deleter, false);
    EXPECT_EQ(ids(rig.a), before);
    EXPECT_EQ(ids(rig.b), before);
    for (Pc* pc : {&rig.a, &rig.b}) EXPECT_TRUE(allIdle(*pc));
    expectBalanced(*deleter, 2);
    expectBalanced(other, 0);
  }
}

TEST_F(DeleteConference, SelectingTheOthersAnnotationWaitsForTheGrant) {
  annotate(rig.b, 0);
  // The refused round comes first because it changes nothing. The granted round makes A the owner,
  // after which there would be nothing left to ask for.
  for (bool editing : {true, false}) {
    rig.b.Run([&] {
      CCANNOTATION* a = pagesOf(*rig.b.om())[0]->GetAt(0);
      if (editing) static_cast<void>(a->SetStateFlags(kAnnTextEditing));
      else static_cast<void>(a->ClearStateFlags(kAnnTextEditing));
    });
    clearNotices();
    CCANNOTATION* onA = rig.a.Run([this] {
      CObjectManager& om = *rig.a.om();
      static_cast<void>(om.GoToPageByIndex(0, 2, FALSE));
      CCANNOTATION* a = om.FirstAnnotation(FALSE);
      // The result -1 says that the selection waits for an answer, so the annotation isn't
      // selected yet. With the grant it becomes selected and its owner turns from 1 to 0 on both
      // PCs; with the refusal it keeps owner 1 and the user error is posted instead.
      EXPECT_EQ(om.SelectAnnotation(a, FALSE, 0), -1);
      EXPECT_EQ(a->IsSelected(), 0);
      return a;
    });
    ASSERT_TRUE(rig.Settle());
    rig.a.Run([&] {
      rig.a.notices().Pump();
      EXPECT_EQ(onA->IsSelected() != 0, !editing);
      EXPECT_EQ(onA->GetOwner(), editing ? 1 : 0);
      EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, 13, true), editing ? 0 : 1);
      EXPECT_EQ(rig.a.notices().Count(OM_USERERROR, 4, true), editing ? 1 : 0);
    });
    rig.b.Run([&] { EXPECT_EQ(pagesOf(*rig.b.om())[0]->GetAt(0)->GetOwner(), editing ? 1 : 0); });
    expectBalanced(rig.a, 1);
    for (Pc* pc : {&rig.a, &rig.b}) EXPECT_TRUE(allIdle(*pc));
  }
}

// An owner index from a peer that names nobody: the arbitrator holds the
// annotation, and selecting it goes through the arbitrator.
TEST_F(DeleteConference, SelectingAnAnnotationOfAnUnknownOwnerAsksTheArbitrator) {
  annotate(rig.b, 0);
  CCANNOTATION* onA = rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    static_cast<void>(om.GoToPageByIndex(0, 2, FALSE));
    CCANNOTATION* a = om.FirstAnnotation(FALSE);
    // The conference has two participants, so index 77 has no record that could be asked. The
    // owner is replaced within the call, before any answer, and the arbitrator, A itself, ends up
    // owning and selecting the annotation.
    a->SetOwner(77);
    static_cast<void>(om.SelectAnnotation(a, FALSE, 0));
    EXPECT_NE(a->GetOwner(), 77);
    return a;
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([&] {
    rig.a.notices().Pump();
    EXPECT_NE(onA->IsSelected(), 0);
    EXPECT_EQ(onA->GetOwner(), 0);
  });
  for (Pc* pc : {&rig.a, &rig.b}) EXPECT_TRUE(allIdle(*pc));
}

TEST_F(DeleteConference, AnUndoAfterARemoteChangePutsThePageBackInItsPlace) {
  const auto start = ids(rig.a);  // p0 p1 p2
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // The record is open only around the deletion, so it holds that one step for the later undo.
    om.BeginUndoRecord();
    EXPECT_EQ(om.DeletePage(pagesOf(om)[1], FALSE), 1);
    om.EndUndoRecord();
    EXPECT_EQ(om.UndoCount(), 1u);
  });
  ASSERT_TRUE(rig.Settle());
  // B adds a page in front and deletes p0: A's record hears both.
  const Id front = insert(rig.b, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(remove(rig.b, 1), 1);
  ASSERT_TRUE(rig.Settle());
  // Deleting p1 left p0 p2 and a record for position 1. B's page in front makes that position 2,
  // and the removal of p0 makes it 1 again. The undo therefore puts p1 between the new front page
  // and p2, and it keeps its old id.
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->Undo(), 0); });
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(3);
  EXPECT_EQ(ids(rig.b), (std::vector<Id>{front, start[1], start[2]}));
}

// ---------------------------------------------------------------- received ownership that does not fit

TEST_F(DeleteConference, GrantsThatDoNotFitTheDeletionReleaseItNotFatal) {
  annotate(rig.a, 1);
  struct Case {
    bool annotationThere;
    bool pending;
  };
  // Each case breaks one thing. In the first the grant names an annotation that isn't on the page,
  // in the second the annotation exists but no deletion message comes back with the grant.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    clearNotices();
    rig.a.Run([&] {
      CObjectManager& om = *rig.a.om();
      CCPAGE* page = pagesOf(om)[1];
      // A's admitted deletion of the page, waiting for a grant.
      static_cast<void>(om.GetMeetingState()->SetDeletePending(1));
      static_cast<void>(om.GetConferenceState()->SetDeletePending(1));
      static_cast<void>(om.GetConferenceState()->SetOwnershipPending(1));
      static_cast<void>(page->GetState()->SetDeletePending(1));
      CCOBJECTID stray(0x77, 0x77);
      auto* pending = c.pending ? new CCDELETEPAGEMESSAGE(&om, page) : nullptr;
      if (pending != nullptr) pending->SetPhase(4);
      CCOWNERSHIPMESSAGE grant(&om, page->GetId(), c.annotationThere ? page->GetAt(0)->GetObjectId() : &stray,
                               kOwnershipDeletePage, pending);
      grant.SetPhase(2);
      arrive(om, grant, Rig::kB);
      EXPECT_EQ(om.PageCount(FALSE), 3);
      rig.a.notices().Pump();
      EXPECT_EQ(rig.a.notices().Count(OM_USERERROR, kOmErrorPageBusy, true), 1);
    });
    EXPECT_TRUE(allIdle(rig.a));
    // Both waits end: the ownership request's and the deletion's.
    EXPECT_EQ(count(rig.a, OM_NOTIFY, kOmCodeEnable, false), 2);
  }
}

TEST_F(DeleteConference, ADeletionOrMoveFromAnUnknownSenderIsDropped) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCDELETEPAGEMESSAGE del(&om, pagesOf(om)[1]);
    // The bytes come from B's valid participant id, but index 7 has no record in the table of two.
    // The messages are never run at B, so their phases are set by hand: 1 for the deletion's
    // request and 2 for the move.
    del.SetSenderIndex(7);
    del.SetPhase(1);
    CCMOVEPAGEMESSAGE move(&om, pagesOf(om)[1], 0);
    move.SetSenderIndex(7);
    move.SetPhase(2);
    // A's part runs inside B's because the two messages live on B's stack and must exist until
    // their bytes have been taken.
    rig.a.Run([&] {
      arrive(*rig.a.om(), del, Rig::kB);
      arrive(*rig.a.om(), move, Rig::kB);
      EXPECT_TRUE(idle(rig.a.om()->GetMeetingState()));
    });
  });
  ASSERT_TRUE(rig.Settle());
  expectOneOrder(3);
}

}  // namespace

// ---------------------------------------------------------------- wire forms

namespace {

using namespace wirebytes;

// The bytes restore to a message that writes the same bytes, and every cut
// of them is refused.
void expectRoundTrip(CObjectManager& om, const Bytes& bytes) {
  std::unique_ptr<CCMESSAGE> back(CCMESSAGE::RestoreFromBuffer(
      bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kA, &om, kOmMessageSubsystem));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ToBytes(), bytes);
  // The cuts run from no bytes at all up to one byte short, so the longest lacks only the closing
  // byte. That one has to be refused as well, which shows that a message without its end isn't
  // accepted.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::unique_ptr<CCMESSAGE> cut(CCMESSAGE::RestoreFromBuffer(bytes.data(), static_cast<DWORD>(n),
                                                                Rig::kA, &om, kOmMessageSubsystem));
    EXPECT_EQ(cut, nullptr) << n;
  }
}

}  // namespace

TEST_F(PageConference, ThePageMessagesWireForms) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCPAGE page;
    CCOBJECTID pageId(0x33333333, 0x44444444);
    page.SetId(&pageId);
    page.SetViewOrigin(POINT{-5, 7});

    // Add page, phase 1: the page reference, position, flag, page id.
    CCADDPAGEMESSAGE addMsg(&om, &page, 2);
    addMsg.SetPhase(1);
    Bytes want = head(0x401c, 1);
    // The reference is given out when the message is built, so its value can't be written down in
    // advance. It is checked to be non-zero and then copied from the message into the expected
    // bytes.
    EXPECT_NE(addMsg.GetPageRef(), 0u);
    add32(want, addMsg.GetPageRef());
    add16(want, 2);
    add16(want, 1);
    addId(want, 0x33333333, 0x44444444);
    add(want, {0x7D});
    EXPECT_EQ(addMsg.ToBytes(), want);
    expectRoundTrip(om, want);

    // Move, phase 2: the page reference, the new position, the page id.
    CCMOVEPAGEMESSAGE moveMsg(&om, &page, 4);
    moveMsg.SetPhase(2);
    want = head(0x401d, 2);
    add32(want, moveMsg.GetPageRef());
    add16(want, 4);
    addId(want, 0x33333333, 0x44444444);
    add(want, {0x7D});
    EXPECT_EQ(moveMsg.ToBytes(), want);
    expectRoundTrip(om, want);

    // Change page, built in phase 1: view origin, position (-1: the page is
    // not in the meeting).
    CCCHANGEPAGEMESSAGE changeMsg(&om, &page);
    want = head(0x4021, 1);
    // The negative coordinate shows that the 16-bit fields keep their sign.
    add16(want, -5);
    add16(want, 7);
    add16(want, -1);
    add(want, {0x7D});
    EXPECT_EQ(changeMsg.ToBytes(), want);
    expectRoundTrip(om, want);

    // Participant change page: the position.
    CCPARTICIPANTCHANGEPAGEMESSAGE shownMsg(&om, 3);
    want = head(0x4033, 0);
    add16(want, 3);
    add(want, {0x7D});
    EXPECT_EQ(shownMsg.ToBytes(), want);
    expectRoundTrip(om, want);

    // Add page, phase 3, and a list in phases 1 and 3: round trips.
    addMsg.SetPhase(3);
    expectRoundTrip(om, addMsg.ToBytes());
    RWOrdered list;
    list.insert(&page);
    CCADDPAGELISTMESSAGE listMsg(&om, &list, -1, -3, 1, nullptr);
    listMsg.SetPhase(1);
    expectRoundTrip(om, listMsg.ToBytes());
    listMsg.SetPhase(3);
    expectRoundTrip(om, listMsg.ToBytes());
    // The list gives up the page before both leave the stack, since the page isn't the list's to
    // delete.
    list.clear();

    // Delete page, phase 1: the page id, no replacement id (nil).
    CCDELETEPAGEMESSAGE delMsg(&om, &page);
    delMsg.SetPhase(1);
    const Bytes delBytes = delMsg.ToBytes();
    want = head(0x4026, 1);
    addId(want, 0x33333333, 0x44444444);
    // Only the beginning and the closing byte are compared here, since the part for the missing
    // replacement id isn't spelled out. The size check makes sure that there is something between
    // the two.
    ASSERT_GT(delBytes.size(), want.size() + 1);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), delBytes.begin()));
    EXPECT_EQ(delBytes.back(), 0x7D);
    expectRoundTrip(om, delBytes);

    // Ownership of kind -5 with its delete-page message in phase 4; keep
    // destination 0, so the receiver answers the sender.
    CCOBJECTID annId(0x11111111, 0x22222222);
    // The ownership message takes the deletion message as a raw pointer, and the test doesn't
    // delete it.
    auto* pending = new CCDELETEPAGEMESSAGE(&om, &page);
    pending->SetPhase(4);
    CCOWNERSHIPMESSAGE ownMsg(&om, &pageId, &annId, kOwnershipDeletePage, pending);
    ownMsg.SetPhase(1);
    const Bytes ownBytes = ownMsg.ToBytes();
    want = head(0x4025, 1, 0);
    addId(want, 0x33333333, 0x44444444);
    addId(want, 0x11111111, 0x22222222);
    add16(want, -5);
    // The class number is written low byte first, so 0x4026 appears as 0x26 and then 0x40.
    add(want, {0x3A, 0x26, 0x40});  // the pending message, an object of class 0x4026
    EXPECT_TRUE(std::equal(want.begin(), want.end(), ownBytes.begin()));
    expectRoundTrip(om, ownBytes);
    std::unique_ptr<CCMESSAGE> back(CCMESSAGE::RestoreFromBuffer(
        ownBytes.data(), static_cast<DWORD>(ownBytes.size()), Rig::kA, &om, kOmMessageSubsystem));
    auto* own = dynamic_cast<CCOWNERSHIPMESSAGE*>(back.get());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->GetPending(), nullptr);
    // The nested message has to come back in the phase it was sent in, because the deletion
    // continues from there once the grant arrives. It must also have the receiver's object manager
    // as its context in order to run.
    EXPECT_EQ(own->GetPending()->GetPhase(), 4);
    EXPECT_EQ(own->GetPending()->GetContext(), &om);
    // Kind -4 carries no message.
    CCOWNERSHIPMESSAGE selMsg(&om, &pageId, &annId, kOwnershipSelect, nullptr);
    expectRoundTrip(om, selMsg.ToBytes());
    // The id is a local object that the page was only pointed at, so it is detached before the
    // page is destroyed.
    page.SetId(nullptr);
  });
}
