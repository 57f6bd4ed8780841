// The global memory manager: every piece of global or far-heap memory the
// program takes goes through it. It keeps reserve blocks to give back when
// memory runs short, asks registered handlers to suspend work and release
// memory in escalating levels, retries, and finally offers Retry or Cancel.
// Its state belongs to the task; CMemoryManager objects only count
// references, and while none lives the operations that need the manager
// do nothing and report failure (allocation then is the plain system call).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/kernel/gmem.h"
#include "platform/kernel/windef.h"

// Options of the allocating operations (fuMm); other bits are ignored.
inline constexpr UINT MM_NORELEASE = 0x0001;  // no release levels
inline constexpr UINT MM_NOWARN = 0x0002;     // no low-memory warning afterwards
inline constexpr UINT MM_NOASK = 0x0004;      // levels stop at 4, no Retry/Cancel box
inline constexpr UINT MM_THROW = 0x0008;      // a failed recovery throws CMemoryException
inline constexpr UINT MM_MINONE = 0x0010;     // pointer forms take 1 byte for a size of 0

// Called as handler(priority, data, event) with the node's priority and data;
// the result is ignored. The data is pointer-sized so that it can carry the
// registering object.
using MMHANDLERPROC = int (*)(UINT nPriority, std::uintptr_t dwData, int nEvent);

// A block of global memory held back to be given up when memory runs short.
class CMmReserve {
 public:
  explicit CMmReserve(DWORD cb);
  CMmReserve(const CMmReserve&) = delete;
  CMmReserve& operator=(const CMmReserve&) = delete;
  virtual ~CMmReserve();

  // TRUE when held afterwards (at once when already held or of size 0).
  BOOL Allocate();
  // The bytes given back, 0 when not held.
  DWORD Free();
  BOOL IsHeld() const { return m_hMem != nullptr || m_cb == 0; }
  DWORD Size() const { return m_cb; }

 private:
  DWORD m_cb;
  HGLOBAL m_hMem = nullptr;  // the block while held
};

// Handlers in descending priority; equal priorities run in the order they
// were added.
class CMmHandlerList {
 public:
  CMmHandlerList() = default;
  CMmHandlerList(const CMmHandlerList&) = delete;
  CMmHandlerList& operator=(const CMmHandlerList&) = delete;
  virtual ~CMmHandlerList();

  // FALSE when the list already holds 65535 nodes.
  BOOL Add(UINT nPriority, MMHANDLERPROC pfn, std::uintptr_t dwData);
  // Removes every node of pfn and, unless dwData is 0, of that data; TRUE
  // when one or more went.
  BOOL Remove(MMHANDLERPROC pfn, std::uintptr_t dwData);
  // Calls each handler with nEvent. A handler may add or remove nodes while
  // the list runs: one removed before its turn is not called, one added is
  // not called in this run, and a run of the list from inside it does
  // nothing. A memory exception out of a handler counts as freeing nothing
  // and the run goes on.
  void Run(int nEvent);
  void RemoveAll();
  WORD Count() const { return static_cast<WORD>(m_nodes.size()); }

 private:
  struct Node {
    WORD priority;
    MMHANDLERPROC pfn;
    std::uintptr_t data;
    std::uint64_t serial;  // order of registration
    bool called;           // already called in the run under way
  };
  std::vector<Node> m_nodes;
  std::uint64_t m_nextSerial = 0;
  bool m_running = false;
};

// The first live object creates the task's manager state (lists, reserves,
// message buffer, texts) and installs the terminate handler and the
// new-handler; the last one puts the previous handlers back and deletes it.
// The warned, gave-up and fatal flags outlive it: they last for the task.
class CMemoryManager {
 public:
  CMemoryManager();
  CMemoryManager(const CMemoryManager&) = delete;
  CMemoryManager& operator=(const CMemoryManager&) = delete;
  virtual ~CMemoryManager();
};

// The program's terminate handler, installed by the manager.
[[noreturn]] void rvabort();

// The task's handler lists; NULL while there is no manager.
//   suspend:   0 a recovery starts, 1 it ended, 2 a memory box is about to
//              show, 3 it closed
//   release:   1 to 5 release memory (5 most drastic), 0 memory is
//              plentiful again
//   emergency: the fatal action code; run once as the program ends
CMmHandlerList* MmSuspendHandlers();
CMmHandlerList* MmReleaseHandlers();
CMmHandlerList* MmEmergencyHandlers();

// Bytes the running release level still wants; a release handler lowers it
// by what it freed (not below 0).
DWORD& MmBytesWanted();

