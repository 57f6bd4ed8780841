/*
 * Holds the lifetime of the task's object manager, the link callbacks that feed it and the
 * operations that replace whole meetings. The constructor enters itself in the task's state before
 * it registers the callbacks, because they find the object only through that state; the destructor
 * takes it out last. Participant events adjust the joined count and the conference flags, while
 * data on subsystem 6 is rebuilt into a message and handed to the object manager. The document
 * model calls back through the nested Services adapter. Operations that reset or swap a meeting
 * share an order: undo list, object store, then the meeting and its name.
 */
#include "notebook/protocol/omanager.h"
#include "notebook/model/oannotat.h"

#include <cstdio>
#include <utility>

#include "notebook/base/apperror.h"
#include "notebook/base/cfeature.h"
#include "notebook/base/memmgr.h"
#include "notebook/link/cnf.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/fannotat.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omstate_impl.h"
#include "notebook/protocol/zarbi.h"
#include "notebook/protocol/znewmtg.h"
#include "notebook/protocol/zreppage.h"
#include "notebook/protocol/zsndblob.h"
#include "notebook/protocol/zxfraddb.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcstring.h"
#include "platform/user/message.h"

namespace {

// Display caches: percentage of free memory above a threshold, item count,
// minimum byte limit, item threshold.
constexpr WORD kLargePercent = 30;
// 512 KB of free memory for the large cache, where the small cache has its threshold at 1 MB.
constexpr DWORD kLargeFreeThreshold = 0x00080000;
// 130 KB (130 * 1024). The constructor passes it for two arguments in a row, as it does with the
// small cache's 8 KB.
constexpr DWORD kLargeMinimum = 133120;
constexpr DWORD kLargeItem = 4096;
constexpr WORD kSmallPercent = 5;
constexpr DWORD kSmallFreeThreshold = 0x00100000;
constexpr DWORD kSmallMinimum = 8192;
constexpr DWORD kSmallItem = 256;
constexpr WORD kCacheItems = 128;
constexpr std::size_t kTransferBuckets = 32;
constexpr std::size_t kClipboardBuckets = 32;
constexpr std::size_t kParticipantCapacity = 8;
constexpr UINT kIdsUntitled = 998;
constexpr UINT kIdsAskSave = 801;
constexpr LPARAM kAskSaveStyle = 3;  // Yes, No and Cancel

// Does not return, so callers need no recovery path after it. The number passed on tells the
// failing check apart in the error report, so each call uses its own.
[[noreturn]] void internalError(long nLine) { AppFatalError(2, kAppPromptInternal, "omanager", nLine); }

// The name comes from the string resource, with a fixed English word when the resource cannot be
// loaded. IsUntitled compares against this result, so a reset and the later test must both take
// the name from here.
RWCString untitledName() {
  char buf[64] = {};
  if (LoadString(kernel::GetTaskInstance(), kIdsUntitled, buf, sizeof buf) > 0) return RWCString(buf);
  return RWCString("Untitled");
}


}  // namespace

// Everything kept once per program lives in this per-task record. The accessors below either
// return references into it, through which callers write, or plain pointers that stay owned by the
// record.
OmProgramState& OmState() { return kernel::TaskState<OmProgramState>(); }

CObjectManager* OmGetObjectManager() { return OmState().om; }
DWORD& OmBroadcastListId() { return OmState().broadcast; }
std::int16_t& OmJoinedCount() { return OmState().joined; }
WORD& OmRunningFlag() { return OmState().running; }
WORD& OmEmergencySaveSwitch() { return OmState().emergencySave; }
WORD& OmCapturePending() { return OmState().capturePending; }
// NULL after the destructor has released the id, so the pointer must not be kept beyond the object
// manager's life.
const CCOBJECTID* OmNullObjectId() { return OmState().nullId.get(); }
CMemoryLRUList* OmLargeDisplayCache() { return OmState().largeCache.get(); }
CMemoryLRUList* OmSmallDisplayCache() { return OmState().smallCache.get(); }
CBlobCache* OmBlobCache() { return OmState().blobCache.get(); }

// ---------------------------------------------------------------- the model's seam

