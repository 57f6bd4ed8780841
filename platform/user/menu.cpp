/*
 * Keeps the process's menus in one table from handle to Menu and implements the menu calls on it.
 * A public call takes the table's mutex, resolves its handle with Find, picks an item by position
 * or by command, and then reads or changes it. Pop-ups are menus of their own, named by handle in
 * their parent's item, so searching and destroying recurse through handles. Templates registered
 * per module are turned into fresh menus by LoadMenu. The menu attached to a window lives in the
 * window's record under a separate lock.
 */
#include "platform/user/menu.h"
#include "platform/user/message.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace {

// Either popup is set and id stays 0, or popup is null and id holds the command. An item with a
// pop-up owns it: destroying the menu destroys the pop-up too.
struct Item {
  UINT flags = 0;
  UINT id = 0;
  std::string text;
  HMENU popup = nullptr;
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

struct ModuleMenus {
  HINSTANCE instance = nullptr;
  // A view, not a copy: the registered table must stay alive as long as LoadMenu may read it.
  std::span<const user::MenuResource> table;
};

// Menus are shared by the process's tasks; handles count up from a base
// and are never reused.
struct Menus {
  // Recursive because locked code calls locking functions: GetSystemMenu, for one, calls Make and
  // AppendMenu while holding it.
  std::recursive_mutex mutex;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Menu>> menus;
  std::uintptr_t next = 0x5000;
  std::vector<ModuleMenus> modules;
  // Keyed by the full window handle; filled by the first GetSystemMenu for a window.
  std::unordered_map<HWND, HMENU> systemMenus;
};

Menus& State() {
  static auto* s = new Menus;  // never destroyed, like the handles it gives
  return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// These two masks decide which flag bits an item stores; bits that only steer a call, such as
// MF_BYPOSITION, are dropped.
constexpr UINT kStateMask = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE;
constexpr UINT kKindMask = MF_POPUP | MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK;

// Call with the mutex held, and drop the pointer before releasing it: another task may destroy the
// menu at any moment after that.
Menu* Find(HMENU h) {
  auto& m = State().menus;
  auto it = m.find(reinterpret_cast<std::uintptr_t>(h));
  return it == m.end() ? nullptr : it->second.get();
}

HMENU Make(bool popup) {
  Menus& s = State();
  Lock lock(s.mutex);
  const std::uintptr_t h = s.next++;
  s.menus.emplace(h, std::make_unique<Menu>(Menu{popup, {}}));
  return reinterpret_cast<HMENU>(h);
}

// AppendMenu and its relatives pass a pop-up's handle in the id argument; handles count up from a
// small base, so they fit a UINT.
HMENU PopupOf(UINT id) { return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)); }

// Searches depth first, in item order, and the first match wins. Items that open a pop-up are
// entered but never match themselves, and separators are skipped. parent and parentPos tell which
// item opens the menu that holds the match; for the starting menu they are null and -1.
bool FindCommand(HMENU h, UINT id, user::MenuItemPlace& place, HMENU parent, int parentPos) {
  Menu* m = Find(h);
  if (m == nullptr) return false;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    if (it.popup != nullptr) {
      if (FindCommand(it.popup, id, place, h, static_cast<int>(i))) return true;
    } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
      place = user::MenuItemPlace{h, static_cast<int>(i), parent, parentPos};
      return true;
    }
  }
  return false;
}

// The item an idItem / MF_BYCOMMAND or MF_BYPOSITION pair names.
Item* ItemOf(HMENU h, UINT idItem, UINT flags) {
  if (flags & MF_BYPOSITION) {
    Menu* m = Find(h);
    return m != nullptr && idItem < m->items.size() ? &m->items[idItem] : nullptr;
  }
  user::MenuItemPlace place;
  if (!FindCommand(h, idItem, place, nullptr, -1)) return nullptr;
  return &Find(place.menu)->items[static_cast<std::size_t>(place.pos)];
}

