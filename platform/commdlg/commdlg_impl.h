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

using HookProc = UINT (*)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The procedure every common dialog shares. The state fills the dialog
// once at WM_INITDIALOG, before the caller's hook sees that message with
// the caller's record in lParam; every other message goes to the hook
// first, then to the state's own handling. State has `filled`, Hook(),
// Record(), Init(hDlg) and Handle(hDlg, msg, wParam, lParam).
template <typename State>
BOOL DialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam, LPCSTR prop) {
  State* s = StateOf<State>(hDlg, prop);
  if (s == nullptr) return FALSE;
  const HookProc hook = s->Hook();
  if (msg == WM_INITDIALOG) {
    if (!std::exchange(s->filled, true)) s->Init(hDlg);
    return hook != nullptr ? static_cast<BOOL>(hook(hDlg, msg, wParam, s->Record())) : TRUE;
  }
  if (hook != nullptr && hook(hDlg, msg, wParam, lParam)) return TRUE;
  return s->Handle(hDlg, msg, wParam, lParam);
}

// A command's id and notification code.
inline int CommandId(WPARAM wParam) { return static_cast<int>(LOWORD(static_cast<DWORD>(wParam))); }
inline UINT CommandCode(LPARAM lParam) { return HIWORD(static_cast<DWORD>(lParam)); }

}  // namespace commdlg::detail
