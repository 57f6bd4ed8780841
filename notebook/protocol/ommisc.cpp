// The object manager's answers to memory pressure (suspend, release and
// emergency handlers of the memory manager) and the emergency save of the
// open meetings when the program dies.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "notebook/base/memmgr.h"
#include "notebook/base/omfile.h"
#include "notebook/link/cnf.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omstate_impl.h"
#include "platform/kit/rwcstring.h"

namespace {

// The share (percent) of a display cache that a release level gives up;
// 0 ends the release. The large-item cache keeps what it holds at level 5.
std::uint64_t displayShare(int nLevel, bool bLarge) {
  switch (nLevel) {
    case 1:
    case 4: return 100;
    case 2: return 33;
    case 3: return 67;
    case 5: return bLarge ? 0 : 100;
    default: return 0;
  }
}

std::uint64_t itemBytes(const CLRUList& cache) {
  std::uint64_t sum = 0;
  for (const CLRUItem* item : cache.Items()) {
    if (!item->IsPurged()) sum += item->GetSize();
  }
  return sum;
}

// Lowers the memory manager's outstanding amount by what was freed, never
// below 0.
void tookOff(std::uint64_t freed) {
  DWORD& wanted = MmBytesWanted();
  wanted = freed >= wanted ? 0 : static_cast<DWORD>(wanted - freed);
}

// Cuts a display cache by its share: false when the level ends the release.
bool releaseDisplayCache(CLRUList* cache, int nLevel, bool bLarge) {
  if (cache == nullptr) return true;
  const std::uint64_t sum = itemBytes(*cache);
  if (sum == 0) return true;
  const std::uint64_t share = displayShare(nLevel, bLarge);
  if (share == 0) return false;
  const std::uint64_t amount = std::max<std::uint64_t>(share * sum / 100, MmBytesWanted());
  const std::uint64_t limit = amount >= sum ? 0 : sum - amount;
  DWORD freed = 0;
  static_cast<void>(cache->SetByteLimit(static_cast<DWORD>(std::min<std::uint64_t>(limit, 0xFFFFFFFE)), &freed));
  tookOff(freed);
  return true;
}

CObjectManager* running(std::uintptr_t dwData) {
  if (OmRunningFlag() == 0) return nullptr;
  return reinterpret_cast<CObjectManager*>(dwData);
}

}  // namespace

// ---------------------------------------------------------------- the memory manager's entries

int CObjectManager::OnMemorySuspend(UINT, std::uintptr_t dwData, int nEvent) {
  if (CObjectManager* om = running(dwData)) om->OnMemorySuspend(nEvent);
  return 0;
}

int CObjectManager::OnMemoryRelease(UINT, std::uintptr_t dwData, int nEvent) {
  if (CObjectManager* om = running(dwData)) om->OnMemoryRelease(nEvent);
  return 0;
}

int CObjectManager::OnMemoryEmergency(UINT, std::uintptr_t dwData, int nEvent) {
  CObjectManager* om = running(dwData);
  return om != nullptr ? om->OnFatalError(static_cast<UINT>(nEvent)) : -1;
}

// ---------------------------------------------------------------- suspend and release

void CObjectManager::OnMemorySuspend(int nEvent) {
  if (nEvent == 0) {
    if (m_suspendEntered) return;  // a recovery inside a recovery
    if (!CBlobTransferManager::IsPaused()) {
      CBlobTransferManager::SetPaused(TRUE);
      m_suspendPaused = true;
    }
    static_cast<void>(CnfEnterCriticalSection(2));
    m_suspendEntered = true;
  } else if (nEvent == 1) {
    if (m_suspendPaused) CBlobTransferManager::SetPaused(FALSE);
    m_suspendPaused = false;
    // Only a section this handler entered is left.
    if (m_suspendEntered) static_cast<void>(CnfLeaveCriticalSection(2));
    m_suspendEntered = false;
  }
}

void CObjectManager::OnMemoryRelease(int nLevel) {
  if (nLevel == 0)
    RestoreCacheLimits();
  else
    ReleaseCacheMemory(nLevel);
}

void CObjectManager::RestoreCacheLimits() {
  OmProgramState& st = OmState();
  CCDRAWANNOTATION::EnableBitmapCache();
  if (st.largeCache) static_cast<void>(st.largeCache->AdjustLimits(nullptr));
  if (st.smallCache) static_cast<void>(st.smallCache->AdjustLimits(nullptr));
  if (st.blobCache) st.blobCache->UpdateMemoryLimit(nullptr);
}

void CObjectManager::ReleaseIdleOleItems() {
  // No OLE document in this build: no annotation holds an OLE item.
}

void CObjectManager::ReleaseCacheMemory(int nLevel) {
  OmProgramState& st = OmState();
  ReleaseIdleOleItems();
  if (OmPurgeObjectStore() > 0) tookOff(1);
  CCDRAWANNOTATION::DisableBitmapCache();
  if (!releaseDisplayCache(st.smallCache.get(), nLevel, false)) return;
  if (!releaseDisplayCache(st.largeCache.get(), nLevel, true)) return;
  if (st.blobCache) static_cast<void>(st.blobCache->ReleaseMemory(static_cast<UINT>(nLevel)));
}

// ---------------------------------------------------------------- emergency save

int CObjectManager::OnFatalError(UINT) {
  // Idle as after a disconnect: nothing of the save may go to a peer.
  m_conferenceActive = 0;
  m_conferenceEstablished = 0;
  OmJoinedCount() = 0;
  m_distributionMembers = 0;
  m_arbitrationState = 2;
  ReleaseCacheMemory(1);
  return EmergencySave();
}

int CObjectManager::EmergencySave() {
  OmProgramState& st = OmState();
  if (st.running == 0 || st.emergencySave == 0 || m_public == nullptr) return -1;
  if (m_private == nullptr) return -1;
  const BOOL publicChanged = IsMeetingModified(FALSE, TRUE);
  const BOOL privateChanged = IsMeetingModified(TRUE, TRUE);
  if (!publicChanged && !privateChanged) return -1;
  std::unique_ptr<char[]> name(OmPanicFileName());
  if (!name) return -1;
  st.savingEmergency = true;
  CScopeExit done([&st] { st.savingEmergency = false; });
  if (SaveMeeting(name.get(), FALSE) != kOmFileOk) return -1;
  std::unique_ptr<RWCString> companion(OmCompanionFileName(name.get(), TRUE));
  if (!companion) return -1;
  if (IsUntitled(TRUE) && !privateChanged) return 0;
  return SaveMeeting(companion->data(), TRUE) == kOmFileOk ? 0 : -1;
}
