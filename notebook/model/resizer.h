// The selection tracker: eight handle boxes around a rectangle, their size
// cursors, and the arithmetic that turns a drag of a handle into a new
// rectangle, optionally proportional or square. Page coordinates throughout;
// the client point of the tracking calls only moves the mouse cursor.
#pragma once

#include <array>
#include <memory>

#include "platform/gdi/wingdi.h"
#include "platform/user/user.h"

class CResizeHandle {
 public:
  // The box is LOGPIXELSX / 13 by LOGPIXELSY / 13 of the screen.
  CResizeHandle(HCURSOR hCursor, WORD wPlacement);
  virtual ~CResizeHandle() = default;

  void GetRect(RECT* pOut) const { *pOut = m_box; }
  // The box keeps its size; its top-left goes to p, then moves by the
  // placement (0 centred on p, 1-8 around it, other values none).
  void SetPosition(POINT p);
  void GetPosition(POINT* pOut) const { *pOut = m_position; }
  void Invert(HDC hdc) const;
  // The cursor when the point lies in the box, else NULL.
  HCURSOR HitTest(POINT pt) const;
  HCURSOR GetCursor() const { return m_cursor; }

 private:
  RECT m_box;
  POINT m_position;
  HCURSOR m_cursor;
  WORD m_placement;
};

// The width and height of a handle box on this screen.
SIZE ResizeHandleSize();

class CResizer {
 public:
  static constexpr int kHandles = 8;

  CResizer(const RECT* prc, WORD bResizable, WORD bKeepAspect, WORD bCentred, WORD bSquare);
  virtual ~CResizer() = default;

  // Takes the rectangle and places the handles on its corners and edges.
  void SetRect(const RECT* prc);
  void GetRect(RECT* pOut) const { *pOut = m_rect; }
  const RECT& Rect() const { return m_rect; }
  // The union of the eight handle boxes.
  void GetBounds(RECT* pOut) const;
  // The inclusive corners.
  void GetPoints(POINT* pFirst, POINT* pLast) const;
  // Both invert the handle boxes; drawing twice restores the screen. 0.
  int Draw(HDC hdc) const;
  int Erase(HDC hdc) const;
  // NULL when not resizable; the dragged handle's cursor during a drag;
  // else the cursor of the first handle containing the point.
  HCURSOR HitTest(POINT pt) const;

  WORD SetResizable(WORD b);
  WORD SetKeepAspect(WORD b);
  WORD SetSquare(WORD b);

  // 0 when a handle lies under the page point (it is grabbed), else -1.
  // With bMoveCursor the mouse cursor is put on the handle's point.
  int BeginTrack(WORD wFlags, POINT ptClient, POINT ptPage, HWND hwnd, WORD bMoveCursor);
  // 0 when the rectangle was recomputed, else -1. Flags 0x40 without 0x01
  // come from the keyboard: Shift changed, so the last point is replayed.
  int TrackTo(WORD wFlags, POINT ptClient, POINT ptPage);
  // A last TrackTo; then no handle is dragged.
  int EndTrack(WORD wFlags, POINT ptClient, POINT ptPage);

  int CurrentHandle() const { return m_current; }
  const CResizeHandle& Handle(int i) const { return *m_handles[static_cast<std::size_t>(i)]; }

 private:
  POINT HandlePoint(int i) const;
  POINT Constrain(POINT p) const;
  void ApplyHandle(POINT p);

  RECT m_rect;
  RECT m_start;
  POINT m_first;
  POINT m_last;
  std::array<std::unique_ptr<CResizeHandle>, kHandles> m_handles;
  int m_current = -1;
  WORD m_resizable;
  POINT m_aspect;
  WORD m_shift = 0;
  POINT m_lastPage;
  POINT m_lastClient;
  WORD m_keepAspect;
  WORD m_square;
};

// Projects p onto the line through q with direction (dx, dy), neither 0,
// held inside the page's positive quadrant when accepted; FALSE when no
// candidate reaches the mouse (p then holds the candidate taken).
BOOL ResizerProject(POINT* p, POINT q, int dx, int dy);
