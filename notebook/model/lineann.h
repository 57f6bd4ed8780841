// Straight lines of the line tool: a stroke that always holds two points,
// start and end, never scaled and never drawn from a mask. Shift snaps a
// dragged end to horizontal, vertical or diagonal.
#pragma once

#include "notebook/model/drawann.h"

class CCLINEANNOTATION : public CCDRAWANNOTATION {
 public:
  CCLINEANNOTATION();
  CCLINEANNOTATION(POINT ptStart, WORD nOwner, WORD w, COLORREF crPen, WORD nWidth, WORD nRop2);
  CCLINEANNOTATION(const CCLINEANNOTATION& other);

  RWCollectable* newSpecies() const override;
  RWCollectable* copy() const override;
  RWClassID isA() const override;
  // Its own version byte, then the whole stroke form; a restored line
  // that does not hold exactly two points fails like a short read.
  void saveGuts(RWvostream&) const override;
  void saveGuts(RWFile&) const override;
  void restoreGuts(RWvistream&) override;
  void restoreGuts(RWFile&) override;

  void SetBounds(POINT p1, POINT p2) override;
  SIZE* GetSize(SIZE* pOut) const override;
  int RecalcBounds(WORD) override;
  void RectToPoints(const RECT* prc, POINT* pStart, POINT* pEnd) const override;
  BOOL IsEmpty() const override;
  int Draw(HDC hdc, const RECT* prcClip) override;
  int Redraw(HDC hdc, HDC hdc2, WORD bKeepState, const RECT* prcClip) override;

  // With MK_SHIFT in nFlags, p moved from a onto the nearest of the
  // horizontal, vertical and diagonal directions (thresholds tan 22.5 and
  // tan 67.5 to three decimals); p itself otherwise.
  static POINT ConstrainPoint(WORD nFlags, POINT p, POINT a);

  POINT GetStart() const { return GetPoint(0); }
  POINT GetEnd() const { return GetPoint(1); }

 private:
  std::uint8_t m_lineVersion = 1;
};
