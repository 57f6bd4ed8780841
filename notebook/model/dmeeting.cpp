/*
 * Keeps a meeting's ordered page list and its dictionary of page ids in step while pages are
 * added, removed, moved, replaced or given new ids, and saves and restores the whole graph. The
 * dictionary owns the id of a page filed in it, and the page gets that id back when it leaves
 * alive. The insertion functions all end in InsertPage, and inserting, removing or moving a page
 * makes a page current and marks the meeting modified. A restore reads into local variables,
 * checks how they fit together and only then fills the members.
 */
#include "notebook/model/dmeeting.h"

#include <unordered_set>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/omisc.h"
#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/readcheck_impl.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/task.h"

namespace {

constexpr const char* kModule = "dmeeting";

// Does not return. It is kept for a NULL page, an error in the calling program; bad positions and
// ids make the functions answer NULL or FALSE instead.
[[noreturn]] void misuse(long nLine) { AppFatalError(2, kAppPromptInternal, kModule, nLine); }

// The unchecked cast relies on the list holding nothing but pages, which restoreFields verifies
// with dynamic_cast for what it reads.
CCPAGE* pageAt(const RWDlistCollectables& l, std::size_t i) { return static_cast<CCPAGE*>(l.at(i)); }

}  // namespace

RWHashDictionary* MeetingClipboardIds() {
  struct ClipboardIdsState {
    RWHashDictionary ids{32};
  };
  return &kernel::TaskState<ClipboardIdsState>().ids;
}

CCMEETING::CCMEETING() : m_blobDict(new RWHashDictionary(32)) {}

RW_DEFINE_COLLECTABLE(CCMEETING)
RW_DEFINE_GUTS(CCMEETING)

void CCMEETING::children(RWChildren& out) const {
  out.push_back({"time", m_time, RWEdge::Ref});
  out.push_back({"id", m_id, RWEdge::Ref});
  out.push_back({"pages by id", m_pageDict, RWEdge::Ref});
  out.push_back({"pages", m_list, RWEdge::Ref});
  out.push_back({"name", m_name, RWEdge::Ref});
  // Rebuilt empty by every restore; blobs register in it later.
  out.push_back({"blobs by id", m_blobDict, RWEdge::Ref});
}

// The title notification goes out only on the step from unmodified to modified, after both marks
// are set. SetId clears the second mark alone, so the two can differ.
void CCMEETING::setModified() {
  const bool was = m_modified != 0;
  m_modified = 1;
  m_changedSinceId = 1;
  if (!was) OmSendNotify(kOmNotifyTitle, LPARAM{0});
}

// Sets cursor and current page together. RW_NPOS or an index past the end clears both. Unlike
// SetCurrentPage, it does not deselect annotations on the page being left.
void CCMEETING::selectAt(std::size_t i) {
  if (m_list == nullptr || i >= m_list->entries()) {
    m_cursor = RW_NPOS;
    m_current = nullptr;
    return;
  }
  m_cursor = i;
  m_current = pageAt(*m_list, i);
}

// Looks for this very object, not for an equal one.
int CCMEETING::IndexOf(const CCPAGE* pPage) const {
  if (m_list == nullptr || pPage == nullptr) return -1;
  const std::size_t i = m_list->indexOfReference(pPage);
  return i == RW_NPOS ? -1 : static_cast<int>(i);
}

// ---------------------------------------------------------------- building

int CCMEETING::Reset() {
  Clear(-1);  // leaves no id, time, cursor or modified mark
  // Clear has deleted the old containers and set their pointers to NULL, so these assignments lose
  // nothing.
  m_name = new RWCollectableString("");
  m_pageDict = new RWHashDictionary(32);
  m_blobDict = new RWHashDictionary(32);
  m_list = new RWDlistCollectables();
  m_current = nullptr;
  return 1;
}

