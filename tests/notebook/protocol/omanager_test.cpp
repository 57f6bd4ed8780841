// The object manager on one PC: construction and destruction, new meeting
// and the modified test, the object store and the undo list, the waiting
// places, the clipboard object and the references to own objects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "notebook/link/cnf.h"
#include "notebook/model/annot.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cache.h"
#include "notebook/model/cblob.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omanager.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;
using namespace omtest;
namespace fs = std::filesystem;

namespace {

// Adds nothing to the one-PC fixture but gives these tests a suite name of their own.
class OmTest : public OnePcTest {};

// A callback for the registration attempts below, which look at the returned code and not at any
// event.
void noop(WORD, WORD, CNFVALUE) {}

TEST_F(OmTest, ConstructionRegistersWhatDestructionRemoves) {
  rig.a.Run([this] {
    // Counted while the object manager is registered, so after its destruction each list must be
    // exactly one shorter.
    const WORD counts[3] = {MmSuspendHandlers()->Count(), MmReleaseHandlers()->Count(), MmEmergencyHandlers()->Count()};
    CObjectManager& om = *rig.a.om();
    EXPECT_EQ(OmGetObjectManager(), &om);
    // Both subsystem numbers are taken by the running object manager, so a second registration is
    // refused.
    EXPECT_EQ(CnfRegisterSubsystem(2, &noop), CNF_BAD_SUBSYSTEM_ID);
    EXPECT_EQ(CnfRegisterSubsystem(6, &noop), CNF_BAD_SUBSYSTEM_ID);
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_EQ(om.ParticipantAt(0), rig.a.local());
    EXPECT_TRUE(rig.a.local()->IsArbitrator());
    EXPECT_TRUE(rig.a.local()->IsPresent());
    EXPECT_EQ(om.GetArbitrator(), rig.a.local());
    // Without a conference there is nobody to broadcast to, although the local participant is
    // already present and arbitrator.
    EXPECT_EQ(OmBroadcastListId(), kOmNoDestination);
    EXPECT_EQ(OmEmergencySaveSwitch(), 1);
    EXPECT_EQ(OmRunningFlag(), 1);
    EXPECT_EQ(om.GetArbitrationState(), 2);
    ASSERT_NE(om.GetConferenceFeatures(), nullptr);
    EXPECT_TRUE(rig.a.local()->GetFeatures()->HasFeature(4));
    EXPECT_NE(OmBlobCache(), nullptr);
    EXPECT_EQ(CLRUList::GetDefault(), OmLargeDisplayCache());
    EXPECT_EQ(OmLargeDisplayCache()->GetMinByteLimit(), 133120u);
    EXPECT_EQ(OmSmallDisplayCache()->GetItemThreshold(), 256u);
    const CCOBJECTID none;
    EXPECT_TRUE(OmNullObjectId()->isEqual(&none));
    // The reference om is dead from here on; the checks below go through free functions.
    rig.a.StopObjectManager();
    EXPECT_EQ(MmSuspendHandlers()->Count(), counts[0] - 1);
    EXPECT_EQ(MmReleaseHandlers()->Count(), counts[1] - 1);
    EXPECT_EQ(MmEmergencyHandlers()->Count(), counts[2] - 1);
    EXPECT_EQ(OmGetObjectManager(), nullptr);
    EXPECT_EQ(OmEmergencySaveSwitch(), 0);
    // The numbers can be registered again, which shows that the destructor gave them up. They are
    // then released so that nothing of this test stays registered.
    EXPECT_EQ(CnfRegisterSubsystem(2, &noop), CNF_OK);
    EXPECT_EQ(CnfRegisterSubsystem(6, &noop), CNF_OK);
    EXPECT_EQ(CnfUnregisterSubsystem(2), CNF_OK);
    EXPECT_EQ(CnfUnregisterSubsystem(6), CNF_OK);
  });
}

// The release handler runs between handlers of priorities 100 and 98: one
// at 100 spoils the large cache's limit, the object manager's at level 0
// puts it right, one at 98 sees it right.
TEST_F(OmTest, TheReleaseHandlerHasPriority99) {
  rig.a.Run([this] {
    // The handlers capture nothing, so the value that one of them sees is carried out through the
    // task's state.
    struct Seen {
      DWORD limit = 0;
    };
    auto spoil = [](UINT, std::uintptr_t, int) {
      OmLargeDisplayCache()->SetByteLimit(1);
      return 0;
    };
    auto look = [](UINT, std::uintptr_t, int) {
      kernel::TaskState<Seen>().limit = OmLargeDisplayCache()->GetByteLimit();
      return 0;
    };
    ASSERT_TRUE(MmAddHandler(100, spoil, 1, MmReleaseHandlers()));
    ASSERT_TRUE(MmAddHandler(98, look, 2, MmReleaseHandlers()));
    MmReleaseHandlers()->Run(0);
    // The first handler set the limit to 1. Had the object manager's handler run before it or
    // after the one at 98, that 1 would be seen here instead of at least 133120.
    EXPECT_GE(kernel::TaskState<Seen>().limit, 133120u);
    // The handlers were added with data 1 and 2 and are removed with 0, so zero need not equal the
    // registered data. They must go, because they would spoil the cache limit at any later
    // release.
    ASSERT_TRUE(MmRemoveHandler(MmReleaseHandlers(), spoil, 0));
    ASSERT_TRUE(MmRemoveHandler(MmReleaseHandlers(), look, 0));
    // Registered with the object manager as its data.
    const auto self = reinterpret_cast<std::uintptr_t>(rig.a.om());
    // The removal names the object manager's own address, and the handler is put back at once so
    // that the object manager finds it when it unregisters.
    EXPECT_TRUE(MmRemoveHandler(MmSuspendHandlers(), &CObjectManager::OnMemorySuspend, self));
    EXPECT_TRUE(MmAddHandler(kOmSuspendPriority, &CObjectManager::OnMemorySuspend, self, MmSuspendHandlers()));
  });
}

TEST_F(OmTest, TheBlobCacheOpensInTheBlobCacheDirFolder) {
  // Declared first, so it is destroyed last, after the object manager that keeps its swap file in
  // this folder has been stopped.
  const mdtest::TempDir win("omwin");
  const fs::path dir = win / "cache";
  fs::create_directories(dir);
  std::ofstream(win / "MDDATA.INI", std::ios::binary) << "[Debug]\r\nBlobCacheDir=" << dir.string() << "\r\n";
  std::string swap;
  {
    // The variable holds for this block alone. The object manager is restarted inside it because
    // the fixture's one was built before the folder and its INI file existed.
    const mdtest::EnvVar winDir("MDWINDIR", win.path().c_str());
    rig.a.StopObjectManager();
    rig.a.StartObjectManager();
    swap = rig.a.Run([] { return OmBlobCache()->GetSwapFileName(); });
  }
  // The swap file is not directly in the configured folder but one folder below it, hence two
  // steps up.
  EXPECT_EQ(fs::path(swap).parent_path().parent_path(), dir);
  // Stopped before the temporary folder goes out of scope, since the blob cache's file is in it.
  rig.a.StopObjectManager();
}

TEST_F(OmTest, ALeaveWithoutAJoinIsFatal) {
  Run([](CObjectManager&, NoticeWindow&) {
    // Nobody has joined in this test, so the left event has nothing to undo and is treated as a
    // fatal error, not ignored.
    EXPECT_EQ(FatalOf([] { OmLinkEventCallback(CNF_EVENT_LEFT, 0, 9); }), std::make_pair(std::string("omanager"), 636L));
  });
}

// ---------------------------------------------------------------- new meeting, modified test

TEST_F(OmTest, TheFirstNewMeetingAsksNothingAndHasOneBlankPage) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    EXPECT_EQ(om.CreateNewMeeting(), 1);
    // Posted notices reach the window when its queue is pumped, so this comes before the counting.
    n.Pump();
    EXPECT_EQ(n.Count(OM_NOTIFY, kOmCodeAskSave, false), 0);
    EXPECT_EQ(n.Count(OM_NOTIFY, kOmCodeNewMeeting, true), 1);
    EXPECT_GE(n.Count(OM_NOTIFY, kOmCodeTitle, false), 1);
    EXPECT_EQ(om.PageCount(FALSE), 1);
    // Each call's flag chooses the notebook: FALSE the public meeting, TRUE the private one, which
    // exists but starts without pages.
    EXPECT_EQ(om.PageCount(TRUE), 0);
    EXPECT_EQ(om.GetArbitratedPageCount(), 1);
    EXPECT_FALSE(om.GetMeeting(FALSE)->IsModified());
    EXPECT_TRUE(om.IsUntitled(FALSE));
    EXPECT_FALSE(om.GetMeetingState()->IsOpenOrMergePending());
    // The private notebook carries the public meeting's id.
    EXPECT_TRUE(om.GetMeeting(TRUE)->GetId()->isEqual(om.GetMeeting(FALSE)->GetId()));
  });
}

