// The toolkit's shell: library entry, the settings store, the launcher's
// hand-over file, message routing, the Exit button and the exit question,
// the shared setup timer, the requests to the launcher and the error boxes.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/user/accel.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"
#include "setup/toolkit/res/zstbasic_res.h"
#include "setup/toolkit/toolkit_impl.h"

namespace zst {

// Keeps what a setup program tells the toolkit, in one state record per task, and runs the
// services that depend on it. Setters store text cut to a fixed width, and getters copy it out
// again. The main window and the input window steer the message pump, the exit question, the
// shared timer and the error boxes, so they have to be set before those are used. The hand-over
// file is looked for beside the program named by the stored instance, and it yields the launcher's
// task, to which restart and reboot requests are posted.
const kernel::LibraryExports& Exports();

// Looked up again on each call, so two tasks using the library at once keep separate settings,
// timers and file lists.
ToolkitState& State() { return kernel::TaskState<ToolkitState>(); }

HINSTANCE ToolkitInstance() {
  HINSTANCE h = GetModuleHandle(kModuleName);
  // Without a module of that name the code was linked into the program, so it registers itself to
  // get a handle. The string table is then attached in both cases, as LoadString needs it.
  if (!h) h = kernel::RegisterLinkedLibrary(&Exports());
  if (h) kernel::RegisterStringTable(h, StringTable());
  return h;
}

std::string ToolkitString(UINT id, int max) {
  std::string text(static_cast<std::size_t>(max), '\0');
  const int n = LoadString(ToolkitInstance(), id, text.data(), max);
  // LoadString's count leaves out the NUL, so this drops the unused rest of the buffer; a missing
  // string gives 0 and thus "".
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

LPSTR CopyOut(LPSTR buffer, int size, std::string_view text) {
  if (buffer && size > 0) kernel::CopyCut(buffer, static_cast<std::size_t>(size), text);
  return buffer;
}

// A width of 14 keeps 13 characters. Width 0 is tested apart because 0 - 1 would wrap to a huge
// count and keep everything.
std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n ? n - 1 : 0)); }

bool SameNoCase(std::string_view a, std::string_view b) { return kernel::SameNameNoCase(a, b); }

std::string Upper(std::string_view text) {
  std::string out(text);
  // The BYTE cast keeps accented letters, which are negative where char is signed, in the range
  // 128 to 255.
  for (char& c : out) c = static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(c)));
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Caption() { return State().appName; }

namespace {

// Stores a text setting cut to its width and answers the stored text.
LPSTR Store(std::string& field, LPCSTR text, std::size_t width) {
  ToolkitState& s = State();
  // The setting is cut to its own width first, then copied to the one result buffer shared by all
  // text setters of the task. The returned pointer therefore shows this text only until the next
  // such setter runs.
  field = Cut(Text(text), width);
  return CopyOut(s.setterResult.data(), static_cast<int>(s.setterResult.size()), field);
}

// A stored window that no longer exists reads as 0, and is forgotten.
HWND Valid(HWND& stored) {
  // The reference lets the stored handle itself be cleared, so later direct reads of the state see
  // null too.
  if (stored && !IsWindow(stored)) stored = nullptr;
  return stored;
}

// GETTEMPPATH takes the folder of the module set by SETAPPINSTANCE, so that call must come first.
// With C:\TMP\SETUP.EXE the result is C:\TMP\~STPMAIN.INI.
std::string HandOverFile() {
  char folder[kPathSize] = {};
  char file[kPathSize] = {};
  GETTEMPPATH(folder);
  return BUILDPATH(file, folder, "~STPMAIN.INI");
}

// width counts the NUL: 13 leaves room for 12 characters of the value.
std::string HandOverValue(LPCSTR key, LPCSTR fallback, int width) {
  std::string value(static_cast<std::size_t>(width), '\0');
  const int n = GetPrivateProfileString("SETUP", key, fallback, value.data(), width, HandOverFile().c_str());
  value.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return value;
}

// Decimal digits from the start, stopping at the first other character.
std::uint64_t Decimal(std::string_view text, std::uint64_t limit) {
  std::uint64_t v = 0;
  for (char c : TrimBlanks(text)) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so v is never above limit before it is multiplied and cannot
    // overflow for a 32-bit limit. "4294967296" gives 4294967295, "12AB" gives 12, and text
    // without a leading digit gives 0.
    if (v > limit) return limit;
  }
  return v;
}

