/*
 * Keeps a line as a stroke of two points and lets the mouse drag either end. BeginTrack accepts
 * the drag, TrackTo moves the rubber band and EndTrack takes it away; TrackTo does nothing unless
 * BeginTrack has set kAnnDragging. A new line writes its moving end straight into m_points, while
 * a selected line moves only a handle, whose centre GetTrackPoints hands out until SetBounds
 * stores the ends. The end handles live from Select to Deselect. Handles, band and snap cross are
 * drawn by inverting, so each must be erased exactly where it was drawn before anything moves.
 */
#include "notebook/model/lineann.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "notebook/base/memmgr.h"
#include "notebook/model/classids.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/guts_impl.h"
#include "platform/afx/afxdc.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/window.h"

namespace {

constexpr WORD kShift = MK_SHIFT;
// Flags of the keyboard's call when Shift changes during a drag.
constexpr WORD kKeyboardStep = 0x40;
// The program's cross-hair cursor of the line tool.
constexpr UINT kLineCursor = 7;
// The stroke's edit codes that change its point list: insert, add points,
// append, set, delete, delete last, delete all.
constexpr std::uint8_t kFirstPointCode = 5;
constexpr std::uint8_t kLastPointCode = 11;
// Half the length of an arm of the snap cross.
constexpr int kMarkerArm = 4;

HCURSOR HandleCursor() {
  HCURSOR c = LoadCursor(kernel::GetTaskInstance(), MAKEINTRESOURCE(kLineCursor));
  // Without the program's resources the system's cross hair stands in, so
  // that a handle under the mouse still answers a cursor.
  return c != nullptr ? c : LoadCursor(nullptr, IDC_CROSS);
}

// The comparisons are strict, so rectangles that only share an edge do not meet, and an empty
// rectangle meets nothing.
bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Keeps the stored forms' promise of two points.
void CheckTwoPoints(const CCDRAWANNOTATION& a, int nCause) {
  if (a.GetPointCount() != 2) AfxThrowFileException(nCause);
}

}  // namespace

// Both points exist from the start, so GetStart and GetEnd have something to read before a restore
// or SetBounds fills in real ends.
CCLINEANNOTATION::CCLINEANNOTATION() {
  m_points.Add(POINT{});
  m_points.Add(POINT{});
  MarkAllSent();
}

CCLINEANNOTATION::CCLINEANNOTATION(POINT ptStart, WORD nOwner, WORD w, COLORREF crPen, WORD nWidth, WORD nRop2)
    : CCDRAWANNOTATION(ptStart, 0, nOwner, w, crPen, nWidth, nRop2) {
  // The end starts on top of the start, so the line counts as empty until a drag moves the end
  // away.
  m_points.Add(ptStart);
  RecalcBounds(0);
  m_lastSent = 1;
  SetStateFlags(kAnnNew);
}

CCLINEANNOTATION::CCLINEANNOTATION(const CCLINEANNOTATION& other) : CCDRAWANNOTATION(other) { MarkAllSent(); }

CCLINEANNOTATION::~CCLINEANNOTATION() = default;

RW_DEFINE_COLLECTABLE(CCLINEANNOTATION)
RW_DEFINE_GUTS(CCLINEANNOTATION)

template <class Medium>
void CCLINEANNOTATION::saveFields(Medium& m) const {
  m.put(m_lineVersion);
  CCDRAWANNOTATION::saveGuts(m);
}

template <class Medium>
void CCLINEANNOTATION::restoreFields(Medium& m) {
  m.get(m_lineVersion);
  // The version byte is checked before the stroke form is read, so a short read raises its cause
  // here. The point count can be checked only after the base class has restored the list.
  GutsRestored(m);
  CCDRAWANNOTATION::restoreGuts(m);
  CheckTwoPoints(*this, GutsReadCause(m));
  MarkAllSent();
}