TEST_F(OmTest, ANewMeetingAsksToSaveAndCancelChangesNothing) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    // Copied by value, because a new meeting replaces the object that the pointer leads to.
    const CCOBJECTID before = *om.GetMeeting(FALSE)->GetId();
    LPARAM asked = 0;
    // The window's answer to the question is set here, and its parameter is kept to show that the
    // question was really asked.
    n.answers[kOmCodeAskSave] = [&asked](LPARAM l) -> LRESULT {
      asked = l;
      return kOmAnswerCancel;
    };
    n.Clear();
    // Cancelling is no failure: the result is 1, as for a new meeting that was made. The unchanged
    // id is what tells the two apart.
    EXPECT_EQ(om.CreateNewMeeting(), 1);
    EXPECT_EQ(asked, MAKELONG(801, 3));
    EXPECT_TRUE(om.GetMeeting(FALSE)->GetId()->isEqual(&before));
    EXPECT_FALSE(om.GetMeetingState()->IsOpenOrMergePending());
    // Another answer than cancel lets the change go on, so the meeting gets a new id and is back
    // to one page.
    n.answers[kOmCodeAskSave] = [](LPARAM) -> LRESULT { return 7; };
    EXPECT_EQ(om.CreateNewMeeting(), 1);
    EXPECT_FALSE(om.GetMeeting(FALSE)->GetId()->isEqual(&before));
    EXPECT_EQ(om.PageCount(FALSE), 1);
  });
}

