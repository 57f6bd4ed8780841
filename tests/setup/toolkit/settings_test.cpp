// The toolkit's shell: settings at and beyond their widths, the launcher's
// hand-over file, the setup timer on the manual clock, the requests to the
// launcher, the error boxes, the exit question and binding by name.
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/user/dialog.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "setup/toolkit/res/zstbasic_res.h"
#include "tests/setup/toolkit/toolkit_fixture.h"

namespace {

namespace fs = std::filesystem;
using zsttest::ToolkitTest;

// Tests call this several times, so the result of RegisterClass is ignored: the class may exist
// already. The child button carries the identifier by which the exit button is looked up, so the
// exit tests can read its enabled state.
HWND MainWindow() {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "ZstTestMain";
  (void)RegisterClass(&wc);
  const HWND main = CreateWindow("ZstTestMain", "Setup", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  (void)CreateWindow("BUTTON", "Exit", WS_CHILD, 10, 10, 60, 20, main,
                     reinterpret_cast<HMENU>(std::uintptr_t{zst::IDC_SETUP_EXITBUTTON}), nullptr, nullptr);
  return main;
}

// The messages waiting for the task, in order, but the shared timer's own.
std::vector<MSG> Queue() {
  // Reading removes the messages, so a call also serves to empty the queue before a step that is
  // to be checked. The ticks of single slots stay in the result, since their wParam is the slot
  // number and not kSetupTimerId.
  std::vector<MSG> all;
  for (MSG m{}; PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);) {
    if (m.message != WM_TIMER || m.wParam != zst::kSetupTimerId) all.push_back(m);
  }
  return all;
}

struct TextSetting {
  const char* name;
  // The width includes the terminating NUL, so at most width - 1 characters are kept.
  int width;
  LPSTR (*set)(LPCSTR);
  // Null for a setting without a getter; such a row is checked through the setter's return value
  // alone.
  LPSTR (*get)(LPSTR, int);
};

TEST_F(ToolkitTest, TextSettingsKeepTheirWidthAndGettersCopyOneLessThanTheirSize) {
  const TextSetting table[] = {
      {"app name", 50, SETAPPNAME, GETAPPNAME},
      {"source", 256, SETSOURCEPATH, GETSOURCEPATH},
      {"dest", 256, SETDESTPATH, GETDESTPATH},
      {"readme file", 14, SETREADMEFILE, nullptr},
      {"readme exe", 20, SETREADMEEXE, nullptr},
      {"welcome", 26, SETWELCOMERESOURCE, GETWELCOMERESOURCE},
      {"exit success", 34, SETEXITSUCCRESOURCE, GETEXITSUCCRESOURCE},
  };
  const std::string longText(300, 'x');
  for (const TextSetting& t : table) {
    SCOPED_TRACE(t.name);
    // The longest text that fits must come back whole, and the 300-character one cut to the same
    // length. Together they catch a limit that is off by one in either direction.
    const std::string fits(static_cast<std::size_t>(t.width - 1), 'a');
    EXPECT_EQ(std::string(t.set(fits.c_str())), fits);
    EXPECT_EQ(std::string(t.set(longText.c_str())), longText.substr(0, static_cast<std::size_t>(t.width - 1)));
    if (!t.get) continue;
    char big[400] = {};
    EXPECT_EQ(std::string(t.get(big, sizeof big)).size(), static_cast<std::size_t>(t.width - 1));
    // Five bytes hold four characters and the NUL. A size of 1, tried next, leaves room for the
    // NUL alone, and the getter must still write it.
    char small[5] = "zzzz";
    EXPECT_EQ(std::string(t.get(small, 5)), "xxxx");
    char one[1] = {'z'};
    EXPECT_EQ(std::string(t.get(one, 1)), "");
  }
}

TEST_F(ToolkitTest, DefaultsAndNumericSettings) {
  char buf[64] = {};
  // These reads come before any setter, so they show the values a program gets if it sets nothing.
  EXPECT_STREQ(GETWELCOMERESOURCE(buf, sizeof buf), "WelcomeBox");
  EXPECT_STREQ(GETEXITSUCCRESOURCE(buf, sizeof buf), "ExitSuccessBox");
  EXPECT_STREQ(GETAPPNAME(buf, sizeof buf), "");
  EXPECT_EQ(GETHELPCONTEXT(), 0u);
  // Both 16-bit halves are nonzero, so a value cut to 16 bits would come back as 2 and fail.
  EXPECT_EQ(SETHELPCONTEXT(0x00010002), 0x00010002u) << "one 32-bit value";
  EXPECT_EQ(GETHELPCONTEXT(), 0x00010002u);
  EXPECT_EQ(SHADOWTITLE(1), 1);
  EXPECT_EQ(GETSHADOWTITLE(), 1);
  EXPECT_EQ(SETNOCOPYMODE(1), 1);
  EXPECT_EQ(SETCTL3DMODE(1), 1);
}

TEST_F(ToolkitTest, WindowsThatNoLongerExistReadAsZeroForGood) {
  const HWND main = MainWindow();
  EXPECT_EQ(SETAPPWINDOW(main), main);
  EXPECT_EQ(GETAPPWINDOW(), main);
  EXPECT_TRUE(SETINPUTWINDOW(main));
  ASSERT_TRUE(DestroyWindow(main));
  // The getter checks whether the stored window still exists. Reading it here, before another
  // window is created, lets the setting drop the dead handle.
  EXPECT_EQ(GETAPPWINDOW(), nullptr);
  EXPECT_EQ(GETINPUTWINDOW(), nullptr);
  // A new window may come to have the old handle's number; the handle was forgotten.
  const HWND other = MainWindow();
  EXPECT_EQ(GETAPPWINDOW(), nullptr);
  EXPECT_FALSE(SETINPUTWINDOW(main)) << "not a window";
  EXPECT_EQ(GETINPUTWINDOW(), nullptr);
  EXPECT_TRUE(DestroyWindow(other));
}

using zsttest::HandOverTest;

TEST_F(HandOverTest, TheTemporaryFolderIsTheMainProgramsFolder) {
  char buf[256] = {};
  EXPECT_STREQ(GETTEMPPATH(buf), "C:\\SETUPTMP");
  EXPECT_EQ(GETSETUPTEMPDRIVE(), 'C');
}

TEST_F(HandOverTest, TheLaunchersKeysAreRead) {
  PutC("SETUPTMP/~STPMAIN.INI", "[SETUP]\r\nCMDLINE=/nocopy /x\r\nSETUPCOST=1234567890123\r\nLAUNCHTASK=70000\r\n");
  char cmd[64] = {};
  EXPECT_STREQ(GETCOMMANDLINEPARAMS(cmd, sizeof cmd), "/nocopy /x");
  // The smallest buffer must receive just the NUL, although the file holds a command line.
  char one[1] = {'q'};
  EXPECT_STREQ(GETCOMMANDLINEPARAMS(one, 1), "");
  // The first 12 digits give 123456789012, well above 4294967295, so the answer is the largest
  // 32-bit value and not the low bits of the number.
  EXPECT_EQ(GETSETUPCOST(), 0xFFFFFFFFu) << "12 digits of 13 are read, and clamped to 32 bits";
  // 70000 is 65536 + 4464, so it does not fit in 16 bits; a task handle read as a 16-bit number
  // would come back as 4464.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GETLAUNCHTASK()), 70000u) << "another program's task, part and local id";
}

TEST_F(HandOverTest, AMissingFileGivesTheDefaults) {
  char cmd[64] = "stale";
  EXPECT_STREQ(GETCOMMANDLINEPARAMS(cmd, sizeof cmd), "");
  EXPECT_EQ(GETSETUPCOST(), 0u);
  EXPECT_EQ(GETLAUNCHTASK(), nullptr);
  // The file appears after the first queries and the next ones see it, so a missing file is not
  // remembered. A value without leading digits reads as no task.
  PutC("SETUPTMP/~STPMAIN.INI", "[SETUP]\r\nSETUPCOST=12x\r\nLAUNCHTASK=abc\r\n");
  EXPECT_EQ(GETSETUPCOST(), 12u) << "digits up to the first other character";
  EXPECT_EQ(GETLAUNCHTASK(), nullptr);
}

TEST_F(HandOverTest, RestartAndRebootPostToTheLauncherAndEndTheMainWindow) {
  const HWND main = MainWindow();
  SETAPPWINDOW(main);
  // The test names its own task as the launcher, so the message sent to the launcher arrives in
  // the queue that Queue() reads.
  const auto task = reinterpret_cast<std::uintptr_t>(GetCurrentTask());
  PutC("SETUPTMP/~STPMAIN.INI", "[SETUP]\r\nLAUNCHTASK=" + std::to_string(task) + "\r\n");
  // Both requests can use one window: Queue() removes the posted WM_DESTROY without dispatching
  // it, so the main window still exists in the second round.
  for (const UINT message : {zst::LAUNCH_RESTART, zst::LAUNCH_REBOOT}) {
    EXPECT_TRUE(message == zst::LAUNCH_RESTART ? POSTRESTART() : POSTREBOOT());
    const std::vector<MSG> q = Queue();
    ASSERT_EQ(q.size(), 2u);
    // A message posted to a task has no window. It must come ahead of the WM_DESTROY for the main
    // window, so the launcher has its request before the program starts to end.
    EXPECT_EQ(q[0].hwnd, nullptr);
    EXPECT_EQ(q[0].message, message);
    EXPECT_EQ(q[0].wParam, zst::kLaunchMarker);
    EXPECT_EQ(q[0].lParam, 0);
    EXPECT_EQ(q[1].hwnd, main);
    EXPECT_EQ(q[1].message, WM_DESTROY);
  }
  (void)DestroyWindow(main);
}

TEST_F(HandOverTest, WithoutALauncherTheRequestFailsQuietly) {
  const HWND main = MainWindow();
  SETAPPWINDOW(main);
  // The result tells whether the launcher was reached, not whether the program goes on: the main
  // window is sent its WM_DESTROY in either case.
  EXPECT_FALSE(POSTRESTART());
  const std::vector<MSG> q = Queue();
  ASSERT_EQ(q.size(), 1u) << "nothing to this task as the launcher";
  EXPECT_EQ(q[0].message, WM_DESTROY);
  EXPECT_TRUE(Boxes().empty());
  (void)DestroyWindow(main);
}

TEST_F(ToolkitTest, TheProgramsOwnModuleFileGivesTheTemporaryFolder) {
  SETAPPINSTANCE(kernel::RegisterProgram("STPTEST"));
  char buf[256] = {};
  char exe[256] = {};
  ASSERT_GT(GetModuleFileName(APPINSTANCE(), exe, sizeof exe), 0);
  std::string folder(exe);
  // The cut removes the last separator too, since GETTEMPPATH returns a folder without a trailing
  // backslash.
  folder.resize(folder.find_last_of("\\/"));
  EXPECT_EQ(std::string(GETTEMPPATH(buf)), folder);
}

// Time moves just when a test sets or advances the clock, so due times can be checked to the
// millisecond. The main window is registered with the toolkit before each test, and the timer is
// released before that window is destroyed.
class TimerTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    main_ = MainWindow();
    SETAPPWINDOW(main_);
  }
  void TearDown() override {
    (void)FREESYSTEMTIMER();
    (void)DestroyWindow(main_);
    ToolkitTest::TearDown();
  }
  // The clock must be declared ahead of the object that installs it: members are destroyed in
  // reverse order, so the clock outlives its use. It starts at 1000.
  kernel::ManualClock clock_{1000};
  kernel::ScopedClock scoped_{clock_};
  HWND main_ = nullptr;
};

