// Undo records of deletions against a stand-in object manager.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/rectann.h"
#include "notebook/model/undo.h"
#include "platform/user/message.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/noticetest.h"

namespace {

class UndoOm : public annottest::FakeOm {
 public:
  RWCollectable* OmFindObject(RWCollectable* p) override { return live ? p : nullptr; }
  // Records what is handed back; the test keeps owning it.
  RWCollectable* OmDiscardObject(RWCollectable* p) override {
    discarded.push_back(p);
    return p;
  }
  CCMEETING* GetMeeting(BOOL) override { return &meeting; }
  BOOL InsertPage(CCPAGE* p, CCOBJECTID*, BOOL bPrivate, CCOBJECTID*, int nPos) override {
    inserted = p;
    insertedAt = nPos;
    insertedPrivate = bPrivate;
    return TRUE;
  }
  CCPAGE* CurrentPublicPage() override { return meeting.GetCurrentPage(); }
  CCPAGE* GoToPageById(CCOBJECTID* pId, int, BOOL) override { return meeting.FindPage(pId, 1); }
  CCPAGE* GoToPage(CCPAGE* p, int, BOOL) override { return meeting.GoToPage(p) ? p : nullptr; }
  BOOL ReplaceAnnotation(CCANNOTATION* o, CCANNOTATION* n, BOOL) override {
    if (refuseReplace) return FALSE;
    CCPAGE* page = o->GetPage();
    if (!page->ReplaceAnnotation(o, n, nullptr)) return FALSE;
    delete o;
    return TRUE;
  }

  HWND GetMainWindow() override { return main; }
  BOOL IsInConference() override { return inConference; }
  // Stands for building the replace-page message and running it: the
  // message owns the list it is given.
  int ExecuteReplacePageMessage(RWCollection* pPages, int nPos, const CCOBJECTID* pPageId) override {
    std::unique_ptr<RWCollection> owned(pPages);
    replaced.clear();
    owned->apply([](RWCollectable* p, void* d) { static_cast<std::vector<RWCollectable*>*>(d)->push_back(p); },
                 &replaced);
    replacedAt = nPos;
    replacedId = pPageId;
    return messageResult;
  }

