// The grey 3-D look of the tool windows, in one place: faces, raised and
// sunken edges, grooves, and the small text of the bars. Every call draws
// through GDI and leaves the DC's objects as it found them.
#pragma once

#include <string_view>

#include "platform/gdi/font.h"
#include "platform/gdi/text.h"
#include "platform/gdi/wingdi.h"

namespace zntool {

inline constexpr COLORREF kFace = RGB(192, 192, 192);
inline constexpr COLORREF kShadow = RGB(128, 128, 128);
inline constexpr COLORREF kLight = RGB(255, 255, 255);
inline constexpr COLORREF kDark = RGB(0, 0, 0);
inline constexpr COLORREF kTeal = RGB(0, 128, 128);

void FillSolid(HDC dc, const RECT& rc, COLORREF colour);
// A line of one pixel from (x1, y1) up to but not including (x2, y2).
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour);
void FrameSolid(HDC dc, const RECT& rc, COLORREF colour);
// One pixel of light and shadow just inside rc: raised (light at the top
// and left) or sunken (shadow there).
void Edge(HDC dc, const RECT& rc, bool sunken);
// A button: black frame, a two-pixel raised (or, pressed, a one-pixel
// sunken) edge and the grey face.
void ButtonFace(HDC dc, const RECT& rc, bool pressed);
// A horizontal groove (shadow above light) across rc's top.
void Groove(HDC dc, const RECT& rc);
// The bars' text: Arial of pixelHeight, transparent, clipped to rc.
void BarText(HDC dc, std::string_view text, RECT rc, UINT format, COLORREF colour, int pixelHeight = 12,
             bool bold = false);
// The bars' text width in pixels.
int BarTextWidth(HDC dc, std::string_view text, int pixelHeight = 12, bool bold = false);

inline bool Inside(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}
inline RECT Inset(RECT rc, int dx, int dy) { return {rc.left + dx, rc.top + dy, rc.right - dx, rc.bottom - dy}; }

}  // namespace zntool