TEST_F(OmTest, AnUntitledMeetingWithOneEmptyPageCountsAsUnchanged) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    CCMEETING* m = om.GetMeeting(FALSE);
    CCPAGE* page = m->GetCurrentPage();
    // Something added and removed again marks it modified.
    auto* placeholder = new CCANNOTATION();
    // The id is drawn from the page's dictionary and the one below from the meeting's page
    // dictionary, each from the place where the object is going to live.
    placeholder->SetObjectId(new CCOBJECTID(page->GetDictionary()));
    page->AddAnnotation(placeholder, nullptr);
    m->AddPageWithId(new CCPAGE(), new CCOBJECTID(m->GetPageDictionary()), nullptr);
    // RemovePage hands the page back to the caller, who has to delete it. The meeting is down to
    // one page again but stays marked as modified.
    delete m->RemovePage(m->GetPage(1), nullptr);
    m->GetPage(0);
    ASSERT_TRUE(m->IsModified());
    n.Clear();
    // A placeholder is no annotation.
    EXPECT_EQ(om.CountCurrentPageAnnotations(FALSE), 0);
    // This query also changes state: on finding one empty page in an untitled meeting it clears
    // the modified and changed marks and sends one title notice. Calling it is therefore not free
    // of effects.
    EXPECT_FALSE(om.IsMeetingModified(FALSE, FALSE));
    EXPECT_FALSE(m->IsModified());
    EXPECT_FALSE(m->IsChangedSinceId());
    EXPECT_EQ(n.Count(OM_NOTIFY, kOmCodeTitle, false), 1);
    // Two pages are a change.
    m->AddPageWithId(new CCPAGE(), new CCOBJECTID(m->GetPageDictionary()), nullptr);
    // The short cut for an empty meeting needs a single page; with two, the mark stands even
    // though both are blank.
    EXPECT_TRUE(om.IsMeetingModified(FALSE, TRUE));
    // Unchanged, with no OLE object open.
    m->ClearModified();
    // There are still two pages, so this answer comes from the cleared mark and not from the page
    // count.
    EXPECT_FALSE(om.IsMeetingModified(FALSE, TRUE));
  });
}

