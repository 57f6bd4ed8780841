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
// The trace belongs to the running task, so each RunAsTask body starts with an empty one. The
// second block of the application test relies on this and compares its lines without clearing them
// first.
Trace& T() { return kernel::TaskState<Trace>(); }
void Note(std::string s) { T().lines.push_back(std::move(s)); }

// The procedure under the subclassed windows: the default handler the
// maps fall back to.
LRESULT UnderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Messages from WM_USER up are noted by their distance from it, so WM_USER + 2 shows as
  // "default:2". Lower messages pass unnoted, except the two below.
  if (msg >= WM_USER) Note("default:" + std::to_string(msg - WM_USER));
  if (msg == WM_SIZE) Note("default:size");
  if (msg == WM_COMMAND) Note("default:command " + std::to_string(wParam));
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

constexpr char kUnderClass[] = "AfxTestUnder";

// Makes a plain window whose procedure is UnderProc. The class is registered on the first call
// only, because a second registration under the same name would fail; the message map test calls
// this twice.
HWND MakeUnder(HWND parent = nullptr, UINT id = 0) {
  WNDCLASS wc;
  if (!GetClassInfo(nullptr, kUnderClass, &wc)) {
    wc = WNDCLASS{};
    wc.lpfnWndProc = UnderProc;
    wc.lpszClassName = kUnderClass;
    EXPECT_NE(RegisterClass(&wc), 0);
  }
  // For a child window the menu argument of CreateWindow carries the control id, which is why id
  // is cast to HMENU. With the default id of 0 a top-level window gets no menu.
  const DWORD style = parent != nullptr ? WS_CHILD : WS_OVERLAPPED;
  return CreateWindow(kUnderClass, "", style, 0, 0, 100, 100, parent,
                      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}

class CBaseWnd : public CWnd {
 public:
  void OnSize(UINT nType, int cx, int cy) {
    Note("base:size " + std::to_string(nType) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    // Passing the message on is what reaches the default handler, so one WM_SIZE leaves "base:size
    // ..." followed by "default:size".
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
    // A nonzero answer lets the test tell the handler's own result from the 0 the other cases
    // return.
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

// Id 400 has an EN_CHANGE entry in the middle class and an LBN_SELCHANGE entry here. The
// notification code chooses between them, so neither hides the other, whereas id 200 with the same
// code in two classes runs only the more derived handler.
BEGIN_MESSAGE_MAP(CLeafWnd, CMidWnd)
  ON_WM_TIMER()
  ON_BN_CLICKED(300, OnClicked)
  ON_LBN_SELCHANGE(400, OnSelChange)
  ON_REGISTERED_MESSAGE(T().registered, OnRegistered)
END_MESSAGE_MAP()

LPARAM FromControl(HWND ctl, UINT code) { return MAKELPARAM(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(ctl) & 0xFFFF), code); }

TEST(AfxMessageMap, HandlersAlongTheClassChainThenTheDefault) {
  kernel::RunAsTask([] {
    // The number of a registered message is known only at run time, so it has to be stored before
    // the leaf window handles anything.
    T().registered = RegisterWindowMessage("AfxTestRegistered");
    CLeafWnd wnd;
    // Subclassing puts the message map in front of UnderProc, which from then on sees only what
    // the map passes on.
    ASSERT_TRUE(wnd.SubclassWindow(MakeUnder()));
    // This one child is the sender in all the notification cases, also those for ids 100 and 300.
    // The map goes by the id in wParam and not by the id of the window that lParam names.
    const HWND ctl = MakeUnder(wnd.m_hWnd, 400);
    struct Case {
      const char* what;
      UINT msg;
      WPARAM wParam;
      LPARAM lParam;
      std::vector<std::string> ran;
      LRESULT answer;
    };
    // For WM_COMMAND the low word of lParam is the control and the high word the code. A zero
    // control means a menu with code 0 or an accelerator with code 1, and both run the plain
    // command entry. For WM_SIZE the same packing gives 640 in the low word and 480 in the high
    // one.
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
      // Drops what window creation or the previous case noted, so that each comparison sees one
      // message alone.
      T().lines.clear();
      EXPECT_EQ(SendMessage(wnd.m_hWnd, c.msg, c.wParam, c.lParam), c.answer) << c.what;
      EXPECT_EQ(T().lines, c.ran) << c.what;
    }
  });
}

// A frame that records its life: made by the framework's class, so its
// object is bound before WM_CREATE.
class CTestFrame : public CFrameWnd {
 public:
  // The flag is written from the destructor, so it must outlive the frame; the tests keep it in a
  // local declared before the frame.
  explicit CTestFrame(bool* deleted = nullptr) : m_deleted(deleted) {}
  ~CTestFrame() override {
    if (m_deleted != nullptr) *m_deleted = true;
  }
  int OnCreate(CREATESTRUCT* cs) {
    Note(std::string("frame:create ") + (cs->lpszName != nullptr ? cs->lpszName : ""));
    // Answering -1 to WM_CREATE makes the creation fail. The note is taken before that, so a
    // refused creation is traced as well.
    return m_failCreate ? -1 : CFrameWnd::OnCreate(cs);
  }
  void OnDestroy() { Note("frame:destroy"); }
  // TRUE tells the message loop that the message is used up, and it is then not dispatched.
  // WM_USER + 9 has no map entry, so "frame:swallowed" can come only from here.
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->message != WM_USER + 9) return FALSE;
    Note("frame:swallowed");
    return TRUE;
  }
  LRESULT OnUser8(WPARAM, LPARAM) {
    Note("frame:user8");
    return 0;
  }
  bool m_failCreate = false;

 private:
  bool* m_deleted;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_USER + 8, OnUser8)
