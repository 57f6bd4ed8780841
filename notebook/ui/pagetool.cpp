// The page window's editing with the tools: the life of a press from the
// button going down to its release, when a new annotation is committed to
// the page, how the points of a stroke reach the other participants, the
// shapes, the keys, the focus and the object manager's notices. The
// selection itself is pagesel.cpp.
#include <algorithm>
#include <cstdint>

#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/input.h"
#include "platform/user/message.h"

#include "notebook/base/vxutil.h"
#include "notebook/model/annot.h"
#include "notebook/model/drawann.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/lineann.h"
#include "notebook/model/multiann.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/model/textann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/pagewnd.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr UINT kDeadlineTimer = 2;
constexpr char kMainAccelTable[] = "MainAccelTable";
// Help topics of a press in context-help mode, and of the note tool there.
constexpr DWORD kHelpPublicSpace = 27050;
constexpr DWORD kHelpPrivateSpace = 27045;
constexpr DWORD kHelpBuzzOff = 25001;
constexpr UINT kTextNotImplemented = 739;
// Page navigation commands, sent as from an accelerator (notification 1).
constexpr UINT kCmdFirstPage = 371;
constexpr UINT kCmdLastPage = 370;
// The state flags a stroke carries while it is drawn.
constexpr WORD kStrokeEditingFlags = 0x5F;
// Points flow to the peers at least this often while a stroke grows.
constexpr std::int32_t kFlushMs = 1000;

// The high bit of GetKeyState tells whether the key is down; the low bit is the toggle state,
// which OnKeyDown reads for Scroll Lock.
bool ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }
bool ControlDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// A coordinate outside the page becomes the nearest edge, so a drag that leaves the page keeps
// giving valid points.
int PageCoordinate(int v) { return std::clamp(v, kFirstPageCoordinate, kLastPageCoordinate); }

}  // namespace

// The x goes into the low word and the y into the high word, each clamped before it is narrowed to
// 16 bits. With both in range, (3, 5) packs to 0x00050003.
std::uint32_t CPageWnd::PackPagePoint(POINT pt) {
  return MAKELONG(static_cast<WORD>(PageCoordinate(pt.x)), static_cast<WORD>(PageCoordinate(pt.y)));
}

namespace {

// The command is allocated here and the caller must hand it on; AddStrokePoint gives it to
// EditAnnotation and does not touch it again.
CCEDITCOMMAND* PointCommand(std::uint8_t nCode, POINT pt) {
  auto* cmd = new CCEDITCOMMAND;
  const std::uint32_t packed = CPageWnd::PackPagePoint(pt);
  cmd->SetCommand(nCode, &packed);
  return cmd;
}

}  // namespace

// ---------------------------------------------------------------- helpers

CPageWnd::PageDC::PageDC(HWND hwnd, POINT origin) : CClientDC(hwnd) {
  // Moving the window origin by the scroll position lets callers draw in page coordinates. With an
  // origin of (0, 200), a page point at y 250 appears 50 units below the top of the client area.
  if (GetSafeHdc() != nullptr) static_cast<void>(SetWindowOrgEx(GetSafeHdc(), origin.x, origin.y, nullptr));
}

BOOL CPageWnd::IsPrivatePane() const { return m_pane == 1 ? TRUE : FALSE; }

// Unlike ClientPointToPage alone, the result is clamped to the page, so it can go straight into an
// annotation or an edit command.
POINT CPageWnd::MousePointToPage(POINT ptClient) const {
  const POINT pt = ClientPointToPage(ptClient);
  return POINT{PageCoordinate(pt.x), PageCoordinate(pt.y)};
}

void CPageWnd::LoadAccelerators() const {
  if (CMainFrame* f = NbMainFrame()) static_cast<void>(f->SetFrameAccelerators(kMainAccelTable));
}

// The frame's accelerators are off while a press lasts, so that a shortcut cannot start a command
// in the middle of it. A path that ends the press early has to load them again.
void CPageWnd::UnloadAccelerators() const {
  if (CMainFrame* f = NbMainFrame()) static_cast<void>(f->SetFrameAccelerators(nullptr));
}

void CPageWnd::ConfineToClient() const {
  RECT r{};
  ::GetClientRect(m_hWnd, &r);
  ConfineTo(r);
}