// What the document model asks of the object manager; the page-window
// calls go to the page windows the user interface installed.
class CObjectManager::Services : public COmServices {
 public:
  // Installs itself while it is being constructed and remembers the services that were there, so
  // that the destructor can put them back. Nested installations therefore have to end in reverse
  // order.
  explicit Services(CObjectManager& om) : m_om(om), m_previous(OmSetServices(this)) {}
  ~Services() override { OmSetServices(m_previous); }
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  int PageIndex(CCPAGE* pPage, BOOL bPrivate) override { return m_om.PageIndex(pPage, bPrivate); }
  int AnnotationPosition(CCANNOTATION* pAnnotation) override { return OmAnnotationPosition(pAnnotation); }
  HWND GetPageWindow(CCPAGE* pPage) override { return pPage != nullptr ? pPage->m_window : nullptr; }
  HWND GetPublicPageWindow() override {
    COmPageWindows* windows = OmGetPageWindows();
    return windows != nullptr ? windows->GetPublicPageWindow() : nullptr;
  }
  POINT GetScrollOrigin(CCPAGE* pPage) override { return pPage != nullptr ? pPage->GetViewOrigin() : POINT{0, 0}; }
  // Without a page both results are set to 0, so the caller never reads uninitialised values.
  void GetPageExtent(CCPAGE* pPage, std::int16_t* pRight, std::int16_t* pBottom) override {
    *pRight = pPage != nullptr ? pPage->m_largestRight : 0;
    *pBottom = pPage != nullptr ? pPage->m_largestBottom : 0;
  }
  void SetPageExtent(CCPAGE* pPage, std::int16_t nRight, std::int16_t nBottom) override {
    if (pPage == nullptr) return;
    pPage->m_largestRight = nRight;
    pPage->m_largestBottom = nBottom;
  }
  CCANNOTATION* GetFirstAnnotation(CCPAGE* pPage) override {
    return pPage != nullptr ? pPage->GetFirstAnnotation() : nullptr;
  }
  CCANNOTATION* GetNextAnnotation(CCPAGE* pPage) override {
    return pPage != nullptr ? pPage->GetNextAnnotation() : nullptr;
  }
  void DrawPageRect(HWND hwnd, const RECT* prc, BOOL bErase, HDC hdc) override {
    if (COmPageWindows* windows = OmGetPageWindows()) windows->DrawPageRect(hwnd, prc, bErase, hdc);
  }

  HWND GetMainWindow() override { return m_om.GetNotifyWindow(); }
  RWHashDictionary* GetIdDictionary(int n) override { return m_om.GetIdDictionary(n); }
  CCMEETING* GetMeeting(BOOL bPrivate) override { return m_om.GetMeeting(bPrivate); }
  RWCollectable* OmFindObject(RWCollectable* p) override { return ::OmFindObject(p); }
  RWCollectable* OmDiscardObject(RWCollectable* p) override { return ::OmDiscardObject(p); }
  BOOL IsInConference() override { return m_om.IsConferenceActive(); }
  BOOL IsBlobTransferEnabled() override { return CBlobTransferManager::IsEnabled(); }
  BOOL IsLocalArbitrator() override { return m_om.GetLocalParticipant()->IsArbitrator() ? TRUE : FALSE; }
  CCPAGE* CurrentPublicPage() override { return m_om.CurrentPublicPage(); }
  CCPAGE* CurrentPrivatePage() override { return m_om.CurrentPrivatePage(); }
  // The object manager answers with an int; this and ReplaceAnnotation reduce any nonzero result
  // to TRUE for the model.
  BOOL InsertPage(CCPAGE* pPage, CCOBJECTID* pPublicId, BOOL bPrivate, CCOBJECTID* pPrivateId, int nPos) override {
    return m_om.InsertPage(pPage, pPublicId, bPrivate, pPrivateId, nPos) != 0 ? TRUE : FALSE;
  }
  CCPAGE* GoToPageById(CCOBJECTID* pId, int nMode, BOOL bPrivate) override {
    return m_om.GoToPageById(pId, nMode, bPrivate);
  }
  // The model expects the page that became current, while the object manager reports only success,
  // so the page passed in is returned on success and NULL on failure.
  CCPAGE* GoToPage(CCPAGE* pPage, int nMode, BOOL bPrivate) override {
    return m_om.GoToPage(pPage, nMode, bPrivate) != 0 ? pPage : nullptr;
  }
  BOOL ReplaceAnnotation(CCANNOTATION* pOld, CCANNOTATION* pNew, BOOL bPrivate) override {
    return m_om.ReplaceAnnotation(pOld, pNew, bPrivate) != 0 ? TRUE : FALSE;
  }
  int ExecuteAddBlobFileTransferMessage(const CCOBJECTID* pId, CCFILEBLOB* pBlob) override {
    CCOMMESSAGE* msg = new CCADDBLOBFILETRANSFERMESSAGE(&m_om, pId, pBlob);
    return OmExecuteMessage(&msg);
  }
  void AbortTransfer(CCFILEANNOTATION* p) override { m_om.AbortTransfer(p); }
  int ExecuteReplacePageMessage(RWCollection* pPages, int nPos, const CCOBJECTID* pPageId) override {
    // The last argument is the word the undo sets: keep the destination.
    auto* replace = new CCREPLACEPAGEMESSAGE(&m_om, pPages, nPos, 0, pPageId, TRUE);
    // The arbitrator runs the replacement itself and then lets the messages that were waiting run.
    // Any other participant wraps it in a request to the arbitrator instead, so nothing is
    // replaced directly on this path.
    if (m_om.GetLocalParticipant()->IsArbitrator()) {
      CCOMMESSAGE* msg = replace;
      const int r = OmExecuteMessage(&msg);
      m_om.RunPendingMessages();
      return r;
    }
    CCOMMESSAGE* ask = new CCARBITRATORMESSAGE(&m_om, replace);
    return OmExecuteMessage(&ask);
  }

