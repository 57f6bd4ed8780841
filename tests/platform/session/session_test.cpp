// Programs of one session as real processes: each test makes a private
// runtime folder (so a registry of its own), starts small peer programs,
// and ends the registry when it is done.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/session/sessionwire.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/kernel/toolhelp.h"
#include "platform/user/user.h"
#include "tests/common/child.h"
#include "tests/common/tempdir.h"

namespace {

using namespace std::chrono_literals;

// Checks the window, message, task and WinExec calls between separate processes, with the test
// process itself as one program of the session. The fixture opens one host window and keeps it,
// the folder and the registry for the whole suite, while the tests start their own peers. A peer
// answers in two ways: through the result of a send, or by posting kEcho to the host window, which
// Receive picks out of the queue. The later tests bypass the user calls and write raw frames to
// the registry's socket. The message numbers here must equal those in the peer program, as both
// sides interpret them alike.
constexpr UINT kAdd = WM_USER + 1;
constexpr UINT kCallBack = WM_USER + 2;
constexpr UINT kReplyEarly = WM_USER + 3;
constexpr UINT kHang = WM_USER + 4;
constexpr UINT kEcho = WM_USER + 5;
constexpr UINT kGetMark = WM_USER + 6;
constexpr UINT kSetMark = WM_USER + 7;
constexpr UINT kFromOther = WM_USER + 8;
constexpr UINT kTitle = WM_USER + 9;
constexpr UINT kRect = WM_USER + 10;
constexpr UINT kPing = WM_USER + 11;
constexpr UINT kEnd = WM_USER + 12;

// Upper bound for waiting on a peer's output line, its exit, or the end of its task.
constexpr auto kLimit = 10s;

// The window HostProc sends back to. A test that has a peer call the host must set it first, or
// the nested send goes to a peer of an earlier test.
HWND g_peerForHost = nullptr;

// The test's own window: kAdd sends back to the peer (a send nested both
// ways) and answers the peer's answer.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The incoming lParam is dropped and 1000 sent in its place, which shows that the answer came
  // through this handler. With kCallBack(host, 4), the peer sends kAdd(4, 1) here, this sends
  // kAdd(4, 1000) back and gets 1004, and the peer answers 1004 + 100 = 1104. The peer has to
  // serve this second send while it still waits for its own.
  if (msg == kAdd) return SendMessage(g_peerForHost, kAdd, wParam, 1000);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A started peer and the values read from its output. The window handle stays null if the peer did
// not print one.
struct Peer {
  std::unique_ptr<mdtest::Child> child;
  HWND hwnd = nullptr;
  UINT atom = 0;
};

// The folder and host window are static because a process joins its session once. Whatever a test
// declares or sets in this process therefore stays in force for the tests after it.
class SessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new mdtest::TempDir("mdsess");
    // Before the first window: the process joins the session of this folder.
    ::setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
    ::setenv("MDSESSION", MD_MDSESSION, 1);
    WNDCLASS wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "SessionTestHost";
    ASSERT_NE(RegisterClass(&wc), 0);
    host_ = CreateWindow("SessionTestHost", "Host", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                         nullptr);
    ASSERT_NE(host_, nullptr);
  }
  static void TearDownTestSuite() {
    DestroyWindow(host_);
    // The registry is found through its pid file in the session folder, so it must be ended before
    // dir_ is deleted.
    std::ifstream pidFile(dir_->path() / "mddata" / "session.pid");
    int pid = 0;
    // The check for a positive number matters: kill with 0 would signal the test's own process
    // group. With the file missing, pid stays 0 and nothing is signalled.
    if (pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
    delete dir_;
    dir_ = nullptr;
  }

  static Peer Start(const std::string& cls, const std::string& title) {
    Peer p;
    p.child = std::make_unique<mdtest::Child>(MD_SESSIONPEER, std::vector<std::string>{cls, title});
    // The peer prints its atom and handles before "ready", so once that line is seen, the loop
    // below finds them. EXPECT is used because ASSERT cannot leave a function that returns a
    // value; on failure the caller gets a Peer with a null window.
    EXPECT_TRUE(p.child->WaitForLine("ready", kLimit)) << cls;
    for (const std::string& line : p.child->Lines()) {
      // rfind with position 0 tests for a prefix, and substr(5) skips the five characters of "hwnd
      // ". The peer prints the handle in decimal, as stoull reads it.
      if (line.rfind("hwnd ", 0) == 0) p.hwnd = HandleFrom<HWND>(std::stoull(line.substr(5)));
      if (line.rfind("atom ", 0) == 0) p.atom = static_cast<UINT>(std::stoul(line.substr(5)));
    }
    return p;
  }

  // Reads the queue until the host receives msg; its lParam.
  static LPARAM Receive(UINT msg) {
    MSG m;
    // Blocks until something arrives, so call it when the message is already on its way. Messages
    // for other windows, or with other numbers, are dispatched and not kept for a later call.
    while (GetMessage(&m, nullptr, 0, 0)) {
      // The matching message is returned without being dispatched, so HostProc does not see it.
      if (m.message == msg && m.hwnd == host_) return m.lParam;
      DispatchMessage(&m);
    }
    // Reached when GetMessage returns 0, that is, on WM_QUIT.
    return -1;
  }

  // The high word of a 32-bit handle, which tells the programs of a session apart: 0xFFF00002
  // gives 0xFFF0. Windows, tasks and instances of one program share it.
  template <class H>
  static WORD Part(H h) { return HIWORD(static_cast<DWORD>(HandleValue(h))); }

  // The listed tasks, this program's and the others'.
  static std::vector<TASKENTRY> Tasks() {
    std::vector<TASKENTRY> all;
    TASKENTRY te{};
    // The ToolHelp calls expect the structure's size to be filled in before the first call.
    te.dwSize = sizeof te;
    // The cap of 200 entries ends the walk even if TaskNext kept on answering TRUE.
    for (BOOL ok = TaskFirst(&te); ok && all.size() < 200; ok = TaskNext(&te)) all.push_back(te);
    return all;
  }

  // Waits (bounded) until another program's task has ended.
  static bool Ended(HTASK task) {
    // A task's end is learnt through the session, so it may show a little after the process has
    // gone; hence a repeated question up to a deadline instead of a single one.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!IsTask(task)) return true;
    }
    return false;
  }

  static mdtest::TempDir* dir_;
  static HWND host_;
};

