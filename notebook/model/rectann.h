// Rectangles and ellipses of the shape tools: an outline in the annotation's
// colour with a pen style, width and raster operation, optionally filled.
// Both are dragged out through a selection tracker when made and resized
// later through its handles, Shift making them square.
#pragma once

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"

class CCRECTANNOTATION : public CCANNOTATION {
  RW_DECLARE_COLLECTABLE(CCRECTANNOTATION, kCCRECTANNOTATION)
  // Version, the annotation's part, pen style, width, raster operation,
  // filled, fill colour.
  RW_DECLARE_GUTS()

  // Widths beyond this one (from a file or a peer) are drawn and hit-tested
  // as this one; the stored value is kept as it came.
  static constexpr int kMaxPenWidth = 255;

  CCRECTANNOTATION();
  // A shape of a tool at the mouse-down point; a filled rectangle gets pen
  // width 2.
  CCRECTANNOTATION(POINT ptStart, WORD wOwner, WORD wWord1, COLORREF crColour, WORD wPenWidth,
                   WORD wRop, WORD bFilled);
  CCRECTANNOTATION(const CCRECTANNOTATION& other);
  CCRECTANNOTATION& operator=(const CCRECTANNOTATION&) = delete;

  void MoveTo(POINT pt) override;
  BOOL IsEmpty() const override;
  BOOL HitTest(POINT pt) const override;
  int Draw(HDC hdc, const RECT* prcClip) override;
  int Redraw(HDC hdc, HDC hdcSecond, WORD bKeepState, const RECT* prcClip) override;
  int Select(WORD bShow) override;
  void InvalidateCache() override;
  int BeginTrack(WORD wFlags, POINT ptClient, POINT ptPage) override;
  int EndTrack(WORD wFlags, POINT ptClient, POINT ptPage) override;
  int TrackTo(WORD wFlags, POINT ptClient, POINT ptPage) override;
  // XOR feedback of a drag from prcOld to prcNew (either may be NULL);
  // bExisting wipes and marks the shape's present image at the first step
  // of resizing a shape already on the page.
  virtual int DrawShape(const RECT* prcOld, const RECT* prcNew, WORD bExisting);

  WORD GetPenStyle() const { return m_penStyle; }
  WORD GetPenWidth() const { return m_penWidth; }
  WORD GetRop() const { return m_rop; }
  WORD IsFilled() const { return m_filled; }
  COLORREF GetFillColour() const { return m_fillColour; }
  const RECT& GetRepaintArea() const { return m_repaint; }
  std::uint8_t GetRectVersion() const { return m_rectVersion; }

 protected:
  // The pen width as drawn: 0 to kMaxPenWidth.
  int Width() const;
  // The bounds for the inside-frame style, else shrunk by width / 2.
  RECT ShapeRect(const RECT& r) const;
  bool InsideFrameOrThinSolid() const;
  // Selects the pen and brush, the raster operation, calls shape, and puts
  // everything back; -1 when a pen or brush cannot be made.
  template <class F>
  int WithPenAndBrush(HDC hdc, F shape);
  virtual BOOL DrawFigure(HDC hdc, const RECT& r) const;

  WORD m_penWidth = 1;

 private:
  std::uint8_t m_rectVersion = 1;
  WORD m_penStyle = PS_INSIDEFRAME;
  WORD m_rop = 0;
  WORD m_filled = 0;
  COLORREF m_fillColour = 0;
  RECT m_repaint;
};

class CCELLIPSEANNOTATION : public CCRECTANNOTATION {
  RW_DECLARE_COLLECTABLE(CCELLIPSEANNOTATION, kCCELLIPSEANNOTATION)
  // Its own version byte, then the whole rectangle form.
  RW_DECLARE_GUTS()

  CCELLIPSEANNOTATION() = default;
  // As the rectangle's, but a filled ellipse gets pen width 1.
  CCELLIPSEANNOTATION(POINT ptStart, WORD wOwner, WORD wWord1, COLORREF crColour, WORD wPenWidth,
                      WORD wRop, WORD bFilled);
  CCELLIPSEANNOTATION(const CCELLIPSEANNOTATION& other) = default;

  BOOL HitTest(POINT pt) const override;
  int DrawShape(const RECT* prcOld, const RECT* prcNew, WORD bExisting) override;

  std::uint8_t GetEllipseVersion() const { return m_ellipseVersion; }

 protected:
  BOOL DrawFigure(HDC hdc, const RECT& r) const override;

 private:
  std::uint8_t m_ellipseVersion = 1;
};
