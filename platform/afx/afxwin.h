// The framework's windows and application: CWnd and its message maps,
// CFrameWnd, CWinApp, and the small value types CPoint, CSize and CRect.
//
// Message maps are static tables, one per class, written between
// BEGIN_MESSAGE_MAP(theClass, baseClass) and END_MESSAGE_MAP() in the
// class's source file with the ON_ entries below. A message is looked up
// in the window's own class's table, then in its base class's, and so on
// up to CWnd's; when no table has it, the default handler runs
// (DefWindowProc, or the procedure the window had before it was
// subclassed). A handler that wants the default handling as well calls
// its base class's handler (CWnd's handlers run the default) or Default().
//
// WM_COMMAND carries the command or control id in wParam, the control's
// window in the low word of lParam and its notification code in the high
// word. A menu sends code 0 and no window, an accelerator 1 and no window:
// both are commands, and an ON_COMMAND entry takes either. A control's
// notification code picks the ON_CONTROL entry of that code (BN_CLICKED
// is 0, so a button runs the ON_COMMAND entry of its id too).
#pragma once

#include <memory>

#include "platform/afx/afxcoll.h"
#include "platform/afx/afxstr.h"
#include "platform/user/user.h"

// ---------------------------------------------------------------- value types

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int x, int y) : SIZE{x, y} {}
  CSize(SIZE s) : SIZE(s) {}
  friend bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {}
  // The packed form of mouse messages: x in the low word, y in the high,
  // both signed 16-bit.
  explicit CPoint(LPARAM packed)
      : POINT{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))} {}
  void Offset(int dx, int dy) { x += dx; y += dy; }
  friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
  CPoint operator+(CSize s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(CSize s) const { return CPoint(x - s.cx, y - s.cy); }
  CSize operator-(CPoint p) const { return CSize(x - p.x, y - p.y); }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
  void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
  operator LPRECT() { return this; }
  operator const RECT*() const { return this; }
  friend bool operator==(const CRect& a, const CRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

// ---------------------------------------------------------------- message maps

class CWnd;
class CDC;

// ---------------------------------------------------------------- CMenu

// A menu's owner: the menu is destroyed with the object unless it was
// detached first (as a menu given to a window as its bar must be).
class CMenu : public CObject {
 public:
  CMenu() = default;
  ~CMenu() override;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }

  // The object of a menu: a temporary that lives until the task's next
  // idle time (CWinApp::OnIdle, or CWnd::DeleteTempMap). NULL for NULL.
  static CMenu* FromHandle(HMENU hMenu);
  static void DeleteTempMap();
  // FALSE for a bad handle or when one is held already.
  BOOL Attach(HMENU hMenu);
  HMENU Detach();

  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  // The program's menu resource; FALSE when it has none of that name.
  BOOL LoadMenu(LPCSTR lpszResourceName);
  BOOL LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCE(nIDResource)); }
  BOOL DestroyMenu();

  BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, LPCSTR lpszNewItem = nullptr) {
    return ::AppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT nIDNewItem = 0, LPCSTR lpszNewItem = nullptr) {
    return ::InsertMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT nIDNewItem = 0, LPCSTR lpszNewItem = nullptr) {
    return ::ModifyMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
  BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
  UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) { return ::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable); }
  UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    return static_cast<UINT>(::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck));
  }
  UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
  UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
  UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
  int GetMenuString(UINT nIDItem, LPSTR lpString, int nMaxCount, UINT nFlags) const {
    return ::GetMenuString(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
  }
  // A temporary object of the pop-up at nPos; NULL when that is no pop-up.
  CMenu* GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }
  BOOL TrackPopupMenu(UINT nFlags, int x, int y, const CWnd* pWnd, const RECT* lpRect = nullptr);
};

// Calls one handler with the message's parameters unpacked; the result is
// what the window procedure answers.
using AFX_THUNK = LRESULT (*)(CWnd* pWnd, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;           // the message (for registered messages: see pfnMessageId)
  UINT nCode;              // WM_COMMAND: the notification code (0 for commands)
  UINT nID;                // WM_COMMAND: the command or control id
  UINT (*pfnMessageId)();  // a registered message's id, read at each lookup; or NULL
  AFX_THUNK pfn;           // NULL ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // NULL for CWnd's, the root
  const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace afx {
// The entry of a table that handles the message; NULL when none of the
// tables along the chain does.
const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* pMap, UINT nMsg, WPARAM wParam,
                                         LPARAM lParam);
// The window of a 16-bit handle as messages pack it (NULL for 0).
HWND WindowOfWord(WORD w);
}  // namespace afx