// An item made from AppendMenu's arguments; false when a pop-up handle is bad.
bool MakeItem(UINT flags, UINT id, LPCSTR text, Item& out) {
  out = Item{};
  out.flags = flags & (kStateMask | kKindMask);
  if (flags & MF_POPUP) {
    out.popup = PopupOf(id);
    Menu* p = Find(out.popup);
    if (p == nullptr) return false;
    // A menu made with CreateMenu becomes a pop-up once it is attached as one.
    p->popup = true;
  } else {
    // Command ids keep 16 bits: 0x12345 is stored as 0x2345.
    out.id = static_cast<WORD>(id);
  }
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text != nullptr) out.text = text;
  return true;
}

void DestroyLocked(HMENU h) {
  auto& m = State().menus;
  auto it = m.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == m.end()) return;
  // Taken out of the table before going down, so a menu reached a second time is simply not found,
  // and the iterator is not used after the recursive calls change the table.
  std::unique_ptr<Menu> menu = std::move(it->second);
  m.erase(it);
  for (const Item& i : menu->items)
    if (i.popup != nullptr) DestroyLocked(i.popup);
}

// A numeric name matches only entries without a name, and a string only entries with one.
bool SameResource(const user::MenuResource& r, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return r.name == nullptr && r.id == reinterpret_cast<std::uintptr_t>(name);
  return r.name != nullptr && kernel::SameNameNoCase(r.name, name);
}

// Fills menu from items[at...] up to the item with MF_END; at moves past it.
bool FillLocked(HMENU menu, std::span<const user::MenuItemTemplate> items, std::size_t& at) {
  // The template is a flat list in depth-first order, and at is shared by all levels. For a pop-up
  // File, then Open, Exit with MF_END, and Help with MF_END, the inner call takes Open and Exit,
  // and the outer one goes on with Help.
  while (at < items.size()) {
    const user::MenuItemTemplate& t = items[at++];
    Item item;
    item.flags = t.flags & ((kStateMask & ~MF_END) | kKindMask);  // MF_END shares its bit with MF_HILITE
    item.text = t.text != nullptr ? t.text : "";
    if (t.flags & MF_POPUP) {
      item.popup = Make(true);
      if (!FillLocked(item.popup, items, at)) return false;
    } else {
      item.id = static_cast<WORD>(t.id);
    }
    Find(menu)->items.push_back(std::move(item));
    // Tested after the pop-up's own items have been read, so MF_END on a pop-up item closes the
    // level that item is in, not the pop-up.
    if (t.flags & MF_END) return true;
  }
  return false;  // a level without its end: a malformed template
}

}  // namespace

HMENU CreateMenu() { return Make(false); }
HMENU CreatePopupMenu() { return Make(true); }

BOOL DestroyMenu(HMENU hMenu) {
  Lock lock(State().mutex);
  if (Find(hMenu) == nullptr) return FALSE;
  DestroyLocked(hMenu);
  return TRUE;
}

BOOL IsMenu(HMENU hMenu) {
  Lock lock(State().mutex);
  return Find(hMenu) != nullptr;
}

BOOL AppendMenu(HMENU hMenu, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem) {
  Lock lock(State().mutex);
  Menu* m = Find(hMenu);
  Item item;
  if (m == nullptr || !MakeItem(fuFlags, idNewItem, lpszNewItem, item)) return FALSE;
  m->items.push_back(std::move(item));
  return TRUE;
}

BOOL InsertMenu(HMENU hMenu, UINT idItem, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem) {
  Lock lock(State().mutex);
  Item item;
  if (!MakeItem(fuFlags, idNewItem, lpszNewItem, item)) return FALSE;
  HMENU where = hMenu;
  std::size_t pos = 0;
  if (fuFlags & MF_BYPOSITION) {
    Menu* m = Find(hMenu);
    if (m == nullptr) return FALSE;
    pos = std::min<std::size_t>(idItem, m->items.size());  // past the end: appended
  } else {
    user::MenuItemPlace place;
    // By command, the new item goes in front of the one found, in whichever nested menu holds it.
    if (!FindCommand(hMenu, idItem, place, nullptr, -1)) return FALSE;
    where = place.menu;
    pos = static_cast<std::size_t>(place.pos);
  }
  // Cannot be null: both branches have just found this menu under the same lock.
  auto& items = Find(where)->items;
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
  return TRUE;
}