mdtest::TempDir* SessionTest::dir_ = nullptr;
HWND SessionTest::host_ = nullptr;

TEST_F(SessionTest, PartsAreUniqueAndWindowsAreFoundByClassAndTitle) {
  Peer a = Start("PeerAlpha", "Alpha");
  Peer b = Start("PeerBeta", "Beta");
  ASSERT_NE(a.hwnd, nullptr);
  ASSERT_NE(b.hwnd, nullptr);
  // Three programs are in the session here, the two peers and the test itself, and their parts are
  // compared pairwise.
  EXPECT_NE(Part(a.hwnd), Part(b.hwnd));
  EXPECT_NE(Part(a.hwnd), Part(host_));
  EXPECT_NE(Part(b.hwnd), Part(host_));
  EXPECT_EQ(FindWindow("PeerAlpha", nullptr), a.hwnd);
  // Class and title are both matched without regard to case.
  EXPECT_EQ(FindWindow("peeralpha", "ALPHA"), a.hwnd);
  EXPECT_EQ(FindWindow(nullptr, "Beta"), b.hwnd);
  // Both names exist, but on different windows; one window has to match the two together.
  EXPECT_EQ(FindWindow("PeerAlpha", "Beta"), nullptr);
  EXPECT_EQ(FindWindow("SessionTestHost", nullptr), host_);
}

TEST_F(SessionTest, SendsAnswerNestBothWaysAndReplyEarly) {
  Peer a = Start("PeerAlpha", "Alpha");
  g_peerForHost = a.hwnd;
  EXPECT_EQ(SendMessage(a.hwnd, kAdd, 2, 3), 5);
  // The peer sends to the host, whose handler sends to the peer again.
  EXPECT_EQ(SendMessage(a.hwnd, kCallBack, reinterpret_cast<WPARAM>(host_), 4), 1004 + 100);
  // The peer calls ReplyMessage(42) and then returns 7. The sender has its answer by then, so the
  // 7 does not reach it.
  EXPECT_EQ(SendMessage(a.hwnd, kReplyEarly, 0, 0), 42);
  // Other pointer-carrying messages do not cross.
  MINMAXINFO mmi{};
  EXPECT_EQ(SendMessage(a.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi)), 0);
}

TEST_F(SessionTest, AMessageDeclaredAsCarryingThisProgramsPointersIsRefusedFromAnother) {
  Peer a = Start("PeerLocal", "Local");
  g_peerForHost = a.hwnd;
  // Made in the receiving program, the host's side, while the peer sends as before.
  user::DeclarePointerMessage(kAdd);
  // The peer's send of kAdd to the host is refused (0), so the call back
  // answers only its own 100.
  EXPECT_EQ(SendMessage(a.hwnd, kCallBack, reinterpret_cast<WPARAM>(host_), 4), 100);
  // Takes the declaration back, as later sends of kAdd to the host in this same process would
  // otherwise be refused too.
  user::DeclarePointerMessage(kAdd, false);
  EXPECT_EQ(SendMessage(a.hwnd, kCallBack, reinterpret_cast<WPARAM>(host_), 4), 1004 + 100);
}

