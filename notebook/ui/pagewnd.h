// A page pane. This stand-in keeps the page it shows and paints it white
// with its annotations; it takes the calls the rest of the program makes
// on a page window, and edits nothing.
#pragma once

#include "platform/afx/afxwin.h"

#include "notebook/ui/toolrec.h"

class CCPAGE;
class CCANNOTATION;

inline constexpr char kPageWindowClass[] = "XLTMDPage";

class CPageWnd : public CWnd {
 public:
  explicit CPageWnd(int nPane) : m_pane(nPane) {}

  // A visible child of the frame with the clip-siblings style.
  BOOL Create(CWnd* pParent, UINT nId);
  int Pane() const { return m_pane; }

  // TRUE: the pane shows the current page of its meeting; FALSE: no page.
  void ShowPage(BOOL bShow);
  // Shows the given page (none for NULL).
  void SetPage(CCPAGE* pPage);
  CCPAGE* GetPage() const { return m_page; }
  BOOL HasPage() const { return m_page != nullptr; }
  BOOL ShowsPage(const CCPAGE* p) const { return p != nullptr && p == m_page; }
  void EndEdits(WORD) {}
  BOOL IsEditing() const { return FALSE; }
  BOOL IsTracking() const { return FALSE; }
  BOOL IsDragging() const { return FALSE; }
  BOOL HasSelection() const { return FALSE; }
  void ClearSelection() {}
  void SetTool(const TOOLRECORD* pTool) { m_tool = pTool; }
  const TOOLRECORD* Tool() const { return m_tool; }
  void SetDefaultCursor(HCURSOR h) { m_cursor = h; }
  HCURSOR DefaultCursor() const { return m_cursor; }
  void RedrawAll();
  // Repaints the annotation's bounds (moved by the scroll origin).
  void RedrawAnnotation(CCANNOTATION* p);
  void ForgetPending(CCANNOTATION*) {}
  POINT ScrollOrigin() const { return POINT{0, 0}; }

  void OnPaint();
  BOOL OnEraseBkgnd(CDC* pDC);
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  int m_pane;
  CCPAGE* m_page = nullptr;
  const TOOLRECORD* m_tool = nullptr;
  HCURSOR m_cursor = nullptr;
};