BOOL ModifyMenu(HMENU hMenu, UINT idItem, UINT fuFlags, UINT idNewItem, LPCSTR lpszNewItem) {
  Lock lock(State().mutex);
  Item* it = ItemOf(hMenu, idItem, fuFlags);
  Item item;
  if (it == nullptr || !MakeItem(fuFlags, idNewItem, lpszNewItem, item)) return FALSE;
  // The replaced item's pop-up goes with it, unless the new item carries the same pop-up on.
  if (it->popup != nullptr && it->popup != item.popup) DestroyLocked(it->popup);
  *it = std::move(item);
  return TRUE;
}

namespace {
BOOL Remove(HMENU hMenu, UINT idItem, UINT fuFlags, bool destroy) {
  Lock lock(State().mutex);
  HMENU where = hMenu;
  std::size_t pos = idItem;
  if (!(fuFlags & MF_BYPOSITION)) {
    user::MenuItemPlace place;
    if (!FindCommand(hMenu, idItem, place, nullptr, -1)) return FALSE;
    where = place.menu;
    pos = static_cast<std::size_t>(place.pos);
  }
  Menu* m = Find(where);
  if (m == nullptr || pos >= m->items.size()) return FALSE;
  // Copied before the erase, which destroys the item. DeleteMenu then destroys the pop-up;
  // RemoveMenu leaves it alive for the program to reuse or destroy.
  const HMENU popup = m->items[pos].popup;
  m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(pos));
  if (destroy && popup != nullptr) DestroyLocked(popup);
  return TRUE;
}
}  // namespace

BOOL DeleteMenu(HMENU hMenu, UINT idItem, UINT fuFlags) { return Remove(hMenu, idItem, fuFlags, true); }
BOOL RemoveMenu(HMENU hMenu, UINT idItem, UINT fuFlags) { return Remove(hMenu, idItem, fuFlags, false); }

// uEnable says both how to find the item and its new state; with neither grey nor disabled bit set
// the item is enabled. Returns the previous bits, or -1 when there is no such item.
UINT EnableMenuItem(HMENU hMenu, UINT idEnableItem, UINT uEnable) {
  Lock lock(State().mutex);
  Item* it = ItemOf(hMenu, idEnableItem, uEnable);
  if (it == nullptr) return static_cast<UINT>(-1);
  const UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU hMenu, UINT idCheckItem, UINT uCheck) {
  Lock lock(State().mutex);
  Item* it = ItemOf(hMenu, idCheckItem, uCheck);
  if (it == nullptr) return static_cast<DWORD>(-1);
  const DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return old;
}

UINT GetMenuState(HMENU hMenu, UINT idItem, UINT fuFlags) {
  Lock lock(State().mutex);
  const Item* it = ItemOf(hMenu, idItem, fuFlags);
  if (it == nullptr) return static_cast<UINT>(-1);
  if (it->popup == nullptr) return it->flags;
  const Menu* p = Find(it->popup);
  const UINT count = p != nullptr ? static_cast<UINT>(std::min<std::size_t>(p->items.size(), 0xFF)) : 0;
  // The high byte counts the pop-up's items, capped at 255 to fit: a plain pop-up with 3 items
  // gives 0x0310.
  return (count << 8) | (it->flags & 0xFF) | MF_POPUP;
}

