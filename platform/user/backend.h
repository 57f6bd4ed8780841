// The display backend: what shows the window system's top-level windows on
// a real screen and feeds its input back. Without one (the default, and
// always in tests that do not install one) windows live in memory only.
//
// The window system calls the backend without holding its own lock; the
// backend reports input from any thread through the user::Report... calls,
// which queue it for the task that owns the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/user/userdef.h"

namespace user {

struct CursorImage;

// What another program's clipboard holds, in this system's formats.
struct ForeignClipboard {
  std::optional<std::string> text;       // CF_TEXT: Windows-1252, CR LF line ends
  std::optional<std::vector<BYTE>> dib;  // CF_DIB: a packed DIB
};

// What this process's clipboard offers other programs (rendered or not).
struct ClipboardOffer {
  bool text = false;     // CF_TEXT or CF_OEMTEXT
  bool picture = false;  // CF_DIB or CF_BITMAP
};

// A top-level window as the backend shows it.
struct TopLevelView {
  HWND hwnd = nullptr;
  RECT rect{};          // screen coordinates
  bool visible = false;
  bool popup = false;   // a menu or a drop-down list: no window manager may move it
  HWND owner = nullptr;
  std::string title;      // Windows-1252
  std::string className;  // Windows-1252
  friend bool operator==(const TopLevelView&, const TopLevelView&) = default;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Every top-level window of the process, topmost first.
  virtual void SyncWindows(const std::vector<TopLevelView>& topmostFirst) = 0;
  // The desktop surface changed inside this screen rectangle.
  virtual void Show(const RECT& screen) = 0;
  // The window (a top-level one) takes every pointer event; NULL frees it.
  virtual void Capture(HWND top) = 0;
  // Holds the pointer inside a screen rectangle; nullptr frees it.
  virtual void Confine(const RECT* screen) = 0;
  virtual void Warp(POINT screen) = 0;
  // The window became this process's active one: the backend asks for the
  // real keyboard focus to go there.
  virtual void Activated(HWND top) = 0;
  // How many times Activated has been called. A focus change the backend
  // saw before the latest call is out of date: that call's request comes
  // after it.
  virtual std::uint64_t FocusRequests() const = 0;
  // The pointer's picture over this process's windows; nullptr hides it.
  virtual void SetCursorImage(const CursorImage* image) = 0;
  // This process's clipboard now holds text or a picture for other
  // programs: the backend takes the screen's clipboard and answers for it
  // with user::ClipboardExportOffer and the ...ForExport calls (from a
  // thread of its own, since they may wait for the owner to render).
  virtual void TakeClipboard() = 0;
  // When another program holds the screen's clipboard: true, with what it
  // holds that this system takes (nothing of what is malformed). false
  // while this process holds it or nobody does.
  virtual bool ForeignClipboardData(ForeignClipboard* data) = 0;
  // The real screen's pixels (other programs' windows included) as a
  // surface of the display model's size and depth; nullptr when they
  // cannot be read.
  virtual std::shared_ptr<gdi::Surface> ReadScreen() = 0;
  // Puts a rectangle of such a surface back on the real screen, over every
  // window there.
  virtual void WriteScreen(const gdi::Surface& screen, const RECT& r) = 0;
};

// Installs the process's backend (nullptr: in memory again) and tells it
// the windows that exist.
void SetDisplayBackend(std::shared_ptr<DisplayBackend> backend);
std::shared_ptr<DisplayBackend> GetDisplayBackend();

// Tells the backend the windows as they stand now (no-op without one).
void SyncDisplay();

ClipboardOffer ClipboardExportOffer();
// The clipboard's text (CF_TEXT, or made from CF_OEMTEXT) without its
// closing zero; false when it holds none. A format the owner put without
// data is rendered first: WM_RENDERFORMAT goes to the owner on its own task,
// and the caller waits for it.
bool ClipboardTextForExport(std::string* ansi);
// The clipboard's picture as a packed DIB (CF_DIB, or made from CF_BITMAP),
// rendered as the text is; false when it holds none.
bool ClipboardDibForExport(std::vector<BYTE>* dib);

// ------------------------------------------------------- what a backend reports

// A pointer event over (or captured by) a top-level window: WM_MOUSEMOVE or
// WM_xBUTTONDOWN/UP at a screen point. The owning task resolves it with its
// own hit tests, capture and double-click rule.
void ReportMouse(HWND top, UINT message, POINT screen);
// A key going down or up (an auto-repeat is another press without a
// release). keyData carries the scan code (bits 16-23) and the extended-key
// bit (24); the rest of the key message's bits are worked out here. character is what the layout types for it
// in Windows-1252, -1 for none.
void ReportKey(HWND top, UINT vk, bool down, LPARAM keyData, int character);
// The lock keys' toggle state of the real keyboard, as the window's task
// gets the keyboard (later presses of the lock keys toggle it).
void ReportLockState(HWND top, bool capsLock, bool numLock, bool scrollLock);
// Part of the window (screen coordinates) must be drawn again.
void ReportExpose(HWND top, const RECT& screen);
// The window got or lost the real keyboard focus, as the screen had it after
// the backend's latest focus request (FocusRequests, passed here; changes
// made before that request are not reported). If the window system asks
// for the focus again before the task reads the change, the change is
// dropped: the newer request decides where the focus ends.
void ReportFocus(HWND top, bool in, std::uint64_t focusRequests);
// Someone asked the window to close.
void ReportClose(HWND top);
// The real stacking of the process's top-level windows, topmost first.
void ReportStacking(const std::vector<HWND>& topmostFirst);
// Another program (a window manager, a tool) moved or sized the window on
// the screen to this rectangle. The owning task places the window there as
// a move by the user does; what it will not take goes back to the screen
// with the next SyncWindows.
void ReportMoved(HWND top, const RECT& screen);

}  // namespace user
