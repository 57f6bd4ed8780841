// Events: delivery to the subsystems' callbacks, held back while the
// library is busy; membership and circuit events; the heartbeat.
#include <algorithm>

#include "notebook/link/circuit.h"
#include "notebook/link/cnf_impl.h"
#include "notebook/link/taskswit.h"
#include "platform/chanmux/chanmux.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"

namespace cnf {
namespace {

// Turns transport callbacks into events for the subsystems and delivers them one at a time.
// CONF_CALLBACK and CIRCUIT_CALLBACK broadcast, which queues an entry per subsystem, and
// process_messages calls the callbacks in posting order. Call raises critical_semaphore around a
// callback, so whatever that callback posts is queued instead of nesting. CnfHeartbeat drains the
// queue, flushes the send queues, reports the activity indicators and polls the circuit managers.
void Call(CNFCALLBACK callback, WORD event, WORD word, CNFVALUE value) {
  enter_critical_section();
  if (callback != nullptr) callback(event, word, value);
  leave_critical_section();
}

constexpr WORD kCircuitEventUp = 10;
constexpr WORD kCircuitEventDown = 9;
constexpr WORD kCircuitEventSameName = 15;
// The two circuit events that reach the subsystems without a manager.
bool PassesWithoutManager(WORD event) { return event == 12 || event == 16; }

}  // namespace

void post_receive_event(Subsystem& s, WORD event, WORD word, CNFVALUE value) {
  State& lib = Lib();
  // With the gate shut the event is dropped, not held. CONF_CALLBACK opens it on a join;
  // broadcast_event and CnfHeartbeat open it briefly for their own events.
  if (lib.gate_open == 0) return;
  if (process_messages()) {
    Call(s.callback, event, word, value);
    return;
  }
  lib.message_queue.push_back({event, word, value, s.callback, lib.nextSerial++});
}

bool process_messages() {
  State& lib = Lib();
  if (lib.process_msg.LockSemaphore() != 0) return false;
  while (lib.critical_semaphore == 0) {
    if (lib.message_queue.empty()) {
      lib.process_msg.UnlockSemaphore();
      return true;
    }
    // Copied because the callback may empty the queue. The entry stays queued until the callback
    // returns and is then looked up by serial, as an iterator might no longer be valid.
    const HeldEvent e = lib.message_queue.front();
    Call(e.callback, e.event, e.word, e.value);
    // The callback may have reset the library and freed the entry already.
    auto& q = lib.message_queue;
    auto it = std::find_if(q.begin(), q.end(), [&](const HeldEvent& h) { return h.serial == e.serial; });
    if (it != q.end()) q.erase(it);
  }
  lib.process_msg.UnlockSemaphore();
  return false;
}

WORD enter_critical_section() {
  State& lib = Lib();
  if (lib.critical_semaphore == 0xFFFF) return CNF_CRITICAL_SECTION;
  ++lib.critical_semaphore;
  return CNF_OK;
}

WORD leave_critical_section() {
  State& lib = Lib();
  if (lib.critical_semaphore == 0) return CNF_CRITICAL_SECTION;
  --lib.critical_semaphore;
  return CNF_OK;
}

void broadcast_event(WORD event, WORD word, CNFVALUE value) {
  State& lib = Lib();
  for (auto& s : lib.subsystems) {
    if (!s) continue;
    const WORD gate = lib.gate_open;
    lib.gate_open = 1;
    // The raised count makes process_messages refuse, so the event is queued and no callback runs
    // inside this loop.
    enter_critical_section();
    post_receive_event(*s, event, word, value);
    leave_critical_section();
    if (gate == 0) lib.gate_open = 0;
  }
}

void signal(Indicator& indicator) {
  if (!kernel::TickReached(indicator.deadline)) return;
  indicator.deadline = GetTickCount() + kIndicatorMs;
  // A change not yet reported is not flipped again, or the two would cancel out unseen.
  if (indicator.pending == 0) {
    indicator.pending = 1;
    indicator.state ^= 1;
  }
}

bool report(Indicator& indicator, WORD& state) {
  // Past the deadline the state falls to 0 and is reported on each call, even if nothing changed;
  // otherwise only a pending change is.
  if (kernel::TickPassed(indicator.deadline)) {
    indicator.state = 0;
  } else if (indicator.pending == 0) {
    return false;
  }
  indicator.pending = 0;
  state = indicator.state;
  return true;
}

}  // namespace cnf

using namespace cnf;