TEST_F(OmTest, DiscardingAMeetingLeavesNoneAndTheUntitledName) {
  Run([](CObjectManager& om, NoticeWindow&) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    om.DiscardMeeting(FALSE);
    // Discarding does not start a new meeting, so callers must be ready for a null meeting
    // afterwards.
    EXPECT_EQ(om.GetMeeting(FALSE), nullptr);
    EXPECT_EQ(std::string(om.GetFileName(FALSE).data()), "Untitled");
    EXPECT_EQ(OmEmergencySaveSwitch(), 1);
  });
}

TEST_F(OmTest, AnOperationDoneIsToldOnlyWhileACaptureWaits) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    // No capture waits yet, so this call must stay silent; the single notice found below belongs
    // to the second call.
    om.NotifyOperationDone();
    OmCapturePending() = 1;
    om.NotifyOperationDone();
    // Reset by hand, since the flag is not part of the object manager's own object.
    OmCapturePending() = 0;
    n.Pump();
    ASSERT_EQ(n.Of(OM_PRINTCAPTURE).size(), 1u);
    EXPECT_EQ(n.Of(OM_PRINTCAPTURE)[0].wParam, kOmCaptureDone);
    EXPECT_TRUE(n.Of(OM_PRINTCAPTURE)[0].posted);
  });
}

// ---------------------------------------------------------------- object store

CCANNOTATION* discarded(WORD inUse) {
  // Makes an annotation and gives it to the object store. The in-use count decides its fate at the
  // next purge: with 0 it is deleted, with 1 it stays. The returned pointer remains usable until
  // then.
  auto* a = new CCANNOTATION();
  // The cast picks the constructor that takes a dictionary, with none given.
  a->SetObjectId(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)));
  EXPECT_EQ(OmDiscardObject(a), a);
  a->m_inUse = inUse;
  a->m_removed = 1;
  return a;
}

TEST_F(OmTest, APurgedObjectIsNotFoundAgain) {
  Run([](CObjectManager&, NoticeWindow&) {
    CCANNOTATION* a = discarded(0);
    // Discarding twice must not store the object twice, or a purge would delete it twice. The call
    // still returns the object.
    EXPECT_EQ(OmDiscardObject(a), a);  // at most once
    EXPECT_EQ(OmObjectStoreCount(), 1u);
    // The result is the number of objects deleted by this purge.
    EXPECT_EQ(OmPurgeObjectStore(), 1);
    // The object is gone, so its address serves merely as a key to look up and is not followed.
    EXPECT_EQ(OmFindObject(a), nullptr);
    // One still held is taken back and belongs to the caller again.
    CCANNOTATION* b = discarded(1);
    EXPECT_EQ(OmPurgeObjectStore(), 0);
    // Finding an object also takes it out of the store: the count drops to 0, and the caller has
    // to delete it.
    EXPECT_EQ(OmFindObject(b), b);
    EXPECT_EQ(OmObjectStoreCount(), 0u);
    delete b;
    EXPECT_EQ(OmDiscardObject(nullptr), nullptr);
  });
}

TEST_F(OmTest, AnAnnotationAnUndoActionKeepsSurvivesUntilTheListIsEmptied) {
  Run([](CObjectManager& om, NoticeWindow&) {
    CCANNOTATION* a = discarded(1);
    CCOBJECTID pageId(1, 2);
    // The action refers to the annotation and relies on the in-use count of 1 to keep it in the
    // store. Emptying the undo list releases that hold, and the next purge then deletes the
    // annotation.
    om.AddUndoAction(new CCUNDODELETEANNOTATION(&om, &pageId, a, a, FALSE));
    EXPECT_EQ(OmPurgeObjectStore(), 0);
    EXPECT_EQ(OmPurgeObjectStore(), 0);
    EXPECT_TRUE(OmObjectStoreHolds(a));
    om.ClearUndoList();
    EXPECT_EQ(OmPurgeObjectStore(), 1);
  });
}

TEST_F(OmTest, BlobsInTheStoreGoWithTheNextPurge) {
  Run([](CObjectManager&, NoticeWindow&) {
    // Neither the in-use count nor the removed mark is set for a blob; it goes at the first purge.
    auto* blob = new CCCACHABLEBLOB();
    EXPECT_EQ(OmDiscardObject(blob), blob);
    auto* other = new CCOSTATE();  // neither annotation, page nor blob: stays
    EXPECT_EQ(OmDiscardObject(other), other);
    // One deleted object: the blob. The other one is still in the store and must not be deleted by
    // the test.
    EXPECT_EQ(OmPurgeObjectStore(), 1);
    EXPECT_TRUE(OmObjectStoreHolds(other));
    // the store deletes the rest with the object manager
  });
}

