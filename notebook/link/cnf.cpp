// The channel library's set-up, reset and shutdown, and its subsystems.
#include "notebook/link/cnf.h"

#include "notebook/link/circuit.h"
#include "notebook/link/cnf_impl.h"
#include "notebook/link/distlist.h"
#include "notebook/link/taskswit.h"
#include "platform/chanmux/chanmux.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"

namespace cnf {

// Sets up, resets and shuts down the calling task's channel library, whose State comes from Lib().
// CnfInit hooks it to the transport, CnfReset empties it but leaves it initialized, and CnfExit
// runs CnfReset before it gives up the channel. Subsystems may register before or after CnfInit,
// so both places copy the channel number. TickWait bounds the last wait in CnfExit, which pumps
// heartbeats until CONF_CALLBACK reports the conference closed.
TickWait::TickWait(DWORD start, DWORD ms, int stalledLimit)
    : start_(start), ms_(ms), last_(GetTickCount()), stalledLimit_(stalledLimit) {}

bool TickWait::Going() {
  if (passed_ && dynamic_cast<const kernel::SystemClock*>(&kernel::CurrentClock()) != nullptr)
    static_cast<void>(chanmux::WaitForTransport(kRealPassWaitMs));  // false: nothing came in the time
  passed_ = true;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from start 0xFFFFFFF0 to now
  // 0x10 it is 32 ms.
  if (now - start_ >= ms_) return false;
  if (now != last_) {
    last_ = now;
    stalled_ = 0;
    return true;
  }
  // The tick has not moved since the last pass. With a limit of 2, two such passes in a row go on
  // and the third ends the wait.
  return ++stalled_ <= stalledLimit_;
}

State& Lib() { return kernel::TaskState<State>(); }

Subsystem* FindSubsystem(WORD id) {
  if (id >= CNF_SUBSYSTEMS) return nullptr;
  return Lib().subsystems[id].get();
}

Subsystem* LowestSubsystem() {
  for (auto& s : Lib().subsystems) {
    if (s) return s.get();
  }
  return nullptr;
}

}  // namespace cnf

using namespace cnf;

namespace {

// Heartbeats CnfExit pumps at most on a clock that stands still while it
// waits for the conference to close.
constexpr int kExitPumpLimit = 100000;

void Heartbeats(int n) {
  for (int i = 0; i < n; ++i) SMP_HEARTBEAT();
}

}  // namespace

WORD CnfRegisterSubsystem(WORD id, CNFCALLBACK callback) {
  State& lib = Lib();
  // A second registration of an id gets the same code as an id out of range, and the first
  // callback stays.
  if (id >= CNF_SUBSYSTEMS || lib.subsystems[id]) return CNF_BAD_SUBSYSTEM_ID;
  auto s = std::make_unique<Subsystem>();
  s->id = id;
  s->channel = lib.channel;
  s->callback = callback;
  lib.subsystems[id] = std::move(s);
  lib.critical_semaphore = 0;
  return CNF_OK;
}

WORD CnfUnregisterSubsystem(WORD id) {
  State& lib = Lib();
  if (id >= CNF_SUBSYSTEMS || !lib.subsystems[id]) return CNF_NO_SUBSYSTEM;
  lib.subsystems[id].reset();
  return CNF_OK;
}

WORD CnfInit(HINSTANCE hInstance, LPCSTR name, BYTE channel) {
  State& lib = Lib();
  if (lib.initialized) return CNF_ALREADY_INITIALIZED;
  lib.instance = hInstance;
  TaskInit(hInstance);
  // Without a relay window, callbacks made on other tasks' threads are lost;
  // those made on this task still arrive.
  TaskRegister(hInstance);
  lib.confHandle = SMP_REGISTERCONFCALLBACK(&CONF_CALLBACK);
  if (lib.confHandle == SMP_CONFCALLBACK_FAILED) {
    TaskUnregister(hInstance);
    return CNF_INIT_FAILED;
  }
  if (SMP_REGISTERNAME(name) == 0 || SMP_OPENCHANNEL(channel, &RECEIVE_CALLBACK) == 0) {
    SMP_UNREGISTERCONFCALLBACK(lib.confHandle);
    TaskUnregister(hInstance);
    return CNF_INIT_FAILED;
  }
  lib.channel = channel;
  for (auto& s : lib.subsystems) {
    if (s) s->channel = channel;
  }
  lib.initialized = true;
  lib.batch.total = 0;
  return CNF_OK;
}

void CnfReset() {
  State& lib = Lib();
  // The open batch goes out while the circuits that could carry it still stand.
  flush_batch(true);
  for (auto& s : lib.subsystems) {
    if (s) reset(*s);
  }
  TheDistributionListMgr().remove_all();
  for (CircuitMgr* m : CircuitMgrs()) m->close_all(TRUE);
  Heartbeats(10);
}

void CnfExit() {
  CnfReset();
  State& lib = Lib();
  free_all_send_buffers();
  for (auto& s : lib.subsystems) {
    if (!s) continue;
    reset(*s);
    s.reset();
  }
  if (!lib.initialized) return;
  // Taken before the circuit waits, so their time counts against kExitWaitMs.
  const DWORD start = GetTickCount();
  SMP_CLOSECHANNEL(lib.channel);
  // Set before the waits below, because CONF_CALLBACK may clear it during them; set after them, it
  // would hide a close that had already come.
  lib.waitingForClose = true;
  for (CircuitMgr* m : CircuitMgrs()) m->wait_closed(kNoCircuit);
  Heartbeats(5);
  if (SMP_UNREGISTERCONFCALLBACK(lib.confHandle) == 0) {
    for (TickWait wait(start, kExitWaitMs, kExitPumpLimit); lib.waitingForClose && wait.Going();) SMP_HEARTBEAT();
  }
  lib.waitingForClose = false;
  DestroyCircuitMgrs();
  TaskUnregister(lib.instance);
  lib.initialized = false;
}
