// The window system's internal structures, shared by the files of
// platform/user: the window table and tree, the classes, and each task's
// queue and input state.
//
// Locking: one mutex (System::mutex) guards everything here. Public calls
// take it, read or change, and let it go before they call a window, timer
// or hook procedure; after such a call a window is looked up again by its
// handle, since the procedure may have destroyed it. Functions named
// ...Locked expect the mutex held. TaskUser() must be reached before the
// mutex is taken (its first use registers the task's queue).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/kernel/handles.h"
#include "platform/user/backend.h"
#include "platform/user/input.h"
#include "platform/user/userdef.h"

namespace user::detail {

// ---------------------------------------------------------------- rectangles

bool EmptyRect(const RECT& r);
RECT Intersect(const RECT& a, const RECT& b);  // empty (all 0) when they miss
bool Contains(const RECT& r, POINT p);
RECT Offset(RECT r, int dx, int dy);

// Update regions are the drawing layer's regions.
void AddRect(gdi::Region& region, const RECT& r);
void SubtractRect(gdi::Region& region, const RECT& r);

// ---------------------------------------------------------------- classes

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;  // when the menu is named
  WORD menuId = 0;       // when it is a number
  bool hasMenu = false;
  int cbWndExtra = 0;
  std::vector<BYTE> extra;  // the class's own extra bytes
  ATOM atom = 0;
  bool global = false;  // CS_GLOBALCLASS or a system class
  bool system = false;  // registered by the platform, never unregistered
  int windows = 0;      // windows of the class that exist
};

// ---------------------------------------------------------------- windows

struct TaskUser;

struct Property {
  std::string name;  // empty when an atom names it
  ATOM atom = 0;
  HANDLE data = nullptr;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  HINSTANCE instance = nullptr;
  std::shared_ptr<TaskUser> task;  // the owning task; null for the desktop
  Window* parent = nullptr;        // the desktop for top-level windows
  HWND owner = nullptr;            // top-level windows only
  std::vector<Window*> children;   // Z-order, topmost first
  DWORD style = 0;
  DWORD exStyle = 0;
  WORD id = 0;           // child windows: the control id
  HMENU menu = nullptr;  // top-level windows: the menu
  RECT rect;             // window rectangle, in the parent's client coordinates
  RECT client;           // client rectangle, in the parent's client coordinates
  RECT normal;           // the restored window rectangle while minimised or maximised
  WNDPROC proc = nullptr;
  std::string text;
  std::vector<BYTE> extra;
  std::vector<Property> props;
  gdi::Region update;  // client coordinates
  bool erase = false;  // WM_ERASEBKGND due with the next BeginPaint
  bool destroying = false;
  bool ncDirty = false;  // the frame, caption, menu bar or scroll bars are due to be painted
  bool ncActive = false; // the caption shows the active colours
  // Parties holding the window disabled, and whether it is enabled when
  // the last of them lets go.
  int disableHolds = 0;
  bool enableAtRelease = false;
  // The window's own scroll bars (WS_HSCROLL, WS_VSCROLL): range and position.
  struct ScrollBar {
    int min = 0;
    int max = 100;
    int pos = 0;
  } hscroll, vscroll;
  // The state a system class (a control, a dialog) keeps for the window,
  // made on first use and freed with the window; tag names its type.
  std::shared_ptr<void> state;
  const void* stateTag = nullptr;
};

// ---------------------------------------------------------------- queues

struct SendRequest {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<TaskUser> sender;  // null when another process sent it
  LRESULT result = 0;
  bool replied = false;
  bool remote = false;                      // from another process
  std::function<void(LRESULT)> remoteReply;  // carries the answer back there
  std::string data;       // from another process: the copy lParam points to
  std::vector<char> out;  // from another process: the buffer a WM_GETTEXT fills
  std::string replyData;  // to another process: what its answer carried back
};

