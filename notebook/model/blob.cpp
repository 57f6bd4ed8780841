/*
 * Holds one contiguous range of a larger piece of data in a memory block, and copies, swaps, saves
 * and restores it. Bytes come in through WriteData or a restore and are reached between LockData
 * and UnlockData: the lock brings a swapped-out block back through the cache, the unlock lets the
 * cache trim itself. Once allocated, the block spans the whole total size, so byte i sits at
 * m_pData + i whichever range is held. The cache files a blob by total size and swap state, so a
 * restore takes it out before changing these and enters it again as its last step.
 */
#include "notebook/model/blob.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/omisc.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/objectid.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwguts.h"

namespace {

constexpr LPCSTR kModule = "blob";

// Value-stream markers.
constexpr std::uint8_t kStreamIncomplete = 0;
constexpr std::uint8_t kStreamOnRequest = 1;
constexpr std::uint8_t kStreamData = 2;
// Meeting-file markers: 0 the held bytes follow; 1 (written by older
// programs during a conference) nothing follows.
constexpr std::uint8_t kFileData = 0;
constexpr std::uint8_t kFileNoData = 1;

// Data read from a value stream moves in pieces of this size, so that a
// total size the stream cannot back is never allocated at once.
constexpr std::size_t kStreamPiece = 64 * 1024;

struct BlobServicesState {
  CBlobServices* services = nullptr;
};

BlobServicesState& servicesState() { return kernel::TaskState<BlobServicesState>(); }

[[noreturn]] void fatal(int nPrompt, long nLine) { AppFatalError(2, nPrompt, kModule, nLine); }

// A record that cannot be what a writer made: the kit's read error.
void refuseRecord() { rwCheckRead(false); }

void* allocZeroed(DWORD cb) { return MmGlobalAllocPtr(GMEM_MOVEABLE | GMEM_ZEROINIT, cb, MM_MINONE); }

}  // namespace

CBlobServices* BlobGetServices() { return servicesState().services; }

CBlobServices* BlobSetServices(CBlobServices* p) { return std::exchange(servicesState().services, p); }

BOOL BlobIsOnRequest() {
  CBlobServices* s = BlobGetServices();
  return s != nullptr && s->IsOnRequest();
}

// ---------------------------------------------------------------- construction

CCBLOB::CCBLOB() : m_allocPending(1) {
  // The placeholder is no real data block: while m_allocPending is set the cache passes the blob
  // over when swapping out, and the first LockData or WriteData replaces it with a block of
  // m_total bytes.
  m_pData = allocZeroed(0);
}

CCBLOB::CCBLOB(WORD wKind, DWORD dwTotal, void* pData) : m_kind(wKind), m_total(dwTotal) {
  if (pData != nullptr) {
    m_pData = pData;
    m_held = dwTotal;
  } else if (!AllocateBlock()) {
    fatal(kAppPromptMemory, __LINE__);
  }
  m_pId = new CCOBJECTID(nullptr);
  if (dwTotal != 0) EnterDefaultCache(__LINE__);
}

CCBLOB::CCBLOB(const CCBLOB& other)
    : RWCollectable(other), m_kind(other.m_kind), m_total(other.m_total) {
  if (!AllocateBlock()) fatal(kAppPromptMemory, __LINE__);
  m_pId = new CCOBJECTID(nullptr);
  EnterDefaultCache(__LINE__);
  if (other.m_held == 0) return;
  // Entering the cache above may have swapped the source out; LockData then brings it back. The
  // lock also keeps its block in memory while WriteData on the copy makes the cache trim itself.
  auto& src = const_cast<CCBLOB&>(other);
  const bool srcCached = src.m_pCache != nullptr;
  auto* p = static_cast<const unsigned char*>(srcCached ? src.LockData() : src.m_pData);
  if (p == nullptr || WriteData(p + other.m_offset, other.m_held, other.m_offset) != 0)
    fatal(kAppPromptInternal, __LINE__);
  if (srcCached && src.UnlockData(FALSE) < 0) fatal(kAppPromptInternal, __LINE__);
}