// Mode -1 destroys the pages and their ids; in another mode the pages live on and take back the
// ids filed here. The containers, name, time and the meeting's own id go either way.
void CCMEETING::Clear(int nMode) {
  // Comes first, while the pages still exist, because it walks the annotations of the current
  // page.
  SetCurrentPage(nullptr);
  // The keys are gathered while the dictionary is intact and deleted only after the pages, which
  // still point to them.
  std::vector<CCOBJECTID*> keys;
  if (m_pageDict != nullptr) {
    m_pageDict->applyToKeyAndValue(
        [](RWCollectable* key, RWCollectable*, void* data) {
          static_cast<std::vector<CCOBJECTID*>*>(data)->push_back(static_cast<CCOBJECTID*>(key));
        },
        &keys);
  }
  if (m_list != nullptr) {
    for (RWCollectable* p : *m_list) {
      auto* page = static_cast<CCPAGE*>(p);
      // A surviving page whose id is not filed here for it keeps the ownership it already has.
      if (nMode == -1) {
        delete page;
      } else if (page->GetId() != nullptr && m_pageDict != nullptr &&
                 m_pageDict->findValue(page->GetId()) == page) {
        page->TakeIdOwnership();  // the page outlives the dictionary
      }
    }
  }
  if (nMode == -1) {
    for (CCOBJECTID* k : keys) delete k;
  }
  delete m_list;
  m_list = nullptr;
  m_cursor = RW_NPOS;
  delete m_name;
  m_name = nullptr;
  delete m_time;
  m_time = nullptr;
  delete m_pageDict;
  m_pageDict = nullptr;
  delete m_blobDict;  // the blobs own their ids
  m_blobDict = nullptr;
  m_modified = m_changedSinceId = 0;
  delete m_id;
  m_id = nullptr;
}

// Takes ownership, and setting the same pointer again does not delete it. The change mark counts
// from this id on, while m_modified stays as it was.
CCOBJECTID* CCMEETING::SetId(CCOBJECTID* pId) {
  if (pId != m_id) delete m_id;
  m_id = pId;
  m_changedSinceId = 0;
  return m_id;
}

void CCMEETING::SetConferenceTime(RWCollectableTime* pTime) {
  if (pTime != m_time) delete m_time;
  m_time = pTime;
}

// ---------------------------------------------------------------- pages

CCPAGE* CCMEETING::InsertPage(CCPAGE* pPage, int nPos, RWHashDictionary* pBlobIds) {
  if (pPage == nullptr) misuse(345);
  // A new or cleared meeting has no containers yet; they are built on the first insertion.
  if (m_list == nullptr) Reset();
  // With three pages, positions -1 to 2 are valid and 2 appends; an empty meeting accepts only -1.
  // A page already listed is refused, so no page can appear twice.
  if (nPos < -1 || nPos > GetCount() - 1 || IndexOf(pPage) >= 0) return nullptr;
  if (pBlobIds != nullptr) pPage->RegisterBlobs(pBlobIds);
  COmServices* om = OmGetServices();
  if (OmInsertRequestSwitch() != 0 && om != nullptr && om->IsBlobTransferEnabled())
    pPage->RequestMissingBlobs();
  const auto at = static_cast<std::size_t>(nPos + 1);
  m_list->insertAt(at, pPage);
  // The inserted page becomes the current one.
  selectAt(at);
  setModified();
  return pPage;
}

CCPAGE* CCMEETING::InsertPageWithId(CCPAGE* pPage, int nPos, CCOBJECTID* pId,
                                    RWHashDictionary* pBlobIds) {
  if (pPage == nullptr) misuse(345);
  if (m_list == nullptr) Reset();
  if (pId == nullptr) return InsertPage(pPage, nPos, pBlobIds);
  // InsertPage makes the same checks, but too late: by then the id would be filed for a page that
  // was refused.
  if (nPos < -1 || nPos > GetCount() - 1 || IndexOf(pPage) >= 0) return nullptr;
  if (m_pageDict->insertKeyAndValue(pId, pPage) == nullptr) return nullptr;
  // The dictionary now owns pId. A page that already owned this same object must let go of it, or
  // it would be deleted twice.
  if (pPage->GetId() == pId) pPage->ReleaseIdOwnership();
  pPage->SetId(pId);
  return InsertPage(pPage, nPos, pBlobIds);
}

// Count - 1 is the last page's position, and -1 in an empty meeting, which is the valid position
// for the front.
CCPAGE* CCMEETING::AddPage(CCPAGE* pPage, RWHashDictionary* pBlobIds) {
  return InsertPage(pPage, GetCount() - 1, pBlobIds);
}

CCPAGE* CCMEETING::AddPageWithId(CCPAGE* pPage, CCOBJECTID* pId, RWHashDictionary* pBlobIds) {
  return InsertPageWithId(pPage, GetCount() - 1, pId, pBlobIds);
}