 private:
  CObjectManager& m_om;
  COmServices* m_previous;
};

// ---------------------------------------------------------------- construction

CObjectManager::CObjectManager(HWND hwndNotify, CCPARTICIPANT* pLocal) {
  OmProgramState& st = OmState();
  // Only the low 16 bits of the unique time become the seed. This comes before any object id is
  // made here.
  CCOBJECTID::SeedRandom(static_cast<std::uint16_t>(CCOBJECTID::GetUniqueTime()));
  m_transfers = std::make_unique<RWDlistCollectables>();
  m_transferDict = std::make_unique<RWHashDictionary>(kTransferBuckets);
  m_publicName = std::make_unique<RWCString>(untitledName());
  m_privateName = std::make_unique<RWCString>(untitledName());
  m_local = pLocal;
  // A notebook that works alone is its own arbitrator, so operations that ask for the role succeed
  // without a conference.
  m_arbitrator = pLocal;
  m_local->SetArbitrator();
  m_notify = hwndNotify;
  // Must precede the registrations below: both callbacks look the object up here and drop what
  // arrives while it is NULL.
  st.om = this;
  // A construction that fails half-way (a fatal error that a test turns
  // into an exception) leaves no callback or pointer to a dead object.
  CScopeExit undo([this, &st] {
    // The destructor does not run for an object whose constructor threw, so this has to undo the
    // outside registrations itself. It runs before the members are destroyed, and the default
    // caches are cleared only when they are the ones made here.
    static_cast<void>(CnfUnregisterSubsystem(2));
    static_cast<void>(CnfUnregisterSubsystem(6));
    DropBlobTransferManager();
    if (CBlobCache::GetDefault() == st.blobCache.get()) CBlobCache::SetDefault(nullptr);
    if (CLRUList::GetDefault() == st.largeCache.get()) CLRUList::SetDefault(nullptr);
    if (st.om == this) st.om = nullptr;
  });
  st.store = std::make_unique<RWDlistCollectables>();
  st.nullId = std::make_unique<CCOBJECTID>();
  st.clipboardIds = std::make_unique<RWHashDictionary>(kClipboardBuckets);
  m_participants.reserve(kParticipantCapacity);
  m_state1 = std::make_unique<CCOSTATE>();
  m_state2 = std::make_unique<CCOSTATE>();
  // Without a channel (the link did not start) the registrations fail and
  // no event arrives: the notebook works alone.
  static_cast<void>(CnfRegisterSubsystem(2, &OmLinkEventCallback));
  static_cast<void>(CnfRegisterSubsystem(6, &OmMessageCallback));
  m_features = std::make_unique<CCAPPFEATURE>(1);
  m_features->SetDefaults();
  m_local->SetFeatures(m_features.get());
  st.largeCache = std::make_unique<CMemoryLRUList>(kLargePercent, kLargeFreeThreshold, kCacheItems,
                                                   kLargeMinimum, kLargeMinimum, kLargeItem);
  st.smallCache = std::make_unique<CMemoryLRUList>(kSmallPercent, kSmallFreeThreshold, kCacheItems,
                                                   kSmallMinimum, kSmallMinimum, kSmallItem);
  // Only the large cache becomes the default list; the small one is reached through
  // OmSmallDisplayCache.
  CLRUList::SetDefault(st.largeCache.get());
  st.blobCache = std::make_unique<CBlobCache>();
  if (st.blobCache->Open(0xFFFFFFFF, CBlobCache::kDefaultSmallLimit, nullptr) != 0) internalError(262);
  // Set only after the open succeeded, so nobody finds an unopened cache as the default.
  CBlobCache::SetDefault(st.blobCache.get());
  MakeBlobTransferManager();
  m_oleDoc = std::make_unique<COleDoc>();
  OleSetDocument(m_oleDoc.get());
  // Present before it enters the table, which counts the absent.
  m_local->SetPresent();
  AppendParticipant(m_local);
  // No distribution list exists until somebody else is connected.
  st.broadcast = kOmNoDestination;
  m_distributionMembers = 0;
  st.emergencySave = 1;
  // The memory handlers do nothing while this flag is 0, so it has to be set before the direct
  // call to OnMemoryRelease at the end.
  st.running = 1;
  m_services = std::make_unique<Services>(*this);
  // The handlers are static and get the object back from this value. The destructor must pass the
  // same function and value to find the entries again.
  const auto self = reinterpret_cast<std::uintptr_t>(this);
  if (!MmAddHandler(kOmSuspendPriority, &OnMemorySuspend, self, MmSuspendHandlers())) internalError(299);
  if (!MmAddHandler(kOmReleasePriority, &OnMemoryRelease, self, MmReleaseHandlers())) internalError(301);
  if (!MmAddHandler(kOmEmergencyPriority, &OnMemoryEmergency, self, MmEmergencyHandlers())) internalError(303);
  // Level 0 restores the cache limits; calling the handler directly gives the new caches their
  // limits without waiting for a memory event.
  OnMemoryRelease(kOmReleasePriority, self, 0);
  // From here on the destructor is responsible for the clean-up.
  undo.Dismiss();
}