CCBLOB::~CCBLOB() {
  DropId();
  if (m_pCache != nullptr) m_pCache->Remove(this);
  FreeBlock();
}

void CCBLOB::DropId() { DropOwnedId(m_pDict, m_pId); }

RW_DEFINE_COLLECTABLE(CCBLOB)

void CCBLOB::children(RWChildren& out) const { out.push_back({"id", m_pId, RWEdge::Owns}); }

// ---------------------------------------------------------------- the data block

bool CCBLOB::AllocateBlock() {
  // The old block goes first, so its bytes are lost even when the new allocation fails. The
  // pending mark is cleared either way.
  FreeBlock();
  m_pData = allocZeroed(m_total);
  m_allocPending = 0;
  return m_pData != nullptr;
}

void CCBLOB::FreeBlock() {
  if (m_pData != nullptr) MmGlobalFreePtr(m_pData);
  m_pData = nullptr;
}

void CCBLOB::SetState(WORD wFlags, bool bOn) {
  m_state = static_cast<WORD>(bOn ? (m_state | wFlags) : (m_state & ~wFlags));
}

void CCBLOB::EnterDefaultCache(int nLine) {
  if (SetCache(CBlobCache::GetDefault()) != 0) fatal(kAppPromptInternal, nLine);
}

DWORD CCBLOB::GetHeldLength() const { return m_held; }
DWORD CCBLOB::GetSourceLength() const { return m_sourceLength; }
DWORD CCBLOB::GetHeldOffset() const { return m_offset; }
BOOL CCBLOB::IsComplete() const { return m_offset == 0 && m_held == m_total; }

void* CCBLOB::LockData() {
  if (m_pCache == nullptr) fatal(kAppPromptMemory, __LINE__);
  if (IsSwappedOut() && m_pCache->SwapIn(this) != 0) fatal(kAppPromptMemory, __LINE__);
  // A blob restored without data still has its placeholder block: readers
  // are given the whole zero-filled size.
  if (m_allocPending != 0 && !AllocateBlock()) fatal(kAppPromptMemory, __LINE__);
  // The count rises only once the block is present; from then on MakeRoom passes the blob over
  // until the last unlock.
  ++m_locks;
  return m_pData;
}

int CCBLOB::UnlockData(BOOL bTouch) {
  if (m_pCache == nullptr || m_locks == 0) return -1;
  --m_locks;
  if (bTouch) m_pCache->Touch(this);
  // Once the count is 0, this trim may swap out the very blob just unlocked, so a pointer from
  // LockData must not be used afterwards.
  m_pCache->MakeRoom(0);
  return m_locks;
}

// Only the bookkeeping changes here; WriteData copies the bytes. With 20 to 50 held, adding 30
// bytes at 40 gives end 70, so m_held becomes 70 - 20 = 50. Ranges that merely touch are merged
// too.
bool CCBLOB::MergeRange(DWORD pos, DWORD cb) {
  const std::uint64_t end = std::uint64_t{pos} + cb;
  if (end > m_total) return false;
  const std::uint64_t heldEnd = std::uint64_t{m_offset} + m_held;
  if (m_offset <= pos) {
    if (pos <= heldEnd) {
      m_held = static_cast<DWORD>(std::max(heldEnd, end) - m_offset);
      return true;
    }
    // A gap between the held range and pos would break the one-range rule. Only when nothing is
    // held may the range start anew at pos.
    if (m_held != 0) return false;
    m_offset = pos;
    m_held = cb;
    return true;
  }
  if (end >= m_offset) {
    m_held = static_cast<DWORD>(std::max(heldEnd, end) - pos);
    m_offset = pos;
    return true;
  }
  // The new range ends before the held one begins. At position 0 it replaces the held range: with
  // 100 to 200 held, 10 bytes at 0 leave only 0 to 10 held. Elsewhere it is refused.
  if (pos != 0) return false;
  m_offset = 0;
  m_held = cb;
  return true;
}

