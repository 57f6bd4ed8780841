// The message-filter hook chain and the modal loop.
#include "platform/user/hook.h"

#include <mutex>

#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/wnd_impl.h"

using namespace user::detail;

namespace {

// Keeps one list of hooks, newest first, and runs the loop that modal windows use to read
// messages. The list is searched under the system mutex by kind and task, but a hook procedure is
// called after the mutex is released, so it may itself install, remove or chain to hooks.
// RunModalLoop offers each message it reads to the filter hooks, then to the loop's own handler,
// and dispatches only what neither took.
bool Applies(const Hook& h, int type, HTASK task) {
  return h.type == type && (h.task == nullptr || h.task == task);
}

// The first hook at or after index from that applies to the task.
HOOKPROC FindFromLocked(std::size_t from, int type, HTASK task) {
  const auto& hooks = Sys().hooks;
  for (std::size_t i = from; i < hooks.size(); ++i) {
    if (Applies(hooks[i], type, task)) return hooks[i].proc;
  }
  return nullptr;
}

}  // namespace

HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE /*hInstance*/, HTASK hTask) {
  if ((idHook != WH_MSGFILTER && idHook != WH_KEYBOARD) || lpfn == nullptr) return nullptr;
  // Hooks see this program's tasks only; a bare 16-bit task is ours.
  if (hTask != nullptr) {
    hTask = kernel::LocalTask(hTask);
    if (hTask == nullptr || !IsTask(hTask)) return nullptr;
  }
  std::lock_guard lock(Sys().mutex);
  // An id of 0 would make a null handle, which callers read as failure.
  const DWORD id = Sys().hookIds.Add(idHook);
  if (id == 0) return nullptr;
  const HHOOK handle = HandleFrom<HHOOK>(id);
  // Insertion at the front makes the newest hook run first, and a higher index means an older
  // hook.
  Sys().hooks.insert(Sys().hooks.begin(), Hook{handle, idHook, lpfn, hTask});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hhook) {
  std::lock_guard lock(Sys().mutex);
  auto& hooks = Sys().hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->handle == hhook) {
      hooks.erase(it);
      Sys().hookIds.Remove(static_cast<DWORD>(HandleValue(hhook)));
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hhook, int nCode, WPARAM wParam, LPARAM lParam) {
  const HTASK task = GetCurrentTask();
  HOOKPROC next = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    const auto& hooks = Sys().hooks;
    for (std::size_t i = 0; i < hooks.size(); ++i) {
      if (hooks[i].handle == hhook) {
        // The search goes on just past the caller's own entry and keeps to its kind. If the handle
        // is no longer in the list, next stays null and the answer is 0.
        next = FindFromLocked(i + 1, hooks[i].type, task);
        break;
      }
    }
  }
  return next ? next(nCode, wParam, lParam) : 0;
}

BOOL CallMsgFilter(MSG* lpMsg, int nCode) {
  if (lpMsg == nullptr) return FALSE;
  const HTASK task = GetCurrentTask();
  HOOKPROC first = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    first = FindFromLocked(0, WH_MSGFILTER, task);
  }
  if (first == nullptr) return FALSE;
  return first(nCode, 0, reinterpret_cast<LPARAM>(lpMsg)) ? TRUE : FALSE;
}

BOOL user::detail::CallKeyboardHook(WPARAM vk, LPARAM keyData) {
  HOOKPROC first = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    first = FindFromLocked(0, WH_KEYBOARD, GetCurrentTask());
  }
  return first != nullptr && first(HC_ACTION, vk, keyData) != 0;
}

BOOL user::RunModalLoop(const ModalLoop& loop) {
  MSG msg;
  for (;;) {
    if (loop.done && loop.done()) return TRUE;
    // Without an owner or idle function there is nothing to do on an empty queue, so the peek is
    // skipped and GetMessage waits.
    if ((loop.owner != nullptr || loop.idle) && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (loop.owner != nullptr) {
        SendMessage(loop.owner, WM_ENTERIDLE, static_cast<WPARAM>(loop.filterCode),
                    reinterpret_cast<LPARAM>(loop.idleSource));
      }
      // The WM_ENTERIDLE handler may have finished the loop. Without this test GetMessage could
      // wait for a message that does not come.
      if (loop.done && loop.done()) return TRUE;
      // That handler may also have posted a message, so the queue is looked at again before idle
      // work.
      if (loop.idle && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        loop.idle();
        if (loop.done && loop.done()) return TRUE;
      }
    }
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // GetMessage has taken WM_QUIT off the queue, so the quit is posted again with the same exit
      // code.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return FALSE;
    }
    if (CallMsgFilter(&msg, loop.filterCode)) continue;
    if (loop.handle && loop.handle(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}