TEST_F(TimerTest, SixSlotsAndFreedSlotsAreReused) {
  const HWND a = MainWindow(), b = MainWindow();
  // One window may hold several slots, and each call takes the lowest free number. That is why
  // slot 6, freed by b below, goes to a next.
  for (int slot = 1; slot <= 5; ++slot) EXPECT_EQ(SETSETUPTIMER(a, 100), slot);
  EXPECT_EQ(SETSETUPTIMER(b, 100), 6);
  EXPECT_EQ(SETSETUPTIMER(b, 100), 0) << "a seventh";
  EXPECT_EQ(KILLSETUPTIMER(b), 1);
  EXPECT_EQ(SETSETUPTIMER(a, 100), 6);
  // Freeing goes by window, not by slot: this one call gives back all six slots held by a, so the
  // next request gets slot 1 again.
  EXPECT_EQ(KILLSETUPTIMER(a), 1);
  EXPECT_FALSE(zst::State().timerRunning) << "the last slot freed stops the shared timer";
  EXPECT_EQ(SETSETUPTIMER(b, 100), 1);
  EXPECT_TRUE(Boxes().empty());
  (void)DestroyWindow(a);
  (void)DestroyWindow(b);
}

TEST_F(TimerTest, OnlySlotsStrictlyDueAreTicked) {
  const HWND a = MainWindow(), b = MainWindow();
  // The clock reads 1000, so slot 1 is due at 2000 and slot 2 at 4000.
  ASSERT_EQ(SETSETUPTIMER(a, 1000), 1);
  ASSERT_EQ(SETSETUPTIMER(b, 3000), 2);
  (void)Queue();
  clock_.Advance(1000);
  EXPECT_EQ(PROCESSSETUPTIMER(), 1);
  EXPECT_TRUE(Queue().empty()) << "due now is not due before now";
  clock_.Advance(1);
  EXPECT_EQ(PROCESSSETUPTIMER(), 1);
  std::vector<MSG> q = Queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].hwnd, a);
  EXPECT_EQ(q[0].message, WM_TIMER);
  EXPECT_EQ(q[0].wParam, 1u);
  EXPECT_EQ(q[0].lParam, 0);
  EXPECT_EQ(zst::State().timers[0].due, 2001u + 1000u) << "the next due time counts from now";
  // The clock now reads 4001, past both the 3001 of slot 1 and the 4000 of slot 2. The ticks are
  // posted in slot order.
  clock_.Advance(2000);
  EXPECT_EQ(PROCESSSETUPTIMER(), 1);
  q = Queue();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].wParam, 1u);
  EXPECT_EQ(q[1].hwnd, b);
  EXPECT_EQ(q[1].wParam, 2u);
  // The flag is set by hand to imitate a call made while another is still running. Both slots are
  // overdue by then, yet the call returns 0 and posts nothing.
  zst::State().inTimer = true;
  clock_.Advance(5000);
  EXPECT_EQ(PROCESSSETUPTIMER(), 0) << "re-entered";
  zst::State().inTimer = false;
  EXPECT_TRUE(Queue().empty());
  (void)DestroyWindow(a);
  (void)DestroyWindow(b);
}