int CCBLOB::WriteData(const void* pSrc, DWORD cb, DWORD pos) {
  if (std::uint64_t{pos} + cb > m_total || (cb != 0 && pSrc == nullptr)) return -1;
  // A blob in no cache cannot have been swapped out: its block is at hand.
  const bool cached = m_pCache != nullptr;
  if (cached) LockData();
  const DWORD oldOffset = m_offset, oldHeld = m_held;
  int result = -1;
  if (MergeRange(pos, cb)) {
    if (m_allocPending != 0 && !AllocateBlock()) fatal(kAppPromptMemory, __LINE__);
    if (cb != 0) std::memmove(static_cast<unsigned char*>(m_pData) + pos, pSrc, cb);
    // Must be set before the unlock below, whose trim may swap the blob out: WriteToSwap skips the
    // write when the flag is off, and the new bytes would be lost.
    SetState(kSwapStale, true);
    result = 0;
  } else {
    m_offset = oldOffset;
    m_held = oldHeld;
  }
  if (cached && UnlockData(TRUE) < 0) fatal(kAppPromptInternal, __LINE__);
  return result;
}

// m_total stays, so a later lock or write allocates a zero-filled block of the same size. SetCache
// runs before the block is freed because it may have to swap the blob in and needs its state
// unchanged.
int CCBLOB::Empty(int nMode) {
  if (nMode == -1) {
    if (m_locks != 0) return -1;
    if (SetCache(CBlobCache::GetDefault()) != 0) return -1;
  } else if (SetCache(nullptr) != 0) {
    return -1;
  }
  FreeBlock();
  m_allocPending = 1;
  m_held = 0;
  m_offset = 0;
  return 0;
}

int CCBLOB::SetCache(CBlobCache* pCache) {
  if (m_pCache != nullptr) {
    // The bytes must not stay behind in a swap file the blob leaves.
    if (IsSwappedOut() && m_pCache->SwapIn(this) != 0) return -1;
    if (m_pCache->Remove(this) != 0) return -1;
  }
  m_pCache = pCache;
  SetState(kSwapStale, true);
  // A swap position belongs to the file of the cache just left; 0 makes the next swap-out allocate
  // space anew.
  m_swapPos = 0;
  if (pCache != nullptr) pCache->Add(this);
  return 0;
}

// ---------------------------------------------------------------- dictionaries

CCBLOB* CCBLOB::Register(RWHashDictionary* pDict) {
  if (pDict == nullptr) return this;
  if (m_pId == nullptr) return nullptr;
  // Only the first registration inserts; later ones just raise the count, whichever dictionary
  // they name.
  if (m_registrations == 0) {
    if (pDict->insertKeyAndValue(m_pId, this) == nullptr) return nullptr;
    m_pDict = pDict;
  }
  if (m_registrations == 0xFFFF) return nullptr;
  ++m_registrations;
  return this;
}

void CCBLOB::Unregister(RWHashDictionary* pDict) {
  if (m_registrations == 0) return;
  if (--m_registrations != 0) return;
  RWHashDictionary* d = pDict != nullptr ? pDict : m_pDict;
  if (d != nullptr && m_pId != nullptr) {
    RWCollectable* value = nullptr;
    d->removeKeyAndValue(m_pId, value);
  }
  m_pDict = nullptr;
}

// ---------------------------------------------------------------- references

void CCBLOB::Adopt() {
  // m_refs starts at 1, so the first handle leaves it alone: three handles give 1, 2, 3, and three
  // releases give 2, 1 and then the deletion.
  if (!m_adopted) {
    m_adopted = true;
    return;
  }
  if (m_refs == 0xFFFF) fatal(kAppPromptInternal, __LINE__);
  ++m_refs;
}

