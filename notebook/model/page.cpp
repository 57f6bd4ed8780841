/*
 * Keeps a page's annotations in an ordered list that owns them and in a dictionary that finds them
 * by id, together with a cursor that marks the current annotation. Insertion and removal go
 * through InsertAnnotation and RemoveAnnotation, which keep list, dictionary, back pointer and
 * cursor in step. The walking methods and FindAnnotation share that one cursor, so a nested walk
 * or a look-up disturbs a walk under way. Restoring builds everything in local variables, checks
 * that list and dictionary agree, and only then hands it to the page.
 */
#include "notebook/model/page.h"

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

namespace {

constexpr const char* kModule = "page";
constexpr UINT kOleClassId = 0x400d;

// It does not return, so the code after a null check may use the pointer freely.
[[noreturn]] void misuse(long nLine) { AppFatalError(2, kAppPromptInternal, kModule, nLine); }

CCANNOTATION* annAt(const RWDlistCollectables& l, std::size_t i) {
  return static_cast<CCANNOTATION*>(l.at(i));
}

}  // namespace

CCPAGE::CCPAGE() { Init(nullptr, RWCString()); }

// A shallow copy: it points to the same list, dictionary, state and id as the source. With
// m_ownsMembers false its destructor deletes none of them, so the copy is usable only while the
// source keeps them alive.
CCPAGE::CCPAGE(const CCPAGE& other)
    : RWCollectable(other),
      m_inUse(other.m_inUse),
      m_removed(other.m_removed),
      m_omWord1(other.m_omWord1),
      m_omWord2(other.m_omWord2),
      m_undoRecorded(other.m_undoRecorded),
      m_largestRight(other.m_largestRight),
      m_largestBottom(other.m_largestBottom),
      m_version(other.m_version),
      m_owner(other.m_owner),
      m_title(other.m_title),
      m_attached(other.m_attached),
      m_list(other.m_list),
      m_dict(other.m_dict),
      m_current(other.m_current),
      m_second(other.m_second),
      m_storedCount(other.m_storedCount),
      m_state(other.m_state),
      m_id(other.m_id),
      m_cursor(other.m_cursor),
      m_ownsMembers(false) {
  for (int i = 0; i < 4; ++i) m_further[i] = other.m_further[i];
}

CCPAGE::~CCPAGE() {
  // The window that shows the page must not keep a pointer to it.
  if (m_window != nullptr) {
    if (COmPageWindows* windows = OmGetPageWindows()) windows->PageDestroyed(this);
  }
  if (m_ownsMembers) destroyOwned();
  else m_ownedId.release();
}

// Frees what the page owns and nulls the pointers, so Init can follow. The dictionary goes before
// the annotations, whose id objects serve as its keys.
void CCPAGE::destroyOwned() {
  delete m_attached;
  m_attached = nullptr;
  delete m_dict;  // its associations only
  m_dict = nullptr;
  if (m_list) {
    // The list does not delete its items, so each annotation is deleted here; one listed twice
    // would be deleted twice.
    for (RWCollectable* p : *m_list) delete p;
    delete m_list;
    m_list = nullptr;
  }
  delete m_second;
  m_second = nullptr;
  delete m_state;
  m_state = nullptr;
  m_current = nullptr;
  m_cursor = RW_NPOS;
  m_ownedId.reset();
  m_id = nullptr;
}

// Overwrites the pointers without freeing what they held: call it only on a new page or right
// after destroyOwned(). The page takes over pAttached, which destroyOwned() deletes.
void CCPAGE::Init(RWCollectable* pAttached, const RWCString& title) {
  m_version = 1;
  m_owner = 0;
  m_title = title;
  m_attached = pAttached;
  m_list = new RWDlistCollectables();
  m_dict = new RWHashDictionary(32);
  m_current = nullptr;
  m_second = new RWSlistCollectables();
  m_storedCount = 0;
  m_state = new CCOSTATE();
  m_id = nullptr;
  m_cursor = RW_NPOS;
}

RW_DEFINE_COLLECTABLE(CCPAGE)
RW_DEFINE_GUTS(CCPAGE)

