/*
 * Holds the points of a stroke and keeps its bounds, hit testing, edit commands and saved form
 * consistent with them. Point edits drop what was derived from the old points, change the array
 * and then adjust the bounds, which include half the pen width. Resizing changes the bounds but
 * not the spacing of the stored points, so the natural box is kept beside them and the points are
 * scaled from one to the other when needed. ApplyEditCommand routes received commands to these
 * same operations, while CreateEditCommand packs points not yet sent.
 */
#include "notebook/model/drawann.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "notebook/base/omisc.h"
#include "notebook/model/classids.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/guts_impl.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"

namespace {

// The program-wide bitmap-caching switch of strokes, kept per task.
struct DrawTaskState {
  bool caching = true;
};

bool& ProgramCaching() { return kernel::TaskState<DrawTaskState>().caching; }

// Out-of-range values stop at the limit: 40000 becomes 32767, where a plain cast would give
// -25536.
std::int16_t S16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }
POINT ToPoint(EditPoint p) { return POINT{p.x, p.y}; }

// Squared distance with the differences taken as 16-bit values.
std::int32_t Dist2(POINT a, POINT b) {
  const std::int32_t dx = static_cast<std::int16_t>(a.x - b.x);
  const std::int32_t dy = static_cast<std::int16_t>(a.y - b.y);
  return dx * dx + dy * dy;
}

int Dist(POINT a, POINT b) { return static_cast<int>(std::sqrt(static_cast<double>(Dist2(a, b)))); }

bool PtIn(const RECT& r, POINT p) { return annrect::Contains(r, p); }

// Tells whether p lies within t of the segment from a to b. The rectangle serves as a quick
// rejection: a segment with both ends beyond the same side cannot hit.
bool SegmentHit(POINT p, const RECT& r, POINT a, POINT b, int t) {
  if ((a.x < r.left && b.x < r.left) || (a.x > r.right && b.x > r.right) || (a.y < r.top && b.y < r.top) ||
      (a.y > r.bottom && b.y > r.bottom))
    return false;
  // A vertical segment has no finite slope and is handled apart. Above or below it, the distance
  // to the nearer end counts. A single point passed as both ends also lands here.
  if (a.x == b.x) {
    const POINT top = a.y < b.y ? a : b;
    const POINT low = a.y < b.y ? b : a;
    if (p.y < top.y) return Dist(p, top) <= t;
    if (p.y <= low.y) return std::abs(p.x - a.x) <= t;
    return Dist(p, low) <= t;
  }
  const double m = static_cast<double>(a.y - b.y) / static_cast<double>(a.x - b.x);
  // For a horizontal segment only the vertical distance is measured; the rectangle around the
  // tested point has already limited the sideways reach.
  if (m == 0.0) return std::abs(p.y - a.y) <= t;
  const double c = a.y - m * a.x;
  // Foot of the perpendicular from p to the line: for y = x (m = 1, c = 0) and p at (10, 0), fx is
  // (0 + 10) / 2 = 5, so the foot is (5, 5).
  const double fx = ((p.y - c) * m + p.x) / (m * m + 1.0);
  const POINT f{static_cast<int>(fx), static_cast<int>(fx * m + c)};
  const std::int32_t t2 = static_cast<std::int32_t>(t) * t;
  if (Dist2(p, f) > t2) return false;
  const RECT box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  if (PtIn(box, f)) return true;
  // The foot lies past the segment's ends here, and still counts when it is within t of one of
  // them.
  return Dist2(f, a) <= t2 || Dist2(f, b) <= t2;
}

}  // namespace

// ---------------------------------------------------------------- CPointArray

void CPointArray::Grow() {
  // Reserves a fixed step ahead, so capacity grows by kGrowth points at a time and not by the
  // vector's own factor.
  if (m_points.size() >= m_points.capacity()) m_points.reserve(m_points.size() + kGrowth);
}

bool CPointArray::Add(POINT pt) {
  if (m_points.size() >= kMaxPoints) return false;
  Grow();
  m_points.push_back(pt);
  return true;
}

bool CPointArray::InsertAt(std::size_t i, POINT pt) {
  // An index equal to the count is allowed and appends.
  if (m_points.size() >= kMaxPoints || i > m_points.size()) return false;
  Grow();
  m_points.insert(m_points.begin() + static_cast<std::ptrdiff_t>(i), pt);
  return true;
}