TEST_F(SessionTest, AnotherProgramsWindowIsQueriedAndActedOnByItsOwner) {
  Peer a = Start("PeerAlpha", "Alpha");
  char text[64];
  EXPECT_EQ(GetWindowText(a.hwnd, text, sizeof text), 5);
  EXPECT_STREQ(text, "Alpha");
  // The size counts the ending zero, so a buffer of 3 takes two letters and the answer is 2.
  EXPECT_EQ(GetWindowText(a.hwnd, text, 3), 2);
  EXPECT_STREQ(text, "Al");
  EXPECT_EQ(GetWindowTextLength(a.hwnd), 5);
  EXPECT_EQ(GetClassName(a.hwnd, text, sizeof text), 9);
  EXPECT_STREQ(text, "PeerAlpha");
  RECT r{};
  ASSERT_TRUE(GetWindowRect(a.hwnd, &r));
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 100);
  EXPECT_NE(GetWindowTask(a.hwnd), nullptr);
  EXPECT_TRUE(IsWindow(a.hwnd));
  // Same part, but another low word: the owner is alive and still has no such window.
  EXPECT_FALSE(IsWindow(HandleFrom<HWND>(HandleValue(a.hwnd) + 0x100)));
  EXPECT_FALSE(IsWindowVisible(a.hwnd));
  // ShowWindow answers whether the window was visible before, hence FALSE although it succeeds.
  // The next line reads the new state.
  EXPECT_FALSE(ShowWindow(a.hwnd, SW_SHOWNOACTIVATE));  // carried out by its owner
  EXPECT_TRUE(IsWindowVisible(a.hwnd));
  EXPECT_TRUE(IsWindowEnabled(a.hwnd));
  // EnableWindow answers whether the window was disabled before, so FALSE is right for one that
  // was enabled.
  EXPECT_FALSE(EnableWindow(a.hwnd, FALSE));
  EXPECT_FALSE(IsWindowEnabled(a.hwnd));
  EXPECT_TRUE(BringWindowToTop(a.hwnd));
  ShowWindow(a.hwnd, SW_SHOWMINIMIZED);
  EXPECT_TRUE(IsIconic(a.hwnd));
  // Besides switching, this restores a minimized window, which the next check relies on.
  SwitchToThisWindow(a.hwnd, TRUE);
  EXPECT_FALSE(IsIconic(a.hwnd));
  EXPECT_EQ(GetWindow(a.hwnd, GW_OWNER), nullptr);
  // EnumWindows lists it after this program's own windows.
  std::vector<HWND> all;
  // The callback captures nothing, so that it can be a plain function pointer; the vector reaches
  // it through lParam. Returning TRUE keeps the enumeration going.
  EnumWindows([](HWND h, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(h); return TRUE; },
              reinterpret_cast<LPARAM>(&all));
  EXPECT_NE(std::find(all.begin(), all.end(), a.hwnd), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), host_), all.end());
}

