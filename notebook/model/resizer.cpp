/*
 * Holds the eight handles around a rectangle and turns mouse movement on one of them into a new
 * rectangle. SetRect places the handles, BeginTrack picks the one under the mouse and records the
 * start, each TrackTo passes the point through Constrain and ApplyHandle, and EndTrack applies the
 * last point and lets go. The drag works on two inclusive corner points, m_first and m_last, which
 * may cross; m_rect is rebuilt from them in sorted order. ResizerProject keeps a corner on the
 * diagonal when the proportions are fixed.
 */
#include "notebook/model/resizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/afx/afxdc.h"
#include "platform/kernel/kstring.h"

namespace {

struct HandleSpec {
  LPCSTR cursor;
  WORD outside;  // placement when the handles are not centred
};

// Indexed like HandlePoint: top row 0 to 2, sides 3 and 4, bottom row 5 to 7. Opposite handles add
// up to 7 and share a cursor.
const HandleSpec kSpecs[CResizer::kHandles] = {
    {IDC_SIZENWSE, 8}, {IDC_SIZENS, 7}, {IDC_SIZENESW, 6}, {IDC_SIZEWE, 5},
    {IDC_SIZEWE, 4},   {IDC_SIZENESW, 3}, {IDC_SIZENS, 2},  {IDC_SIZENWSE, 1},
};

bool IsCorner(int h) { return h == 0 || h == 2 || h == 5 || h == 7; }

// Both points belong to the rectangle, so 1 is added for the exclusive edges: x values 10 and 4
// give left 4 and right 11.
RECT PointsRect(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
              std::max(a.y, b.y) + 1};
}

// 32-bit truncating arithmetic of the projection; the products are formed
// wide so that a long line cannot overflow.
int Scaled(int d, int t) { return static_cast<int>((static_cast<std::int64_t>(d) * t) / 1000); }
// The position along a line in thousandths, so d must not be 0. A delta of 50 on a length of 200
// gives 250, and Scaled(100, 250) then gives 25.
int Param(int delta, int d) { return static_cast<int>((static_cast<std::int64_t>(delta) * 1000) / d); }

// v reaches the mouse's coordinate pv or goes beyond it, seen from qv.
bool Reaches(int v, int pv, int qv) { return (pv >= qv && v >= pv) || (v <= pv && pv <= qv); }

bool StrictlyBetween(int v, int a, int b) { return (a < v && v < b) || (b < v && v < a); }

// Candidate along one axis: keeps the mouse's coordinate on that axis and
// computes the other. Accepted when it reaches the mouse or one more step
// would.
bool Candidate(int pKeep, int qKeep, int dKeep, int pOther, int qOther, int dOther, int* t,
               int* other) {
  *t = Param(pKeep - qKeep, dKeep);
  *other = qOther + Scaled(dOther, *t);
  if (Reaches(*other, pOther, qOther)) return true;
  if (!StrictlyBetween(*other, qOther, pOther)) return false;
  // Truncation can leave the result just short of the mouse, so one more thousandth and one more
  // pixel in the direction of travel are tried. With dOther 100, t 333 gives 33, and the trial
  // gives 34.
  const int t2 = *t < 0 ? *t - 1 : *t + 1;
  int next = qOther + Scaled(dOther, t2);
  next += ((t2 > 0) == (dOther > 0)) ? 1 : -1;
  return Reaches(next, pOther, qOther);
}

}  // namespace

SIZE ResizeHandleSize() {
  const CMemDC dc(nullptr);
  // At 96 dots per inch the division below also gives 7.
  if (dc.GetSafeHdc() == nullptr) return SIZE{7, 7};
  return SIZE{GetDeviceCaps(dc, LOGPIXELSX) / 13, GetDeviceCaps(dc, LOGPIXELSY) / 13};
}

// ---------------------------------------------------------------- CResizeHandle

CResizeHandle::CResizeHandle(HCURSOR hCursor, WORD wPlacement)
    : m_cursor(hCursor), m_placement(wPlacement) {
  const SIZE s = ResizeHandleSize();
  // The right and bottom edges come from the full size, not from a second half, so an odd size is
  // not cut: 7 gives -3 to 4.
  m_box = RECT{-(s.cx / 2), -(s.cy / 2), -(s.cx / 2) + s.cx, -(s.cy / 2) + s.cy};
}

