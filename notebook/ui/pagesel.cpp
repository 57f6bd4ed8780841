// The page window's selection: the press of the selection pointer, moving
// the selection as an outline, selecting by area with the rubber band, the
// keys that walk the page, the object manager's grants, and the operations
// on the selection (deleting, the Resize percentages, state flags, deleting
// the page).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/input.h"

#include "notebook/base/vxutil.h"
#include "notebook/model/annot.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/multiann.h"
#include "notebook/model/page.h"
#include "notebook/model/textann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/pagewnd.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr WORD kSelExtend = 0x01;  // Shift was down at the press
constexpr WORD kSelToggle = 0x02;  // the press hit a member, with Shift
// A release this close to the press is a click, not a move.
constexpr int kClickSlop = 2;
constexpr UINT kTextOleActive = 997;

POINT TopLeft(const CCANNOTATION& a) { return POINT{a.GetBounds()->left, a.GetBounds()->top}; }

}  // namespace

// ---------------------------------------------------------------- the press of the selection pointer

BOOL CPageWnd::PressWithPointer(UINT nFlags, POINT ptClient, POINT pt) {
  CObjectManager* om = OmGetObjectManager();
  const BOOL bPrivate = IsPrivatePane();
  if (m_selection->GetCount() != 0) {
    HideSelectionHandles();
    if (m_selection->GetCount() == 1) {
      CCANNOTATION* only = m_selection->GetFirstMember();
      if (only->BeginTrack(static_cast<WORD>(nFlags), ptClient, pt) == 0) {
        // A handle was hit: the press resizes it.
        m_tracked = only;
        static_cast<void>(Suspend(kSuspendTracking));
        return FALSE;
      }
    }
  }
  CCANNOTATION* hit = om != nullptr ? om->AnnotationAtPoint(bPrivate, pt) : nullptr;
  if ((nFlags & MK_SHIFT) == 0) {
    m_selFlags &= static_cast<WORD>(~kSelExtend);
    if (m_selection->GetCount() != 0 && m_selection->PtInBounds(pt)) {
      hit = nullptr;
    } else {
      if (om != nullptr) static_cast<void>(om->DeselectAllExcept(nullptr));
      static_cast<void>(m_selection->RemoveAllMembers());
    }
  } else {
    m_selFlags |= kSelExtend;
  }
  m_hit = hit;
  if (hit != nullptr) {
    if (m_selection->IsMember(hit)) {
      if ((nFlags & MK_SHIFT) != 0) m_selFlags |= kSelToggle;
    } else if (om != nullptr && om->SelectAnnotation(hit, bPrivate, 0) == 0) {
      static_cast<void>(m_selection->AddMember(hit));
    }
  }
  const POINT tl = TopLeft(*m_selection);
  m_grab = POINT{pt.x - tl.x, pt.y - tl.y};
  if ((m_selection->GetCount() != 0 && m_selection->PtInBounds(pt)) || (hit != nullptr && hit->PtInBounds(pt))) {
    BeginMove();
    return TRUE;
  }
  BeginBand(ptClient);
  return FALSE;
}

// ---------------------------------------------------------------- moving the selection

void CPageWnd::BeginMove() {
  static_cast<void>(Suspend(kSuspendTracking));
  static_cast<void>(m_selection->SetStateFlags(kAnnDragging));
  m_moving = TRUE;
  // The group's top-left corner stays on the page and inside reach of the
  // window: x from max(left - width, grab) to right + grab, y likewise.
  const RECT& b = *m_selection->GetBounds();
  const POINT o = ScrollOrigin();
  const RECT view{o.x, o.y, o.x + m_cxClient, o.y + m_cyClient};
  const RECT page{std::max(view.left - (b.right - b.left), static_cast<int>(m_grab.x)),
                  std::max(view.top - (b.bottom - b.top), static_cast<int>(m_grab.y)), view.right + m_grab.x,
                  view.bottom + m_grab.y};
  ConfineTo(PageRectToClient(page));
  PageDC dc(m_hWnd, o);
  if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_selection->BeginRubberBand(dc, nullptr));
}

