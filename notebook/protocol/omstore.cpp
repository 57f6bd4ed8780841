// The object store and the undo list.
#include <algorithm>

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omstate_impl.h"

namespace {

// isA() names the exact class, so a derived annotation class takes part in the purge only when its
// own id is listed here; an unlisted one stays in the store.
bool isPurgeableAnnotation(RWClassID id) {
  switch (id) {
    case kCCANNOTATION:
    case kCCDRAWANNOTATION:
    case kCCGRAPHICANNOTATION:
    case kCCOLEANNOTATION:
    case kCCTEXTANNOTATION:
    case kCCMETAFILEANNOTATION:  // reserved: no such annotation is made
    case kCCLINEANNOTATION:
    case kCCRECTANNOTATION:
    case kCCELLIPSEANNOTATION:
      return true;
    default:
      return false;
  }
}

// Whether the purge deletes the object now.
bool isPurgeable(const RWCollectable* p) {
  const RWClassID id = p->isA();
  // Blobs go unconditionally. Pages and annotations below need both marks: with m_removed 1 and
  // m_inUse 2 the object stays, and a later purge asks again.
  if (id == kCCCACHABLEBLOB || id == kCCFILEBLOB) return true;
  if (id == kCCPAGE) {
    const auto* page = static_cast<const CCPAGE*>(p);
    return page->m_removed != 0 && page->m_inUse == 0;
  }
  if (isPurgeableAnnotation(id)) {
    const auto* ann = static_cast<const CCANNOTATION*>(p);
    return ann->m_removed != 0 && ann->m_inUse == 0;
  }
  return false;
}

}  // namespace

// Hands an object to the store for a later OmPurgeObjectStore. NULL means the store took nothing,
// so the caller still holds the object.
RWCollectable* OmDiscardObject(RWCollectable* pObj) {
  if (pObj == nullptr) return nullptr;
  RWDlistCollectables* store = OmState().store.get();
  if (store == nullptr) return nullptr;
  if (pObj->isA() == kCCPAGE) {
    static_cast<void>(static_cast<CCPAGE*>(pObj)->UnregisterAnnotations());
  } else if (auto* ann = dynamic_cast<CCANNOTATION*>(pObj)) {
    static_cast<void>(ann->ReleaseResources());
  }
  if (store->indexOfReference(pObj) != RW_NPOS) return pObj;  // in it at most once
  return store->append(pObj);
}

// Takes the object out of the store, matched by address, so that the next purge cannot delete it;
// NULL when it was not there.
RWCollectable* OmFindObject(RWCollectable* pObj) {
  RWDlistCollectables* store = OmState().store.get();
  if (store == nullptr || pObj == nullptr) return nullptr;
  return store->removeReference(pObj);
}

int OmPurgeObjectStore() {
  OmProgramState& st = OmState();
  if (!st.store) return 0;
  const std::size_t before = st.store->entries();
  std::vector<RWCollectable*> doomed;
  for (RWCollectable* p : *st.store) {
    if (isPurgeable(p)) doomed.push_back(p);
  }
  // Deletion waits for a second pass because removing entries during the walk would upset the
  // list's iterator. Each object leaves the store and the manager's references before its memory
  // goes.
  for (RWCollectable* p : doomed) {
    static_cast<void>(st.store->removeReference(p));
    if (st.om != nullptr) st.om->ForgetObjectRefs(p);
    delete p;
  }
  return static_cast<int>(before - st.store->entries());
}

std::size_t OmObjectStoreCount() {
  const OmProgramState& st = OmState();
  return st.store ? st.store->entries() : 0;
}

BOOL OmObjectStoreHolds(const RWCollectable* pObj) {
  const OmProgramState& st = OmState();
  return st.store && st.store->indexOfReference(pObj) != RW_NPOS ? TRUE : FALSE;
}

// ---------------------------------------------------------------- undo

int CObjectManager::Undo() {
  int result = 0;
  while (!m_undo.empty()) {
    // The action leaves the list before it runs, so a page notice sent while it is undone reaches
    // only the other actions. The newest stands at the front and is undone first; the result is
    // that of the last one run, or 0 for an empty list.
    std::unique_ptr<CCUNDOACTION> action = std::move(m_undo.front());
    m_undo.pop_front();
    result = action->Undo();
  }
  return result;
}

int CObjectManager::GetUndoKind() const {
  return m_undo.empty() ? kUndoMenuNone : m_undo.front()->GetMenuTextId();
}

void CObjectManager::BeginUndoRecord() {
  ClearUndoList();
  m_undoRecording = 1;
}

void CObjectManager::AddUndoAction(CCUNDOACTION* pAction) {
  std::unique_ptr<CCUNDOACTION> action(pAction);
  if (action == nullptr) return;
  // An action whose object state is 0 starts a fresh list: after three queued actions it stands
  // alone. Others join in front and are undone together with the earlier ones.
  if (action->GetObjectState() == 0) ClearUndoList();
  m_undo.push_front(std::move(action));
}

void CObjectManager::ClearUndoList() {
  while (!m_undo.empty()) {
    std::unique_ptr<CCUNDOACTION> action = std::move(m_undo.front());
    m_undo.pop_front();
    action->ReleaseObject();
  }
}

void CObjectManager::NotifyUndoPageInserted(CCPAGE* pPage, int nPos, BOOL bPrivate) {
  for (auto& a : m_undo) a->OnPageInserted(pPage, nPos, bPrivate);
}

void CObjectManager::NotifyUndoPageRemoved(CCPAGE* pPage, int nPos, BOOL bPrivate) {
  for (auto& a : m_undo) a->OnPageRemoved(pPage, nPos, bPrivate);
}

CCUNDOACTION* CObjectManager::FindUndoAction(const CCOBJECTID* pId) const {
  // The search starts at the newest action. The list keeps ownership, so the pointer ends with the
  // next Undo or ClearUndoList.
  auto it = std::find_if(m_undo.begin(), m_undo.end(), [&](const auto& a) { return a->MatchesId(pId); });
  return it != m_undo.end() ? it->get() : nullptr;
}