#define DECLARE_MESSAGE_MAP()                     \
 public:                                          \
  static const AFX_MSGMAP* GetThisMessageMap();   \
                                                  \
 protected:                                       \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                  \
 protected:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                              \
    using ThisClass = theClass;                                                  \
    using TheBaseClass = baseClass;                                              \
    static constexpr AFX_MSGMAP_ENTRY kEntries[] = {
#define END_MESSAGE_MAP()                                                             \
  {0, 0, 0, nullptr, nullptr}                                                         \
  }                                                                                   \
  ;                                                                                   \
  static constexpr AFX_MSGMAP kMap = {&TheBaseClass::GetThisMessageMap, &kEntries[0]}; \
  return &kMap;                                                                       \
  }

// ---------------------------------------------------------------- CWnd

class CWnd : public CObject {
 public:
  CWnd() = default;
  // Destroys the window if it still has one.
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The object of a window: the permanent one that owns it, else a
  // temporary made for it, which lives until the task's next idle time
  // (CWinApp::OnIdle, or DeleteTempMap). NULL for NULL.
  static CWnd* FromHandle(HWND hWnd);
  // Only the permanent object; NULL when the window has none.
  static CWnd* FromHandlePermanent(HWND hWnd);
  static void DeleteTempMap();
  // Makes this the window's permanent object; FALSE when this has a
  // window already, hWnd is not a window or has a permanent object.
  BOOL Attach(HWND hWndNew);
  HWND Detach();
  // Attach, and the window's messages go through this object's map
  // first; the window's previous procedure becomes the default handler.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();

  // nIDorHMenu is a child's id or a top-level window's menu. A NULL class
  // name uses the framework's own class. FALSE when the window could not
  // be made.
  BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x,
                int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                LPVOID lpParam = nullptr);
  // A child window.
  virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID);
  virtual BOOL DestroyWindow();

  // The framework's entry for every message of the window.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Looks the message up along the map chain; FALSE when no entry took it.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // WM_COMMAND through the map; FALSE when no entry took it.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The default handler of a message no entry took.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The default handling of the message being handled now.
  LRESULT Default();
  // Given each message the task's loop reads for this window (or a child
  // of it) before it is dispatched; TRUE uses it up.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Runs after the window's last message (WM_NCDESTROY); the object
  // deletes itself when it was handed to the window (AfxGiveToWindow).
  virtual void PostNcDestroy();
  BOOL m_bAutoDelete = FALSE;

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
  }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }
  int GetDlgCtrlID() const { return ::GetWindowWord(m_hWnd, GWW_ID); }
  // The child with that id (temporary unless permanent); NULL when none.
  CWnd* GetDlgItem(int nID) const;
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  void SetWindowText(LPCSTR lpszString) { ::SetWindowText(m_hWnd, lpszString); }
  int GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
  }
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
  BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
  void InvalidateRect(const RECT* lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
  void ValidateRect(const RECT* lpRect) { ::ValidateRect(m_hWnd, lpRect); }
  void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
  void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
  void ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
  void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
  }
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter != nullptr ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
  }
  BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  UINT SetTimer(UINT nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
  }
  BOOL KillTimer(int nIDEvent) { return ::KillTimer(m_hWnd, static_cast<UINT>(nIDEvent)); }
  // The window's menu bar and system menu, as temporary objects.
  CMenu* GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
  BOOL SetMenu(CMenu* pMenu) { return ::SetMenu(m_hWnd, pMenu != nullptr ? pMenu->m_hMenu : nullptr); }
  void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
  CMenu* GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }
  int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK) {
    return ::MessageBox(m_hWnd, lpszText, lpszCaption, nType);
  }

  // The default handlers: each runs the default handling of the message
  // being handled (Default), for a derived class's handler to call.
  int OnCreate(CREATESTRUCT* lpCreateStruct);
  void OnDestroy();
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  void OnMove(int x, int y);
  void OnSize(UINT nType, int cx, int cy);
  void OnTimer(UINT nIDEvent);
  void OnSetFocus(CWnd* pOldWnd);
  void OnKillFocus(CWnd* pNewWnd);
  void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  void OnActivateApp(BOOL bActive, HTASK hTask);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnEnable(BOOL bEnable);
  BOOL OnEraseBkgnd(CDC* pDC);
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnMouseMove(UINT nFlags, CPoint point);
  void OnLButtonDown(UINT nFlags, CPoint point);
  void OnLButtonUp(UINT nFlags, CPoint point);
  void OnLButtonDblClk(UINT nFlags, CPoint point);
  void OnRButtonDown(UINT nFlags, CPoint point);
  void OnRButtonUp(UINT nFlags, CPoint point);
  void OnRButtonDblClk(UINT nFlags, CPoint point);
  void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
  void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu);
  void OnEnterIdle(UINT nWhy, CWnd* pWho);
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL bEnding);
  void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  void OnParentNotify(UINT message, LPARAM lParam);
  void OnRenderFormat(UINT nFormat);
  void OnRenderAllFormats();
  void OnDestroyClipboard();
  void OnSysColorChange();
  void OnPaletteChanged(CWnd* pFocusWnd);
  BOOL OnQueryNewPalette();
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  void OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* lpDrawItemStruct);
  void OnMeasureItem(int nIDCtl, MEASUREITEMSTRUCT* lpMeasureItemStruct);
  int OnCompareItem(int nIDCtl, COMPAREITEMSTRUCT* lpCompareItemStruct);
  void OnDeleteItem(int nIDCtl, DELETEITEMSTRUCT* lpDeleteItemStruct);
  void OnInitMenu(HMENU hMenu);
  void OnInitMenuPopup(HMENU hPopupMenu, UINT nIndex, BOOL bSysMenu);

 protected:
  virtual const AFX_MSGMAP* GetMessageMap() const;

 public:
  static const AFX_MSGMAP* GetThisMessageMap();

  // The procedure of the framework's windows.
  static LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the window's own procedure when subclassed
};

