// What the menu loop, the pop-up menu windows and DefWindowProc share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/user/userdef.h"

namespace user::detail {

// The class of the windows that show pop-up menus.
inline constexpr char kMenuClass[] = "#32768";
LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Makes a hidden pop-up window that shows menu, owned by owner.
HWND CreateMenuWindow(HMENU menu, HWND owner);

// A pop-up's items as its window shows them: each item's rectangle
// (client coordinates) and the client area's size.
struct PopupLayout {
  std::vector<RECT> items;
  SIZE size{0, 0};
};
PopupLayout LayoutPopup(HMENU menu);

// An item's text without its '&' marks ("&&" shows one '&').
std::string ShownText(std::string_view text);

// DefWindowProc's WM_SYSCOMMAND SC_KEYMENU (ch 0: Alt or F10 alone; ' ':
// the system menu; else a mnemonic of the bar) and SC_MOUSEMENU (a press
// on the bar or the system-menu box, pt on the screen); mutex NOT held.
void MenuByKey(HWND hwnd, char ch);
void MenuByMouse(HWND hwnd, int hit, POINT pt);

// SC_MOVE and SC_SIZE: moving or sizing the window with the arrow keys
// (and the mouse) until Enter, a click or Esc (which puts it back).
void MoveOrSizeByKeys(HWND hwnd, bool size);

}  // namespace user::detail
