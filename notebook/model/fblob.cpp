#include "notebook/model/fblob.h"

#include "notebook/model/fannotat.h"
#include "notebook/model/guts_impl.h"

CCFILEBLOB::CCFILEBLOB() = default;

CCFILEBLOB::CCFILEBLOB(WORD wKind, DWORD dwFileLength, DWORD dwFileOffset, DWORD dwDataSize,
                       void* pData)
    : CCCACHABLEBLOB(wKind, dwDataSize, pData), m_offset(dwFileOffset), m_length(dwFileLength) {}

CCFILEBLOB::CCFILEBLOB(const CCFILEBLOB& other)
    : CCCACHABLEBLOB(other),
      m_fileVersion(other.m_fileVersion),
      m_offset(other.m_offset),
      m_length(other.m_length),
      m_pending(other.m_pending) {}

CCFILEBLOB::~CCFILEBLOB() = default;

RW_DEFINE_COLLECTABLE(CCFILEBLOB)
RW_DEFINE_GUTS(CCFILEBLOB)

CCFILEANNOTATION* CCFILEBLOB::GetTransfer() const {
  return dynamic_cast<CCFILEANNOTATION*>(GetOwner());
}

DWORD CCFILEBLOB::GetHeldLength() const {
  return m_pending != 0 ? CCCACHABLEBLOB::GetHeldLength() : GetTotalSize();
}

DWORD CCFILEBLOB::GetHeldOffset() const {
  return m_pending != 0 ? CCCACHABLEBLOB::GetHeldOffset() : 0;
}

BOOL CCFILEBLOB::IsComplete() const {
  return m_pending == 0 ? TRUE : CCCACHABLEBLOB::IsComplete();
}

int CCFILEBLOB::PrepareData() {
  CCFILEANNOTATION* owner = GetTransfer();
  // Only the sender reads ahead: a receiver's record names its target file.
  if (owner == nullptr || (owner->GetFlags() & kFileXferSending) == 0) return 0;
  if ((owner->GetFlags() & kFileXferCancelled) != 0) {
    // Nothing more of a cancelled file goes: the piece's sends are dropped.
    if (CBlobServices* s = BlobGetServices()) s->CancelTransfers(this);
    return -1;
  }
  // A send started again (a repeat request) must not read the next piece twice.
  if (std::uint64_t{m_offset} + m_length != owner->GetNextReadOffset()) return 0;
  if (owner->ReadNextBlock(m_offset, m_length, nullptr) == 0) return 0;
  owner->Abort();
  return -1;
}

int CCFILEBLOB::ReleaseData() {
  CCFILEANNOTATION* owner = GetTransfer();
  if (owner == nullptr || (owner->GetFlags() & kFileXferSending) == 0) return 0;
  // A second send of the piece may still hold it: Empty refuses while locked.
  if (GetBlob() != nullptr && GetBlob()->GetHeldLength() != 0) static_cast<void>(GetBlob()->Empty(-1));
  return 0;
}

template <class Medium>
void CCFILEBLOB::saveFields(Medium& m) const {
  m.put(m_fileVersion);
  CCCACHABLEBLOB::saveGuts(m);
  m.put(m_offset).put(m_length);
  GutsSaved(m);
}

template <class Medium>
void CCFILEBLOB::restoreFields(Medium& m) {
  if (GutsNewLayout(m)) {
    m.get(m_fileVersion);
    GutsRestored(m);
    CCCACHABLEBLOB::restoreGuts(m);
  } else {
    CCCACHABLEBLOB::restoreGuts(m);
    m.get(m_fileVersion);
  }
  m.get(m_offset).get(m_length);
  GutsRestored(m);
  m_pending = 1;
}
