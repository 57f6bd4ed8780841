/*
 * Forwards selector lookups and the tick count to the PC platform layer, adding no checks.
 */
#include "serial/driver/segment_impl.h"

#include "platform/pc/pc.h"
#include "serial/driver/ring_impl.h"

namespace portdrv {

BYTE* SegmentPointer(WORD selector, DWORD offset, DWORD length) {
  return pc::SelectorPointer(selector, offset, length);
}

DWORD BiosTicks() { return pc::BiosTickCount(); }

}  // namespace portdrv