int CCLINEANNOTATION::RecalcBounds(WORD) {
  const POINT a = GetStart(), b = GetEnd();
  const int h = HalfWidth();
  // Right and bottom are exclusive, hence the extra 1. Ends (10,20) and (30,20) with a half width
  // of 2 give left 8, top 18, right 33, bottom 23.
  SetBoundsRect(RECT{std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + 1 + h,
                     std::max(a.y, b.y) + 1 + h});
  return 1;
}

SIZE* CCLINEANNOTATION::GetSize(SIZE* pOut) const {
  const RECT& b = *GetBounds();
  *pOut = SIZE{b.right - b.left, b.bottom - b.top};
  return pOut;
}

// Compares the points only, so a line that was clicked but not dragged is empty whatever its pen
// width.
BOOL CCLINEANNOTATION::IsEmpty() const { return GetStart() == GetEnd(); }

void CCLINEANNOTATION::RectToPoints(const RECT* prc, POINT* pStart, POINT* pEnd) const {
  // Undoes RecalcBounds: the pen's half width and the exclusive edge come off again. With a half
  // width of 2, the box 8,18,33,23 shrinks to 10,20,31,21 and then gives the ends (10,20) and
  // (30,20).
  const int h = HalfWidth();
  RECT r = *prc;
  // A box too small for the pen is widened to 2h + 1, which leaves both ends on the same
  // coordinate instead of crossing over.
  if (r.right - r.left <= 2 * h) r.right = r.left + 2 * h + 1;
  if (r.bottom - r.top <= 2 * h) r.bottom = r.top + 2 * h + 1;
  r = annrect::Inflate(r, -h, -h);
  r.right -= 1;
  r.bottom -= 1;
  const POINT a = GetStart(), b = GetEnd();
  POINT s, e;
  // The line keeps its direction from the present ends. When the two coordinates are equal the
  // start takes the right or bottom edge, so a horizontal line put into a taller box rises from
  // start to end.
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
  // The bounds must follow the new points before the tracker and the page extent are brought up to
  // date, since the tracker is given these bounds.
  RecalcBounds(0);
  if (HasHandles()) {
    m_handles[0]->SetPosition(p1);
    m_handles[1]->SetPosition(p2);
  }
  if (GetTracker() != nullptr) GetTracker()->SetRect(GetBounds());
  if (GetPage() != nullptr) RecalcPageExtent();
  // The dragged ends are now stored, so GetTrackPoints answers -1 again until another drag of an
  // end finishes.
  ClearStateFlags(kAnnTrackEnded);
}

int CCLINEANNOTATION::ApplyEditCommand(const CCEDITCOMMAND* pCmd) {
  if (pCmd == nullptr) return -1;
  const std::uint8_t code = pCmd->GetCode();
  if (code >= kFirstPointCode && code <= kLastPointCode) return -1;
  return CCDRAWANNOTATION::ApplyEditCommand(pCmd);
}

