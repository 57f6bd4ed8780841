// The object manager's page and annotation operations on one PC (outside a
// conference): insertion, page lists, deletion, moves, navigation, the
// annotation operations and the page merge, each with its notices.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omanager.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"
#include "platform/user/sysmet.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;

namespace {

// Fixture for one PC's object manager with a public meeting and a private notebook in place. Test
// bodies go through Run, which hands them the manager and the notice window. A failed ASSERT
// leaves just the body it stands in, and the test goes on after Run.
class PageOps : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.a.StartObjectManager();
    rig.a.Run([this] {
      CObjectManager& om = *rig.a.om();
      ASSERT_EQ(om.CreateNewMeeting(), 1);
      // The private notebook is made only where the new meeting left none, so tests may use
      // GetMeeting(TRUE) without a check.
      if (om.GetMeeting(TRUE) == nullptr) ASSERT_TRUE(om.ResetPrivateMeeting());
    });
  }
  // Posted notices carry records that the main frame frees.
  void TearDown() override {
    rig.a.Run([this] { rig.a.notices().Pump(); });
  }
  // Pumps and clears before calling f, so a body's counts start at zero and do not include notices
  // left by SetUp or an earlier pass of a loop.
  template <class F>
  void Run(F f) {
    rig.a.Run([this, f] {
      NoticeWindow& n = rig.a.notices();
      n.Pump();
      n.Clear();
      f(*rig.a.om(), n);
    });
  }
  // One rig serves the whole test, so a test that loops over Run keeps the same meeting, notebook
  // and object store from pass to pass; onePage resets the page list between them.
  Rig rig;
};

// A fresh page inserted at nPos.
CCPAGE* addPage(CObjectManager& om, BOOL bPrivate, int nPos = -1) {
  // Once inserted, the page belongs to the meeting and the caller keeps a plain pointer to look
  // at. The check is an EXPECT because a function that returns a value cannot use ASSERT.
  auto* p = new CCPAGE();
  EXPECT_EQ(om.InsertPage(p, nullptr, bPrivate, nullptr, nPos), 1);
  return p;
}

// Returns a snapshot of the page pointers in list order. It owns nothing, and a pointer in it goes
// stale when that page is freed.
std::vector<CCPAGE*> pagesOf(CObjectManager& om, BOOL bPrivate) {
  std::vector<CCPAGE*> out;
  CCMEETING* m = om.GetMeeting(bPrivate);
  // Read from the list: GetPage would make each page current.
  for (RWCollectable* c : *m->GetList()) out.push_back(static_cast<CCPAGE*>(c));
  return out;
}

// The constructor gets only the top left corner, so both corners are set afterwards through
// SetBounds. The caller owns the result until an add or replace call takes it.
CCRECTANNOTATION* rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  return a;
}

// Makes the meeting's page list hold exactly one page and clears the notices.
CCPAGE* onePage(CObjectManager& om, NoticeWindow& n, BOOL bPrivate) {
  // Pages are taken out through the meeting itself and not through DeletePage, which would put a
  // blank page in place of the last public one, so this loop would not end, and would keep the
  // pages in the object store.
  while (om.PageCount(bPrivate) > 0) {
    CCPAGE* p = om.GetMeeting(bPrivate)->GetPage(0);
    // Dictionary 1 goes with the private notebook and 0 with the public meeting. Once removed, the
    // page belongs to this function, which frees it.
    static_cast<void>(om.GetMeeting(bPrivate)->RemovePage(p, om.GetIdDictionary(bPrivate ? 1 : 0)));
    delete p;
  }
  // Added before the pump, so the code 33 notice of this page is swallowed here and tests count
  // only their own insertions.
  CCPAGE* p = addPage(om, bPrivate);
  n.Pump();
  n.Clear();
  // While this flag is set, a deletion or move posts no code 2. Left over from an earlier pass, it
  // would make the next count of code 2 come out as 0.
  OmPageListNoticePending() = 0;
  return p;
}

