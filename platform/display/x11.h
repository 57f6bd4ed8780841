// The X11 backend: top-level windows as undecorated X windows showing what
// was painted on the desktop surface, and the X server's pointer, keyboard,
// exposures, focus and stacking fed back to the window system. XCB is used
// (thread-safe without a global lock, requests that need no reply cost no
// round trip); xkbcommon maps key codes with the server's own layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/user/backend.h"

namespace display {

// Converts a rectangle of a surface into the 32-bit 0x00RRGGBB pixels the
// server takes, stride pixels per row of out (what every put does first).
void ConvertPixels(const gdi::Surface& surface, const RECT& r, std::uint32_t* out,
                   std::size_t stride);

struct X11Options {
  std::string name;     // the display; empty: DISPLAY
  bool useShm = true;   // MIT-SHM when the server offers it
  bool takeScreenSize = true;  // the display model takes the X screen's size
};

class X11Display : public user::DisplayBackend {
 public:
  // Connects and starts reading events; nullptr with a message when the
  // display cannot be reached or is not a 24-bit TrueColor screen.
  static std::shared_ptr<X11Display> Connect(const X11Options& options, std::string* error);
  ~X11Display() override;

  void SyncWindows(const std::vector<user::TopLevelView>& topmostFirst) override;
  void Show(const RECT& screen) override;
  void Capture(HWND top) override;
  void Confine(const RECT* screen) override;
  void Warp(POINT screen) override;
  void Activated(HWND top) override;
  std::uint64_t FocusRequests() const override;
  void SetCursorImage(const user::CursorImage* image) override;
  void TakeClipboard() override;
  bool ForeignClipboardData(user::ForeignClipboard* data) override;
  std::shared_ptr<gdi::Surface> ReadScreen() override;
  void WriteScreen(const gdi::Surface& screen, const RECT& r) override;

  // Waits until the server has handled every request made so far and the
  // events it sent before that have been passed on; false on a timeout or
  // a broken connection.
  bool Sync();
  // The X window that shows a top-level window, 0 when none.
  std::uint32_t XWindowOf(HWND hwnd) const;
  bool UsesShm() const;
  // Puts a screen rectangle of the desktop surface into the window now
  // (what Show does for each window it meets).
  void PutWindow(HWND hwnd, const RECT& screen);

  struct Impl;

 private:
  explicit X11Display(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace display