// ---------------------------------------------------------------- construction

CCDRAWANNOTATION::CCDRAWANNOTATION() { DisplayState() = 0; }

CCDRAWANNOTATION::CCDRAWANNOTATION(POINT ptStart, WORD, WORD nOwner, WORD w, COLORREF crPen, WORD nWidth,
                                   WORD nRop2)
    : CCANNOTATION(ptStart, nOwner, w, 0, crPen), m_penWidth(static_cast<std::int16_t>(nWidth)), m_rop(nRop2) {
  DisplayState() = 0;
  m_points.Add(ptStart);
  m_current = 0;
  // Uses the pen width set in the initialiser list, so the bounds start as a square around the
  // first point.
  ExtendBounds(ptStart);
}

// The copy's current point is its last one, whatever it was in the source. Members missing from
// the list, such as the mask and the sent mark, start at their defaults.
CCDRAWANNOTATION::CCDRAWANNOTATION(const CCDRAWANNOTATION& o)
    : CCANNOTATION(o),
      m_points(o.m_points),
      m_current(static_cast<std::int16_t>(o.GetPointCount() - 1)),
      m_penWidth(o.m_penWidth),
      m_penStyle(o.m_penStyle),
      m_rop(o.m_rop),
      m_erase(o.m_erase),
      m_natural(o.m_natural),
      m_scaled(o.m_scaled) {
  DisplayState() = o.GetDisplayState();
}

CCDRAWANNOTATION::~CCDRAWANNOTATION() = default;

RW_DEFINE_COLLECTABLE(CCDRAWANNOTATION)
RW_DEFINE_GUTS(CCDRAWANNOTATION)

void CCDRAWANNOTATION::EnableBitmapCache() { ProgramCaching() = true; }
void CCDRAWANNOTATION::DisableBitmapCache() { ProgramCaching() = false; }
bool CCDRAWANNOTATION::IsBitmapCacheEnabled() { return ProgramCaching(); }

// The stored width comes unchecked from commands and files, so geometry uses this limited value
// and never a negative one.
int CCDRAWANNOTATION::Width() const { return std::clamp<int>(m_penWidth, 0, kMaxPenWidth); }

// ---------------------------------------------------------------- bounds

void CCDRAWANNOTATION::ExtendBounds(POINT pt) {
  // The box only grows here: with half width 3, a point at (10, 20) adds 7 to 13 across and 17 to
  // 23 down. A point moved by SetPoint leaves its old place inside the box.
  const int h = HalfWidth();
  const RECT sq{pt.x - h, pt.y - h, pt.x + h, pt.y + h};
  const RECT b = annrect::IsEmpty(*GetBounds()) ? sq : annrect::Union(*GetBounds(), sq);
  SetBoundsRect(b);
  m_natural = b;
}

void CCDRAWANNOTATION::RecalcFrom(std::size_t i) {
  const int h = HalfWidth();
  RECT b = *GetBounds();
  // A full pass collapses the box to its top left corner first, so right and bottom can shrink
  // while left and top can only move outwards. Without points, the empty box at that corner
  // remains.
  if (i == 0) b = RECT{b.left, b.top, b.left, b.top};
  for (std::size_t k = i; k < m_points.GetCount(); ++k) {
    const POINT p = m_points[k];
    b.right = std::max(b.right, p.x + h);
    b.left = std::min(b.left, p.x - h);
    b.bottom = std::max(b.bottom, p.y + h);
    b.top = std::min(b.top, p.y - h);
  }
  SetBoundsRect(b);
  m_natural = b;
}

int CCDRAWANNOTATION::RecalcBounds(WORD) {
  RecalcFrom(0);
  return 1;
}

void CCDRAWANNOTATION::RecalcAfterRemoval(POINT pt) {
  const RECT& b = *GetBounds();
  const bool inside = pt.x > b.left && pt.x < b.right && pt.y > b.top && pt.y < b.bottom;
  if (!inside) RecalcFrom(0);
}

