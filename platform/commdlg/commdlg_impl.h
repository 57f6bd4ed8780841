// What the common dialogs share: the module their standard templates are
// registered for, the task's last error and bounded reads of callers' text.
#pragma once

#include <cstring>
#include <string>
#include <utility>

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

// A dialog's state reaches its procedure through the task's pending slot
// while DialogBoxParam makes the window, and a window property after.
void*& Pending();
template <typename State>
State* StateOf(HWND hDlg, LPCSTR prop) {
  auto* s = reinterpret_cast<State*>(GetProp(hDlg, prop));
  if (s != nullptr) return s;
  s = static_cast<State*>(std::exchange(Pending(), nullptr));
  if (s == nullptr || !SetProp(hDlg, prop, reinterpret_cast<HANDLE>(s))) return nullptr;
  return s;
}
// Runs the dialog with state pending: its result, -2 without the template.
int RunWithState(void* state, HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc);

}  // namespace commdlg::detail