// Hands the object to its window: it is deleted after the window's last
// message. When the object has no window (Create failed), it is deleted
// now and NULL is answered.
template <class T>
T* AfxGiveToWindow(std::unique_ptr<T> pWnd) {
  if (!pWnd || pWnd->m_hWnd == nullptr) return nullptr;
  pWnd->m_bAutoDelete = TRUE;
  return pWnd.release();
}

// A window class of the framework's procedure with these attributes; the
// name stays valid for the task. NULL when it cannot be registered.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                           HICON hIcon = nullptr);

// ---------------------------------------------------------------- CFrameWnd

class CFrameWnd : public CWnd {
 public:
  static const RECT rectDefault;  // CW_USEDEFAULT position and size

  // A top-level frame; lpszMenuName names the program's menu resource
  // (NULL: none). FALSE when the window could not be made.
  BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, const CWnd* pParentWnd = nullptr,
              LPCSTR lpszMenuName = nullptr);

  // The program's accelerator table for the frame's keys; FALSE when the
  // program has no such table.
  BOOL LoadAccelTable(LPCSTR lpszResourceName);
  // The frame's accelerators turn keys into commands before dispatch.
  BOOL PreTranslateMessage(MSG* pMsg) override;
  HACCEL m_hAccelTable = nullptr;

  // Closing a frame destroys it; the end of the program's main window
  // ends the program's message loop.
  void OnClose();

  DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------- CWinApp

class CWinApp : public CObject {
 public:
  // The application of the task that constructs it (one per task).
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp() override;

  LPCSTR m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  HINSTANCE m_hPrevInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = 0;
  CWnd* m_pMainWnd = nullptr;  // not owned: the frame belongs to its window

  virtual BOOL InitApplication() { return TRUE; }
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();  // the program's exit code
  // The message loop: idle work while the queue is empty, then each
  // message through PreTranslateMessage and to its window, until WM_QUIT;
  // answers ExitInstance.
  virtual int Run();
  // lCount counts the calls since the last message; TRUE asks for more
  // idle time. Call 0 frees the task's temporary objects.
  virtual BOOL OnIdle(LONG lCount);
  // The window's PreTranslateMessage, then its parents' up to the top.
  virtual BOOL PreTranslateMessage(MSG* pMsg);

  // The exit code of the WM_QUIT that ended Run.
  int m_nExitCode = 0;
};

// The current task's application; NULL when it has none.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// The framework's program entry: InitApplication (first instance only)
// and InitInstance, then Run while InitInstance answered TRUE; otherwise
// ExitInstance. The answer is the program's exit code (-1 without an
// application).
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

#include "platform/afx/afxmsg.h"
#include "platform/afx/afxdlg.h"