void CCBLOB::Release() {
  if (m_refs > 1) {
    --m_refs;
    return;
  }
  delete this;
}

// ---------------------------------------------------------------- swap file

int CCBLOB::WriteToSwap(RWFileManager& file) {
  if (m_swapPos == 0 || m_pData == nullptr) return -1;
  if ((m_state & kSwapStale) != 0 && m_held != 0) {
    // The swap space mirrors the whole data, with byte i at m_swapPos + i: position 4096 and held
    // offset 100 give 4196. The sum is made in 64 bits so that it cannot wrap before the range
    // check.
    const std::int64_t at = std::int64_t{m_swapPos} + m_offset;
    if (at > INT32_MAX || !file.SeekTo(static_cast<RWoffset>(at))) return -1;
    // Flushing before the block is freed lets a late write error show while the bytes are still in
    // memory; on failure the block and the stale mark stay.
    if (!file.Write(static_cast<const unsigned char*>(m_pData) + m_offset, m_held) || !file.Flush()) return -1;
  }
  SetState(kSwapStale, false);
  FreeBlock();
  SetState(kSwappedOut, true);
  return 0;
}

int CCBLOB::ReadFromSwap(RWFileManager& file) {
  if (m_swapPos == 0) return -1;
  const std::int64_t at = std::int64_t{m_swapPos} + m_offset;
  if (at > INT32_MAX || !file.SeekTo(static_cast<RWoffset>(at))) return -1;
  if (!AllocateBlock()) return -1;
  // Only the held bytes are read; the rest of the block stays zero. The swap position is kept and
  // the stale mark stays off, so swapping out again unchanged needs no write.
  if (m_held != 0 && !file.Read(static_cast<unsigned char*>(m_pData) + m_offset, m_held)) {
    FreeBlock();
    return -1;
  }
  SetState(kSwappedOut, false);
  return 0;
}

// ---------------------------------------------------------------- persistent forms

void CCBLOB::saveGuts(RWvostream& s) const {
  // The held offset is not sent, since bytes travel only when the data is complete. Otherwise the
  // receiver learns the held length but gets no bytes.
  s.put(m_version);
  GutsSaveObject(m_pId, s);
  s.put(m_kind).put(m_total).put(m_held);
  if (!IsComplete()) {
    s.put(kStreamIncomplete);
  } else if (BlobIsOnRequest()) {
    s.put(kStreamOnRequest);
  } else {
    s.put(kStreamData);
    if (m_total != 0) {
      auto& self = const_cast<CCBLOB&>(*this);
      const bool cached = m_pCache != nullptr;
      const void* p = cached ? self.LockData() : m_pData;
      if (p == nullptr) fatal(kAppPromptInternal, __LINE__);
      s.putBytes(p, m_total);
      if (cached && self.UnlockData(FALSE) < 0) fatal(kAppPromptInternal, __LINE__);
    }
    s.put(std::uint32_t{0});
  }
  GutsSaved(s);
}

void CCBLOB::saveGuts(RWFile& f) const {
  f.put(m_version);
  GutsSaved(f);
  GutsSaveObject(m_pId, f);
  f.put(m_kind).put(m_total).put(m_offset).put(m_held);
  GutsSaved(f);
  if (m_held == 0) return;
  // Always the bytes: a file saved during a conference must keep its data.
  f.put(kFileData);
  auto& self = const_cast<CCBLOB&>(*this);
  const bool cached = m_pCache != nullptr;
  const auto* p = static_cast<const unsigned char*>(cached ? self.LockData() : m_pData);
  if (p == nullptr) fatal(kAppPromptInternal, __LINE__);
  const bool ok = !f.Error() && f.Write(p + m_offset, m_held);
  if (cached && self.UnlockData(FALSE) < 0) fatal(kAppPromptInternal, __LINE__);
  if (!ok) AfxThrowFileException(CFileException::diskFull);
  f.put(std::uint32_t{0});
  GutsSaved(f);
}

