/*
 * Hit-tests, draws, drags and stores rectangles and ellipses on a page. Drawing runs from Redraw
 * through Draw to WithPenAndBrush, which prepares the DC and then calls the virtual DrawFigure, so
 * the ellipse swaps the figure and inherits the rest. A drag runs through BeginTrack, TrackTo and
 * EndTrack in that order: the tracker computes the rectangle, DrawShape takes the old outline off
 * the screen and puts the new one on, and the flags kAnnNew and kAnnDragging decide what each step
 * may do. MoveTo collects the areas left behind in m_repaint for the next Redraw to repaint.
 */
#include "notebook/model/rectann.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "notebook/base/memmgr.h"
#include "notebook/model/classids.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/omservices.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxscope.h"

namespace {

bool ValidStyle(int style) { return style >= static_cast<int>(PS_SOLID) && style <= static_cast<int>(PS_INSIDEFRAME); }
bool ValidRop(int rop) { return rop >= R2_BLACK && rop <= R2_WHITE; }

RECT Shrink(const RECT& r, int d) { return annrect::Inflate(r, -d, -d); }

// Inside the ellipse of a w by h rectangle, offsets from its centre: the
// squares as 32-bit integers, products and sum in single precision.
bool InEllipse(int dx, int dy, int w, int h) {
  const std::int32_t a = w / 2;
  const std::int32_t b = h / 2;
  const float a2 = static_cast<float>(a * a);
  const float b2 = static_cast<float>(b * b);
  const float dx2 = static_cast<float>(static_cast<std::int64_t>(dx) * dx);
  const float dy2 = static_cast<float>(static_cast<std::int64_t>(dy) * dy);
  // The ellipse equation multiplied out, so that a zero width or height causes no division. For w
  // 20 and h 10 the offset (10, 0) gives 100 * 25 - 100 * 25 = 0, which still counts as inside.
  return dx2 * b2 + dy2 * a2 - a2 * b2 <= 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- construction

CCRECTANNOTATION::CCRECTANNOTATION() { DisplayState() = 0; }

// The fill starts in the outline's colour, and the pen style stays at its initial PS_INSIDEFRAME.
// kAnnNew makes the first BeginTrack create the shape at the mouse instead of resizing it.
CCRECTANNOTATION::CCRECTANNOTATION(POINT ptStart, WORD wOwner, WORD wWord1, COLORREF crColour,
                                   WORD wPenWidth, WORD wRop, WORD bFilled)
    : CCANNOTATION(ptStart, wOwner, wWord1, 0, crColour),
      m_penWidth(bFilled ? WORD{2} : wPenWidth),
      m_rop(wRop),
      m_filled(bFilled),
      m_fillColour(crColour) {
  DisplayState() = 0;
  SetStateFlags(kAnnNew);
}

CCRECTANNOTATION::CCRECTANNOTATION(const CCRECTANNOTATION& other)
    : CCANNOTATION(other),
      m_penWidth(other.m_penWidth),
      m_penStyle(other.m_penStyle),
      m_rop(other.m_rop),
      m_filled(other.m_filled),
      m_fillColour(other.m_fillColour),
      m_repaint(other.m_repaint) {}

RW_DEFINE_COLLECTABLE(CCRECTANNOTATION)
RW_DEFINE_GUTS(CCRECTANNOTATION)

CCELLIPSEANNOTATION::CCELLIPSEANNOTATION(POINT ptStart, WORD wOwner, WORD wWord1, COLORREF crColour,
                                         WORD wPenWidth, WORD wRop, WORD bFilled)
    : CCRECTANNOTATION(ptStart, wOwner, wWord1, crColour, wPenWidth, wRop, bFilled) {
  // The rectangle constructor has already forced width 2 for a filled shape, so this has to come
  // after it.
  if (bFilled) m_penWidth = 1;
}

RW_DEFINE_COLLECTABLE(CCELLIPSEANNOTATION)
RW_DEFINE_GUTS(CCELLIPSEANNOTATION)

// ---------------------------------------------------------------- persistent forms

template <class Medium>
void CCRECTANNOTATION::saveFields(Medium& m) const {
  // The order written here is the stored form. restoreFields must read the same fields in the same
  // order and widths, or every later value shifts.
  m.put(m_rectVersion);
  CCANNOTATION::saveGuts(m);
  m.put(m_penStyle).put(m_penWidth).put(m_rop).put(m_filled).put(m_fillColour);
  GutsSaved(m);
}

template <class Medium>
void CCRECTANNOTATION::restoreFields(Medium& m) {
  m.get(m_rectVersion);
  GutsRestored(m);
  CCANNOTATION::restoreGuts(m);
  m.get(m_penStyle).get(m_penWidth).get(m_rop).get(m_filled).get(m_fillColour);
  GutsRestored(m);
}

template <class Medium>
void CCELLIPSEANNOTATION::saveFields(Medium& m) const {
  // The ellipse's version precedes the rectangle's version and fields, so the two version bytes
  // are separate and can change independently.
  m.put(m_ellipseVersion);
  CCRECTANNOTATION::saveGuts(m);
}

template <class Medium>
void CCELLIPSEANNOTATION::restoreFields(Medium& m) {
  m.get(m_ellipseVersion);
  GutsRestored(m);
  CCRECTANNOTATION::restoreGuts(m);
}

// ---------------------------------------------------------------- geometry

int CCRECTANNOTATION::Width() const { return std::min<int>(m_penWidth, kMaxPenWidth); }

RECT CCRECTANNOTATION::ShapeRect(const RECT& r) const {
  if (m_penStyle == PS_INSIDEFRAME) return r;
  // GDI centres other pens on the outline, so half the width would fall outside the bounds. A
  // width of 5 shrinks the rectangle by 2 on each side; an inside-frame pen needs no such room.
  return Shrink(r, Width() / 2);
}

bool CCRECTANNOTATION::InsideFrameOrThinSolid() const {
  return m_penStyle == PS_INSIDEFRAME || (m_penStyle == PS_SOLID && Width() == 1);
}

void CCRECTANNOTATION::MoveTo(POINT pt) {
  DisplayState() |= 0x01;
  // The bounds are taken before the base class moves them. Several moves without a Redraw between
  // them add up, so each place the shape has left gets repainted.
  m_repaint = annrect::Union(m_repaint, *GetBounds());
  CCANNOTATION::MoveTo(pt);
}

BOOL CCRECTANNOTATION::IsEmpty() const {
  const RECT* b = GetBounds();
  // Both sides must be at most 1, which is what a click without a drag leaves behind. A shape 1
  // wide and 20 high is not empty.
  return (b->right - b->left <= 1 && b->bottom - b->top <= 1) ? TRUE : FALSE;
}

BOOL CCRECTANNOTATION::HitTest(POINT pt) const {
  if (m_filled) return annrect::Contains(*GetBounds(), pt);
  int band = Width();
  RECT r = *GetBounds();
  // Thin outlines get a grip zone 6 wide laid across the edge. For width 2 the bounds grow by (7 -
  // 2) / 2 = 2, so the zone reaches 2 outside and 4 inside.
  if (band < 6) {
    r = annrect::Inflate(r, (7 - band) / 2, (7 - band) / 2);
    band = 6;
  }
  if (!annrect::Contains(r, pt)) return FALSE;
  // Only a rectangle larger than two bands in both directions has a hole to miss; a smaller one is
  // hit everywhere.
  const bool hollow = 2 * band < r.right - r.left && 2 * band < r.bottom - r.top;
  return (hollow && annrect::Contains(Shrink(r, band), pt)) ? FALSE : TRUE;
}

BOOL CCELLIPSEANNOTATION::HitTest(POINT pt) const {
  int d = 1;
  int band = Width() + 2;
  // An unfilled thin ellipse gets a zone 12 wide: width 1 gives d = 6, so 6 units lie outside the
  // bounds and 6 inside. Others get only one unit of tolerance.
  if (!IsFilled() && Width() < 12) {
    d = (13 - Width()) / 2;
    band = 12;
  }
  const RECT r = annrect::Inflate(*GetBounds(), d, d);
  if (!annrect::Contains(r, pt)) return FALSE;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int dx = pt.x - (r.left + r.right) / 2;
  const int dy = pt.y - (r.top + r.bottom) / 2;
  // The hole is tested as a second ellipse reduced by the band on each side. The size checks keep
  // its width and height positive.
  if (!IsFilled() && 2 * band < w && 2 * band < h && InEllipse(dx, dy, w - 2 * band, h - 2 * band))
    return FALSE;
  return InEllipse(dx, dy, w, h) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- drawing

template <class F>
int CCRECTANNOTATION::WithPenAndBrush(HDC hdc, F shape) {
  // A style or raster operation that no tool gives (a bad file or peer)
  // is refused like a pen that cannot be made.
  if (!ValidStyle(m_penStyle) || !ValidRop(m_rop)) return -1;
  // The pen and brush are declared before the selections, so the selections are undone first when
  // the function ends. GDI objects must not be deleted while a DC still holds them.
  CPen pen;
  if (!MmRetry([&] { return pen.CreatePen(m_penStyle, Width(), GetColour()); })) return -1;
  CBrush brush;
  if (m_filled && !MmRetry([&] { return brush.CreateSolidBrush(m_fillColour); })) return -1;
  CSelectedObject selectedPen(hdc, pen);
  // Without a fill the hollow brush leaves the page inside the outline untouched.
  CSelectedObject selectedBrush(hdc, m_filled ? brush.GetSafeHandle() : GetStockObject(HOLLOW_BRUSH));
  const int oldRop = SetROP2(hdc, m_rop);
  CScopeExit restoreRop([&] { SetROP2(hdc, oldRop); });
  shape();
  return 0;
}

BOOL CCRECTANNOTATION::DrawFigure(HDC hdc, const RECT& r) const {
  return Rectangle(hdc, r.left, r.top, r.right, r.bottom);
}

BOOL CCELLIPSEANNOTATION::DrawFigure(HDC hdc, const RECT& r) const {
  return Ellipse(hdc, r.left, r.top, r.right, r.bottom);
}

int CCRECTANNOTATION::Draw(HDC hdc, const RECT* prcClip) {
  if (hdc == nullptr) return -1;
  const RECT& b = *GetBounds();
  std::optional<CSavedDC> saved;
  if (prcClip != nullptr) {
    const bool meets = std::max(b.left, prcClip->left) < std::min(b.right, prcClip->right) &&
                       std::max(b.top, prcClip->top) < std::min(b.bottom, prcClip->bottom);
    // A shape outside the clip rectangle counts as drawn, so Redraw still goes on to its second
    // DC.
    if (!meets) return 0;
    // The DC is saved only when the clip region is about to be narrowed, and comes back when saved
    // goes out of scope, after the figure is drawn.
    saved.emplace(hdc);
    IntersectClipRect(hdc, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
  }
  return WithPenAndBrush(hdc, [&] { DrawFigure(hdc, ShapeRect(b)); });
}

int CCRECTANNOTATION::Redraw(HDC hdc, HDC hdcSecond, WORD bKeepState, const RECT* prcClip) {
  const WORD before = GetDisplayState();
  if ((before & 0x01) && hdc != nullptr) {
    // m_repaint is in page coordinates, so the window origin is subtracted: top 320 with origin y
    // 300 becomes 20. The casts keep a negative origin negative; -10 would otherwise read as
    // 65526.
    const DWORD org = GetWindowOrg(hdc);
    const RECT area = annrect::Offset(m_repaint, -static_cast<std::int16_t>(LOWORD(org)),
                                      -static_cast<std::int16_t>(HIWORD(org)));
    const HWND hwnd = GetWindow();
    COmServices* om = OmGetServices();
    if (hwnd != nullptr && om != nullptr) {
      om->DrawPageRect(hwnd, &area, TRUE, hdcSecond);
      InvalidateRect(hwnd, &area, TRUE);
    }
  }
  // The old place is repainted before the shape is drawn, so that the page's content there cannot
  // cover the new image.
  int result = Draw(hdc, prcClip);
  if (result == 0 && hdcSecond != nullptr && hdcSecond != hdc) result = Draw(hdcSecond, prcClip);
  // Keeping the state restores the moved bit and leaves m_repaint alone, so a later Redraw
  // repaints the same area again. Otherwise both are cleared.
  if (bKeepState) DisplayState() = before;
  else InvalidateCache();
  return result;
}

void CCRECTANNOTATION::InvalidateCache() {
  DisplayState() = 0;
  m_repaint = RECT{};
}

// ---------------------------------------------------------------- selection and dragging

int CCRECTANNOTATION::Select(WORD bShow) {
  const int result = CCANNOTATION::Select(bShow);
  // The settings go onto the tracker after the base class has run, and only if it left one.
  if (result == 0 && GetTracker() != nullptr) {
    GetTracker()->SetResizable(1);
    GetTracker()->SetSquare(1);
  }
  return result;
}

int CCRECTANNOTATION::BeginTrack(WORD wFlags, POINT ptClient, POINT ptPage) {
  int result = -1;
  const bool isNew = (GetStateFlags() & kAnnNew) != 0;
  if (isNew) {
    if (GetTracker() == nullptr) {
      // Right and bottom are exclusive, so the new shape covers exactly the pixel under the mouse.
      const RECT one{ptPage.x, ptPage.y, ptPage.x + 1, ptPage.y + 1};
      SetBoundsRect(one);
      MakeTracker(1, 0, 1, 0);
    }
    result = GetTracker()->BeginTrack(wFlags, ptClient, ptPage, GetWindow(), FALSE);
  } else if (IsSelected() && GetTracker() != nullptr) {
    result = GetTracker()->BeginTrack(wFlags, ptClient, ptPage, GetWindow(), TRUE);
  }
  // There is no old outline at the first step. The last argument is 1 only for a shape already on
  // the page, whose present image must be wiped and marked; a failure here also cancels the drag.
  if (result == 0) result = DrawShape(nullptr, &GetTracker()->Rect(), isNew ? 0 : 1);
  if (result == 0) SetStateFlags(kAnnDragging);
  else ClearStateFlags(kAnnDragging);
  return result;
}

int CCRECTANNOTATION::TrackTo(WORD wFlags, POINT ptClient, POINT ptPage) {
  if (!(GetStateFlags() & kAnnDragging) || GetTracker() == nullptr) return -1;
  // A copy, because the tracker's rectangle changes in the next call and the outline on screen
  // must be removed where it was drawn.
  const RECT old = GetTracker()->Rect();
  const int result = GetTracker()->TrackTo(wFlags, ptClient, ptPage);
  if (result != 0) return result;
  return DrawShape(&old, &GetTracker()->Rect(), 0);
}

int CCRECTANNOTATION::EndTrack(WORD wFlags, POINT ptClient, POINT ptPage) {
  int result = -1;
  if ((GetStateFlags() & kAnnDragging) && GetTracker() != nullptr) {
    // The feedback is removed before the tracker handles the final point, while its rectangle
    // still matches the outline on screen.
    result = DrawShape(&GetTracker()->Rect(), nullptr, 0);
    GetTracker()->EndTrack(wFlags, ptClient, ptPage);
    if (GetStateFlags() & kAnnNew) {
      // The bounds are read after the tracker's EndTrack, which may still change the rectangle. An
      // existing shape keeps its bounds here and is only flagged kAnnTrackEnded.
      SetBoundsRect(GetTracker()->Rect());
      if (!IsSelected()) DeleteTracker();
    } else {
      SetStateFlags(kAnnTrackEnded);
    }
  }
  // Cleared on every path, so a call without a running drag also ends the new state.
  ClearStateFlags(kAnnNew | kAnnDragging);
  return result;
}

int CCRECTANNOTATION::DrawShape(const RECT* prcOld, const RECT* prcNew, WORD bExisting) {
  ClientDC client(*this, false);
  const HDC dc = client;
  if (dc == nullptr) return 0;  // no window shows the page: nothing to feed back
  RECT oldR{};
  RECT newR{};
  // Unlike the ellipse's version, this one converts to client coordinates itself, since it asks
  // for the client DC with false.
  if (prcOld != nullptr) oldR = ToClient(ShapeRect(*prcOld));
  if (prcNew != nullptr) newR = ToClient(ShapeRect(*prcNew));
  const int width = std::max(Width(), 1);
  if (bExisting && prcOld == nullptr && prcNew != nullptr) {
    const bool band = 2 * width < newR.right - newR.left && 2 * width < newR.bottom - newR.top;
    if (!IsFilled()) {
      if (InsideFrameOrThinSolid()) {
        CRgn frame;
        if (frame.Attach(FrameRegion(&newR, width)))
          FillRgn(dc, frame, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      } else if (CPen white; white.CreatePen(PS_SOLID, width, RGB(255, 255, 255))) {
        CSelectedObject selectedPen(dc, white);
        CSelectedObject selectedBrush(dc, GetStockObject(HOLLOW_BRUSH));
        Rectangle(dc, newR.left, newR.top, newR.right, newR.bottom);
      }
    }
    if (InsideFrameOrThinSolid()) {
      DrawDottedOutline(dc, newR);
      // The second dotted line marks the inner edge of the outline: for width 5 it lies 4 inside
      // the outer one. Below width 3 the two would run together.
      if (band && width >= 3) DrawDottedOutline(dc, Shrink(newR, width - 1));
    }
  }
  const BOOL ok = DrawTrackFrame(dc, prcOld != nullptr ? &oldR : nullptr, prcNew != nullptr ? &newR : nullptr,
                                 ValidStyle(GetPenStyle()) ? GetPenStyle() : PS_INSIDEFRAME, width);
  return ok ? 0 : -1;
}

int CCELLIPSEANNOTATION::DrawShape(const RECT* prcOld, const RECT* prcNew, WORD bExisting) {
  // Declared before the DC and its selections so that it is destroyed after them.
  CPen pen;
  ClientDC client(*this, true);
  const HDC dc = client;
  if (dc == nullptr) return 0;
  const int style = ValidStyle(GetPenStyle()) ? GetPenStyle() : PS_INSIDEFRAME;
  const int width = Width();
  if (!pen.CreatePen(style, width, GetColour())) return -1;
  CSelectedObject selectedPen(dc, pen);
  CSelectedObject selectedBrush(dc, GetStockObject(HOLLOW_BRUSH));
  // R2_NOT inverts whatever is on the screen, so drawing the same figure twice restores the
  // pixels. The first figure below therefore erases the last step.
  const int oldRop = SetROP2(dc, R2_NOT);
  CScopeExit restoreRop([&] { SetROP2(dc, oldRop); });
  if (prcOld != nullptr) DrawFigure(dc, ShapeRect(*prcOld));
  if (prcNew != nullptr) {
    const RECT& n = *prcNew;
    if (bExisting && prcOld == nullptr) {
      if (CPen white; !IsFilled() && white.CreatePen(style, width, RGB(255, 255, 255))) {
        // White must really be painted here, so the inversion is suspended and then set again for
        // the marks that follow.
        SetROP2(dc, oldRop);
        {
          CSelectedObject selected(dc, white);
          DrawFigure(dc, ShapeRect(n));
        }
        SetROP2(dc, R2_NOT);
      }
      if (CPen dotted; style == static_cast<int>(PS_INSIDEFRAME) && dotted.CreatePen(PS_DOT, 1, RGB(0, 0, 0))) {
        CSelectedObject selected(dc, dotted);
        const int oldBk = SetBkMode(dc, TRANSPARENT);
        DrawFigure(dc, n);
        // The size check keeps the inner ellipse from turning inside out.
        if (width > 1 && 2 * width < n.right - n.left && 2 * width < n.bottom - n.top)
          DrawFigure(dc, Shrink(n, width - 1));
        SetBkMode(dc, oldBk);
      }
    }
    // Drawn last and with the same pen and rectangle the next step will use for prcOld, since only
    // an identical figure inverts back.
    DrawFigure(dc, ShapeRect(n));
  }
  return 0;
}