// Answers a send (once): wakes the sender, or sends the answer back to
// the process it came from.
void ReplyLocked(SendRequest& request, LRESULT result);

struct Timer {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT elapse = 0;  // milliseconds
  TIMERPROC proc = nullptr;
  std::uint64_t due = 0;  // clock milliseconds
};

// A key whose character the window system works out itself.
inline constexpr int kNoLayoutChar = -2;

// Input as the script made it, turned into a message when the task reads
// its queue (so that capture and focus are those of that moment).
struct RawInput {
  bool mouse = true;
  UINT message = 0;   // WM_MOUSEMOVE, WM_xBUTTONDOWN/UP, WM_KEYDOWN/UP
  WPARAM wParam = 0;  // keys: the virtual key
  LPARAM lParam = 0;  // keys: repeat, scan code and flags
  POINT pt;           // screen
  DWORD time = 0;
  int character = kNoLayoutChar;  // keys from a real keyboard: what the layout types
  bool focus = false;  // the real keyboard focus came (focusIn) to window or left it
  bool focusIn = false;
  std::uint64_t focusRequests = 0;  // the backend's focus requests when it saw the change
  bool moved = false;  // another program moved or sized window to rect (screen)
  RECT rect{};
  HWND window = nullptr;
};

struct Caret {
  HWND hwnd = nullptr;
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
  POINT pos;
  int hideCount = 1;  // shown while 0
};

struct DoubleClick {
  HWND hwnd = nullptr;
  UINT button = 0;  // the down message of the last press
  DWORD time = 0;
  POINT pt;
  bool armed = false;
};

// One task's part of the window system: its queue and its input state.
// Each task has its own pointer, keyboard, focus and capture, as if it had
// a screen of its own, so that two participants in one process do not
// share them.
struct TaskUser {
  HTASK task = nullptr;
  bool alive = true;
  std::condition_variable wake;  // waits on System::mutex

  // queue
  std::size_t capacity = 8;  // posted messages the queue holds
  std::function<bool(int)> queueFilter;  // user::SetMessageQueueFilter
  std::deque<MSG> posted;
  std::deque<RawInput> raw;
  std::deque<MSG> input;  // resolved input messages
  bool resolving = false;
  std::deque<std::shared_ptr<SendRequest>> inbox;
  std::vector<std::shared_ptr<SendRequest>> receiving;  // inter-task sends being handled
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  DWORD msgTime = 0;
  POINT msgPos;

  // input state
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  POINT cursorPos;
  bool clipped = false;
  RECT clip;
  BYTE keys[256] = {};       // as of the last message read: 0x80 down, 0x01 toggled
  BYTE asyncKeys[256] = {};  // now: 0x80 down, 0x01 pressed since last asked
  Caret caret;
  UINT caretBlink = 530;
  HCURSOR cursor = nullptr;
  int cursorCount = 0;
  UINT doubleClickTime = 500;
  DoubleClick lastClick;
  std::vector<UINT> beeps;
  // Menus: the key (VK_MENU or VK_F10) pressed with no other key since,
  // whose release opens the menu bar; whether a menu loop runs, and the
  // window of its deepest open pop-up.
  UINT menuKey = 0;
  bool inMenuLoop = false;
  HWND menuWindow = nullptr;
  // Keys of a real keyboard: the character the layout gave the last press
  // of each scan code (kNoLayoutChar when it came from a script).
  int layoutChars[256];
  TaskUser() { std::fill(std::begin(layoutChars), std::end(layoutChars), kNoLayoutChar); }
};

// ---------------------------------------------------------------- the system

struct Hook {
  HHOOK handle = nullptr;
  int type = 0;
  HOOKPROC proc = nullptr;
  HTASK task = nullptr;  // NULL: every task
};

