// Freehand strokes of the pen and highlighter tools: a polyline through the
// page points drawn with one pen (R2_COPYPEN opaque, R2_MASKPEN darkening).
// New points reach the peers as add-points edit commands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "notebook/model/annot.h"
#include "notebook/model/cache.h"
#include "notebook/model/classids.h"

class CCADDPOINTSEDITCOMMAND;

// The stroke's points in drawing order. Growth is 64 entries beyond the
// count; a list never holds more than kMaxPoints, so that indexes fit the
// signed 16-bit fields of the stored forms.
class CPointArray {
 public:
  static constexpr std::size_t kMaxPoints = 16000;
  static constexpr std::size_t kGrowth = 64;

  CPointArray() { m_points.reserve(kGrowth); }
  std::size_t GetCount() const { return m_points.size(); }
  const POINT& operator[](std::size_t i) const { return m_points[i]; }
  POINT& operator[](std::size_t i) { return m_points[i]; }
  // FALSE, and nothing changes, at kMaxPoints.
  bool Add(POINT pt);
  bool InsertAt(std::size_t i, POINT pt);
  void RemoveAt(std::size_t i) { m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(i)); }
  void RemoveAll() { m_points.clear(); }
  std::vector<POINT>& Points() { return m_points; }
  const std::vector<POINT>& Points() const { return m_points; }

 private:
  void Grow();
  std::vector<POINT> m_points;
};

class CCDRAWANNOTATION : public CCANNOTATION {
  RW_DECLARE_COLLECTABLE(CCDRAWANNOTATION, kCCDRAWANNOTATION)
  // Version, the annotation's part, count, points, current index, style,
  // width, raster operation, caching. A count above kMaxPoints fails the
  // restore like a short read.
  RW_DECLARE_GUTS()

  static constexpr WORD kRopPen = R2_COPYPEN;
  static constexpr WORD kRopHighlighter = R2_MASKPEN;
  // Widths beyond this (from a file or a peer) are drawn and hit-tested as
  // this one; the stored value is kept.
  static constexpr int kMaxPenWidth = 255;

  CCDRAWANNOTATION();
  CCDRAWANNOTATION(POINT ptStart, WORD wWord, WORD nOwner, WORD w, COLORREF crPen, WORD nWidth, WORD nRop2);
  CCDRAWANNOTATION(const CCDRAWANNOTATION& other);
  CCDRAWANNOTATION& operator=(const CCDRAWANNOTATION&) = delete;
  ~CCDRAWANNOTATION() override;

  void MoveTo(POINT pt) override;
  void SetBounds(POINT p1, POINT p2) override;
  SIZE* GetSize(SIZE* pOut) const override;
  int RecalcBounds(WORD) override;
  BOOL IsEmpty() const override { return GetPointCount() <= 1; }
  BOOL PtInBounds(POINT pt) const override { return HitTest(pt); }
  BOOL HitTest(POINT pt) const override;
  int Draw(HDC hdc, const RECT* prcClip) override;
  int Redraw(HDC hdc, HDC hdc2, WORD bKeepState, const RECT* prcClip) override;
  int DrawDirect(HDC hdc) override;
  int ApplyEditCommand(const CCEDITCOMMAND* pCmd) override;
  CCEDITCOMMAND* CreateEditCommand() override;
  HGLOBAL RenderClipboardFormat(DWORD* pcb, UINT cf) override;
  int Select(WORD bShow) override;
  void InvalidateCache() override;
  int OnRemove() override;

  // ---------------------------------------------------------- points
  int GetPointCount() const { return static_cast<int>(m_points.GetCount()); }
  int AddPoint(POINT pt);  // 1; -1 at the point cap
  int InsertPoint(int i, POINT pt);
  int SetPoint(int i, POINT pt);
  int DeletePoint(int i);
  int DeleteLastPoint();
  int DeleteAllPoints();
  int AddPoints(const CCADDPOINTSEDITCOMMAND& cmd);
  void SetBitmapCaching(BOOL b);
  int DiscardBitmap();
  static void EnableBitmapCache();
  static void DisableBitmapCache();
  static bool IsBitmapCacheEnabled();

  // ---------------------------------------------------------- drawing
  // Segments from point nStart on into hdc (and hdc2); a start past the
  // end draws nothing.
  int DrawStrokes(HDC hdc, HDC hdc2, const RECT* prcClip, int nStart);
  void BuildBitmap();
  int DrawFromBitmap(HDC hdc, const RECT* prcClip);

  const CPointArray& GetPoints() const { return m_points; }
  POINT GetPoint(int i) const { return m_points[static_cast<std::size_t>(i)]; }
  int GetCurrentIndex() const { return m_current; }
  WORD GetPenStyle() const { return m_penStyle; }
  std::int16_t GetPenWidth() const { return m_penWidth; }
  WORD GetRop() const { return m_rop; }
  int GetFirstToDraw() const { return m_firstToDraw; }
  int GetLastSent() const { return m_lastSent; }
  const RECT& GetEraseArea() const { return m_erase; }
  WORD IsBitmapCaching() const { return m_caching; }
  const CBitmapItem* GetMask() const { return m_mask.get(); }
  const RECT& GetNaturalExtent() const { return m_natural; }

 protected:
  // Half the pen width, (w + 1) / 2, of the clamped width.
  int HalfWidth() const { return (Width() + 1) / 2; }
  int Width() const;
  void ExtendBounds(POINT pt);
  void RecalcFrom(std::size_t i);
  // After a removal: recompute when pt lay on or outside the bounds' edge.
  void RecalcAfterRemoval(POINT pt);
  void PointsChanged();
  // The first point to draw and the current index kept inside the list.
  void ClampIndexes();
  bool NaturalSizeDiffers() const;
  void ScaleInPlace(std::vector<POINT>& pts) const;
  // Repaints and invalidates the places the stroke left since it was last
  // drawn (the erase area, in the window coordinates of hdc), into hdc2 or
  // the page window's off-screen bitmap; drawing then starts at point 0.
  void RepaintMovedArea(HDC hdc, HDC hdc2);
  // The clipboard forms: a bitmap handle, or a METAFILEPICT block; NULL
  // when the stroke cannot be drawn or its bitmap cannot be had.
  HGLOBAL RenderBitmap(DWORD* pcb);
  HGLOBAL RenderMetafile(DWORD* pcb);
  void MarkAllSent() { m_lastSent = GetPointCount() - 1; }

  CPointArray m_points;
  std::int16_t m_current = -1;
  std::int16_t m_penWidth = 0;
  WORD m_penStyle = 0;
  WORD m_rop = 0;

 private:
  friend class CCLINEANNOTATION;
  std::uint8_t m_drawVersion = 1;
  int m_firstToDraw = 0;
  RECT m_erase{};
  int m_lastSent = 0;
  WORD m_caching = 0;
  std::unique_ptr<CBitmapItem> m_mask;
  mutable RECT m_natural{};
  mutable CPointArray m_scaled;
};