// Allocation: 0 or NULL on failure unless MM_THROW makes them throw
// CMemoryException. A failed request is retried while a recovery reports
// success.
HGLOBAL MmGlobalAlloc(UINT fuAlloc, DWORD cb, UINT fuMm);
// A null h adds MM_NORELEASE and MM_NOASK.
HGLOBAL MmGlobalReAlloc(HGLOBAL h, DWORD cb, UINT fuAlloc, UINT fuMm);
// GlobalFree's result (NULL on success). Freeing 32 KB or more while memory
// is low checks whether the reserve can come back.
HGLOBAL MmGlobalFree(HGLOBAL h);
// A locked block, or NULL.
void* MmGlobalAllocPtr(UINT fuAlloc, DWORD cb, UINT fuMm);
// The block holding p reallocated and locked again; NULL when that failed,
// and then the old block is unchanged and p stays valid.
void* MmGlobalReAllocPtr(void* p, DWORD cb, UINT fuAlloc, UINT fuMm);
// Unlocks and frees the block holding p; FALSE when no block holds p or
// the free failed.
BOOL MmGlobalFreePtr(void* p);
// Far-heap blocks through operator new, whose new-handler recovers.
void* MmAlloc(WORD cb, UINT fuMm);
void MmFree(void* p);

// Memory state. Figures are bytes, clamped to 32 bits.
// Available global memory, and physical free memory through pcbPhysical
// (may be NULL); 0 when the system's figures cannot be had.
DWORD MmGetFreeSpace(DWORD* pcbPhysical);
// Recovers until MmGetFreeSpace reaches cbNeeded; with 0 only checks
// whether the reserve can come back. The last measure; 0 inside a recovery.
DWORD MmEnsureFreeSpace(DWORD cbNeeded, UINT fuMm);
// The same with GlobalCompact(dwMinFree) as the measure.
DWORD MmGlobalCompact(DWORD cbNeeded, DWORD dwMinFree, UINT fuMm);
// Levels 1 to 5 run the release handlers; 0 ends the low-memory state when
// more than 2 MB are available. Nothing above 5, without a manager or
// inside a recovery.
void MmReleaseMemory(UINT nLevel);
// make() once more after releasing memory at level 4 when its first result
// was null or false: for system objects (pens, DCs, bitmaps ...) whose
// making can fail for want of memory without the manager seeing it.
template <class Make>
auto MmRetry(Make make) {
  auto result = make();
  if (!result) {
    MmReleaseMemory(4);
    result = make();
  }
  return result;
}
// Runs the release handlers once with nLevel, never nested.
void MmRunReleaseHandlers(UINT nLevel);
// 0, or the string id of a warning: 958 (figures unavailable or too little
// free memory), 962 (swap file too small), 963 (too little memory at all).
UINT MmCheckStartupMemory(DWORD cbVirtualMin, DWORD cbFreeMin);

// One recovery attempt for a request of cb bytes: TRUE when the request is
// worth retrying. Throws CMemoryException on failure with MM_THROW.
BOOL MmRecover(DWORD cb, UINT fuMm);
// The low-memory warning, at most once per task (callers pass -20).
void MmLowMemoryWarning(int nCode);
// Takes the main reserve back; when it is held, memory is no longer low.
void MmRestoreReserve();

// Handlers. FALSE for a NULL list or when no node can be had.
BOOL MmAddHandler(UINT nPriority, MMHANDLERPROC pfn, std::uintptr_t dwData, CMmHandlerList* pList);
// Removes every node of pfn and, unless dwData is 0, of that data; TRUE
// when one or more went.
BOOL MmRemoveHandler(CMmHandlerList* pList, MMHANDLERPROC pfn, std::uintptr_t dwData);

// What other parts of the program read.
BOOL MmHasManager();
BOOL MmIsRecovering();
BOOL MmIsLowMemory();

// For the fatal-error reporter, which must allocate nothing on its way out.
// Marks a fatal error as started: no more recoveries or warnings.
void MmSetFatal();
BOOL MmIsFatal();
// Gives back the 128 KB reserve, then the 32 KB one.
void MmFreeReserves();
// The 640-byte message buffer; empty without a manager.
std::span<char> MmMessageBuffer();
// One of the texts loaded at construction (959, 957, 958, 960, 961, 857,
// 965, 967, 968); NULL for any other id or without a manager.
LPCSTR MmText(UINT nID);
// Runs the emergency handlers with nAction, then empties their list.
void MmRunEmergencyHandlers(UINT nAction);
