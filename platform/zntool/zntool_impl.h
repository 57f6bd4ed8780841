// What the ZNTOOL windows share: per-window state kept by the task that
// owns the windows, and the class registration.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace zntool::detail {

// The state of each window of one kind, by full window handle; a window's
// state is made by its kind's creation and dropped at WM_NCDESTROY.
template <class T>
struct WindowTable {
  std::map<HWND, std::unique_ptr<T>> windows;
};

inline HWND Key(HWND hwnd) { return hwnd != nullptr ? user::FullWindowHandle(hwnd) : nullptr; }

// nullptr for a window that is not of the kind (or of another task).
template <class T>
T* StateOf(HWND hwnd) {
  auto& table = kernel::TaskState<WindowTable<T>>().windows;
  const auto it = table.find(Key(hwnd));
  return it == table.end() ? nullptr : it->second.get();
}

template <class T>
T& MakeState(HWND hwnd) {
  auto& slot = kernel::TaskState<WindowTable<T>>().windows[Key(hwnd)];
  slot = std::make_unique<T>();
  return *slot;
}

template <class T>
void DropState(HWND hwnd) {
  kernel::TaskState<WindowTable<T>>().windows.erase(Key(hwnd));
}

inline WORD LocalPart(HWND hwnd) { return static_cast<WORD>(HandleValue(hwnd) & 0xFFFF); }

// WM_COMMAND to the window's parent: wParam id (the window's own child id
// when 0), lParam the window's local handle and the code.
void Notify(HWND from, WORD code, WORD id = 0);

// Help mode, which every tool window takes (ZN_HELPMODE): while it is on,
// the window shows the help cursor and a click asks for help instead of
// acting.
struct HelpMode {
  bool on = false;
  HCURSOR cursor = nullptr;
};
// Handles ZN_HELPMODE and WM_SETCURSOR for a tool window; true when msg
// was one of them (answer set).
bool HelpMessage(HWND hwnd, HelpMode& help, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& answer);

POINT PointOf(LPARAM lParam);
RECT ClientOf(HWND hwnd);
// Makes a child window of a ZNTOOL class; NULL without a parent.
HWND MakeChild(const char* cls, HWND parent, WORD id, DWORD style, LPVOID param = nullptr);

// The window procedures of ZNTOOL's classes.
LRESULT CPalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ScrollButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT StatusBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT TabBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SpiralProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ToolboxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

inline constexpr char kStatusBarClass[] = "XLTStatusBar";
inline constexpr char kTabBarClass[] = "XLTTabBar";
inline constexpr char kSpiralClass[] = "XLTSpiral";
inline constexpr char kToolboxClass[] = "XLTToolbox";

// Registers ZNTOOL's window classes once (the controls as global classes,
// so that a program's dialog templates name them); TRUE when they exist.
bool RegisterClasses();

// Draws tool picture number at (x, y) of the DC; nothing for an unknown one.
bool HasToolImage(WORD number);
void DrawToolImage(HDC dc, int x, int y, WORD number, COLORREF colour);

// Text from a caller's pointer: "" for NULL, at most max characters.
std::string TextFrom(LPARAM value, std::size_t max = 255);

}  // namespace zntool::detail
