// The framework's windows: message maps along a three-deep class chain,
// the default handler behind them, the objects of windows and the
// application's message loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/kernel/task.h"

namespace {

// What the handlers of the test windows ran, in order.
struct Trace {
  std::vector<std::string> lines;
  UINT registered = 0;  // the registered message the leaf class maps
};
Trace& T() { return kernel::TaskState<Trace>(); }
void Note(std::string s) { T().lines.push_back(std::move(s)); }

// The procedure under the subclassed windows: the default handler the
// maps fall back to.
LRESULT UnderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_USER) Note("default:" + std::to_string(msg - WM_USER));
  if (msg == WM_SIZE) Note("default:size");
  if (msg == WM_COMMAND) Note("default:command " + std::to_string(wParam));
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

constexpr char kUnderClass[] = "AfxTestUnder";

HWND MakeUnder(HWND parent = nullptr, UINT id = 0) {
  WNDCLASS wc;
  if (!GetClassInfo(nullptr, kUnderClass, &wc)) {
    wc = WNDCLASS{};
    wc.lpfnWndProc = UnderProc;
    wc.lpszClassName = kUnderClass;
    EXPECT_NE(RegisterClass(&wc), 0);
  }
  const DWORD style = parent != nullptr ? WS_CHILD : WS_OVERLAPPED;
  return CreateWindow(kUnderClass, "", style, 0, 0, 100, 100, parent,
                      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}

class CBaseWnd : public CWnd {
 public:
  void OnSize(UINT nType, int cx, int cy) {
    Note("base:size " + std::to_string(nType) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    CWnd::OnSize(nType, cx, cy);
  }
  void OnNew() { Note("base:new"); }
  void OnOpen() { Note("base:open"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
  ON_WM_SIZE()
  ON_COMMAND(100, OnNew)
  ON_COMMAND(200, OnOpen)
END_MESSAGE_MAP()

class CMidWnd : public CBaseWnd {
 public:
  void OnOpenMid() { Note("mid:open"); }
  void OnEditChange() { Note("mid:edit change"); }
  LRESULT OnUser1(WPARAM wParam, LPARAM lParam) {
    Note("mid:user1 " + std::to_string(wParam) + " " + std::to_string(lParam));
    return 42;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMidWnd, CBaseWnd)
  ON_COMMAND(200, OnOpenMid)
  ON_EN_CHANGE(400, OnEditChange)
  ON_MESSAGE(WM_USER + 1, OnUser1)
END_MESSAGE_MAP()

class CLeafWnd : public CMidWnd {
 public:
  void OnTimer(UINT nIDEvent) { Note("leaf:timer " + std::to_string(nIDEvent)); }
  void OnClicked() { Note("leaf:clicked"); }
  void OnSelChange() { Note("leaf:sel change"); }
  LRESULT OnRegistered(WPARAM, LPARAM) {
    Note("leaf:registered");
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLeafWnd, CMidWnd)
  ON_WM_TIMER()
  ON_BN_CLICKED(300, OnClicked)
  ON_LBN_SELCHANGE(400, OnSelChange)
  ON_REGISTERED_MESSAGE(T().registered, OnRegistered)
END_MESSAGE_MAP()

LPARAM FromControl(HWND ctl, UINT code) { return MAKELPARAM(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(ctl) & 0xFFFF), code); }

TEST(AfxMessageMap, HandlersAlongTheClassChainThenTheDefault) {
  kernel::RunAsTask([] {
    T().registered = RegisterWindowMessage("AfxTestRegistered");
    CLeafWnd wnd;
    ASSERT_TRUE(wnd.SubclassWindow(MakeUnder()));
    const HWND ctl = MakeUnder(wnd.m_hWnd, 400);
    struct Case {
      const char* what;
      UINT msg;
      WPARAM wParam;
      LPARAM lParam;
      std::vector<std::string> ran;
      LRESULT answer;
    };
    const Case cases[] = {
        {"the base class's entry", WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480),
         {"base:size 2 640x480", "default:size"}, 0},
        {"the leaf's own entry", WM_TIMER, 9, 0, {"leaf:timer 9"}, 0},
        {"menu command", WM_COMMAND, 100, 0, {"base:new"}, 0},
        {"accelerator command", WM_COMMAND, 100, MAKELPARAM(0, 1), {"base:new"}, 0},
        {"a derived entry hides the base's", WM_COMMAND, 200, MAKELPARAM(0, 1), {"mid:open"}, 0},
        {"a button's click runs the command entry", WM_COMMAND, 100, FromControl(ctl, BN_CLICKED), {"base:new"}, 0},
        {"click by id", WM_COMMAND, 300, FromControl(ctl, BN_CLICKED), {"leaf:clicked"}, 0},
        {"one id, two codes: EN_CHANGE", WM_COMMAND, 400, FromControl(ctl, EN_CHANGE), {"mid:edit change"}, 0},
        {"one id, two codes: LBN_SELCHANGE", WM_COMMAND, 400, FromControl(ctl, LBN_SELCHANGE), {"leaf:sel change"}, 0},
        {"a notification no entry takes", WM_COMMAND, 300, FromControl(ctl, EN_CHANGE), {"default:command 300"}, 0},
        {"a command no entry takes", WM_COMMAND, 400, 0, {"default:command 400"}, 0},
        {"ON_MESSAGE with its answer", WM_USER + 1, 5, 6, {"mid:user1 5 6"}, 42},
        {"registered message", T().registered, 0, 0, {"leaf:registered"}, 7},
        {"unmapped message", WM_USER + 2, 0, 0, {"default:2"}, 0},
    };
    for (const Case& c : cases) {
      T().lines.clear();
      EXPECT_EQ(SendMessage(wnd.m_hWnd, c.msg, c.wParam, c.lParam), c.answer) << c.what;
      EXPECT_EQ(T().lines, c.ran) << c.what;
    }
  });
}

}  // namespace