// The tick count wraps after 49.7 days of uptime: a slot set just before
// the wrap is due just after it, not 49 days later; one set just after the
// wrap is not due at once.
TEST_F(TimerTest, SlotsStayDueAcrossTheTickCountsWrap) {
  const HWND a = MainWindow(), b = MainWindow();
  // Due times are 32-bit sums: 0xFFFFFF00 + 0x200 passes the top and is stored as 0x100. A plain
  // comparison would take that slot as long overdue.
  clock_.Set(0xFFFFFF00u);
  ASSERT_EQ(SETSETUPTIMER(a, 0x80), 1);   // due 0xFFFFFF80
  ASSERT_EQ(SETSETUPTIMER(b, 0x200), 2);  // due 0x100 after the wrap
  (void)Queue();
  clock_.Set(0x1'0000'0010u);  // the tick count reads 0x10
  // At 0x10, slot 1 is 0x90 ticks past its due time counted across the wrap, while slot 2 is still
  // 0xF0 ticks ahead.
  EXPECT_EQ(PROCESSSETUPTIMER(), 1);
  std::vector<MSG> q = Queue();
  ASSERT_EQ(q.size(), 1u) << "only the slot due before the wrap";
  EXPECT_EQ(q[0].hwnd, a);
  // One tick past the 0x100 of slot 2, since a slot is not ticked at its exact due time. Slot 1
  // was set again at 0x10 + 0x80.
  clock_.Set(0x1'0000'0101u);
  EXPECT_EQ(PROCESSSETUPTIMER(), 1);
  q = Queue();
  ASSERT_EQ(q.size(), 2u) << "a again (due 0x90), and b";
  EXPECT_EQ(q[1].hwnd, b);
  (void)DestroyWindow(a);
  (void)DestroyWindow(b);
}

