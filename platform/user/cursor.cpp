// Cursors: the system's cursors by IDC_ id, the modules' cursor resources
// from their tables, and the task's current cursor and display count.
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/user/input.h"
#include "platform/user/wnd_impl.h"

using namespace user::detail;

namespace {

struct LoadedCursor {
  HINSTANCE instance = nullptr;  // NULL for a system cursor
  UINT id = 0;
  std::string name;
};

struct CursorTable {
  HINSTANCE instance = nullptr;
  std::span<const user::CursorResource> resources;
};

// The cursors loaded so far and the modules' tables: process-wide, since
// a cursor handle is shared by every task, as on the original.
struct Cursors {
  std::mutex mutex;
  std::vector<CursorTable> tables;
  std::vector<LoadedCursor> loaded;  // handle = kFirstCursor + index
};

constexpr std::uintptr_t kFirstCursor = 0x7000;

Cursors& State() {
  static auto* cursors = new Cursors;  // never destroyed, like the handles it gives
  return *cursors;
}

bool IsSystemCursor(UINT id) {
  return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32645);
}

bool SameResource(const user::CursorResource& r, LPCSTR name) {
  if (IS_INTRESOURCE(name))
    return r.name == nullptr && r.id == static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  return r.name != nullptr && kernel::SameNameNoCase(r.name, name);
}

HCURSOR HandleOf(std::size_t index) { return HandleFrom<HCURSOR>(kFirstCursor + index); }

// The handle of a cursor, made on first load.
HCURSOR Intern(Cursors& s, LoadedCursor c) {
  for (std::size_t i = 0; i < s.loaded.size(); ++i) {
    const LoadedCursor& l = s.loaded[i];
    if (l.instance == c.instance && l.id == c.id && kernel::SameNameNoCase(l.name, c.name))
      return HandleOf(i);
  }
  if (s.loaded.size() >= 0xFFFF - kFirstCursor) return nullptr;
  s.loaded.push_back(std::move(c));
  return HandleOf(s.loaded.size() - 1);
}

}  // namespace

void user::RegisterCursorTable(HINSTANCE hInstance, std::span<const CursorResource> table) {
  Cursors& s = State();
  std::lock_guard lock(s.mutex);
  for (CursorTable& t : s.tables) {
    if (t.instance == hInstance) {
      t.resources = table;
      return;
    }
  }
  s.tables.push_back(CursorTable{hInstance, table});
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszCursor) {
  if (lpszCursor == nullptr) return nullptr;
  Cursors& s = State();
  std::lock_guard lock(s.mutex);
  if (hInstance == nullptr) {
    if (!IS_INTRESOURCE(lpszCursor)) return nullptr;
    const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(lpszCursor));
    if (!IsSystemCursor(id)) return nullptr;
    return Intern(s, LoadedCursor{nullptr, id, {}});
  }
  for (const CursorTable& t : s.tables) {
    if (t.instance != hInstance) continue;
    for (const user::CursorResource& r : t.resources) {
      if (SameResource(r, lpszCursor))
        return Intern(s, LoadedCursor{hInstance, r.name ? 0 : r.id, r.name ? r.name : ""});
    }
  }
  return nullptr;
}

BOOL DestroyCursor(HCURSOR hcur) {
  Cursors& s = State();
  std::lock_guard lock(s.mutex);
  const std::uintptr_t v = HandleValue(hcur);
  return v >= kFirstCursor && v - kFirstCursor < s.loaded.size() ? TRUE : FALSE;
}

HCURSOR SetCursor(HCURSOR hcur) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return std::exchange(me.cursor, hcur);
}

HCURSOR GetCursor() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return me.cursor;
}

int ShowCursor(BOOL fShow) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  me.cursorCount += fShow ? 1 : -1;
  return me.cursorCount;
}