BOOL PostToLauncher(UINT message) {
  // Task 0 would be this task's own queue: without a launcher nothing goes.
  const HTASK launcher = GETLAUNCHTASK();
  const BOOL posted = launcher ? PostAppMessage(launcher, message, kLaunchMarker, 0) : FALSE;
  const HWND main = GETAPPWINDOW();
  // Posted whether or not the launcher got its message; the result is TRUE only when both posts
  // succeeded.
  const BOOL destroyed = main ? PostMessage(main, WM_DESTROY, 0, 0) : FALSE;
  return posted && destroyed;
}

// The exit question's dialog procedure (the product library's template
// "AskExitBox"): only 1034 means leaving setup.
BOOL AskExitProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  ToolkitState& s = State();
  switch (message) {
    case WM_INITDIALOG:
      (void)MessageBeep(0);
      // With no input window set, RELEASECONTROL stops offering messages to the dialog underneath
      // while the question is open. WM_DESTROY puts the saved window back.
      s.askExitSavedInput = GETINPUTWINDOW();
      (void)SETINPUTWINDOW(nullptr);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // The id becomes DialogBoxParam's result, which ASKEXIT compares with the exit button's.
      if (id == IDOK || id == IDCANCEL || id == IDC_SETUP_EXITBUTTON) {
        (void)EndDialog(dialog, id);
        (void)RELEASECONTROL();
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      (void)SETINPUTWINDOW(s.askExitSavedInput);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

}  // namespace zst

using namespace zst;

// ---------------------------------------------------------------- entry

int LIBMAIN(HINSTANCE hInstance, WORD, WORD, LPSTR) {
  // Uses the handle passed in at load time, so the texts are available before anything calls
  // ToolkitInstance.
  kernel::RegisterStringTable(hInstance, StringTable());
  ToolkitState& s = State();
  (void)CLEARFILELIST();
  s.welcomeResource = "WelcomeBox";
  s.exitSuccResource = "ExitSuccessBox";
  return 1;
}

// The state's deleter is this library's code: it goes before the library.
int WEP(int) {
  kernel::DropTaskState<ToolkitState>();
  return 1;
}

// ---------------------------------------------------------------- settings

LPSTR SETAPPNAME(LPCSTR name) { return Store(State().appName, name, kAppNameSize); }
LPSTR GETAPPNAME(LPSTR buffer, int size) { return CopyOut(buffer, size, State().appName); }
HINSTANCE SETAPPINSTANCE(HINSTANCE instance) { return State().appInstance = instance; }
HINSTANCE APPINSTANCE() { return State().appInstance; }
HWND SETAPPWINDOW(HWND window) { return State().appWindow = window; }
HWND GETAPPWINDOW() { return Valid(State().appWindow); }

// Answers whether the window exists. A dead handle is stored and forgotten at once, and null,
// which clears the setting, answers FALSE.
BOOL SETINPUTWINDOW(HWND window) {
  State().inputWindow = window;
  return Valid(State().inputWindow) != nullptr;
}

HWND GETINPUTWINDOW() { return Valid(State().inputWindow); }
LPSTR SETSOURCEPATH(LPCSTR folder) { return Store(State().sourcePath, folder, kPathSize); }
LPSTR GETSOURCEPATH(LPSTR buffer, int size) { return CopyOut(buffer, size, State().sourcePath); }
LPSTR SETDESTPATH(LPCSTR folder) { return Store(State().destPath, folder, kPathSize); }
LPSTR GETDESTPATH(LPSTR buffer, int size) { return CopyOut(buffer, size, State().destPath); }
LPSTR SETREADMEFILE(LPCSTR name) { return Store(State().readmeFile, name, kReadmeFileSize); }
LPSTR SETREADMEEXE(LPCSTR program) { return Store(State().readmeExe, program, kReadmeExeSize); }
WORD SETCTL3DMODE(WORD flag) { return State().ctl3dMode = flag; }
DWORD SETHELPCONTEXT(DWORD context) { return State().helpContext = context; }
DWORD GETHELPCONTEXT() { return State().helpContext; }
WORD SETNOCOPYMODE(WORD flag) { return State().noCopyMode = flag; }
HACCEL SETACCELLERATOR(HACCEL table) { return State().accelerator = table; }
WORD SHADOWTITLE(WORD flag) { return State().shadowTitle = flag; }
WORD GETSHADOWTITLE() { return State().shadowTitle; }
DLGPROC SETWELCOMEDIALOGPROC(DLGPROC proc) { return State().welcomeProc = proc; }
DLGPROC GETWELCOMEDIALOGPROC() { return State().welcomeProc; }
LPSTR SETWELCOMERESOURCE(LPCSTR name) { return Store(State().welcomeResource, name, kWelcomeResourceSize); }
LPSTR GETWELCOMERESOURCE(LPSTR buffer, int size) { return CopyOut(buffer, size, State().welcomeResource); }
DLGPROC SETEXITSUCCDIALOGPROC(DLGPROC proc) { return State().exitSuccProc = proc; }
DLGPROC GETEXITSUCCDIALOGPROC() { return State().exitSuccProc; }
LPSTR SETEXITSUCCRESOURCE(LPCSTR name) { return Store(State().exitSuccResource, name, kExitResourceSize); }
LPSTR GETEXITSUCCRESOURCE(LPSTR buffer, int size) { return CopyOut(buffer, size, State().exitSuccResource); }

// ---------------------------------------------------------------- hand-over file

LPSTR GETCOMMANDLINEPARAMS(LPSTR buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  (void)GetPrivateProfileString("SETUP", "CMDLINE", "", buffer, size, HandOverFile().c_str());
  return buffer;
}

// A missing value reads as 0; larger ones stop at the DWORD maximum.
DWORD GETSETUPCOST() { return static_cast<DWORD>(Decimal(HandOverValue("SETUPCOST", "", 13), 0xFFFFFFFFu)); }

// The whole value: the launcher is another program, whose part lies above
// the task's 16-bit local id (the local id alone would name a task here).
HTASK GETLAUNCHTASK() {
  // A missing entry becomes "0" and so a null handle, which PostToLauncher takes as no launcher.
  const auto task = static_cast<std::uintptr_t>(Decimal(HandOverValue("LAUNCHTASK", "0", 20), 0xFFFFFFFFu));
  return reinterpret_cast<HTASK>(task);
}

// ---------------------------------------------------------------- message routing

int RELEASECONTROL() {
  ToolkitState& s = State();
  MSG msg{};
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Both windows are fetched anew for each message, since the one just dispatched may have
    // destroyed or replaced them. Accelerators come before IsDialogMessage, which could otherwise
    // use up the key. The loop ends when the queue is empty, so long work can call this to keep
    // the windows responsive.
    const HWND main = GETAPPWINDOW();
    if (main && s.accelerator && TranslateAccelerator(main, s.accelerator, &msg)) continue;
    const HWND input = GETINPUTWINDOW();
    if (input && IsDialogMessage(input, &msg)) continue;
    (void)TranslateMessage(&msg);
    (void)DispatchMessage(&msg);
  }
  return 0;
}