// ---------------------------------------------------------------- undo list

struct UndoLog {
  // Undone steps and page-insert notices share this list, the latter as 1000 plus the position, so
  // that their order relative to each other can be checked.
  std::vector<int> undone;
  std::vector<int> released;
};
// Kept in the task's state and not in the test, so each test that reads it empties it first.
UndoLog& TheUndoLog() { return kernel::TaskState<UndoLog>(); }

// The number n marks the action everywhere: it is logged, returned by Undo, added to 800 for the
// menu text and matched against the time part of an id.
class CTestUndo : public CCUNDOACTION {
 public:
  CTestUndo(int n, WORD state) : m_n(n), m_state(state) {}
  std::int16_t Undo() override {
    TheUndoLog().undone.push_back(m_n);
    return static_cast<std::int16_t>(m_n);
  }
  int GetMenuTextId() const override { return 800 + m_n; }
  void ReleaseObject() override { TheUndoLog().released.push_back(m_n); }
  BOOL MatchesId(const CCOBJECTID* p) const override { return p != nullptr && p->GetTime() == static_cast<DWORD>(m_n); }
  void OnPageInserted(CCPAGE*, int nPos, BOOL) override { TheUndoLog().undone.push_back(1000 + nPos); }
  WORD GetObjectState() const override { return m_state; }

 private:
  int m_n;
  WORD m_state;
};

TEST_F(OmTest, OneUndoReversesEverythingRecordedLaterFirst) {
  Run([](CObjectManager& om, NoticeWindow&) {
    TheUndoLog() = {};
    // The kind for an empty list; Undo on it does nothing and returns 0.
    EXPECT_EQ(om.GetUndoKind(), -2);
    EXPECT_EQ(om.Undo(), 0);
    om.BeginUndoRecord();
    EXPECT_EQ(om.IsUndoRecording(), 1);
    om.AddUndoAction(new CTestUndo(1, 1));
    om.AddUndoAction(new CTestUndo(2, 1));
    om.EndUndoRecord();
    // The menu shows the text of the newest action, 800 + 2.
    EXPECT_EQ(om.GetUndoKind(), 802);
    CCOBJECTID one(1, 0);
    EXPECT_NE(om.FindUndoAction(&one), nullptr);
    // Both actions hear of the inserted page, without being taken off the list, so 1004 is logged
    // twice before the undo.
    om.NotifyUndoPageInserted(nullptr, 4, FALSE);
    // Action 2 runs first and action 1 last, so the result is 1 and not 2.
    EXPECT_EQ(om.Undo(), 1);  // the result of the last one run
    EXPECT_EQ(TheUndoLog().undone, (std::vector<int>{1004, 1004, 2, 1}));
    EXPECT_EQ(om.UndoCount(), 0u);
  });
}

TEST_F(OmTest, AnActionOfObjectStateZeroEmptiesTheListFirst) {
  Run([](CObjectManager& om, NoticeWindow&) {
    TheUndoLog() = {};
    om.AddUndoAction(new CTestUndo(1, 1));
    om.AddUndoAction(new CTestUndo(2, 0));
    // Action 1 was released when action 2, with state 0, came in, so the list holds action 2
    // alone.
    EXPECT_EQ(om.UndoCount(), 1u);
    EXPECT_EQ(TheUndoLog().released, std::vector<int>{1});
    // Starting a record also lets go of what the list still held, here action 2.
    om.BeginUndoRecord();
    EXPECT_EQ(TheUndoLog().released, (std::vector<int>{1, 2}));
  });
}

// ---------------------------------------------------------------- waiting places

// Parks itself in the deferred list while the test says so.
int deferringStep(CTestOmMessage& m) {
  CObjectManager* om = m.GetObjectManager();
  if (m.m_value != 0) {
    --m.m_value;
    // The result of the deferral is passed on as the step's result, so a successful one is not
    // taken for a failed step.
    return om->DeferMessage(&m);
  }
  m.SetPhase(kMsgFinished);
  return 1;
}