CObjectManager::~CObjectManager() {
  OmProgramState& st = OmState();
  const auto self = reinterpret_cast<std::uintptr_t>(this);
  // The memory manager may be gone already at the end of a task, and a
  // fatal error empties the emergency list as it runs it: then there is
  // nothing to take the handlers out of.
  if (MmHasManager() && !MmIsFatal()) {
    if (!MmRemoveHandler(MmSuspendHandlers(), &OnMemorySuspend, self)) internalError(345);
    if (!MmRemoveHandler(MmReleaseHandlers(), &OnMemoryRelease, self)) internalError(348);
    if (!MmRemoveHandler(MmEmergencyHandlers(), &OnMemoryEmergency, self)) internalError(351);
  }
  // Switched off before anything is taken apart, while the meetings are still whole.
  st.emergencySave = 0;
  // The callbacks go first, so no link event can reach members that are released below.
  static_cast<void>(CnfUnregisterSubsystem(2));
  static_cast<void>(CnfUnregisterSubsystem(6));
  DropRetiredTransfers();
  m_transfers->clearAndDestroy();
  // Messages still waiting are deleted without being run.
  for (CCOMMESSAGE* m : m_deferred) delete m;
  m_deferred.clear();
  m_transfers.reset();
  m_transferDict.reset();
  m_undo.clear();
  for (CCPARTICIPANT* p : m_participants) {
    // The local record came from the caller and is not owned by the table; deleting it here would
    // free it behind its owner's back.
    if (p != m_local) delete p;
  }
  m_participants.clear();
  st.store->clearAndDestroy();
  st.store.reset();
  // The pointer is read first because SetClipboardObject(nullptr) empties the place; the object is
  // deleted only when nothing refers to it as the clipboard any more.
  if (RWCollectable* held = st.clipboard) {
    SetClipboardObject(nullptr);
    delete held;
  }
  m_heldRequest.reset();
  m_oleHeld.reset();
  CloseWaitWindows();
  // The meetings go while the services, the caches and the blob transfer manager still exist,
  // since pages and annotations may call on them as they are destroyed.
  DiscardMeeting(FALSE);
  DiscardMeeting(TRUE);
  m_oleDoc.reset();
  OmFreeBlobDataBuffer();
  DropBlobTransferManager();
  m_services.reset();
  // The default pointer does not own the cache, so it is cleared before the cache is released. A
  // default that someone else installed is left alone.
  if (CLRUList::GetDefault() == st.largeCache.get()) CLRUList::SetDefault(nullptr);
  st.largeCache.reset();
  st.smallCache.reset();
  if (CBlobCache::GetDefault() == st.blobCache.get()) CBlobCache::SetDefault(nullptr);
  st.blobCache.reset();
  m_state1.reset();
  m_state2.reset();
  m_features.reset();
  // The waiting places own what still waits in them.
  for (auto* list : {&m_indexWait, &m_arbitratorWait, &m_idleWait}) {
    for (CCOMMESSAGE* m : *list) delete m;
    list->clear();
  }
  st.clipboardIds.reset();
  st.nullId.reset();
  st.running = 0;
  st.broadcast = kOmNoDestination;
  st.joined = 0;
  // Cleared last, so code that runs during the teardown can still find the object manager. The
  // comparison keeps another instance's entry intact.
  if (st.om == this) st.om = nullptr;
}