int CCLINEANNOTATION::Draw(HDC hdc, const RECT* prcClip) {
  if (prcClip != nullptr && !Meets(*prcClip, *GetBounds())) return 0;
  CSavedDC saved(hdc);
  if (prcClip != nullptr) IntersectClipRect(hdc, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
  return DrawStrokes(hdc, nullptr, prcClip, 0) == -1 ? -1 : 0;
}

int CCLINEANNOTATION::Redraw(HDC hdc, HDC hdc2, WORD bKeepState, const RECT* prcClip) {
  // The places left are repainted even when the new one lies outside the clip.
  if (GetDisplayState() & 0x01) RepaintMovedArea(hdc, hdc2);
  if (prcClip != nullptr && !Meets(*prcClip, *GetBounds())) return 0;
  // The same DC given twice is drawn on once only.
  if (hdc2 == hdc) hdc2 = nullptr;
  int r = 0;
  {
    CSavedDC saved1(hdc);
    CSavedDC saved2(hdc2);
    if (prcClip != nullptr) {
      IntersectClipRect(hdc, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
      if (hdc2 != nullptr) IntersectClipRect(hdc2, prcClip->left, prcClip->top, prcClip->right, prcClip->bottom);
    }
    r = DrawStrokes(hdc, hdc2, nullptr, 0);
  }
  if (r == -1) return -1;
  // Reached only after a successful drawing; a failed one returns above and leaves the cached
  // state alone.
  if (!bKeepState) InvalidateCache();
  return 0;
}

POINT CCLINEANNOTATION::ConstrainPoint(WORD nFlags, POINT p, POINT a) {
  if (!(nFlags & kShift)) return p;
  // Works on distances and puts the signs back at the end. From (0,0), (100,30) becomes (100,0) as
  // 41 >= 30; (10,50) becomes (0,50) as 24 <= 50; (100,60) lies between and becomes (60,60), the
  // shorter distance counting for both. A point equal to a stays where it is.
  int dx = std::abs(p.x - a.x), dy = std::abs(p.y - a.y);
  if (MulDiv(dx, 414, 1000) >= dy) dy = 0;
  else if (MulDiv(dx, 2414, 1000) <= dy) dx = 0;
  else if (dy > dx) dy = dx;
  else dx = dy;
  if (p.x < a.x) dx = -dx;
  if (p.y < a.y) dy = -dy;
  return POINT{a.x + dx, a.y + dy};
}

// ---------------------------------------------------------------- end handles

POINT CCLINEANNOTATION::Centre(int i) const {
  // Both handles must exist; callers check HasHandles first or run within a drag that did.
  POINT p;
  m_handles[static_cast<std::size_t>(i)]->GetPosition(&p);
  return p;
}

RECT* CCLINEANNOTATION::GetSelectionBounds(RECT* pOut) const {
  if (!IsSelected() || !HasHandles()) return CCDRAWANNOTATION::GetSelectionBounds(pOut);
  RECT a, b;
  m_handles[0]->GetRect(&a);
  m_handles[1]->GetRect(&b);
  *pOut = annrect::Union(annrect::Union(a, b), *GetBounds());
  return pOut;
}

int CCLINEANNOTATION::GetTrackPoints(POINT* pFirst, POINT* pLast) const {
  if (!(GetStateFlags() & kAnnTrackEnded) || !HasHandles()) return -1;
  if (pFirst != nullptr) *pFirst = Centre(0);
  if (pLast != nullptr) *pLast = Centre(1);
  return 0;
}

HCURSOR CCLINEANNOTATION::HitTestHandles(POINT pt) const {
  if (!IsSelected() || !HasHandles()) return nullptr;
  // During a drag the point is ignored, because snapping can hold the handle away from the mouse
  // and the cursor must not change then.
  if (m_tracked >= 0) return m_handles[static_cast<std::size_t>(m_tracked)]->GetCursor();
  if (HCURSOR c = m_handles[0]->HitTest(pt)) return c;
  return m_handles[1]->HitTest(pt);
}

int CCLINEANNOTATION::ShowHandles(HDC hdc, const POINT* pOffset) {
  // Inverting a second time would erase the handles, so a show is refused while they are shown,
  // and a hide while they are not.
  if (!IsSelected() || AreHandlesShown() || !HasHandles()) return -1;
  const POINT d = pOffset != nullptr ? *pOffset : POINT{};
  for (int i = 0; i < 2; ++i) {
    const POINT end = GetPoint(i);
    m_handles[static_cast<std::size_t>(i)]->SetPosition(POINT{end.x + d.x, end.y + d.y});
    m_handles[static_cast<std::size_t>(i)]->Invert(hdc);
    // The offset serves only the drawing; the handle goes back to the end itself so that hit tests
    // keep working in page coordinates.
    m_handles[static_cast<std::size_t>(i)]->SetPosition(end);
  }
  SetHandlesShownFlag(1);
  return 0;
}

int CCLINEANNOTATION::HideHandles(HDC hdc, const POINT* pOffset) {
  if (!IsSelected() || !AreHandlesShown() || !HasHandles()) return -1;
  for (int i = 0; i < 2; ++i) {
    CResizeHandle& h = *m_handles[static_cast<std::size_t>(i)];
    if (pOffset == nullptr) {
      h.Invert(hdc);  // where they were shown
      continue;
    }
    // Erases only if the offset and the ends are the same as when the handles were shown.
    const POINT end = GetPoint(i);
    h.SetPosition(POINT{end.x + pOffset->x, end.y + pOffset->y});
    h.Invert(hdc);
    h.SetPosition(end);
  }
  SetHandlesShownFlag(0);
  return 0;
}

int CCLINEANNOTATION::Select(WORD bShow) {
  for (int i = 0; i < 2; ++i) {
    auto h = std::make_unique<CResizeHandle>(HandleCursor(), 0);
    h->SetPosition(GetPoint(i));
    m_handles[static_cast<std::size_t>(i)] = std::move(h);
  }
  m_tracked = -1;
  // The handles are in place before the base class runs, since ShowHandles refuses to work without
  // them.
  return CCDRAWANNOTATION::Select(bShow);
}

int CCLINEANNOTATION::Deselect() {
  // The base class goes first, while the handles still exist; HideHandles could no longer erase
  // them after the resets.
  const int r = CCDRAWANNOTATION::Deselect();
  m_handles[0].reset();
  m_handles[1].reset();
  m_tracked = -1;
  return r;
}

// ---------------------------------------------------------------- tracking

// The drawing of one tracking step: a client DC of the line's window in
// page coordinates holding a pen of the line's style, width and colour in
// R2_NOT, so that drawing a figure twice erases it. Without a window the
// step runs and draws nothing.
class CCLINEANNOTATION::Feedback {
 public:
  explicit Feedback(const CCLINEANNOTATION& line) : m_line(line), m_dc(line, true) {
    // No window leaves m_ok true and the pen empty, so the drag goes on unseen; only a pen that
    // cannot be created stops the step.
    if (m_dc.GetSafeHdc() == nullptr) return;
    if (!MmRetry([&] { return m_pen.CreatePen(line.GetPenStyle(), line.Width(), line.GetColour()); })) {
      m_ok = false;
      return;
    }
    m_selected.emplace(m_dc, m_pen);
    // The DC is given back with the step, so its raster operation is not
    // put back.
    SetROP2(m_dc, R2_NOT);
  }
  Feedback(const Feedback&) = delete;
  Feedback& operator=(const Feedback&) = delete;

  // False when the pen could not be had: the step must do nothing.
  bool ok() const { return m_ok; }

  void Band(POINT a, POINT b) const {
    if (!Drawing()) return;
    MoveToEx(m_dc, a.x, a.y, nullptr);
    LineTo(m_dc, b.x, b.y);
  }

  // The snap cross at c with a 1-pixel black pen, also in R2_NOT.
  void Marker(POINT c) const {
    CPen thin;
    if (!Drawing() || !thin.CreatePen(PS_SOLID, 1, RGB(0, 0, 0))) return;
    CSelectedObject selected(m_dc, thin);
    MoveToEx(m_dc, c.x - kMarkerArm, c.y, nullptr);
    LineTo(m_dc, c.x + kMarkerArm, c.y);
    MoveToEx(m_dc, c.x, c.y - kMarkerArm, nullptr);
    LineTo(m_dc, c.x, c.y + kMarkerArm);
  }

  // The line as it lies, painted over in white with its own pen and then
  // marked with a dotted one-pixel black line.
  void Cover(POINT a, POINT b) const {
    if (!Drawing()) return;
    const HDC dc = m_dc;
    // White must be painted as it is, not inverted. The old mode is put back at the end because
    // the band that follows relies on R2_NOT.
    const int rop = SetROP2(dc, R2_COPYPEN);
    if (CPen white; white.CreatePen(m_line.GetPenStyle(), m_line.Width(), RGB(255, 255, 255))) {
      CSelectedObject selected(dc, white);
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, b.y);
    }
    if (CPen dotted; dotted.CreatePen(PS_DOT, 1, RGB(0, 0, 0))) {
      const int bk = SetBkMode(dc, TRANSPARENT);
      {
        // The inner block takes the dotted pen out of the DC before the pen is deleted.
        CSelectedObject selected(dc, dotted);
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
      }
      SetBkMode(dc, bk);
    }
    SetROP2(dc, rop);
  }

 private:
  bool Drawing() const { return m_pen.GetSafeHandle() != nullptr; }

  const CCLINEANNOTATION& m_line;
  // Declared in this order so that the pen leaves the DC, and the DC is
  // given back, before the pen is deleted.
  CPen m_pen;
  ClientDC m_dc;
  std::optional<CSelectedObject> m_selected;
  bool m_ok = true;
};

BOOL CCLINEANNOTATION::IsSnapped(WORD nFlags) const {
  if (!(nFlags & kShift) || Width() >= 3 || (GetStateFlags() & kAnnNew) || !HasHandles()) return FALSE;
  const POINT a = Centre(0), b = Centre(1);
  // Handles on the same spot have no direction, so no cross is shown. Otherwise the match is
  // exact: centres (10,10) and (40,40) count as snapped, (10,10) and (40,39) do not.
  if (a == b) return FALSE;
  const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  return dx == 0 || dy == 0 || dx == dy ? TRUE : FALSE;
}

void CCLINEANNOTATION::GrabHandle(int i) {
  const CResizeHandle& h = *m_handles[static_cast<std::size_t>(i)];
  const POINT c = Centre(i);
  // The client point shifts by the same distance as the page point, which takes one page unit as
  // one client pixel. A mouse at page (102,51), client (92,41), on a handle centred at (100,50)
  // moves to client (90,40).
  const int dx = c.x - m_lastPage.x, dy = c.y - m_lastPage.y;
  m_lastPage = c;
  m_lastClient = POINT{m_lastClient.x + dx, m_lastClient.y + dy};
  POINT screen = m_lastClient;
  if (HWND hwnd = GetWindow()) ClientToScreen(hwnd, &screen);
  ShowCursor(FALSE);
  SetCursorPos(screen.x, screen.y);
  SetCursor(h.GetCursor());
  ShowCursor(TRUE);
}

void CCLINEANNOTATION::MoveTrackedHandle(const Feedback& fb, WORD nFlags, POINT ptPage, bool bRedraw) {
  const int t = m_tracked;
  const POINT fixed = Centre(1 - t);
  // Cross and band are erased at the old centre before the handle moves; afterwards that place is
  // lost and they would stay on the screen.
  if (m_markerShown) fb.Marker(Centre(t));
  m_markerShown = 0;
  fb.Band(fixed, Centre(t));
  m_handles[static_cast<std::size_t>(t)]->SetPosition(ConstrainPoint(nFlags, ptPage, fixed));
  if (!bRedraw) return;
  fb.Band(fixed, Centre(t));
  if (IsSnapped(nFlags)) {
    fb.Marker(Centre(t));
    m_markerShown = 1;
  }
}

int CCLINEANNOTATION::BeginTrack(WORD nFlags, POINT ptClient, POINT ptPage) {
  m_tracked = -1;
  m_markerShown = 0;
  m_snapping = (nFlags & kShift) ? 1 : 0;
  m_lastPage = ptPage;
  m_lastClient = ptClient;
  const bool isNew = (GetStateFlags() & kAnnNew) != 0;
  int hit = -1;
  if (!isNew && IsSelected() && HasHandles()) {
    // The start handle is tried first, so it wins where both handles overlap.
    for (int i = 0; i < 2 && hit < 0; ++i) {
      if (m_handles[static_cast<std::size_t>(i)]->HitTest(ptPage) != nullptr) hit = i;
    }
  }
  if (!isNew && hit < 0) {
    ClearStateFlags(kAnnDragging);
    return -1;
  }
  const Feedback fb(*this);
  if (!fb.ok()) {
    ClearStateFlags(kAnnDragging);
    return -1;
  }
  if (isNew) {
    m_points[0] = ptPage;
    m_points[1] = ptPage;
    // This first band has no length; it is there for the first TrackTo to erase like any other.
    fb.Band(GetStart(), GetEnd());
  } else {
    m_tracked = static_cast<std::int16_t>(hit);
    GrabHandle(hit);
    fb.Cover(GetStart(), GetEnd());
    const POINT fixed = Centre(1 - hit);
    // GrabHandle has set m_lastPage to the handle's centre, so without Shift the end stays put,
    // and with Shift it snaps at once.
    m_handles[static_cast<std::size_t>(hit)]->SetPosition(ConstrainPoint(nFlags, m_lastPage, fixed));
    fb.Band(fixed, Centre(hit));
    if (IsSnapped(nFlags)) {
      fb.Marker(Centre(hit));
      m_markerShown = 1;
    }
  }
  SetStateFlags(kAnnDragging);
  return 0;
}

int CCLINEANNOTATION::TrackTo(WORD nFlags, POINT ptClient, POINT ptPage) {
  if (!(GetStateFlags() & kAnnDragging)) return -1;
  const bool isNew = (GetStateFlags() & kAnnNew) != 0;
  if (!isNew && (m_tracked < 0 || !HasHandles())) return -1;
  const WORD snapping = (nFlags & kShift) ? 1 : 0;
  // A keyboard step counts only if Shift really changed; it then replays the last mouse point, so
  // the end snaps or comes free without a mouse move.
  if ((nFlags & kKeyboardStep) && !(nFlags & MK_LBUTTON)) {
    if (snapping == m_snapping) return -1;
    ptPage = m_lastPage;
    ptClient = m_lastClient;
  }
  const Feedback fb(*this);
  if (!fb.ok()) return -1;
  // Stored only once the pen is available, so a step that failed leaves the earlier mouse point
  // and Shift state for the next one.
  m_snapping = snapping;
  m_lastPage = ptPage;
  m_lastClient = ptClient;
  if (isNew) {
    fb.Band(GetStart(), GetEnd());
    m_points[1] = ConstrainPoint(nFlags, ptPage, GetStart());
    fb.Band(GetStart(), GetEnd());
  } else {
    MoveTrackedHandle(fb, nFlags, ptPage, true);
  }
  return 0;
}

int CCLINEANNOTATION::EndTrack(WORD nFlags, POINT, POINT ptPage) {
  int result = -1;
  const bool isNew = (GetStateFlags() & kAnnNew) != 0;
  if ((GetStateFlags() & kAnnDragging) && (isNew || (m_tracked >= 0 && HasHandles()))) {
    const Feedback fb(*this);
    if (fb.ok()) {
      if (isNew) {
        fb.Band(GetStart(), GetEnd());
        m_points[1] = ConstrainPoint(nFlags, ptPage, GetStart());
        RecalcBounds(0);
      } else {
        // The band is erased and not drawn again, and m_points keeps the old ends; the flag set
        // next lets the caller fetch the new ones through GetTrackPoints.
        MoveTrackedHandle(fb, nFlags, ptPage, false);
        SetStateFlags(kAnnTrackEnded);
      }
      result = 0;
    }
  }
  // Done on failure too, so the drag is over whatever the result. With kAnnNew cleared, the next
  // BeginTrack needs a hit on a handle.
  m_tracked = -1;
  m_markerShown = 0;
  ClearStateFlags(kAnnNew | kAnnDragging);
  return result;
}
