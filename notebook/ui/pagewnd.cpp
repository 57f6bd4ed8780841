/*
 * Shows one notebook page in a pane and keeps a bitmap of the client area in step with it. Redraws
 * borrow the bitmap through GetOffscreenDC, draw the annotations with the window origin moved to
 * the page's scroll origin, and give it back through ReleaseOffscreenDC, after which OnPaint
 * copies it to the screen. Bits in m_backState guard the bitmap: work refused while it is lent is
 * noted there and carried out by UnlockBacking. Bits in m_suspend pause drawing, m_refreshDeferred
 * notes that a refresh is owed, and Resume pays it. The windows register per task, so lower layers
 * reach them through a seam object.
 */
#include "notebook/ui/pagewnd.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/afx/afxexcept.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "notebook/base/rubband.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/multiann.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"

// The scroll messages are mapped with ON_MESSAGE because their handlers return the distance
// scrolled, which the void handlers of ON_WM_HSCROLL and ON_WM_VSCROLL could not do.
BEGIN_MESSAGE_MAP(CPageWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_SHOWWINDOW()
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_MESSAGE(WM_HSCROLL, OnHScrollMessage)
  ON_MESSAGE(WM_VSCROLL, OnVScrollMessage)
  ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivateMessage)
  ON_WM_SETCURSOR()
  // editing messages
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_TIMER()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

