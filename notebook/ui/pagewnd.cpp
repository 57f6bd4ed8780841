#include "notebook/ui/pagewnd.h"

#include "platform/afx/afxdc.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/input.h"

#include "notebook/model/annot.h"
#include "notebook/model/classids.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"

BEGIN_MESSAGE_MAP(CPageWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

namespace {

bool RegisterPageClass() {
  WNDCLASS wc{};
  if (GetClassInfo(AfxGetInstanceHandle(), kPageWindowClass, &wc)) return true;
  wc = WNDCLASS{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &CWnd::AfxWndProc;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kPageWindowClass;
  return RegisterClass(&wc) != 0;
}

}  // namespace

BOOL CPageWnd::Create(CWnd* pParent, UINT nId) {
  if (!RegisterPageClass()) return FALSE;
  const RECT r{0, 0, 10, 10};
  return CWnd::Create(kPageWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r, pParent, nId);
}

void CPageWnd::ShowPage(BOOL bShow) {
  CObjectManager* om = OmGetObjectManager();
  SetPage(bShow && om != nullptr ? om->CurrentPage(m_pane == 1) : nullptr);
}

void CPageWnd::SetPage(CCPAGE* pPage) {
  m_page = pPage;
  RedrawAll();
}

void CPageWnd::RedrawAll() {
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

void CPageWnd::RedrawAnnotation(CCANNOTATION* p) {
  if (m_hWnd == nullptr || p == nullptr) return;
  RECT r = *p->GetBounds();
  const POINT o = ScrollOrigin();
  r = RECT{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
  InvalidateRect(&r, FALSE);
}

void CPageWnd::OnPaint() {
  CPaintDC dc(m_hWnd);
  RECT client{};
  GetClientRect(&client);
  static_cast<void>(PatBlt(dc, 0, 0, client.right, client.bottom, WHITENESS));
  if (m_page == nullptr) return;
  const POINT o = ScrollOrigin();
  static_cast<void>(SetWindowOrgEx(dc, o.x, o.y, nullptr));
  RECT clip = dc.m_ps.rcPaint;
  clip = RECT{clip.left + o.x, clip.top + o.y, clip.right + o.x, clip.bottom + o.y};
  for (CCANNOTATION* a = m_page->GetFirstAnnotation(); a != nullptr; a = m_page->GetNextAnnotation()) {
    if (a->isA() == kCCANNOTATION || !a->IntersectsRect(&clip)) continue;
    if (a->Draw(dc, &clip) == -1) break;
  }
}

BOOL CPageWnd::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CPageWnd::OnSetCursor(CWnd*, UINT nHitTest, UINT) {
  if (nHitTest != HTCLIENT) return FALSE;
  static_cast<void>(SetCursor(m_cursor != nullptr ? m_cursor : LoadCursor(nullptr, IDC_ARROW)));
  return TRUE;
}