TEST_F(SessionTest, TextsAndDeclaredBlocksCrossWithTheirMessages) {
  Peer a = Start("PeerAlpha", "Alpha");
  EXPECT_TRUE(SendMessage(a.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Renamed")));
  // Finding the window by its new title shows that the rename reached the session's records as
  // well as the owner.
  EXPECT_EQ(FindWindow(nullptr, "Renamed"), a.hwnd);
  char text[16] = "x";
  // The 4 includes the ending zero, so three letters are copied back into this program's buffer.
  EXPECT_EQ(SendMessage(a.hwnd, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(text)), 3);
  EXPECT_STREQ(text, "Ren");
  EXPECT_EQ(SendMessage(a.hwnd, kFromOther, 0, 0), 77);
  // Declared on both sides: a title and a RECT.
  user::DeclareTextMessage(kTitle, 255);
  user::DeclareStructMessage(kRect, sizeof(RECT));
  EXPECT_EQ(SendMessage(a.hwnd, kTitle, 0, reinterpret_cast<LPARAM>("Hello")), 'H');
  EXPECT_EQ(SendMessage(a.hwnd, kGetMark, 0, 0), 5);
  const std::string longTitle(400, 't');
  SendMessage(a.hwnd, kTitle, 0, reinterpret_cast<LPARAM>(longTitle.c_str()));
  // The 400 letters are cut to the 255 declared for kTitle, and the peer's strlen counts what
  // arrived.
  EXPECT_EQ(SendMessage(a.hwnd, kGetMark, 0, 0), 255);
  RECT r{10, 20, 110, 220};
  EXPECT_EQ(SendMessage(a.hwnd, kRect, 0, reinterpret_cast<LPARAM>(&r)), 100);
  // The peer's handler would answer -1 for a null block. The 0 shows that the message did not get
  // that far.
  EXPECT_EQ(SendMessage(a.hwnd, kRect, 0, 0), 0);  // a block needs its bytes
  // A broadcast send reaches every program, WM_WININICHANGE with its text.
  Peer b = Start("PeerBeta", "Beta");
  SendMessage(HWND_BROADCAST, kSetMark, 0, 31);
  EXPECT_EQ(SendMessage(a.hwnd, kGetMark, 0, 0), 31);
  EXPECT_EQ(SendMessage(b.hwnd, kGetMark, 0, 0), 31);
  SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("windows"));
  // The peer stores the text's length, and "windows" has 7 letters.
  EXPECT_EQ(SendMessage(b.hwnd, kGetMark, 0, 0), 7);
  SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
  // A null text is let through for this message: the peer sees a null pointer and sets its mark to
  // -1.
  EXPECT_EQ(SendMessage(a.hwnd, kGetMark, 0, 0), -1);
}

TEST_F(SessionTest, PostsReachOtherProgramsAndBroadcastReachesEveryOne) {
  Peer a = Start("PeerAlpha", "Alpha");
  Peer b = Start("PeerBeta", "Beta");
  ASSERT_TRUE(PostMessage(a.hwnd, kEcho, reinterpret_cast<WPARAM>(host_), 9));
  // The peer posts back lParam + 1, so 9 returns as 10.
  EXPECT_EQ(Receive(kEcho), 10);
  ASSERT_TRUE(PostMessage(HWND_BROADCAST, kEcho, reinterpret_cast<WPARAM>(host_), 20));
  // The host's own window gets the broadcast too (and answers nothing).
  std::vector<LPARAM> got{Receive(kEcho), Receive(kEcho), Receive(kEcho)};
  // The host's own copy carries 20 and the two peers' echoes 21 each. They may arrive in any
  // order, so the values are sorted before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<LPARAM>{20, 21, 21}));
  // A handle of a part no program holds.
  EXPECT_FALSE(PostMessage(HandleFrom<HWND>(0xFFF00002), kEcho, 0, 0));
}

TEST_F(SessionTest, FourProgramsRegisteringAtOnceGetOneNumber) {
  // The peers are started in a row without waiting for "ready", so that their registrations and
  // the test's own can overlap.
  std::vector<std::unique_ptr<mdtest::Child>> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(std::make_unique<mdtest::Child>(
        MD_SESSIONPEER, std::vector<std::string>{"PeerMany" + std::to_string(i), "Many"}));
  }
  // The peers register "MdTestShared"; the lower case here also checks that the names are matched
  // without regard to case.
  const UINT mine = RegisterWindowMessage("mdtestshared");
  // Registered messages have numbers from 0xC000 up.
  EXPECT_GE(mine, 0xC000u);
  for (auto& c : children) {
    ASSERT_TRUE(c->WaitForLine("ready", kLimit));
    // The atom is the first line a peer prints, so front() is enough.
    EXPECT_EQ(c->Lines().front(), "atom " + std::to_string(mine));
  }
}

TEST_F(SessionTest, KilledPeerLeavesTheRegistryAndItsWaitingSenderGetsZero) {
  Peer a = Start("PeerAlpha", "Alpha");
  Peer b = Start("PeerBeta", "Beta");
  // The send below blocks this thread, so the kill has to come from another. It waits for
  // "hanging", printed inside the peer's handler, which makes sure that the message was being
  // handled when the process died.
  std::thread killer([&] {
    if (a.child->WaitForLine("hanging", kLimit)) ::kill(a.child->Pid(), SIGKILL);
  });
  EXPECT_EQ(SendMessage(a.hwnd, kHang, 0, 0), 0);
  // Joined before the peers go out of scope, because the thread uses them by reference.
  killer.join();
  EXPECT_EQ(FindWindow("PeerAlpha", nullptr), nullptr);
  EXPECT_FALSE(PostMessage(a.hwnd, kEcho, 0, 0));
  EXPECT_EQ(SendMessage(a.hwnd, kAdd, 1, 1), 0);
  // The second peer still answers, so the death of one program leaves the others' connections
  // working.
  EXPECT_EQ(SendMessage(b.hwnd, kAdd, 1, 1), 2);
}