// Trace of the list: first; then first, end; position 0 gives front, first, end; position 2 gives
// front, first, between, end. The page inserted last is the current one, wherever it went.
TEST_F(PageOps, InsertionPutsThePageWhereAskedAndPostsCode33) {
  for (BOOL priv : {FALSE, TRUE}) {
    Run([priv](CObjectManager& om, NoticeWindow& n) {
      CCPAGE* first = onePage(om, n, priv);
      CCPAGE* end = addPage(om, priv, -1);
      CCPAGE* front = addPage(om, priv, 0);
      CCPAGE* between = addPage(om, priv, 2);
      EXPECT_EQ(pagesOf(om, priv), (std::vector<CCPAGE*>{front, first, between, end}));
      EXPECT_EQ(om.CurrentPage(priv), between);
      n.Pump();
      // Three notices for four pages, since onePage cleared the one for the first page. The last
      // argument of Count picks posted notices when TRUE and sent ones when FALSE.
      EXPECT_EQ(n.Count(OM_NOTIFY, 33, true), 3);
      EXPECT_EQ(n.Of(OM_NOTIFY, 33).back().record->pPage, between);
      EXPECT_EQ(n.Of(OM_NOTIFY, 33).back().record->nPane, priv ? 1 : 0);
      // The arbitrated count is checked for the public meeting only: one page from onePage and
      // three inserted here.
      if (!priv) EXPECT_EQ(om.GetArbitratedPageCount(), 4);
      // Each page has its own id in the page dictionary.
      EXPECT_EQ(om.GetMeeting(priv)->FindPage(between->GetId(), 2), between);
      EXPECT_FALSE(between->GetId()->isEqual(end->GetId()));
      // A position off the list changes nothing.
      auto stray = std::make_unique<CCPAGE>();
      // Position 9 is refused with four pages in the list. A refused page stays with the caller,
      // here a unique_ptr, so InsertPage must not keep or free it.
      EXPECT_EQ(om.InsertPage(stray.get(), nullptr, priv, nullptr, 9), 0);
      EXPECT_EQ(om.PageCount(priv), 4);
    });
  }
}

TEST_F(PageOps, TheFirstChangeOfACleanMeetingSendsCode21Once) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    onePage(om, n, FALSE);
    // The insertion in onePage already changed the meeting. Without this the meeting would not be
    // clean, and the first addition below would have no change of state to report.
    om.GetMeeting(FALSE)->ClearModified();
    CCRECTANNOTATION* a = rect(1, 1, 5, 5);
    EXPECT_EQ(om.AddAnnotation(a, FALSE), 1);
    EXPECT_EQ(om.AddAnnotation(rect(2, 2, 6, 6), FALSE), 1);
    addPage(om, FALSE);
    n.Pump();
    EXPECT_EQ(n.Count(OM_NOTIFY, 21, false), 1);
  });
}

// Choice 0 shows the page given in the call, -1 keeps the one shown before, -2 shows the first
// added and -3 the last added. For 5 the shown page is not checked, just the insertion and its
// notice.
TEST_F(PageOps, APageListShowsThePageItsChoiceNames) {
  struct Case {
    int choice;
    int shown;  // index into {before, first added, last added, given}, -1 none
  };
  const Case cases[] = {{0, 3}, {-1, 0}, {-2, 1}, {-3, 2}, {5, -1}};
  for (BOOL priv : {FALSE, TRUE}) {
    for (const Case& c : cases) {
      Run([&](CObjectManager& om, NoticeWindow& n) {
        CCPAGE* before = onePage(om, n, priv);
        auto* pages = new RWOrdered();
        std::vector<CCPAGE*> added;
        for (int i = 0; i < 3; ++i) {
          auto* p = new CCPAGE();
          p->AddAnnotation(rect(i, i, i + 4, i + 4), nullptr);
          pages->append(p);
          added.push_back(p);
        }
        // Position 0 puts the three pages, in their own order, ahead of the existing one. The last
        // argument, the middle page, matters to choice 0, which shows it.
        const int r = om.InsertPageList(pages, priv, 0, c.choice, added[1]);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(pagesOf(om, priv), (std::vector<CCPAGE*>{added[0], added[1], added[2], before}));
        // The order follows the shown index and not the list: choice -3 has index 2, which is
        // added[2], while choice 0 has index 3, which is added[1].
        CCPAGE* want[] = {before, added[0], added[2], added[1]};
        if (c.shown >= 0) EXPECT_EQ(om.CurrentPage(priv), want[c.shown]) << c.choice;
        n.Pump();
        // A list posts a single code 34 carrying the number of pages, in place of a code 33 for
        // each page.
        ASSERT_EQ(n.Count(OM_NOTIFY, 34, true), 1);
        EXPECT_EQ(n.Of(OM_NOTIFY, 34)[0].pageCount, 3);
        // Public annotations wait for the arbitrator's word: add-pending.
        EXPECT_EQ(added[0]->GetAt(0)->m_addPending, priv ? 0 : 1);
        if (!priv) {
          EXPECT_EQ(added[0]->GetAnnotationCount(), 1);
          EXPECT_EQ(om.GetArbitratedPageCount(), 4);
        }
      });
    }
  }
}

