/*
 * Carries out what page annotations share: saving and restoring, moving and sizing, showing
 * selection handles and running mouse drags. Geometry goes through MoveTo and SetBounds, which
 * hold coordinates in the signed 16-bit range, pass the new rectangle to the tracker and bring the
 * page's extent up to date. Select makes sure there is a tracker, which the handles and
 * BeginTrack, TrackTo and EndTrack depend on, and Deselect destroys it. Drag feedback is drawn by
 * inverting pixels, so drawing a shape twice removes it. ApplyEditCommand maps command codes onto
 * the same operations, and page, window and scroll data come from COmServices.
 */
#include "notebook/model/annot.h"

#include <algorithm>
#include <utility>

#include "notebook/base/omisc.h"
#include "notebook/model/classids.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/guts_impl.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"

namespace {

// Bounds are stored as signed 16-bit values; a move or resize that a peer
// asks for is held inside that range, so that nothing wraps when stored.
constexpr int kCoordMin = -32768;
constexpr int kCoordMax = 32767;

int ClampCoord(int v) { return std::clamp(v, kCoordMin, kCoordMax); }

// The top-left at which a w by h rectangle fits in the coordinate range.
POINT FitTopLeft(POINT p, int w, int h) {
  // Holding the size to 0..32767 keeps the upper limit kCoordMax - w at 0 or more, so std::clamp
  // gets its limits in order. A 100 wide rectangle asked to go to x = 32700 lands at 32667, with
  // its right edge at 32767.
  w = std::clamp(w, 0, kCoordMax);
  h = std::clamp(h, 0, kCoordMax);
  return POINT{std::clamp(p.x, kCoordMin, kCoordMax - w), std::clamp(p.y, kCoordMin, kCoordMax - h)};
}

// Clamps before narrowing: 40000 becomes 32767, where a bare cast would wrap it to -25536.
std::int16_t S16(int v) { return static_cast<std::int16_t>(ClampCoord(v)); }

// Whether [a1, a2] and [b1, b2] share a point, end points included.
bool SpansMeet(int a1, int a2, int b1, int b2) {
  return std::max(a1, b1) <= std::min(a2, b2);
}

// A vertical edge at x over (y1, y2) crosses a horizontal edge at y over
// (x1, x2) strictly inside both.
bool Crosses(int x, int y1, int y2, int y, int x1, int x2) {
  return x1 < x && x < x2 && y1 < y && y < y2;
}

// Widens the page's extent so that it reaches b's right and bottom edges.
void GrowExtentTo(COmServices& om, CCPAGE* page, const RECT& b) {
  // The extent starts from its present value and is replaced just where b reaches as far or
  // further, so this call does not shrink it. A shrink needs the reset in RecalcPageExtent first.
  std::int16_t right = 0;
  std::int16_t bottom = 0;
  om.GetPageExtent(page, &right, &bottom);
  if (b.right >= right) right = S16(b.right);
  if (b.bottom >= bottom) bottom = S16(b.bottom);
  om.SetPageExtent(page, right, bottom);
}

std::uint32_t TimeOf(const RWCollectableTime* t) { return t != nullptr ? t->seconds() : 0; }

}  // namespace

