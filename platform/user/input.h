// Input: mouse and keyboard, capture, the cursor, the caret, focus and
// activation, and beeps.
//
// There is no real input device yet: tests script input with the
// user::Simulate... calls. Each task has its own pointer, keyboard state,
// focus, activation and capture, and its input reaches only its own
// windows. A scripted event is stamped with the clock's time and the
// pointer position, and turned into a message when the task reads its
// queue: the mouse goes to the capture window, else to the window under
// the pointer (WM_NCHITTEST, WM_SETCURSOR and, for a press in an inactive
// window, WM_MOUSEACTIVATE first); keys go to the focus window, or to the
// active window as WM_SYSKEYDOWN/WM_SYSKEYUP when none has the focus.
//
// Double clicks: a second press of the same button on the same window,
// within the double-click time of the first and inside the double-click
// rectangle (SM_CXDOUBLECLK by SM_CYDOUBLECLK, centred on the first
// press), reads as WM_xBUTTONDBLCLK when the window's class has
// CS_DBLCLKS (and always in the non-client area). A third press starts
// over.
#pragma once

#include <span>
#include <vector>

#include "platform/user/userdef.h"

// ---------------------------------------------------------------- keys

// Of the messages read so far: bit 0x8000 down, bit 0x0001 toggled.
SHORT GetKeyState(int nVirtKey);
// Now: bit 0x8000 down, bit 0x0001 pressed since the last call.
SHORT GetAsyncKeyState(int nVirtKey);

// ---------------------------------------------------------------- mouse

// The window that gets every mouse message, wherever the pointer is; the
// previous one (NULL when none).
HWND SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetCapture();
// Keeps the pointer inside the rectangle (right and bottom excluded); NULL
// frees it. The rectangle is cut to the screen.
void ClipCursor(const RECT* lprc);
void GetClipCursor(RECT* lprc);
void GetCursorPos(POINT* lppt);
// Moves the pointer (kept inside the clip rectangle) and makes a
// WM_MOUSEMOVE.
void SetCursorPos(int x, int y);
UINT GetDoubleClickTime();
void SetDoubleClickTime(UINT uInterval);  // 0: the default, 500 ms

// ---------------------------------------------------------------- cursors

inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDC_CROSS = MAKEINTRESOURCE(32515);
inline const LPCSTR IDC_UPARROW = MAKEINTRESOURCE(32516);
inline const LPCSTR IDC_SIZE = MAKEINTRESOURCE(32640);
inline const LPCSTR IDC_ICON = MAKEINTRESOURCE(32641);
inline const LPCSTR IDC_SIZENWSE = MAKEINTRESOURCE(32642);
inline const LPCSTR IDC_SIZENESW = MAKEINTRESOURCE(32643);
inline const LPCSTR IDC_SIZEWE = MAKEINTRESOURCE(32644);
inline const LPCSTR IDC_SIZENS = MAKEINTRESOURCE(32645);

// hInstance NULL: the system's cursor of an IDC_ id. Otherwise the cursor
// resource of the module (registered with user::RegisterCursorTable), by
// number or name. The same handle for the same cursor; NULL when unknown.
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszCursor);
// Loaded cursors are shared and stay; TRUE for a known cursor.
BOOL DestroyCursor(HCURSOR hcur);
// The cursor shown over the current task's windows; the previous one.
HCURSOR SetCursor(HCURSOR hcur);
HCURSOR GetCursor();
// Raises or lowers the display count (shown while it is 0 or more); the
// new count.
int ShowCursor(BOOL fShow);

// ---------------------------------------------------------------- caret

// One caret per task, owned by a window of it. hbm NULL: a solid caret,
// (HBITMAP)1: a grey one; a width or height of 0 means the border width
// or height. The new caret is hidden.
void CreateCaret(HWND hwnd, HBITMAP hbm, int nWidth, int nHeight);
void DestroyCaret();
// Each HideCaret needs a ShowCaret; hwnd NULL means the caret's own window.
void HideCaret(HWND hwnd);
void ShowCaret(HWND hwnd);
void SetCaretPos(int x, int y);  // client coordinates of the caret's window
void GetCaretPos(POINT* lppt);
UINT GetCaretBlinkTime();
void SetCaretBlinkTime(UINT uMSeconds);

// ---------------------------------------------------------------- focus and activation

// Sends WM_KILLFOCUS to the window that had the focus and WM_SETFOCUS to
// hwnd, activating hwnd's top-level window first. hwnd NULL takes the
// focus away. The previous focus window; NULL (nothing changed) for a
// window of another task or an invalid one.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// Activates a top-level window of the current task (a child's top-level
// window): WM_NCACTIVATE and WM_ACTIVATE (WA_INACTIVE) to the active one,
// then the window comes to the top and gets WM_NCACTIVATE and WM_ACTIVATE
// (WA_ACTIVE); DefWindowProc then gives it the focus. The previous active
// window.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();

// ---------------------------------------------------------------- sound

// Records the beep for the task (there is no sound); TRUE.
BOOL MessageBeep(UINT uType);

// ---------------------------------------------------------------- this platform's additions

namespace user {

// Scripted input for the current task (see above). Buttons are VK_LBUTTON,
// VK_RBUTTON and VK_MBUTTON; a button event happens at the pointer's
// position.
void SimulateMouseMove(POINT screen);
void SimulateButton(UINT vkButton, bool down);
// Press and release at a point (moves the pointer there first).
void SimulateClick(POINT screen, UINT vkButton = VK_LBUTTON);
// A key going down (repeat: the count of auto-repeats it stands for) or up.
void SimulateKey(UINT vk, bool down, int repeat = 1);

// A module's cursor resources, as its res/ folder lists them. The image
// is 32 rows of 32 characters: '#' black, 'o' white, '.' the screen shows
// through, 'x' the screen inverted; without one the cursor is an arrow.
struct CursorResource {
  UINT id;           // used when name is nullptr
  const char* name;  // the resource name, or nullptr
  int hotX = 0;
  int hotY = 0;
  const char* const* image = nullptr;
};

// A cursor's picture for a display: 32 by 32, one bit per pixel, rows top
// to bottom, 4 bytes a row; a pixel is black (AND 0, XOR 0), white (0, 1),
// transparent (1, 0) or inverts the screen (1, 1).
struct CursorImage {
  int width = 32;
  int height = 32;
  int hotX = 0;
  int hotY = 0;
  std::vector<BYTE> andMask;
  std::vector<BYTE> xorMask;
};
// False when the handle is not a cursor.
bool GetCursorImage(HCURSOR hcur, CursorImage* image);
// The table must outlive its registration (static data of the module).
void RegisterCursorTable(HINSTANCE hInstance, std::span<const CursorResource> table);

// The beeps the task made, oldest first.
const std::vector<UINT>& BeepLog();
void ClearBeepLog();

// The task's caret as it stands.
struct CaretInfo {
  HWND hwnd = nullptr;
  POINT pos;
  int width = 0;
  int height = 0;
  bool visible = false;
};
CaretInfo GetCaretInfo();

}  // namespace user