// The answer is EnableWindow's: nonzero when the button was disabled before, not when the call
// succeeded.
BOOL ENABLEEXITBUTTON() { return EnableWindow(GetDlgItem(GETAPPWINDOW(), IDC_SETUP_EXITBUTTON), TRUE); }
BOOL DISABLEEXITBUTTON() { return EnableWindow(GetDlgItem(GETAPPWINDOW(), IDC_SETUP_EXITBUTTON), FALSE); }

int ASKEXIT(HWND window) {
  ToolkitState& s = State();
  const HWND exitButton = GetDlgItem(GETAPPWINDOW(), IDC_SETUP_EXITBUTTON);
  // Remembered so that a button already disabled before the question stays disabled after it.
  const bool wasEnabled = exitButton && IsWindowEnabled(exitButton);
  (void)DISABLEEXITBUTTON();
  const DWORD savedHelp = s.helpContext;
  s.helpContext = kHelpAskExit;
  (void)GETAPPWINDOW();
  const int answer = DialogBoxParam(GetModuleHandle(kCustomModule), "AskExitBox", window, AskExitProc, 0);
  s.helpContext = savedHelp;
  // Leaving returns 0 with the button still disabled, and the quit command is posted, so it is
  // handled after this returns. Any other answer, a dialog that failed to open included, restores
  // the button and returns 1.
  if (answer == IDC_SETUP_EXITBUTTON) {
    (void)PostMessage(window, WM_COMMAND, IDC_SETUP_QUIT, 0);
    return 0;
  }
  if (wasEnabled) (void)ENABLEEXITBUTTON();
  (void)SetFocus(window);
  return 1;
}

