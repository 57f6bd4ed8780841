// The host's DIBs turned into cached device bitmaps (119 and its 120
// pieces), 8-bit bits kept under a colour translation until first use,
// the foreground translation tables those bitmaps share, the stretched DIB
// drawing (139) and screen regions saved into the bitmap cache (146, 158).
#pragma once

#include <span>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

namespace guest {

int ReceiveDIBToBitmap(std::span<const BYTE> r);                 // 119
int ReceiveDIBToDDBBits(std::span<const BYTE> r);                // 120
int ReceiveBothStretchDIBits(HDC hdc, std::span<const BYTE> r);  // 139
int ReceiveSaveScreenRegion(std::span<const BYTE> r);            // 146, 158

// A slot's kept bits made into a device bitmap under the current colour
// translation: 0, or -1 when the bitmap cannot be made (the caller then
// skips its drawing). Slots without kept bits answer 0 as they are.
int UpdateDDBColors(int id);
// The device bitmap of a slot, brought into device form first; NULL when
// the slot has none.
HBITMAP BitmapForDrawing(int id);

}  // namespace guest
