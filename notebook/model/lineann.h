// Straight lines of the line tool: a stroke that always holds two points,
// start and end, never scaled and never drawn from a mask. Shift snaps a
// dragged end to horizontal, vertical or diagonal.
#pragma once

#include <array>
#include <memory>

#include "notebook/model/classids.h"
#include "notebook/model/drawann.h"
#include "notebook/model/resizer.h"

class CCLINEANNOTATION : public CCDRAWANNOTATION {
  RW_DECLARE_COLLECTABLE(CCLINEANNOTATION, kCCLINEANNOTATION)
  // Its own version byte, then the whole stroke form; a restored line
  // that does not hold exactly two points fails like a short read.
  RW_DECLARE_GUTS()

  CCLINEANNOTATION();
  CCLINEANNOTATION(POINT ptStart, WORD nOwner, WORD w, COLORREF crPen, WORD nWidth, WORD nRop2);
  // The stroke's copy; the line's own state starts afresh.
  CCLINEANNOTATION(const CCLINEANNOTATION& other);
  ~CCLINEANNOTATION() override;

  void SetBounds(POINT p1, POINT p2) override;
  SIZE* GetSize(SIZE* pOut) const override;
  int RecalcBounds(WORD) override;
  void RectToPoints(const RECT* prc, POINT* pStart, POINT* pEnd) const override;
  BOOL IsEmpty() const override;
  int Draw(HDC hdc, const RECT* prcClip) override;
  int Redraw(HDC hdc, HDC hdc2, WORD bKeepState, const RECT* prcClip) override;
  // The stroke's commands, but those that add, move or remove points
  // (codes 5 to 11) are refused: a line's ends change only through
  // SetBounds (code 24), so that it always holds its two points.
  int ApplyEditCommand(const CCEDITCOMMAND* pCmd) override;

  // ---------------------------------------------------------- end handles
  // Selected: the bounds united with both handle boxes.
  RECT* GetSelectionBounds(RECT* pOut) const override;
  // After a drag of an end (state 0x40): the two handle centres.
  int GetTrackPoints(POINT* pFirst, POINT* pLast) const override;
  // The dragged handle's cursor during a drag; otherwise the cursor of the
  // start handle, then of the end handle, under the point.
  HCURSOR HitTestHandles(POINT pt) const override;
  // Both invert the two handle boxes; a show centres them on the ends.
  int ShowHandles(HDC hdc, const POINT* pOffset) override;
  int HideHandles(HDC hdc, const POINT* pOffset) override;
  int Select(WORD bShow) override;
  int Deselect() override;

  // ---------------------------------------------------------- tracking
  // Rubber-band drags in R2_NOT through a client DC in page coordinates:
  // the end of a new line (state 0x01), or one end of a selected line
  // grabbed by its handle while the other stays put. Flags 0x40 without
  // 0x01 come from the keyboard: Shift changed, the last mouse point is
  // replayed. A drag of an end leaves the handle centres for
  // GetTrackPoints (state 0x40); the ends move only through SetBounds.
  int BeginTrack(WORD nFlags, POINT ptClient, POINT ptPage) override;
  int TrackTo(WORD nFlags, POINT ptClient, POINT ptPage) override;
  int EndTrack(WORD nFlags, POINT ptClient, POINT ptPage) override;
  // Whether the snap cross belongs at the dragged end: Shift, a pen
  // thinner than 3, not a new line, and the handle centres apart on one
  // horizontal, vertical or exactly diagonal line.
  BOOL IsSnapped(WORD nFlags) const;

  // With MK_SHIFT in nFlags, p moved from a onto the nearest of the
  // horizontal, vertical and diagonal directions (thresholds tan 22.5 and
  // tan 67.5 to three decimals); p itself otherwise.
  static POINT ConstrainPoint(WORD nFlags, POINT p, POINT a);

  POINT GetStart() const { return GetPoint(0); }
  POINT GetEnd() const { return GetPoint(1); }
  // 0 the start's, 1 the end's; NULL while the line is not selected.
  const CResizeHandle* GetHandle(int i) const { return m_handles[static_cast<std::size_t>(i & 1)].get(); }
  // -1 none, 0 the start, 1 the end.
  int GetTrackedEnd() const { return m_tracked; }
  WORD IsMarkerShown() const { return m_markerShown; }

 private:
  class Feedback;
  bool HasHandles() const { return m_handles[0] && m_handles[1]; }
  POINT Centre(int i) const;
  // Puts the mouse on the grabbed handle's centre; the stored mouse points
  // follow.
  void GrabHandle(int i);
  // One step of dragging an end: the marker and the band erased, the
  // handle moved to the constrained point, the band drawn again; with
  // bRedraw the band and, when snapped, the marker are drawn again.
  void MoveTrackedHandle(const Feedback& fb, WORD nFlags, POINT ptPage, bool bRedraw);

  std::uint8_t m_lineVersion = 1;
  std::array<std::unique_ptr<CResizeHandle>, 2> m_handles;
  std::int16_t m_tracked = -1;
  WORD m_markerShown = 0;
  WORD m_snapping = 0;
  POINT m_lastPage{};
  POINT m_lastClient{};
};