TEST_F(TimerTest, ARefusedSystemTimerShowsString32AndKeepsTheSlot) {
  SETAPPNAME("Mundeo");
  std::vector<UINT> taken;
  // System timers are taken until SetTimer returns 0, so the toolkit cannot get its shared one.
  // They are kept in a list to be given back at the end.
  for (UINT id; (id = SetTimer(nullptr, 0, 1000, nullptr)) != 0;) taken.push_back(id);
  // The slot number is returned although the system refused the timer, so the caller learns of the
  // failure from the box and not from the result.
  EXPECT_EQ(SETSETUPTIMER(main_, 100), 1);
  ASSERT_EQ(user::MessageBoxLog().size(), 1u);
  const user::MessageBoxRecord& box = user::MessageBoxLog()[0];
  EXPECT_EQ(box.text, zst::ToolkitString(zst::IDS_TOO_MANY_TIMERS));
  EXPECT_EQ(box.caption, "Mundeo");
  EXPECT_EQ(box.type & MB_TYPEMASK, MB_OK);
  EXPECT_EQ(SETSETUPTIMER(main_, 100), 2) << "the first slot stays taken";
  for (UINT id : taken) EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(ToolkitTest, InternalErrorBoxWithAndWithoutTheFailureCommand) {
  const HWND main = MainWindow();
  SETAPPWINDOW(main);
  EXPECT_EQ(INTERNALERRORMSG(zst::IDS_VER_NOT_LOADED, FALSE), IDOK);
  EXPECT_TRUE(Queue().empty());
  // IDOK and TRUE are both 1, so the return value does not tell the two modes apart. The
  // difference is the WM_COMMAND posted to the main window.
  EXPECT_EQ(INTERNALERRORMSG(zst::IDS_INVALID_DISK, TRUE), TRUE);
  const std::vector<MSG> q = Queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].hwnd, main);
  EXPECT_EQ(q[0].message, WM_COMMAND);
  EXPECT_EQ(q[0].wParam, zst::IDC_SETUP_FAILED);
  ASSERT_EQ(user::MessageBoxLog().size(), 2u);
  for (const auto& box : user::MessageBoxLog()) {
    EXPECT_EQ(box.caption, "INTERNAL ERROR");
    EXPECT_EQ(box.owner, main);
    EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONSTOP);
  }
  EXPECT_EQ(user::MessageBoxLog()[0].text, "WARNING: VER.DLL has not been loaded into memory.");
  (void)DestroyWindow(main);
}

