// Recovery: release levels, the Retry/Cancel box, the low-memory warning
// and the free-space figures.
#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "notebook/base/mmstate_impl.h"
#include "platform/afx/afxexcept.h"
#include "platform/user/msgbox.h"

namespace {

constexpr UINT kFirstLevel = 2;
constexpr UINT kCompactLevel = 4;
constexpr UINT kLastLevel = 5;
constexpr DWORD kLevelStep = 65536;  // each level wants this much more
constexpr std::uint64_t kMinPhysical = 65536;
constexpr UINT kBoxStyle = MB_TASKMODAL | MB_ICONHAND;
constexpr int kWarningCode = -20;

// Near the top of the 32-bit range the step is left out, since a wrapped sum would turn a huge
// request into a tiny one.
constexpr DWORD addStep(DWORD wanted) {
  return wanted > 0xFFFFFFFFu - kLevelStep ? wanted : wanted + kLevelStep;
}

// What a level asks for: the request plus one step for each level from the
// first, so that a call escalating one level per retry asks more each time.
DWORD wantedAtLevel(DWORD cb, UINT level) {
  // For a request of 1000 bytes level 2 wants 66536 and level 4 wants 197608.
  DWORD wanted = cb;
  for (UINT l = kFirstLevel; l <= level; ++l) wanted = addStep(wanted);
  return wanted;
}

bool mainReserveHeld(const MmTaskState& st) {
  return st.mainReserve != nullptr && st.mainReserve->IsHeld();
}

void freeMainReserve(MmTaskState& st) {
  if (st.mainReserve != nullptr) st.mainReserve->Free();
}

void takeMainReserve(MmTaskState& st) {
  if (st.mainReserve != nullptr) st.mainReserve->Allocate();
}

int showBox(const MmTaskState& st, UINT nIDText, UINT uType) {
  return MessageBox(nullptr, mmText(st, nIDText), mmText(st, kMmCaptionId), uType);
}

// Runs one level; TRUE when it freed something.
bool runLevel(MmTaskState& st, DWORD cb, DWORD sizeBefore) {
  // Handlers report through bytesWanted alone: one that frees memory without lowering it counts as
  // having freed nothing. At level 4 a larger block after compaction counts as well. sizeBefore
  // was measured with the main reserve already given up, so the reserve itself is not mistaken for
  // a gain.
  const DWORD wanted = wantedAtLevel(cb, st.releaseLevel);
  st.bytesWanted = wanted;
  MmRunReleaseHandlers(st.releaseLevel);
  bool freed = st.bytesWanted != wanted;
  if (st.releaseLevel == kCompactLevel && mmCompactAll() > sizeBefore) freed = true;
  return freed;
}

// One release pass: levels from where the last pass of this call stopped,
// until one frees something.
bool releaseLevels(MmTaskState& st, DWORD cb, UINT fuMm) {
  // Called for its side effect: it records the current figure in lastFreeSpace.
  mmFreeSpace(nullptr);
  // Once level 5 has run, releaseLevel is 6 and later passes of the same call end here, which
  // leaves only the Retry/Cancel box.
  const bool levelsDone = st.episode && st.releaseLevel > kLastLevel;
  if (st.releaseBusy || (fuMm & MM_NORELEASE) != 0 || !mainReserveHeld(st) ||
      st.release == nullptr || st.release->Count() == 0 || levelsDone) {
    return false;
  }
  // A new top-level call starts at level 2. Within one call the level carries over: if level 2
  // freed something but the retry still failed, the next pass begins at level 3.
  if (!st.episode || st.releaseLevel < kFirstLevel) st.releaseLevel = kFirstLevel;
  MmFlagGuard busy(st.releaseBusy);
  // Giving up the reserve first leaves the handlers memory to work with. It is taken back after
  // the loop; if that fails, the check above refuses further passes until it is held again.
  freeMainReserve(st);
  const DWORD sizeBefore = GlobalCompact(0);
  const UINT top = (fuMm & MM_NOASK) != 0 ? kCompactLevel : kLastLevel;
  bool freed = false;
  while (st.releaseLevel <= top && !freed) {
    freed = runLevel(st, cb, sizeBefore);
    // Also advanced after a level that freed something, so that the next pass does not repeat it.
    ++st.releaseLevel;
  }
  takeMainReserve(st);
  st.episode = true;
  return freed;
}

bool askRetry(MmTaskState& st, UINT fuMm) {
  // After one Cancel gaveUp stays set, so later failures in this task no longer bring up the box.
  if (st.releaseBusy || (fuMm & MM_NOASK) != 0 || st.gaveUp) return false;
  MmFlagGuard busy(st.releaseBusy);
  freeMainReserve(st);
  mmRunList(st.suspend, 2);
  if (showBox(st, 960, kBoxStyle | MB_RETRYCANCEL) == IDRETRY) {
    // Compacting comes before the reserve is taken back, which gives the 128 KB block a better
    // chance. Retry counts as success even if nothing was freed, so the caller tries again and the
    // box can return.
    mmCompactAll();
    takeMainReserve(st);
  } else {
    // The reserve stays given up: the user is about to close down.
    showBox(st, 961, kBoxStyle | MB_OK);
    st.gaveUp = true;
  }
  mmRunList(st.suspend, 3);
  return !st.gaveUp;
}

// Until the window system exists there is no main window to tell that
// memory is back (message 0x450, whose handler releases with level 0).
void announceReserveBack() {}

template <class Measure>
DWORD ensure(DWORD cbNeeded, UINT fuMm, Measure measure) {
  MmTaskState& st = mmState();
  // A handler that asks for free space during a recovery gets 0 at once instead of starting a
  // nested recovery.
  if (st.recovering) return 0;
  st.episode = false;
  std::uint64_t have = measure();
  if (cbNeeded != 0) {
    while (have < cbNeeded && MmRecover(cbNeeded, fuMm)) have = measure();
    mmWarnAfterRecovery(st, have >= cbNeeded, fuMm);
  } else if (st.lowMemory && have > kMmPlentiful) {
    MmRestoreReserve();
  }
  return mmClamp32(have);
}

bool memManInfo(MEMMANINFO& info) {
  info.dwSize = 42;
  return MemManInfo(&info) != FALSE;
}

}  // namespace