void CCPAGE::children(RWChildren& out) const {
  // The page deletes the attached object alone: what that holds is its own
  // destructor's (a kit collection frees none of its items).
  out.push_back({"attached", m_attached, RWEdge::Owns});
  out.push_back({"id", m_id, OwnsId() ? RWEdge::Owns : RWEdge::Ref});
  out.push_back({"annotations", m_list, RWEdge::OwnsDeep});
  out.push_back({"annotations by id", m_dict, RWEdge::OwnsDeep});
}

// Frees the old id if the page owned it; the new one is only borrowed until TakeIdOwnership() is
// called. The early return keeps an id that is set again from being freed while still in use.
void CCPAGE::SetId(CCOBJECTID* pId) {
  if (pId == m_id) return;
  m_ownedId.reset();
  m_id = pId;
}

void CCPAGE::TakeIdOwnership() {
  // Without this test a second call would reset the owner with its own pointer and delete the id
  // that m_id still names.
  if (m_ownedId.get() != m_id) m_ownedId.reset(m_id);
}

// ---------------------------------------------------------------- persistence

template <class Medium>
void CCPAGE::saveFields(Medium& m) const {
  m.put(m_version).put(static_cast<std::uint16_t>(GetCount())).put(m_owner).put(m_title);
  GutsSaved(m);
  GutsSaveObject(m_attached, m);
  GutsSaveObject(m_id, m);
  GutsSaveObject(m_list, m);
  GutsSaveObject(m_dict, m);
  // An empty page writes no current annotation. The reader decides by whether the restored list is
  // empty, not by the stored count, so both sides must keep to this condition.
  if (GetCount() > 0) GutsSaveObject(m_current, m);
  GutsSaved(m);
}

namespace {

template <class Medium>
void readHead(Medium& m, std::uint8_t& v, WORD& count, WORD& owner, RWCString& title) {
  m.get(v).get(count).get(owner);
  GutsRestored(m);
  // A title that cannot be read is reported as a generic failure.
  m.get(title);
  if (m.fail()) AfxThrowFileException(CFileException::generic);
}

}  // namespace

