// CWinApp: the task's application object, its message loop and the
// framework's program entry.
#include "platform/afx/afxwin.h"
#include "platform/kernel/task.h"

namespace {

// Holds one application object per task, registered by its constructor, so the object must exist
// before AfxWinMain runs. AfxWinMain fills in the start parameters, initializes the object and
// enters Run, which offers messages to the windows' PreTranslateMessage before dispatching them.
struct AfxAppState {
  CWinApp* app = nullptr;
};

AfxAppState& State() { return kernel::TaskState<AfxAppState>(); }

}  // namespace

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName) { State().app = this; }

CWinApp::~CWinApp() {
  AfxAppState& s = State();
  // A later object may have taken the place; it stays registered.
  if (s.app == this) s.app = nullptr;
}

CWinApp* AfxGetApp() { return State().app; }

HINSTANCE AfxGetInstanceHandle() {
  const CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_hInstance != nullptr) return app->m_hInstance;
  return kernel::GetTaskInstance();
}

int CWinApp::ExitInstance() { return m_nExitCode; }

BOOL CWinApp::OnIdle(LONG lCount) {
  if (lCount == 0) CWnd::DeleteTempMap();
  return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
  bool mainSeen = false;
  for (HWND h = pMsg->hwnd; h != nullptr;) {
    CWnd* p = CWnd::FromHandlePermanent(h);
    if (p != nullptr) {
      mainSeen = mainSeen || p == m_pMainWnd;
      if (p->PreTranslateMessage(pMsg)) return TRUE;
    }
    if (!(::GetWindowLong(h, GWL_STYLE) & WS_CHILD)) break;  // the top-level window ends the walk
    h = ::GetParent(h);
  }
  // The main window gets its turn here only if the walk up the parents did not meet it already.
  return !mainSeen && m_pMainWnd != nullptr && m_pMainWnd->PreTranslateMessage(pMsg);
}

int CWinApp::Run() {
  MSG msg;
  for (;;) {
    // OnIdle is called with a rising count until it returns FALSE or a message arrives; GetMessage
    // then waits.
    for (LONG idle = 0; !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle); ++idle) {
    }
    if (!::GetMessage(&msg, nullptr, 0, 0)) {
      m_nExitCode = static_cast<int>(msg.wParam);
      return ExitInstance();
    }
    if (!PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  app->m_hInstance = hInstance;
  app->m_hPrevInstance = hPrevInstance;
  app->m_lpCmdLine = lpCmdLine;
  app->m_nCmdShow = nCmdShow;
  // InitApplication runs only for the first instance, InitInstance for each one.
  if ((hPrevInstance == nullptr && !app->InitApplication()) || !app->InitInstance()) {
    return app->ExitInstance();
  }
  return app->Run();
}
