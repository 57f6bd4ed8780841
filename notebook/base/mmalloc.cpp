// Allocation through the memory manager: the system call, retried while a
// recovery reports success.
#include <new>

#include "notebook/base/mmstate_impl.h"
#include "platform/afx/afxexcept.h"
#include "platform/afx/afxscope.h"

namespace {

// Freeing a block this large while memory is low may let the reserve back.
constexpr DWORD kLargeBlock = 32768;
// The options the far-heap new-handler takes over from MmAlloc.
constexpr UINT kNewHandlerOptions = MM_NORELEASE | MM_NOWARN | MM_NOASK | MM_MINONE;

void beginTopLevelCall(MmTaskState& st) {
  if (!st.recovering) st.episode = false;
}

// A request of 0 bytes fails whatever is released, so it is not retried
// (that would end in the Retry/Cancel box with memory to spare).
template <class Call>
HGLOBAL allocateWithRecovery(DWORD cb, UINT fuMm, Call call) {
  MmTaskState& st = mmState();
  beginTopLevelCall(st);
  HGLOBAL h = call();
  while (h == nullptr && cb != 0 && MmRecover(cb, fuMm)) h = call();
  mmWarnAfterRecovery(st, h != nullptr, fuMm);
  return h;
}

DWORD pointerFormSize(DWORD cb, UINT fuMm) {
  return cb == 0 && (fuMm & MM_MINONE) != 0 ? 1 : cb;
}

void* allocateFromHeap(MmTaskState& st, WORD cb, UINT fuMm) {
  // The new-handler's options and request size, put back when the call ends.
  CScopeExit restore([&st, flags = st.newHandlerFlags, size = st.newHandlerSize] {
    st.newHandlerFlags = flags;
    st.newHandlerSize = size;
  });
  st.newHandlerFlags = (fuMm & kNewHandlerOptions) | MM_THROW;
  st.newHandlerSize = cb;
  try {
    return ::operator new(cb);
  } catch (const CException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

HGLOBAL MmGlobalAlloc(UINT fuAlloc, DWORD cb, UINT fuMm) {
  return allocateWithRecovery(cb, fuMm, [&] { return GlobalAlloc(fuAlloc, cb); });
}

HGLOBAL MmGlobalReAlloc(HGLOBAL h, DWORD cb, UINT fuAlloc, UINT fuMm) {
  if (h == nullptr) fuMm |= MM_NORELEASE | MM_NOASK;
  return allocateWithRecovery(cb, fuMm, [&] { return GlobalReAlloc(h, cb, fuAlloc); });
}

HGLOBAL MmGlobalFree(HGLOBAL h) {
  const MmTaskState& st = mmState();
  const DWORD cb = h != nullptr ? GlobalSize(h) : 0;
  HGLOBAL result = GlobalFree(h);
  if (result == nullptr && cb >= kLargeBlock && st.lowMemory && !st.recovering) {
    MmEnsureFreeSpace(0, 0);
  }
  return result;
}

void* MmGlobalAllocPtr(UINT fuAlloc, DWORD cb, UINT fuMm) {
  HGLOBAL h = MmGlobalAlloc(fuAlloc, pointerFormSize(cb, fuMm), fuMm);
  if (h == nullptr) return nullptr;
  void* p = GlobalLock(h);
  if (p == nullptr) GlobalFree(h);
  return p;
}

void* MmGlobalReAllocPtr(void* p, DWORD cb, UINT fuAlloc, UINT fuMm) {
  HGLOBAL h = p != nullptr ? GlobalHandle(p) : nullptr;
  if (h != nullptr) GlobalUnlock(h);
  // The caller keeps using p after a refusal, so the block is locked again.
  CScopeExit relock([h] {
    if (h != nullptr) GlobalLock(h);
  });
  HGLOBAL hNew = MmGlobalReAlloc(h, pointerFormSize(cb, fuMm), fuAlloc, fuMm);
  if (hNew == nullptr) return nullptr;
  relock.Dismiss();
  return GlobalLock(hNew);
}

BOOL MmGlobalFreePtr(void* p) {
  HGLOBAL h = p != nullptr ? GlobalHandle(p) : nullptr;
  if (h == nullptr) return FALSE;
  GlobalUnlock(h);
  return MmGlobalFree(h) == nullptr ? TRUE : FALSE;
}

void* MmAlloc(WORD cb, UINT fuMm) {
  MmTaskState& st = mmState();
  beginTopLevelCall(st);
  void* p = allocateFromHeap(st, cb, fuMm);
  mmWarnAfterRecovery(st, p != nullptr, fuMm);
  if (p == nullptr && (fuMm & MM_THROW) != 0) AfxThrowMemoryException();
  return p;
}

void MmFree(void* p) { ::operator delete(p); }
