// Memory named by selector and offset, as the driver's callers hand it over.
#pragma once

#include "platform/kernel/windef.h"

namespace portdrv {

// The address of length bytes at selector:offset, nullptr when the selector
// does not cover them.
BYTE* SegmentPointer(WORD selector, DWORD offset, DWORD length);

}  // namespace portdrv
