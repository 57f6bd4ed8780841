// The transports behind the SMP_ entries: the in-process double while a
// test has a chanmuxtest::Network installed, else the desktop's real one,
// held here or by another process that this one attached to.
#pragma once

#include <deque>
#include <mutex>

#include "platform/chanmux/chanmux.h"
#include "platform/kernel/task.h"

namespace chanmux {

// The task whose callback runs on this thread (per task).
struct CallbackContext {
  HTASK task = nullptr;
};

// Makes the callbacks waiting in items for the current task, oldest first,
// each taken under mutex and made outside it; call(item) makes one. A
// callback that beats again does not start a second round (running is the
// task's own flag).
template <class Item, class Call>
void DeliverWaiting(bool& running, std::deque<Item>& items, std::mutex& mutex, Call call) {
  if (running) return;
  running = true;
  const HTASK task = GetCurrentTask();
  CallbackContext& ctx = kernel::TaskState<CallbackContext>();
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex);
      auto it = items.begin();
      while (it != items.end() && it->owner != task) ++it;
      if (it == items.end()) break;
      item = std::move(*it);
      items.erase(it);
    }
    const HTASK previous = ctx.task;
    ctx.task = task;
    call(item);
    ctx.task = previous;
  }
  running = false;
}

#define MD_CHANMUX_ENTRIES                                                                   \
  BYTE OpenCircuit(WORD wTransport, CIRCUIT_CALLBACK_PROC lpfnCallback);                     \
  WORD Call(BYTE bCircuit, const BYTE* lpAddress);                                           \
  WORD Listen(BYTE bCircuit, const BYTE* lpAddress, LPCSTR lpszPassword);                    \
  void CloseCircuit(BYTE bCircuit);                                                          \
  WORD RegisterName(LPCSTR lpszName);                                                        \
  WORD GetParticipantCount();                                                                \
  WORD OpenChannel(BYTE bChannel, RECEIVE_CALLBACK_PROC lpfnCallback);                       \
  void CloseChannel(BYTE bChannel);                                                          \
  void SendData(BYTE bChannel, DWORD dwDest, LPBYTE lpPacket, WORD cbPacket, WORD wOne,      \
                WORD wPriority);                                                             \
  WORD RegisterConfCallback(CONF_CALLBACK_PROC lpfnCallback);                                \
  WORD UnregisterConfCallback(WORD wHandle);                                                 \
  void Heartbeat();                                                                          \
  WORD ClearToSend(WORD wPriority);                                                          \
  LPBYTE GetSmpBuffer();                                                                     \
  void FreeSmpBuffer(LPBYTE lpBuffer);                                                       \
  WORD IsDistributionList(DWORD dwValue);                                                    \
  void KillDistributionList(DWORD dwList);

namespace dbl {
// True while a test has a network installed.
bool Installed();
MD_CHANMUX_ENTRIES
}  // namespace dbl

namespace real {
MD_CHANMUX_ENTRIES
}  // namespace real

// The transport of another process of the desktop (desk.h).
namespace attached {
// True when this process attached to another's transport.
bool Active();
MD_CHANMUX_ENTRIES
void SetCallPassword(LPCSTR lpszPassword);
bool WaitForTransport(int timeoutMs, int extraFd);
}  // namespace attached

#undef MD_CHANMUX_ENTRIES

}  // namespace chanmux
