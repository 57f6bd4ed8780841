// The host's drawing commands other than text: block transfers with any
// raster operation, brushes, the pen, colours and modes, polylines,
// polygons, pixels, filled rectangles and scan lines. Each receiver draws
// into the off-screen copy (host coordinates) and into the viewer window
// (shifted by the view origin, inside the remote cursor's bracket).
#pragma once

#include <span>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

namespace guest {

inline constexpr int BRUSH_SLOTS = 15;
inline constexpr int NO_BRUSH = 255;

struct BrushSlot {
  HBRUSH handle = nullptr;
  UINT style = 0;
  COLORREF color = 0;
  WORD hatch = 0;
  BYTE origin = 0;   // low four bits x, high four y; 0: none
  BYTE lastX = 255;  // the origin last set for it; 255: not yet
  BYTE lastY = 255;
};

struct DrawState {
  BrushSlot brt[BRUSH_SLOTS];
  HPEN pen = nullptr;
  // 112's colours and modes, the colours converted for this viewer.
  BYTE bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF textColor = RGB(0, 0, 0);
  // Scan lines.
  int scanBrush = NO_BRUSH;
  HPEN scanPen = nullptr;
  int scanY = 0;
  RECT scanClip{-1, 0, -1, 0};
  // 133's brush and the colour it was made for.
  HBRUSH fillBrush = nullptr;
  COLORREF fillColor = 0;
  // The brush SelectTheBrush selected and what it replaced.
  bool brushSelected = false;
  int selectedBrush = NO_BRUSH;
  HGDIOBJ previousBrush = nullptr;

  ~DrawState();
};

DrawState& Drawing();

// The ternary raster operation that applies a ROP2's function to pattern
// and destination (outside 1-16: R2_COPYPEN's).
DWORD Rop2ToRop3(int rop2);
// Whether a ternary raster operation's result ignores the destination.
bool RopIgnoresDestination(DWORD rop);

void SelectTheBrush(HDC hdc, int id, bool offscreen);
void DeselectTheBrush(HDC hdc);

// One whole command (its length checked) drawn on both targets.
int ReceiveDrawing(HDC hdc, std::span<const BYTE> r);
// The objects the receivers made, released (after a pause, and at exit).
void ReleaseDrawing();

}  // namespace guest
