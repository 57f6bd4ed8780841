#include "notebook/model/lineann.h"

#include <algorithm>
#include <cstdlib>

#include "notebook/model/classids.h"
#include "notebook/model/guts.h"
#include "platform/kernel/kstring.h"

namespace {

constexpr WORD kShift = 0x04;

bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Keeps the stored forms' promise of two points.
void CheckTwoPoints(const CCDRAWANNOTATION& a, int nCause) {
  if (a.GetPointCount() != 2) AfxThrowFileException(nCause);
}

}  // namespace

CCLINEANNOTATION::CCLINEANNOTATION() {
  m_points.Add(POINT{});
  m_points.Add(POINT{});
  MarkAllSent();
}

CCLINEANNOTATION::CCLINEANNOTATION(POINT ptStart, WORD nOwner, WORD w, COLORREF crPen, WORD nWidth, WORD nRop2)
    : CCDRAWANNOTATION(ptStart, 0, nOwner, w, crPen, nWidth, nRop2) {
  m_points.Add(ptStart);
  RecalcBounds(0);
  m_lastSent = 1;
  SetStateFlags(kAnnNew);
}

CCLINEANNOTATION::CCLINEANNOTATION(const CCLINEANNOTATION& other) : CCDRAWANNOTATION(other) { MarkAllSent(); }

RWCollectable* CCLINEANNOTATION::newSpecies() const { return new CCLINEANNOTATION(); }
RWCollectable* CCLINEANNOTATION::copy() const { return new CCLINEANNOTATION(*this); }
RWClassID CCLINEANNOTATION::isA() const { return kCCLINEANNOTATION; }

void CCLINEANNOTATION::saveGuts(RWvostream& s) const {
  s.putUChar(m_lineVersion);
  CCDRAWANNOTATION::saveGuts(s);
}

void CCLINEANNOTATION::saveGuts(RWFile& f) const {
  GutsWrite(f, static_cast<unsigned char>(m_lineVersion));
  CCDRAWANNOTATION::saveGuts(f);
}

void CCLINEANNOTATION::restoreGuts(RWvistream& s) {
  unsigned char v = 0;
  s.getUChar(v);
  GutsCheckStream(s);
  m_lineVersion = v;
  CCDRAWANNOTATION::restoreGuts(s);
  CheckTwoPoints(*this, CFileException::generic);
  MarkAllSent();
}

void CCLINEANNOTATION::restoreGuts(RWFile& f) {
  unsigned char v = 0;
  GutsRead(f, v);
  m_lineVersion = v;
  CCDRAWANNOTATION::restoreGuts(f);
  CheckTwoPoints(*this, CFileException::endOfFile);
  MarkAllSent();
}

int CCLINEANNOTATION::RecalcBounds(WORD) {
  const POINT a = GetStart(), b = GetEnd();
  const int h = HalfWidth();
  SetBoundsRect(RECT{std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + 1 + h,
                     std::max(a.y, b.y) + 1 + h});
  return 1;
}

SIZE* CCLINEANNOTATION::GetSize(SIZE* pOut) const {
  const RECT& b = *GetBounds();
  *pOut = SIZE{b.right - b.left, b.bottom - b.top};
  return pOut;
}

BOOL CCLINEANNOTATION::IsEmpty() const { return GetStart() == GetEnd(); }

void CCLINEANNOTATION::RectToPoints(const RECT* prc, POINT* pStart, POINT* pEnd) const {
  const int h = HalfWidth();
  RECT r = *prc;
  if (r.right - r.left <= 2 * h) r.right = r.left + 2 * h + 1;
  if (r.bottom - r.top <= 2 * h) r.bottom = r.top + 2 * h + 1;
  r = annrect::Inflate(r, -h, -h);
  r.right -= 1;
  r.bottom -= 1;
  const POINT a = GetStart(), b = GetEnd();
  POINT s, e;
  if (a.x < b.x) s.x = r.left, e.x = r.right;
  else s.x = r.right, e.x = r.left;
  if (a.y < b.y) s.y = r.top, e.y = r.bottom;
  else s.y = r.bottom, e.y = r.top;
  *pStart = s;
  *pEnd = e;
}

void CCLINEANNOTATION::SetBounds(POINT p1, POINT p2) {
  const RECT* b = GetBounds();
  MoveTo(POINT{b->left, b->top});
  m_points[0] = p1;
  m_points[1] = p2;
  RecalcBounds(0);
  if (GetPage() != nullptr) RecalcPageExtent();
  ClearStateFlags(kAnnTrackEnded);
}

int CCLINEANNOTATION::Draw(HDC hdc, const RECT* prcClip) {
  if (prcClip != nullptr && !Meets(*prcClip, *GetBounds())) return 0;
  const int saved = SaveDC(hdc);
  if (prcClip != nullptr) IntersectClipRect(hdc, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
  const int r = DrawStrokes(hdc, nullptr, prcClip, 0);
  if (saved != 0) RestoreDC(hdc, saved);
  return r == -1 ? -1 : 0;
}

int CCLINEANNOTATION::Redraw(HDC hdc, HDC hdc2, WORD bKeepState, const RECT* prcClip) {
  DisplayState() &= static_cast<WORD>(~0x02);
  if (prcClip != nullptr && !Meets(*prcClip, *GetBounds())) return 0;
  if (hdc2 == hdc) hdc2 = nullptr;
  const int s1 = SaveDC(hdc);
  const int s2 = hdc2 != nullptr ? SaveDC(hdc2) : 0;
  if (prcClip != nullptr) {
    IntersectClipRect(hdc, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
    if (hdc2 != nullptr) IntersectClipRect(hdc2, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
  }
  m_firstToDraw = 0;
  const int r = CCDRAWANNOTATION::Redraw(hdc, hdc2, TRUE, nullptr);
  if (s2 != 0) RestoreDC(hdc2, s2);
  if (s1 != 0) RestoreDC(hdc, s1);
  if (!bKeepState) InvalidateCache();
  return r;
}

POINT CCLINEANNOTATION::ConstrainPoint(WORD nFlags, POINT p, POINT a) {
  if (!(nFlags & kShift)) return p;
  int dx = std::abs(p.x - a.x), dy = std::abs(p.y - a.y);
  if (MulDiv(dx, 414, 1000) >= dy) dy = 0;
  else if (MulDiv(dx, 2414, 1000) <= dy) dx = 0;
  else if (dy > dx) dy = dx;
  else dx = dy;
  if (p.x < a.x) dx = -dx;
  if (p.y < a.y) dy = -dy;
  return POINT{a.x + dx, a.y + dy};
}