// The rectangle is turned into screen coordinates and cut to the screen. A client area from -50 to
// 200 across confines the cursor to 0 to 200. One wholly off the left side, from -300 to -100,
// would give left 0 and right -100, so the right is raised to 0 and the rectangle is empty rather
// than inverted.
void CPageWnd::ConfineTo(RECT rcClient) const {
  POINT tl{rcClient.left, rcClient.top};
  POINT br{rcClient.right, rcClient.bottom};
  static_cast<void>(::ClientToScreen(m_hWnd, &tl));
  static_cast<void>(::ClientToScreen(m_hWnd, &br));
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT r{std::max(tl.x, screen.left), std::max(tl.y, screen.top), std::min(br.x, screen.right),
         std::min(br.y, screen.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  ClipCursor(&r);
}

// Undoes both ConfineTo and SetCapture. The capture is released just when this window holds it, so
// calling this twice, or after another window took the capture, does no harm.
void CPageWnd::EndPress() {
  ClipCursor(nullptr);
  if (::GetCapture() == m_hWnd) ReleaseCapture();
}

void CPageWnd::RemoveCaret() {
  // The flag makes repeated calls harmless, which lets the cancelling and ending paths call this
  // without knowing whether a caret is up.
  if (!m_caretShown) return;
  static_cast<void>(DestroyCaret());
  m_caretShown = FALSE;
}

void CPageWnd::RefreshLister() {
  CMainFrame* f = NbMainFrame();
  if (f != nullptr && (f->ModeFlags() & kModeListerOpen) != 0) f->UpdatePageLister(m_page, IsPrivatePane(), TRUE);
}

void CPageWnd::ShowSelectionHandles() {
  if (m_selection->GetCount() == 0 || m_hWnd == nullptr) return;
  PageDC dc(m_hWnd, ScrollOrigin());
  if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_selection->ShowHandles(dc, nullptr));
}

void CPageWnd::HideSelectionHandles() {
  if (m_selection->GetCount() == 0 || m_hWnd == nullptr) return;
  PageDC dc(m_hWnd, ScrollOrigin());
  if (dc.GetSafeHdc() != nullptr) static_cast<void>(m_selection->HideHandles(dc, nullptr));
}

// ---------------------------------------------------------------- tools and modes

void CPageWnd::SetTool(const TOOLRECORD* pTool) {
  // 3 sets both bits that EndEdits tests, so the selection is cleared and a pending press is
  // cancelled before the new tool takes over.
  EndEdits(3);
  // The record is kept by pointer, so it must stay alive for as long as it is the current tool.
  // Null stands for the selecting pointer.
  m_tool = pTool;
}

void CPageWnd::SetHelpMode(BOOL bOn, HCURSOR hCursor) {
  m_contextHelp = bOn;
  // With no help cursor stored, ChooseCursor leaves the cursor as it is unless a selection handle
  // or the active remote pointer decides it.
  m_cursor = bOn ? hCursor : nullptr;
}

// Needs a current tool, since its kind, color and size are read without a test. Without an object
// manager the owner is 0. The caller owns the new annotation.
CCANNOTATION* CPageWnd::NewStroke(POINT pt) const {
  CObjectManager* om = OmGetObjectManager();
  const WORD owner = om != nullptr ? static_cast<WORD>(om->LocalParticipantIndex()) : 0;
  const WORD rop = m_tool->kind == kToolHighlighter ? CCDRAWANNOTATION::kRopHighlighter : CCDRAWANNOTATION::kRopPen;
  return new CCDRAWANNOTATION(pt, 0, owner, 0, m_tool->color, m_tool->size, rop);
}

CCANNOTATION* CPageWnd::NewShape(POINT pt) const {
  CObjectManager* om = OmGetObjectManager();
  const WORD owner = om != nullptr ? static_cast<WORD>(om->LocalParticipantIndex()) : 0;
  const WORD rop = (m_tool->flags & kToolTransparent) != 0 ? WORD{R2_MASKPEN} : WORD{R2_COPYPEN};
  const WORD filled = (m_tool->flags & kToolFilled) != 0 ? 1 : 0;
  switch (m_tool->kind) {
    case kToolRectangle: return new CCRECTANNOTATION(pt, owner, 0, m_tool->color, m_tool->size, rop, filled);
    case kToolEllipse: return new CCELLIPSEANNOTATION(pt, owner, 0, m_tool->color, m_tool->size, rop, filled);
    // Everything that is neither a rectangle nor an ellipse becomes a line, so callers must sort
    // out the other tool kinds first, as PressWithTool does.
    default: return new CCLINEANNOTATION(pt, owner, 0, m_tool->color, m_tool->size, rop);
  }
}

// ---------------------------------------------------------------- the press

void CPageWnd::OnLButtonDown(UINT nFlags, CPoint point) {
  // The capture brings the moves and the release here even when the mouse leaves the window, and
  // OnLButtonUp ignores a release that comes without it.
  static_cast<void>(SetCapture());
  m_tracked = nullptr;
  UnloadAccelerators();
  Activate();
  if (m_page == nullptr && EnsurePage() != 0) {
    // Nothing to press on: the press ends here, not at a release that the
    // capture would otherwise wait for.
    EndPress();
    LoadAccelerators();
    return;
  }
  if (m_contextHelp) {
    if (CMainFrame* f = NbMainFrame()) f->ShowContextHelp(IsPrivatePane() ? kHelpPrivateSpace : kHelpPublicSpace);
    EndPress();
    LoadAccelerators();
    return;
  }
  // As a WORD, -4 is 0xFFFC, with bits 1 and 2 both clear. The selection and a pending annotation
  // therefore survive this call, while a drawn stroke and an edited note are let go. The selection
  // is left for the pointer or the tool to deal with below.
  EndEdits(static_cast<WORD>(-4));
  const POINT pt = MousePointToPage(point);
  // An annotation left from an earlier press is finished with TRUE, which also takes away its new
  // state. It has to go before PressWithTool, because SetPending overwrites m_pending without
  // freeing it.
  if (m_pending != nullptr || m_pendingPointer) CommitPending(TRUE);

  if (m_tool == nullptr) {
    if (PressWithPointer(nFlags, point, pt)) return;
  } else if (m_tool->kind == kToolRemotePointer && IsPrivatePane()) {
    // The remote pointer has no use on the private page, so the press is undone here and no
    // release is waited for.
    EndPress();
    LoadAccelerators();
    return;
  }
  ConfineToClient();
  static_cast<void>(SetCapture());
  if (m_tool == nullptr) return;
  // On FALSE, PressWithTool has already released the mouse and reloaded the accelerators.
  if (!PressWithTool(pt)) return;

  m_pressPoint = pt;
  // The deadline counts from the time of the press message, not from now. A press at 10000 with a
  // double-click time of 500 gives 10500; if the tick count is already 10120, the timer is set for
  // 380 ms. The signed difference also holds when the tick count wraps round.
  m_deadline = static_cast<DWORD>(GetMessageTime()) + GetDoubleClickTime();
  const std::int32_t ahead = static_cast<std::int32_t>(m_deadline - GetTickCount());
  // A tracked shape gets no timer, since it stays pending until the release gives its final
  // points. If the deadline has already passed, the next move or the release commits the
  // annotation instead.
  if (ahead > 0 && m_tracked == nullptr) static_cast<void>(SetTimer(kDeadlineTimer, static_cast<UINT>(ahead), nullptr));
  if (m_tracked != nullptr) {
    // Suspended before tracking begins. EndTracking resumes it, or OnLButtonUp does when
    // EndTracking returns early.
    static_cast<void>(Suspend(kSuspendTracking));
    static_cast<void>(m_tracked->BeginTrack(static_cast<WORD>(nFlags), point, pt));
  }
}

// Returns TRUE when the press goes on and FALSE when it has been ended here. It needs a current
// tool.
BOOL CPageWnd::PressWithTool(POINT pt) {
  if (m_selection->GetCount() != 0) {
    // The object manager deselects its annotations before the local list is emptied, so the two
    // agree that nothing is selected when the tool starts.
    if (CObjectManager* om = OmGetObjectManager()) static_cast<void>(om->DeselectAllExcept(nullptr));
    static_cast<void>(m_selection->RemoveAllMembers());
  }
  switch (m_tool->kind) {
    case kToolPen:
    case kToolHighlighter:
      SetPending(NewStroke(pt));
      return TRUE;
    case kToolText:
      // The text note's own steps begin here.
      return TRUE;
    case kToolRemotePointer:
      m_pendingPointer = TRUE;
      m_pendingNew = FALSE;
      return TRUE;
    case kToolRectangle:
    case kToolEllipse:
    case kToolLine:
      SetPending(NewShape(pt));
      // m_tracked and m_pending now point to the same object, so whoever deletes the pending
      // annotation must clear m_tracked as well.
      m_tracked = m_pending;
      return TRUE;
    default:
      break;
  }
  CMainFrame* f = NbMainFrame();
  if (f != nullptr && f->IsHelpMode()) f->ShowContextHelp(kHelpBuzzOff);
  else static_cast<void>(AppMessageBoxWnd(this, kTextNotImplemented, kAppDefaultCaption, MB_OK | MB_ICONINFORMATION));
  EndPress();
  LoadAccelerators();
  return FALSE;
}

// Takes ownership of p until CommitPending or CancelPending. The page is set before p is in the
// page's list, so a page from GetPage does not prove that the annotation is on it; IndexOf has to
// be asked.
void CPageWnd::SetPending(CCANNOTATION* p) {
  m_pending = p;
  m_pendingNew = TRUE;
  p->SetPage(m_page);
}

// ---------------------------------------------------------------- moving the mouse

void CPageWnd::OnMouseMove(UINT nFlags, CPoint point) {
  // Without the capture no press is under way, and the move can do no more than change the cursor.
  if (::GetCapture() != m_hWnd) {
    ChooseCursor(point);
    return;
  }
  if ((nFlags & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 || m_contextHelp) return;
  const POINT pt = MousePointToPage(point);
  if ((m_pending != nullptr || m_pendingPointer) && m_tracked == nullptr) {
    // Small movements keep the stroke pending, so a double click can still cancel it before it
    // reaches the page or the other participants.
    if (InsideDoubleClickRect(pt)) return;
    // FALSE keeps the new state, since the stroke is still growing. For a pen or highlighter this
    // also sets m_drawn, so the same move can already add its point below.
    CommitPending(FALSE);
  }
  if (m_tool == nullptr) {
    if (m_tracked != nullptr) static_cast<void>(m_tracked->TrackTo(static_cast<WORD>(nFlags), point, pt));
    else if (m_band->IsTracking()) TrackBand(point);
    else if (m_selection->GetCount() != 0) FollowMove(pt);
    return;
  }
  switch (m_tool->kind) {
    case kToolPen:
    case kToolHighlighter:
      if (m_drawn != nullptr) AddStrokePoint(pt);
      return;
    case kToolRectangle:
    case kToolEllipse:
    case kToolLine:
      if (m_tracked != nullptr) static_cast<void>(m_tracked->TrackTo(static_cast<WORD>(nFlags), point, pt));
      return;
    default:
      // The text note and the remote pointer follow their own steps.
      return;
  }
}

// The rectangle is centred on the current point and tested for the press point, both in page
// coordinates. With a width of 4 and a press at x 100, a move to 101 spans 99 to 103 and stays
// inside; a move to 103 spans 101 to 105 and leaves it.
BOOL CPageWnd::InsideDoubleClickRect(POINT pt) const {
  const int cx = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
  const int cy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  const RECT r{pt.x - cx, pt.y - cy, pt.x + cx, pt.y + cy};
  return annrect::Contains(r, m_pressPoint) ? TRUE : FALSE;
}

void CPageWnd::ChooseCursor(POINT ptClient) {
  if (m_pointerActive) {
    static_cast<void>(SetCursor(nullptr));
    return;
  }
  if (m_page != nullptr && m_tool == nullptr && m_selection->GetCount() != 0) {
    if (HCURSOR h = m_selection->HitTestHandles(ClientPointToPage(ptClient))) {
      static_cast<void>(SetCursor(h));
      return;
    }
  }
  if (m_cursor != nullptr) static_cast<void>(SetCursor(m_cursor));
}

// ---------------------------------------------------------------- strokes

void CPageWnd::AddStrokePoint(POINT pt) {
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr || m_drawn == nullptr) return;
  const DWORD now = static_cast<DWORD>(GetMessageTime());
  // The edits gathered so far go out before this point is added, so the point itself waits for a
  // later flush or for EndStroke. With a last flush at 5000, points at 5400 and 5900 send nothing
  // and one at 6000 does. The signed difference survives a wrap of the message time.
  if (static_cast<std::int32_t>(now - m_lastFlush) >= kFlushMs) {
    static_cast<void>(om->SendAnnotationEdits(m_drawn, IsPrivatePane()));
    m_lastFlush = now;
  }
  static_cast<void>(om->EditAnnotation(m_drawn, PointCommand(7, pt), IsPrivatePane(), 1));
  static_cast<void>(DrawAnnotation(m_drawn));
}

void CPageWnd::EndStroke() {
  CObjectManager* om = OmGetObjectManager();
  if (m_drawn != nullptr && om != nullptr) {
    // The remaining points are sent before the end command is added, so the end follows all of the
    // stroke's points. The editing flags are cleared last, and then the stroke is redrawn in its
    // finished state.
    static_cast<void>(om->SendAnnotationEdits(m_drawn, IsPrivatePane()));
    auto* end = new CCEDITCOMMAND;
    end->SetCommand(23);
    static_cast<void>(om->EditAnnotation(m_drawn, end, IsPrivatePane(), 1));
    static_cast<void>(m_drawn->ClearStateFlags(kStrokeEditingFlags));
    RedrawAnnotation(m_drawn);
  }
  m_drawn = nullptr;
  m_editedAdded = FALSE;
  RefreshLister();
}

// ---------------------------------------------------------------- the release

void CPageWnd::OnLButtonUp(UINT nFlags, CPoint point) {
  // A press that ended early, for example through context help, has already given up the capture,
  // so its release stops here.
  if (::GetCapture() != m_hWnd) return;
  // The mouse is freed before anything else, so none of the early returns below can leave the
  // cursor confined.
  EndPress();
  if (CMainFrame* f = NbMainFrame(); f != nullptr && f->IsDisableDeferred())
    static_cast<void>(f->ApplyDeferredDisable());
  if (m_contextHelp) {
    m_contextHelp = FALSE;
    CancelPending();
    return;
  }
  const POINT pt = MousePointToPage(point);
  // Tracking is checked before the tool, because the pointer tool can track an annotation too. For
  // a new shape, EndTracking sets the end points before CommitPending adds it to the page further
  // down.
  if (m_tracked != nullptr) {
    EndTracking(nFlags, point, pt);
  } else if (m_tool == nullptr) {
    if (m_band->IsTracking()) EndBand(point);
    else if (m_moving) EndMove(pt);
    else ClickSelection();
  }
  if (m_tool == nullptr) ShowSelectionHandles();
  m_tracked = nullptr;
  LoadAccelerators();
  // Still set when EndTracking found no usable points and returned before its own Resume.
  if (TestFlags(kSuspendTracking)) static_cast<void>(Resume(kSuspendTracking, FALSE));
  if (m_tool == nullptr) return;
  if (m_pending != nullptr || m_pendingPointer) {
    // An annotation with nothing in it is thrown away, but a text note is kept even when empty,
    // because its text is typed after the release. A remote pointer that is still pending has no
    // annotation, so it fails this test and is cancelled.
    const bool keep = m_pending != nullptr && m_pendingNew &&
                      (!m_pending->IsEmpty() || m_pending->isA() == kCCTEXTANNOTATION);
    if (!keep) {
      CancelPending();
      return;
    }
    CommitPending(FALSE);
  }
  switch (m_tool->kind) {
    case kToolPen:
    case kToolHighlighter: EndStroke(); return;
    case kToolRectangle:
    case kToolEllipse:
    case kToolLine:
      m_drawn = nullptr;
      m_editedAdded = FALSE;
      RefreshLister();
      return;
    default:
      // The text note stays in editing; the remote pointer stops on its own.
      return;
  }
}

void CPageWnd::EndTracking(UINT nFlags, POINT ptClient, POINT pt) {
  static_cast<void>(m_tracked->EndTrack(static_cast<WORD>(nFlags), ptClient, pt));
  POINT first{};
  POINT last{};
  // A nonzero result means there are no end points to apply, so the annotation stays as it was.
  if (m_tracked->GetTrackPoints(&first, &last) != 0) return;
  CObjectManager* om = OmGetObjectManager();
  CMainFrame* f = NbMainFrame();
  if (f != nullptr) f->SetWaitCursor(TRUE);
  if (om != nullptr) {
    auto* cmd = new CCEDITCOMMAND;
    const std::uint32_t a = PackPagePoint(first);
    const std::uint32_t b = PackPagePoint(last);
    // Both ends travel in one command, so the other participants do not see a half-changed shape.
    cmd->SetCommand(24, &a, &b);
    static_cast<void>(om->EditAnnotation(m_tracked, cmd, IsPrivatePane(), 1));
  }
  // The selection's bounds are recomputed from the tracked annotation when it is the sole member.
  if (m_selection->GetCount() == 1 && m_selection->IsMember(m_tracked)) static_cast<void>(m_selection->RecalcBounds(0));
  RedrawAnnotation(m_tracked);
  static_cast<void>(Resume(kSuspendTracking, TRUE));
  RefreshLister();
  if (f != nullptr) f->SetWaitCursor(FALSE);
}

// ---------------------------------------------------------------- double click and the deadline

void CPageWnd::OnLButtonDblClk(UINT nFlags, CPoint point) {
  static_cast<void>(nFlags);
  if (m_page == nullptr) return;
  Activate();
  // This also releases the capture, so the release that ends the double click finds none and
  // OnLButtonUp ignores it.
  CancelPending();
  // An empty note that is still new is dropped. If it is on the page it must be deleted through
  // the object manager; otherwise this window owns it and deletes it directly.
  if (m_editedNote != nullptr && m_editedNote->IsEmpty() && (m_editedNote->GetStateFlags() & kAnnNew) != 0) {
    RemoveCaret();
    if (m_page->IndexOf(m_editedNote) >= 0) {
      if (CObjectManager* om = OmGetObjectManager()) static_cast<void>(om->DeleteAnnotation(m_editedNote, IsPrivatePane(), 0));
    } else {
      delete m_editedNote;
    }
    m_editedNote = nullptr;
    m_editedAdded = FALSE;
  }
  const POINT pt = MousePointToPage(point);
  CObjectManager* om = OmGetObjectManager();
  if (m_tool == nullptr && om != nullptr) {
    if (CCANNOTATION* hit = om->AnnotationAtPoint(IsPrivatePane(), pt)) {
      // A text note's caret goes to the point with the text note's own steps.
      static_cast<void>(BeginEdit(hit));
      return;
    }
  }
  if (CMainFrame* f = NbMainFrame()) f->MoveToolboxTo(this, POINT{point.x + 1, point.y + 1});
}

void CPageWnd::OnTimer(UINT nIDEvent) {
  if (nIDEvent != kDeadlineTimer) return;
  // The timer would repeat, so it is stopped on its first tick.
  static_cast<void>(KillTimer(kDeadlineTimer));
  if ((m_pending == nullptr && !m_pendingPointer) || m_tracked != nullptr) return;
  const bool buttonDown = (GetKeyState(VK_LBUTTON) & 0x8000) != 0 || (GetKeyState(VK_RBUTTON) & 0x8000) != 0 ||
                          (GetKeyState(VK_MBUTTON) & 0x8000) != 0;
  // When the button is still down the annotation goes on growing and keeps its new state; when it
  // is up, the annotation is finished.
  CommitPending(buttonDown ? FALSE : TRUE);
}

// ---------------------------------------------------------------- commit and cancel

void CPageWnd::CommitPending(BOOL bClearInProgress) {
  CObjectManager* om = OmGetObjectManager();
  CCANNOTATION* p = m_pending;
  const bool isNew = m_pendingNew;
  // The members are emptied before any call that might come back here, so the annotation cannot be
  // committed or deleted a second time. From here on the local pointer holds it.
  m_pending = nullptr;
  m_pendingNew = FALSE;
  if (m_pendingPointer) {
    // The remote pointer starts here with its own steps.
    m_pendingPointer = FALSE;
    return;
  }
  if (p == nullptr || !isNew) return;
  const DWORD now = static_cast<DWORD>(GetMessageTime());
  if (p->isA() == kCCTEXTANNOTATION) {
    // The note is not added to the page yet. It stays this window's own, which m_editedAdded as
    // FALSE records.
    m_editedNote = static_cast<CCTEXTANNOTATION*>(p);
    m_editedAdded = FALSE;
  } else {
    // The flush interval starts at the commit, so the first timed flush comes no sooner than a
    // second later.
    m_lastFlush = now;
    if (p->isA() == kCCDRAWANNOTATION) m_drawn = p;
    // Onto the page it was drawn on, which a colleague's page change during
    // the press may have made other than the current one.
    const int added = om != nullptr ? om->AddAnnotationToPage(p, m_page, IsPrivatePane()) : 0;
    // A result of 0 alone is not enough to delete it: the annotation may be on the page all the
    // same, and then the page owns it. Without an object manager the result is also 0.
    if (added == 0 && (m_page == nullptr || m_page->IndexOf(p) < 0)) {
      // The page refused it: the annotation is nobody's but ours.
      if (m_drawn == p) m_drawn = nullptr;
      if (m_tracked == p) m_tracked = nullptr;
      delete p;
      return;
    }
    m_editedAdded = TRUE;
  }
  static_cast<void>(DrawAnnotation(p));
  UpdateScrollBars();
  if (bClearInProgress) static_cast<void>(p->ClearStateFlags(kAnnNew));
}

void CPageWnd::CancelPending() {
  if (m_pending != nullptr && m_pendingNew) {
    if (m_pending->isA() == kCCTEXTANNOTATION) RemoveCaret();
    // Cleared before the delete, since a new shape is tracked through the same pointer.
    if (m_tracked == m_pending) m_tracked = nullptr;
    delete m_pending;
  }
  m_pending = nullptr;
  m_pendingNew = FALSE;
  m_pendingPointer = FALSE;
  EndPress();
}

// ---------------------------------------------------------------- ending edits

void CPageWnd::EndEdits(WORD wFlags) {
  // The page's annotations may no longer exist when it has left its meeting, so the pointers are
  // dropped without being followed. The steps below then find nothing to do for them.
  if (m_page == nullptr || !PageIsInItsMeeting()) {
    static_cast<void>(m_selection->RemoveAllMembers());
    m_drawn = nullptr;
    m_editedNote = nullptr;
    m_editedAdded = FALSE;
    m_awaited = nullptr;
    RemoveCaret();
  }
  if ((wFlags & 1) != 0 && m_selection->GetCount() != 0) ClearSelection();
  if ((wFlags & 2) != 0) CancelPending();
  m_awaited = nullptr;
  if (m_drawn != nullptr) {
    static_cast<void>(m_drawn->ClearStateFlags(kStrokeEditingFlags));
    m_drawn = nullptr;
  }
  if (m_editedNote != nullptr) {
    // A note with text leaves editing; an empty one is dropped.
    RemoveCaret();
    // A note missing from its page's list belongs to this window and is deleted. One that is on
    // the page belongs to the page and merely loses its editing flags.
    if (m_editedNote->GetPage() == nullptr || m_editedNote->GetPage()->IndexOf(m_editedNote) < 0) delete m_editedNote;
    else static_cast<void>(m_editedNote->ClearStateFlags(kAnnTextEditing | kAnnNew));
    m_editedNote = nullptr;
  }
  m_editedAdded = FALSE;
}

void CPageWnd::ForgetPage(const CCPAGE* pPage) {
  if (pPage == nullptr || pPage != m_page) return;
  // Called before the page frees its annotations, so they are still there
  // to be let go of, but nothing may point at them afterwards.
  static_cast<void>(m_selection->RemoveAllMembers());
  m_hit = nullptr;
  m_tracked = nullptr;
  m_drawn = nullptr;
  m_awaited = nullptr;
  m_moving = FALSE;
  m_selFlags = 0;
  m_grab = POINT{};
  // Tested before FreeOwnAnnotations, which clears both pointers that show whether a caret may be
  // up.
  if ((m_pending != nullptr && m_pendingNew && m_pending->isA() == kCCTEXTANNOTATION) || m_editedNote != nullptr)
    RemoveCaret();
  // Must run while m_page is still set, since it compares the edited note's page with it.
  FreeOwnAnnotations();
  m_pendingPointer = FALSE;
  m_page = nullptr;
}

void CPageWnd::FreeOwnAnnotations() {
  // A pending annotation has not been added to a page, so deleting it cannot leave a stale entry
  // in a page's list.
  if (m_pending != nullptr && m_pendingNew) delete m_pending;
  m_pending = nullptr;
  m_pendingNew = FALSE;
  if (m_editedNote != nullptr) {
    // A note not yet on the page is ours; one on it goes with the page.
    const CCPAGE* home = m_editedNote->GetPage();
    // The note is deleted when it has no page, or names this page without being in its list. A
    // note that names another page is left alone.
    if (home == nullptr || (home == m_page && m_page->IndexOf(m_editedNote) < 0)) delete m_editedNote;
    m_editedNote = nullptr;
  }
  m_editedAdded = FALSE;
}

BOOL CPageWnd::PageIsInItsMeeting() const {
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr || m_page == nullptr) return FALSE;
  return om->PageIndex(m_page, IsPrivatePane()) != -1 ? TRUE : FALSE;
}