POINT CPageWnd::MoveOffset(POINT pt) const {
  const POINT tl = TopLeft(*m_selection);
  return POINT{pt.x - tl.x - m_grab.x, pt.y - tl.y - m_grab.y};
}

void CPageWnd::FollowMove(POINT pt) {
  if (!m_moving) return;
  const POINT offset = MoveOffset(pt);
  PageDC dc(m_hWnd, ScrollOrigin());
  if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_selection->TrackRubberBand(dc, &offset));
}

void CPageWnd::EndMove(POINT pt) {
  {
    PageDC dc(m_hWnd, ScrollOrigin());
    if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_selection->EndRubberBand(dc, nullptr));
  }
  m_moving = FALSE;
  const POINT move = MoveOffset(pt);
  const int reach = std::max(std::abs(move.x), std::abs(move.y));
  if (reach > kClickSlop && m_selection->GetCount() != 0) {
    MoveSelectionBy(move);
  } else {
    static_cast<void>(Resume(kSuspendTracking, FALSE));
    if (reach > 0) {
      PageDC dc(m_hWnd, ScrollOrigin());
      if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_selection->RefreshHandles(dc, nullptr));
    }
    ClickSelection();
  }
  m_grab = POINT{};
  static_cast<void>(m_selection->ClearStateFlags(kAnnDragging));
}

void CPageWnd::MoveSelectionBy(POINT move) {
  CMainFrame* f = NbMainFrame();
  if (f != nullptr) f->SetWaitCursor(TRUE);
  HideSelectionHandles();
  CObjectManager* om = OmGetObjectManager();
  // One command per member, from the last to the first.
  std::vector<CCANNOTATION*> members;
  for (CCANNOTATION* m = m_selection->GetLastMember(); m != nullptr; m = m_selection->GetPrevMember())
    members.push_back(m);
  move = MoveKeptOnPage(move);
  for (CCANNOTATION* m : members) {
    const POINT to{m->GetBounds()->left + move.x, m->GetBounds()->top + move.y};
    auto* cmd = new CCEDITCOMMAND;
    const std::uint32_t packed = PackPagePoint(to);
    cmd->SetCommand(3, &packed);
    if (om != nullptr) static_cast<void>(om->EditAnnotation(m, cmd, IsPrivatePane(), 1));
    else delete cmd;
  }
  // The members moved themselves; the group's bounds follow them.
  static_cast<void>(m_selection->RecalcBounds(0));
  for (CCANNOTATION* m : members) RedrawAnnotation(m);
  static_cast<void>(Resume(kSuspendTracking, TRUE));
  ShowSelectionHandles();
  RefreshLister();
  if (f != nullptr) f->SetWaitCursor(FALSE);
}

POINT CPageWnd::MoveKeptOnPage(POINT move) const {
  // The cursor's confinement keeps the group's top-left on the page; its
  // far side is held here, where a member's corner would otherwise pass
  // the last coordinate and each member be stopped at its own place.
  const RECT& b = *m_selection->GetBounds();
  const auto keep = [](int d, int lo, int hi) {
    const int low = kFirstPageCoordinate - lo;
    const int high = kLastPageCoordinate - hi;
    return low > high ? 0 : std::clamp(d, low, high);
  };
  return POINT{keep(move.x, b.left, b.right), keep(move.y, b.top, b.bottom)};
}

void CPageWnd::ClickSelection() {
  CObjectManager* om = OmGetObjectManager();
  CCANNOTATION* hit = m_hit;
  if ((m_selFlags & kSelExtend) != 0) {
    if ((m_selFlags & kSelToggle) != 0 && hit != nullptr && m_selection->IsMember(hit)) {
      static_cast<void>(m_selection->RemoveMember(hit));
      static_cast<void>(hit->Deselect());
    }
  } else if (hit != nullptr && !m_selection->IsMember(hit) && om != nullptr) {
    static_cast<void>(om->DeselectAllExcept(nullptr));
    static_cast<void>(m_selection->RemoveAllMembers());
    if (om->SelectAnnotation(hit, IsPrivatePane(), 1) == 0) static_cast<void>(m_selection->AddMember(hit));
  }
  m_selFlags = 0;
  m_hit = nullptr;
}

