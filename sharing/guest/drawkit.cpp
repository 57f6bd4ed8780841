#include "sharing/guest/drawkit.h"

#include "sharing/guest/palette.h"

namespace guest {

void UseClipRect(HDC hdc, RECT clip, bool offscreen) {
  if (IsNoClip(clip)) return;
  if (!offscreen) Offset(&clip, -View().viewOrigin.x, -View().viewOrigin.y);
  const HRGN rgn = CreateRectRgnIndirect(&clip);
  if (rgn == nullptr) return;
  SelectClipRgn(hdc, rgn);
  DeleteObject(rgn);
}

void RestoreClipRect(HDC hdc, bool /*offscreen*/) {
  // No clip region is the whole host screen on the copy and the whole
  // client area in the viewer window.
  SelectClipRgn(hdc, nullptr);
}

COLORREF ViewerColor(COLORREF hostColor) {
  if (View().hPalette != nullptr || (hostColor >> 24) != 1) return hostColor;
  return IndexToColor(static_cast<int>(hostColor & 0xFFFF));
}

}  // namespace guest