struct System {
  std::mutex mutex;
  // Local parts 2 to 0xFFFE: 1 is HWND_BOTTOM, 0xFFFF HWND_BROADCAST.
  kernel::HandleMap<std::unique_ptr<Window>> windows{2, 0xFFFE};
  Window* desktop = nullptr;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::unordered_map<std::uintptr_t, std::shared_ptr<TaskUser>> tasks;
  std::vector<Hook> hooks;  // newest first
  kernel::HandleMap<int> hookIds{1, 0xFFFFFFFF};
  std::vector<WNDPROC> procIds;  // subclassing: procedure n has id n + 1
  std::unordered_map<WNDPROC, LONG> procIndex;
  std::vector<std::string> atoms;  // registered messages from 0xC000
  // Blocks of bytes carried by posted messages (block.cpp), by the id their
  // message's lParam holds; ids are never reused.
  struct Block {
    HWND hwnd = nullptr;
    std::string bytes;
    WORD senderPart = 0;
  };
  std::unordered_map<LPARAM, Block> blocks;
  LPARAM nextBlock = 1;
  std::vector<UINT> blockMessages;  // declared by this process
  // Copies of what declared messages posted by another program point to,
  // by the pointer their message's lParam holds (block.cpp).
  struct Carried {
    HWND hwnd = nullptr;
    std::unique_ptr<std::string> bytes;
  };
  std::unordered_map<LPARAM, Carried> carried;
  // Messages whose lParam points to a text or a block of a fixed size,
  // copied for a receiver in another process (declared by this process).
  struct DataMessage {
    UINT msg = 0;
    bool text = true;
    std::size_t size = 0;
  };
  std::vector<DataMessage> dataMessages;
  // Messages whose lParam points into this process: never taken from
  // another program, sent or posted.
  std::vector<UINT> localMessages;
  std::shared_ptr<DisplayBackend> backend;  // the real screen; null: in memory only
  bool systemClasses = false;      // the system classes are registered
};

// The one window system of the process (never destroyed, so that tasks
// ending during exit still find it).
System& Sys();
// The current task's part, made on first use. Call it before taking the
// mutex.
TaskUser& Me();
std::shared_ptr<TaskUser> MePtr();

// The number of a name in the process's atom table (registered messages
// and class names), made when new; 0 when refused.
ATOM AtomLocked(std::string_view name);
// The class CreateWindow uses for a name: the instance's own class, then a
// global one, then a system one.
std::shared_ptr<WindowClass> FindClassLocked(std::string_view name, HINSTANCE instance);

// Checked reads and writes of extra bytes; 0 (and no write) when the
// offset and size do not fit.
LONG ReadLong(const std::vector<BYTE>& bytes, int offset);
WORD ReadWord(const std::vector<BYTE>& bytes, int offset);
std::intptr_t ReadPtr(const std::vector<BYTE>& bytes, int offset);
LONG WriteLong(std::vector<BYTE>& bytes, int offset, LONG value);  // the previous value
WORD WriteWord(std::vector<BYTE>& bytes, int offset, WORD value);
std::intptr_t WritePtr(std::vector<BYTE>& bytes, int offset, std::intptr_t value);

// The upper half of this process's window handles.
WORD ProcessPart();

// The window of a handle, either as the full handle or as its 16-bit local
// part alone; nullptr for an invalid or another process's handle.
Window* FindLocked(HWND hwnd);
Window* Desktop();  // its rectangle brought up to the display model
bool IsDesktop(const Window* w);
bool IsTopLevel(const Window* w);
Window* TopLevelOf(Window* w);
// Visible, with every ancestor up to the desktop.
bool ReallyVisibleLocked(const Window* w);
bool IsDescendant(const Window* ancestor, const Window* w);  // w is or is inside ancestor

// Screen position of a window's client area origin.
POINT ClientOriginLocked(const Window* w);
RECT ScreenRectLocked(const Window* w);    // the window rectangle on the screen
RECT ScreenClientLocked(const Window* w);  // the client rectangle on the screen
RECT ClientRectLocked(const Window* w);    // (0, 0, width, height)

