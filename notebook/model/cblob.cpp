/*
 * Implements a handle through which several owners share one reference-counted blob. Size and
 * state queries go straight to the blob, while the handle counts its own locks so that it can give
 * them back when it dies or is restored. Every change of blob drops the old reference through
 * DropBlob. Register first settles which blob object the handle uses in a dictionary, then enters
 * the handle under its own id. Saving and restoring run through one template each for files and
 * value streams, and must keep the same field order.
 */
#include "notebook/model/cblob.h"

#include <type_traits>

#include "notebook/base/apperror.h"
#include "notebook/base/omisc.h"
#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/objectid.h"
#include "notebook/model/readcheck_impl.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwguts.h"

namespace {

constexpr LPCSTR kModule = "cblob";

// The line number passed in identifies which check failed; noreturn lets callers go on without a
// return path.
[[noreturn]] void fatal(long nLine) { AppFatalError(2, kAppPromptInternal, kModule, nLine); }

void cancelTransfers(CCCACHABLEBLOB* p) {
  if (CBlobServices* s = BlobGetServices()) s->CancelTransfers(p);
}

}  // namespace

// ---------------------------------------------------------------- construction

CCCACHABLEBLOB::CCCACHABLEBLOB() = default;

CCCACHABLEBLOB::CCCACHABLEBLOB(WORD wKind, DWORD dwTotal, void* pData)
    : m_pBlob(new CCBLOB(wKind, dwTotal, pData)) {
  // Counts this handle's reference, which DropBlob later gives back with Release.
  m_pBlob->Adopt();
}

CCCACHABLEBLOB::CCCACHABLEBLOB(const CCCACHABLEBLOB& other) : RWCollectable(other) {
  if (other.m_pBlob == nullptr) fatal(__LINE__);
  TakeBlob(other.m_pBlob);
}

CCCACHABLEBLOB::~CCCACHABLEBLOB() {
  cancelTransfers(this);
  if (m_pBlob != nullptr) {
    // Must run before DropBlob: the blob may live on through other handles and would keep these
    // locks. After two LockData calls and one successful UnlockData, m_locks is 1 and one unlock
    // is made here.
    for (; m_locks != 0; --m_locks) m_pBlob->UnlockData(FALSE);
  }
  DropBlob();
  DropId();
}

void CCCACHABLEBLOB::DropId() { DropOwnedId(m_pDict, m_pId); }

RW_DEFINE_COLLECTABLE(CCCACHABLEBLOB)
RW_DEFINE_GUTS(CCCACHABLEBLOB)

void CCCACHABLEBLOB::children(RWChildren& out) const {
  out.push_back({"id", m_pId, RWEdge::Owns});
  out.push_back({"blob", m_pBlob, RWEdge::Owns});
}

// Each handle's reference is counted when it starts to point to the blob,
// so a handle destroyed before it was registered, or a registration that
// gives up a blob another handle still holds, never frees a blob in use.
void CCCACHABLEBLOB::TakeBlob(CCBLOB* pBlob) {
  if (pBlob == m_pBlob) return;
  // The new blob is counted before the old one is released, so no step leaves it without this
  // handle's reference.
  if (pBlob != nullptr) pBlob->Adopt();
  DropBlob();
  m_pBlob = pBlob;
}

void CCCACHABLEBLOB::DropBlob() {
  CCBLOB* p = m_pBlob;
  // Cleared before Release, which may delete the blob, so the member never points to a deleted
  // one.
  m_pBlob = nullptr;
  if (p != nullptr) p->Release();
}

// ---------------------------------------------------------------- the blob's data

DWORD CCCACHABLEBLOB::GetHeldLength() const { return m_pBlob ? m_pBlob->GetHeldLength() : 0; }
DWORD CCCACHABLEBLOB::GetSourceLength() const { return m_pBlob ? m_pBlob->GetSourceLength() : 0; }
DWORD CCCACHABLEBLOB::GetHeldOffset() const { return m_pBlob ? m_pBlob->GetHeldOffset() : 0; }
BOOL CCCACHABLEBLOB::IsComplete() const { return m_pBlob ? m_pBlob->IsComplete() : 0; }
int CCCACHABLEBLOB::PrepareData() { return 0; }
int CCCACHABLEBLOB::ReleaseData() { return 0; }

WORD CCCACHABLEBLOB::GetKind() const { return m_pBlob ? m_pBlob->GetKind() : 0; }
DWORD CCCACHABLEBLOB::GetTotalSize() const { return m_pBlob ? m_pBlob->GetTotalSize() : 0; }

void CCCACHABLEBLOB::SetObjectId(CCOBJECTID* pId) {
  // Without this return, DropId would delete the very id being set.
  if (pId == m_pId) return;
  // The dictionary's key is the id object itself.
  RWHashDictionary* pDict = m_pDict;
  DropId();
  m_pId = pId;
  // The handle re-enters its former dictionary under the new id; m_pDict is set again only if the
  // insertion succeeds.
  if (pDict != nullptr && m_pId != nullptr && pDict->insertKeyAndValue(m_pId, this) != nullptr)
    m_pDict = pDict;
}

void* CCCACHABLEBLOB::LockData() {
  if (m_pBlob == nullptr) return nullptr;
  void* p = m_pBlob->LockData();
  // A failed lock is not counted, so there is nothing to give back for it.
  if (p != nullptr) ++m_locks;
  return p;
}