TEST_F(OmTest, TheDeferredList) {
  Run([](CObjectManager& om, NoticeWindow&) {
    TheOmStep() = deferringStep;
    auto* m = new CTestOmMessage(&om, 1);
    EXPECT_TRUE(om.DeferMessage(m));
    // Deferring a message that is already in the list succeeds and adds no second entry; otherwise
    // it would be run and deleted twice.
    EXPECT_TRUE(om.DeferMessage(m));
    EXPECT_EQ(om.DeferredCount(), 1u);
    EXPECT_TRUE(m->IsQueued());
    // An edit pending holds everything back.
    om.GetMeetingState()->SetDeletePending(1);
    om.RunPendingMessages();
    // The message was left untouched: while the delete is pending with value 1 no step runs, and
    // setting 2 lets the list run again.
    EXPECT_TRUE(TheCounters().steps.empty());
    om.GetMeetingState()->SetDeletePending(2);
    // Queued again: it stays.
    om.RunPendingMessages();
    // The step ran, counted m_value down to 0 and deferred itself, so the entry stays although it
    // was processed.
    EXPECT_EQ(om.DeferredCount(), 1u);
    // Completed: it leaves.
    om.RunPendingMessages();
    EXPECT_EQ(om.DeferredCount(), 0u);
    // Two steps for three calls of RunPendingMessages, the first of which was held back.
    EXPECT_EQ(TheCounters().steps, (std::vector<int>{0, 0}));
    EXPECT_EQ(TheCounters().live, 0);
  });
}

// A deferred message that parks itself in another place leaves the
// deferred list: it waits in one place at a time.
TEST_F(OmTest, ADeferredMessageMovingToAnotherPlaceLeavesTheDeferredList) {
  Run([](CObjectManager& om, NoticeWindow&) {
    TheOmStep() = [](CTestOmMessage& m) { return m.GetObjectManager()->AppendToIndexWaitList(&m); };
    om.DeferMessage(new CTestOmMessage(&om));
    om.RunPendingMessages();
    EXPECT_EQ(om.DeferredCount(), 0u);
    EXPECT_EQ(om.IndexWaitCount(), 1u);
    // Still one object, now owned by the index wait list alone. Left in both lists, it would be
    // deleted twice.
    EXPECT_EQ(TheCounters().live, 1);  // deleted once, with the object manager
  });
}

// A step that runs the deferred list again does not run itself twice.
TEST_F(OmTest, ARunFromInsideARunComesAfterIt) {
  Run([](CObjectManager& om, NoticeWindow&) {
    TheOmStep() = [](CTestOmMessage& m) {
      // Each step starts another run while its own message is still in the list. The inner run
      // must neither enter that message again nor lose the other one: two messages give two steps.
      m.GetObjectManager()->RunPendingMessages();
      m.SetPhase(kMsgFinished);
      return 1;
    };
    om.DeferMessage(new CTestOmMessage(&om));
    om.DeferMessage(new CTestOmMessage(&om));
    om.RunPendingMessages();
    EXPECT_EQ(TheCounters().steps.size(), 2u);
    EXPECT_EQ(om.DeferredCount(), 0u);
  });
}

TEST_F(OmTest, TheIdleWaitListWaitsForTheConferenceRecord) {
  Run([](CObjectManager& om, NoticeWindow&) {
    auto* m = new CTestOmMessage(&om);
    // The test sets the queued mark itself before using the idle list, whereas DeferMessage sets
    // it on its own.
    m->SetQueued();
    ASSERT_TRUE(om.AppendToIdleWaitList(m));
    // The idle list is held back by the conference state, the deferred list by the meeting state.
    // As there, 1 holds and 2 lets go.
    om.GetConferenceState()->SetMergePending(1);
    om.RunIdleWaitList();
    EXPECT_EQ(om.IdleWaitCount(), 1u);
    om.GetConferenceState()->SetMergePending(2);
    om.RunIdleWaitList();
    EXPECT_EQ(om.IdleWaitCount(), 0u);
    EXPECT_EQ(TheCounters().steps, std::vector<int>{0});
  });
}

