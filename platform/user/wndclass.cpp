// Window classes: registration, lookup, and the class words and longs.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/kernel/codepage.h"
#include "platform/kernel/task.h"
#include "platform/user/window.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Upper limit, itself allowed, for both the class's and the window's extra bytes. It also keeps
// the two counts inside the WORD that GetClassWord answers.
constexpr int kMaxExtraBytes = 4096;

// A null instance stands for the one GetTaskInstance gives, so registration, removal and lookup
// all compare the same handle whether or not the caller spells it out.
HINSTANCE InstanceOrTask(HINSTANCE hInstance) {
  return hInstance ? hInstance : kernel::GetTaskInstance();
}

// The class of that name that belongs to hInstance (locally or as a
// global class it registered).
std::shared_ptr<WindowClass> OwnClassLocked(std::string_view name, HINSTANCE hInstance,
                                            bool global) {
  for (auto& c : Sys().classes) {
    // The global flag has to match, so a local and a global class may share a name. System classes
    // are skipped, which lets a program register its own class under a system name.
    if (c->system || c->global != global || !kernel::SameNameNoCase(c->name, name)) continue;
    // A global name is taken whichever instance registered it; only local classes are told apart
    // by instance.
    if (global || c->instance == hInstance) return c;
  }
  return nullptr;
}

// Reads a T at any byte offset, or answers 0 when it does not fit whole: a 4-byte LONG at offset 2
// of 4 bytes would need 6, so it reads as 0. The value goes through memcpy because the offset need
// not be aligned for T.
template <class T>
T ReadExtra(const std::vector<BYTE>& bytes, int offset) {
  T value{};
  if (offset < 0 || static_cast<std::size_t>(offset) + sizeof(T) > bytes.size()) return value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Writes at a checked offset and answers the previous value (0 when the
// offset does not fit).
template <class T>
T WriteExtra(std::vector<BYTE>& bytes, int offset, T value) {
  // The sign test comes first, as the cast would turn a negative offset into a huge one.
  if (offset < 0 || static_cast<std::size_t>(offset) + sizeof(T) > bytes.size()) return T{};
  T old{};
  std::memcpy(&old, bytes.data() + offset, sizeof(T));
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
  return old;
}

// Keeps the low 16 bits of a handle, so 0x12345 is answered as 0x2345.
WORD HandleWord(const void* h) { return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(h)); }

}  // namespace

// The caller holds Sys().mutex. A local class of the instance wins over a global one, and a global
// one over a system class, whatever their order in the list.
std::shared_ptr<WindowClass> FindClassLocked(std::string_view name, HINSTANCE instance) {
  if (!Sys().systemClasses) {
    // The flag goes up before the registration, so a lookup made in the course of it would not
    // start it again.
    Sys().systemClasses = true;
    RegisterSystemClassesLocked();
  }
  const HINSTANCE inst = InstanceOrTask(instance);
  std::shared_ptr<WindowClass> global;
  std::shared_ptr<WindowClass> system;
  for (auto& c : Sys().classes) {
    if (!kernel::SameNameNoCase(c->name, name)) continue;
    if (c->system) {
      if (!system) system = c;
    } else if (c->global) {
      // Only remembered, not returned: a local class further down the list still takes precedence.
      if (!global) global = c;
    } else if (c->instance == inst) {
      return c;
    }
  }
  return global ? global : system;
}

// Reads and writes of extra bytes shared with window.cpp.
LONG ReadLong(const std::vector<BYTE>& bytes, int offset) { return ReadExtra<LONG>(bytes, offset); }
WORD ReadWord(const std::vector<BYTE>& bytes, int offset) { return ReadExtra<WORD>(bytes, offset); }
// The templates above are local to this file, so other files reach them through these wrappers of
// fixed width.
LONG WriteLong(std::vector<BYTE>& bytes, int offset, LONG v) {
  return WriteExtra(bytes, offset, v);
}
WORD WriteWord(std::vector<BYTE>& bytes, int offset, WORD v) {
  return WriteExtra(bytes, offset, v);
}
// Takes sizeof(std::intptr_t) bytes, 8 on a 64-bit build; a narrower slot at the end of the bytes
// reads as 0.
std::intptr_t ReadPtr(const std::vector<BYTE>& bytes, int offset) {
  return ReadExtra<std::intptr_t>(bytes, offset);
}
std::intptr_t WritePtr(std::vector<BYTE>& bytes, int offset, std::intptr_t v) {
  return WriteExtra(bytes, offset, v);
}

}  // namespace user::detail