SIZE* CCDRAWANNOTATION::GetSize(SIZE* pOut) const {
  if (m_natural.right - m_natural.left <= 0 || m_natural.bottom - m_natural.top <= 0) {
    auto* self = const_cast<CCDRAWANNOTATION*>(this);
    // The natural box is worked out on demand, for instance after a restore has emptied it.
    // RecalcFrom writes to the bounds, so the present ones are saved and put back.
    const RECT saved = *GetBounds();
    self->RecalcFrom(0);
    m_natural = *GetBounds();
    self->SetBoundsRect(saved);
  }
  *pOut = SIZE{m_natural.right - m_natural.left, m_natural.bottom - m_natural.top};
  return pOut;
}

bool CCDRAWANNOTATION::NaturalSizeDiffers() const {
  SIZE s;
  GetSize(&s);
  const RECT& b = *GetBounds();
  return s.cx != b.right - b.left || s.cy != b.bottom - b.top;
}

void CCDRAWANNOTATION::ScaleInPlace(std::vector<POINT>& pts) const {
  const int h = HalfWidth();
  const RECT& b = *GetBounds();
  SIZE s;
  GetSize(&s);
  // The pen's margin does not scale, so the fixed point lies half a pen width inside the corner.
  const POINT o{b.left + h, b.top + h};
  // The lower limit of 1 keeps MulDiv from dividing by zero on a flat stroke. With h = 2, left 10,
  // natural width 104 and bounds 204 wide, x = 32 maps to 12 + 20 * 200 / 100 = 52.
  const int nx = std::max(1, s.cx - 2 * h), ny = std::max(1, s.cy - 2 * h);
  const int bx = std::max(1, b.right - b.left - 2 * h), by = std::max(1, b.bottom - b.top - 2 * h);
  for (POINT& p : pts) p = POINT{o.x + MulDiv(p.x - o.x, bx, nx), o.y + MulDiv(p.y - o.y, by, ny)};
}

// ---------------------------------------------------------------- point operations

void CCDRAWANNOTATION::PointsChanged() {
  if (m_caching) m_mask.reset();
  // HitTest accepts the scaled copy by its count alone, so a moved point would go unnoticed if the
  // copy stayed.
  m_scaled.RemoveAll();
}

void CCDRAWANNOTATION::ClampIndexes() {
  // After a removal, the drawing and sending marks may lie past the end; they are pulled back to
  // the last point, or to at most 0 when none is left.
  const int n = GetPointCount();
  m_firstToDraw = std::clamp(m_firstToDraw, 0, std::max(0, n - 1));
  m_lastSent = std::min(m_lastSent, std::max(0, n - 1));
}

// Answers 1 on success, unlike the other point operations, which answer 0. A full array gives -1
// and leaves points and bounds unchanged.
int CCDRAWANNOTATION::AddPoint(POINT pt) {
  PointsChanged();
  if (!m_points.Add(pt)) return -1;
  m_current = static_cast<std::int16_t>(GetPointCount() - 1);
  ExtendBounds(pt);
  return 1;
}

int CCDRAWANNOTATION::InsertPoint(int i, POINT pt) {
  if (i < 0 || i > GetPointCount()) return -1;
  PointsChanged();
  // At count - 1 the point goes before the last one, as everywhere below count.
  if (!m_points.InsertAt(static_cast<std::size_t>(i), pt)) return -1;
  m_current = static_cast<std::int16_t>(i);
  ExtendBounds(pt);
  return 0;
}

int CCDRAWANNOTATION::SetPoint(int i, POINT pt) {
  if (i < 0 || i >= GetPointCount()) return -1;
  PointsChanged();
  m_points[static_cast<std::size_t>(i)] = pt;
  m_current = static_cast<std::int16_t>(i);
  ExtendBounds(pt);
  return 0;
}

int CCDRAWANNOTATION::DeletePoint(int i) {
  if (i < 0 || i >= GetPointCount()) return -1;
  PointsChanged();
  const POINT pt = m_points[static_cast<std::size_t>(i)];
  m_points.RemoveAt(static_cast<std::size_t>(i));
  // The point that followed the deleted one becomes current, or the new last one; -1 when none is
  // left.
  m_current = static_cast<std::int16_t>(std::min(i, GetPointCount() - 1));
  ClampIndexes();
  RecalcAfterRemoval(pt);
  return 0;
}

