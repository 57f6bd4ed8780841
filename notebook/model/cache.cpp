/*
 * Keeps data that can be loaded again within byte and count limits by purging what was used
 * longest ago. Unlock moves an item to the end of its list and, when the last lock goes, starts a
 * purge, which walks from the front and passes over locked items. A purged item stays in the list
 * without data until Reload or Refresh revives it. Size changes start purges too, so a task-wide
 * flag lets only one run at a time. CMemoryLRUList derives its byte limit from the free memory.
 */
#include "notebook/model/cache.h"

#include <algorithm>
#include <utility>

#include "notebook/base/memmgr.h"
#include "notebook/model/dibutil.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"

namespace {

// The cache manager's program-wide state, kept per task.
struct CacheTaskState {
  // One purge at a time: purging frees data, which changes sizes and
  // unlocks items, which would start further purges.
  bool purgeRunning = false;
  CLRUList* defaultList = nullptr;
};

CacheTaskState& cacheState() { return kernel::TaskState<CacheTaskState>(); }

}  // namespace

// ---------------------------------------------------------------- CLRUItem

CLRUItem::CLRUItem(CLRUList* pList) { Attach(pList); }

CLRUItem::~CLRUItem() { Detach(); }

void CLRUItem::SetSize(DWORD cb) {
  // The list is told before the new size is stored, because OnSizeChange compares the two;
  // afterwards every change would look like none.
  if (m_list != nullptr) m_list->OnSizeChange(this, cb);
  m_size = cb;
}

int CLRUItem::Reload(BOOL bLock) {
  if (!m_purged) return -1;
  m_purged = 0;
  return bLock ? Lock() : m_lockCount;
}

// A forced purge also drops the locks, so an Unlock still owed by a holder then returns -1. This
// base version only changes the state; freeing data is left to derived classes.
int CLRUItem::Purge(BOOL bForce) {
  if (m_purged || (m_lockCount != 0 && !bForce)) return -1;
  m_purged = 1;
  m_lockCount = 0;
  return 0;
}

int CLRUItem::Lock() {
  if (m_purged) return -1;
  return ++m_lockCount;
}

int CLRUItem::Unlock() {
  if (m_purged || m_lockCount == 0) return -1;
  --m_lockCount;
  if (m_list != nullptr) {
    // An item its list does not know gets its lock back, so a failed Unlock changes nothing. The
    // purge below may take this very item, since its count is already 0.
    if (!m_list->MoveToEnd(this)) {
      ++m_lockCount;
      return -1;
    }
    if (m_lockCount == 0) m_list->Purge(CLRUList::kPurgeLimits);
  }
  return m_lockCount;
}

int CLRUItem::Attach(CLRUList* pList) {
  if (m_list != nullptr) return -1;
  if (pList == nullptr) pList = CLRUList::GetDefault();
  if (pList == nullptr) return -1;
  m_list = pList;
  pList->Append(this);
  return 0;
}

int CLRUItem::Detach() {
  if (m_list == nullptr) return -1;
  m_list->Remove(this);
  m_list = nullptr;
  return 0;
}

// ---------------------------------------------------------------- handle kinds

CHandleItem::~CHandleItem() { ForcePurgeAndLeave(); }

void CHandleItem::ForcePurgeAndLeave() {
  // The qualified call bypasses overrides. In a destructor virtual calls reach only the class
  // being destroyed, so a kind with its own FreeData must be purged from its own destructor.
  CHandleItem::Purge(TRUE);
  Detach();
}

DWORD CHandleItem::ComputeSize() const { return m_handle != nullptr ? GlobalSize(m_handle) : 0; }

int CHandleItem::Purge(BOOL bForce) {
  const int r = CLRUItem::Purge(bForce);
  if (r != 0) return r;
  FreeData();
  SetSize(0);
  return r;
}

int CHandleItem::Refresh(HANDLE h, BOOL bLock) {
  if (h == nullptr || !IsPurged()) return -1;
  // Only a purged item gets this far, so no live handle is overwritten. The lock is taken before
  // SetSize, whose purge could otherwise pick this item.
  const int r = Reload(bLock);
  m_handle = h;
  SetSize(ComputeSize());
  return r;
}

void CHandleItem::FreeData() {
  if (m_handle != nullptr) GlobalFree(m_handle);
  m_handle = nullptr;
}

void CDibItem::FreeData() {
  if (m_handle != nullptr) DibFree(m_handle);
  m_handle = nullptr;
}

DWORD CBitmapItem::ComputeSize() const {
  BITMAP bm;
  if (m_handle == nullptr || GetObject(reinterpret_cast<HGDIOBJ>(m_handle), sizeof bm, &bm) == 0) return 0;
  // 100000 rows of 40000 bytes make 4,000,000,000, which fits a DWORD but not a signed 32-bit
  // product, hence the 64-bit arithmetic.
  const std::int64_t cb = static_cast<std::int64_t>(bm.bmHeight) * bm.bmWidthBytes;
  return static_cast<DWORD>(std::clamp<std::int64_t>(cb, 0, 0xFFFFFFFE));
}

void CBitmapItem::FreeData() {
  if (m_handle != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(m_handle));
  m_handle = nullptr;
}

// ---------------------------------------------------------------- CLRUList

CLRUList::CLRUList(WORD nCountLimit, DWORD cbLimit, DWORD cbMinLimit, DWORD cbItemThreshold)
    : m_countLimit(nCountLimit), m_byteLimit(cbLimit), m_minByteLimit(cbMinLimit), m_itemThreshold(cbItemThreshold) {}

CLRUList::~CLRUList() {
  while (!m_items.empty()) m_items.front()->Detach();
  if (cacheState().defaultList == this) cacheState().defaultList = nullptr;
}