using namespace user::detail;

// Answers the class's atom, or 0 with the list unchanged: the argument checks, the duplicate test
// and the atom all come before the push_back.
ATOM RegisterClass(const WNDCLASS* wc) {
  if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr ||
      IS_INTRESOURCE(wc->lpszClassName) || wc->lpszClassName[0] == '\0')
    return 0;
  if (wc->cbClsExtra < 0 || wc->cbClsExtra > kMaxExtraBytes || wc->cbWndExtra < 0 ||
      wc->cbWndExtra > kMaxExtraBytes)
    return 0;
  const std::string_view name = wc->lpszClassName;
  const bool global = (wc->style & CS_GLOBALCLASS) != 0;
  const HINSTANCE inst = InstanceOrTask(wc->hInstance);
  std::lock_guard lock(Sys().mutex);
  if (OwnClassLocked(name, inst, global)) return 0;
  const ATOM atom = AtomLocked(name);
  if (atom == 0) return 0;
  auto c = std::make_shared<WindowClass>();
  c->name = std::string(name);
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->instance = inst;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  if (wc->lpszMenuName != nullptr) {
    c->hasMenu = true;
    // A menu can be given as a number packed into the pointer. Such a pointer must not be read as
    // a string, so its low word is kept instead.
    if (IS_INTRESOURCE(wc->lpszMenuName))
      c->menuId = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(wc->lpszMenuName));
    else
      c->menuName = wc->lpszMenuName;
  }
  c->cbWndExtra = wc->cbWndExtra;
  // Class extra bytes start as zeros. The vector's size is the record of cbClsExtra that
  // GetClassInfo and GetClassWord answer from.
  c->extra.assign(static_cast<std::size_t>(wc->cbClsExtra), 0);
  c->atom = atom;
  c->global = global;
  Sys().classes.push_back(std::move(c));
  return atom;
}

BOOL UnregisterClass(LPCSTR lpszClassName, HINSTANCE hInstance) {
  if (lpszClassName == nullptr || IS_INTRESOURCE(lpszClassName)) return FALSE;
  const HINSTANCE inst = InstanceOrTask(hInstance);
  std::lock_guard lock(Sys().mutex);
  auto& classes = Sys().classes;
  auto it = std::find_if(classes.begin(), classes.end(), [&](const auto& c) {
    return !c->system && c->instance == inst && kernel::SameNameNoCase(c->name, lpszClassName);
  });
  // A class that still counts windows stays registered.
  if (it == classes.end() || (*it)->windows > 0) return FALSE;
  classes.erase(it);
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR lpszClassName, WNDCLASS* wc) {
  if (lpszClassName == nullptr || IS_INTRESOURCE(lpszClassName) || wc == nullptr) return FALSE;
  std::lock_guard lock(Sys().mutex);
  auto c = FindClassLocked(lpszClassName, hInstance);
  if (!c) return FALSE;
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = static_cast<int>(c->extra.size());
  wc->cbWndExtra = c->cbWndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  // A menu name points into the class's own string, so it is good only as long as the class and
  // that string are; a numbered menu goes back as the packed number.
  wc->lpszMenuName = !c->hasMenu           ? nullptr
                     : c->menuName.empty() ? MAKEINTRESOURCE(c->menuId)
                                           : c->menuName.c_str();
  // The caller's own pointer comes back, so the name has the caller's spelling, not that of the
  // registration.
  wc->lpszClassName = lpszClassName;
  return TRUE;
}