CCPAGE* CCMEETING::RemovePage(CCPAGE* pPage, RWHashDictionary* pBlobIds) {
  if (m_current == nullptr) return nullptr;
  if (pPage == nullptr) pPage = m_current;
  const int i = IndexOf(pPage);
  if (i < 0) return nullptr;
  // An equal id may be filed for another page, and that entry must stay. Only the page's own entry
  // is taken out.
  if (pPage->GetId() != nullptr && m_pageDict->findValue(pPage->GetId()) == pPage) {
    RWCollectable* value = nullptr;
    m_pageDict->removeKeyAndValue(pPage->GetId(), value);
    pPage->TakeIdOwnership();
  }
  // OnRemove, too, runs only when a blob dictionary is given.
  if (pBlobIds != nullptr) {
    pPage->UnregisterBlobs(pBlobIds);
    pPage->OnRemove();
  }
  m_list->removeAt(static_cast<std::size_t>(i));
  const std::size_t n = m_list->entries();
  // The page that moves up into the gap becomes current, or the new last one: removing index 2 of
  // three selects index 1. Removing the only page clears the selection.
  selectAt(n == 0 ? RW_NPOS : std::min<std::size_t>(static_cast<std::size_t>(i), n - 1));
  setModified();
  return pPage;
}

BOOL CCMEETING::ReplacePage(CCPAGE* pOld, CCPAGE* pNew, CCOBJECTID* pId, RWHashDictionary* pBlobIds) {
  if (pNew == nullptr) misuse(345);
  // The index is taken before the removal, since the new page goes to the same place.
  const int i = IndexOf(pOld);
  if (i < 0 || IndexOf(pNew) >= 0) return FALSE;
  // An id that another page holds would fail the insertion after the old
  // page is gone.
  if (pId != nullptr) {
    RWCollectable* holder = m_pageDict->findValue(pId);
    if (holder != nullptr && holder != pOld) return FALSE;
  }
  if (RemovePage(pOld, pBlobIds) == nullptr) return FALSE;
  // The new page takes the id over; an id the old page held dies with it.
  if (pId != nullptr && pId == pOld->GetId()) pOld->ReleaseIdOwnership();
  delete pOld;
  if (pId != nullptr && pNew->GetId() == pId) pNew->ReleaseIdOwnership();
  // Position i - 1 restores the old place: replacing index 2 inserts after index 1, and replacing
  // index 0 passes -1, the front.
  CCPAGE* done = InsertPageWithId(pNew, i - 1, pId, pBlobIds);
  // After a failed insertion the dictionary does not hold the id, so the page becomes its owner
  // again.
  if (done == nullptr && pId != nullptr && pNew->GetId() == pId) pNew->TakeIdOwnership();
  return done != nullptr;
}

BOOL CCMEETING::RekeyPage(CCPAGE* pPage, CCOBJECTID* pId) {
  if (pPage == nullptr || pId == nullptr || m_pageDict == nullptr || pPage->GetId() == nullptr) return FALSE;
  // Only the same object ends here. An equal id in another object goes on, and the old key is
  // exchanged for it.
  if (pId == pPage->GetId()) return TRUE;
  if (m_pageDict->findValue(pPage->GetId()) != pPage) return FALSE;
  if (RWCollectable* holder = m_pageDict->findValue(pId); holder != nullptr && holder != pPage) return FALSE;
  RWCollectable* value = nullptr;
  CCOBJECTID* old = pPage->GetId();
  // The old key must leave first: the new one may be equal to it, and the dictionary refuses a
  // second equal key.
  RWCollectable* key = m_pageDict->removeKeyAndValue(old, value);
  if (key == nullptr) return FALSE;
  if (m_pageDict->insertKeyAndValue(pId, pPage) == nullptr) {
    // Puts the old key back, so a failed insertion leaves the page filed as before.
    static_cast<void>(m_pageDict->insertKeyAndValue(key, pPage));
    return FALSE;
  }
  // The dictionary owned its key; an id the page owned apart goes with SetId.
  const bool pageOwned = pPage->OwnsId();
  pPage->SetId(pId);
  // SetId has already deleted the old id when the page owned it. The key is deleted here unless it
  // was that same object.
  if (!(pageOwned && key == old)) delete key;
  return TRUE;
}