CLRUList* CLRUList::GetDefault() { return cacheState().defaultList; }

CLRUList* CLRUList::SetDefault(CLRUList* p) { return std::exchange(cacheState().defaultList, p); }

std::int64_t CLRUList::AdjustLimits(DWORD* pcbFreed) {
  if (pcbFreed != nullptr) *pcbFreed = 0;
  return 0;
}

int CLRUList::SetByteLimit(DWORD cbLimit, DWORD* pcbFreed) {
  const DWORD old = std::exchange(m_byteLimit, cbLimit);
  if (cbLimit < old) return Purge(kPurgeBytes, pcbFreed);
  if (pcbFreed != nullptr) *pcbFreed = 0;
  return 0;
}

bool CLRUList::MoveToEnd(CLRUItem* p) {
  const auto it = std::find(m_items.begin(), m_items.end(), p);
  if (it == m_items.end()) return false;
  m_items.splice(m_items.end(), m_items, it);
  return true;
}

void CLRUList::OnSizeChange(CLRUItem* p, DWORD cbNew) {
  if (cbNew == p->GetSize()) return;
  if (m_idle) AdjustLimits(nullptr);
  Purge(kPurgeLimits);
}

int CLRUList::Purge(int nMode, DWORD* pcbFreed) {
  DWORD cbFreed = 0;
  int n = 0;
  if (m_enabled && !cacheState().purgeRunning) {
    // One purge at a time; the flag clears however the purge ends, so one
    // that throws does not stop later purges.
    cacheState().purgeRunning = true;
    m_idle = 0;
    CScopeExit purged([this] {
      m_idle = 1;
      cacheState().purgeRunning = false;
    });
    n = DoPurge(nMode, cbFreed);
    m_idle = 1;
    // The task-wide flag is still set here, so a lower limit set by AdjustLimits is stored but
    // starts no nested purge.
    if (n > 0) AdjustLimits(nullptr);
  }
  if (pcbFreed != nullptr) *pcbFreed = cbFreed;
  return n;
}

int CLRUList::DoPurge(int nMode, DWORD& cbFreed) {
  switch (nMode) {
    case kPurgeOne:
      return PurgeOldest(1, kNoByteLimit, cbFreed);
    case kPurgeAll:
      return PurgeOldest(static_cast<DWORD>(m_items.size()), kNoByteLimit, cbFreed);
    case kPurgeBytes: {
      if (m_byteLimit == kNoByteLimit) return 0;
      std::uint64_t total = 0;
      for (const CLRUItem* p : m_items) total += p->GetSize();
      if (total <= m_byteLimit) return 0;
      // With a limit of 1000 and sizes 600, 300 and 400 from the oldest on, the excess is 300;
      // purging the 600 alone covers it.
      const auto excess = static_cast<DWORD>(std::min<std::uint64_t>(total - m_byteLimit, kNoByteLimit));
      return PurgeOldest(kNoByteLimit, excess, cbFreed);
    }
    case kPurgeCount: {
      if (m_countLimit == kNoCountLimit) return 0;
      const auto live = static_cast<DWORD>(std::count_if(m_items.begin(), m_items.end(),
                                                         [](const CLRUItem* p) { return !p->IsPurged(); }));
      if (live <= m_countLimit) return 0;
      return PurgeOldest(live - m_countLimit, kNoByteLimit, cbFreed);
    }
    case kPurgeLimits: {
      DWORD cbMore = 0;
      // Bytes go first, so items purged for size no longer count as live: with 10 live, a limit of
      // 8 and one purged here, the count step takes one more.
      const int a = DoPurge(kPurgeBytes, cbFreed);
      const int b = DoPurge(kPurgeCount, cbMore);
      cbFreed += cbMore;
      return a + b;
    }
    default:
      return -1;
  }
}

int CLRUList::PurgeOldest(DWORD nItems, DWORD cbBytes, DWORD& cbFreed) {
  DWORD n = 0;
  const bool byBytes = cbBytes != kNoByteLimit;
  // A copy: a purge may change sizes, never the list, but stay safe.
  const std::list<CLRUItem*> items = m_items;
  for (CLRUItem* p : items) {
    if (byBytes ? cbFreed >= cbBytes : n >= nItems) break;
    // Skipped items do not count towards the goal, so a purge can free less than was asked.
    if (p->IsPurged() || p->GetLockCount() != 0 || p->GetSize() < m_itemThreshold) continue;
    // The size is read first because a purge may set it to 0, as CHandleItem does.
    const DWORD cb = p->GetSize();
    if (p->Purge(FALSE) != 0) continue;
    cbFreed += cb;
    ++n;
  }
  return static_cast<int>(n);
}

// ---------------------------------------------------------------- CMemoryLRUList

DWORD CMemoryLRUList::LimitFor(DWORD cbFree) const {
  if (cbFree <= m_freeThreshold) return GetMinByteLimit();
  // With 25 percent, 8,000,000 free bytes give a limit of 2,000,000. The result stays below
  // kNoByteLimit, which DoPurge takes as no limit at all.
  const std::uint64_t limit = static_cast<std::uint64_t>(cbFree) * m_percent / 100;
  return static_cast<DWORD>(std::max<std::uint64_t>(std::min<std::uint64_t>(limit, kNoByteLimit - 1), GetMinByteLimit()));
}

std::int64_t CMemoryLRUList::AdjustLimits(DWORD* pcbFreed) {
  DWORD cbPhysical = 0;
  const DWORD cbGlobal = MmGetFreeSpace(&cbPhysical);
  const DWORD old = GetByteLimit();
  const DWORD limit = LimitFor(std::min(cbGlobal, cbPhysical));
  SetByteLimit(limit, pcbFreed);
  return static_cast<std::int64_t>(limit) - old;
}