void CResizeHandle::SetPosition(POINT p) {
  m_position = p;
  // The size is taken from the present box, so repeated moves keep it.
  const int w = m_box.right - m_box.left;
  const int h = m_box.bottom - m_box.top;
  static const POINT kMoves[9] = {{-1, -1}, {1, 1}, {-1, 1}, {-2, 1}, {1, -1},
                                  {-2, -1}, {1, -2}, {-1, -2}, {-2, -2}};
  // -1 stands for the negated half, -2 for the negated whole of the size.
  auto move = [](int code, int size) { return code == -1 ? -(size / 2) : code == -2 ? -size : code; };
  int dx = 0;
  int dy = 0;
  // Placement 0 centres the box on the point and 1 to 8 put it beside the point. With size 7 at x
  // 100, placement 8 covers 93 to 100 and placement 0 covers 97 to 104.
  if (m_placement <= 8) {
    dx = move(kMoves[m_placement].x, w);
    dy = move(kMoves[m_placement].y, h);
  }
  m_box = RECT{p.x + dx, p.y + dy, p.x + dx + w, p.y + dy + h};
}

void CResizeHandle::Invert(HDC hdc) const { InvertRect(hdc, &m_box); }

HCURSOR CResizeHandle::HitTest(POINT pt) const {
  const bool in = m_box.left <= pt.x && pt.x < m_box.right && m_box.top <= pt.y && pt.y < m_box.bottom;
  // A null cursor means a miss, so a handle whose cursor did not load cannot be grabbed.
  return in ? m_cursor : nullptr;
}

// ---------------------------------------------------------------- CResizer

CResizer::CResizer(const RECT* prc, WORD bResizable, WORD bKeepAspect, WORD bCentred, WORD bSquare)
    : m_resizable(bResizable), m_keepAspect(bKeepAspect), m_square(bSquare) {
  for (int i = 0; i < kHandles; ++i) {
    m_handles[static_cast<std::size_t>(i)] = std::make_unique<CResizeHandle>(
        LoadCursor(nullptr, kSpecs[i].cursor), bCentred ? WORD{0} : kSpecs[i].outside);
  }
  // The handles must exist by now, because SetRect positions them.
  SetRect(prc);
}

POINT CResizer::HandlePoint(int i) const {
  const RECT& r = m_rect;
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  switch (i) {
    case 0: return {r.left, r.top};
    case 1: return {cx, r.top};
    case 2: return {r.right - 1, r.top};
    case 3: return {r.left, cy};
    case 4: return {r.right - 1, cy};
    case 5: return {r.left, r.bottom - 1};
    case 6: return {cx, r.bottom - 1};
    default: return {r.right - 1, r.bottom - 1};
  }
}

// prc must not be null. TrackTo changes the rectangle without moving the handles; this call brings
// them to it.
void CResizer::SetRect(const RECT* prc) {
  m_rect = *prc;
  m_first = {m_rect.left, m_rect.top};
  m_last = {m_rect.right - 1, m_rect.bottom - 1};
  for (int i = 0; i < kHandles; ++i) m_handles[static_cast<std::size_t>(i)]->SetPosition(HandlePoint(i));
}

// The union of the handle boxes, which reaches beyond the rectangle itself.
void CResizer::GetBounds(RECT* pOut) const {
  RECT u;
  m_handles[0]->GetRect(&u);
  for (const auto& h : m_handles) {
    RECT b;
    h->GetRect(&b);
    u = RECT{std::min(u.left, b.left), std::min(u.top, b.top), std::max(u.right, b.right),
             std::max(u.bottom, b.bottom)};
  }
  *pOut = u;
}

void CResizer::GetPoints(POINT* pFirst, POINT* pLast) const {
  if (pFirst != nullptr) *pFirst = m_first;
  if (pLast != nullptr) *pLast = m_last;
}

int CResizer::Draw(HDC hdc) const {
  for (const auto& h : m_handles) h->Invert(hdc);
  return 0;
}

// Inverting the same boxes again restores the screen, so this works only while the handles have
// not moved since Draw.
int CResizer::Erase(HDC hdc) const { return Draw(hdc); }

HCURSOR CResizer::HitTest(POINT pt) const {
  if (!m_resizable) return nullptr;
  // During a drag the active handle's cursor holds wherever the mouse is.
  if (m_current >= 0) return m_handles[static_cast<std::size_t>(m_current)]->GetCursor();
  for (const auto& h : m_handles) {
    if (HCURSOR c = h->HitTest(pt)) return c;
  }
  return nullptr;
}

