// Undo records of deletions against a stand-in object manager.
#include <gtest/gtest.h>

#include <memory>

#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/rectann.h"
#include "notebook/model/undo.h"
#include "tests/notebook/model/annottest.h"

namespace {

class UndoOm : public annottest::FakeOm {
 public:
  RWCollectable* OmFindObject(RWCollectable* p) override { return live ? p : nullptr; }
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
    CCPAGE* page = o->GetPage();
    if (!page->ReplaceAnnotation(o, n, nullptr)) return FALSE;
    delete o;
    return TRUE;
  }

  bool live = true;
  CCMEETING meeting;
  CCPAGE* inserted = nullptr;
  int insertedAt = -1;
  BOOL insertedPrivate = FALSE;
};

class Undo : public ::testing::Test {
 protected:
  void SetUp() override {
    om.meeting.Reset();
    previous = OmSetServices(&om);
    OmPageListNoticePending() = 0;
  }
  void TearDown() override {
    OmSetServices(previous);
    om.meeting.Clear(-1);
  }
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
  CCPAGE* blank = om.meeting.AddPageWithId(new CCPAGE(), id, nullptr);
  auto* kept = new CCPAGE();
  kept->AddAnnotation(new CCRECTANNOTATION(POINT{1, 1}, 0, 1, 0, 1, 13, 0), nullptr);
  kept->SetId(new CCOBJECTID(5, 6));
  kept->TakeIdOwnership();
  kept->m_removed = 1;
  CCUNDODELETEPAGE rec(nullptr, kept, 0, id, FALSE);
  ASSERT_EQ(rec.Undo(), 0);
  EXPECT_EQ(om.meeting.GetCount(), 1);
  EXPECT_EQ(om.meeting.GetCurrentPage(), kept);
  const CCOBJECTID probe(5, 6);  // the blank page's id went with it
  EXPECT_EQ(om.meeting.FindPage(&probe, 2), kept);
  EXPECT_EQ(kept->m_removed, 0);
  EXPECT_EQ(OmPageListNoticePending(), 1);
  static_cast<void>(blank);  // deleted by the replacement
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
  CCUNDODELETEANNOTATION rec(nullptr, pageId, standIn, kept, FALSE);
  ASSERT_EQ(rec.Undo(), 0);
  EXPECT_EQ(page->GetAt(0), kept);
  EXPECT_EQ(om.meeting.GetCurrentPage(), shown);

  // The page is gone: failure, the shown page stays.
  CCOBJECTID missing(3, 3);
  CCUNDODELETEANNOTATION gone(nullptr, &missing, kept, kept, FALSE);
  EXPECT_EQ(gone.Undo(), -1);
  EXPECT_EQ(om.meeting.GetCurrentPage(), shown);
  EXPECT_EQ(gone.GetMenuTextId(), 882);
}

}  // namespace