int CCMEETING::MovePage(int nFrom, int nTo) {
  const int count = GetCount();
  if (nFrom < 0 || nFrom >= count || nTo < 0 || nTo >= count) return 0;
  if (nFrom == nTo) return 1;
  CCPAGE* page = pageAt(*m_list, static_cast<std::size_t>(nFrom));
  m_list->removeAt(static_cast<std::size_t>(nFrom));
  // nTo is the final index, counted after the removal: moving 0 to 2 in A, B, C gives B, C, A.
  m_list->insertAt(static_cast<std::size_t>(nTo), page);
  selectAt(static_cast<std::size_t>(nTo));
  setModified();
  return 1;
}

// A page that is NULL or not in the list leaves the meeting without a current page.
CCPAGE* CCMEETING::SetCurrentPage(CCPAGE* pPage) {
  if (pPage != m_current && m_current != nullptr && GetCount() > 0) {
    for (int i = 0; i < m_current->GetCount(); ++i) {
      CCANNOTATION* a = m_current->GetAt(i);
      // An annotation with any state flag set is left as it is.
      if (a->GetStateFlags() == 0) a->Deselect();
    }
  }
  const int i = IndexOf(pPage);
  if (i >= 0) {
    selectAt(static_cast<std::size_t>(i));
  } else {
    m_current = nullptr;
    m_cursor = RW_NPOS;
  }
  return m_current;
}

// Unlike SetCurrentPage, a page off the list changes nothing here.
BOOL CCMEETING::GoToPage(CCPAGE* pPage) {
  if (pPage != nullptr && pPage == m_current) return TRUE;
  if (IndexOf(pPage) < 0) return FALSE;
  SetCurrentPage(pPage);
  return TRUE;
}

CCPAGE* CCMEETING::GetFirstPage() { return GetPage(0); }

// Reading a page this way also makes it current, as GetNextPage does; an index out of range leaves
// the current page alone.
CCPAGE* CCMEETING::GetPage(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
  return SetCurrentPage(pageAt(*m_list, static_cast<std::size_t>(nIndex)));
}

// Without a cursor the walk starts at the first page. After the last page the answer is NULL and
// that page stays current.
CCPAGE* CCMEETING::GetNextPage() {
  if (GetCount() == 0) return nullptr;
  const std::size_t next = m_cursor == RW_NPOS ? 0 : m_cursor + 1;
  if (next >= m_list->entries()) return nullptr;
  return SetCurrentPage(pageAt(*m_list, next));
}

// Mode 1 also makes the found page current; other modes only look it up.
CCPAGE* CCMEETING::FindPage(const CCOBJECTID* pId, int nMode) {
  if (pId == nullptr || m_pageDict == nullptr) return nullptr;
  auto* page = dynamic_cast<CCPAGE*>(m_pageDict->findValue(pId));
  if (page == nullptr) return nullptr;
  if (nMode == 1 && !GoToPage(page)) return nullptr;
  return page;
}

void CCMEETING::RegisterBlobs(RWHashDictionary* pBlobIds) {
  for (int i = 0; i < GetCount(); ++i) pageAt(*m_list, static_cast<std::size_t>(i))->RegisterBlobs(pBlobIds);
}

int CCMEETING::RequestMissingBlobs(CCPAGE* pPage, int n) {
  const int at = IndexOf(pPage);
  if (GetCount() == 0 || n < 0 || at < 0) return 0;
  // Covers the page and the n after it, cut at the end of the list: page 3 with n = 2 in a list of
  // five asks for pages 3 and 4.
  for (int i = at; i <= at + n && i < GetCount(); ++i)
    pageAt(*m_list, static_cast<std::size_t>(i))->RequestMissingBlobs();
  return 1;
}

void CCMEETING::RequestAllMissingBlobs() {
  for (int i = 0; i < GetCount(); ++i) pageAt(*m_list, static_cast<std::size_t>(i))->RequestMissingBlobs();
}

// ---------------------------------------------------------------- persistence

template <class Medium>
void CCMEETING::saveFields(Medium& m) const {
  m.put(m_version);
  GutsSaved(m);
  GutsSaveObject(m_time, m);
  GutsSaveObject(m_id, m);
  m.put(m_stamp);
  GutsSaved(m);
  GutsSaveObject(m_pageDict, m);
  GutsSaveObject(m_list, m);
  // restoreFields reads a current page only when the list has pages, so the condition must stay
  // the same in both.
  if (GetCount() > 0) GutsSaveObject(m_current, m);
  GutsSaveObject(m_name, m);
  GutsSaved(m);
}

