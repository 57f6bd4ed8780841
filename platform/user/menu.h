// Menus: menu bars and pop-up menus of items (a command with its text, a
// separator, or a pop-up menu), their states, a window's menu bar, and the
// modules' menu resources. Items are found by command (through the
// pop-up menus too) or by position.
//
// The menu loop: a window's menu bar and system menu open by mouse (a
// press on the bar or the system-menu box) and by keys (Alt or F10 alone,
// Alt+mnemonic, Alt+Space), and TrackPopupMenu opens a floating pop-up.
// While it runs, the owner gets WM_ENTERMENULOOP, WM_INITMENU once,
// WM_INITMENUPOPUP for each pop-up that opens, WM_MENUSELECT for each
// item that lights up (and flags 0xFFFF with no menu when it closes),
// WM_ENTERIDLE (MSGF_MENU, the open pop-up's window) when the queue is
// empty, then WM_EXITMENULOOP; every message it reads goes to the
// message filter (MSGF_MENU) first. A chosen item posts WM_COMMAND (id,
// lParam 0) or, from the system menu, WM_SYSCOMMAND. Without a display
// that reads real input, the loop ends, choosing nothing, when the
// scripted input runs out.
#pragma once

#include <cstdint>
#include <span>

#include "platform/user/userdef.h"

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_UNHILITE = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_BITMAP = 0x0004;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_END = 0x0080;  // in a resource: the last item of its level
inline constexpr UINT MF_OWNERDRAW = 0x0100;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_SYSMENU = 0x2000;
inline constexpr UINT MF_MOUSESELECT = 0x8000;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its pop-up menus; FALSE for a bad handle.
BOOL DestroyMenu(HMENU hMenu);
BOOL IsMenu(HMENU hMenu);
// With MF_POPUP, idNewItem is the pop-up menu's handle (the menu owns it
// from then on).
BOOL AppendMenu(HMENU hMenu, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem);
BOOL InsertMenu(HMENU hMenu, UINT idItem, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem);
BOOL ModifyMenu(HMENU hMenu, UINT idItem, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem);
BOOL DeleteMenu(HMENU hMenu, UINT idItem, UINT fuFlags);  // destroys a pop-up item's menu
BOOL RemoveMenu(HMENU hMenu, UINT idItem, UINT fuFlags);  // keeps it
// The previous state (MF_GRAYED, MF_DISABLED / MF_CHECKED), -1 when there
// is no such item.
UINT EnableMenuItem(HMENU hMenu, UINT idEnableItem, UINT uEnable);
DWORD CheckMenuItem(HMENU hMenu, UINT idCheckItem, UINT uCheck);
// The item's flags (a pop-up item: its item count in the high byte); -1
// when there is no such item.
UINT GetMenuState(HMENU hMenu, UINT idItem, UINT fuFlags);
int GetMenuItemCount(HMENU hMenu);              // -1 for a bad handle
UINT GetMenuItemID(HMENU hMenu, int pos);       // -1 for a pop-up item or none
HMENU GetSubMenu(HMENU hMenu, int nPos);        // NULL unless a pop-up item
int GetMenuString(HMENU hMenu, UINT idItem, LPSTR lpsz, int cbMax, UINT fuFlags);

HMENU GetMenu(HWND hwnd);
// A top-level window's menu bar (NULL removes it); the frame is
// recalculated. FALSE for a child window or a bad menu.
BOOL SetMenu(HWND hwnd, HMENU hmenu);
BOOL DrawMenuBar(HWND hwnd);
// The window's own copy of the system menu (made on first use); bRevert
// goes back to the standard one and answers NULL.
HMENU GetSystemMenu(HWND hwnd, BOOL bRevert);

// Lights an item of the window's menu bar up (MF_HILITE) or not
// (MF_UNHILITE), by command or position; FALSE when there is no such item.
BOOL HiliteMenuItem(HWND hwnd, HMENU hMenu, UINT idItem, UINT fuHilite);

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;  // the right button chooses too
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
// Shows a pop-up menu at a screen point (x is its left edge, centre or
// right edge by the alignment) and runs the menu loop for hwnd until an
// item is chosen (WM_COMMAND posted to hwnd) or the menu is closed. A
// press outside the menu closes it, except inside lprc (screen). FALSE
// for a bad menu or window, or while the task runs a menu already.
BOOL TrackPopupMenu(HMENU hMenu, UINT fuFlags, int x, int y, int nReserved, HWND hwnd, const RECT* lprc);

// NULL when the module has no such menu.
HMENU LoadMenu(HINSTANCE hInstance, LPCSTR lpszMenuName);

namespace user {

// One item of a menu resource, in the order of the original's menu
// templates: an MF_POPUP item opens a level that the next items fill
// until one with MF_END; MF_END on an item ends its own level.
struct MenuItemTemplate {
  UINT flags;
  UINT id;
  const char* text;
};
struct MenuResource {
  UINT id;           // used when name is nullptr
  const char* name;  // the resource name, or nullptr
  std::span<const MenuItemTemplate> items;
};
// The table must outlive its registration (static data of the module).
void RegisterMenuTable(HINSTANCE hInstance, std::span<const MenuResource> table);

// Where a command's item lies: its menu, its position there, and the
// pop-up item of the level above (NULL menu for a top-level item).
struct MenuItemPlace {
  HMENU menu = nullptr;
  int pos = -1;
  HMENU parent = nullptr;
  int parentPos = -1;
};
// FALSE when the menu holds no item with that command.
BOOL FindMenuCommand(HMENU hMenu, UINT id, MenuItemPlace* place);

// WM_MENUSELECT's lParam: the item's flags in the low word, the menu that
// holds it above (all of the handle, so HIWORD alone gives its low part).
inline LPARAM MenuSelectParam(UINT flags, HMENU menu) {
  return static_cast<LPARAM>((reinterpret_cast<std::uintptr_t>(menu) << 16) | (flags & 0xFFFF));
}
inline HMENU MenuOfSelect(LPARAM lParam) {
  return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(lParam) >> 16);
}
inline UINT FlagsOfSelect(LPARAM lParam) { return static_cast<UINT>(lParam & 0xFFFF); }

// Where an item shows on the screen: an item of hwnd's menu bar (hMenu
// the bar), or of the open pop-up whose window hwnd is (hMenu its menu).
// FALSE when the item is not shown there.
BOOL GetMenuItemScreenRect(HWND hwnd, HMENU hMenu, int pos, RECT* rect);

// The window of the task's open pop-up menu deepest in, NULL when no menu
// loop runs or only the menu bar is lit.
HWND OpenMenuWindow();

}  // namespace user
