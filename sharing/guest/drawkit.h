// What the drawing receivers share: little-endian fields of a command, the
// remote cursor's painting bracket, the clip rule of the host's commands and
// the host's colours turned into the viewer's.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/lebytes.h"
#include "sharing/guest/entries.h"
#include "sharing/guest/interp.h"

namespace guest {

inline WORD U16(std::span<const BYTE> r, std::size_t at) { return kernel::GetLe16(r.data() + at); }
inline int S16(std::span<const BYTE> r, std::size_t at) { return static_cast<short>(U16(r, at)); }
inline DWORD U32(std::span<const BYTE> r, std::size_t at) { return kernel::GetLe32(r.data() + at); }
inline RECT RectAt(std::span<const BYTE> r, std::size_t at) {
  return RECT{S16(r, at), S16(r, at + 2), S16(r, at + 4), S16(r, at + 6)};
}

// The cursor's painting bracket around drawing in the viewer window.
class CursorBracket {
 public:
  CursorBracket(HDC hdc, const RECT& area, bool ignoresDestination = false) : hdc_(hdc) {
    if (const auto& begin = Entries().CVC_BeginPaint) begin(hdc, area, ignoresDestination);
  }
  ~CursorBracket() {
    if (const auto& end = Entries().CVC_EndPaint) end(hdc_);
  }
  CursorBracket(const CursorBracket&) = delete;
  CursorBracket& operator=(const CursorBracket&) = delete;

 private:
  HDC hdc_;
};

inline bool HaveOffscreen() { return View().hOffscreenDC != nullptr && View().hOffscreenBitmap != nullptr; }

inline void Offset(RECT* r, LONG dx, LONG dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// A clip rectangle whose left and right are both -1 means no clip.
inline bool IsNoClip(const RECT& r) { return r.left == -1 && r.right == -1; }

// The command's clip rectangle as the DC's clip region (shifted by the view
// origin on the screen pass), and its removal.
void UseClipRect(HDC hdc, RECT clip, bool offscreen);
void RestoreClipRect(HDC hdc, bool offscreen);

// The host's colour for the viewer: a colour in palette-index form becomes
// the logical palette's colour when the viewer has no palette of its own.
COLORREF ViewerColor(COLORREF hostColor);

}  // namespace guest