TEST_F(SessionTest, OtherProgramsTasksAreListedFoundAndPostedTo) {
  Peer a = Start("PeerAlpha", "Alpha");
  const HTASK task = GetWindowTask(a.hwnd);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(Part(task), Part(a.hwnd));
  EXPECT_EQ(Part(GetCurrentTask()), Part(host_));
  EXPECT_TRUE(IsTask(task));
  TASKENTRY te{};
  te.dwSize = sizeof te;
  ASSERT_TRUE(TaskFindHandle(&te, task));
  EXPECT_STREQ(te.szModule, "SESSIONP");  // "SESSIONPEER", cut to a module name's 8 characters
  EXPECT_EQ(Part(te.hInst), Part(task));
  char file[260];
  ASSERT_GT(GetModuleFileName(te.hInst, file, sizeof file), 0);
  EXPECT_TRUE(std::string(file).ends_with("/sessionpeer")) << file;
  // The long name is asked for although the module is listed as "SESSIONP": the lookup has to cut
  // it in the same way.
  EXPECT_NE(GetModuleHandle("SESSIONPEER"), nullptr);

  // This program's tasks come first, then the others'.
  const std::vector<TASKENTRY> all = Tasks();
  // Gives the position in the list, so that two tasks can be compared by order. Both are checked
  // against end() before that comparison.
  auto at = [&](HTASK t) {
    return std::find_if(all.begin(), all.end(), [&](const TASKENTRY& e) { return e.hTask == t; });
  };
  ASSERT_NE(at(GetCurrentTask()), all.end());
  ASSERT_NE(at(task), all.end());
  EXPECT_LT(at(GetCurrentTask()), at(task));

  // A message posted to a task has a null hwnd, so the peer's message loop handles it and PeerProc
  // does not. It posts 5 + 1 = 6 to the host.
  ASSERT_TRUE(PostAppMessage(task, kPing, reinterpret_cast<WPARAM>(host_), 5));
  EXPECT_EQ(Receive(kEcho), 6);
  // A task of a part no program holds, and one of a live part that no task has.
  EXPECT_FALSE(PostAppMessage(HandleFrom<HTASK>(0xFFF08000), kPing, 0, 0));
  // Keeps the live task's high word and replaces the low one, so the part is found but the task in
  // it is not.
  EXPECT_FALSE(PostAppMessage(HandleFrom<HTASK>((HandleValue(task) & 0xFFFF0000) | 0x8001), kPing, 0, 0));
  EXPECT_FALSE(IsTask(HandleFrom<HTASK>(0xFFF08000)));
  EXPECT_FALSE(TaskFindHandle(&te, HandleFrom<HTASK>(0xFFF08000)));

  ASSERT_TRUE(PostAppMessage(task, kEnd, 0, 0));
  // kEnd breaks the peer's loop and main returns 0, which tells a regular end from a crash.
  EXPECT_EQ(a.child->Wait(kLimit), 0);
  EXPECT_TRUE(Ended(task));
  EXPECT_FALSE(TaskFindHandle(&te, task));
}

TEST_F(SessionTest, WinExecStartsASuiteProgramAsAChildOfTheCallingTask) {
  mdtest::TempDir programs("mdprogs");
  // The peer names its module after the file it was started as, so the link makes it register as
  // MDDATA.
  std::filesystem::create_symlink(MD_SESSIONPEER, programs / "mddata");
  const mdtest::EnvVar path("MD_PROGPATH", programs.path().c_str());
  // Makes sure that no earlier MDDATA is left, as the lookups below would find it instead.
  EXPECT_EQ(GetModuleHandle("MDDATA"), nullptr);

  // The two words after the program become the peer's window class and title; with fewer it would
  // exit at once. A result below HINSTANCE_ERROR is an error code, otherwise it is the new
  // instance.
  const UINT instance = WinExec("MDDATA.EXE PeerNotebook Notebook", SW_SHOWNORMAL);
  ASSERT_GE(instance, HINSTANCE_ERROR);
  // As soon as WinExec returns, the other programs see it.
  const HMODULE module = GetModuleHandle("mddata");
  EXPECT_EQ(HandleValue(module), instance);
  char file[260];
  ASSERT_GT(GetModuleFileName(module, file, sizeof file), 0);
  EXPECT_EQ(std::string(file), programs.path().string() + "/MDDATA.EXE");
  const std::vector<TASKENTRY> all = Tasks();
  auto it = std::find_if(all.begin(), all.end(), [&](const TASKENTRY& e) { return HandleValue(e.hInst) == instance; });
  ASSERT_NE(it, all.end());
  EXPECT_STREQ(it->szModule, "MDDATA");
  EXPECT_EQ(it->hTaskParent, GetCurrentTask());
  const HTASK task = it->hTask;
  ASSERT_TRUE(PostAppMessage(task, kPing, reinterpret_cast<WPARAM>(host_), 1));
  EXPECT_EQ(Receive(kEcho), 2);
  ASSERT_TRUE(PostAppMessage(task, kEnd, 0, 0));
  // There is no Child object for a program started by WinExec, so its end is seen through the task
  // list.
  EXPECT_TRUE(Ended(task));
  EXPECT_EQ(GetModuleHandle("MDDATA"), nullptr);

  // Named with its folder, it sees itself under that name, as a launcher
  // that looks for the program it started compares it.
  const std::string named = programs.path().string() + "/mddata.exe PeerNotebook Again";
  const UINT again = WinExec(named.c_str(), SW_HIDE);
  ASSERT_GE(again, HINSTANCE_ERROR);
  ASSERT_GT(GetModuleFileName(HandleFrom<HINSTANCE>(again), file, sizeof file), 0);
  EXPECT_EQ(std::string(file), programs.path().string() + "/MDDATA.EXE");
  TASKENTRY te{};
  te.dwSize = sizeof te;
  ASSERT_TRUE(TaskFirst(&te));
  HTASK second = nullptr;
  do {
    // Compares the instance WinExec returned, not the module name, so that this start is the one
    // ended below.
    if (HandleValue(te.hInst) == again) second = te.hTask;
  } while (second == nullptr && TaskNext(&te));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(PostAppMessage(second, kEnd, 0, 0));
  EXPECT_TRUE(Ended(second));
}