int GetClassName(HWND hwnd, LPSTR lpszClassName, int nMaxCount) {
  if (lpszClassName == nullptr || nMaxCount <= 0) return 0;
  if (IsRemoteWindow(hwnd)) {
    const std::string name = SessionQueryCall(hwnd, Query::kClass).text;
    // One place is kept for the NUL: with nMaxCount 5, "Button" is copied as "Butt" and 4 is
    // returned.
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(nMaxCount - 1));
    std::memcpy(lpszClassName, name.data(), n);
    lpszClassName[n] = '\0';
    return static_cast<int>(n);
  }
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  const std::size_t n = std::min(w->cls->name.size(), static_cast<std::size_t>(nMaxCount - 1));
  std::memcpy(lpszClassName, w->cls->name.data(), n);
  lpszClassName[n] = '\0';
  return static_cast<int>(n);
}

WORD GetClassWord(HWND hwnd, int nIndex) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  const WindowClass& c = *w->cls;
  switch (nIndex) {
    case GCW_HBRBACKGROUND: return HandleWord(c.background);
    case GCW_HCURSOR: return HandleWord(c.cursor);
    case GCW_HICON: return HandleWord(c.icon);
    case GCW_HMODULE: return HandleWord(c.instance);
    case GCW_CBWNDEXTRA: return static_cast<WORD>(c.cbWndExtra);
    case GCW_CBCLSEXTRA: return static_cast<WORD>(c.extra.size());
    case GCW_STYLE: return static_cast<WORD>(c.style);
    case GCW_ATOM: return c.atom;
    // Other indices are offsets into the class extra bytes; one that is negative or too large
    // reads as 0.
    default: return ReadWord(c.extra, nIndex);
  }
}

WORD SetClassWord(HWND hwnd, int nIndex, WORD wNewWord) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  WindowClass& c = *w->cls;
  // The old value is taken before the second switch overwrites the field. Extra bytes are left to
  // WriteWord, which answers their old value itself.
  const WORD old = [&]() -> WORD {
    switch (nIndex) {
      case GCW_HBRBACKGROUND: return HandleWord(c.background);
      case GCW_HCURSOR: return HandleWord(c.cursor);
      case GCW_HICON: return HandleWord(c.icon);
      case GCW_STYLE: return static_cast<WORD>(c.style);
      default: return 0;
    }
  }();
  switch (nIndex) {
    case GCW_HBRBACKGROUND: c.background = HandleFrom<HBRUSH>(wNewWord); return old;
    case GCW_HCURSOR: c.cursor = HandleFrom<HCURSOR>(wNewWord); return old;
    case GCW_HICON: c.icon = HandleFrom<HICON>(wNewWord); return old;
    // Only the low half of the style is replaced: 0x00010003 set to 0x0008 becomes 0x00010008.
    case GCW_STYLE: c.style = (c.style & ~0xFFFFu) | wNewWord; return old;
    default: return nIndex >= 0 ? WriteWord(c.extra, nIndex, wNewWord) : 0;
  }
}

LONG GetClassLong(HWND hwnd, int nIndex) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  if (nIndex == GCL_WNDPROC) return ProcIdLocked(w->cls->proc);
  return ReadLong(w->cls->extra, nIndex);
}

// Changes the class itself, not just this window. For GCL_WNDPROC the lock is given up while
// ResolveProc runs and then taken again.
LONG SetClassLong(HWND hwnd, int nIndex, LONG lNewLong) {
  std::unique_lock lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  if (nIndex == GCL_WNDPROC) {
    const LONG old = ProcIdLocked(w->cls->proc);
    // The class is picked up while the lock is held, because w is not to be used once it has been
    // released.
    auto cls = w->cls;
    lock.unlock();
    WNDPROC proc = ResolveProc(reinterpret_cast<WNDPROC>(static_cast<std::uintptr_t>(lNewLong)));
    // When nothing comes back from ResolveProc, the class keeps its old procedure and the answer
    // is 0.
    if (proc == nullptr) return 0;
    lock.lock();
    cls->proc = proc;
    return old;
  }
  return WriteLong(w->cls->extra, nIndex, lNewLong);
}