// ---------------------------------------------------------------- link callbacks

void OmLinkEventCallback(WORD nEvent, WORD, std::uintptr_t dwParam) {
  // Handled before the object manager is looked up, so the buffer is returned even when none
  // lives.
  if (nEvent == CNF_EVENT_DATA) {
    // Nothing is sent on this subsystem: the buffer goes back at once.
    static_cast<void>(CnfFreeBuff(2, reinterpret_cast<const void*>(dwParam)));
    return;
  }
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr) return;
  const auto id = static_cast<DWORD>(dwParam);
  if (nEvent == CNF_EVENT_JOINED) {
    PostMessage(om->GetNotifyWindow(), OM_PARTICIPANT, 1, 0);
    om->SetConferenceActive(1);
    // Runs before the count is raised, so during this call OmJoinedCount does not yet include the
    // joiner. On leaving it is the other way round: the count is already lowered when
    // OnParticipantLeft runs.
    om->OnParticipantJoined(id);
    ++OmJoinedCount();
  } else if (nEvent == CNF_EVENT_LEFT) {
    // A leave without a matching join is a fatal error. After two joins the count is 2; the first
    // leave makes it 1 and the conference stays active, the second makes it 0 and triggers the
    // reset below.
    if (--OmJoinedCount() < 0) internalError(636);
    om->OnParticipantLeft(id);
    if (OmJoinedCount() == 0) {
      PostMessage(om->GetNotifyWindow(), OM_PARTICIPANT, 0, 0);
      om->SetConferenceActive(0);
      om->ResetConference();
    }
  }
}

// Turns a received record into a message object and passes it on. The object is held by a smart
// pointer until its type is known, so the early returns delete it.
void OmMessageCallback(WORD nEvent, WORD, std::uintptr_t pRecord) {
  if (nEvent != CNF_EVENT_DATA) return;
  const auto* rec = reinterpret_cast<const CnfReceiveRecord*>(pRecord);
  // The buffer goes back however the dispatch ends.
  CScopeExit giveBack([rec] { static_cast<void>(CnfFreeBuff(2, rec)); });
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr || rec == nullptr) return;
  std::unique_ptr<CCMESSAGE> msg(
      CCMESSAGE::RestoreFromBuffer(rec->data, rec->length, rec->source, om, kOmMessageSubsystem));
  if (msg == nullptr) return;
  // The buffer can name any registered message class, so the type is checked before the object is
  // treated as an object-manager message.
  auto* omMsg = dynamic_cast<CCOMMESSAGE*>(msg.get());
  if (omMsg == nullptr) {
    std::fprintf(stderr, "omanager: class %04x from %08lx is no object-manager message: dropped\n",
                 static_cast<unsigned>(msg->isA()), static_cast<unsigned long>(rec->source));
    return;
  }
  // Ownership passes to ExecuteReceivedMessage, which may park the message in a waiting place; it
  // must not be touched here after the call.
  static_cast<void>(msg.release());
  om->ExecuteReceivedMessage(omMsg);
}

// ---------------------------------------------------------------- meetings

const RWCString& CObjectManager::GetFileName(BOOL bPrivate) const {
  return bPrivate ? *m_privateName : *m_publicName;
}

// Decided by name alone: a meeting is untitled while its name equals the text of untitledName,
// which the discard and reset functions assign.
BOOL CObjectManager::IsUntitled(BOOL bPrivate) const { return GetFileName(bPrivate) == untitledName(); }