TEST_F(ToolkitTest, PrintMessageBoxFormatsWithinItsBuffer) {
  SETAPPNAME("Mundeo");
  const HWND input = MainWindow();
  SETINPUTWINDOW(input);
  // Path and prefix come to 269 characters, so the formatted text has to be cut to 255 before it
  // is shown.
  const std::string path = "C:\\" + std::string(255, 'p');
  // The scripted answer takes the place of a user's click, and the function must hand that answer
  // back to its caller.
  user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDYES; });
  EXPECT_EQ(_PRINTMESSAGEBOX(zst::ToolkitInstance(), MB_YESNO, zst::IDS_DATA_FILE_MISSING, path.c_str()), IDYES);
  ASSERT_EQ(user::MessageBoxLog().size(), 1u);
  const auto& box = user::MessageBoxLog()[0];
  EXPECT_EQ(box.text, ("Data File: " + path).substr(0, 255));
  EXPECT_EQ(box.caption, "Mundeo");
  EXPECT_EQ(box.owner, input);
  // The type reaches the box unchanged. Unlike INTERNALERRORMSG, this function adds no icon.
  EXPECT_EQ(box.type, MB_YESNO);
  (void)DestroyWindow(input);
}

TEST_F(ToolkitTest, ReleaseControlRunsThePendingMessages) {
  // The window procedure is a lambda without captures, which is needed for it to convert to a
  // function pointer, so the counter has to be static. It is set to 0 separately because a static
  // is initialised once, even if the test is repeated.
  static int seen = 0;
  seen = 0;
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 7) ++seen;
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = "ZstCounting";
  (void)RegisterClass(&wc);
  const HWND w = CreateWindow("ZstCounting", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Posted messages wait in the queue until they are dispatched, so the count of 2 can come from
  // RELEASECONTROL alone.
  ASSERT_TRUE(PostMessage(w, WM_USER + 7, 0, 0));
  ASSERT_TRUE(PostMessage(w, WM_USER + 7, 0, 0));
  EXPECT_EQ(RELEASECONTROL(), 0);
  EXPECT_EQ(seen, 2);
  (void)DestroyWindow(w);
}

