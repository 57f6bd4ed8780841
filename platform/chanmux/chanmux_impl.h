// The transports behind the SMP_ entries: the in-process double while a
// test has a chanmuxtest::Network installed, else the desktop's real one,
// held here or by another process that this one attached to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/chanmux/chanmux.h"
#include "platform/kernel/task.h"

namespace chanmux {

// The task whose callback runs on this thread (per task).
struct CallbackContext {
  HTASK task = nullptr;
};

// Whether items hold a callback for task to make. Only those end a wait
// for the transport at once: another task's are made by its own
// heartbeat (the desk server's, held for attached processes, never), so
// a wait that counted them would spin until that task beats.
template <class Item>
bool AnyWaitingFor(const std::deque<Item>& items, HTASK task) {
  return std::any_of(items.begin(), items.end(), [task](const Item& i) { return i.owner == task; });
}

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

// The transport buffers handed out to callers (SMP_BUFFER_SIZE bytes
// each) and not yet sent or freed. A send reads only a buffer handed out
// here, so a caller's stray pointer is never read.
class HeldBuffers {
 public:
  static constexpr std::size_t kMax = 256;
  // nullptr when kMax are held.
  LPBYTE Get() {
    if (held_.size() >= kMax) return nullptr;
    auto b = std::make_unique<BYTE[]>(SMP_BUFFER_SIZE);
    BYTE* p = b.get();
    held_[p] = std::move(b);
    return p;
  }
  // The buffer back from the caller; nullptr when it is none of ours.
  std::unique_ptr<BYTE[]> Take(const BYTE* p) {
    auto it = held_.find(p);
    if (it == held_.end()) return nullptr;
    std::unique_ptr<BYTE[]> b = std::move(it->second);
    held_.erase(it);
    return b;
  }
  // Unknown pointers are ignored.
  void Free(const BYTE* p) { held_.erase(p); }

 private:
  std::map<const BYTE*, std::unique_ptr<BYTE[]>> held_;
};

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