// Wakes a task that waits for its queue.
void WakeLocked(TaskUser& t);

// The proc behind a subclassing id (a value below 0x10000), or proc itself.
WNDPROC ResolveProc(WNDPROC proc);
LONG ProcIdLocked(WNDPROC proc);

// Painting bookkeeping (paint.cpp): adds a client rectangle of w (or all of
// it) to its update region, and to the children it covers unless w clips
// them.
void InvalidateLocked(Window* w, const RECT* client, bool erase, bool children);
// Invalidates all of w and of every visible window inside it, erasing.
void InvalidateAllLocked(Window* w);
// Invalidates, erasing, the part of a screen rectangle that w and the
// visible windows inside it show.
void ExposeTreeOfLocked(Window* w, const RECT& screenRect);
// A screen rectangle that except no longer covers is painted again by the
// parent and the parent's other children under it.
void ExposeLocked(Window* parent, const RECT& screenRect, const Window* except);
// The first window of the task that waits for WM_PAINT (filter: that
// window only, or NULL).
Window* PaintCandidateLocked(TaskUser& t, HWND filter);

// The deepest visible window of the task at a screen point; a disabled
// child gives its parent (winpos.cpp).
Window* HitWindowLocked(const TaskUser& t, POINT screen);

// Queues (msgqueue.cpp, sendmsg.cpp).
bool PostLocked(TaskUser& t, const MSG& msg);
// Handles one message another task sent (mutex NOT held).
void DeliverSent(const std::shared_ptr<SendRequest>& request);
// Takes the oldest message sent to the task t (the calling one) and handles
// it with the lock released meanwhile; false when none was waiting.
bool DeliverOneSent(TaskUser& t, std::unique_lock<std::mutex>& lock);

// Blocks of posted messages (block.cpp).
bool IsBlockMessageLocked(UINT msg);
// Keeps a copy of a block for a window of this process and posts msg with
// its id; false (nothing kept) when the window or its queue refuses.
bool PostBlockLocked(Window& w, UINT msg, WPARAM wParam, std::string bytes, WORD senderPart);
// Frees what the window's procedure did not take of its blocks.
void DropBlocksLocked(HWND hwnd);
// Posts a declared message from another program with a copy of its data
// (a text cut to its declared length, a structure of exactly its size);
// false when the number is not declared so or the queue is full.
bool PostCarriedLocked(Window& w, UINT msg, WPARAM wParam, std::string bytes);
// Whether lParam is the copy of a message posted to hwnd; frees it.
bool IsCarriedLocked(HWND hwnd, LPARAM lParam);
void DropCarriedLocked(HWND hwnd, LPARAM lParam);
void DropBlockLocked(HWND hwnd, LPARAM id);

// A window's relative of GetWindow (window.cpp).
HWND GetWindowLocked(Window* w, UINT uCmd);

// Timers (timer.cpp).
void KillWindowTimersLocked(TaskUser& t, HWND hwnd);
// The next due time of the timers that match the window filter, 0 when
// there is none.
std::uint64_t NextTimerDueLocked(const TaskUser& t, HWND filter);
// A WM_TIMER for the first due timer that matches the filter; with remove
// the timer starts its next period.
bool TakeDueTimerLocked(TaskUser& t, HWND filter, bool remove, MSG& out);
// The timer of a WM_TIMER that names a procedure: that procedure when the
// task has such a timer, nullptr otherwise.
TIMERPROC TimerProcLocked(const TaskUser& t, HWND hwnd, UINT id, LPARAM lParam);

// Input (input.cpp).
// Turns the oldest scripted event into a message (or drops it); the lock
// is let go while the windows are asked.
void ResolveOneInputLocked(TaskUser& t, std::unique_lock<std::mutex>& lock);
// The key and button state as of an input message being read.
void UpdateKeyStateLocked(TaskUser& t, const MSG& msg);