int CCDRAWANNOTATION::DeleteLastPoint() {
  if (GetPointCount() == 0) return -1;
  PointsChanged();
  const POINT pt = m_points[m_points.GetCount() - 1];
  m_points.RemoveAt(m_points.GetCount() - 1);
  m_current = static_cast<std::int16_t>(GetPointCount() - 1);
  ClampIndexes();
  RecalcAfterRemoval(pt);
  return 0;
}

int CCDRAWANNOTATION::DeleteAllPoints() {
  PointsChanged();
  m_points.RemoveAll();
  m_current = -1;
  ClampIndexes();
  RecalcFrom(0);
  return 0;
}

int CCDRAWANNOTATION::AddPoints(const CCADDPOINTSEDITCOMMAND& cmd) {
  PointsChanged();
  // Room for the whole run at once, not 64 points at a time.
  const std::size_t wanted = std::min(m_points.GetCount() + 1 + cmd.GetStepCount(), CPointArray::kMaxPoints);
  // The command holds a start point and one more for each step: 10 points and 20 steps need room
  // for 31, up to the limit.
  if (m_points.Points().capacity() < wanted) m_points.Points().reserve(wanted);
  // Reading advances a position inside the command, so a copy is read and the caller's command
  // stays untouched.
  CCADDPOINTSEDITCOMMAND reader(cmd);
  EditPoint p = reader.StartReading();
  m_points.Add(ToPoint(p));
  for (std::uint16_t k = 0; k < cmd.GetStepCount(); ++k) {
    reader.NextPoint(&p);
    // A full array ends the run; the points added so far stay and the result is still 0.
    if (!m_points.Add(ToPoint(p))) break;
  }
  // One pass over all points replaces an extension of the bounds for each added point.
  RecalcFrom(0);
  m_current = static_cast<std::int16_t>(GetPointCount() - 1);
  // These points arrived in a command, so CreateEditCommand must not send them out again.
  MarkAllSent();
  return 0;
}

void CCDRAWANNOTATION::SetBitmapCaching(BOOL b) {
  if (!b) m_mask.reset();
  m_caching = b ? 1 : 0;
}

// Also turns caching on, even if it was off before; SetBitmapCaching with FALSE drops the mask and
// leaves caching off.
int CCDRAWANNOTATION::DiscardBitmap() {
  m_mask.reset();
  m_caching = 1;
  return 0;
}

// ---------------------------------------------------------------- geometry

BOOL CCDRAWANNOTATION::HitTest(POINT pt) const {
  // The reach is half the pen width but at least 6, so thin strokes can still be picked: width 20
  // gives 10, width 4 gives 6.
  const int t = std::max(Width() / 2, 6);
  const RECT outer = annrect::Inflate(*GetBounds(), t, t);
  if (!PtIn(outer, pt) || GetPointCount() == 0) return FALSE;
  // A lone point is tested as a segment of no length, which comes down to its distance from pt.
  if (GetPointCount() < 2) return SegmentHit(pt, outer, m_points[0], m_points[0], t);
  std::vector<POINT> scaledNow;
  const std::vector<POINT>* pts = &m_points.Points();
  // A resized stroke is tested where it appears. The cached scaled points serve when their count
  // matches; otherwise a local copy is scaled for this call and not kept.
  if (NaturalSizeDiffers()) {
    if (m_scaled.GetCount() == m_points.GetCount()) {
      pts = &m_scaled.Points();
    } else {
      scaledNow = m_points.Points();
      ScaleInPlace(scaledNow);
      pts = &scaledNow;
    }
  }
  const RECT reject{pt.x - t, pt.y - t, pt.x + t, pt.y + t};
  for (std::size_t i = 1; i < pts->size(); ++i)
    if (SegmentHit(pt, reject, (*pts)[i - 1], (*pts)[i], t)) return TRUE;
  return FALSE;
}