TEST_F(OmTest, TheIndexWaitListRunsWithTheLocalIndex) {
  Run([](CObjectManager& om, NoticeWindow&) {
    // Collects the sender index that each message has at the moment it runs.
    std::vector<int> senders;
    TheOmStep() = [&senders](CTestOmMessage& m) {
      senders.push_back(m.GetSenderIndex());
      m.SetPhase(kMsgFinished);
      return 1;
    };
    for (DWORD dest : {5u, 6u, 7u}) {
      auto* m = new CTestOmMessage(&om);
      m->SetDestination(dest);
      om.AppendToIndexWaitList(m);
    }
    // The messages were queued before this index was set, so the 3 has to be written into them
    // when they are released, not when they are queued.
    om.SetLocalParticipantIndex(3);
    // Runs the messages for one destination and returns how many there were. Asking again gives 0,
    // and those for 5 and 7 keep waiting.
    EXPECT_EQ(om.ReleaseIndexWaitListFor(6), 1);
    EXPECT_EQ(om.ReleaseIndexWaitListFor(6), 0);
    EXPECT_EQ(om.IndexWaitCount(), 2u);
    // Releases the remaining two, which carry the same local index.
    om.ReleaseIndexWaitList();
    EXPECT_EQ(om.IndexWaitCount(), 0u);
    EXPECT_EQ(senders, (std::vector<int>{3, 3, 3}));
  });
}

// What still waits when the object manager goes is deleted with it.
TEST_F(OmTest, WaitingMessagesGoWithTheObjectManager) {
  rig.a.Run([this] {
    // Cleared so that the live count below covers just the four messages made here, one in each
    // waiting place.
    TheCounters() = {};
    CObjectManager& om = *rig.a.om();
    om.DeferMessage(new CTestOmMessage(&om));
    om.AppendToIndexWaitList(new CTestOmMessage(&om));
    om.AppendToArbitratorWaitList(new CTestOmMessage(&om));
    auto* idle = new CTestOmMessage(&om);
    idle->SetQueued();
    om.AppendToIdleWaitList(idle);
    EXPECT_EQ(TheCounters().live, 4);
    // Ends the object manager, which owns the waiting messages; om must not be used after this.
    rig.a.StopObjectManager();
    EXPECT_EQ(TheCounters().live, 0);
  });
}

// ---------------------------------------------------------------- clipboard, references

TEST_F(OmTest, TheClipboardObject) {
  Run([](CObjectManager& om, NoticeWindow&) {
    RWHashDictionary* clip = om.GetIdDictionary(2);
    ASSERT_NE(clip, nullptr);
    // Number 0 stands for the public meeting's dictionary, which exists once there is a meeting; 2
    // is there from the start, and an unknown number gives null.
    EXPECT_EQ(om.GetIdDictionary(0), nullptr);  // no public meeting yet
    EXPECT_EQ(om.GetIdDictionary(3), nullptr);
    CCPAGE page;
    CCOBJECTID pageId(4, 5);
    // The id lives on the stack and the page is not told to own it, so the page must not delete
    // it.
    page.SetId(&pageId);
    EXPECT_EQ(om.SetClipboardObject(&page), &page);
    // A page keeps its id on the clipboard. An annotation, in contrast, is given a new one, as
    // checked below.
    EXPECT_EQ(page.GetId(), &pageId);
    auto ann = std::make_unique<CCANNOTATION>();
    ann->SetObjectId(new CCOBJECTID(3, 3));
    EXPECT_EQ(om.SetClipboardObject(ann.get()), ann.get());
    // A separate object with the same value, since the annotation's own id is exchanged by the
    // call.
    const CCOBJECTID old(3, 3);
    EXPECT_FALSE(ann->GetObjectId()->isEqual(&old));
    EXPECT_EQ(ann->m_onClipboard, 1);
    EXPECT_EQ(om.GetClipboardObject(), ann.get());
    auto next = std::make_unique<CCANNOTATION>();
    om.SetClipboardObject(next.get());
    // The object replaced on the clipboard loses its mark but is not deleted; the test still owns
    // it.
    EXPECT_EQ(ann->m_onClipboard, 0);
    EXPECT_EQ(om.SetClipboardObject(nullptr), nullptr);
    EXPECT_EQ(next->m_onClipboard, 0);
    EXPECT_EQ(om.GetClipboardObject(), nullptr);
  });
}

