// A drag rectangle drawn by inverting pixels: stretched from an anchor point
// (the page window's drag selection) or a rectangle of fixed size that moves
// with the pointer (every annotation embeds one for its move feedback).
// Drawing twice erases; each step inverts only the pixels in which the old
// and the new outline differ.
#pragma once

#include "platform/gdi/wingdi.h"

class CRubberBand {
 public:
  static constexpr WORD kModeRubberBand = 1;  // any other mode moves the rectangle
  static constexpr WORD kModeMove = 2;

  CRubberBand() = default;
  CRubberBand(WORD wMode, WORD wStyle) : m_mode(wMode), m_style(wStyle) {}

  WORD SetMode(WORD wMode);
  void SetRect(const RECT* prc);

  // FALSE when already tracking (nothing drawn).
  BOOL Begin(HDC hdc, POINT pt);
  // FALSE when not tracking.
  BOOL Track(HDC hdc, POINT pt);
  // One step without the tracking test.
  BOOL Update(HDC hdc, POINT pt);
  // FALSE when not tracking; erases the outline and leaves the normalised
  // rectangle for the owner to read.
  BOOL End(HDC hdc);
  // Inverts the exclusive-or of the outlines of pOld and pNew (either may
  // be NULL); TRUE.
  BOOL Draw(HDC hdc, const RECT* pOld, const RECT* pNew);

  const RECT& GetRect() const { return m_rect; }
  BOOL IsTracking() const { return m_tracking; }
  BOOL IsFinished() const { return m_finished; }
  WORD GetMode() const { return m_mode; }
  WORD GetStyle() const { return m_style; }

 private:
  RECT m_rect;  // rubber-band mode: (anchor, current point), possibly inverted
  BOOL m_tracking = FALSE;
  BOOL m_finished = FALSE;
  WORD m_mode = kModeRubberBand;
  WORD m_style = 0;
  POINT m_start;   // the anchor, or the moved rectangle's top-left
  POINT m_corner;  // the anchor, or the moved rectangle's bottom-right
};

// The frame of r nWidth pixels thick as a region: the whole rectangle when
// it is too small for a hollow, an empty region for NULL; NULL when GDI
// gives no region.
HRGN FrameRegion(const RECT* r, int nWidth);
// Inverts the pixels in which the frames of pOld and pNew, nWidth pixels
// thick, differ (either may be NULL).
void InvertFrameChange(HDC hdc, const RECT* pOld, const RECT* pNew, int nWidth);