BOOL MmRecover(DWORD cb, UINT fuMm) {
  MmTaskState& st = mmState();
  bool result = false;
  if (st.refs > 0 && !st.recovering && !st.fatal) {
    // While this flag is set, an allocation made by a handler or during a box can fail but cannot
    // start another recovery. The block ends before the throw below, so the flag is already clear
    // when the exception reaches the caller.
    MmFlagGuard recovering(st.recovering);
    // Stays set after the recovery, even a successful one; MmRestoreReserve or MmReleaseMemory(0)
    // clears it.
    st.lowMemory = true;
    mmRunList(st.suspend, 0);
    result = releaseLevels(st, cb, fuMm);
    if (!result) result = askRetry(st, fuMm);
    mmRunList(st.suspend, 1);
  }
  if (!result && (fuMm & MM_THROW) != 0) AfxThrowMemoryException();
  return result ? TRUE : FALSE;
}

void MmLowMemoryWarning(int nCode) {
  MmTaskState& st = mmState();
  if (st.refs == 0 || st.recovering || st.fatal || !mainReserveHeld(st) || nCode == 0 ||
      st.warned) {
    return;
  }
  // Set before the box opens, so that a call arriving while it is showing does not open a second
  // one. The reserve is given up meanwhile to leave memory for the box.
  st.warned = true;
  freeMainReserve(st);
  mmRunList(st.suspend, 2);
  showBox(st, 958, kBoxStyle | MB_OK);
  mmRunList(st.suspend, 3);
  takeMainReserve(st);
}

void mmWarnAfterRecovery(const MmTaskState& st, bool succeeded, UINT fuMm) {
  if (succeeded && st.episode && (fuMm & MM_NOWARN) == 0) MmLowMemoryWarning(kWarningCode);
}