TEST_F(OmTest, ReferencesToOwnObjectsAreNeverReusedAndDieWithTheObject) {
  Run([](CObjectManager& om, NoticeWindow&) {
    // Owned by the object store with no hold on it, so the purge below deletes it while a
    // reference is still registered.
    CCANNOTATION* a = discarded(0);
    const DWORD r1 = om.RegisterObjectRef(a);
    const DWORD r2 = om.RegisterObjectRef(a);
    EXPECT_NE(r1, 0u);
    // Each registration gets a number of its own, even for the same object, so one holder's
    // release does not end another's reference.
    EXPECT_NE(r1, r2);
    EXPECT_EQ(om.ResolveObjectRef(r1), a);
    om.ReleaseObjectRef(r1);
    EXPECT_EQ(om.ResolveObjectRef(r1), nullptr);
    EXPECT_EQ(om.ResolveObjectRef(r2), a);
    EXPECT_EQ(OmPurgeObjectStore(), 1);
    // The object's deletion ends the references left to it, so a late lookup gives null and not a
    // dangling pointer.
    EXPECT_EQ(om.ResolveObjectRef(r2), nullptr);
    auto b = std::make_unique<CCANNOTATION>();
    // Numbers keep rising. The new annotation may get the old one's address, but the old number
    // will not lead to it.
    EXPECT_GT(om.RegisterObjectRef(b.get()), r2);
    // Zero is kept for no object, in both directions, and so is never given out for a real one.
    EXPECT_EQ(om.RegisterObjectRef(nullptr), 0u);
    EXPECT_EQ(om.ResolveObjectRef(0), nullptr);
  });
}

// ---------------------------------------------------------------- pages

TEST_F(OmTest, PageQueriesAndTheLocalPosition) {
  Run([this](CObjectManager& om, NoticeWindow&) {
    // Without a meeting the queries answer with null, -1 or 0 and do not fail, so callers can ask
    // at any time.
    EXPECT_EQ(om.CurrentPublicPage(), nullptr);
    EXPECT_EQ(om.CurrentPageIndex(FALSE), -1);
    EXPECT_EQ(om.PageCount(TRUE), 0);
    EXPECT_EQ(OmCountAnnotations(nullptr), 0);
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    CCPAGE* page = om.CurrentPublicPage();
    ASSERT_NE(page, nullptr);
    // The pointers are equal: the query gives the page's own id and no copy.
    EXPECT_EQ(om.CurrentPageId(FALSE), page->GetId());
    EXPECT_EQ(om.PageIndex(page, FALSE), 0);
    // The page is in the public meeting, so a search in the private notebook does not find it.
    EXPECT_EQ(om.PageIndex(page, TRUE), -1);
    auto* drawn = new CCANNOTATION();
    drawn->SetObjectId(new CCOBJECTID(page->GetDictionary()));
    page->AddAnnotation(drawn, nullptr);
    EXPECT_EQ(OmCountAnnotations(page), 0);  // a plain placeholder
    // Steps 1-3: stored, and outside a conference nothing else.
    EXPECT_EQ(om.SetLocalPageIndex(4, 1), 0);
    // The index is stored as given, although the meeting has a single page: 4 is not checked
    // against the page count.
    EXPECT_EQ(rig.a.local()->GetCurrentPage(), 4);
    EXPECT_EQ(om.SetLocalPageIndex(4, 1), 0);
  });
}

TEST_F(OmTest, TheModelsSeamAnswersFromTheObjectManager) {
  Run([](CObjectManager& om, NoticeWindow& n) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    // The model reaches the object manager through this interface, so each answer is compared with
    // the object manager's own.
    COmServices* s = OmGetServices();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetMainWindow(), n.hwnd());
    EXPECT_EQ(s->GetMeeting(FALSE), om.GetMeeting(FALSE));
    EXPECT_EQ(s->CurrentPublicPage(), om.CurrentPublicPage());
    EXPECT_EQ(s->GetIdDictionary(0), om.GetMeeting(FALSE)->GetBlobDictionary());
    // No window shows the page here, and the answer is null.
    EXPECT_EQ(s->GetPageWindow(om.CurrentPublicPage()), nullptr);
    // A PC on its own is its own arbitrator, so this flag does not tell whether a conference is
    // running.
    EXPECT_TRUE(s->IsLocalArbitrator());
    EXPECT_FALSE(s->IsInConference());
  });
}

}  // namespace
