// One scroll bar of a page window: when the bar is shown, its range and
// position, and the distance a scroll-bar code moves the page. The two axes
// of a window are linked, because a shown bar takes its thickness from the
// other axis's window extent.
#pragma once

#include "platform/kernel/windef.h"

class CScrollAxis {
 public:
  CScrollAxis() = default;
  CScrollAxis(const CScrollAxis&) = delete;
  CScrollAxis& operator=(const CScrollAxis&) = delete;
  // Hides the bar while the window still exists.
  virtual ~CScrollAxis();

  // nBar SB_HORZ or SB_VERT; the window extent is the window rectangle's
  // width (horizontal) or height (vertical); the bar starts hidden.
  void Init(HWND hwnd, int nBar, int nLineStep, CScrollAxis* pOther);
  void SetOther(CScrollAxis* pOther) { m_other = pOther; }
  BOOL IsShown() const { return m_thickness != 0; }
  void Hide();
  // Content size, position and window size of both axes (x for the
  // horizontal one); then both axes update their bars.
  void SetExtents(POINT content, POINT position, POINT window);
  void Update();
  // The distance to scroll for a scroll-bar code (0: nothing); the position
  // and the thumb follow.
  int Scroll(UINT nCode, int nThumb);

  int Bar() const { return m_bar; }
  int Range() const { return m_range; }
  int Position() const { return m_position; }
  int Thickness() const { return m_thickness; }
  int WindowExtent() const { return m_windowExtent; }
  int ContentExtent() const { return m_contentExtent; }

 private:
  void SetAxis(int nContent, int nPosition, int nWindow);
  // The thickness the other bar would give back when this one is hidden.
  int SpaceFromOther() const;

  HWND m_hwnd = nullptr;
  CScrollAxis* m_other = nullptr;
  int m_bar = 0;
  int m_lineStep = 0;
  int m_thickness = 0;  // of the shown bar, 0 while hidden
  int m_windowExtent = 0;
  int m_contentExtent = 0;
  int m_range = 0;
  int m_position = 0;
};