int CPageWnd::BeginEdit(CCANNOTATION* p) {
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr || p == nullptr) return -1;
  // An annotation has to be selected before it can be edited. A failed selection gives the same -1
  // as a missing manager or annotation, while 0 means that editing has begun.
  if (!p->IsSelected() && om->SelectAnnotation(p, IsPrivatePane(), 1) != 0) return -1;
  const int result = om->BeginAnnotationEdit(p, IsPrivatePane());
  // While this is set, OnKeyDown leaves the keys to the note.
  if (result == 0 && p->isA() == kCCTEXTANNOTATION) m_editedNote = static_cast<CCTEXTANNOTATION*>(p);
  return result;
}

// ---------------------------------------------------------------- keys

void CPageWnd::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  static_cast<void>(nRepCnt);
  static_cast<void>(nFlags);
  if (m_page == nullptr) return;
  // This comes before the button test below, because the button is normally down while tracking.
  // 0x44 differs from the 0x40 sent by OnKeyUp in the MK_SHIFT bit. A key brings no mouse
  // position, so the points are zero.
  if (nChar == VK_SHIFT && m_tracked != nullptr) static_cast<void>(m_tracked->TrackTo(0x44, POINT{}, POINT{}));
  // While the button is held, the other keys are ignored, so Delete cannot remove an annotation in
  // the middle of a drag.
  if (::GetCapture() == m_hWnd && (GetKeyState(VK_LBUTTON) & 0x8000) != 0) return;
  // The low bit is the toggle. With Scroll Lock on, the arrows scroll the page even while a note
  // is being edited.
  const bool scrollLock = (GetKeyState(VK_SCROLL) & 0x0001) != 0;
  const bool arrow = nChar == VK_LEFT || nChar == VK_RIGHT || nChar == VK_UP || nChar == VK_DOWN;
  // The text note takes the keys it names while it is edited.
  if (m_editedNote != nullptr && !(scrollLock && arrow)) return;
  switch (nChar) {
    case VK_ESCAPE: EndEdits(3); return;
    case VK_RETURN:
      if (m_selection->GetCount() == 1) static_cast<void>(BeginEdit(m_selection->GetFirstMember()));
      return;
    case VK_TAB: SelectNeighbour(ShiftDown()); return;
    case VK_DELETE:
    case VK_BACK:
      if (m_selection->GetCount() != 0) static_cast<void>(DeleteSelection(1));
      return;
    case VK_HOME:
      if (ControlDown()) PageCommand(kCmdFirstPage);
      else ScrollKeys(SB_TOP, SB_TOP);
      return;
    case VK_END:
      if (ControlDown()) PageCommand(kCmdLastPage);
      else ScrollKeys(SB_BOTTOM, SB_BOTTOM);
      return;
    case VK_PRIOR: ScrollKey(SB_VERT, SB_PAGEUP); return;
    case VK_NEXT: ScrollKey(SB_VERT, SB_PAGEDOWN); return;
    // The vertical codes serve the horizontal bar too, since SB_LINEUP and SB_PAGEUP have the same
    // values as SB_LINELEFT and SB_PAGELEFT.
    case VK_LEFT: ScrollKey(SB_HORZ, ControlDown() ? SB_PAGEUP : SB_LINEUP); return;
    case VK_RIGHT: ScrollKey(SB_HORZ, ControlDown() ? SB_PAGEDOWN : SB_LINEDOWN); return;
    case VK_UP: ScrollKey(SB_VERT, ControlDown() ? SB_PAGEUP : SB_LINEUP); return;
    case VK_DOWN: ScrollKey(SB_VERT, ControlDown() ? SB_PAGEDOWN : SB_LINEDOWN); return;
    default: return;
  }
}