END_MESSAGE_MAP()

TEST(AfxWnd, CreatedWindowOwnsItsObjectAndTemporariesGoAtIdle) {
  kernel::RunAsTask([] {
    bool deleted = false;
    auto made = std::make_unique<CTestFrame>(&deleted);
    ASSERT_TRUE(made->Create(nullptr, "Main"));
    EXPECT_EQ(T().lines, std::vector<std::string>{"frame:create Main"});
    // From here the window owns the object, and frame is a plain pointer that is good only as long
    // as the window lives.
    CTestFrame* frame = AfxGiveToWindow(std::move(made));
    ASSERT_NE(frame, nullptr);
    // The handle is kept apart because frame can no longer be read once the window has been
    // closed.
    const HWND h = frame->m_hWnd;
    EXPECT_EQ(CWnd::FromHandle(h), frame);
    // The local part alone, as WM_COMMAND packs a window, finds the same object.
    EXPECT_EQ(CWnd::FromHandle(afx::WindowOfWord(LOWORD(reinterpret_cast<std::uintptr_t>(h)))), frame);

    const HWND other = MakeUnder();
    CWnd* temp = CWnd::FromHandle(other);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(CWnd::FromHandle(other), temp) << "one temporary per window until idle";
    EXPECT_EQ(CWnd::FromHandlePermanent(other), nullptr);
    CWinApp app;
    // Idle processing frees the temporary objects, so temp must not be used after this call. FALSE
    // means no further idle work is wanted.
    EXPECT_FALSE(app.OnIdle(0));
    EXPECT_TRUE(IsWindow(other)) << "freeing a temporary leaves its window";
    CWnd attached;
    ASSERT_TRUE(attached.Attach(other));
    EXPECT_FALSE(CWnd().Attach(other)) << "a window has one permanent object";
    EXPECT_EQ(CWnd::FromHandle(other), &attached);
    // Detach gives the handle back and leaves the window alive, so the object and the window part
    // without harm to either.
    EXPECT_EQ(attached.Detach(), other);
    EXPECT_TRUE(IsWindow(other));

    T().lines.clear();
    // The message is sent, not posted, so the window is destroyed and the object deleted before
    // the call returns, and the checks can follow at once.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(deleted) << "the window's end deletes the object it was given";
    EXPECT_EQ(T().lines, std::vector<std::string>{"frame:destroy"});
  });
}