namespace {

constexpr int kLineStep = 10;  // pixels of one line step of either bar
constexpr UINT kTextCannotCreatePage = 713;
constexpr UINT kTextMonochromeBacking = 754;
constexpr UINT kTextCannotCreateWindow = 966;
constexpr UINT kTextPrivateName = 542;
constexpr UINT kTextPublicName = 543;
constexpr UINT kHandlerPriority = 10;
constexpr int kReadingMode = 2;  // the object manager's local-only page access

// The task's page windows, and what they offer the layers below.
class PageWindowSeam : public COmPageWindows {
 public:
  HWND GetPublicPageWindow() override {
    CPageWnd* w = NbPageWindow(0);
    return w != nullptr ? w->m_hWnd : nullptr;
  }
  // The pane is found by its handle, so a call for some other window draws nothing. The test for a
  // null m_hWnd keeps a null hwnd from matching a pane that has not been created yet.
  void DrawPageRect(HWND hwnd, const RECT* prc, BOOL bErase, HDC hdc) override {
    for (int pane : {0, 1}) {
      CPageWnd* w = NbPageWindow(pane);
      if (w != nullptr && w->m_hWnd != nullptr && w->m_hWnd == hwnd) w->DrawPageRect(prc, bErase, hdc);
    }
  }
  void PageDestroyed(CCPAGE* pPage) override {
    for (int pane : {0, 1}) {
      if (CPageWnd* w = NbPageWindow(pane)) w->ForgetPage(pPage);
    }
  }
};

// The pane pointers are not owned: the constructor fills a slot and the destructor empties it. The
// seam lives here rather than in a window, so it stays valid whichever pane is destroyed first.
struct PageWindowsState {
  CPageWnd* panes[2] = {nullptr, nullptr};
  PageWindowSeam seam;
  COmPageWindows* previous = nullptr;
};

PageWindowsState& pageWindows() { return kernel::TaskState<PageWindowsState>(); }

// Called with a window to claim a slot and with null to empty it.
void registerPane(int nPane, CPageWnd* w) {
  PageWindowsState& st = pageWindows();
  // Taken before the slot is filled, so it is true for the first window and false for the second.
  // Installing the seam twice would make it its own predecessor in st.previous.
  const bool none = st.panes[0] == nullptr && st.panes[1] == nullptr;
  // The first window of a pane is the pane's; a later one stays unknown.
  if ((nPane == 0 || nPane == 1) && (w == nullptr || st.panes[nPane] == nullptr)) st.panes[nPane] = w;
  if (none && w != nullptr) st.previous = OmSetPageWindows(&st.seam);
  // The predecessor comes back when both slots are empty, and then only if our seam is still the
  // installed one; an object installed later by someone else is left in place.
  if (w == nullptr && st.panes[0] == nullptr && st.panes[1] == nullptr && OmGetPageWindows() == &st.seam)
    static_cast<void>(OmSetPageWindows(std::exchange(st.previous, nullptr)));
}

bool RegisterPageClass() {
  WNDCLASS wc{};
  // Both panes share one window class, so for the second pane the class is found here and counts
  // as success.
  if (GetClassInfo(AfxGetInstanceHandle(), kPageWindowClass, &wc)) return true;
  wc = WNDCLASS{};
  // Without CS_DBLCLKS Windows would send a second button press instead of WM_LBUTTONDBLCLK.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &CWnd::AfxWndProc;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = nullptr;  // the window sets the cursor itself on every move
  wc.lpszClassName = kPageWindowClass;
  return RegisterClass(&wc) != 0;
}

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Both comparisons are strict, so rectangles that merely share an edge do not meet: with a.right =
// 10 and b.left = 10 the test is 10 < 10. An empty rectangle meets nothing.
bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Gives a proper rectangle only for two that meet; otherwise the edges come out crossed or equal,
// so call Meets first.
RECT Overlap(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty rectangle is skipped rather than merged. Otherwise a cleared m_shownExtent of {0,0,0,0}
// joined with {100,50,400,300} would stretch back to the page's corner.
RECT Union(const RECT& a, const RECT& b) {
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The page's annotations in drawing order, read without moving the page's
// current annotation (drawing code may walk the page itself).
std::vector<CCANNOTATION*> Annotations(CCPAGE* page) {
  // A snapshot of borrowed pointers: it must not be kept beyond the drawing at hand, as the page
  // goes on owning the annotations.
  std::vector<CCANNOTATION*> out;
  if (page == nullptr) return out;
  CCANNOTATION* current = page->GetCurrentAnnotation();
  for (CCANNOTATION* a = page->GetFirstAnnotation(); a != nullptr; a = page->GetNextAnnotation()) out.push_back(a);
  if (current != nullptr) static_cast<void>(page->SetCurrentAnnotation(current));
  return out;
}

// A placeholder holds a position and has nothing to draw.
bool Drawable(const CCANNOTATION* a) { return a->isA() != kCCANNOTATION; }

// An annotation wholly inside the rectangle is drawn with no clip rectangle; one that sticks out
// gets rc as its clip. The result is that of Draw, where -1 makes the callers stop.
int DrawClipped(CCANNOTATION* a, HDC hdc, const RECT& rc) {
  return a->Draw(hdc, Inside(*a->GetBounds(), rc) ? nullptr : &rc);
}

}  // namespace

CPageWnd* NbPageWindow(int nPane) {
  if (nPane != 0 && nPane != 1) return nullptr;
  return pageWindows().panes[nPane];
}

// ---------------------------------------------------------------- construction

CPageWnd::CPageWnd(int nPane)
    : m_pane(nPane), m_band(std::make_unique<CRubberBand>(1, 0)), m_selection(std::make_unique<CCMULTIANNOTATION>()) {
  // Each axis knows the other, so UpdateScrollBars can hand the values of both directions to one
  // of them.
  m_horz.SetOther(&m_vert);
  m_vert.SetOther(&m_horz);
  // The memory handlers are static functions and get their window back from this data word. The
  // destructor passes the same function and value to take them out again.
  const auto data = reinterpret_cast<std::uintptr_t>(this);
  m_handlersAdded = MmAddHandler(kHandlerPriority, &OnEmergencyEvent, data, MmEmergencyHandlers()) &&
                    MmAddHandler(kHandlerPriority, &OnReleaseEvent, data, MmReleaseHandlers());
  registerPane(m_pane, this);
}

CPageWnd::~CPageWnd() {
  const auto data = reinterpret_cast<std::uintptr_t>(this);
  if (m_handlersAdded) {
    static_cast<void>(MmRemoveHandler(MmEmergencyHandlers(), &OnEmergencyEvent, data));
    static_cast<void>(MmRemoveHandler(MmReleaseHandlers(), &OnReleaseEvent, data));
  }
  // A later window of the same pane was never registered, so its end must not empty the slot of
  // the first one.
  if (NbPageWindow(m_pane) == this) registerPane(m_pane, nullptr);
  if (m_selection) static_cast<void>(m_selection->RemoveAllMembers());
  FreeOwnAnnotations();
  if (m_page != nullptr && m_page->m_window == m_hWnd) m_page->m_window = nullptr;
  DeleteBacking();
}

BOOL CPageWnd::Create(CWnd* pParent, UINT nId, DWORD dwStyle) {
  if (!RegisterPageClass()) return FALSE;
  const RECT r{0, 0, 10, 10};
  if (!CWnd::Create(kPageWindowClass, "", dwStyle | WS_HSCROLL | WS_VSCROLL, r, pParent, nId)) return FALSE;
  RECT w{};
  GetWindowRect(&w);
  m_cxClient = w.right - w.left;
  m_cyClient = w.bottom - w.top;
  return TRUE;
}

// The suspend bits are taken from the creation style before the bitmap is made, so a window
// created hidden or minimised starts out paused. The base class gets its turn last, when the axes
// and the bitmap are set up.
int CPageWnd::OnCreate(CREATESTRUCT* pcs) {
  try {
    if ((pcs->style & WS_MINIMIZE) != 0) static_cast<void>(Suspend(kSuspendMinimized));
    if ((pcs->style & WS_VISIBLE) == 0) static_cast<void>(Suspend(kSuspendHidden));
    m_horz.Init(m_hWnd, SB_HORZ, kLineStep, &m_vert);
    m_vert.Init(m_hWnd, SB_VERT, kLineStep, &m_horz);
    m_tool = nullptr;
    m_caretShown = FALSE;
    m_drawn = nullptr;
    m_editedNote = nullptr;
    m_editedAdded = FALSE;
    static_cast<void>(m_selection->SelectMembers());
    if (UsesBacking()) EnableBacking(FALSE);
    else DisableBacking();
  } catch (const CException&) {
    AppFatalError(2, static_cast<int>(kTextCannotCreateWindow), "vxchild", __LINE__);
  }
  return CWnd::OnCreate(pcs);
}

// The bitmap and direct video exclude each other. The frame's setting counts when there is a
// frame; before that, the ini file is asked, where a missing entry reads as 0 and so turns the
// bitmap on.
BOOL CPageWnd::UsesBacking() const {
  if (CMainFrame* frame = NbMainFrame()) return frame->DirectVideo() == 0;
  return GetPrivateProfileInt(kMdUserSection, "DirectVideoDisplay", 0, kMdIniFile) == 0;
}

// ---------------------------------------------------------------- memory handlers

int CPageWnd::OnReleaseEvent(UINT, std::uintptr_t dwData, int nEvent) {
  auto* w = reinterpret_cast<CPageWnd*>(dwData);
  // Event 5 gives the bitmap up, event 0 asks for it again. The request is made for later, so the
  // bitmap comes back at the next LockBacking that finds room. HasBacking counts a pending request
  // too, so repeated events change nothing.
  if (nEvent == 5) w->DisableBacking();
  else if (nEvent == 0 && !w->HasBacking()) w->EnableBacking(TRUE);
  return 0;
}

int CPageWnd::OnEmergencyEvent(UINT, std::uintptr_t dwData, int) {
  // Memory for the emergency save; a bitmap held by a DC cannot go.
  auto* w = reinterpret_cast<CPageWnd*>(dwData);
  if ((w->m_backState & kBackInUse) == 0) w->DeleteBacking();
  return 0;
}

// ---------------------------------------------------------------- the page shown

void CPageWnd::ShowPage(BOOL bFromManager) {
  // Leaves before the page is touched: while a suspend bit is set the pane goes on holding its
  // former page.
  if (TestFlags(0xFFFF)) {
    m_refreshDeferred = TRUE;
    return;
  }
  // Edits end while m_page still names the page they belong to, before the pointer changes.
  EndEdits(3);
  CObjectManager* om = OmGetObjectManager();
  CCPAGE* page = bFromManager && om != nullptr ? om->GetCurrentPage(0, kReadingMode, m_pane == 1) : nullptr;
  // The old page's back pointer is cleared only if it still names this window; another window may
  // have taken the page over by now.
  if (m_page != nullptr && m_page != page && m_page->m_window == m_hWnd) m_page->m_window = nullptr;
  m_page = page;
  if (m_page != nullptr) m_page->m_window = m_hWnd;
  // The palette is rebuilt between the page change and the redraw, because the drawing selects
  // NotebookPalette.
  if (CMainFrame* frame = NbMainFrame()) frame->RebuildPagePalette();
  RedrawAll();
}

// Unlike ShowPage this changes the page even while suspended, and it neither ends edits nor
// rebuilds the palette. RedrawAll then defers only the drawing.
void CPageWnd::SetPage(CCPAGE* pPage) {
  if (m_page != nullptr && m_page != pPage && m_page->m_window == m_hWnd) m_page->m_window = nullptr;
  m_page = pPage;
  if (m_page != nullptr) m_page->m_window = m_hWnd;
  RedrawAll();
}

void CPageWnd::Activate() {
  // SendMessage returns after the parent has handled the message, so the pane switch is done when
  // Activate returns.
  if (HWND parent = ::GetParent(m_hWnd)) static_cast<void>(::SendMessage(parent, kActivatePaneMessage, m_pane, 0));
}

// The public pane first tries to adopt the meeting's current page. Failing that, and for the
// private pane, a new page is added to the meeting.
int CPageWnd::EnsurePage() {
  if (m_page != nullptr) return 0;
  CObjectManager* om = OmGetObjectManager();
  if (om == nullptr) return -1;
  if (m_pane == 0) {
    if (CCPAGE* page = om->GetCurrentPage(0, kReadingMode, FALSE)) {
      m_page = page;
      m_page->m_window = m_hWnd;
      return 0;
    }
  }
  CCOBJECTID* publicId = nullptr;
  CMainFrame* frame = NbMainFrame();
  // With linked pages a private page is added together with the id of the current public page, so
  // a public page has to exist first and is made here if there is none.
  if (m_pane == 1 && frame != nullptr && (frame->ModeFlags() & kModeLinkedPages) != 0) {
    if (om->CurrentPage(FALSE) == nullptr) {
      auto pub = std::make_unique<CCPAGE>();
      // A nonzero answer means that the meeting has taken the page over. On 0 the unique_ptr keeps
      // it and deletes it at the end of the block.
      if (om->AddPage(pub.get(), FALSE, nullptr, -1) != 0) static_cast<void>(pub.release());
    }
    // Whether the add worked is judged by asking for the current page again, as publicId is read
    // from that page below.
    if (om->CurrentPage(FALSE) == nullptr) {
      static_cast<void>(AppMessageBoxWnd(this, kTextCannotCreatePage, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION,
                                         AppStringArg(kTextPublicName)));
      return -1;
    }
    publicId = om->CurrentPageId(FALSE);
  }
  auto page = std::make_unique<CCPAGE>();
  page->m_window = m_hWnd;
  m_page = page.get();
  if (om->AddPage(page.get(), m_pane == 1, publicId, -1) == 0) {
    // Cleared before the message box, which lets other messages run, and before the unique_ptr
    // deletes the page on return; m_page would otherwise point at freed memory.
    m_page = nullptr;
    static_cast<void>(AppMessageBoxWnd(this, kTextCannotCreatePage, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION,
                                       AppStringArg(m_pane == 1 ? kTextPrivateName : kTextPublicName)));
    return -1;
  }
  static_cast<void>(page.release());  // the meeting's now
  return 0;
}

// ---------------------------------------------------------------- coordinates

POINT CPageWnd::ScrollOrigin() const { return m_page != nullptr ? m_page->GetViewOrigin() : POINT{0, 0}; }

// With a scroll origin of (0,200), the client point (12,10) is the page point (12,210).
// PagePointToClient subtracts the same origin.
POINT CPageWnd::ClientPointToPage(POINT pt) const {
  const POINT o = ScrollOrigin();
  return POINT{pt.x + o.x, pt.y + o.y};
}

RECT CPageWnd::ClientRectToPage(const RECT& r) const {
  const POINT o = ScrollOrigin();
  return Offset(r, o.x, o.y);
}

POINT CPageWnd::PagePointToClient(POINT pt) const {
  const POINT o = ScrollOrigin();
  return POINT{pt.x - o.x, pt.y - o.y};
}

RECT CPageWnd::PageRectToClient(const RECT& r) const {
  const POINT o = ScrollOrigin();
  return Offset(r, -o.x, -o.y);
}

// ---------------------------------------------------------------- the backing bitmap

BOOL CPageWnd::BackingFits() const {
  int planes = 1;
  if (m_hWnd != nullptr) {
    CClientDC dc(m_hWnd);
    if (dc.GetSafeHdc() != nullptr) planes = std::max(1, GetDeviceCaps(dc.GetSafeHdc(), PLANES));
  }
  // Computed in 64 bits so that large windows do not overflow. For a client area of 639 by 479 and
  // one plane: 640 * 480 * 2 / 8 * 2 = 153600 bytes must be free.
  const std::uint64_t estimate = std::uint64_t(m_cxClient + 1) * std::uint64_t(m_cyClient + 1) *
                                 std::uint64_t(planes + 1) / 8 * 2;
  return estimate < MmGetFreeSpace(nullptr) ? TRUE : FALSE;
}

// Takes the one permitted loan of the bitmap; TRUE obliges the caller to call UnlockBacking. A
// bitmap whose creation was put off is made here first.
BOOL CPageWnd::LockBacking() {
  if ((m_backState & kBackEnablePending) != 0) {
    if (!BackingFits()) return FALSE;
    m_backState &= static_cast<BYTE>(~kBackEnablePending);
    // This runs before kBackInUse is set: CreateBacking refuses to work on a lent bitmap, and the
    // drawing it starts borrows and returns the bitmap itself.
    EnableBacking(FALSE);
  }
  if ((m_backState & kBackInUse) != 0) return FALSE;
  m_backState |= kBackInUse;
  return TRUE;
}

void CPageWnd::UnlockBacking() {
  // The loan ends before the noted work starts, since RedrawAll and OnSize need the bitmap
  // themselves. Each request bit is likewise cleared before its work, so that a new refusal can
  // set it again.
  m_backState &= static_cast<BYTE>(~kBackInUse);
  if ((m_backState & kBackReleasePending) != 0) {
    m_backState &= static_cast<BYTE>(~kBackReleasePending);
    DeleteBacking();
  }
  if ((m_backState & kBackRedrawPending) != 0) {
    m_backState &= static_cast<BYTE>(~kBackRedrawPending);
    RedrawAll();
  }
  if ((m_backState & kBackResizePending) != 0) {
    m_backState &= static_cast<BYTE>(~kBackResizePending);
    // The size is read afresh instead of being remembered, so several resizes refused during one
    // loan end in a single one to the current size.
    RECT r{};
    GetClientRect(&r);
    OnSize(SIZE_RESTORED, r.right, r.bottom);
  }
}

void CPageWnd::DeleteBacking() {
  if (m_backing != nullptr) static_cast<void>(DeleteObject(std::exchange(m_backing, nullptr)));
}

// Does nothing under direct video. A pending release is cancelled first, or the next UnlockBacking
// would delete the bitmap just asked for.
void CPageWnd::EnableBacking(BOOL bLater) {
  if (!UsesBacking()) return;
  m_backState &= static_cast<BYTE>(~kBackReleasePending);
  if (bLater) {
    m_backState |= kBackEnablePending;
    return;
  }
  m_backState |= kBackEnabled;
  RECT r{};
  if (m_hWnd != nullptr) GetClientRect(&r);
  m_cxClient = r.right;
  m_cyClient = r.bottom;
  // At least one pixel each way, as a window with an empty client area still needs a bitmap that
  // can be selected into a DC.
  static_cast<void>(CreateBacking(std::max(1, m_cxClient), std::max(1, m_cyClient)));
}

// A lent bitmap is still selected in a DC and cannot be deleted, so the deletion is left to
// UnlockBacking. The enabled bits go at once either way, and from then on drawing goes straight to
// the screen.
void CPageWnd::DisableBacking() {
  if (HasBacking()) {
    if ((m_backState & kBackInUse) == 0) {
      DeleteBacking();
      m_backState &= static_cast<BYTE>(~kBackReleasePending);
    } else {
      m_backState |= kBackReleasePending;
    }
  }
  m_backState &= static_cast<BYTE>(~(kBackEnabled | kBackEnablePending));
}

// TRUE without backing, as there is nothing to make. FALSE means either that the bitmap is lent,
// which OnSize tells by kBackInUse, or that no bitmap could be had.
BOOL CPageWnd::CreateBacking(int cx, int cy) {
  if (!HasBacking()) return TRUE;
  if ((m_backState & kBackInUse) != 0) return FALSE;
  // The last attempt ended with a monochrome bitmap or none. Dropping what is left makes
  // ResizeBacking draw everything anew instead of copying a black and white image.
  if (m_backFailed) {
    m_backFailed = FALSE;
    DeleteBacking();
  }
  HBITMAP hbm = nullptr;
  {
    CClientDC dc(m_hWnd);
    const auto make = [&] { return CreateCompatibleBitmap(dc.GetSafeHdc(), cx, cy); };
    hbm = make();
    if (hbm == nullptr) {
      // Memory is sought in order of cost: first others are asked to release some, then the window
      // gives up its old bitmap. After the second step there is no image to copy, so the whole
      // area is drawn again.
      MmReleaseMemory(2);
      hbm = make();
    }
    if (hbm == nullptr) {
      DeleteBacking();
      hbm = make();
    }
  }
  if (hbm == nullptr) {
    // Set before the fallback is tried, so a later OnSize tries for a colour bitmap again even at
    // an unchanged size.
    m_backFailed = TRUE;
    // A fresh memory DC holds a monochrome bitmap, so its compatible
    // bitmaps are monochrome: an eighth of a byte per pixel.
    CMemDC mem;
    if (!MmRetry([&] { return mem.CreateCompatibleDC(nullptr); })) return FALSE;
    hbm = CreateCompatibleBitmap(mem.GetSafeHdc(), cx, cy);
    if (hbm == nullptr) return FALSE;
    static_cast<void>(AppMessageBoxWnd(this, kTextMonochromeBacking, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION));
  }
  return ResizeBacking(hbm, cx, cy);
}

// Takes ownership of hbm: it becomes m_backing or is deleted. Three outcomes follow: a window that
// does not grow copies the old image, one that grows at origin (0,0) also draws the new strips,
// and the rest are drawn completely.
BOOL CPageWnd::ResizeBacking(HBITMAP hbm, int cx, int cy) {
  CMemDC mem;
  if (!MmRetry([&] { return mem.CreateCompatibleDC(nullptr); })) {
    static_cast<void>(DeleteObject(hbm));
    return FALSE;
  }
  // OnSize stores the new size after CreateBacking has returned, so these are still the old
  // measures. EnableBacking stores it before, in which case old and new are equal and nothing
  // counts as growth.
  const int cxOld = m_cxClient;
  const int cyOld = m_cyClient;
  const bool hadOld = m_backing != nullptr;
  const bool grows = hadOld && (cx > cxOld || cy > cyOld);
  const bool whiten = grows || !hadOld;
  {
    CSelectedObject selected(mem.GetSafeHdc(), hbm);
    if (whiten) static_cast<void>(PatBlt(mem.GetSafeHdc(), 0, 0, cx, cy, WHITENESS));
    POINT o = ScrollOrigin();
    const bool originZero = o.x == 0 && o.y == 0;
    if (m_page != nullptr) {
      // Done before the origin may move, so the area on show up to now is part of the extent that
      // limits the move.
      m_shownExtent = Union(m_shownExtent, RECT{o.x, o.y, o.x + cxOld, o.y + cyOld});
      if (whiten && !originZero) {
        // The larger window must not reach past what was shown.
        if (m_shownExtent.right < o.x + cx) o.x = std::max(0, static_cast<int>(m_shownExtent.right) - cx);
        if (m_shownExtent.bottom < o.y + cy) o.y = std::max(0, static_cast<int>(m_shownExtent.bottom) - cy);
        m_page->SetViewOrigin(o);
      }
    } else {
      m_shownExtent = RECT{};
    }
    // originZero was taken before the origin could move. When a scrolled window grows, its old
    // pixels may no longer lie at the right place, so they are not copied.
    const bool copyOld = hadOld && (originZero || !whiten);
    if (copyOld) {
      CMemDC old;
      if (!old.CreateCompatibleDC(nullptr)) AppFatalError(2, kAppPromptInternal, "vxcutil", __LINE__);
      CSelectedObject oldSelected(old.GetSafeHdc(), m_backing);
      if (!oldSelected.IsSelected()) AppFatalError(2, kAppPromptInternal, "vxcutil", __LINE__);
      static_cast<void>(BitBlt(mem.GetSafeHdc(), 0, 0, cx, cy, old.GetSafeHdc(), 0, 0, SRCCOPY));
    }
    // The old bitmap can be deleted here because the inner block has ended and its DC has let go
    // of it.
    DeleteBacking();
    m_backing = hbm;
    if (hadOld && !whiten) return TRUE;
    // The new bitmap is taken out of this DC before the strips are drawn, since GDI allows a
    // bitmap in one DC at a time and DrawPageRect selects it into another. From 300 by 200 to 400
    // by 250, the strips are x 300 to 400 over the full height and y 200 to 250 over the full
    // width.
    if (hadOld && originZero) {
      // The old image stays; only the uncovered strips are new.
      selected.Restore();
      if (cx > cxOld) {
        const RECT right{cxOld, 0, cx, cy};
        DrawPageRect(&right, FALSE, nullptr);
      }
      if (cy > cyOld) {
        const RECT below{0, cyOld, cx, cy};
        DrawPageRect(&below, FALSE, nullptr);
      }
      return TRUE;
    }
  }
  // Reached after the block above has released the new bitmap, so DrawPageRect can borrow it.
  const RECT all{0, 0, cx, cy};
  DrawPageRect(&all, FALSE, nullptr);
  return TRUE;
}

// A DC that is returned must go back through ReleaseOffscreenDC, as the bitmap stays locked until
// then. Callers undo their own selections and saved states first.
HDC CPageWnd::GetOffscreenDC(BYTE bRequest) {
  if (!HasBacking() || !LockBacking()) {
    // The bits are left for the UnlockBacking that ends the present loan. Passing 0 asks without
    // leaving a request.
    m_backState |= bRequest;
    return nullptr;
  }
  HDC mem = MmRetry([] { return CreateCompatibleDC(nullptr); });
  if (mem == nullptr) AppFatalError(2, kAppPromptMemory, "vxcutil", __LINE__);
  HGDIOBJ held = m_backing != nullptr ? SelectObject(mem, m_backing) : nullptr;
  // Either there is no bitmap or it could not be selected. The lock is undone here because the
  // caller gets null and will release nothing.
  if (held == nullptr) {
    static_cast<void>(DeleteDC(mem));
    UnlockBacking();
    return nullptr;
  }
  m_heldBitmap = static_cast<HBITMAP>(held);
  return mem;
}

void CPageWnd::ReleaseOffscreenDC(HDC hdc) {
  if ((m_backState & kBackInUse) == 0 || hdc == nullptr) return;  // nothing was lent
  // The bitmap is deselected before UnlockBacking, which may delete it or select it into a new DC
  // at once.
  static_cast<void>(SelectObject(hdc, std::exchange(m_heldBitmap, nullptr)));
  static_cast<void>(DeleteDC(hdc));
  UnlockBacking();
}

// ---------------------------------------------------------------- drawing

HPALETTE CPageWnd::NotebookPalette() const {
  CMainFrame* frame = NbMainFrame();
  return frame != nullptr ? frame->NotebookPalette() : nullptr;
}

BOOL CPageWnd::DrawAnnotationsIn(HDC hdc, const RECT& rcPage, const CCANNOTATION* pFrom) {
  bool started = pFrom == nullptr;
  for (CCANNOTATION* a : Annotations(m_page)) {
    if (!started) {
      // pFrom itself is left out; drawing starts with its successor. If pFrom is not on the page,
      // nothing is drawn.
      started = a == pFrom;
      continue;
    }
    if (!Drawable(a) || !Meets(*a->GetBounds(), rcPage)) continue;
    if (DrawClipped(a, hdc, rcPage) == -1) return FALSE;
  }
  return TRUE;
}

void CPageWnd::DrawPageRect(const RECT* prcClient, BOOL bErase, HDC hdc) {
  if (!HasBacking() || prcClient == nullptr) return;
  HDC dc = hdc;
  // A DC passed in stays the caller's, while one borrowed here is returned at the end. When the
  // loan is refused, the request bit has the whole page drawn later, which covers this rectangle
  // too.
  if (dc == nullptr) dc = GetOffscreenDC(kBackRedrawPending);
  if (dc == nullptr) return;
  {
    CSavedDC saved(dc);
    if (m_page != nullptr) {
      CSelectedPalette palette(dc, NotebookPalette(), FALSE);
      if (palette.IsSelected()) static_cast<void>(RealizePalette(dc));
      const RECT rc = ClientRectToPage(*prcClient);
      const POINT o = ScrollOrigin();
      // The origin makes page coordinates land on client pixels: at scroll origin (0,200) the page
      // row 210 is drawn in row 10. The erase below therefore uses the rectangle in page
      // coordinates.
      static_cast<void>(SetWindowOrgEx(dc, o.x, o.y, nullptr));
      if (bErase) static_cast<void>(PatBlt(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, WHITENESS));
      static_cast<void>(DrawAnnotationsIn(dc, rc, nullptr));
    } else if (bErase) {
      static_cast<void>(SetWindowOrgEx(dc, 0, 0, nullptr));
      static_cast<void>(PatBlt(dc, prcClient->left, prcClient->top, prcClient->right - prcClient->left,
                               prcClient->bottom - prcClient->top, WHITENESS));
    }
  }
  // Comes after the block, so that the palette and the saved state are restored before the DC is
  // deleted.
  if (hdc == nullptr) ReleaseOffscreenDC(dc);
}

// The bitmap is brought up to date first and the window invalidated afterwards, as the paint that
// UpdateWindow sets off merely copies the bitmap.
void CPageWnd::RedrawAll() {
  if (TestFlags(0xFFFF)) {
    m_refreshDeferred = TRUE;
    return;
  }
  if (HasBacking()) {
    HDC back = GetOffscreenDC(kBackRedrawPending);
    // The redraw is now noted and UnlockBacking calls this method again, scroll bars and repaint
    // included.
    if (back == nullptr) return;
    {
      CSavedDC saved(back);
      // Whitening comes before the origin is moved, so it works in client pixels and also clears
      // the area when there is no page.
      static_cast<void>(PatBlt(back, 0, 0, m_cxClient, m_cyClient, WHITENESS));
      if (m_page != nullptr) {
        const POINT o = ScrollOrigin();
        static_cast<void>(SetWindowOrgEx(back, o.x, o.y, nullptr));
        CSelectedPalette palette(back, NotebookPalette(), FALSE);
        if (palette.IsSelected()) static_cast<void>(RealizePalette(back));
        static_cast<void>(DrawAnnotationsIn(back, VisiblePageRect(), nullptr));
      }
    }
    ReleaseOffscreenDC(back);
  }
  UpdateScrollBars();
  if (m_hWnd == nullptr) return;
  Invalidate(TRUE);
  UpdateWindow();
}

RECT CPageWnd::VisiblePageRect() const { return ClientRectToPage(RECT{0, 0, m_cxClient, m_cyClient}); }

void CPageWnd::RedrawAnnotation(CCANNOTATION* p) {
  if (m_page == nullptr) return;
  if (TestFlags(0xFFFF)) {
    m_refreshDeferred = TRUE;
    return;
  }
  if (p == nullptr) p = m_page->GetFirstAnnotation();
  if (p != nullptr) {
    const bool backed = HasBacking() != FALSE;
    HDC target = nullptr;
    std::optional<CClientDC> client;
    if (backed) {
      target = GetOffscreenDC(0);
      // The second try records the refusal: the whole page is then drawn again when the bitmap
      // comes back, which includes this annotation.
      if (target == nullptr) target = GetOffscreenDC(kBackRedrawPending);
      if (target == nullptr) return;
    } else {
      client.emplace(m_hWnd);
      target = client->GetSafeHdc();
    }
    if (target != nullptr) RedrawInto(target, p);
    if (backed) ReleaseOffscreenDC(target);
  }
  UpdateScrollBars();
  UpdateWindow();
}

// Works alike on the bitmap's DC and on a client DC. The invalidated areas are in client
// coordinates, whereas the drawing uses page coordinates.
void CPageWnd::RedrawInto(HDC target, CCANNOTATION* p) {
  CSavedDC saved(target);
  const POINT o = ScrollOrigin();
  static_cast<void>(SetWindowOrgEx(target, o.x, o.y, nullptr));
  CSelectedPalette palette(target, NotebookPalette(), FALSE);
  if (palette.IsSelected()) static_cast<void>(RealizePalette(target));
  const RECT visible = VisiblePageRect();
  const RECT bounds = *p->GetBounds();
  const bool onPage = p->GetPage() == m_page && m_page->IndexOf(p) >= 0;
  // An annotation that has been removed still has its bounds, and they tell which area must be
  // uncovered.
  if (onPage && Drawable(p)) {
    static_cast<void>(p->Redraw(target, target, 0, &visible));
  } else {
    // Gone from the page (deleted): what lay under it shows again.
    const RECT client = PageRectToClient(bounds);
    DrawPageRect(&client, TRUE, target);
  }
  const RECT clientBounds = PageRectToClient(bounds);
  InvalidateRect(&clientBounds, TRUE);
  if (!onPage) return;
  if (CObjectManager* om = OmGetObjectManager()) static_cast<void>(om->SetCurrentAnnotation(p, m_pane == 1));
  // Later annotations lie above: each is drawn again where it overlaps.
  bool after = false;
  for (CCANNOTATION* a : Annotations(m_page)) {
    if (!after) {
      after = a == p;
      continue;
    }
    // Only the shared part is drawn again. Bounds of {0,0,100,100} and a later annotation at
    // {80,80,200,200} give {80,80,100,100}, so the rest of the later one is not drawn twice.
    if (!Drawable(a) || !Meets(*a->GetBounds(), bounds)) continue;
    const RECT overlap = Overlap(*a->GetBounds(), bounds);
    if (a->Draw(target, &overlap) == -1) break;
    const RECT client = PageRectToClient(overlap);
    InvalidateRect(&client, TRUE);
  }
}

int CPageWnd::DrawAnnotation(CCANNOTATION* p) {
  if (p == nullptr || m_hWnd == nullptr) return -1;
  CClientDC client(m_hWnd);
  HDC back = nullptr;
  if (HasBacking()) {
    back = GetOffscreenDC(kBackRedrawPending);
    if (back == nullptr) return -1;
  }
  int result = -1;
  {
    const POINT o = ScrollOrigin();
    CSavedDC savedClient(client.GetSafeHdc());
    // Both DCs get the same origin and palette, so that the stroke falls on the same pixels on the
    // screen and in the bitmap and no repaint is needed.
    CSavedDC savedBack(back);
    static_cast<void>(SetWindowOrgEx(client.GetSafeHdc(), o.x, o.y, nullptr));
    if (back != nullptr) static_cast<void>(SetWindowOrgEx(back, o.x, o.y, nullptr));
    CSelectedPalette palClient(client.GetSafeHdc(), NotebookPalette(), FALSE);
    if (palClient.IsSelected()) static_cast<void>(RealizePalette(client.GetSafeHdc()));
    std::optional<CSelectedPalette> palBack;
    if (back != nullptr) {
      palBack.emplace(back, NotebookPalette(), FALSE);
      if (palBack->IsSelected()) static_cast<void>(RealizePalette(back));
    }
    const RECT visible = VisiblePageRect();
    // Without backing the client DC stands in for both targets.
    result = p->Redraw(client.GetSafeHdc(), back != nullptr ? back : client.GetSafeHdc(), 0, &visible);
  }
  if (back != nullptr) ReleaseOffscreenDC(back);
  return result;
}

// ---------------------------------------------------------------- painting

void CPageWnd::OnPaint() {
  // A nested paint can arise when releasing the bitmap carries out a noted redraw. The area is
  // validated without drawing, since Windows would otherwise go on sending WM_PAINT.
  if (m_painting || TestFlags(0xFFFF)) {
    if (!m_painting) m_refreshDeferred = TRUE;
    ValidateRect(nullptr);
    return;
  }
  if (m_page != nullptr) {
    CObjectManager* om = OmGetObjectManager();
    // Between the meeting's change of page and the call to ShowPage, m_page is out of date and is
    // not drawn.
    if (om == nullptr || om->CurrentPage(m_pane == 1) != m_page) {
      // The window is about to change pages.
      ValidateRect(nullptr);
      return;
    }
  }
  m_painting = TRUE;
  {
    CPaintDC dc(m_hWnd);
    PaintFrom(dc.GetSafeHdc(), dc.m_ps.rcPaint);
  }
  m_painting = FALSE;
}

void CPageWnd::PaintFrom(HDC hdc, const RECT& rcPaint) {
  const bool backed = HasBacking() != FALSE;
  // Asking with 0 first leaves no request behind in a window without backing, which then draws
  // directly. A window with backing asks again and records the redraw.
  HDC back = GetOffscreenDC(0);
  if (back == nullptr && backed) back = GetOffscreenDC(kBackRedrawPending);
  if (back == nullptr && backed) return;  // the redraw follows when the bitmap is released
  CSelectedPalette palette(hdc, NotebookPalette(), FALSE);
  if (palette.IsSelected()) static_cast<void>(RealizePalette(hdc));
  const int w = rcPaint.right - rcPaint.left;
  const int h = rcPaint.bottom - rcPaint.top;
  if (back != nullptr) {
    {
      CSelectedPalette backPalette(back, NotebookPalette(), FALSE);
      if (backPalette.IsSelected()) static_cast<void>(RealizePalette(back));
      // Neither DC has its origin moved here, so the same client coordinates serve as source and
      // target.
      static_cast<void>(BitBlt(hdc, rcPaint.left, rcPaint.top, w, h, back, rcPaint.left, rcPaint.top, SRCCOPY));
    }
    ReleaseOffscreenDC(back);
  } else {
    CSavedDC saved(hdc);
    static_cast<void>(PatBlt(hdc, rcPaint.left, rcPaint.top, w, h, WHITENESS));
    const POINT o = ScrollOrigin();
    static_cast<void>(SetWindowOrgEx(hdc, o.x, o.y, nullptr));
    if (m_page != nullptr) static_cast<void>(DrawAnnotationsIn(hdc, ClientRectToPage(rcPaint), nullptr));
  }
  if (m_page == nullptr) return;
  // The handles are drawn on the screen only: the copy covered them.
  CSavedDC saved(hdc);
  const POINT o = ScrollOrigin();
  static_cast<void>(SetWindowOrgEx(hdc, o.x, o.y, nullptr));
  for (CCANNOTATION* a : Annotations(m_page)) {
    if (!a->IsSelected() || !a->AreHandlesShown()) continue;
    // The copy has just wiped the handles off the screen while the annotation still counts them as
    // shown. The mark is taken back before they are drawn again.
    static_cast<void>(a->SetHandlesShown(0));
    static_cast<void>(a->ShowHandles(hdc, nullptr));
  }
}

// No separate erase is needed: PaintFrom covers the whole paint rectangle, by the copy or by
// whitening it. Erasing first would make the window flicker.
BOOL CPageWnd::OnEraseBkgnd(CDC*) { return FALSE; }

BOOL CPageWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }

LRESULT CPageWnd::OnMouseActivateMessage(WPARAM, LPARAM) {
  const HWND parent = ::GetParent(m_hWnd);
  // A click that brings the frame to the front is swallowed and does not start a stroke or a
  // selection. When the frame is already active the press goes through.
  return parent != nullptr && parent == ::GetActiveWindow() ? MA_ACTIVATE : MA_ACTIVATEANDEAT;
}

// ---------------------------------------------------------------- suspending

BOOL CPageWnd::Suspend(WORD wBits) {
  // The private pane never gets a suspend bit, so the TestFlags checks never hold its drawing
  // back.
  if (m_pane == 1) return FALSE;
  const BOOL before = m_suspend != 0;
  m_suspend |= wBits;
  return before;
}

BOOL CPageWnd::Resume(WORD wBits, BOOL bForce) {
  // The reasons are counted by bit, not by call: two Suspend calls with the same bit are ended by
  // one Resume, while a window both hidden and minimised needs both bits cleared.
  m_suspend &= static_cast<WORD>(~wBits);
  if (m_suspend != 0) return FALSE;
  if (!m_refreshDeferred && !bForce) return TRUE;
  // Caches go before the drawing, so that nothing kept from before the pause is reused.
  for (CCANNOTATION* a : Annotations(m_page)) a->InvalidateCache();
  // The whole client area is brought up to date in the bitmap before the window is invalidated.
  // Without backing DrawPageRect returns at once and OnPaint does the drawing.
  const RECT all{0, 0, m_cxClient, m_cyClient};
  DrawPageRect(&all, TRUE, nullptr);
  if (m_hWnd != nullptr) {
    Invalidate(TRUE);
    UpdateWindow();
  }
  UpdateScrollBars();
  m_refreshDeferred = FALSE;
  return TRUE;
}

void CPageWnd::OnShowWindow(BOOL bShow, UINT) {
  if (bShow) static_cast<void>(Resume(kSuspendHidden, FALSE));
  else static_cast<void>(Suspend(kSuspendHidden));
}

// ---------------------------------------------------------------- size

void CPageWnd::OnSize(UINT nType, int cx, int cy) {
  // Minimising does not change the stored size, so a restore to the former size ends here without
  // a new bitmap. After a failed bitmap this shortcut is skipped to give the creation another
  // chance.
  if (!m_backFailed && cx == m_cxClient && cy == m_cyClient) {
    // Restored at the size it had: only the minimised pause ends.
    if (nType != SIZE_MINIMIZED) static_cast<void>(Resume(kSuspendMinimized, FALSE));
    return;
  }
  if (nType == SIZE_MINIMIZED) {
    static_cast<void>(Suspend(kSuspendMinimized));
    return;
  }
  if ((m_suspend & ~kSuspendMinimized) != 0) return;
  // A bitmap is never made with a zero side; the last real size stays stored.
  if (cx == 0 || cy == 0) {
    static_cast<void>(Resume(kSuspendMinimized, FALSE));
    return;
  }
  // The order matters: the new bitmap is built while m_cxClient and m_cyClient still hold the old
  // size, from which ResizeBacking works out what to copy.
  if (!CreateBacking(cx, cy)) {
    if ((m_backState & kBackInUse) != 0) {
      m_backState |= kBackResizePending;  // done when the bitmap is released
      return;
    }
    // A failed first call has set m_backFailed, so this one starts by dropping the old bitmap and
    // may now find the memory. A second failure is fatal.
    if (!CreateBacking(cx, cy)) AppFatalError(2, kAppPromptMemory, "vxchild", __LINE__);
  }
  const bool grows = cx > m_cxClient || cy > m_cyClient;
  m_cxClient = cx;
  m_cyClient = cy;
  if (!HasBacking()) {
    CClientDC dc(m_hWnd);
    static_cast<void>(PatBlt(dc.GetSafeHdc(), 0, 0, cx, cy, WHITENESS));
  }
  // Growth forces a full refresh, which updates the scroll bars too. Otherwise the image is still
  // right and the bars alone need the new size.
  if (Resume(kSuspendMinimized, grows ? TRUE : FALSE) && !grows) UpdateScrollBars();
}

// ---------------------------------------------------------------- scroll bars and scrolling

void CPageWnd::UpdateScrollBars() {
  if (m_page == nullptr) {
    m_horz.Hide();
    m_vert.Hide();
    return;
  }
  if (TestFlags(0xFFFF)) {
    m_refreshDeferred = TRUE;
    return;
  }
  // Starts at 0, so annotations lying wholly at negative coordinates do not make the extent
  // negative.
  int right = 0;
  int bottom = 0;
  for (CCANNOTATION* a : Annotations(m_page)) {
    right = std::max(right, static_cast<int>(a->GetBounds()->right));
    bottom = std::max(bottom, static_cast<int>(a->GetBounds()->bottom));
  }
  // The page keeps 16-bit values: a bottom edge of 40000 is stored as 32767, where a plain cast
  // would give -25536. The axes below get the uncut numbers.
  m_page->m_largestRight = static_cast<std::int16_t>(std::min(right, 32767));
  m_page->m_largestBottom = static_cast<std::int16_t>(std::min(bottom, 32767));
  m_horz.SetExtents(POINT{right, bottom}, ScrollOrigin(), POINT{m_cxClient, m_cyClient});
}

int CPageWnd::Scroll(int nBar, UINT nCode, int nPos) {
  if (m_page == nullptr) return 0;
  const int d = Axis(nBar).Scroll(nCode, nPos);
  if (d == 0) return 0;
  const int dx = nBar == SB_HORZ ? d : 0;
  const int dy = nBar == SB_VERT ? d : 0;
  // The screen moves against the scroll distance: scrolling 30 to the right shifts the picture 30
  // pixels to the left.
  ScrollWindow(m_hWnd, -dx, -dy, nullptr, nullptr);
  const POINT o = ScrollOrigin();
  // Set before ScrollBacking and the repaint, because both work out page coordinates from the new
  // origin.
  m_page->SetViewOrigin(POINT{o.x + dx, o.y + dy});
  static_cast<void>(ScrollBacking(dx, dy));
  // The strip that came into view. In a window 400 wide, a dx of 30 gives x 370 to 400 and a dx of
  // -30 gives 0 to 30; a distance beyond the width gives the whole window.
  RECT strip{0, 0, m_cxClient, m_cyClient};
  if (dx > 0) strip.left = std::max(0, m_cxClient - dx);
  if (dx < 0) strip.right = std::min(m_cxClient, -dx);
  if (dy > 0) strip.top = std::max(0, m_cyClient - dy);
  if (dy < 0) strip.bottom = std::min(m_cyClient, -dy);
  InvalidateRect(&strip, TRUE);
  UpdateWindow();
  return d;
}

int CPageWnd::ScrollBacking(int dx, int dy) {
  if (!HasBacking()) return 0;
  const RECT all{0, 0, m_cxClient, m_cyClient};
  // With this setting the bitmap is not shifted within itself; the whole area is drawn again at
  // the new origin.
  if (NbProgram().noInplaceScroll == 1) {
    DrawPageRect(&all, TRUE, nullptr);
    return 0;
  }
  HDC back = GetOffscreenDC(kBackRedrawPending);
  if (back == nullptr) return -1;
  const int ax = std::abs(dx);
  const int ay = std::abs(dy);
  // In a window 400 wide a dx of 30 moves columns 30 to 399 to 0 to 369, and a dx of -30 moves
  // columns 0 to 369 to 30 to 399. From a full window's distance on, no old pixel remains in view
  // and the copy is skipped.
  if (ax < m_cxClient && ay < m_cyClient) {
    static_cast<void>(BitBlt(back, dx < 0 ? ax : 0, dy < 0 ? ay : 0, m_cxClient - ax, m_cyClient - ay, back,
                             dx > 0 ? dx : 0, dy > 0 ? dy : 0, SRCCOPY));
  }
  // Returned before the strips are drawn: DrawPageRect borrows the bitmap itself and would be
  // refused, which would turn each strip into a full redraw.
  ReleaseOffscreenDC(back);
  // A distance of the window's size or more brings the whole area into view.
  const int cx = std::min(ax, m_cxClient);
  const int cy = std::min(ay, m_cyClient);
  if (dx != 0) {
    const RECT strip = dx < 0 ? RECT{0, 0, cx, m_cyClient} : RECT{m_cxClient - cx, 0, m_cxClient, m_cyClient};
    DrawPageRect(&strip, TRUE, nullptr);
  }
  if (dy != 0) {
    const RECT strip = dy < 0 ? RECT{0, 0, m_cxClient, cy} : RECT{0, m_cyClient - cy, m_cxClient, m_cyClient};
    DrawPageRect(&strip, TRUE, nullptr);
  }
  return 0;
}

// wParam the code, the low word of lParam the thumb position; the result
// is the distance scrolled.
LRESULT CPageWnd::OnHScrollMessage(WPARAM wParam, LPARAM lParam) {
  // The thumb position is widened as a signed 16-bit number, so a low word of 0xFFFF arrives as -1
  // and not as 65535.
  return Scroll(SB_HORZ, static_cast<UINT>(wParam), static_cast<std::int16_t>(LOWORD(lParam)));
}

LRESULT CPageWnd::OnVScrollMessage(WPARAM wParam, LPARAM lParam) {
  return Scroll(SB_VERT, static_cast<UINT>(wParam), static_cast<std::int16_t>(LOWORD(lParam)));
}