TEST_F(PageOps, APageListWithChoiceMinusOneAndNoCurrentPageShowsNone) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    onePage(om, n, TRUE);
    CCMEETING* m = om.GetMeeting(TRUE);
    CCPAGE* only = m->GetPage(0);
    // Emptying the notebook this way leaves it with no page and no current page, the state in
    // which choice -1 has nothing to return to.
    static_cast<void>(m->RemovePage(only, om.GetIdDictionary(1)));
    delete only;
    ASSERT_EQ(om.CurrentPage(TRUE), nullptr);
    auto* pages = new RWOrdered();
    pages->append(new CCPAGE());
    pages->append(new CCPAGE());
    EXPECT_EQ(om.InsertPageList(pages, TRUE, -1, -1, nullptr), 1);
    EXPECT_EQ(om.PageCount(TRUE), 2);
    // The meeting made the last inserted page current; nothing was shown
    // on top of that (no local position for the private notebook either).
    n.Pump();
    EXPECT_EQ(n.Count(OM_NOTIFY, 34, true), 1);
  });
}

// Two separate reasons block a deletion: the main window answers the busy query with 1, or an
// annotation of the page has state flag 0x02. Both must end in the same error notice with nothing
// changed.
TEST_F(PageOps, ABusyPageOrOneWithAnAnnotationInUseIsNotDeleted) {
  for (bool busy : {true, false}) {
    Run([busy](CObjectManager& om, NoticeWindow& n) {
      CCPAGE* page = onePage(om, n, FALSE);
      CCPAGE* second = addPage(om, FALSE);
      CCRECTANNOTATION* a = nullptr;
      if (busy) {
        // The query carries a pointer to its record in the LPARAM, and the reply is written into
        // that record; the return value of 0 is not the answer.
        n.answers[kOmCodePageBusy] = [](LPARAM lp) -> LRESULT {
          reinterpret_cast<OmBusyQueryRecord*>(lp)->wAnswer = 1;
          return 0;
        };
      } else {
        // Adding the second page made it current, and AddAnnotation works on the current page, so
        // the first page has to be shown again before the annotation is added.
        ASSERT_EQ(om.GoToPage(page, 2, FALSE), 1);
        a = rect(0, 0, 9, 9);
        ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
        static_cast<void>(a->SetStateFlags(0x02));
      }
      n.Pump();
      n.Clear();
      // DeletePage returns 1 even when it refuses a busy page. The refusal shows in the unchanged
      // list and the error notice, so a caller cannot tell it from the return value.
      EXPECT_EQ(om.DeletePage(page, FALSE), 1);
      n.Pump();
      EXPECT_EQ(pagesOf(om, FALSE), (std::vector<CCPAGE*>{page, second}));
      ASSERT_EQ(n.Of(OM_USERERROR, kOmErrorPageBusy).size(), 1u);
      EXPECT_EQ(n.Of(OM_USERERROR, kOmErrorPageBusy)[0].record->pPage, page);
      // In the busy query case a is still null, so the record must name no annotation; in the
      // other case it names the one in use.
      EXPECT_EQ(n.Of(OM_USERERROR, kOmErrorPageBusy)[0].record->pAnnotation, a);
      EXPECT_EQ(n.Count(OM_NOTIFY, 16, false), 0);
      EXPECT_EQ(om.UndoCount(), 0u);
      // The rig outlives this pass, so the answer is taken back; otherwise the pass with the
      // annotation would be refused for the wrong reason.
      n.answers.erase(kOmCodePageBusy);
      if (a != nullptr) static_cast<void>(a->ClearStateFlags(0x02));
    });
  }
}