RECT annrect::Union(const RECT& a, const RECT& b) {
  // An empty side is dropped before the min and max, since its corner would otherwise stretch the
  // result: {0,0,0,0} with {50,50,80,80} would give {0,0,80,80}.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// ---------------------------------------------------------------- construction

CCANNOTATION::CCANNOTATION() : m_time(std::make_unique<RWCollectableTime>()) {}

CCANNOTATION::CCANNOTATION(POINT ptStart, WORD wOwner, WORD wWord1, WORD wWord2, COLORREF crColour)
    : m_time(std::make_unique<RWCollectableTime>()),
      m_owner(wOwner),
      m_word1(wWord1),
      m_stateFlags(kAnnNew),
      m_bounds{ClampCoord(ptStart.x), ClampCoord(ptStart.y), ClampCoord(ptStart.x), ClampCoord(ptStart.y)},
      m_word2(wWord2),
      m_colour(crColour) {}

// The copy gets its own time object but no object id, page, tracker or selection, and its state
// flags start at 0. The id is owned by one annotation, so a copy that needs one must be given it
// through SetObjectId.
CCANNOTATION::CCANNOTATION(const CCANNOTATION& other)
    : RWCollectable(other),
      m_time(other.m_time ? std::make_unique<RWCollectableTime>(other.m_time->seconds()) : nullptr),
      m_owner(other.m_owner),
      m_word1(other.m_word1),
      m_bounds(other.m_bounds),
      m_word2(other.m_word2),
      m_colour(other.m_colour),
      m_displayState(other.m_displayState) {}

CCANNOTATION::~CCANNOTATION() = default;

RW_DEFINE_COLLECTABLE(CCANNOTATION)
RW_DEFINE_GUTS(CCANNOTATION)

// ---------------------------------------------------------------- persistent forms

template <class Medium>
void CCANNOTATION::saveFields(Medium& m) const {
  // The order and widths written here are the stored format, and restoreFields must read them back
  // in the same order. The bounds go out as four 16-bit values.
  m.put(m_version);
  GutsSaveObject(m_id.get(), m);
  GutsSaveObject(m_time.get(), m);
  m.put(m_owner).put(m_word1);
  m.put(S16(m_bounds.left)).put(S16(m_bounds.top)).put(S16(m_bounds.right)).put(S16(m_bounds.bottom));
  m.put(m_word2).put(m_colour);
  GutsSaved(m);
}

// Reads the owned objects in the order saveFields wrote them, id first and then time. With
// bWithTime false nothing is read for the time and the present m_time stays.
template <class Medium>
void CCANNOTATION::restoreOwned(Medium& m, int nCause, bool bWithTime) {
  m_id.reset(OmRestoreOwnedObject<CCOBJECTID>(m, nCause));
  if (bWithTime) {
    m_time.reset();
    m_time.reset(OmRestoreOwnedObject<RWCollectableTime>(m, nCause));
  }
}

template <class Medium>
void CCANNOTATION::restoreFields(Medium& m) {
  m.get(m_version);
  GutsRestored(m);
  // Files of the older layout carry no creation time: the time of loading stays.
  restoreOwned(m, GutsReadCause(m), GutsNewLayout(m));
  GutsRestored(m);
  // The corners were stored as 16-bit values, so they are read into 16-bit locals and widened into
  // the RECT afterwards.
  std::int16_t l = 0, t = 0, r = 0, b = 0;
  m.get(m_owner).get(m_word1).get(l).get(t).get(r).get(b).get(m_word2).get(m_colour);
  m_bounds = RECT{l, t, r, b};
  GutsRestored(m);
}

// ---------------------------------------------------------------- ids and times

CCOBJECTID* CCANNOTATION::GetObjectId() { return m_id.get(); }

void CCANNOTATION::SetObjectId(CCOBJECTID* pId) {
  // Passing the id already held must do nothing: reset would delete it and leave m_id pointing at
  // freed memory.
  if (pId != m_id.get()) m_id.reset(pId);
}

// The dictionary is keyed by a pointer to the id this annotation owns. UnregisterIds therefore has
// to run before the id is replaced or destroyed.
void CCANNOTATION::RegisterIds(RWHashDictionary* pPageIds, RWHashDictionary*) {
  if (m_id && pPageIds != nullptr) pPageIds->insertKeyAndValue(m_id.get(), this);
}

void CCANNOTATION::UnregisterIds(RWHashDictionary* pPageIds, RWHashDictionary*) {
  if (!m_id || pPageIds == nullptr) return;
  RWCollectable* value = nullptr;
  pPageIds->removeKeyAndValue(m_id.get(), value);
}

// Merges decide by these answers: 2 keeps this version, 3 the other, 1
// means both changed (or neither) since the given time. A missing time, as
// a peer may send, counts as 0.
int CCANNOTATION::CompareTimes(const CCANNOTATION* pOther, const RWCollectableTime* pSince) const {
  const std::uint32_t mine = TimeOf(m_time.get());
  const std::uint32_t theirs = pOther != nullptr ? TimeOf(pOther->m_time.get()) : 0;
  // Equal times keep this version whatever pSince says. With different times and pSince at 100,
  // 150 against 90 gives 2, 90 against 150 gives 3, and 150 against 120 gives 1 because both are
  // later.
  if (mine == theirs) return 2;
  if (pSince == nullptr) return mine > theirs ? 2 : 3;
  const std::uint32_t since = pSince->seconds();
  const bool mineLater = mine > since;
  const bool theirsLater = theirs > since;
  if (mineLater && !theirsLater) return 2;
  if (!mineLater && theirsLater) return 3;
  return 1;
}

// Clears the selection flag without drawing or releasing the tracker; Deselect is the call that
// erases handles and destroys it.
int CCANNOTATION::ResetState() {
  m_selected = 0;
  m_stateFlags = 0;
  m_displayState = 2;
  return 0;
}

// ---------------------------------------------------------------- page and window

HWND CCANNOTATION::GetWindow() const {
  COmServices* om = OmGetServices();
  if (om == nullptr) return nullptr;
  if (m_page != nullptr) {
    if (HWND h = om->GetPageWindow(m_page)) return h;
  }
  return om->GetPublicPageWindow();
}

BOOL CCANNOTATION::IsPrivate() const {
  if (m_page == nullptr) return TRUE;
  COmServices* om = OmGetServices();
  if (om == nullptr) return TRUE;
  // A page that PageIndex does not find, answering -1, makes the annotation public. Without a page
  // or the services the answer above is private.
  return om->PageIndex(m_page, TRUE) == -1 ? FALSE : TRUE;
}

void CCANNOTATION::GrowPageExtent() const {
  COmServices* om = OmGetServices();
  if (m_page == nullptr || om == nullptr) return;
  GrowExtentTo(*om, m_page, *GetBounds());
}

void CCANNOTATION::RecalcPageExtent() const {
  COmServices* om = OmGetServices();
  if (m_page == nullptr || om == nullptr) return;
  // The extent is set to zero first because GrowExtentTo cannot lower it; the walk then builds it
  // up again from the bounds of the page's annotations.
  om->SetPageExtent(m_page, 0, 0);
  for (CCANNOTATION* a = om->GetFirstAnnotation(m_page); a != nullptr; a = om->GetNextAnnotation(m_page))
    GrowExtentTo(*om, m_page, *a->GetBounds());
}

POINT CCANNOTATION::ScrollOrigin() const {
  COmServices* om = OmGetServices();
  if (m_page == nullptr || om == nullptr) return POINT{};
  return om->GetScrollOrigin(m_page);
}

// With the page scrolled to (0, 200), a top edge at 250 in page coordinates comes out at 50 in the
// client area.
RECT CCANNOTATION::ToClient(const RECT& r) const {
  const POINT o = ScrollOrigin();
  return annrect::Offset(r, -o.x, -o.y);
}

CCANNOTATION::ClientDC::ClientDC(const CCANNOTATION& a, bool bPageOrigin) {
  m_hWnd = a.GetWindow();
  if (m_hWnd == nullptr || !Attach(GetDC(m_hWnd))) return;
  // With the origin set, callers draw in page coordinates, as Select and Deselect do for the
  // handles. The drag methods pass false and convert with ToClient instead, so doing both would
  // apply the scroll twice.
  if (bPageOrigin) {
    const POINT o = a.ScrollOrigin();
    SetWindowOrg(m_hDC, o.x, o.y);
  }
}

// ---------------------------------------------------------------- geometry

void CCANNOTATION::MoveTo(POINT pt) {
  m_displayState |= 0x01;
  // The old rectangle is copied because GetBounds may point at m_bounds, which is overwritten
  // below while the old corner is still needed to choose the extent update.
  const RECT old = *GetBounds();
  const int w = old.right - old.left;
  const int h = old.bottom - old.top;
  pt = FitTopLeft(pt, w, h);
  m_bounds = RECT{pt.x, pt.y, pt.x + w, pt.y + h};
  if (m_tracker) m_tracker->SetRect(&m_bounds);
  if (m_page == nullptr) return;
  // A move right or down can only push the extent outwards, so growing it is enough. A move left
  // or up may pull back the annotation that set the extent, so the whole page is measured again.
  if (old.left <= pt.x && old.top <= pt.y) GrowPageExtent();
  else RecalcPageExtent();
}

void CCANNOTATION::SetSize(SIZE size) {
  const RECT* b = GetBounds();
  // SetBounds takes inclusive corners, hence the -1: left 10 and width 100 give a last point of
  // 109, which SetBounds turns back into a right edge of 110.
  SetBounds(POINT{b->left, b->top}, POINT{b->left + size.cx - 1, b->top + size.cy - 1});
}

void CCANNOTATION::SetBounds(POINT ptFirst, POINT ptLast) {
  const RECT* b = GetBounds();
  // Moving to its own position goes through the virtual MoveTo, so a derived class's version runs
  // too, and the base version marks the display state before the size changes.
  MoveTo(POINT{b->left, b->top});
  // The exclusive right and bottom edges must still fit in 16 bits.
  auto inclusive = [](int v) { return std::clamp(v, kCoordMin, kCoordMax - 1); };
  const int x1 = inclusive(ptFirst.x), x2 = inclusive(ptLast.x);
  const int y1 = inclusive(ptFirst.y), y2 = inclusive(ptLast.y);
  // The corners may come in either order: (50, 80) and (20, 30) give {20, 30, 51, 81}.
  m_bounds = RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
  if (m_tracker) m_tracker->SetRect(&m_bounds);
  RecalcPageExtent();
  // New bounds make the points of the last drag stale, so GetTrackPoints returns -1 until another
  // drag ends.
  m_stateFlags &= static_cast<WORD>(~kAnnTrackEnded);
}

SIZE* CCANNOTATION::GetSize(SIZE* pOut) const {
  const RECT* b = GetBounds();
  *pOut = SIZE{b->right - b->left, b->bottom - b->top};
  return pOut;
}

RECT* CCANNOTATION::GetSelectionBounds(RECT* pOut) const {
  if (m_tracker) {
    m_tracker->GetBounds(pOut);
  } else {
    // Without a tracker the margin is estimated as the handle size plus 5 on each side, so the
    // area is larger than the bounds even when nothing is selected.
    const SIZE box = ResizeHandleSize();
    *pOut = annrect::Inflate(*GetBounds(), box.cx + 5, box.cy + 5);
  }
  return pOut;
}

int CCANNOTATION::GetTrackPoints(POINT* pFirst, POINT* pLast) const {
  // The points live in the tracker, so they must be fetched after EndTrack and before Deselect,
  // which destroys it, or SetBounds, which clears the flag.
  if (!(m_stateFlags & kAnnTrackEnded) || !m_tracker) return -1;
  m_tracker->GetPoints(pFirst, pLast);
  return 0;
}

void CCANNOTATION::RectToPoints(const RECT* prc, POINT* pFirst, POINT* pLast) const {
  *pFirst = POINT{prc->left, prc->top};
  *pLast = POINT{prc->right - 1, prc->bottom - 1};
}

BOOL CCANNOTATION::PtInBounds(POINT pt) const { return annrect::Contains(*GetBounds(), pt); }
BOOL CCANNOTATION::HitTest(POINT pt) const { return annrect::Contains(*GetBounds(), pt); }

BOOL CCANNOTATION::IntersectsRect(const RECT* prc) const {
  RECT s;
  GetSelectionBounds(&s);
  const RECT& r = *prc;
  // An empty rectangle has no area to overlap, so it is tested as the point at its top-left
  // corner; two empty ones match when they are equal.
  if (annrect::IsEmpty(s)) return annrect::IsEmpty(r) ? s == r : annrect::Contains(r, {s.left, s.top});
  if (annrect::IsEmpty(r)) return annrect::Contains(s, {r.left, r.top});
  // The strict comparison means that shared edges do not count: a right edge at 100 against a left
  // edge at 100 gives FALSE.
  return std::max(s.left, r.left) < std::min(s.right, r.right) &&
         std::max(s.top, r.top) < std::min(s.bottom, r.bottom);
}

BOOL CCANNOTATION::TouchesRect(const RECT* prc) const {
  RECT s;
  GetSelectionBounds(&s);
  const RECT& r = *prc;
  // Needs an edge of each rectangle on the same line, with spans that meet there. A common end
  // point is enough, so corners that touch count, while a plain overlap with no edges in line does
  // not.
  const bool horizontal = (s.top == r.top || s.top == r.bottom || s.bottom == r.top || s.bottom == r.bottom) &&
                          SpansMeet(s.left, s.right, r.left, r.right);
  const bool vertical = (s.left == r.left || s.left == r.right || s.right == r.left || s.right == r.right) &&
                        SpansMeet(s.top, s.bottom, r.top, r.bottom);
  return horizontal || vertical;
}

// Tests whether the two borders cross, not whether the areas overlap. {0,0,10,10} and {5,5,15,15}
// cross at (10, 5), but {2,2,8,8} lies wholly inside the first and gives FALSE.
BOOL CCANNOTATION::OverlapsRect(const RECT* prc) const {
  RECT s;
  GetSelectionBounds(&s);
  const RECT& r = *prc;
  for (int x : {s.left, s.right}) {
    for (int y : {r.top, r.bottom}) {
      if (Crosses(x, s.top, s.bottom, y, r.left, r.right)) return TRUE;
    }
  }
  for (int x : {r.left, r.right}) {
    for (int y : {s.top, s.bottom}) {
      if (Crosses(x, r.top, r.bottom, y, s.left, s.right)) return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------- selection and handles

HCURSOR CCANNOTATION::HitTestHandles(POINT pt) const {
  if (!m_selected || !m_tracker) return nullptr;
  return m_tracker->HitTest(pt);
}

// Changes the flag without drawing and returns the former value, so a caller can put it back.
WORD CCANNOTATION::SetHandlesShown(WORD bShown) { return std::exchange(m_handlesShown, bShown); }

int CCANNOTATION::ShowHandles(HDC hdc, const POINT* pOffset) {
  // The shown flag pairs drawing with erasing: a second call returns -1 until HideHandles or
  // SetHandlesShown clears it.
  if (!m_selected || m_handlesShown || !m_tracker) return -1;
  if (pOffset != nullptr) {
    const RECT moved = annrect::Offset(*GetBounds(), pOffset->x, pOffset->y);
    m_tracker->SetRect(&moved);
  } else {
    m_tracker->SetRect(GetBounds());
  }
  m_tracker->Draw(hdc);
  // The offset applies to this drawing alone, so the tracker goes back to the real bounds.
  // HideHandles needs the same offset to erase in the same place.
  if (pOffset != nullptr) m_tracker->SetRect(GetBounds());
  m_handlesShown = 1;
  return 0;
}

int CCANNOTATION::RefreshHandles(HDC, const POINT*) { return m_selected ? 0 : -1; }

int CCANNOTATION::HideHandles(HDC hdc, const POINT* pOffset) {
  if (!m_selected || !m_handlesShown || !m_tracker) return -1;
  if (pOffset != nullptr) {
    const RECT moved = annrect::Offset(*GetBounds(), pOffset->x, pOffset->y);
    m_tracker->SetRect(&moved);
  }
  m_tracker->Erase(hdc);
  if (pOffset != nullptr) m_tracker->SetRect(GetBounds());
  m_handlesShown = 0;
  return 0;
}

void CCANNOTATION::MakeTracker(WORD bResizable, WORD bKeepAspect, WORD bCentred, WORD bSquare) {
  m_tracker = std::make_unique<CResizer>(GetBounds(), bResizable, bKeepAspect, bCentred, bSquare);
}

int CCANNOTATION::Select(WORD bShow) {
  if (m_page == nullptr) return -1;
  m_selected = 1;
  // A tracker already made, for example by a derived class with MakeTracker, is kept. The default
  // one has just the centred option set and is not resizable.
  if (!m_tracker) MakeTracker(0, 0, 1, 0);
  ClientDC dc(*this, true);
  // ShowHandles checks both the selected flag and the tracker, so they have to be set up before
  // this call.
  if (bShow && dc.GetSafeHdc() != nullptr) ShowHandles(dc, nullptr);
  return 0;
}

int CCANNOTATION::Deselect() {
  const int result = (m_selected && m_page != nullptr) ? 0 : -1;
  if (result == 0) {
    const HWND hwnd = GetWindow();
    // HideHandles also needs the selected flag and the tracker, so the handles are erased before
    // both are cleared below. That clearing happens even when the result is -1.
    if (hwnd != nullptr && IsWindow(hwnd)) {
      ClientDC dc(*this, true);
      if (dc.GetSafeHdc() != nullptr) HideHandles(dc, nullptr);
    }
  }
  m_selected = 0;
  m_tracker.reset();
  return result;
}

int CCANNOTATION::EndEdit(WORD wFlags) {
  ClearStateFlags(wFlags);
  return 0;
}

WORD CCANNOTATION::SetStateFlags(WORD wBits) {
  const WORD old = m_stateFlags;
  m_stateFlags = static_cast<WORD>(m_stateFlags | wBits);
  return old;
}

WORD CCANNOTATION::ClearStateFlags(WORD wBits) {
  const WORD old = m_stateFlags;
  m_stateFlags = static_cast<WORD>(m_stateFlags & ~wBits);
  return old;
}

HGLOBAL CCANNOTATION::RenderClipboardFormat(DWORD*, UINT) { return nullptr; }

// ---------------------------------------------------------------- edit commands

int CCANNOTATION::ApplyEditCommand(const CCEDITCOMMAND* pCmd) {
  if (pCmd == nullptr) return -1;
  EditPoint p1;
  EditPoint p2;
  std::uint32_t value = 0;
  // The geometry and selection cases call the virtual methods, so a derived class's overrides
  // apply and coordinates are clamped there. Select's result is dropped, so code 1 reports 0 even
  // without a page; a null or unknown command gives -1.
  switch (pCmd->GetCode()) {
    case 1:
      Select(1);
      return 0;
    case 2:
      return Deselect();
    case 3:
      pCmd->GetPoint(&p1);
      MoveTo(POINT{p1.x, p1.y});
      return 0;
    case 4:
      pCmd->GetLong(&value);
      m_colour = value;
      return 0;
    case 24:
      pCmd->GetPoints(&p1, &p2);
      SetBounds(POINT{p1.x, p1.y}, POINT{p2.x, p2.y});
      return 0;
    default:
      return -1;
  }
}

// ---------------------------------------------------------------- tracking

void CCANNOTATION::DrawDottedOutline(HDC hdc, const RECT& r) {
  CPen pen;
  if (!pen.CreatePen(PS_DOT, 1, RGB(0, 0, 0))) return;
  // The pen is declared before the object that selects it and so is destroyed after it; GDI cannot
  // delete a pen that is still selected.
  CSelectedObject selectedPen(hdc, pen);
  CSelectedObject selectedBrush(hdc, GetStockObject(HOLLOW_BRUSH));
  const int oldBk = SetBkMode(hdc, TRANSPARENT);
  // R2_NOT inverts the pixels under the pen, so a second call with the same rectangle takes the
  // outline off again.
  const int oldRop = SetROP2(hdc, R2_NOT);
  Rectangle(hdc, r.left, r.top, r.right, r.bottom);
  SetROP2(hdc, oldRop);
  SetBkMode(hdc, oldBk);
}

BOOL CCANNOTATION::DrawTrackFrame(HDC hdc, const RECT* prcOld, const RECT* prcNew, int nPenStyle,
                                  int nWidth) {
  const bool regions = nPenStyle == static_cast<int>(PS_INSIDEFRAME) ||
                       (nPenStyle == static_cast<int>(PS_SOLID) && nWidth == 1);
  // kAnnTrackPenStyle is PS_INSIDEFRAME, so the drag methods here take this branch, which returns
  // TRUE. The pen below serves other styles.
  if (regions) {
    InvertFrameChange(hdc, prcOld, prcNew, nWidth);
    return TRUE;
  }
  CPen pen;
  if (!pen.CreatePen(nPenStyle, nWidth, RGB(0, 0, 0))) return FALSE;
  CSelectedObject selectedPen(hdc, pen);
  CSelectedObject selectedBrush(hdc, GetStockObject(HOLLOW_BRUSH));
  const int oldRop = SetROP2(hdc, R2_NOT);
  // Inverting the old rectangle erases it and inverting the new one draws it. A null old one
  // starts a frame and a null new one ends it.
  for (const RECT* r : {prcOld, prcNew}) {
    if (r != nullptr) Rectangle(hdc, r->left, r->top, r->right, r->bottom);
  }
  SetROP2(hdc, oldRop);
  return TRUE;
}

int CCANNOTATION::BeginTrack(WORD wFlags, POINT ptClient, POINT ptPage) {
  int result = -1;
  if (m_selected && m_tracker) {
    result = m_tracker->BeginTrack(wFlags, ptClient, ptPage, GetWindow(), TRUE);
    if (result == 0) {
      ClientDC dc(*this, false);
      if (dc.GetSafeHdc() != nullptr) {
        const RECT r = ToClient(m_tracker->Rect());
        DrawDottedOutline(dc, r);
        if (!DrawTrackFrame(dc, nullptr, &r, kAnnTrackPenStyle, kAnnTrackPenWidth)) result = -1;
      }
    }
  }
  // TrackTo and EndTrack act on the dragging flag, so a start that failed leaves it clear and they
  // return -1.
  if (result == 0) SetStateFlags(kAnnDragging);
  else ClearStateFlags(kAnnDragging);
  return result;
}

int CCANNOTATION::TrackTo(WORD wFlags, POINT ptClient, POINT ptPage) {
  if (!(m_stateFlags & kAnnDragging) || !m_tracker) return -1;
  // The old rectangle is read before the tracker moves its own, since it is needed to erase the
  // frame where it was last drawn.
  const RECT before = ToClient(m_tracker->Rect());
  const int result = m_tracker->TrackTo(wFlags, ptClient, ptPage);
  if (result != 0) return result;
  const RECT after = ToClient(m_tracker->Rect());
  ClientDC dc(*this, false);
  if (dc.GetSafeHdc() != nullptr && !DrawTrackFrame(dc, &before, &after, kAnnTrackPenStyle, kAnnTrackPenWidth))
    return -1;
  return 0;
}

int CCANNOTATION::EndTrack(WORD wFlags, POINT ptClient, POINT ptPage) {
  int result = -1;
  if ((m_stateFlags & kAnnDragging) && m_tracker) {
    result = 0;
    // The frame is taken off at the tracker's last rectangle before the tracker's own EndTrack
    // runs. This method does not assign m_bounds; the outcome is read through GetTrackPoints.
    const RECT r = ToClient(m_tracker->Rect());
    ClientDC dc(*this, false);
    if (dc.GetSafeHdc() != nullptr && !DrawTrackFrame(dc, &r, nullptr, kAnnTrackPenStyle, kAnnTrackPenWidth))
      result = -1;
    m_tracker->EndTrack(wFlags, ptClient, ptPage);
    SetStateFlags(kAnnTrackEnded);
  }
  ClearStateFlags(kAnnDragging);
  return result;
}

// ---------------------------------------------------------------- group frame drag

int CCANNOTATION::BeginRubberBandMove(HDC hdc, const POINT* pOffset) {
  if (!m_selected) return -1;
  // The frame lies one unit outside the bounds: {10,20,110,70} gives {9,19,111,71}, so the band is
  // 102 by 52 and starts at (9, 19). TrackRubberBandMove subtracts the same 1 from the corner.
  const RECT r = annrect::Inflate(*GetBounds(), 1, 1);
  DrawDottedOutline(hdc, r);
  POINT p{r.left, r.top};
  if (pOffset != nullptr) p = POINT{p.x + pOffset->x, p.y + pOffset->y};
  const RECT atOrigin{0, 0, r.right - r.left, r.bottom - r.top};
  m_rubberBand.SetRect(&atOrigin);
  return m_rubberBand.Begin(hdc, p);
}

int CCANNOTATION::TrackRubberBandMove(HDC hdc, const POINT* pOffset) {
  if (!m_selected) return -1;
  POINT p{GetBounds()->left - 1, GetBounds()->top - 1};
  if (pOffset != nullptr) p = POINT{p.x + pOffset->x, p.y + pOffset->y};
  return m_rubberBand.Track(hdc, p);
}

int CCANNOTATION::EndRubberBandMove(HDC hdc, const POINT*) {
  if (!m_selected) return -1;
  const int result = m_rubberBand.End(hdc);
  // This second inverted outline cancels the one from BeginRubberBandMove, so the bounds must stay
  // unchanged between the two calls.
  DrawDottedOutline(hdc, annrect::Inflate(*GetBounds(), 1, 1));
  return result;
}