  bool live = true;
  bool refuseReplace = false;
  CCMEETING meeting;
  CCPAGE* inserted = nullptr;
  int insertedAt = -1;
  BOOL insertedPrivate = FALSE;
  HWND main = nullptr;
  BOOL inConference = FALSE;
  int messageResult = 1;
  std::vector<RWCollectable*> replaced;
  std::vector<RWCollectable*> discarded;
  int replacedAt = -1;
  const CCOBJECTID* replacedId = nullptr;
};

class Undo : public ::testing::Test {
 protected:
  void SetUp() override {
    om.main = main.hwnd();
    om.meeting.Reset();
    previous = OmSetServices(&om);
    OmPageListNoticePending() = 0;
  }
  void TearDown() override {
    pump();
    OmSetServices(previous);
    om.meeting.Clear(-1);
  }
  // Delivers what was posted; returns the codes received so far.
  std::vector<WPARAM> pump() { return main.Pump(); }
  std::vector<modeltest::Notice>& notices() { return main.notices; }
  // Public pages 0 .. n-2 and, last, the blank page that stands in for a
  // deleted one, with the id blankId.
  CCPAGE* meetingWithBlankLast(int n, CCOBJECTID* blankId) {
    for (int i = 0; i < n - 1; ++i)
      om.meeting.AddPageWithId(new CCPAGE(), new CCOBJECTID(50u + i, 1), nullptr);
    CCPAGE* blank = om.meeting.AddPageWithId(new CCPAGE(), blankId, nullptr);
    om.meeting.ClearModified();
    pump();
    notices().clear();
    return blank;
  }
  // A deleted page with one selected annotation and the id (5, 6).
  static CCPAGE* deletedPage() {
    auto* kept = new CCPAGE();
    CCANNOTATION* a = kept->AddAnnotation(new CCRECTANNOTATION(POINT{1, 1}, 0, 1, 0, 1, 13, 0), nullptr);
    a->SetStateFlags(kAnnNew);
    kept->SetId(new CCOBJECTID(5, 6));
    kept->TakeIdOwnership();
    kept->m_removed = 1;
    return kept;
  }
  modeltest::NoticeWindow main{"UndoTestMain"};
  UndoOm om;
  COmServices* previous = nullptr;
};

TEST_F(Undo, PagePositionFollowsInsertionsAndRemovalsOfTheSameNotebook) {
  CCPAGE page, other;
  CCUNDODELETEPAGE rec(nullptr, &page, 3, nullptr, FALSE);
  rec.OnPageInserted(&other, 1, FALSE);
  rec.OnPageRemoved(&other, 0, FALSE);
  EXPECT_EQ(rec.GetPosition(), 3);
  rec.OnPageInserted(&other, 0, TRUE);  // the other notebook
  rec.OnPageInserted(&page, 0, FALSE);  // the kept page itself
  rec.OnPageRemoved(&other, 3, FALSE);  // not before the kept position
  EXPECT_EQ(rec.GetPosition(), 3);
  rec.OnPageInserted(&other, 3, FALSE);
  EXPECT_EQ(rec.GetPosition(), 4);
  EXPECT_EQ(rec.GetMenuTextId(), 884);
  rec.ReleaseObject();
  EXPECT_EQ(page.m_inUse, 0);
}

TEST_F(Undo, PublicPageReplacesTheBlankPageOutsideAConference) {
  auto* id = new CCOBJECTID(5, 6);
  CCPAGE* blank = meetingWithBlankLast(1, id);
  CCPAGE* kept = deletedPage();
  CCUNDODELETEPAGE rec(nullptr, kept, 0, id, FALSE);
  ASSERT_EQ(rec.Undo(), 0);
  EXPECT_EQ(om.meeting.GetCount(), 1);
  EXPECT_EQ(om.meeting.GetCurrentPage(), kept);
  const CCOBJECTID probe(5, 6);  // the blank page's id went with it
  EXPECT_EQ(om.meeting.FindPage(&probe, 2), kept);
  EXPECT_EQ(kept->m_removed, 0);
  EXPECT_EQ(kept->GetAt(0)->GetStateFlags(), 0);
  // 16 is sent while the blank page still stands, 21 as the meeting becomes
  // modified; 33 and the page-list notice are posted.
  EXPECT_EQ(pump(), (std::vector<WPARAM>{kOmNotifyPage, kOmNotifyTitle, kOmNotifyPageReplaced, kOmNotifyPageList}));
  const OmNotifyRecord& out = notices()[0].record;
  EXPECT_EQ(out.pPage, blank);  // deleted by the replacement: compared only
  EXPECT_EQ(out.pAnnotation, nullptr);
  const OmNotifyRecord& in = notices()[2].record;
  EXPECT_EQ(in.pPage, kept);
  EXPECT_EQ(in.pAnnotation, nullptr);
  EXPECT_EQ(in.nPane, 0);
}

// In a conference the kept page goes to the replace-page message alone: the
// message replaces the blank page at every PC, so nothing changes here and
// nothing is announced before it runs.
TEST_F(Undo, InAConferenceTheBlankPageIsReplacedOnlyThroughTheMessage) {
  struct Case {
    int messageResult;
    int undoResult;
  };
  for (const Case c : {Case{1, 0}, Case{0, -1}}) {
    SCOPED_TRACE(c.messageResult);
    om.meeting.Clear(-1);
    om.meeting.Reset();
    CCPAGE* blank = meetingWithBlankLast(4, new CCOBJECTID(5, 6));
    std::unique_ptr<CCPAGE> kept(deletedPage());
    om.inConference = TRUE;
    om.messageResult = c.messageResult;
    const CCOBJECTID blankId(5, 6);
    CCUNDODELETEPAGE rec(nullptr, kept.get(), 2, &blankId, FALSE);
    CCPAGE other;
    rec.OnPageInserted(&other, 0, FALSE);  // 3
    rec.OnPageRemoved(&other, 3, FALSE);   // not before it: 3
    rec.OnPageInserted(&other, 0, TRUE);   // the private notebook: 3

    EXPECT_EQ(rec.Undo(), c.undoResult);
    EXPECT_EQ(om.replaced, std::vector<RWCollectable*>{kept.get()});
    EXPECT_EQ(om.replacedAt, 3);
    EXPECT_EQ(om.replacedId, rec.GetPageId());
    EXPECT_EQ(om.inserted, nullptr);
    EXPECT_EQ(om.meeting.GetCount(), 4);
    EXPECT_EQ(om.meeting.FindPage(&blankId, 2), blank);
    EXPECT_FALSE(om.meeting.IsModified());
    // A refused message leaves the page to the store, which frees it.
    const bool failed = c.undoResult != 0;
    EXPECT_EQ(kept->m_removed, failed ? 1 : 0);
    EXPECT_EQ(kept->m_inUse, failed ? 0 : 1);
    EXPECT_EQ(om.discarded, failed ? std::vector<RWCollectable*>{kept.get()} : std::vector<RWCollectable*>{});
    om.discarded.clear();
    EXPECT_EQ(kept->GetAt(0)->GetStateFlags(), 0);
    EXPECT_EQ(pump(), std::vector<WPARAM>{});
    EXPECT_EQ(OmPageListNoticePending(), 0);
  }
}

// The other participant drew on the blank page meanwhile: the kept page is
// inserted anew (through the add-page message of the object manager).
TEST_F(Undo, InAConferenceADrawnOnBlankPageMakesTheKeptPageNew) {
  CCPAGE* blank = meetingWithBlankLast(2, new CCOBJECTID(5, 6));
  blank->AddAnnotation(new CCRECTANNOTATION(POINT{2, 2}, 1, 1, 0, 1, 13, 0), nullptr);
  std::unique_ptr<CCPAGE> kept(deletedPage());
  om.inConference = TRUE;
  const CCOBJECTID blankId(5, 6);
  CCUNDODELETEPAGE rec(nullptr, kept.get(), 1, &blankId, FALSE);
  ASSERT_EQ(rec.Undo(), 0);
  EXPECT_TRUE(om.replaced.empty());
  EXPECT_EQ(om.inserted, kept.get());
  EXPECT_EQ(om.insertedAt, 1);
  EXPECT_FALSE(om.insertedPrivate);
  EXPECT_EQ(pump(), std::vector<WPARAM>{kOmNotifyPageList});
}

TEST_F(Undo, PageGoesBackThroughInsertPageOrFails) {
  CCPAGE page;
  CCUNDODELETEPAGE priv(nullptr, &page, 2, nullptr, TRUE);
  ASSERT_EQ(priv.Undo(), 0);
  EXPECT_EQ(om.inserted, &page);
  EXPECT_EQ(om.insertedAt, 2);
  EXPECT_TRUE(om.insertedPrivate);
  om.live = false;
  EXPECT_EQ(priv.Undo(), -1);
}

TEST_F(Undo, AnnotationReplacesItsStandInAndTheShownPageComesBack) {
  CCPAGE* shown = om.meeting.AddPageWithId(new CCPAGE(), new CCOBJECTID(1, 1), nullptr);
  auto* pageId = new CCOBJECTID(2, 2);
  CCPAGE* page = om.meeting.InsertPageWithId(new CCPAGE(), -1, pageId, nullptr);
  auto* standIn = new CCRECTANNOTATION(POINT{0, 0}, 0, 1, 0, 1, 13, 0);
  standIn->SetObjectId(new CCOBJECTID(9, 9));
  page->AddAnnotation(standIn, nullptr);
  auto* kept = new CCRECTANNOTATION(POINT{4, 4}, 0, 1, 0, 1, 13, 0);
  kept->SetObjectId(new CCOBJECTID(9, 9));
  om.meeting.GoToPage(shown);
  notices().clear();
  CCUNDODELETEANNOTATION rec(nullptr, pageId, standIn, kept, FALSE);
  ASSERT_EQ(rec.Undo(), 0);
  EXPECT_EQ(page->GetAt(0), kept);
  EXPECT_EQ(om.meeting.GetCurrentPage(), shown);

  // A private record: the same, with the private pane in the notice.
  auto* again = new CCRECTANNOTATION(POINT{6, 6}, 0, 1, 0, 1, 13, 0);
  again->SetObjectId(new CCOBJECTID(9, 9));
  CCUNDODELETEANNOTATION priv(nullptr, pageId, kept, again, TRUE);
  ASSERT_EQ(priv.Undo(), 0);
  EXPECT_EQ(page->GetAt(0), again);
  ASSERT_EQ(pump(), (std::vector<WPARAM>{kOmNotifyAnnotation, kOmNotifyAnnotation}));
  for (int pane : {0, 1}) {
    const OmNotifyRecord& r = notices()[static_cast<std::size_t>(pane)].record;
    EXPECT_EQ(r.pPage, page);
    EXPECT_EQ(r.pAnnotation, pane == 0 ? static_cast<CCANNOTATION*>(kept) : again);
    EXPECT_EQ(r.nPane, pane);
  }
  notices().clear();
  om.meeting.GoToPage(shown);  // the double has no private notebook to go back to

  // The page is gone: failure, the shown page stays.
  CCOBJECTID missing(3, 3);
  CCUNDODELETEANNOTATION gone(nullptr, &missing, again, again, FALSE);
  EXPECT_EQ(gone.Undo(), -1);
  EXPECT_EQ(om.meeting.GetCurrentPage(), shown);
  EXPECT_EQ(gone.GetMenuTextId(), 882);
}

// An annotation undo whose replacement is refused leaves the annotation to
// the store: it left the store as the undo began.
TEST_F(Undo, ARefusedAnnotationUndoHandsTheAnnotationBackToTheStore) {
  auto* pageId = new CCOBJECTID(2, 2);
  CCPAGE* page = om.meeting.InsertPageWithId(new CCPAGE(), -1, pageId, nullptr);
  auto* standIn = new CCRECTANNOTATION(POINT{0, 0}, 0, 1, 0, 1, 13, 0);
  standIn->SetObjectId(new CCOBJECTID(9, 9));
  page->AddAnnotation(standIn, nullptr);
  auto kept = std::make_unique<CCRECTANNOTATION>(POINT{4, 4}, 0, 1, 0, 1, 13, 0);
  kept->SetObjectId(new CCOBJECTID(9, 9));
  kept->m_removed = 1;
  om.refuseReplace = true;
  CCUNDODELETEANNOTATION rec(nullptr, pageId, standIn, kept.get(), FALSE);
  EXPECT_EQ(rec.Undo(), -1);
  EXPECT_EQ(page->GetAt(0), standIn);
  EXPECT_EQ(om.discarded, std::vector<RWCollectable*>{kept.get()});
  EXPECT_EQ(kept->m_inUse, 0);
  EXPECT_EQ(kept->m_removed, 1);
}

}  // namespace