TEST_F(PageOps, DeletingTheOnlyPublicPageLeavesABlankOneThatUndoKnows) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    CCPAGE* page = onePage(om, n, FALSE);
    // A copy of the id, not the pointer, so the later comparisons do not depend on what happens to
    // the page's own id during the deletion and the undo.
    const CCOBJECTID oldId(*page->GetId());
    om.BeginUndoRecord();
    EXPECT_EQ(om.DeletePage(page, FALSE), 1);
    om.EndUndoRecord();
    ASSERT_EQ(om.PageCount(FALSE), 1);
    CCPAGE* blank = om.GetMeeting(FALSE)->GetPage(0);
    EXPECT_NE(blank, page);
    EXPECT_FALSE(blank->GetId()->isEqual(&oldId));
    // The deleted page is kept alive in the object store, because the undo record may still bring
    // back this very object.
    EXPECT_TRUE(OmObjectStoreHolds(page));
    n.Pump();
    // The blank page is announced like an ordinary insertion, next to the sent code 16 for the
    // deletion and the posted code 2.
    ASSERT_EQ(n.Of(OM_NOTIFY, 33).size(), 1u);
    EXPECT_EQ(n.Of(OM_NOTIFY, 33)[0].record->pPage, blank);
    EXPECT_EQ(n.Count(OM_NOTIFY, 16, false), 1);
    EXPECT_EQ(n.Count(OM_NOTIFY, 2, true), 1);
    ASSERT_EQ(om.UndoCount(), 1u);
    EXPECT_EQ(om.GetUndoKind(), kUndoMenuDeletePage);
    // Undo puts the page back in the blank page's place.
    EXPECT_NE(om.Undo(), -1);
    // Still one page after the undo: the old page takes the blank one's place and is not added
    // beside it. It comes back as the same object with the same id.
    ASSERT_EQ(om.PageCount(FALSE), 1);
    EXPECT_EQ(om.GetMeeting(FALSE)->GetPage(0), page);
    EXPECT_TRUE(page->GetId()->isEqual(&oldId));
  });
}

TEST_F(PageOps, DeletionsAndMovesPostCode2OnlyWhileNoneIsPending) {
  for (BOOL priv : {FALSE, TRUE}) {
    Run([priv](CObjectManager& om, NoticeWindow& n) {
      CCPAGE* a = onePage(om, n, priv);
      CCPAGE* b = addPage(om, priv);
      CCPAGE* c = addPage(om, priv);
      CCPAGE* d = addPage(om, priv);
      n.Pump();
      n.Clear();
      // With four pages the valid targets are 0 to 3, so 4 is refused.
      EXPECT_EQ(om.MovePage(a, 4, priv), 0);  // the page count: nothing changes
      EXPECT_EQ(om.MovePage(nullptr, 0, priv), 0);
      EXPECT_EQ(pagesOf(om, priv), (std::vector<CCPAGE*>{a, b, c, d}));
      // The target is the index the page has after the move: a goes from 0 to 3 and the others
      // close up, giving b, c, d, a.
      EXPECT_EQ(om.MovePage(a, 3, priv), 1);
      EXPECT_EQ(pagesOf(om, priv), (std::vector<CCPAGE*>{b, c, d, a}));
      EXPECT_EQ(om.CurrentPage(priv), d);  // the page shown before stays shown
      EXPECT_EQ(om.DeletePage(b, priv), 1);
      EXPECT_EQ(om.DeletePage(nullptr, priv), 0);
      n.Pump();
      EXPECT_EQ(n.Count(OM_NOTIFY, 32, true), 1);
      EXPECT_EQ(n.Count(OM_NOTIFY, 16, false), 1);
      // The move and the deletion share one code 2, because the first one is still pending when
      // the second change comes.
      EXPECT_EQ(n.Count(OM_NOTIFY, 2, true), 1);
      if (!priv) EXPECT_EQ(om.GetArbitratedPageCount(), 3);
      // The main window handled code 2: the next change posts it again.
      OmPageListNoticePending() = 0;
      EXPECT_EQ(om.MovePage(c, 1, priv), 1);
      n.Pump();
      // The total over both halves, since the notices were not cleared in between: one from before
      // the flag was reset and one from this move.
      EXPECT_EQ(n.Count(OM_NOTIFY, 2, true), 2);
    });
  }
}