// ---------------------------------------------------------------- the rubber band

void CPageWnd::BeginBand(POINT ptClient) {
  static_cast<void>(Suspend(kSuspendTracking));
  const RECT empty{};
  m_band->SetRect(&empty);
  CClientDC dc(m_hWnd);
  if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_band->Begin(dc, ptClient));
}

void CPageWnd::TrackBand(POINT ptClient) {
  CClientDC dc(m_hWnd);
  if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_band->Track(dc, ptClient));
}

void CPageWnd::EndBand(POINT ptClient) {
  static_cast<void>(ptClient);
  {
    CClientDC dc(m_hWnd);
    if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_band->End(dc));
  }
  static_cast<void>(Resume(kSuspendTracking, FALSE));
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr) return;
  const BOOL bPrivate = IsPrivatePane();
  const RECT band = ClientRectToPage(m_band->GetRect());
  CCANNOTATION* current = om->CurrentAnnotation(0, bPrivate);
  std::vector<CCANNOTATION*> inside;
  for (CCANNOTATION* a = om->FirstAnnotation(bPrivate); a != nullptr; a = om->NextAnnotation(bPrivate)) {
    if (annrect::Union(*a->GetBounds(), band) == band) inside.push_back(a);
  }
  for (CCANNOTATION* a : inside) {
    if (om->SelectAnnotation(a, bPrivate, 1) == 0 && !m_selection->IsMember(a))
      static_cast<void>(m_selection->AddMember(a));
  }
  if (current != nullptr) static_cast<void>(om->SetCurrentAnnotation(current, bPrivate));
}

// ---------------------------------------------------------------- Tab and Shift+Tab

void CPageWnd::SelectNeighbour(BOOL bBackward) {
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr) return;
  const BOOL bPrivate = IsPrivatePane();
  CCANNOTATION* current = om->CurrentAnnotation(0, bPrivate);
  std::vector<CCANNOTATION*> all;
  for (CCANNOTATION* a = om->FirstAnnotation(bPrivate); a != nullptr; a = om->NextAnnotation(bPrivate)) all.push_back(a);
  if (current != nullptr) static_cast<void>(om->SetCurrentAnnotation(current, bPrivate));
  CCANNOTATION* found = nullptr;
  if (!all.empty()) {
    const auto n = static_cast<std::ptrdiff_t>(all.size());
    std::ptrdiff_t at = bBackward ? n - 1 : 0;
    if (m_selection->GetCount() != 0) {
      CCANNOTATION* edge = bBackward ? m_selection->GetFirstMember() : m_selection->GetLastMember();
      const auto it = std::find(all.begin(), all.end(), edge);
      if (it != all.end()) at = ((it - all.begin()) + (bBackward ? n - 1 : 1)) % n;
    }
    found = all[static_cast<std::size_t>(at)];
  }
  static_cast<void>(om->DeselectAllExcept(nullptr));
  static_cast<void>(m_selection->RemoveAllMembers());
  if (found != nullptr && om->SelectAnnotation(found, bPrivate, 1) == 0) static_cast<void>(m_selection->AddMember(found));
}

// ---------------------------------------------------------------- the selection group

void CPageWnd::ClearSelection() {
  static_cast<void>(m_selection->Deselect());
  static_cast<void>(m_selection->RemoveAllMembers());
  static_cast<void>(m_selection->SelectMembers());
  m_grab = POINT{};
}

BOOL CPageWnd::HasSelection() const { return m_selection->GetCount() != 0 ? TRUE : FALSE; }

int CPageWnd::SelectionCount() const { return m_selection->GetCount(); }

CCMULTIANNOTATION* CPageWnd::Selection() const { return m_selection.get(); }

// ---------------------------------------------------------------- the object manager's notices