// The new string is complete before the assignment destroys the old one. References obtained from
// GetFileName are invalid afterwards.
void CObjectManager::SetFileName(BOOL bPrivate, const char* psz) {
  (bPrivate ? m_privateName : m_publicName) = std::make_unique<RWCString>(psz);
}

// Sent, not posted: the window has dealt with the notice before the caller goes on, so the
// object's state should be consistent at the call.
void CObjectManager::NotifyMain(WPARAM wCode) { SendMessage(m_notify, OM_NOTIFY, wCode, 0); }

void CObjectManager::NotifyOperationDone() {
  if (OmCapturePending() != 0) PostMessage(m_notify, OM_PRINTCAPTURE, kOmCaptureDone, 0);
}

int CObjectManager::CreateNewMeeting() {
  // In an established conference the arbitrator orders the new meeting on
  // every PC.
  if (m_conferenceEstablished != 0) {
    // Nothing changes on this PC yet. The arbitrator runs the message itself; everyone else wraps
    // it in a request to the arbitrator, and the meeting changes when the order comes back.
    CCOMMESSAGE* msg = new CCNEWMEETINGMESSAGE(this);
    if (m_local->IsArbitrator()) return OmExecuteMessage(&msg);
    CCOMMESSAGE* wrapped = new CCARBITRATORMESSAGE(this, msg);
    return OmExecuteMessage(&wrapped);
  }
  // The state stays at 1 while the question is open and the meeting is rebuilt. Each way out from
  // here sets it to 2 and then runs the pending messages, in that order; a new return path must do
  // the same.
  m_state2->SetOpenPending(1);
  if (m_public != nullptr) {
    // The low word carries the string id 801 and the high word the button style 3. Any answer
    // other than cancel lets the new meeting go ahead.
    const LRESULT answer =
        SendMessage(m_notify, OM_NOTIFY, kOmCodeAskSave, MAKELONG(kIdsAskSave, kAskSaveStyle));
    if (answer == kOmAnswerCancel) {
      m_state2->SetOpenPending(2);
      RunPendingMessages();
      return 1;
    }
  }
  int result = 0;
  // The cast selects the id constructor that takes a dictionary. ResetPublicMeeting takes the id
  // over, also when it fails.
  if (ResetPublicMeeting(new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr)))) {
    auto* page = new CCPAGE();
    // The page id is made against the meeting's own page dictionary, so this has to follow the
    // reset that prepared the meeting.
    m_public->AddPageWithId(page, new CCOBJECTID(m_public->GetPageDictionary()), nullptr);
    // Read before the flag is cleared, because adding the first page may have marked the meeting
    // modified; a fresh meeting should not count as changed.
    const WORD wasModified = m_public->IsModified();
    m_public->ClearModified();
    if (wasModified != 0) NotifyMain(kOmCodeTitle);
    // The reset set this to 0, so it becomes 1 for the one page just added.
    ++m_arbitratedPages;
    NotifyMain(kOmCodeTitle);
    // Posted, so the window handles it only after this function has finished its work and the
    // pending messages have had their turn.
    PostMessage(m_notify, OM_NOTIFY, kOmCodeNewMeeting, 0);
    result = 1;
  }
  m_state2->SetOpenPending(2);
  RunPendingMessages();
  return result;
}

// Asking can change the answer's source: a modified, untitled meeting with one page and no
// annotations on it has its flag cleared and counts as unmodified. With a second page or one
// annotation the same meeting answers TRUE.
BOOL CObjectManager::IsMeetingModified(BOOL bPrivate, BOOL bWithOle) {
  CCMEETING* m = GetMeeting(bPrivate);
  if (m == nullptr) return FALSE;
  const WORD modified = m->IsModified();
  if (modified != 0 && IsUntitled(bPrivate) && m->GetCount() == 1 &&
      CountCurrentPageAnnotations(bPrivate) == 0) {
    m->ClearModified();
    NotifyMain(kOmCodeTitle);
    return FALSE;
  }
  // Open OLE objects matter only when the flag is clear and the caller asked for them, since their
  // edits may not have reached the meeting yet.
  if (modified != 0 || !bWithOle) return modified != 0 ? TRUE : FALSE;
  COleDoc* doc = m_oleDoc.get();
  if (doc == nullptr) return FALSE;
  // A NULL position starts the walk; NextOleAnnotation advances it through the pointer.
  POSITION pos = nullptr;
  for (CCOLEANNOTATION* a = doc->NextOleAnnotation(&pos, nullptr); a != nullptr; a = doc->NextOleAnnotation(&pos, nullptr)) {
    // Both sides are compared with FALSE first, so two different nonzero values still count as the
    // same kind.
    if ((a->GetStateFlags() & kAnnOleOpen) != 0 && (a->IsPrivate() != FALSE) == (bPrivate != FALSE)) return TRUE;
  }
  return FALSE;
}