// Indexes start at 0, so with two pages index 2 is already off the end. A step that finds no page
// returns null and leaves the current page as it was.
TEST_F(PageOps, NavigationStopsAtTheLastPage) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    CCPAGE* a = onePage(om, n, FALSE);
    CCPAGE* b = addPage(om, FALSE);
    EXPECT_EQ(om.GoToFirstPage(0, 0, FALSE), a);
    EXPECT_EQ(om.GetLocalParticipant()->GetCurrentPage(), 0);
    EXPECT_EQ(om.GoToNextPage(0, 0, FALSE), b);
    EXPECT_EQ(om.GetLocalParticipant()->GetCurrentPage(), 1);
    EXPECT_EQ(om.GoToNextPage(0, 0, FALSE), nullptr);
    EXPECT_EQ(om.CurrentPublicPage(), b);
    EXPECT_EQ(om.GoToPageByIndex(0, 2, FALSE), a);
    EXPECT_EQ(om.GoToPageByIndex(2, 2, FALSE), nullptr);
    EXPECT_EQ(om.GoToPageById(b->GetId(), 1, FALSE), b);
    // This page is in no meeting. It lives on the stack, so GoToPage must refuse it without
    // keeping the pointer.
    CCPAGE stranger;
    EXPECT_EQ(om.GoToPage(&stranger, 2, FALSE), 0);
    EXPECT_EQ(om.GetCurrentPage(0, 2, FALSE), b);
  });
}

// ---------------------------------------------------------------- annotations

TEST_F(PageOps, PlaceholdersAreSkippedByEveryVisitAndCount) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    CCPAGE* page = onePage(om, n, TRUE);
    // Placeholders take up positions but are no annotations to the visits. The page ends as
    // placeholder, placeholder, a, placeholder, b, so a is at 2 and b at 4, while the count is 2.
    EXPECT_EQ(om.InsertPlaceholderAnnotations(page, 0, 2), 1);
    EXPECT_EQ(om.FirstAnnotation(TRUE), nullptr);
    EXPECT_EQ(om.LastAnnotation(0, TRUE), nullptr);
    CCRECTANNOTATION* a = rect(0, 0, 4, 4);
    EXPECT_EQ(om.AddAnnotation(a, TRUE), 1);
    EXPECT_EQ(page->IndexOf(a), 2);  // after the last, placeholders included
    EXPECT_EQ(om.InsertPlaceholderAnnotations(page, 3, 1), 1);
    CCRECTANNOTATION* b = rect(1, 1, 5, 5);
    EXPECT_EQ(om.AddAnnotation(b, TRUE), 1);
    EXPECT_EQ(om.CountCurrentPageAnnotations(TRUE), 2);
    EXPECT_EQ(om.FirstAnnotation(TRUE), a);
    // The visits keep their place between calls: FirstAnnotation or LastAnnotation starts one and
    // the next or previous call moves on from there, returning null at the end.
    EXPECT_EQ(om.NextAnnotation(TRUE), b);
    EXPECT_EQ(om.NextAnnotation(TRUE), nullptr);
    EXPECT_EQ(om.LastAnnotation(0, TRUE), b);
    EXPECT_EQ(om.PreviousAnnotation(0, TRUE), a);
    EXPECT_EQ(om.PreviousAnnotation(0, TRUE), nullptr);
    // The position counts placeholders too, so it is the index in the page and not the second
    // place among the real annotations.
    EXPECT_EQ(OmAnnotationPosition(b), 4);
    EXPECT_EQ(a->GetOwner(), om.LocalParticipantIndex());
  });
}

TEST_F(PageOps, AnAdditionOutsideAConferenceOnlyCountsIt) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    CCPAGE* page = onePage(om, n, FALSE);
    const int before = page->GetAnnotationCount();
    CCRECTANNOTATION* a = rect(0, 0, 4, 4);
    EXPECT_EQ(om.AddAnnotation(a, FALSE), 1);
    EXPECT_EQ(page->GetAnnotationCount(), before + 1);
    EXPECT_EQ(a->m_addPending, 1);  // no arbitrator confirms it outside a conference
    EXPECT_EQ(page->GetCount(), 1);
  });
}

TEST_F(PageOps, ReplacingAPlaceholderDeletesItAndARealOneGoesToTheStore) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    CCPAGE* page = onePage(om, n, FALSE);
    ASSERT_EQ(om.InsertPlaceholderAnnotations(page, 0, 1), 1);
    CCANNOTATION* ph = page->GetAt(0);
    CCRECTANNOTATION* a = rect(0, 0, 4, 4);
    // Do not use ph after this call: a placeholder has nothing to undo and is deleted at once,
    // unlike the real annotation replaced below.
    EXPECT_EQ(om.ReplaceAnnotation(ph, a, FALSE), 1);
    EXPECT_EQ(page->GetAt(0), a);
    EXPECT_FALSE(OmObjectStoreHolds(a));
    CCRECTANNOTATION* b = rect(0, 0, 6, 6);
    EXPECT_EQ(om.ReplaceAnnotation(a, b, FALSE), 1);
    EXPECT_EQ(page->GetAt(0), b);
    EXPECT_TRUE(OmObjectStoreHolds(a));
    // Not in use and marked removed is the state in which a purge of the store may free an object.
    EXPECT_EQ(a->m_inUse, 0);
    EXPECT_EQ(a->m_removed, 1);
    EXPECT_EQ(b->m_addPending, 1);
  });
}