// The old contents are dropped first, so a read that throws leaves an empty page with whatever
// head fields were already read. The order of the reads must match saveFields.
template <class Medium>
void CCPAGE::restoreFields(Medium& m) {
  const int nCause = GutsReadCause(m);
  destroyOwned();
  Init(nullptr, RWCString());
  readHead(m, m_version, m_storedCount, m_owner, m_title);
  RWGraphIn& g = m.graphIn();

  // What this read made, freed together should the graph not hold together.
  RWCollectable* attached = nullptr;
  RWCollectable* idRead = nullptr;
  RWDlistCollectables* list = nullptr;
  RWHashDictionary* dict = nullptr;
  RWCollectable* current = nullptr;
  bool ownId = false;
  bool ownCurrent = false;
  const auto destroy = [&]() {
    std::vector<RWCollectable*> roots{attached, list, dict};
    if (ownId) roots.push_back(idRead);
    if (ownCurrent) roots.push_back(current);
    rwDestroyReadObjects(roots, g, nullptr);
  };
  // Every throw from here to Dismiss() runs destroy, which sees the variables by reference and so
  // frees whatever has been read up to that point.
  CScopeExit undo(destroy);
  attached = OmRestoreOwnedReference(m, nCause);
  // The index is taken before the read so that ReadMadeSince can tell an id made by this read from
  // a reference to an object restored earlier. Only the former is freed on failure and owned by
  // the page.
  const std::size_t idFrom = OmNextRestoreIndex(g);
  rwRestoreObject(m, idRead);
  ownId = ReadMadeSince(g, idRead, idFrom);
  list = OmRestoreOwnedObject<RWDlistCollectables>(m, nCause);
  dict = OmRestoreOwnedObject<RWHashDictionary>(m, nCause);
  if (list != nullptr && !list->isEmpty()) {
    const std::size_t curFrom = OmNextRestoreIndex(g);
    rwRestoreObject(m, current);
    ownCurrent = ReadMadeSince(g, current, curFrom);
  }
  if (m.fail()) AfxThrowFileException(nCause);
  if (idRead != nullptr && dynamic_cast<CCOBJECTID*>(idRead) == nullptr) AfxThrowFileException(nCause);
  if (list == nullptr || dict == nullptr) AfxThrowFileException(nCause);
  // The list: annotations this read made, each once, none the attached object.
  std::unordered_set<const RWCollectable*> listed;
  for (RWCollectable* p : *list) {
    // The page deletes listed annotations, the attached object and an owned id separately, so an
    // object in two of these roles, or twice in the list, would be deleted twice. A null entry
    // fails the cast and is refused too.
    if (dynamic_cast<CCANNOTATION*>(p) == nullptr || p == attached || p == idRead ||
        !listed.insert(p).second)
      AfxThrowFileException(nCause);
  }
  // The dictionary: each listed annotation under its own id, at most once.
  bool bad = false;
  std::unordered_set<const RWCollectable*> entered;
  // No two ids equal either: a look-up would find the other annotation.
  struct Ctx {
    std::unordered_set<const RWCollectable*>* listed;
    std::unordered_set<const RWCollectable*>* entered;
    const RWHashDictionary* dict;
    bool* bad;
  } ctx{&listed, &entered, dict, &bad};
  dict->applyToKeyAndValue(
      [](RWCollectable* key, RWCollectable* value, void* data) {
        auto* c = static_cast<Ctx*>(data);
        auto* ann = dynamic_cast<CCANNOTATION*>(value);
        // The key must be the annotation's own id object, not merely an equal one, since the
        // pointers are compared. The look-up at the end exposes a second entry with an equal id,
        // because only one of the two can be found.
        if (ann == nullptr || !c->listed->count(ann) || ann->GetObjectId() != key ||
            !c->entered->insert(ann).second || c->dict->findValue(key) != ann)
          *c->bad = true;
      },
      &ctx);
  // And every listed annotation that has an id is found under it: one the
  // dictionary lacks could be neither found nor deleted.
  for (RWCollectable* p : *list) {
    if (static_cast<CCANNOTATION*>(p)->GetObjectId() != nullptr && !entered.count(p)) bad = true;
  }
  if (bad) AfxThrowFileException(nCause);
  // A missing current annotation is refused here as well, since null is never in the set.
  if (!list->isEmpty() && !listed.count(current)) AfxThrowFileException(nCause);

  // All checks have passed, so the page takes over from the undo. The list and dictionary deleted
  // next are the empty ones from Init().
  undo.Dismiss();
  delete m_list;
  delete m_dict;
  m_attached = attached;
  m_list = list;
  m_dict = dict;
  m_id = static_cast<CCOBJECTID*>(idRead);
  if (ownId) m_ownedId.reset(m_id);
  m_cursor = RW_NPOS;
  m_current = nullptr;
  if (!list->isEmpty()) {
    // selectAt() works on m_list, so the new list must already be in place. The stored current
    // annotation is turned back into a position.
    selectAt(list->indexOfReference(current));
    for (RWCollectable* p : *list) static_cast<CCANNOTATION*>(p)->SetPage(this);
  }
}

// ---------------------------------------------------------------- the list

void CCPAGE::selectAt(std::size_t i) {
  if (m_list == nullptr || i >= m_list->entries()) {
    m_cursor = RW_NPOS;
    m_current = nullptr;
    return;
  }
  m_cursor = i;
  m_current = annAt(*m_list, i);
}

int CCPAGE::IndexOf(const CCANNOTATION* pAnn) const {
  if (m_list == nullptr) return -1;
  const std::size_t i = m_list->indexOfReference(pAnn);
  return i == RW_NPOS ? -1 : static_cast<int>(i);
}

CCANNOTATION* CCPAGE::GetAt(int nIndex) const {
  if (m_list == nullptr || nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_list->entries())
    return nullptr;
  return annAt(*m_list, static_cast<std::size_t>(nIndex));
}