void MmRunReleaseHandlers(UINT nLevel) {
  MmTaskState& st = mmState();
  if (st.refs == 0 || st.releaseHandlersBusy || st.release == nullptr ||
      st.release->Count() == 0) {
    return;
  }
  MmFlagGuard busy(st.releaseHandlersBusy);
  mmRunList(st.release, static_cast<int>(nLevel));
}

std::uint64_t mmFreeSpace(std::uint64_t* pcbPhysical) {
  if (pcbPhysical != nullptr) *pcbPhysical = 0;
  MEMMANINFO info;
  if (!memManInfo(info)) return 0;
  // Held in 64 bits so that the page counts multiplied by it below do not wrap at 4 GB.
  const std::uint64_t page = info.wPageSize;
  if (pcbPhysical != nullptr) *pcbPhysical = info.dwFreePages * page;
  // The result is the smallest of three limits: what the system reports as free, all pages
  // including the swap file, and the linear address space.
  std::uint64_t available = GetFreeSpace(0);
  available = std::min<std::uint64_t>(
      available, (std::uint64_t{info.dwTotalPages} + info.dwSwapFilePages) * page);
  available = std::min<std::uint64_t>(available, info.dwTotalLinearSpace * page);
  mmState().lastFreeSpace = mmClamp32(available);
  return available;
}

DWORD mmCompactAll() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return GlobalCompact(0xFFFFFFFFu);
}

DWORD MmGetFreeSpace(DWORD* pcbPhysical) {
  std::uint64_t physical = 0;
  const std::uint64_t available = mmFreeSpace(&physical);
  if (pcbPhysical != nullptr) *pcbPhysical = mmClamp32(physical);
  return mmClamp32(available);
}

DWORD MmEnsureFreeSpace(DWORD cbNeeded, UINT fuMm) {
  return ensure(cbNeeded, fuMm, [] { return mmFreeSpace(nullptr); });
}

DWORD MmGlobalCompact(DWORD cbNeeded, DWORD dwMinFree, UINT fuMm) {
  return ensure(cbNeeded, fuMm, [dwMinFree] { return std::uint64_t{GlobalCompact(dwMinFree)}; });
}

void MmRestoreReserve() {
  MmTaskState& st = mmState();
  if (st.refs == 0 || st.recovering) return;
  takeMainReserve(st);
  // Without the block back in hand memory still counts as low, and the flags stay as they are.
  if (!mainReserveHeld(st)) return;
  st.lowMemory = false;
  st.episode = false;
  announceReserveBack();
}

void MmReleaseMemory(UINT nLevel) {
  std::uint64_t physical = 0;
  const std::uint64_t available = mmFreeSpace(&physical);
  MmTaskState& st = mmState();
  if (st.refs == 0 || st.recovering || nLevel > kLastLevel) return;
  if (nLevel != 0) {
    MmRunReleaseHandlers(nLevel);
  } else if (available > kMmPlentiful && physical > kMinPhysical) {
    // Cleared before the handlers run, so that they already see memory as plentiful. The main
    // reserve is not touched here.
    st.lowMemory = false;
    MmRunReleaseHandlers(0);
  }
}

UINT MmCheckStartupMemory(DWORD cbVirtualMin, DWORD cbFreeMin) {
  MEMMANINFO info;
  if (!memManInfo(info)) return 958;
  const std::uint64_t page = info.wPageSize;
  const std::uint64_t linear = info.dwTotalLinearSpace * page;
  const std::uint64_t virtualSize =
      std::min((std::uint64_t{info.dwTotalPages} + info.dwSwapFilePages) * page, linear);
  // When the address space would be enough, pages plus swap file are the shortage and a larger
  // swap file would help (962). When the address space itself falls short, it would not (963).
  if (virtualSize < cbVirtualMin) return linear >= cbVirtualMin ? 962 : 963;
  return mmFreeSpace(nullptr) < cbFreeMin ? 958 : 0;
}