TEST_F(PageOps, DeletionNeedsADeletableAnnotationOnTheCurrentPage) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    CCPAGE* page = onePage(om, n, FALSE);
    CCRECTANNOTATION* a = rect(0, 0, 4, 4);
    ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
    // The mask clears the low seven state bits except 0x20. An annotation still in one of those
    // states could be deleted without being selected, which would spoil the next check.
    static_cast<void>(a->ClearStateFlags(0x5f));  // its creation is over
    EXPECT_EQ(om.DeleteAnnotation(a, FALSE, 0), 0);  // neither selected nor in a state
    // From here on the annotation is selected, so each of the two refusals that follow has a
    // single cause: the 0x20 flag, then the wrong page list.
    static_cast<void>(a->Select(0));
    static_cast<void>(a->SetStateFlags(0x20));
    EXPECT_EQ(om.DeleteAnnotation(a, FALSE, 0), 0);  // its OLE object is open
    static_cast<void>(a->ClearStateFlags(0x20));
    EXPECT_EQ(om.DeleteAnnotation(a, TRUE, 0), 0);  // not on the private page
    ASSERT_EQ(page->GetAt(0), a);
    om.BeginUndoRecord();
    EXPECT_EQ(om.DeleteAnnotation(a, FALSE, 0), 1);
    om.EndUndoRecord();
    // A placeholder holds the position; the annotation waits for an undo.
    ASSERT_EQ(page->GetCount(), 1);
    EXPECT_EQ(page->GetAt(0)->isA(), kCCANNOTATION);
    EXPECT_TRUE(OmObjectStoreHolds(a));
    EXPECT_EQ(om.UndoCount(), 1u);
    EXPECT_EQ(n.Count(OM_NOTIFY, 15, false), 1);
    EXPECT_NE(om.Undo(), -1);
    EXPECT_EQ(page->GetAt(0), a);
  });
}

// An undo that finds no place for the annotation (its stand-in went, or
// another annotation of the page holds its id) leaves it to the store, which
// frees it once the record is gone, and changes nothing on the page.
TEST_F(PageOps, AnAnnotationUndoWithNoPlaceLeavesItToTheStore) {
  for (int way : {0, 1, 2}) {
    Run([way](CObjectManager& om, NoticeWindow& n) {
      SCOPED_TRACE(way);
      CCPAGE* page = onePage(om, n, FALSE);
      CCRECTANNOTATION* a = rect(0, 0, 4, 4);
      ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
      static_cast<void>(a->Select(0));
      om.BeginUndoRecord();
      ASSERT_EQ(om.DeleteAnnotation(a, FALSE, 0), 1);
      om.EndUndoRecord();
      CCANNOTATION* standIn = page->GetAt(0);
      if (way == 0) {
        ASSERT_EQ(page->RemoveAnnotation(standIn, nullptr), standIn);
        delete standIn;
      } else if (way == 1) {
        CCRECTANNOTATION* b = rect(8, 8, 12, 12);
        b->SetObjectId(new CCOBJECTID(*a->GetObjectId()));
        ASSERT_NE(page->AddAnnotation(b, nullptr), nullptr);
      } else {
        // The page itself is gone.
        static_cast<void>(addPage(om, FALSE));
        ASSERT_EQ(om.GetMeeting(FALSE)->RemovePage(page, om.GetIdDictionary(0)), page);
        delete page;
        // Cleared because the page is freed; the checks after the undo skip the page when this is
        // null.
        page = nullptr;
      }
      const int count = page != nullptr ? page->GetCount() : 0;
      EXPECT_EQ(om.Undo(), -1);
      if (page != nullptr) {
        EXPECT_EQ(page->GetCount(), count);
        EXPECT_LT(page->IndexOf(a), 0);
      }
      // The failed undo gives up its hold, so m_inUse is 0, yet the object must still be in the
      // store, or nothing would be left to free it.
      ASSERT_TRUE(OmObjectStoreHolds(a));
      EXPECT_EQ(a->m_inUse, 0);
      a->m_removed = 1;  // the main frame's part, at the deletion's notice
      EXPECT_GE(OmPurgeObjectStore(), 1);
      // The annotation is freed by now, so only its address may be used here, never its fields.
      EXPECT_FALSE(OmObjectStoreHolds(a));
    });
  }
}