void CPageWnd::OnSelectionChanged(CCANNOTATION* p) {
  // The notice was posted: the annotation may be gone by now, or on a page
  // this window no longer shows. Both are found by address alone.
  if (p == nullptr || (!m_selection->IsMember(p) && (m_page == nullptr || m_page->IndexOf(p) < 0))) return;
  if (!p->IsSelected()) {
    if (m_selection->IsMember(p)) static_cast<void>(m_selection->RemoveMember(p));
    m_grab = POINT{};
    return;
  }
  if (p == m_awaited) {
    m_awaited = nullptr;
    // The caret goes to the remembered press point with the text note's own steps.
    static_cast<void>(BeginEdit(p));
    return;
  }
  const bool moving = m_moving && m_tool == nullptr && (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
  POINT pressed{};
  if (moving) {
    PageDC dc(m_hWnd, ScrollOrigin());
    if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_selection->EndRubberBand(dc, nullptr));
    const POINT tl = TopLeft(*m_selection);
    pressed = POINT{tl.x + m_grab.x, tl.y + m_grab.y};
  }
  if (!m_selection->IsMember(p)) static_cast<void>(m_selection->AddMember(p));
  if (moving) {
    const POINT tl = TopLeft(*m_selection);
    m_grab = POINT{pressed.x - tl.x, pressed.y - tl.y};
    PageDC dc(m_hWnd, ScrollOrigin());
    if (dc.GetSafeHdc() != nullptr) static_cast<void>(p->HideHandles(dc, nullptr));
    // The move begins again with the larger group; the bit is held already.
    BeginMove();
  }
}

void CPageWnd::OnAnnotationDeleted(CCANNOTATION* p) {
  if (p == nullptr) return;
  if (p == m_awaited) m_awaited = nullptr;
  if (m_selection->IsMember(p)) static_cast<void>(m_selection->RemoveMember(p));
  // A press or a stroke must not go on with an annotation that is gone.
  if (p == m_hit) m_hit = nullptr;
  if (p == m_tracked) m_tracked = nullptr;
  if (p == m_drawn) m_drawn = nullptr;
  if (p == m_editedNote) {
    RemoveCaret();
    m_editedNote = nullptr;
    m_editedAdded = FALSE;
  }
}

void CPageWnd::ReplaceSelectionMember(CCANNOTATION* pOld, CCANNOTATION* pNew) {
  if (pOld == nullptr || !m_selection->IsMember(pOld)) return;
  static_cast<void>(pOld->Deselect());
  static_cast<void>(m_selection->RemoveMember(pOld));
  CObjectManager* om = OmGetObjectManager();
  if (pNew != nullptr && om != nullptr && om->SelectAnnotation(pNew, IsPrivatePane(), 1) == 0)
    static_cast<void>(m_selection->AddMember(pNew));
}

// ---------------------------------------------------------------- deleting