void CCDRAWANNOTATION::MoveTo(POINT pt) {
  const RECT old = *GetBounds();
  // The old area is recorded before the base class moves the bounds, so the place the stroke
  // leaves can be erased.
  m_erase = annrect::Union(m_erase, old);
  CCANNOTATION::MoveTo(pt);
  // The shift is measured from the resulting bounds and not from pt, so the points follow wherever
  // the base class put the box.
  const int dx = GetBounds()->left - old.left, dy = GetBounds()->top - old.top;
  for (POINT& p : m_points.Points()) p = POINT{p.x + dx, p.y + dy};
  m_natural = annrect::Offset(m_natural, dx, dy);
  m_scaled.RemoveAll();
}

void CCDRAWANNOTATION::SetBounds(POINT p1, POINT p2) {
  // The corners may come in any order. Adding 1 turns the larger, inclusive coordinates into
  // exclusive edges.
  RECT r{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x) + 1, std::max(p1.y, p2.y) + 1};
  SIZE natural;
  GetSize(&natural);
  // Runs before the new size is set, so the points and the natural box are already at the new
  // corner and only scaling remains.
  MoveTo(POINT{r.left, r.top});
  const int w = Width();
  // A stroke hardly thicker than its pen in one direction is not stretched that way: with width 4
  // and a natural width of 6, the box becomes 5 wide.
  if (w + 2 >= natural.cx) r.right = r.left + w + 1;
  if (w + 2 >= natural.cy) r.bottom = r.top + w + 1;
  r.right = std::max(r.right, r.left + w + 1);
  r.bottom = std::max(r.bottom, r.top + w + 1);
  SetBoundsRect(r);
  if (GetTracker() != nullptr) GetTracker()->SetRect(GetBounds());
  if (GetPage() != nullptr) RecalcPageExtent();
  ClearStateFlags(kAnnTrackEnded);
  m_scaled.RemoveAll();
  // The mask belongs to the old size and must be built anew.
  DiscardBitmap();
}

int CCDRAWANNOTATION::Select(WORD bShow) {
  // Passes 0 so that the base class does not show handles; its tracker is replaced below. A
  // non-zero result ends the selection at once.
  const int r = CCANNOTATION::Select(0);
  if (r != 0) return r;
  DeleteTracker();
  SIZE s;
  GetSize(&s);
  // With pen width 4 the limit is 10, so a stroke of fewer than five points that fits in 10 by 10
  // gets tracker kind 0; others get kind 1.
  const int small = 2 * (Width() + 1);
  const bool fixed = GetPointCount() < 5 && s.cx <= small && s.cy <= small;
  MakeTracker(fixed ? 0 : 1, 0, 0, 0);
  ClientDC dc(*this, true);
  if (bShow && dc.GetSafeHdc() != nullptr) ShowHandles(dc, nullptr);
  return 0;
}

// ---------------------------------------------------------------- edit commands

int CCDRAWANNOTATION::ApplyEditCommand(const CCEDITCOMMAND* pCmd) {
  // Indexes from a command are not checked here: the point operations refuse bad ones with -1.
  // Codes not listed go to the base class.
  if (pCmd == nullptr) return -1;
  std::uint16_t w = 0;
  EditPoint p;
  switch (pCmd->GetCode()) {
    case 3:
      pCmd->GetPoint(&p);
      MoveTo(ToPoint(p));
      return 0;
    case 5:
      pCmd->GetWordAndPoint(&w, &p);
      return InsertPoint(w, ToPoint(p));
    case 6:
      // A plain command from a peer may carry this code too.
      if (pCmd->isA() != kCCADDPOINTSEDITCOMMAND) return -1;
      return AddPoints(*static_cast<const CCADDPOINTSEDITCOMMAND*>(pCmd));
    case 7:
      pCmd->GetPoint(&p);
      return AddPoint(ToPoint(p));
    case 8:
      pCmd->GetWordAndPoint(&w, &p);
      return SetPoint(w, ToPoint(p));
    case 9:
      pCmd->GetWord(&w);
      return DeletePoint(w);
    case 10:
      return DeleteLastPoint();
    case 11:
      return DeleteAllPoints();
    case 12:
      pCmd->GetWord(&w);
      m_penStyle = w;
      return 0;
    case 13: {
      pCmd->GetWord(&w);
      // Computed while m_penWidth still holds the old width: going from 4 to 10 moves each side of
      // the bounds out by 3.
      const int d = (static_cast<std::int16_t>(w) - m_penWidth) / 2;
      SetBoundsRect(annrect::Inflate(*GetBounds(), d, d));
      m_penWidth = static_cast<std::int16_t>(w);
      return 0;
    }
    case 14:
      pCmd->GetWord(&w);
      m_rop = w;
      return 0;
    case 23:
      SetBitmapCaching(TRUE);
      return 0;
    default:
      return CCANNOTATION::ApplyEditCommand(pCmd);
  }
}