// A page undo that cannot put the page back (another page took its id
// meanwhile) hands it back to the store, released, and the next purge frees
// it: it was out of the store while the undo ran.
TEST_F(PageOps, APageUndoThatFailsLeavesThePageToTheStore) {
  for (BOOL priv : {FALSE, TRUE}) {
    Run([priv](CObjectManager& om, NoticeWindow& n) {
      SCOPED_TRACE(priv);
      onePage(om, n, priv);
      // A second page, so that deleting it leaves the list with another one and no blank page
      // comes in for the public meeting.
      CCPAGE* gone = addPage(om, priv);
      om.BeginUndoRecord();
      ASSERT_EQ(om.DeletePage(gone, priv), 1);
      om.EndUndoRecord();
      n.Pump();
      ASSERT_TRUE(OmObjectStoreHolds(gone));
      CCMEETING* m = om.GetMeeting(priv);
      // The new page takes a copy of the deleted page's id. Two pages cannot share an id in one
      // meeting, which is what makes the undo fail.
      ASSERT_NE(m->AddPageWithId(new CCPAGE(), new CCOBJECTID(*gone->GetId()), nullptr), nullptr);
      const int pages = om.PageCount(priv);
      EXPECT_EQ(om.Undo(), -1);
      EXPECT_EQ(om.PageCount(priv), pages);
      EXPECT_LT(m->IndexOf(gone), 0);
      ASSERT_TRUE(OmObjectStoreHolds(gone));
      EXPECT_EQ(gone->m_inUse, 0);
      EXPECT_EQ(gone->m_removed, 1);
      EXPECT_GE(OmPurgeObjectStore(), 1);
      EXPECT_FALSE(OmObjectStoreHolds(gone));
    });
  }
}

TEST_F(PageOps, OnlyOnesOwnDeletedAnnotationIsRecordedForUndo) {
  for (WORD owner : {WORD{0}, WORD{3}}) {
    Run([owner](CObjectManager& om, NoticeWindow& n) {
      CCPAGE* page = onePage(om, n, FALSE);
      CCRECTANNOTATION* a = rect(0, 0, 4, 4);
      ASSERT_EQ(om.AddAnnotation(a, FALSE), 1);
      // Set after the addition, because AddAnnotation makes the local participant the owner. Owner
      // 0 stands for this PC here and 3 for someone else.
      a->SetOwner(owner);
      static_cast<void>(a->Select(0));
      om.BeginUndoRecord();
      EXPECT_EQ(om.DeleteAnnotation(a, FALSE, 0), 1);
      om.EndUndoRecord();
      EXPECT_EQ(om.UndoCount(), owner == 0 ? 1u : 0u);
      // With an undo record the store must keep the annotation, so it stays in use. Someone else's
      // is deleted as well, but without a record nothing holds it against a purge.
      EXPECT_EQ(a->m_inUse, owner == 0 ? 1 : 0);
      EXPECT_EQ(page->GetAt(0)->isA(), kCCANNOTATION);
    });
  }
}

// ---------------------------------------------------------------- merge

RWCollectableTime* at(std::uint32_t s) { return new RWCollectableTime(s); }