WORD CResizer::SetResizable(WORD b) { return std::exchange(m_resizable, b); }
WORD CResizer::SetKeepAspect(WORD b) { return std::exchange(m_keepAspect, b); }
WORD CResizer::SetSquare(WORD b) { return std::exchange(m_square, b); }

int CResizer::BeginTrack(WORD, POINT ptClient, POINT ptPage, HWND hwnd, WORD bMoveCursor) {
  m_current = -1;
  if (m_resizable) {
    // The first match wins where handles overlap. On a rectangle of one pixel with centred handles
    // that is handle 0, with the opposite corner staying fixed.
    for (int i = 0; i < kHandles && m_current < 0; ++i) {
      if (m_handles[static_cast<std::size_t>(i)]->HitTest(ptPage) != nullptr) m_current = i;
    }
  }
  if (m_current < 0) return -1;
  const CResizeHandle& handle = *m_handles[static_cast<std::size_t>(m_current)];
  m_shift = 0;
  m_lastPage = ptPage;
  m_lastClient = ptClient;
  // The mouse is rarely exactly on the handle's point. Moving the cursor there keeps the edge from
  // jumping by that offset at the first step.
  if (bMoveCursor) {
    POINT pos;
    handle.GetPosition(&pos);
    const int dx = pos.x - ptPage.x;
    const int dy = pos.y - ptPage.y;
    m_lastPage = {m_lastPage.x + dx, m_lastPage.y + dy};
    POINT screen{ptClient.x + dx, ptClient.y + dy};
    if (hwnd != nullptr) ClientToScreen(hwnd, &screen);
    ShowCursor(FALSE);
    SetCursorPos(screen.x, screen.y);
    SetCursor(handle.GetCursor());
    ShowCursor(TRUE);
  }
  m_first = {m_rect.left, m_rect.top};
  m_last = {m_rect.right - 1, m_rect.bottom - 1};
  // Constrain and ApplyHandle measure from this rectangle, so rounding does not build up from step
  // to step.
  m_start = m_rect;
  if (!m_keepAspect && m_square) {
    m_aspect = {1, 1};
  } else {
    // The signs point from the fixed corner to the dragged one, which gives the diagonal its
    // direction.
    switch (m_current) {
      case 0: m_aspect = {m_first.x - m_last.x, m_first.y - m_last.y}; break;
      case 2: m_aspect = {m_last.x - m_first.x, m_first.y - m_last.y}; break;
      case 5: m_aspect = {m_first.x - m_last.x, m_last.y - m_first.y}; break;
      default: m_aspect = {m_last.x - m_first.x, m_last.y - m_first.y}; break;
    }
    // Both values are used as divisors later.
    if (m_aspect.x == 0) m_aspect.x = 1;
    if (m_aspect.y == 0) m_aspect.y = 1;
  }
  return 0;
}

POINT CResizer::Constrain(POINT p) const {
  if (!m_keepAspect && !m_shift) return p;
  const int ax = std::abs(m_aspect.x);
  const int ay = std::abs(m_aspect.y);
  if (m_shift) {
    // The limits keep the side that follows, which grows about the start's centre, from passing
    // coordinate 0. For left 20, right 60 and a square, H is 80; the matching width of 80 about
    // centre 40 starts at 0. The minimum of 1 keeps the clamp range valid.
    const int W = MulDiv(std::max(m_start.top + m_start.bottom, 1) - 1, ax, ay) + 1;
    const int H = MulDiv(std::max(m_start.left + m_start.right, 1) - 1, ay, ax) + 1;
    auto clampTo = [](int v, int c, int half) { return std::clamp(v, c - half + 1, c + half - 1); };
    switch (m_current) {
      case 1: p.y = clampTo(p.y, m_last.y, H); return p;
      case 6: p.y = clampTo(p.y, m_first.y, H); return p;
      case 3: p.x = clampTo(p.x, m_last.x, W); return p;
      case 4: p.x = clampTo(p.x, m_first.x, W); return p;
      default: break;
    }
  }
  if (!IsCorner(m_current)) return p;
  POINT anchor = m_first;
  switch (m_current) {
    case 0: anchor = m_last; break;
    case 2: anchor = {m_first.x, m_last.y}; break;
    case 5: anchor = {m_last.x, m_first.y}; break;
    default: break;
  }
  POINT q = p;
  // A failure means the mouse has crossed into a neighbouring quadrant, so the mirrored diagonal
  // is tried. The first attempt has overwritten q, hence the reset.
  if (!ResizerProject(&q, anchor, m_aspect.x, m_aspect.y)) {
    q = p;
    ResizerProject(&q, anchor, m_aspect.x, -m_aspect.y);
  }
  return q;
}

