// Hooks and the modal loop. Two kinds exist: the message-filter hook
// (WH_MSGFILTER), to which modal loops (dialogs, message boxes, menus)
// hand each message they read, with a code that says which loop they are,
// before they handle it themselves; and the keyboard hook (WH_KEYBOARD),
// which sees each key (HC_ACTION, the virtual key and the key data) before
// it reaches the focus window, and swallows it by answering non-zero.
#pragma once

#include <functional>

#include "platform/user/userdef.h"

// Installs a hook for one task (hTask NULL: every task of the process); it
// is called before the hooks installed earlier. NULL for a kind other than
// WH_MSGFILTER, a NULL procedure or a task that does not exist.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE hInstance, HTASK hTask);
BOOL UnhookWindowsHookEx(HHOOK hhook);
// Calls the hook installed before hhook that applies to the current task;
// 0 when there is none.
LRESULT CallNextHookEx(HHOOK hhook, int nCode, WPARAM wParam, LPARAM lParam);
// Gives the message to the task's message-filter hooks with nCode (an
// MSGF_ code); TRUE when a hook answered non-zero (the message is used up).
BOOL CallMsgFilter(MSG* lpMsg, int nCode);

namespace user {

namespace detail {
// The task's keyboard hooks on a key; TRUE when one swallowed it.
BOOL CallKeyboardHook(WPARAM vk, LPARAM keyData);
}  // namespace detail

// The loop that dialogs and message boxes run while they are up.
struct ModalLoop {
  int filterCode = MSGF_DIALOGBOX;  // the code CallMsgFilter gets
  // When the queue is empty, WM_ENTERIDLE (wParam filterCode, lParam
  // idleSource) goes to owner before the loop waits; owner NULL sends none.
  HWND owner = nullptr;
  HWND idleSource = nullptr;
  // Called when the queue is empty (after WM_ENTERIDLE), before the loop waits.
  std::function<void()> idle;
  // Asked before each message is read; true ends the loop.
  std::function<bool()> done;
  // The loop's own handling of a message (IsDialogMessage, for one): true
  // when it was handled. Messages it does not take are translated and
  // dispatched.
  std::function<bool(MSG&)> handle;
};

// Runs the loop until done() answers true (TRUE) or WM_QUIT is read (FALSE;
// the quit is posted again for the task's main loop). Each message goes
// first to CallMsgFilter; one a hook used up goes nowhere else.
BOOL RunModalLoop(const ModalLoop& loop);

}  // namespace user