TEST_F(SessionTest, WinExecStartsTheProgramInTheTasksCurrentFolder) {
  mdtest::TempDir programs("mdprogs");
  mdtest::TempDir current("mdcur");
  std::filesystem::create_symlink(MD_SESSIONPEER, programs / "mddata");
  const mdtest::EnvVar path("MD_PROGPATH", programs.path().c_str());
  // A relative name, so the peer creates the file in whatever folder it was started in.
  const mdtest::EnvVar mark("MD_PEER_MARK", "started.here");
  const std::string before = kernel::CurrentHostFolder();
  ASSERT_EQ(kernel::DosChdir(current.path().string()), 0);

  const UINT instance = WinExec("MDDATA.EXE PeerNotebook InFolder", SW_SHOWNORMAL);
  // Goes back before any check of the result, so that a failed start cannot leave later tests in a
  // folder about to be deleted.
  ASSERT_EQ(kernel::DosChdir(before), 0);
  ASSERT_GE(instance, HINSTANCE_ERROR);
  // The peer writes the mark before it registers, so the file exists by the time WinExec reports
  // the instance.
  EXPECT_TRUE(std::filesystem::exists(current / "started.here"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(before) / "started.here"))
      << "the process's own folder is not the task's";
  const std::vector<TASKENTRY> all = Tasks();
  auto it = std::find_if(all.begin(), all.end(), [&](const TASKENTRY& e) { return HandleValue(e.hInst) == instance; });
  ASSERT_NE(it, all.end());
  ASSERT_TRUE(PostAppMessage(it->hTask, kEnd, 0, 0));
  EXPECT_TRUE(Ended(it->hTask));
}