// Focus and activation (focus.cpp); the mutex must NOT be held.
// askBackend false: the real focus is on hwnd already (the activation
// follows it), so the backend is not asked to put it there.
HWND SetActiveInternal(HWND hwnd, bool byMouse, bool askBackend = true);
// When w (being hidden or destroyed) holds the activation, the focus or
// the capture, they move elsewhere.
void LeaveActivation(HWND hwnd);

// Destroys the windows of an ending task (window.cpp); mutex NOT held.
void DestroyTaskWindows(TaskUser& t);
// The handles of a window's children (of the desktop: the top-level
// windows), topmost first; of one task only when t is given.
std::vector<HWND> ChildHandlesLocked(const Window* w, const TaskUser* t = nullptr);

// Geometry that DefWindowProc and SetWindowPos share (winpos.cpp): the
// client rectangle the frame of a style leaves inside a window rectangle,
// and the part of the window a point (screen) lies in.
RECT DefaultClientRect(const Window& w, const RECT& windowRect);
// The parts of a window's non-client area, in window coordinates (0, 0 at
// its top-left); an empty rectangle for a part the style lacks.
struct NcLayout {
  RECT window;   // all of it
  RECT inner;    // inside the frame
  SIZE frame;    // the frame's thickness
  RECT caption;  // the caption bar, boxes included
  RECT sysBox;
  RECT minBox;
  RECT maxBox;
  RECT menuBar;
  RECT vscroll;
  RECT hscroll;
  RECT sizeBox;  // the corner between the two scroll bars
  RECT client;
};
NcLayout NcLayoutLocked(const Window& w);
// Paints the frame, caption, menu bar and scroll bars (DefWindowProc's
// WM_NCPAINT); mutex NOT held.
void PaintNonClient(HWND hwnd);
// WM_NCLBUTTONDOWN and WM_NCLBUTTONDBLCLK (ncmouse.cpp); pt on the screen.
LRESULT NcButtonDown(HWND hwnd, WPARAM hit, POINT pt);
LRESULT NcButtonDblClk(HWND hwnd, WPARAM hit, POINT pt);
// The menu bar items' rectangles, window coordinates, in item order.
std::vector<RECT> MenuBarItemRects(HWND hwnd);
int DefaultHitTest(HWND hwnd, POINT screen);
// Sets the window's position through SetWindowPos for a state change
// (minimise, maximise, restore); mutex NOT held.
void ApplyShowState(HWND hwnd, int cmd);

// The DC of a window's client area, or of the whole window; the screen for
// NULL. NULL when the drawing layer cannot make one.
HDC MakeWindowDC(HWND hwnd, bool wholeWindow, const gdi::Region* clip);
void ReleaseWindowDC(HDC hdc);
// Whether CreateDC("DISPLAY") makes DCs over the real screen (a backend
// that shows one is installed).
void ShowRealScreen(bool shown);

// The display backend (backend.cpp); mutex NOT held. SyncDisplayBackend
// tells it the top-level windows as they stand (nothing without one).
void SyncDisplayBackend();
std::shared_ptr<DisplayBackend> BackendOf();

// The system classes (the dialog class and the standard controls),
// registered on the first class lookup (controls.cpp).
void RegisterSystemClassesLocked();

// The state of type T that a system class keeps for a window, made on
// first use; null for an invalid window or one whose state is of another
// type. Holding the pointer keeps the state alive through a procedure
// that destroys the window.
template <class T>
std::shared_ptr<T> WindowState(HWND hwnd) {
  static constexpr char tag = 0;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return nullptr;
  if (!w->state) {
    w->state = std::make_shared<T>();
    w->stateTag = &tag;
  }
  if (w->stateTag != &tag) return nullptr;
  return std::static_pointer_cast<T>(w->state);
}

// The top-level window that holds hwnd (hwnd itself when it is one).
HWND TopWindowOf(HWND hwnd);

}  // namespace user::detail
