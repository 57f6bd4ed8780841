// What the common dialogs share: the module their standard templates are
// registered for, the task's last error and bounded reads of callers' text.
#pragma once

#include <cstring>
#include <string>

#include "platform/user/user.h"

namespace commdlg::detail {

inline HINSTANCE Module() { return HandleFrom<HINSTANCE>(std::uintptr_t{0xCD01}); }

// The task's CommDlgExtendedError.
DWORD& TaskError();

// A caller's text, read no further than max bytes.
inline std::string Bounded(LPCSTR p, std::size_t max = 4096) {
  if (p == nullptr) return {};
  return std::string(p, strnlen(p, max));
}

}  // namespace commdlg::detail
