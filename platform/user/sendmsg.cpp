// SendMessage within a task and across tasks, ReplyMessage, InSendMessage.
#include <mutex>

#include "platform/user/message.h"
#include "platform/user/session_impl.h"
#include "platform/user/window.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

// Carries a message to a window procedure and its result back to the sender, which may be another
// task or another program. A send within one task calls the procedure directly; otherwise a
// SendRequest goes into the target's inbox, the target is woken, and the sender waits until
// replied is set. DeliverSent runs the request in the owning task and keeps it on the receiving
// stack meanwhile, where ReplyMessage and the InSendMessage pair find it. Inboxes, stacks and
// results are guarded by Sys().mutex, which is released while a window procedure runs.
void ReplyLocked(SendRequest& request, LRESULT result) {
  if (request.replied) return;
  request.result = result;
  request.replied = true;
  if (request.sender) WakeLocked(*request.sender);
  if (request.remoteReply) request.remoteReply(result);
}

void DeliverSent(const std::shared_ptr<SendRequest>& request) {
  TaskUser& me = Me();
  WNDPROC proc = nullptr;
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(Sys().mutex);
    // The window may have gone since the request was queued, so it is looked up again; the reply
    // of 0 frees the waiting sender.
    Window* w = FindLocked(request->hwnd);
    if (w == nullptr || w->task.get() != &me) {
      ReplyLocked(*request, 0);
      return;
    }
    proc = w->proc;
    hwnd = w->hwnd;
    me.receiving.push_back(request);
  }
  // Another program asks the owner to act on its window.
  const bool action = request->remote && request->msg == kRemoteAction;
  LRESULT result = 0;
  try {
    result = action ? PerformAction(hwnd, request->wParam, request->lParam)
                    : CallWindowProc(proc, hwnd, request->msg, request->wParam, request->lParam);
  } catch (...) {
    std::lock_guard lock(Sys().mutex);
    me.receiving.pop_back();
    if (!request->replied) ReplyLocked(*request, 0);
    throw;
  }
  std::lock_guard lock(Sys().mutex);
  me.receiving.pop_back();
  // ReplyMessage may have answered during the call; the procedure's own result is then dropped.
  if (!request->replied) ReplyLocked(*request, result);
}

bool DeliverOneSent(TaskUser& t, std::unique_lock<std::mutex>& lock) {
  if (t.inbox.empty()) return false;
  auto request = t.inbox.front();
  t.inbox.pop_front();
  // DeliverSent takes the same mutex, and the procedure it calls may send in turn.
  lock.unlock();
  DeliverSent(request);
  lock.lock();
  return true;
}

}  // namespace user::detail

using namespace user::detail;

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto me = MePtr();
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    {
      std::lock_guard lock(Sys().mutex);
      all = ChildHandlesLocked(Desktop());
    }
    for (HWND h : all) SendMessage(h, msg, wParam, lParam);
    // Then every other program's top-level windows, one after the other.
    for (HWND h : SessionEnumCall("")) SessionSendCall(h, msg, wParam, lParam);
    return 0;
  }
  if (IsRemoteWindow(hwnd)) return SessionSendCall(hwnd, msg, wParam, lParam);
  std::unique_lock lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return 0;
  hwnd = w->hwnd;
  if (!w->task || w->task == me) {
    WNDPROC proc = w->proc;
    lock.unlock();
    return CallWindowProc(proc, hwnd, msg, wParam, lParam);
  }
  auto target = w->task;
  if (!target->alive) return 0;
  auto request = std::make_shared<SendRequest>();
  request->hwnd = hwnd;
  request->msg = msg;
  request->wParam = wParam;
  request->lParam = lParam;
  request->sender = me;
  target->inbox.push_back(request);
  WakeLocked(*target);
  // Serving our own inbox here lets two tasks send to each other without both waiting for ever.
  while (!request->replied) {
    if (DeliverOneSent(*me, lock)) continue;
    me->wake.wait(lock);
  }
  return request->result;
}

void ReplyMessage(LRESULT lResult) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  if (me.receiving.empty() || me.receiving.back()->replied) return;
  ReplyLocked(*me.receiving.back(), lResult);
}

BOOL InSendMessage() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return me.receiving.empty() ? FALSE : TRUE;
}

BOOL user::InSendMessageFromOtherProgram() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return !me.receiving.empty() && me.receiving.back()->remote ? TRUE : FALSE;
}