// NULL means that nothing is waiting to be sent. Otherwise the caller owns the new command, and
// the sent mark has moved past the points in it.
CCEDITCOMMAND* CCDRAWANNOTATION::CreateEditCommand() {
  const int n = GetPointCount();
  if (n == 0 || m_lastSent >= n - 1) return nullptr;
  auto* cmd = new CCADDPOINTSEDITCOMMAND();
  auto at = [this](int i) {
    const POINT p = m_points[static_cast<std::size_t>(i)];
    return EditPoint{S16(p.x), S16(p.y)};
  };
  // The mark advances only past points the command accepted, so what does not fit waits for the
  // next call. With ten points and a mark of 4, points 5 to 9 are offered.
  cmd->AddPoint(at(++m_lastSent));
  while (m_lastSent < n - 1 && cmd->AddPoint(at(m_lastSent + 1))) ++m_lastSent;
  return cmd;
}

// ---------------------------------------------------------------- persistent forms

template <class Medium>
void CCDRAWANNOTATION::saveFields(Medium& m) const {
  m.put(m_drawVersion);
  CCANNOTATION::saveGuts(m);
  m.put(static_cast<std::uint16_t>(m_points.GetCount()));
  // Coordinates are stored in 16 bits, with values outside that range cut to its limits.
  for (const POINT& p : m_points.Points()) m.put(S16(p.x)).put(S16(p.y));
  m.put(static_cast<std::uint16_t>(m_current));
  m.put(m_penStyle).put(static_cast<std::uint16_t>(m_penWidth)).put(m_rop).put(m_caching);
  GutsSaved(m);
  // What a peer received is sent; a file keeps the marks as they were.
  if constexpr (GutsIsStream<Medium>) const_cast<CCDRAWANNOTATION*>(this)->MarkAllSent();
}

// Reads the fields in the order saveFields writes them, then resets what is derived from the
// points, so nothing from the stroke's earlier contents survives.
template <class Medium>
void CCDRAWANNOTATION::restoreFields(Medium& m) {
  // Files of the older layout hold the version after the annotation's part.
  const bool versionFirst = GutsNewLayout(m);
  if (versionFirst) m.get(m_drawVersion);
  GutsRestored(m);
  CCANNOTATION::restoreGuts(m);
  if (!versionFirst) m.get(m_drawVersion);
  std::uint16_t n = 0;
  m.get(n);
  GutsRestored(m);
  // Checked before memory is reserved, so a damaged count cannot ask for too much or have points
  // silently dropped by Add.
  if (n > CPointArray::kMaxPoints) AfxThrowFileException(GutsReadCause(m));
  m_points.RemoveAll();
  m_points.Points().reserve(n);
  for (std::uint16_t i = 0; i < n && !m.fail(); ++i) {
    std::int16_t x = 0, y = 0;
    m.get(x).get(y);
    m_points.Add(POINT{x, y});
  }
  std::uint16_t current = 0, style = 0, width = 0, rop = 0, caching = 0;
  m.get(current).get(style).get(width).get(rop).get(caching);
  GutsRestored(m);
  m_current = static_cast<std::int16_t>(current);
  // An index past the end is moved to the last point. A saved -1 was written as 65535 and comes
  // back as -1 through the cast.
  if (m_current >= GetPointCount()) m_current = static_cast<std::int16_t>(GetPointCount() - 1);
  m_penStyle = style;
  m_penWidth = static_cast<std::int16_t>(width);
  m_rop = rop;
  m_caching = caching != 0 ? 1 : 0;
  m_mask.reset();
  m_scaled.RemoveAll();
  // An empty natural box makes the next GetSize compute it from the points just read.
  m_natural = RECT{};
  m_firstToDraw = 0;
  // Points that were read in count as sent, so only later additions go into an edit command.
  MarkAllSent();
}