void CPageWnd::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  static_cast<void>(nRepCnt);
  static_cast<void>(nFlags);
  if (m_page != nullptr && nChar == VK_SHIFT && m_tracked != nullptr)
    static_cast<void>(m_tracked->TrackTo(0x40, POINT{}, POINT{}));
}

void CPageWnd::PageCommand(UINT nCommand) {
  if (CMainFrame* f = NbMainFrame()) static_cast<void>(f->SendMessage(WM_COMMAND, nCommand, MAKELONG(0, 1)));
}

void CPageWnd::ScrollKey(int nBar, UINT nCode) {
  // A bar that is not shown has nowhere to scroll to, so its keys do nothing.
  if (!Axis(nBar).IsShown()) return;
  // Sent as an ordinary scroll message, so keys and scroll bars go through the same handler.
  static_cast<void>(SendMessage(nBar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, nCode, 0));
}

void CPageWnd::ScrollKeys(UINT nVertCode, UINT nHorzCode) {
  ScrollKey(SB_VERT, nVertCode);
  ScrollKey(SB_HORZ, nHorzCode);
}

// ---------------------------------------------------------------- focus

void CPageWnd::OnGainFocus() {
  // The edited note's caret comes back with the text note's own steps.
  if (!TestFlags(static_cast<WORD>(-1))) ShowSelectionHandles();
}