// pExcept lets a replacement carry the id of the annotation it replaces. An annotation without an
// id never conflicts.
bool CCPAGE::idTaken(CCANNOTATION* pAnn, const CCANNOTATION* pExcept) const {
  const CCOBJECTID* id = pAnn->GetObjectId();
  if (id == nullptr || m_dict == nullptr) return false;
  const RWCollectable* holder = m_dict->findValue(id);
  return holder != nullptr && holder != pExcept;
}

// Inserts behind position nPos and makes the annotation current: with three on the page, -1 puts
// it first, 0 makes it the second and 2 appends it. On an empty page only -1 is accepted. All
// refusals come before the first change, so after NULL the page is as it was and the annotation is
// still the caller's.
CCANNOTATION* CCPAGE::InsertAnnotation(CCANNOTATION* pAnn, int nPos, RWHashDictionary* pBlobIds) {
  if (pAnn == nullptr) misuse(507);
  const int count = GetCount();
  if (nPos < -1 || nPos > count - 1 || m_list == nullptr) return nullptr;
  if (IndexOf(pAnn) >= 0 || idTaken(pAnn, nullptr)) return nullptr;
  pAnn->SetPage(this);
  pAnn->RegisterIds(m_dict, pBlobIds);
  COmServices* om = OmGetServices();
  if (OmInsertRequestSwitch() != 0 && om != nullptr && om->IsBlobTransferEnabled())
    pAnn->RequestMissingBlobs();
  const auto at = static_cast<std::size_t>(nPos + 1);
  m_list->insertAt(at, pAnn);
  selectAt(at);
  return pAnn;
}

CCANNOTATION* CCPAGE::AddAnnotation(CCANNOTATION* pAnn, RWHashDictionary* pBlobIds) {
  return InsertAnnotation(pAnn, GetCount() - 1, pBlobIds);
}

// Takes the annotation off the page without deleting it; the caller owns it from then on.
// OnRemove() runs while the annotation is still listed and still knows its page.
CCANNOTATION* CCPAGE::RemoveAnnotation(CCANNOTATION* pAnn, RWHashDictionary* pBlobIds) {
  const int i = IndexOf(pAnn);
  if (pAnn == nullptr || i < 0) return nullptr;
  pAnn->UnregisterIds(m_dict, pBlobIds);
  pAnn->OnRemove();
  m_list->removeAt(static_cast<std::size_t>(i));
  const std::size_t n = m_list->entries();
  // The follower becomes current, or the new last one: removing index 2 of three selects 1. After
  // removing A from A, B, C the cursor is on B, so GetNextAnnotation() would answer C and skip B.
  selectAt(n == 0 ? RW_NPOS : std::min<std::size_t>(static_cast<std::size_t>(i), n - 1));
  pAnn->SetPage(nullptr);
  return pAnn;
}

BOOL CCPAGE::ReplaceAnnotation(CCANNOTATION* pOld, CCANNOTATION* pNew, RWHashDictionary* pBlobIds) {
  if (pOld == nullptr) misuse(341);
  if (pNew == nullptr) misuse(342);
  const int i = IndexOf(pOld);
  // Everything that could refuse the new annotation is tested before the removal, which is not
  // undone. Passing the same annotation twice also ends here with FALSE.
  if (i < 0 || IndexOf(pNew) >= 0 || idTaken(pNew, pOld)) return FALSE;
  RemoveAnnotation(pOld, pBlobIds);
  // Insertion goes behind the given position, so i - 1 restores the old place: index 0 gives -1,
  // the front. The old annotation is not deleted and passes to the caller.
  return InsertAnnotation(pNew, i - 1, pBlobIds) != nullptr;
}

BOOL CCPAGE::SetCurrentAnnotation(CCANNOTATION* pAnn) {
  if (pAnn == nullptr) misuse(452);
  const int i = IndexOf(pAnn);
  if (i < 0) return FALSE;
  selectAt(static_cast<std::size_t>(i));
  return TRUE;
}

CCANNOTATION* CCPAGE::GetFirstAnnotation() {
  selectAt(0);
  return m_current;
}

CCANNOTATION* CCPAGE::GetLastAnnotation() {
  selectAt(GetCount() > 0 ? static_cast<std::size_t>(GetCount() - 1) : RW_NPOS);
  return m_current;
}