// The old contents are destroyed before the new ones are read, so a failure leaves the meeting
// empty rather than as it was. Until the last check passes, the scope guard destroys whatever this
// read has made.
template <class Medium>
void CCMEETING::restoreFields(Medium& m) {
  const int nCause = GutsReadCause(m);
  // Files of the older layout carry no conference time.
  const bool bWithTime = GutsNewLayout(m);
  // Taken before Clear, which resets the mark; it decides whether the title is refreshed at the
  // end.
  const bool wasModified = m_modified != 0;
  Clear(-1);
  m.get(m_version);
  GutsRestored(m);
  RWGraphIn& g = m.graphIn();

  RWCollectableTime* time = nullptr;
  CCOBJECTID* id = nullptr;
  RWHashDictionary* dict = nullptr;
  RWDlistCollectables* list = nullptr;
  RWCollectable* current = nullptr;
  RWCollectableString* name = nullptr;
  // A current page that is also in the list is destroyed with it. It counts as a root of its own
  // only when reading that field made a new object.
  bool ownCurrent = false;
  std::size_t dictFrom = 0;
  const auto destroy = [&]() {
    std::vector<RWCollectable*> roots{time, id, dict, list, name};
    if (ownCurrent) roots.push_back(current);
    rwDestroyReadObjects(roots, g, nullptr);
  };
  CScopeExit undo(destroy);
  if (bWithTime) time = OmRestoreOwnedObject<RWCollectableTime>(m, nCause);
  id = OmRestoreOwnedObject<CCOBJECTID>(m, nCause);
  m.get(m_stamp);
  if (m.fail()) AfxThrowFileException(nCause);
  // Marks where the dictionary's objects begin. A listed page made before this point belongs to
  // something else in the graph and is refused.
  dictFrom = OmNextRestoreIndex(g);
  dict = OmRestoreOwnedObject<RWHashDictionary>(m, nCause);
  list = OmRestoreOwnedObject<RWDlistCollectables>(m, nCause);
  if (list != nullptr && !list->isEmpty()) {
    const std::size_t from = OmNextRestoreIndex(g);
    rwRestoreObject(m, current);
    ownCurrent = ReadMadeSince(g, current, from);
  }
  name = OmRestoreOwnedObject<RWCollectableString>(m, nCause);
  // Only the dictionary and the list are required; time, id and name may be NULL.
  if (m.fail() || dict == nullptr || list == nullptr) AfxThrowFileException(nCause);
  // Pages of the list: made by this read (inside the dictionary or the
  // list), each once.
  std::unordered_set<const RWCollectable*> listed;
  for (RWCollectable* p : *list) {
    if (dynamic_cast<CCPAGE*>(p) == nullptr || !ReadMadeSince(g, p, dictFrom) ||
        !listed.insert(p).second)
      AfxThrowFileException(nCause);
  }
  // Each entry under the page's own id, and no two ids equal (a look-up
  // would find the other page).
  struct Ctx {
    // The callback gets one plain pointer and captures nothing, so it finds its sets and leaves
    // its verdict here.
    std::unordered_set<const RWCollectable*>* listed;
    const RWHashDictionary* dict;
    std::unordered_set<const RWCollectable*> entered;
    std::unordered_set<const RWCollectable*> keys;
    bool bad = false;
  } ctx{&listed, dict, {}, {}, false};
  dict->applyToKeyAndValue(
      [](RWCollectable* key, RWCollectable* value, void* data) {
        auto* c = static_cast<Ctx*>(data);
        auto* page = dynamic_cast<CCPAGE*>(value);
        if (page == nullptr || !c->listed->count(page) || page->GetId() != key ||
            !c->entered.insert(page).second || !c->keys.insert(key).second ||
            c->dict->findValue(key) != page)
          c->bad = true;
      },
      &ctx);
  // The callback only records a mismatch; the exception is thrown here, with the guard still
  // active.
  if (ctx.bad || (!list->isEmpty() && !listed.count(current))) AfxThrowFileException(nCause);

  // From here on the members own the objects. An active guard would destroy them on leaving the
  // function.
  undo.Dismiss();
  m_time = time;
  m_id = id;
  m_pageDict = dict;
  m_list = list;
  m_name = name;
  m_blobDict = new RWHashDictionary(32);
  m_current = nullptr;
  m_cursor = RW_NPOS;
  // Needs m_list, which is set above, because selectAt takes the page from the member list.
  if (!list->isEmpty()) selectAt(list->indexOfReference(current));
  m_modified = m_changedSinceId = 0;
  if (wasModified) OmSendNotify(kOmNotifyTitle, LPARAM{0});
}