int GetMenuItemCount(HMENU hMenu) {
  Lock lock(State().mutex);
  const Menu* m = Find(hMenu);
  return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int pos) {
  Lock lock(State().mutex);
  // A negative position is refused before the cast would turn it into a huge unsigned one.
  const Item* it = pos < 0 ? nullptr : ItemOf(hMenu, static_cast<UINT>(pos), MF_BYPOSITION);
  return it == nullptr || it->popup != nullptr ? static_cast<UINT>(-1) : it->id;
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
  Lock lock(State().mutex);
  const Item* it = nPos < 0 ? nullptr : ItemOf(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
  return it != nullptr ? it->popup : nullptr;
}

int GetMenuString(HMENU hMenu, UINT idItem, LPSTR lpsz, int cbMax, UINT fuFlags) {
  Lock lock(State().mutex);
  const Item* it = ItemOf(hMenu, idItem, fuFlags);
  if (it == nullptr || lpsz == nullptr || cbMax <= 0) return 0;
  return static_cast<int>(kernel::CopyCut(lpsz, static_cast<std::size_t>(cbMax), it->text));
}

BOOL HiliteMenuItem(HWND hwnd, HMENU hMenu, UINT idItem, UINT fuHilite) {
  {
    // The inner block frees the menu lock before DrawMenuBar, which sends a message and so can run
    // the window's own code.
    Lock lock(State().mutex);
    Item* it = ItemOf(hMenu, idItem, fuHilite);
    if (it == nullptr) return FALSE;
    it->flags = (it->flags & ~MF_HILITE) | (fuHilite & MF_HILITE);
  }
  if (hwnd != nullptr && GetMenu(hwnd) == hMenu) DrawMenuBar(hwnd);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  using namespace user::detail;
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  return w != nullptr && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU hmenu) {
  using namespace user::detail;
  // IsMenu takes and releases the menu lock before the window lock is taken, so the two are not
  // held together.
  if (hmenu != nullptr && !IsMenu(hmenu)) return FALSE;
  {
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(hwnd);
    if (w == nullptr || (w->style & WS_CHILD)) return FALSE;
    w->menu = hmenu;
  }
  // Done outside the lock. Adding or removing a menu bar changes the client area, so
  // SWP_FRAMECHANGED has the frame worked out again while the other flags keep size, place and
  // order. The previous menu is not destroyed.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (GetMenu(hwnd) == nullptr) return FALSE;
  // A wParam of 1 stands for the whole frame rather than a region.
  SendMessage(hwnd, WM_NCPAINT, 1, 0);
  return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL bRevert) {
  if (!IsWindow(hwnd)) return nullptr;
  Menus& s = State();
  Lock lock(s.mutex);
  const HWND key = user::FullWindowHandle(hwnd);
  auto it = s.systemMenus.find(key);
  // Reverting only throws the window's copy away and returns null; the next call without bRevert
  // builds the standard menu anew.
  if (bRevert) {
    if (it != s.systemMenus.end()) {
      DestroyLocked(it->second);
      s.systemMenus.erase(it);
    }
    return nullptr;
  }
  // The program may have destroyed the menu through its handle, so a remembered one is used only
  // if it still exists.
  if (it != s.systemMenus.end() && Find(it->second) != nullptr) return it->second;
  const HMENU m = Make(true);
  const struct {
    UINT id;
    const char* text;
  } kItems[] = {{SC_RESTORE, "&Restore"}, {SC_MOVE, "&Move"},     {SC_SIZE, "&Size"},
                {SC_MINIMIZE, "Mi&nimize"}, {SC_MAXIMIZE, "Ma&ximize"}, {0, nullptr},
                {SC_CLOSE, "&Close\tAlt+F4"}};
  for (const auto& i : kItems) AppendMenu(m, i.text != nullptr ? MF_STRING : MF_SEPARATOR, i.id, i.text);
  s.systemMenus[key] = m;
  return m;
}

// Registering the same instance again replaces its table instead of adding a second.
void user::RegisterMenuTable(HINSTANCE hInstance, std::span<const MenuResource> table) {
  Menus& s = State();
  Lock lock(s.mutex);
  for (ModuleMenus& m : s.modules) {
    if (m.instance == hInstance) {
      m.table = table;
      return;
    }
  }
  s.modules.push_back(ModuleMenus{hInstance, table});
}

HMENU LoadMenu(HINSTANCE hInstance, LPCSTR lpszMenuName) {
  if (lpszMenuName == nullptr) return nullptr;
  Menus& s = State();
  Lock lock(s.mutex);
  for (const ModuleMenus& m : s.modules) {
    if (m.instance != hInstance) continue;
    for (const user::MenuResource& r : m.table) {
      if (!SameResource(r, lpszMenuName)) continue;
      // Each load builds a separate menu, so changes to one do not show in another loaded from the
      // same resource.
      const HMENU menu = Make(false);
      std::size_t at = 0;
      if (!FillLocked(menu, r.items, at)) {
        DestroyLocked(menu);
        return nullptr;
      }
      return menu;
    }
  }
  return nullptr;
}

BOOL user::FindMenuCommand(HMENU hMenu, UINT id, MenuItemPlace* place) {
  if (place == nullptr) return FALSE;
  Lock lock(State().mutex);
  return FindCommand(hMenu, id, *place, nullptr, -1);
}
