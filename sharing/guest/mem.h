// Global blocks held by address.
#pragma once

#include "platform/kernel/windef.h"

namespace guest {

// A fixed, zero-filled global block, locked; NULL after the diagnostic
// line "Error allocating %ld bytes of memory!" (or "Error locking ...").
void* GetMem(DWORD size);
// When *pointer is set: unlocks and frees its block and sets it to NULL.
void FreeMem(void** pointer);

}  // namespace guest