// The exit question is asked from a second window, page_, so the tests can tell what goes to the
// asking window from what goes to the main one. The dialog is answered by a script, which notes
// the toolkit's state while the question is open.
class AskExitTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    cust_ = LoadLibrary(MD_ZSTCUST_STANDIN);
    // LoadLibrary reports failure with a value below HINSTANCE_ERROR, not just with null, so the
    // handle is compared as a number.
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(cust_), HINSTANCE_ERROR) << kernel::LastLoadError();
    main_ = MainWindow();
    SETAPPWINDOW(main_);
    page_ = MainWindow();
  }
  void TearDown() override {
    (void)DestroyWindow(page_);
    (void)DestroyWindow(main_);
    // The script captures this fixture's pointer, so it must not outlive the test.
    user::ClearDialogScripts();
    EXPECT_TRUE(FreeLibrary(cust_));
    ToolkitTest::TearDown();
  }
  // The state is copied inside the script because ASKEXIT changes it for the time of the dialog
  // and puts it back before it returns. The script has to be registered before ASKEXIT opens the
  // box.
  int Ask(int button) {
    user::ScriptDialog("AskExitBox", [this, button](user::DialogDriver& d) {
      helpInside_ = GETHELPCONTEXT();
      inputInside_ = GETINPUTWINDOW();
      exitEnabledInside_ = IsWindowEnabled(GetDlgItem(main_, zst::IDC_SETUP_EXITBUTTON));
      d.Press(button);
    });
    return ASKEXIT(page_);
  }
  HINSTANCE cust_ = nullptr;
  HWND main_ = nullptr, page_ = nullptr;
  DWORD helpInside_ = 0;
  HWND inputInside_ = nullptr;
  // Starts as TRUE, so the check for a disabled button fails if the script did not run.
  BOOL exitEnabledInside_ = TRUE;
};

TEST_F(AskExitTest, StayingKeepsTheExitButtonAsItWas) {
  SETHELPCONTEXT(26110);
  SETINPUTWINDOW(page_);
  // Cancel and, further down, OK both mean staying and return 1. Afterwards the help context and
  // the input window are the ones set before the question.
  EXPECT_EQ(Ask(IDCANCEL), 1);
  EXPECT_EQ(helpInside_, zst::kHelpAskExit);
  EXPECT_EQ(inputInside_, nullptr) << "the question takes the input";
  EXPECT_FALSE(exitEnabledInside_);
  EXPECT_EQ(GETHELPCONTEXT(), 26110u);
  EXPECT_EQ(GETINPUTWINDOW(), page_);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main_, zst::IDC_SETUP_EXITBUTTON)));
  EXPECT_TRUE(Queue().empty());

  (void)DISABLEEXITBUTTON();
  // The second round starts with the button disabled. Restoring the earlier state leaves it so,
  // where simply enabling it after the dialog would not.
  EXPECT_EQ(Ask(IDOK), 1);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main_, zst::IDC_SETUP_EXITBUTTON))) << "it was disabled before";
}

TEST_F(AskExitTest, LeavingPostsTheQuitCommandToTheAskingWindow) {
  EXPECT_EQ(Ask(zst::IDC_SETUP_EXITBUTTON), 0);
  const std::vector<MSG> q = Queue();
  ASSERT_EQ(q.size(), 1u);
  // The quit command goes to the window passed to ASKEXIT, although the main window is the one
  // registered with the toolkit.
  EXPECT_EQ(q[0].hwnd, page_);
  EXPECT_EQ(q[0].message, WM_COMMAND);
  EXPECT_EQ(q[0].wParam, zst::IDC_SETUP_QUIT);
}

TEST_F(ToolkitTest, EveryExportIsBoundByName) {
  const HINSTANCE lib = LoadLibrary(MD_ZSTBASIC_FILE);
  ASSERT_GE(reinterpret_cast<std::uintptr_t>(lib), HINSTANCE_ERROR) << kernel::LastLoadError();
  EXPECT_EQ(lib, zst::ToolkitInstance()) << "one module, linked or loaded";
  for (const char* name : {"LIBMAIN", "WEP", "SETAPPNAME", "GETCOMMANDLINEPARAMS", "_PRINTMESSAGEBOX", "BUILDPATH",
                           "READINFFILE", "TOKEN", "ADDSECTIONFILESTOCOPYLIST", "DISKSPACECHECK", "COMPAREVERINFO",
                           "LISTBOXSUBCLASS", "CREATESYSINIKEYVALUE", "ALLWHITESPACE"}) {
    // Lookup by text fails if a name is missing from the export table, which a direct call in
    // linked code would not show.
    EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
  }
  // The lower-case name must find the same function, so the lookup ignores case. The cast has to
  // repeat BUILDPATH's exact signature, since the compiler cannot check it here.
  const auto build = reinterpret_cast<LPSTR (*)(LPSTR, LPCSTR, LPCSTR)>(GetProcAddress(lib, "buildpath"));
  ASSERT_NE(build, nullptr);
  char out[256] = {};
  EXPECT_STREQ(build(out, "C:\\DIR", "A.TXT"), "C:\\DIR\\A.TXT");
  // This gives back the reference taken by LoadLibrary above.
  EXPECT_TRUE(FreeLibrary(lib));
}

}  // namespace
