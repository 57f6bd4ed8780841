// Registered window messages: names from the one table of the process that
// class names use too, numbered from 0xC000.
#include <mutex>
#include <string_view>

#include "platform/kernel/codepage.h"
#include "platform/user/message.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

// The name's number, made when new; 0 for an empty name, one longer than
// 255 characters, or when every number is taken.
ATOM AtomLocked(std::string_view name) {
  if (name.empty() || name.size() > 255) return 0;
  auto& atoms = Sys().atoms;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (kernel::SameNameNoCase(atoms[i], name))
      return static_cast<ATOM>(kFirstRegisteredMessage + i);
  }
  if (atoms.size() > kLastRegisteredMessage - kFirstRegisteredMessage) return 0;
  atoms.emplace_back(name);
  return static_cast<ATOM>(kFirstRegisteredMessage + atoms.size() - 1);
}

}  // namespace user::detail

UINT RegisterWindowMessage(LPCSTR lpszString) {
  if (lpszString == nullptr || IS_INTRESOURCE(lpszString)) return 0;
  // In a session the registry numbers them, so that every program has the
  // same number for a name.
  if (std::optional<UINT> shared = user::detail::SessionAtomCall(lpszString)) return *shared;
  std::lock_guard lock(user::detail::Sys().mutex);
  return user::detail::AtomLocked(lpszString);
}