// ---------------------------------------------------------------- setup timer

int SETSETUPTIMER(HWND window, UINT interval) {
  ToolkitState& s = State();
  // One system timer on the main window serves all slots. It starts with the first request, which
  // also empties the table.
  if (!s.timerRunning) {
    s.timers = {};
    s.timerRunning = true;
    if (SetTimer(GETAPPWINDOW(), kSetupTimerId, kSetupTimerPeriod, nullptr) == 0) {
      const std::string text = ToolkitString(IDS_TOO_MANY_TIMERS);
      (void)MessageBox(GETAPPWINDOW(), text.c_str(), Caption().c_str(), MB_OK);
    }
  }
  for (std::size_t i = 0; i < s.timers.size(); ++i) {
    TimerSlot& slot = s.timers[i];
    if (slot.window) continue;
    // The answer is the slot's number from 1, so the third slot gives 3, and 0 means the table is
    // full. PROCESSSETUPTIMER sends the same number as WM_TIMER's wParam.
    slot = TimerSlot{window, interval, GetTickCount() + interval};
    return static_cast<int>(i + 1);
  }
  return 0;
}

int KILLSETUPTIMER(HWND window) {
  ToolkitState& s = State();
  bool inUse = false;
  for (TimerSlot& slot : s.timers) {
    // Clears each slot of this window, so one with two timers loses both. The system timer stops
    // once no slot is left in use.
    if (slot.window == window) slot = TimerSlot{};
    inUse = inUse || slot.window;
  }
  if (!inUse) (void)FREESYSTEMTIMER();
  return 1;
}

int FREESYSTEMTIMER() {
  ToolkitState& s = State();
  if (s.timerRunning) (void)KillTimer(s.appWindow, kSetupTimerId);
  s.timerRunning = false;
  return 1;
}

int PROCESSSETUPTIMER() {
  ToolkitState& s = State();
  // A nested call returns 0 and leaves the slots to the pass already running.
  if (s.inTimer) return 0;
  s.inTimer = true;
  for (std::size_t i = 0; i < s.timers.size(); ++i) {
    TimerSlot& slot = s.timers[i];
    if (!slot.window || !kernel::TickPassed(slot.due)) continue;
    (void)PostMessage(slot.window, WM_TIMER, i + 1, 0);
    // Counted from now, not from the missed time: an interval of 1000 due at 5000 but served at
    // 5300 is next due at 6300. Late passes thus cause no burst of messages.
    slot.due = GetTickCount() + slot.interval;
  }
  s.inTimer = false;
  return 1;
}

// ---------------------------------------------------------------- launcher

BOOL POSTRESTART() { return PostToLauncher(LAUNCH_RESTART); }
BOOL POSTREBOOT() { return PostToLauncher(LAUNCH_REBOOT); }

// ---------------------------------------------------------------- error boxes

int INTERNALERRORMSG(UINT stringId, BOOL post) {
  const std::string text = ToolkitString(stringId, 200);
  const std::string caption = ToolkitString(IDS_INTERNAL_ERROR, 200);
  const int answer = MessageBox(GETAPPWINDOW(), text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
  // With post set, the main window gets the failure command once the box is closed, and the result
  // tells whether that was posted instead of which button was pressed.
  if (!post) return answer;
  return PostMessage(GETAPPWINDOW(), WM_COMMAND, IDC_SETUP_FAILED, 0);
}

// The string comes from the caller's module and serves as the format, so the extra arguments must
// match its specifiers in number and type. Format and result are each limited to 255 characters.
int _PRINTMESSAGEBOX(HINSTANCE instance, UINT boxType, UINT stringId, ...) {
  char format[256] = {};
  (void)LoadString(instance, stringId, format, sizeof format);
  char text[256] = {};
  va_list args;
  va_start(args, stringId);
  (void)wvnsprintf(text, sizeof text, format, args);
  va_end(args);
  return MessageBox(GETINPUTWINDOW(), text, Caption().c_str(), boxType);
}