// Without a cursor the walk starts at the first annotation. At the end it answers NULL but leaves
// the last one current, so further calls keep answering NULL until the cursor is moved.
CCANNOTATION* CCPAGE::GetNextAnnotation() {
  if (GetCount() == 0) {
    selectAt(RW_NPOS);
    return nullptr;
  }
  const std::size_t next = m_cursor == RW_NPOS ? 0 : m_cursor + 1;
  if (next >= m_list->entries()) return nullptr;
  selectAt(next);
  return m_current;
}

// Unlike the forward walk, stepping back from the first annotation clears the cursor, so a
// following GetNextAnnotation() starts at the front again.
CCANNOTATION* CCPAGE::GetPrevAnnotation() {
  if (GetCount() == 0 || m_cursor == RW_NPOS || m_cursor == 0) {
    selectAt(RW_NPOS);
    return nullptr;
  }
  selectAt(m_cursor - 1);
  return m_current;
}

// A successful look-up also makes the annotation current; a failed one leaves the cursor alone.
CCANNOTATION* CCPAGE::FindAnnotation(const CCOBJECTID* pId) {
  if (pId == nullptr || m_dict == nullptr) return nullptr;
  auto* ann = dynamic_cast<CCANNOTATION*>(m_dict->findValue(pId));
  if (ann != nullptr) SetCurrentAnnotation(ann);
  return ann;
}

// Searches from the end of the list, so where annotations overlap the later one wins. The cursor
// does not move.
CCANNOTATION* CCPAGE::HitTest(POINT pt) {
  for (int i = GetCount() - 1; i >= 0; --i) {
    CCANNOTATION* a = GetAt(i);
    if (a->HitTest(pt)) return a;
  }
  return nullptr;
}

CCANNOTATION* CCPAGE::FindAnnotationInUse() {
  for (int i = 0; i < GetCount(); ++i) {
    CCANNOTATION* a = GetAt(i);
    // An annotation whose only state flag is the pending deletion does not count as in use.
    if ((a->GetStateFlags() & ~kAnnDeletePending) != 0) return a;
  }
  return nullptr;
}

CCANNOTATION* CCPAGE::FindSelectedOleAnnotation() {
  for (int i = GetCount() - 1; i >= 0; --i) {
    CCANNOTATION* a = GetAt(i);
    // The class id is compared exactly, so an annotation of any other class id is passed over even
    // when selected.
    if (a->IsSelected() && a->isA() == kOleClassId) return a;
  }
  return nullptr;
}

void CCPAGE::RegisterBlobs(RWHashDictionary* pBlobIds) {
  for (int i = 0; i < GetCount(); ++i) GetAt(i)->RegisterBlobs(pBlobIds);
}

void CCPAGE::UnregisterBlobs(RWHashDictionary* pBlobIds) {
  for (int i = 0; i < GetCount(); ++i) GetAt(i)->UnregisterBlobs(pBlobIds);
}

void CCPAGE::OnRemove() {
  for (int i = 0; i < GetCount(); ++i) GetAt(i)->OnRemove();
}

// Goes on after a failure so that every annotation gets its call; the result is 0 if at least one
// answered 0, and 1 for an empty page.
int CCPAGE::UnregisterAnnotations() {
  int all = 1;
  for (int i = 0; i < GetCount(); ++i) {
    if (GetAt(i)->ReleaseResources() == 0) all = 0;
  }
  return all;
}

BOOL CCPAGE::HasAllBlobData() {
  for (int i = 0; i < GetCount(); ++i) {
    if (!GetAt(i)->HasAllBlobData()) return FALSE;
  }
  return TRUE;
}

// The result 1 means nothing was missing. After asking it returns 0, since the data is not counted
// as present yet, and the request goes to each annotation, complete ones included.
int CCPAGE::RequestMissingBlobs() {
  if (m_list == nullptr) return 0;
  if (HasAllBlobData()) return 1;
  for (int i = 0; i < GetCount(); ++i) GetAt(i)->RequestMissingBlobs();
  return 0;
}