// In mode 1 a version counts as changed if it is later than the reference. With reference 150,
// times 100 and 200 mean only the incoming one changed and it wins; 200 and 100 keep the existing
// one; 200 and 300 mean both changed and both stay. Equal times keep the existing one.
TEST_F(PageOps, MergingAPageKeepsReplacesOrAddsByTheTimes) {
  // Existing and incoming versions of one annotation, their times, the
  // meeting's reference time (mode 1) and the outcome.
  struct Case {
    int mode;
    std::uint32_t existing, incoming, reference;
    int outcome;  // 1 both stay, 2 existing stays, 3 incoming wins
  };
  // Mode 2 sets no reference time, and its outcomes are those of a reference at the present. Times
  // 10 and 20 seconds ahead therefore count as changed and 100 as old, as long as the merge runs
  // within those 10 seconds.
  const std::uint32_t now = RWTime::now().seconds();
  const Case cases[] = {
      {1, 100, 100, 50, 2}, {1, 100, 200, 150, 3}, {1, 200, 100, 150, 2}, {1, 200, 300, 150, 1},
      {2, 100, 100, 0, 2},  {2, now + 10, now + 20, 0, 1}, {2, 100, now + 20, 0, 3}, {2, now + 20, 100, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.existing << " " << c.incoming);
    Run([&c](CObjectManager& om, NoticeWindow& n) {
      CCPAGE* page = onePage(om, n, TRUE);
      om.GetMeeting(TRUE)->SetConferenceTime(c.mode == 1 ? at(c.reference) : nullptr);
      CCRECTANNOTATION* mine = rect(0, 0, 40, 40);
      ASSERT_EQ(om.AddAnnotation(mine, TRUE), 1);
      mine->SetCreationTime(std::unique_ptr<RWCollectableTime>(at(c.existing)));
      auto incomingPage = std::make_unique<CCPAGE>();
      auto* theirs = rect(100, 100, 120, 120);
      // The shared id is what makes the two rectangles versions of one annotation; with different
      // ids the times would not decide between them.
      theirs->SetObjectId(new CCOBJECTID(*mine->GetObjectId()));
      theirs->SetCreationTime(std::unique_ptr<RWCollectableTime>(at(c.incoming)));
      incomingPage->AddAnnotation(theirs, nullptr);
      EXPECT_EQ(om.MergePage(page, incomingPage.get(), c.mode, TRUE), 1);
      switch (c.outcome) {
        case 1:
          ASSERT_EQ(page->GetCount(), 2);
          EXPECT_EQ(page->GetAt(1), theirs);
          // When both stay, the incoming one is given a new id, since ids must stay distinct
          // within the page.
          EXPECT_FALSE(theirs->GetObjectId()->isEqual(mine->GetObjectId()));
          break;
        case 2:
          ASSERT_EQ(page->GetCount(), 1);
          EXPECT_EQ(page->GetAt(0), mine);
          // The losing version goes to the object store in either direction; the merge does not
          // delete it on the spot.
          EXPECT_TRUE(OmObjectStoreHolds(theirs));
          break;
        case 3:
          ASSERT_EQ(page->GetCount(), 1);
          EXPECT_EQ(page->GetAt(0), theirs);
          EXPECT_TRUE(OmObjectStoreHolds(mine));
          EXPECT_EQ(mine->m_removed, 1);
          break;
      }
      // Whatever the outcome, the merge takes the annotations off the incoming page, so freeing
      // that page afterwards cannot free one that moved.
      EXPECT_EQ(incomingPage->GetCount(), 0);
    }) ;
  }
}

TEST_F(PageOps, AnUnknownAnnotationInsideAnExistingOneIsShiftedByTheDialogUnits) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    CCPAGE* page = onePage(om, n, TRUE);
    CCRECTANNOTATION* big = rect(0, 0, 100, 100);
    ASSERT_EQ(om.AddAnnotation(big, TRUE), 1);
    auto incoming = std::make_unique<CCPAGE>();
    auto* inner = rect(10, 10, 20, 20);
    // Neither id is known to the target page, so both rectangles are plain additions and only
    // their place decides whether they move.
    inner->SetObjectId(new CCOBJECTID(1, 2));
    auto* outside = rect(200, 200, 220, 220);
    outside->SetObjectId(new CCOBJECTID(3, 4));
    incoming->AddAnnotation(inner, nullptr);
    incoming->AddAnnotation(outside, nullptr);
    // The result is 0 here, where no incoming id was already on the page, and 1 in the merges
    // above, where one was.
    EXPECT_EQ(om.MergePage(page, incoming.get(), 2, TRUE), 0);
    const DWORD units = GetDialogBaseUnits();
    // The low word is the horizontal base unit and the high word the vertical one. With units of 8
    // by 16, for example, the corner at 10, 10 moves to 18, 26, so the new rectangle does not sit
    // exactly where it came in.
    EXPECT_EQ(inner->GetBounds()->left, 10 + LOWORD(units));
    EXPECT_EQ(inner->GetBounds()->top, 10 + HIWORD(units));
    EXPECT_EQ(outside->GetBounds()->left, 200);
    EXPECT_EQ(page->GetCount(), 3);
    // A merged annotation is add-pending even in the private notebook, unlike those that arrive
    // there with a page list.
    EXPECT_EQ(inner->m_addPending, 1);
  });
}

}  // namespace