int CCCACHABLEBLOB::UnlockData(BOOL bTouch) {
  if (m_pBlob == nullptr) return -1;
  // Stops a handle from giving back locks that another handle took on the shared blob.
  if (m_locks == 0) fatal(__LINE__);
  const int n = m_pBlob->UnlockData(bTouch);
  if (n < 0) return -1;
  --m_locks;
  return n;
}

void CCCACHABLEBLOB::RequestData() {
  // A source index of -1 means there is no participant to ask.
  if (m_pBlob == nullptr || m_pBlob->IsComplete() || m_source == -1) return;
  if (CBlobServices* s = BlobGetServices()) s->QueueRequest(this);
}

// ---------------------------------------------------------------- dictionaries

CCCACHABLEBLOB* CCCACHABLEBLOB::Register(RWHashDictionary* pDict) {
  if (pDict == nullptr) return this;
  if (m_pBlob == nullptr || m_pBlob->GetId() == nullptr) return nullptr;
  RWCollectable* found = pDict->findValue(m_pBlob->GetId());
  if (auto* shared = dynamic_cast<CCBLOB*>(found)) {
    TakeBlob(shared);
  } else if (found == nullptr && m_pBlob->GetDictionary() != nullptr) {
    // The blob belongs to another dictionary: this one gets its own copy.
    auto* own = new CCBLOB(*m_pBlob);
    // The copy is made from the current blob, so that blob can be dropped only afterwards.
    own->Adopt();
    DropBlob();
    m_pBlob = own;
  }
  if (m_pBlob->Register(pDict) == nullptr) return nullptr;
  // A handle already entered in a dictionary keeps that entry.
  if (m_pId != nullptr && m_pDict == nullptr) {
    if (pDict->insertKeyAndValue(m_pId, this) == nullptr) return nullptr;
    m_pDict = pDict;
  }
  return this;
}

void CCCACHABLEBLOB::Unregister(RWHashDictionary* pDict) {
  cancelTransfers(this);
  RWHashDictionary* d = pDict != nullptr ? pDict : m_pDict;
  // A dictionary other than the handle's own is left untouched.
  if (d != nullptr && d == m_pDict && m_pId != nullptr) {
    RWCollectable* value = nullptr;
    d->removeKeyAndValue(m_pId, value);
  }
  if (d == m_pDict) m_pDict = nullptr;
}

// ---------------------------------------------------------------- persistent forms

template <class Medium>
void CCCACHABLEBLOB::saveFields(Medium& m) const {
  m.put(m_version);
  if constexpr (GutsIsStream<Medium>) {
    // Only a peer is told whom to ask for the data.
    std::int16_t source = -1;
    if (m_pBlob != nullptr && m_pBlob->IsComplete() && BlobIsOnRequest()) {
      CBlobServices* svc = BlobGetServices();
      source = static_cast<std::int16_t>(svc != nullptr ? svc->LocalParticipantIndex() : -1);
    }
    m.put(source);
  }
  GutsSaved(m);
  GutsSaveObject(m_pId, m);
  GutsSaveObject(m_pBlob, m);
  GutsSaved(m);
}

// The blob may be one this read made or, for a blob shared by several
// handles, a back reference to one an earlier handle of the graph took.
template <class Medium>
void CCCACHABLEBLOB::RestoreRefs(Medium& m, int nCause) {
  DropId();
  for (; m_pBlob != nullptr && m_locks != 0; --m_locks) m_pBlob->UnlockData(FALSE);
  // Covers a handle without a blob, for which the loop above does not run.
  m_locks = 0;
  DropBlob();

  m_pId = OmRestoreOwnedObject<CCOBJECTID>(m, nCause);
  // Taken after the id and before the blob, so that it separates objects made by the blob's read
  // from earlier ones.
  const std::size_t from = OmNextRestoreIndex(m.graphIn());
  RWCollectable* p = nullptr;
  int state = 0;
  if constexpr (!GutsIsStream<Medium>)
    state = OmRestoreObjectFromFile(this, m, &p);
  else
    state = OmRestoreObjectFromStream(this, m, &p);
  if (p == nullptr) {
    // No object with state 0 is a valid handle without a blob; any other state is a failed read.
    if (state != 0) AfxThrowFileException(nCause);
    return;
  }
  auto* blob = dynamic_cast<CCBLOB*>(p);
  if (blob == nullptr) {
    // An object of the wrong class is destroyed only if this read made it; a back reference
    // belongs to an earlier part of the graph.
    if (ReadMadeSince(m.graphIn(), p, from)) rwDestroyReadObjects({p}, m.graphIn(), nullptr);
    AfxThrowFileException(nCause);
  }
  // Taken before the state is checked, so that after a failed read the handle still releases the
  // blob.
  TakeBlob(blob);
  if (state != 0) AfxThrowFileException(nCause);
}

template <class Medium>
void CCCACHABLEBLOB::restoreFields(Medium& m) {
  m.get(m_version);
  // A file holds no source index, so m_source keeps its value, -1 in a new handle.
  if constexpr (GutsIsStream<Medium>) {
    std::int16_t source = -1;
    m.get(source);
    GutsRestored(m);
    m_source = source;
  }
  GutsRestored(m);
  RestoreRefs(m, GutsReadCause(m));
  GutsRestored(m);
}