TEST_F(SessionTest, WinExecAnswersTheOriginalsCodesWhenAProgramDoesNotRun) {
  mdtest::TempDir programs("mdprogs");
  std::filesystem::create_symlink("/bin/true", programs / "quick");  // ends before it registers
  { std::ofstream(programs / "PLAIN.EXE") << "not a program"; }
  const mdtest::EnvVar path("MD_PROGPATH", programs.path().c_str());
  const std::string noFolder = (programs / "nowhere").string() + "/X.EXE";
  // Code 2 stands for a line without a program or a file not found, 3 for a missing folder, 11 for
  // a file that is no program, and 0 for one that started but ended before it registered.
  // "QUICK.EXE" reaches the link named "quick".
  const struct {
    std::string line;
    UINT code;
  } cases[] = {
      {"", 2}, {"   ", 2}, {"NOSUCH.EXE", 2}, {"NOSUCH", 2}, {noFolder, 3}, {"PLAIN.EXE", 11}, {"QUICK.EXE", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(WinExec(c.line.c_str(), SW_SHOWNORMAL), c.code) << "'" << c.line << "'";
  EXPECT_EQ(WinExec(nullptr, SW_SHOWNORMAL), 2u);
}

TEST_F(SessionTest, DeclaredTextsAndStructuresArePostedWithACopy) {
  Peer a = Start("PeerAlpha", "Alpha");
  // Declared here again, not left to the earlier test, so that this one also works when run alone.
  user::DeclareTextMessage(kTitle, 255);
  user::DeclareStructMessage(kRect, sizeof(RECT));
  // The peer's queue is read in order: once the echo is back, the post before it was handled.
  auto markAfter = [&](UINT msg, LPARAM lParam) {
    EXPECT_TRUE(PostMessage(a.hwnd, msg, 0, lParam));
    EXPECT_TRUE(PostMessage(a.hwnd, kEcho, reinterpret_cast<WPARAM>(host_), 0));
    EXPECT_EQ(Receive(kEcho), 1);
    return SendMessage(a.hwnd, kGetMark, 0, 0);
  };
  std::string title = "Hello";
  EXPECT_EQ(markAfter(kTitle, reinterpret_cast<LPARAM>(title.c_str())), 5);
  title.assign(400, 't');
  EXPECT_EQ(markAfter(kTitle, reinterpret_cast<LPARAM>(title.c_str())), 255);
  // A declared text may be null and is delivered as such, unlike the structure further down.
  EXPECT_EQ(markAfter(kTitle, 0), -1);
  RECT r{10, 0, 80, 5};
  EXPECT_EQ(markAfter(kRect, reinterpret_cast<LPARAM>(&r)), 70);
  EXPECT_FALSE(PostMessage(a.hwnd, kRect, 0, 0));  // a structure needs its bytes
  // Pointer-carrying system messages still do not cross by post.
  EXPECT_FALSE(PostMessage(a.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")));
}

// Connects to the test's registry as a raw client.
int RawClient(const std::filesystem::path& dir) {
  const std::string path = session::SocketPath((dir / "mddata").string());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies the ending zero too, so the path has to be shorter than sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Says hello as a raw client; the part the registry gives, 0 when none.
std::uint64_t RawHello(int fd) {
  if (!session::WriteFrame(fd, session::Frame{session::FrameType::kHello, 1, {1}, {}})) return 0;
  session::FrameReader reader;
  bool bad = false;
  // A stream may deliver the reply in pieces, so bytes are fed to the reader until it yields a
  // frame or reports a bad one. A wait of 5 seconds without data, or a closed connection, gives 0.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    std::uint8_t buf[256];
    if (::poll(&p, 1, 5000) != 1) return 0;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    reader.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
    if (auto f = reader.Next(bad)) return f->Int(0);
    if (bad) return 0;
  }
}

// True when the registry closed the connection.
bool Dropped(int fd) {
  char c;
  pollfd p{fd, POLLIN, 0};
  // A readable socket from which recv takes 0 bytes was closed in order by the other side. Data or
  // a timeout counts as not dropped.
  return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &c, 1, 0) == 0;
}

TEST_F(SessionTest, MalformedFramesDropOnlyTheirSender) {
  Peer b = Start("PeerBeta", "Beta");
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0xFF, 0xFF, 0xFF, 0x7F, 1},                // longer than any frame
      {6, 0, 0, 0, 99, 0, 0, 0, 0, 0},            // unknown type
      {7, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},          // an integer cut short
  };
  for (const auto& bytes : bad) {
    // A new connection for each sample, as the one before was closed by the registry.
    const int fd = RawClient(dir_->path());
    ASSERT_GE(fd, 0);
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test program.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(Dropped(fd));
    ::close(fd);
  }
  // A well-formed frame before the hello is refused as well.
  const int fd = RawClient(dir_->path());
  ASSERT_TRUE(session::WriteFrame(fd, session::Frame{session::FrameType::kFind, 1, {0, 0, 0}, {"", ""}}));
  EXPECT_TRUE(Dropped(fd));
  ::close(fd);
  // After the hello: a task that is not the client's own, or a name too long.
  const std::vector<session::Frame> badTasks = {
      {session::FrameType::kTaskAdd, 2, {0x7FFE8000, 0, 0x7FFE0020}, {"X", "X.EXE"}},
      {session::FrameType::kTaskAdd, 2, {0, 0, 0}, {"X", "X.EXE"}},
      {session::FrameType::kTaskAdd, 2, {1ull << 40, 0, 0}, {"X", "X.EXE"}},
  };
  // Runs one round more than badTasks has entries; the last uses the part just given to this
  // client. Its handles are then its own (part 0x12 makes the task 0x128000), which leaves the
  // 300-letter module name as the reason to refuse.
  for (std::size_t i = 0; i <= badTasks.size(); ++i) {
    const int raw = RawClient(dir_->path());
    ASSERT_GE(raw, 0);
    const std::uint64_t part = RawHello(raw);
    ASSERT_NE(part, 0u);
    session::Frame f = i < badTasks.size() ? badTasks[i]
                                          : session::Frame{session::FrameType::kTaskAdd, 2,
                                                           {(part << 16) | 0x8000, 0, (part << 16) | 0x20},
                                                           {std::string(300, 'M'), "X.EXE"}};
    ASSERT_TRUE(session::WriteFrame(raw, f));
    EXPECT_TRUE(Dropped(raw)) << i;
    ::close(raw);
  }
  // The peer connected all along is still served, and its window and task are still known.
  EXPECT_EQ(SendMessage(b.hwnd, kAdd, 20, 22), 42);
  EXPECT_EQ(FindWindow("PeerBeta", nullptr), b.hwnd);
  EXPECT_TRUE(IsTask(GetWindowTask(b.hwnd)));
}

TEST_F(SessionTest, AnotherUsersProgramIsRefused) {
  // Needs a second user: only root can become one.
  if (::geteuid() != 0) GTEST_SKIP() << "not root";
  Peer b = Start("PeerBeta", "Beta");
  const std::filesystem::path folder = dir_->path() / "mddata";
  const std::string socketPath = session::SocketPath(folder.string());
  // Let the other user reach the socket, so that only the registry's own
  // check stands between it and the session.
  namespace fs = std::filesystem;
  // The three modes are saved here and put back after the child has ended, since the suite goes on
  // using the folder.
  const fs::perms dirPerms = fs::status(dir_->path()).permissions();
  const fs::perms folderPerms = fs::status(folder).permissions();
  const fs::perms socketPerms = fs::status(socketPath).permissions();
  // Execute permission alone lets the other user pass through the folder to the socket, without
  // listing it.
  fs::permissions(dir_->path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(socketPath, fs::perms::all);
  // Encoded before the fork, which leaves the child little to do beyond connecting, sending and
  // waiting.
  const std::vector<std::uint8_t> hello = session::Encode(session::Frame{session::FrameType::kHello, 1, {1}, {}});
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must leave through _exit. Returning would run the remaining tests and the suite's
  // teardown a second time, ending the registry under the parent.
  if (pid == 0) {
    // The group goes first: once the user is no longer root, changing it would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = RawClient(dir_->path());
    if (fd < 0) ::_exit(2);
    // The result is ignored because the registry may already have closed the connection; the read
    // below decides.
    static_cast<void>(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL));
    // Closed unread, the connection may also end in a reset.
    char c;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) ::_exit(4);
    const ssize_t n = ::recv(fd, &c, 1, 0);
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Restored before the child's status is checked, so that a failing check does not leave the
  // folder open.
  fs::permissions(socketPath, socketPerms);
  fs::permissions(folder, folderPerms);
  fs::permissions(dir_->path(), dirPerms);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: served, 2: could not connect, 3: could not change user, 4: kept waiting";
  EXPECT_EQ(SendMessage(b.hwnd, kAdd, 20, 22), 42) << "the session goes on";
}

TEST(SessionWire, FramesRoundTripAndBadOnesAreRefused) {
  // Has an integer with all 64 bits set and an empty text, to show that neither is lost or
  // shortened on the way.
  const session::Frame f{session::FrameType::kFind, 77, {1, 0xFFFFFFFFFFFFFFFFull}, {"Class", ""}};
  std::vector<std::uint8_t> bytes = session::Encode(f);
  ASSERT_FALSE(bytes.empty());
  const session::DecodeResult r = session::Decode(bytes);
  ASSERT_EQ(r.status, session::DecodeStatus::kFrame);
  EXPECT_EQ(r.used, bytes.size());
  EXPECT_EQ(r.frame.seq, 77u);
  EXPECT_EQ(r.frame.ints, f.ints);
  EXPECT_EQ(r.frame.texts, f.texts);
  // A frame cut at any length, even 0, must ask for more instead of being bad, or a reader fed in
  // pieces would drop a good sender.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_EQ(session::Decode(std::span(bytes.data(), cut)).status, session::DecodeStatus::kNeedMore) << cut;
  }
  std::vector<std::uint8_t> trailing = bytes;
  trailing.push_back(0);
  // The first byte is the lowest of the length, and this frame is short enough that adding one
  // does not carry into the next.
  trailing[0] += 1;  // the length now counts a byte the texts do not use
  EXPECT_EQ(session::Decode(trailing).status, session::DecodeStatus::kBad);
  session::Frame tooMany{session::FrameType::kPost, 1, std::vector<std::uint64_t>(session::kMaxInts + 1), {}};
  // Encode answers with no bytes when a frame has too many integers, so an empty result means
  // failure.
  EXPECT_TRUE(session::Encode(tooMany).empty());
}

}  // namespace