// The shared first step of both restores: it brings the blob back to size 0 with nothing held, so
// that no earlier data mixes with the record.
template <class Medium>
void CCBLOB::RestoreId(Medium& m, int nCause) {
  // The blob is taken out of its cache and dictionary before its fields
  // change; the restore enters it in the default cache again.
  if (m_pCache != nullptr && SetCache(nullptr) != 0) fatal(kAppPromptInternal, __LINE__);
  DropId();
  m_registrations = 0;
  FreeBlock();
  m_allocPending = 1;
  m_held = m_offset = m_sourceLength = m_total = 0;
  m_state = kSwapStale;
  m_pId = OmRestoreOwnedObject<CCOBJECTID>(m, nCause);
}

void CCBLOB::restoreGuts(RWvistream& s) {
  s.get(m_version);
  RestoreId(s, CFileException::generic);
  std::uint32_t total = 0, sourceHeld = 0;
  std::uint8_t marker = 0;
  s.get(m_kind).get(total).get(sourceHeld).get(marker);
  GutsRestored(s);
  if (total > kBlobMaxTotalSize || sourceHeld > total) refuseRecord();
  m_total = total;
  m_sourceLength = sourceHeld;
  // Any other marker leaves the blob without data and its allocation pending; m_sourceLength still
  // tells how much the sender held.
  if (marker == kStreamData) {
    std::vector<unsigned char> bytes;
    while (bytes.size() < total && s.good()) {
      // A total of 150000 arrives as pieces of 65536, 65536 and 18928 bytes; the loop ends early
      // when the stream fails.
      const std::size_t piece = std::min<std::size_t>(kStreamPiece, total - bytes.size());
      const std::size_t at = bytes.size();
      bytes.resize(at + piece);
      s.getBytes(bytes.data() + at, piece);
    }
    std::uint32_t trailer = 0;
    s.get(trailer);
    GutsRestored(s);
    if (!AllocateBlock()) AfxThrowMemoryException();
    if (total != 0) std::memcpy(m_pData, bytes.data(), total);
    m_offset = 0;
    m_held = total;
  }
  EnterDefaultCache(__LINE__);
}

void CCBLOB::restoreGuts(RWFile& f) {
  f.get(m_version);
  GutsRestored(f);
  RestoreId(f, CFileException::endOfFile);
  std::uint32_t total = 0, offset = 0, held = 0;
  f.get(m_kind).get(total).get(offset).get(held);
  GutsRestored(f);
  // 32-bit sums as the format's writer made them: a wrapped sum is refused.
  const std::uint32_t end = offset + held;
  // An offset of 0xFFFFFFF0 with 0x20 held wraps to 0x10, which is below the offset and so
  // refused.
  if (total > kBlobMaxTotalSize || end < offset || end > total) refuseRecord();
  m_total = total;
  if (held != 0) {
    std::uint8_t marker = 0;
    f.get(marker);
    GutsRestored(f);
    if (marker == kFileData) {
      // Checks that at least the held bytes remain in the file before a block is allocated, then
      // puts the position back.
      const RWoffset here = f.CurOffset();
      if (!f.SeekToEnd()) refuseRecord();
      const RWoffset size = f.CurOffset();
      if (here < 0 || size < here || static_cast<std::uint64_t>(size - here) < held || !f.SeekTo(here))
        refuseRecord();
      if (!AllocateBlock()) AfxThrowMemoryException();
      if (!f.Read(static_cast<unsigned char*>(m_pData) + offset, held))
        AfxThrowFileException(CFileException::endOfFile);
      if (OmFileVersion() != kOmFileVersionOld) {
        std::uint32_t trailer = 0;
        f.get(trailer);
        GutsRestored(f);
      }
      // Set only after the bytes are in, so that a failed read leaves nothing held.
      m_offset = offset;
      m_held = held;
    } else if (marker != kFileNoData) {
      refuseRecord();
    }
  }
  EnterDefaultCache(__LINE__);
}
