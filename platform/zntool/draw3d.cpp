/*
 * Draws the grey 3-D parts through GDI from a solid fill, a frame and a one-pixel line, each of
 * which makes its own brush or pen for the call. Edges, buttons and grooves are layered from
 * these, and later strokes cover earlier ones, so their order matters. Drawing and measuring text
 * share one font maker, so a measured width fits text drawn at the same size and weight. When a
 * GDI object cannot be made, the step is skipped, or the width is 0, and nothing is reported.
 */
#include "platform/zntool/draw3d.h"

#include <string>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxgdi.h"

namespace zntool {

void FillSolid(HDC dc, const RECT& rc, COLORREF colour) {
  CBrush brush;
  if (!brush.CreateSolidBrush(colour)) return;
  FillRect(dc, &rc, brush);
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
  CPen pen;
  if (!pen.CreatePen(PS_SOLID, 1, colour)) return;
  // Declared after pen and so destroyed before it: the DC gives up the pen before the pen is
  // deleted.
  CSelectedObject selected(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

void FrameSolid(HDC dc, const RECT& rc, COLORREF colour) {
  CBrush brush;
  if (!brush.CreateSolidBrush(colour)) return;
  FrameRect(dc, &rc, brush);
}

void Edge(HDC dc, const RECT& rc, bool sunken) {
  const COLORREF topLeft = sunken ? kShadow : kLight;
  const COLORREF bottomRight = sunken ? kLight : kShadow;
  Line(dc, rc.left, rc.bottom - 1, rc.left, rc.top, topLeft);
  Line(dc, rc.left, rc.top, rc.right - 1, rc.top, topLeft);
  Line(dc, rc.right - 1, rc.top, rc.right - 1, rc.bottom - 1, bottomRight);
  // Ends one pixel past the left side because Line leaves out its end point; the bottom left pixel
  // thus takes this colour over that of the first line.
  Line(dc, rc.right - 1, rc.bottom - 1, rc.left - 1, rc.bottom - 1, bottomRight);
}

void ButtonFace(HDC dc, const RECT& rc, bool pressed) {
  FillSolid(dc, rc, kFace);
  FrameSolid(dc, rc, kDark);
  const RECT inner = Inset(rc, 1, 1);
  if (pressed) {
    Line(dc, inner.left, inner.bottom - 1, inner.left, inner.top, kShadow);
    Line(dc, inner.left, inner.top, inner.right, inner.top, kShadow);
    return;
  }
  Edge(dc, inner, false);
  const RECT second = Inset(inner, 1, 1);
  Line(dc, second.right - 1, second.top, second.right - 1, second.bottom, kShadow);
  Line(dc, second.left, second.bottom - 1, second.right, second.bottom - 1, kShadow);
}

void Groove(HDC dc, const RECT& rc) {
  Line(dc, rc.left, rc.top, rc.right, rc.top, kShadow);
  Line(dc, rc.left, rc.top + 1, rc.right, rc.top + 1, kLight);
}

namespace {

HFONT MakeBarFont(int pixelHeight, bool bold) {
  // A negative height asks for the height of the characters without their internal leading.
  return CreateFont(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

}  // namespace

void BarText(HDC dc, std::string_view text, RECT rc, UINT format, COLORREF colour, int pixelHeight, bool bold) {
  CGdiObject font;
  if (!font.Attach(MakeBarFont(pixelHeight, bold))) return;
  // Being declared after font, it puts the DC back before the font is deleted, and the text colour
  // and background mode with it.
  CSavedDC saved(dc);
  SelectObject(dc, font.GetSafeHandle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  const std::string copy(text);
  DrawText(dc, copy.c_str(), static_cast<int>(copy.size()), &rc, format);
}

int BarTextWidth(HDC dc, std::string_view text, int pixelHeight, bool bold) {
  CGdiObject font;
  if (!font.Attach(MakeBarFont(pixelHeight, bold))) return 0;
  CSavedDC saved(dc);
  SelectObject(dc, font.GetSafeHandle());
  SIZE size{};
  if (!GetTextExtentPoint(dc, text.data(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

}  // namespace zntool