void CONF_CALLBACK(WORD kind, DWORD member) {
  const HTASK target = chanmux::CallbackTask();
  // Lib() belongs to the current task, so the work must run on the target task. The format gives
  // each argument's width in bytes and must match the parameter types.
  if (target != nullptr && target != GetCurrentTask()) {
    TaskCall(kernel::GetTaskInstance(target), &CONF_CALLBACK, "%2 %4", kind, member);
    return;
  }
  State& lib = Lib();
  switch (kind) {
    case SMP_MEMBER_JOINED:
      if (SMP_GETPARTICIPANTCOUNT() <= 1) return;
      if (LowestSubsystem() != nullptr) lib.gate_open = 1;
      broadcast_event(CNF_EVENT_JOINED, 0, member);
      return;
    case SMP_MEMBER_LEFT:
      // What it left unfinished can never be completed.
      drop_member_fragments(member);
      if (SMP_GETPARTICIPANTCOUNT() == 1) return;
      broadcast_event(CNF_EVENT_LEFT, 0, member);
      flush_participant_data(member);
      return;
    case SMP_CONFERENCE_CLOSED:
      lib.waitingForClose = false;
      return;
    default:
      return;
  }
}

LONG CIRCUIT_CALLBACK(BYTE circuit, WORD event, DWORD data, DWORD transportType) {
  const HTASK target = chanmux::CallbackTask();
  if (target != nullptr && target != GetCurrentTask()) {
    TaskCall(kernel::GetTaskInstance(target), &CIRCUIT_CALLBACK, "%1 %2 %4 %4", circuit, event,
             data, transportType);
    return 0;
  }
  const WORD type = LOWORD(transportType);
  CircuitMgr* manager = FindCircuitMgr(type);
  if (manager == nullptr && !PassesWithoutManager(event)) return 0;
  if (event == kCircuitEventUp) broadcast_event(CNF_EVENT_CIRCUIT_UP, type, 0);
  // Event 15 counts as down only for a manager with a call-side circuit.
  if (event == kCircuitEventSameName && manager != nullptr && manager->call_side() != nullptr) {
    broadcast_event(CNF_EVENT_CIRCUIT_DOWN, type, 0);
  }
  if (event == kCircuitEventDown) broadcast_event(CNF_EVENT_CIRCUIT_DOWN, type, 0);
  // Event 9 with data 2 is posted as 0x00020009, after the down event derived from it. The manager
  // gets the event last, so call_side() above saw the records as they were before it.
  broadcast_event(CNF_EVENT_CIRCUIT, type, MAKELONG(event, LOWORD(data)));
  return manager != nullptr ? manager->circuit_event(circuit, event, data) : 0;
}

void CnfHeartbeat() {
  State& lib = Lib();
  // A nested call, such as one from a callback, serves only the transport, so the queues and
  // managers are not entered twice.
  if (lib.heartbeatRunning) {
    SMP_HEARTBEAT();
    return;
  }
  lib.heartbeatRunning = true;
  flush_batch(false);
  SMP_HEARTBEAT();
  if (Subsystem* s = LowestSubsystem()) {
    process_messages();
    flush(*s, 0);
  }
  SMP_HEARTBEAT();
  for (WORD p = 1; p < CNF_PRIORITIES; ++p) {
    if (Subsystem* s = LowestSubsystem()) flush(*s, p);
  }
  SMP_HEARTBEAT();
  if (Subsystem* ui = FindSubsystem(1)) {
    const WORD gate = lib.gate_open;
    lib.gate_open = 1;
    WORD state = 0;
    if (report(lib.sendIndicator, state)) post_receive_event(*ui, CNF_EVENT_ACTIVITY, 0, state);
    if (report(lib.receiveIndicator, state)) post_receive_event(*ui, CNF_EVENT_ACTIVITY, 1, state);
    if (gate == 0) lib.gate_open = 0;
  }
  for (CircuitMgr* m : CircuitMgrs()) m->poll();
  lib.heartbeatRunning = false;
}

// The id is only checked; the count is shared, so one subsystem's section holds back the events of
// all. Leaving it delivers nothing by itself.
WORD CnfEnterCriticalSection(WORD id) {
  if (FindSubsystem(id) == nullptr) return CNF_NO_SUBSYSTEM;
  return enter_critical_section();
}

WORD CnfLeaveCriticalSection(WORD id) {
  if (FindSubsystem(id) == nullptr) return CNF_NO_SUBSYSTEM;
  return leave_critical_section();
}

WORD CnfMessageSearch(WORD id, WORD first, WORD* event, WORD* word, CNFVALUE* value) {
  Subsystem* s = FindSubsystem(id);
  if (s == nullptr) return 0;
  if (first != 0) s->searchPosition = 0;
  for (const HeldEvent& e : Lib().message_queue) {
    // Serials start at 1, so position 0 lies before all entries. With own entries 4 and 7 and
    // another's 5, a first search finds 4, the next 7, then nothing. Found entries stay queued.
    if (e.serial <= s->searchPosition || e.callback != s->callback) continue;
    s->searchPosition = e.serial;
    if (event != nullptr) *event = e.event;
    if (word != nullptr) *word = e.word;
    if (value != nullptr) *value = e.value;
    return 1;
  }
  return 0;
}
