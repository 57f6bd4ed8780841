/*
 * Looks up accelerator tables by module and by name or number, and turns matching key messages
 * into WM_COMMAND. A module registers its tables first; loading one then yields a handle, which
 * translation resolves back to the entries. The shared lists are guarded by one mutex, held for
 * lookups but not while messages are sent.
 */
#include "platform/user/accel.h"

#include <mutex>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/user/input.h"
#include "platform/user/menu.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace {

struct ModuleTables {
  HINSTANCE instance = nullptr;
  std::span<const user::AcceleratorResource> tables;
};

// Process-wide, like the modules themselves; a handle is the place of its
// table in `loaded` plus a base, never reused.
struct Accelerators {
  std::mutex mutex;
  std::vector<ModuleTables> modules;
  std::vector<std::span<const ACCEL>> loaded;
};

Accelerators& State() {
  static auto* s = new Accelerators;  // never destroyed, like the handles it gives
  return *s;
}

// The first table loaded gets 0x6000, the third 0x6002; the base keeps the first handle from being
// null.
constexpr std::uintptr_t kFirstAccel = 0x6000;

bool SameResource(const user::AcceleratorResource& r, LPCSTR name) {
  // A numeric name is a small integer carried in the pointer itself, so it must not be read as a
  // string.
  if (IS_INTRESOURCE(name)) return r.name == nullptr && r.id == reinterpret_cast<std::uintptr_t>(name);
  return r.name != nullptr && kernel::SameNameNoCase(r.name, name);
}

bool Down(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

bool Matches(const ACCEL& a, const MSG& m) {
  const bool keyDown = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  const bool character = m.message == WM_CHAR || m.message == WM_SYSCHAR;
  if ((a.fVirt & FVIRTKEY) ? !keyDown : !character) return false;
  if (a.key != static_cast<WORD>(m.wParam)) return false;
  // For character entries only alt is compared; shift and control are not looked at.
  if (!(a.fVirt & FVIRTKEY)) return ((a.fVirt & FALT) != 0) == (m.message == WM_SYSCHAR);
  const bool alt = m.message == WM_SYSKEYDOWN || Down(VK_MENU);
  // The modifiers must agree exactly: an entry for Ctrl+S does not match while Shift is down as
  // well.
  return ((a.fVirt & FSHIFT) != 0) == Down(VK_SHIFT) && ((a.fVirt & FCONTROL) != 0) == Down(VK_CONTROL) &&
         ((a.fVirt & FALT) != 0) == alt;
}

// A command that has an item in the window's menu bar: the menu is brought
// up to date as for opening it (WM_INITMENU, and WM_INITMENUPOPUP for the
// pop-up that holds the item); a grey or disabled item sends nothing.
bool CommandEnabled(HWND hwnd, WORD cmd) {
  const HMENU bar = GetMenu(hwnd);
  user::MenuItemPlace place;
  if (bar == nullptr || IsIconic(hwnd) || !user::FindMenuCommand(bar, cmd, &place)) return true;
  SendMessage(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  if (place.parent != nullptr) {
    SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(place.menu),
                MAKELPARAM(static_cast<WORD>(place.parentPos), 0));
  }
  // Read after the messages above, because their handlers may have just greyed or enabled the
  // item.
  return (GetMenuState(bar, cmd, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

}  // namespace

void user::RegisterAcceleratorTables(HINSTANCE hInstance, std::span<const AcceleratorResource> tables) {
  Accelerators& s = State();
  std::lock_guard lock(s.mutex);
  for (ModuleTables& m : s.modules) {
    if (m.instance == hInstance) {
      // Registering an instance again replaces its list; handles already loaded keep the entries
      // they were given.
      m.tables = tables;
      return;
    }
  }
  s.modules.push_back(ModuleTables{hInstance, tables});
}

HACCEL LoadAccelerators(HINSTANCE hInstance, LPCSTR lpTableName) {
  if (lpTableName == nullptr) return nullptr;
  Accelerators& s = State();
  std::lock_guard lock(s.mutex);
  for (const ModuleTables& m : s.modules) {
    if (m.instance != hInstance) continue;
    for (const user::AcceleratorResource& r : m.tables) {
      if (!SameResource(r, lpTableName)) continue;
      for (std::size_t i = 0; i < s.loaded.size(); ++i) {
        // Tables are told apart by the address of their entries, so loading one twice gives the
        // same handle.
        if (s.loaded[i].data() == r.entries.data()) return reinterpret_cast<HACCEL>(kFirstAccel + i);
      }
      s.loaded.push_back(r.entries);
      return reinterpret_cast<HACCEL>(kFirstAccel + s.loaded.size() - 1);
    }
  }
  return nullptr;
}

int TranslateAccelerator(HWND hwnd, HACCEL hAccel, MSG* lpMsg) {
  if (hwnd == nullptr || hAccel == nullptr || lpMsg == nullptr) return FALSE;
  std::span<const ACCEL> entries;
  {
    // The lock ends with this block. SendMessage below can run a window procedure that loads a
    // table, and locking the same mutex again on this thread would hang.
    Accelerators& s = State();
    std::lock_guard lock(s.mutex);
    const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(hAccel);
    if (v < kFirstAccel || v - kFirstAccel >= s.loaded.size()) return FALSE;
    entries = s.loaded[v - kFirstAccel];
  }
  for (const ACCEL& a : entries) {
    if (!Matches(a, *lpMsg)) continue;
    // The key counts as used although no command is sent, and later entries are not tried.
    if (!CommandEnabled(hwnd, a.cmd)) return TRUE;
    SendMessage(hwnd, WM_COMMAND, a.cmd, MAKELPARAM(0, 1));
    return TRUE;
  }
  return FALSE;
}
