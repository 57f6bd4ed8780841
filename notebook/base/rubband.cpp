/*
 * Shows a drag outline by inverting pixels, so the same drawing step both paints and erases. Begin
 * draws the first outline, Track moves it through Update, and End erases it; all of them work from
 * m_rect, which has to match what is on the screen between calls. Draw passes the old and new
 * rectangles to InvertFrameChange, which inverts the exclusive-or of their frame regions.
 */
#include "notebook/base/rubband.h"

#include <utility>

#include "platform/afx/afxgdi.h"

namespace {

void SetRectValues(RECT* r, int l, int t, int rr, int b) { *r = RECT{l, t, rr, b}; }

RECT Normalized(RECT r) {
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return r;
}

void MoveTopLeft(RECT* r, POINT pt) {
  const int w = r->right - r->left;
  const int h = r->bottom - r->top;
  SetRectValues(r, pt.x, pt.y, pt.x + w, pt.y + h);
}

}  // namespace

WORD CRubberBand::SetMode(WORD wMode) { return std::exchange(m_mode, wMode); }

void CRubberBand::SetRect(const RECT* prc) {
  if (prc != nullptr) m_rect = *prc;
}

// In move mode the size comes from m_rect, so SetRect has to supply a rectangle beforehand; only
// its top-left is replaced by pt.
BOOL CRubberBand::Begin(HDC hdc, POINT pt) {
  if (m_tracking) return FALSE;
  m_tracking = TRUE;
  m_finished = FALSE;
  if (m_mode == kModeRubberBand) {
    SetRectValues(&m_rect, pt.x, pt.y, pt.x, pt.y);
    m_start = m_corner = pt;
  } else {
    MoveTopLeft(&m_rect, pt);
    m_start = {m_rect.left, m_rect.top};
    m_corner = {m_rect.right, m_rect.bottom};
  }
  return Draw(hdc, nullptr, &m_rect);
}

BOOL CRubberBand::Track(HDC hdc, POINT pt) {
  if (!m_tracking) return FALSE;
  return Update(hdc, pt);
}

// The stored rectangle keeps the anchor in left and top even when the pointer passes it; only the
// copies for drawing are put in order. Anchor (50,50) and pointer (20,80) store {50,50,20,80} but
// draw {20,50,50,80}.
BOOL CRubberBand::Update(HDC hdc, POINT pt) {
  RECT old = m_rect;
  RECT now;
  if (m_mode == kModeRubberBand) {
    m_rect.right = pt.x;
    m_rect.bottom = pt.y;
    now = Normalized(m_rect);
    old = Normalized(old);
  } else {
    MoveTopLeft(&m_rect, pt);
    now = m_rect;
  }
  return Draw(hdc, &old, &now);
}

BOOL CRubberBand::End(HDC hdc) {
  if (!m_tracking) return FALSE;
  m_tracking = FALSE;
  m_finished = TRUE;
  m_rect = Normalized(m_rect);
  return Draw(hdc, &m_rect, nullptr);
}

BOOL CRubberBand::Draw(HDC hdc, const RECT* pOld, const RECT* pNew) {
  InvertFrameChange(hdc, pOld, pNew, 1);
  return TRUE;
}

// A 10 by 10 rectangle with nWidth 1 loses its inner 8 by 8; at 2 by 2 the test 2 < 2 fails and it
// stays solid. Detach passes the region to the caller, who must delete it.
HRGN FrameRegion(const RECT* r, int nWidth) {
  if (r == nullptr) return CreateRectRgn(0, 0, 0, 0);
  CRgn rgn;
  if (!rgn.CreateRectRgnIndirect(r)) return nullptr;
  if (2 * nWidth < r->right - r->left && 2 * nWidth < r->bottom - r->top) {
    CRgn inner;
    if (inner.CreateRectRgn(r->left + nWidth, r->top + nWidth, r->right - nWidth, r->bottom - nWidth))
      CombineRgn(rgn, rgn, inner, RGN_DIFF);
  }
  return static_cast<HRGN>(rgn.Detach());
}

// A NULL rectangle gives an empty region, so the exclusive-or is the other frame whole. If a
// region cannot be made, nothing is inverted.
void InvertFrameChange(HDC hdc, const RECT* pOld, const RECT* pNew, int nWidth) {
  CRgn oldRgn, newRgn, both;
  if (oldRgn.Attach(FrameRegion(pOld, nWidth)) && newRgn.Attach(FrameRegion(pNew, nWidth)) &&
      both.CreateRectRgn(0, 0, 0, 0) && CombineRgn(both, oldRgn, newRgn, RGN_XOR) != ERROR)
    InvertRgn(hdc, both);
}