TEST(AfxWnd, RefusedCreationLeavesNoWindow) {
  kernel::RunAsTask([] {
    bool deleted = false;
    auto made = std::make_unique<CTestFrame>(&deleted);
    made->m_failCreate = true;
    EXPECT_FALSE(made->Create(nullptr, "Refused"));
    EXPECT_EQ(made->m_hWnd, nullptr);
    // An object without a window cannot be owned by one. It is deleted on the spot and null comes
    // back, as the flag shows.
    EXPECT_EQ(AfxGiveToWindow(std::move(made)), nullptr);
    EXPECT_TRUE(deleted);
    // The second way to fail: the menu name matches no menu resource, so Create refuses before any
    // window remains.
    CFrameWnd frame;
    EXPECT_FALSE(frame.Create(nullptr, "No such menu", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr,
                              "MAINMENU"));
  });
}

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp("AfxTest") {}
  BOOL InitInstance() override {
    Note(std::string("init ") + m_lpCmdLine);
    if (m_refuse) return FALSE;
    auto frame = std::make_unique<CTestFrame>();
    if (!frame->Create(nullptr, "App")) return FALSE;
    m_pMainWnd = AfxGiveToWindow(std::move(frame));
    // Posted messages wait until the loop runs and are then taken in this order. WM_CLOSE has to
    // be last, since it ends the frame that the other two are meant for.
    m_pMainWnd->PostMessage(WM_USER + 9);  // used up by the frame's PreTranslateMessage
    m_pMainWnd->PostMessage(WM_USER + 8);
    m_pMainWnd->PostMessage(WM_CLOSE);
    return TRUE;
  }
  int ExitInstance() override {
    Note("exit " + std::to_string(m_nExitCode));
    // This result becomes the answer of AfxWinMain, while the noted exit code is still 0 in the
    // refused run. That is how the test sees 3 returned next to "exit 0".
    return m_refuse ? 3 : CWinApp::ExitInstance();
  }
  bool m_refuse = false;
};

TEST(AfxApp, RunsInitTheLoopUntilTheMainWindowEndsThenExit) {
  kernel::RunAsTask([] {
    CTestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    char cmd[] = "/nosplash";
    EXPECT_EQ(AfxWinMain(nullptr, nullptr, cmd, SW_SHOWNORMAL), 0);
    const std::vector<std::string> want = {"init /nosplash", "frame:create App", "frame:swallowed",
                                           "frame:user8",    "frame:destroy",    "exit 0"};
    EXPECT_EQ(T().lines, want);
    // The main window was deleted inside the loop, so the application's pointer to it must have
    // been cleared.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
  });
  kernel::RunAsTask([] {
    CTestApp app;
    app.m_refuse = true;
    char cmd[] = "";
    EXPECT_EQ(AfxWinMain(nullptr, nullptr, cmd, SW_SHOWNORMAL), 3) << "InitInstance FALSE: ExitInstance only";
    EXPECT_EQ(T().lines, (std::vector<std::string>{"init ", "exit 0"}));
  });
  kernel::RunAsTask([] { EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, 0), -1) << "no application"; });
}

class CAccelFrame : public CFrameWnd {
 public:
  void OnRefresh() { Note("frame:refresh"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CAccelFrame, CFrameWnd)
  ON_COMMAND(101, OnRefresh)
END_MESSAGE_MAP()

constexpr ACCEL kFrameKeys[] = {{FVIRTKEY, VK_F5, 101}};
constexpr user::AcceleratorResource kFrameTables[] = {{0, "FRAMEKEYS", kFrameKeys}};

// F5 is in the table and turns into command 101, which runs OnRefresh. F6 is not, and leaves no
// trace.
TEST(AfxFrame, AcceleratorsBecomeCommandsBeforeDispatch) {
  kernel::RunAsTask([] {
    // The table has to be registered before LoadAccelTable can find it by name.
    user::RegisterAcceleratorTables(AfxGetInstanceHandle(), kFrameTables);
    CAccelFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, "Keys"));
    EXPECT_FALSE(frame.LoadAccelTable("NOSUCHKEYS"));
    ASSERT_TRUE(frame.LoadAccelTable("FRAMEKEYS"));
    CWinApp app;
    // InitInstance never runs in this test, so the main window is set by hand to bring the frame's
    // accelerators into the loop.
    app.m_pMainWnd = &frame;
    frame.PostMessage(WM_KEYDOWN, VK_F5, 1);
    frame.PostMessage(WM_KEYDOWN, VK_F6, 1);
    // The quit is seen only once the posted messages are used up, so both keys are handled before
    // Run returns 0.
    PostQuitMessage(0);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(T().lines, std::vector<std::string>{"frame:refresh"});
    // This frame is a local and was never given to its window, so the test ends the window itself.
    frame.DestroyWindow();
  });
}

}  // namespace