void CResizer::ApplyHandle(POINT p) {
  const int ax = std::abs(m_aspect.x);
  const int ay = std::abs(m_aspect.y);
  auto widthFromHeight = [&] {
    const int w = MulDiv(std::abs(m_first.y - m_last.y), ax, ay) + 1;
    // The derived width is centred on the start. With left 20 and right 60, a height of 30 gives x
    // from 25 to 54.
    m_first.x = (m_start.left + m_start.right) / 2 - w / 2;
    m_last.x = m_first.x + w - 1;
  };
  auto heightFromWidth = [&] {
    const int h = MulDiv(std::abs(m_first.x - m_last.x), ay, ax) + 1;
    m_first.y = (m_start.top + m_start.bottom) / 2 - h / 2;
    m_last.y = m_first.y + h - 1;
  };
  switch (m_current) {
    case 0: m_first = p; break;
    case 1: m_first.y = p.y; if (m_shift) widthFromHeight(); break;
    case 2: m_first.y = p.y; m_last.x = p.x; break;
    case 3: m_first.x = p.x; if (m_shift) heightFromWidth(); break;
    case 4: m_last.x = p.x; if (m_shift) heightFromWidth(); break;
    case 5: m_first.x = p.x; m_last.y = p.y; break;
    case 6: m_last.y = p.y; if (m_shift) widthFromHeight(); break;
    default: m_last = p; break;
  }
}

int CResizer::TrackTo(WORD wFlags, POINT ptClient, POINT ptPage) {
  if (m_current < 0) return -1;
  const WORD shift = (wFlags & 0x0004) ? 1 : 0;
  // With 0x0040 set and 0x0001 clear, the passed points are ignored and the last position is
  // replayed, so pressing or releasing Shift takes effect without a mouse movement. An unchanged
  // Shift state returns -1.
  if ((wFlags & 0x0040) && !(wFlags & 0x0001)) {
    if (shift == m_shift) return -1;
    ptPage = m_lastPage;
    ptClient = m_lastClient;
  }
  m_shift = shift;
  m_lastPage = ptPage;
  m_lastClient = ptClient;
  ApplyHandle(Constrain(ptPage));
  m_rect = PointsRect(m_first, m_last);
  return 0;
}

int CResizer::EndTrack(WORD wFlags, POINT ptClient, POINT ptPage) {
  const int r = TrackTo(wFlags, ptClient, ptPage);
  // The handle is released even when TrackTo refused the last step.
  m_current = -1;
  return r;
}

BOOL ResizerProject(POINT* p, POINT q, int dx, int dy) {
  int t = 0;
  int y = 0;
  int s = 0;
  int x = 0;
  bool clampedX = false;
  int t0 = 0;
  // Moves p onto the line through q with slope dy / dx, neither of which may be 0. With q (0, 0),
  // slope 1 and p (30, 50), keeping x gives y 30, which falls short; keeping y gives x 50, so the
  // result is (50, 50).
  if (Candidate(p->x, q.x, dx, p->y, q.y, dy, &t, &y)) {
    x = p->x;
  } else if (Candidate(p->y, q.y, dy, p->x, q.x, dx, &s, &x)) {
    y = p->y;
  } else {
    // Neither candidate fits, so p gets the one farther along the line and FALSE tells the caller
    // to try another slope.
    if (std::abs(t) > std::abs(s)) *p = {p->x, y};
    else *p = {x, p->y};
    return FALSE;
  }
  // Saved because the clamp on x recomputes y, while the next test needs the unclamped value.
  const int yAccepted = y;
  if (x < 0) {
    // Slides back along the line to x = 0. From q (40, 60) with slope 1, the point (-10, 10)
    // becomes (0, 20).
    t0 = Param(-q.x, dx);
    x = 0;
    y = q.y + Scaled(dy, t0);
    clampedX = true;
  }
  if (yAccepted < 0) {
    const int u = Param(-q.y, dy);
    // When both coordinates were negative, the limit closer to q wins, since only there are both
    // at least 0.
    if (!clampedX || std::abs(t0) > std::abs(u)) {
      x = q.x + Scaled(dx, u);
      y = 0;
    }
  }
  *p = {x, y};
  return TRUE;
}