void CPageWnd::OnLoseFocus() {
  // Losing the focus during a press counts as a release at the current cursor position, so the
  // stroke or drag is finished and the mouse is freed. GetCursorPos gives screen coordinates,
  // hence the conversion.
  if (::GetCapture() == m_hWnd && (GetKeyState(VK_LBUTTON) & 0x8000) != 0) {
    POINT pt{};
    GetCursorPos(&pt);
    static_cast<void>(::ScreenToClient(m_hWnd, &pt));
    OnLButtonUp(0, CPoint(pt));
  }
  RemoveCaret();
  // Comes after the simulated release, because OnLButtonUp may show the handles again.
  HideSelectionHandles();
}

// ---------------------------------------------------------------- what the window is doing

BOOL CPageWnd::IsEditing() const {
  if (m_editedNote != nullptr || m_pointerActive) return TRUE;
  // A drawn stroke counts as editing just while it has one of its editing flags, which EndStroke
  // and EndEdits clear.
  return m_drawn != nullptr && (m_drawn->GetStateFlags() & kStrokeEditingFlags) != 0 ? TRUE : FALSE;
}

BOOL CPageWnd::IsInputPending() const {
  // True for input that is not on the page yet: an edited note that has not been added, or a new
  // annotation waiting for its commit.
  return (m_editedNote != nullptr && !m_editedAdded) || (m_pending != nullptr && m_pendingNew) ? TRUE : FALSE;
}

BOOL CPageWnd::IsDragging() const {
  // The capture is required as well, so state left over from a press that has ended does not count
  // as a drag.
  return ::GetCapture() == m_hWnd && (m_tracked != nullptr || m_moving || m_band->IsTracking()) ? TRUE : FALSE;
}