void CObjectManager::DiscardMeeting(BOOL bPrivate) {
  // The returned object is kept in a local so that emergency saving stays closed until the
  // function returns, on every path; a half-replaced meeting must not be saved.
  auto reopen = OmCloseEmergencySave();
  // A reference to the member itself, so setting m to nullptr below clears m_private or m_public
  // and leaves no dangling pointer.
  CCMEETING*& m = bPrivate ? m_private : m_public;
  if (m != nullptr) {
    // References carried for the meeting's objects go with them.
    if (!bPrivate) m_refs.clear();
    m->Clear(-1);
    delete m;
    m = nullptr;
  }
  // The name falls back to untitled even when there was no meeting to discard.
  SetFileName(bPrivate, untitledName().data());
}

BOOL CObjectManager::ResetPublicMeeting(CCOBJECTID* pId) {
  auto reopen = OmCloseEmergencySave();
  // Owns the id from the start, so a failed Reset frees it; release() hands it to the meeting only
  // after success.
  std::unique_ptr<CCOBJECTID> id(pId);
  // Undo actions go before the store is purged, so none is left that could refer to an object the
  // purge deletes.
  ClearUndoList();
  static_cast<void>(OmPurgeObjectStore());
  SetFileName(FALSE, untitledName().data());
  m_arbitratedPages = 0;
  // References handed out for objects of the old meeting must resolve to nothing once those
  // objects are gone.
  m_refs.clear();
  if (m_public == nullptr) m_public = new CCMEETING();
  if (!m_public->Reset()) return FALSE;
  m_public->SetId(id.release());
  static_cast<void>(SetLocalPageIndex(CurrentPageIndex(FALSE), 0));
  // Comes after SetId, because the private notebook copies the public meeting's id. On failure the
  // public meeting has already been reset; there is no rollback.
  if (!ResetPrivateMeeting()) return FALSE;
  NotifyMain(kOmCodeTitle);
  return TRUE;
}

BOOL CObjectManager::ResetPrivateMeeting() {
  auto reopen = OmCloseEmergencySave();
  SetFileName(TRUE, untitledName().data());
  if (m_private == nullptr) m_private = new CCMEETING();
  if (!m_private->Reset()) return FALSE;
  // The notebook gets its own id object with the same two halves as the public one, which ties the
  // pair together without sharing ownership. Without a public id it gets a default-constructed
  // one, as the null id is made.
  const CCOBJECTID* pub = m_public != nullptr ? m_public->GetId() : nullptr;
  m_private->SetId(pub != nullptr ? new CCOBJECTID(pub->GetTime(), pub->GetRandom()) : new CCOBJECTID());
  NotifyMain(kOmCodeTitle);
  return TRUE;
}

void CObjectManager::ReplaceMeeting(BOOL bPrivate, CCMEETING* pMeeting) {
  auto reopen = OmCloseEmergencySave();
  ClearUndoList();
  static_cast<void>(OmPurgeObjectStore());
  // Deletes the old meeting and resets its name to untitled, so a caller that wants a file name
  // has to set it after this call.
  DiscardMeeting(bPrivate);
  (bPrivate ? m_private : m_public) = pMeeting;
  if (!bPrivate) {
    // Pages that came with the new meeting count as arbitrated: a file with 5 pages sets this to
    // 5.
    m_arbitratedPages = static_cast<std::int16_t>(PageCount(FALSE));
    // Needs the new public meeting already in place, since the fresh notebook takes its id from
    // there. The previous private notebook's content is lost here.
    static_cast<void>(ResetPrivateMeeting());
  }
  // GetIdDictionary looks in the installed meeting, so the blobs can be registered only after the
  // pointer was set; 1 selects the private dictionary and 0 the public one.
  if (pMeeting != nullptr) pMeeting->RegisterBlobs(GetIdDictionary(bPrivate ? 1 : 0));
}

std::uint32_t& CObjectManager::FileVersion() { return OmFileVersion(); }
