/*
 * Hands out locked, zero-filled global blocks by address and finds the handle again from that
 * address to free them.
 */
#include "sharing/guest/mem.h"

#include "platform/kernel/gmem.h"
#include "sharing/guest/print.h"

namespace guest {

void* GetMem(DWORD size) {
  const HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (h == nullptr) {
    PrintStatus(2, "Error allocating %ld bytes of memory!", size);
    return nullptr;
  }
  void* p = GlobalLock(h);
  if (p == nullptr) {
    PrintStatus(2, "Error locking %ld bytes of memory at 0x%lx!", size,
                static_cast<DWORD>(HandleValue(h)));
    static_cast<void>(GlobalFree(h));  // never handed out
  }
  return p;
}

void FreeMem(void** pointer) {
  if (pointer == nullptr || *pointer == nullptr) return;
  // Callers keep only the address, so the handle is looked up here. If none is found nothing is
  // freed, but the pointer is still cleared.
  if (const HGLOBAL h = GlobalHandle(*pointer)) {
    static_cast<void>(GlobalUnlock(h));
    if (GlobalFree(h) != nullptr) PrintStatus(2, "Error freeing memory at 0x%lx!", static_cast<DWORD>(HandleValue(h)));
  }
  *pointer = nullptr;
}

}  // namespace guest