int CPageWnd::DeleteAnnotation(CCANNOTATION* p, int nMode) {
  CObjectManager* om = OmGetObjectManager();
  if (p == nullptr || m_page == nullptr || om == nullptr) return 0;
  {
    PageDC dc(m_hWnd, ScrollOrigin());
    if (dc.GetSafeHdc() != nullptr) static_cast<void>(p->HideHandles(dc, nullptr));
  }
  if (p == m_awaited) m_awaited = nullptr;
  static_cast<void>(m_selection->RemoveMember(p));
  if (p == m_hit) m_hit = nullptr;
  const bool oleOpen = (p->GetStateFlags() & kAnnOleOpen) != 0;
  if (om->DeleteAnnotation(p, IsPrivatePane(), nMode) != 0) {
    if (OmCountAnnotations(m_page) == 0) m_page->SetViewOrigin(POINT{});
    UpdateScrollBars();
    return 1;
  }
  if (oleOpen) {
    static_cast<void>(AppMessageBoxWnd(this, kTextOleActive, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
  }
  PageDC dc(m_hWnd, ScrollOrigin());
  if (dc.GetSafeHdc() != nullptr) static_cast<void>(p->ShowHandles(dc, nullptr));
  return 0;
}

int CPageWnd::DeleteSelection(int nMode) {
  CObjectManager* om = OmGetObjectManager();
  // Without a page no member can be deleted, and none would leave the
  // selection: the loop below would never end.
  if (m_selection->GetCount() == 0 || om == nullptr || m_page == nullptr) return 0;
  om->BeginUndoRecord();
  int result = 1;
  while (CCANNOTATION* first = m_selection->GetFirstMember()) {
    if (DeleteAnnotation(first, nMode) != 1) result = 0;
  }
  om->EndUndoRecord();
  return result;
}

int CPageWnd::DeletePage() {
  CObjectManager* om = OmGetObjectManager();
  if (m_page == nullptr || om == nullptr) return 0;
  static_cast<void>(m_selection->RemoveAllMembers());
  static_cast<void>(om->DeselectAllExcept(nullptr));
  return om->DeleteCurrentPage(IsPrivatePane());
}

// ---------------------------------------------------------------- the Resize percentages

namespace {

// The percentage of the natural size that the current size is, rounded up;
// 100 without a natural size.
int PercentOf(int nCurrent, int nNatural) {
  if (nNatural == 0) return 100;
  const std::int64_t p = (static_cast<std::int64_t>(nCurrent) * 100 + nNatural - 1) / nNatural;
  return static_cast<int>(std::clamp<std::int64_t>(p, INT32_MIN, INT32_MAX));
}

// The last inclusive corner of a rectangle: its exclusive edge after it
// must still be a page coordinate.
constexpr int kLastPagePoint = kLastPageCoordinate - 1;

// The size for a percentage: of the natural size, or of the current one
// without it. At least one pixel and no more than a page holds.
int ScaledSize(int nPercent, int nNatural, int nCurrent) {
  const std::int64_t base = nNatural != 0 ? nNatural : nCurrent;
  return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(nPercent) * base / 100, 1, 32767));
}

}  // namespace

int CPageWnd::GetSelectionScale(int* pnWidth, int* pnHeight) {
  if (m_selection->GetCount() != 1) return 1;
  CCANNOTATION* p = m_selection->GetFirstMember();
  SIZE natural{};
  static_cast<void>(p->GetSize(&natural));
  const RECT& b = *p->GetBounds();
  if (pnWidth != nullptr) *pnWidth = PercentOf(b.right - b.left, natural.cx);
  if (pnHeight != nullptr) *pnHeight = PercentOf(b.bottom - b.top, natural.cy);
  return 1;
}

int CPageWnd::ScaleSelection(int nWidthPercent, int nHeightPercent) {
  CObjectManager* om = OmGetObjectManager();
  if (m_selection->GetCount() != 1 || om == nullptr) return 1;
  CCANNOTATION* p = m_selection->GetFirstMember();
  SIZE natural{};
  static_cast<void>(p->GetSize(&natural));
  const RECT b = *p->GetBounds();
  const int cx = ScaledSize(nWidthPercent, natural.cx, b.right - b.left);
  const int cy = ScaledSize(nHeightPercent, natural.cy, b.bottom - b.top);
  static_cast<void>(p->Deselect());
  // The second corner is inclusive, and stays where a page point can be
  // (a corner past it would come back on the far side of the page).
  const POINT first{b.left, b.top};
  const POINT last{std::min(b.left + cx - 1, kLastPagePoint), std::min(b.top + cy - 1, kLastPagePoint)};
  auto* cmd = new CCEDITCOMMAND;
  const std::uint32_t a = PackPagePoint(first);
  const std::uint32_t z = PackPagePoint(last);
  cmd->SetCommand(24, &a, &z);
  static_cast<void>(om->EditAnnotation(p, cmd, IsPrivatePane(), 1));
  RedrawAnnotation(p);
  static_cast<void>(p->Select(1));
  return 1;
}

// ---------------------------------------------------------------- state flags of the selection

int CPageWnd::SetSelectionStateFlags(WORD wFlags) {
  if (m_selection->GetCount() == 0) return 0;
  static_cast<void>(m_selection->SetStateFlags(wFlags));
  return 1;
}

int CPageWnd::ClearSelectionStateFlags(WORD wFlags) {
  if (m_selection->GetCount() == 0) return 0;
  static_cast<void>(m_selection->ClearStateFlags(wFlags));
  return 1;
}
