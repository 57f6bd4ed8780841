// Circuit managers and the channel library's circuit calls.
#include "notebook/link/circuit.h"

#include <algorithm>
#include <cstring>

#include "notebook/link/cnf.h"
#include "notebook/link/cnf_impl.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"

namespace cnf {
namespace {

// Circuit events can arrive while the channel library is being driven, so after any heartbeat a
// record may already have been erased. Callers look it up again by serial before they use it.
void Heartbeats(int n) {
  for (int i = 0; i < n; ++i) SMP_HEARTBEAT();
}

// Passes a wait for closing circuits makes at most on a clock that stands
// still.
constexpr int kWaitPassLimit = 20000;

// The transport's hang-up must end within the wait for it.
static_assert(chanmux::kHangUpLingerMs < kWaitClosedMs);

// An answered circuit still counts as listen side, so is_listening() reports it as well as a
// listen that is only requested.
bool ListenSide(WORD state) {
  return state == kListenRequested || state == kListenAnswered || state == kListening;
}
bool CallSide(WORD state) {
  return state == kCallRequested || state == kCallAnswered || state == kCalling;
}

struct Managers {
  std::array<std::unique_ptr<CircuitMgr>, kTransportTypes> byType;
};
Managers& TheManagers() { return kernel::TaskState<Managers>(); }

// Type 1 is left out because GetCircuitMgr never makes a manager for it.
constexpr std::array<WORD, 5> kTransportOrder{0, 2, 3, 4, 5};

}  // namespace

// ------------------------------------------------------------ CircuitMgr

CircuitMgr::CircuitMgr(WORD transportType, WORD maxCircuits)
    : max_circuits(maxCircuits), transport_type(transportType), circuit_callback(&CIRCUIT_CALLBACK) {}

// The record is not in the list yet. When the open fails it comes back as kClosed, and the caller
// drops it without circuit_count having changed.
std::unique_ptr<CircuitRecord> CircuitMgr::open_record() {
  auto r = std::make_unique<CircuitRecord>();
  r->serial = nextSerial_++;
  r->handle = SMP_OPENCIRCUIT(transport_type, circuit_callback);
  if (r->handle == kNoCircuit) r->state = kClosed;
  return r;
}

// Closing twice does nothing. The state changes before anything is sent, so a nested call finds
// kClosing and returns. The record stays in the list until the closed event erases it.
void CircuitMgr::close_record(CircuitRecord& r) {
  if (r.state == kClosing || r.state == kClosed) return;
  r.state = kClosing;
  // What was sent before the hang-up goes first: a message still in the
  // batch (up to 60 ms) would otherwise die with the circuit, and the
  // peer would see the leave without it.
  send_before_close();
  SMP_CLOSECIRCUIT(r.handle);
}

CircuitRecord* CircuitMgr::find(BYTE handle) {
  for (auto& r : circuits) {
    if (r->handle == handle) return r.get();
  }
  return nullptr;
}

// Serials are handed out in rising order by the manager, so this test works even after the record
// behind a kept pointer has been destroyed.
bool CircuitMgr::contains(std::uint64_t serial) const {
  return std::any_of(circuits.begin(), circuits.end(), [&](const auto& r) { return r->serial == serial; });
}

// Keeps circuit_count in step with the list. The list holds unique_ptrs, so the returned pointer
// outlives growth of the list, but not the erasing of its record.
CircuitRecord* CircuitMgr::append(std::unique_ptr<CircuitRecord> r) {
  circuits.push_back(std::move(r));
  ++circuit_count;
  return circuits.back().get();
}

bool CircuitMgr::queued(DWORD kind) const {
  return std::any_of(deferred.begin(), deferred.end(), [&](const DeferredRequest& d) { return d.kind == kind; });
}

// A kind is queued once at most; a repeat keeps the first request's place and countdown. A
// countdown of 3 means that the third poll() with the request at the front and ready set carries
// it out.
void CircuitMgr::defer(DWORD kind) {
  if (!queued(kind)) deferred.push_back({kind, 3});
}

void CircuitMgr::remove_kind(DWORD kind) {
  std::erase_if(deferred, [&](const DeferredRequest& d) { return d.kind == kind; });
}

void CircuitMgr::store_listen(const BYTE* address, LPCSTR password) {
  std::memcpy(listen_address.data(), address, SMP_ADDRESS_SIZE);
  // Clearing first keeps the text terminated when strncpy cuts a long password. It also means that
  // a pointer into this same buffer would read as empty.
  listen_password.fill(0);
  if (password != nullptr) {
    std::strncpy(listen_password.data(), password, listen_password.size() - 1);
  }
}

LPCSTR CircuitMgr::stored_password() const {
  return listen_password[0] != 0 ? listen_password.data() : nullptr;
}

CircuitRecord* CircuitMgr::is_listening() {
  for (auto& r : circuits) {
    if (ListenSide(r->state)) return r.get();
  }
  return nullptr;
}

// Unlike call_side(), this leaves out a call that has been answered.
CircuitRecord* CircuitMgr::is_connected() {
  for (auto& r : circuits) {
    if (r->state == kCallRequested || r->state == kCalling) return r.get();
  }
  return nullptr;
}

CircuitRecord* CircuitMgr::call_side() {
  for (auto& r : circuits) {
    if (CallSide(r->state)) return r.get();
  }
  return nullptr;
}

// TRUE means accepted, not listening: the listen may be running, queued, or only remembered in
// listen_wanted. The address and password are stored first because a queued listen takes them from
// there.
BOOL CircuitMgr::listen(const BYTE* address, LPCSTR password) {
  store_listen(address, password);
  Heartbeats(3);
  if (listen_active != 0) {
    // The stop must come before the defer: with a listen already queued, stop_listening() would
    // queue itself instead of closing the circuit now.
    stop_listening();
    defer(kDeferListen);
    return TRUE;
  }
  if (circuit_count >= max_circuits) {
    listen_wanted = 1;
    return TRUE;
  }
  if (ready == 0) {
    defer(kDeferListen);
    return TRUE;
  }
  auto made = open_record();
  if (made->state == kClosed) return FALSE;
  CircuitRecord* r = append(std::move(made));
  const std::uint64_t serial = r->serial;
  r->state = kListenRequested;
  // ready stays 0 while a request or a close is under way, which holds back poll() and makes
  // further requests queue. Events 3 and 6 and the closed event set it again.
  ready = 0;
  Heartbeats(3);
  // The heartbeats may have delivered the closed event, which destroys the record; r must not be
  // touched after that.
  if (!contains(serial)) return FALSE;
  if (SMP_LISTEN(r->handle, listen_address.data(), stored_password()) == 0) {
    close_record(*r);
    return FALSE;
  }
  if (!contains(serial)) return FALSE;
  Heartbeats(3);
  listen_wanted = 1;
  Heartbeats(10);
  return contains(serial) ? TRUE : FALSE;
}

// Refuses while call_active is set or when all circuits are taken and none is on the listen side.
// Otherwise TRUE may mean that the call is only queued, with its address kept in call_address.
BOOL CircuitMgr::call(const BYTE* address) {
  if (call_active != 0) return FALSE;
  std::memcpy(call_address.data(), address, SMP_ADDRESS_SIZE);
  Heartbeats(3);
  if (circuit_count >= max_circuits && is_listening() != nullptr) {
    stop_listening();
    // Set after stop_listening(), which clears it, so that the wish to listen outlives the call
    // that takes the circuit.
    listen_wanted = 1;
    defer(kDeferCall);
    return TRUE;
  }
  if (circuit_count >= max_circuits) return FALSE;
  if (ready == 0) {
    defer(kDeferCall);
    return TRUE;
  }
  auto made = open_record();
  if (made->state == kClosed) return FALSE;
  CircuitRecord* r = append(std::move(made));
  const std::uint64_t serial = r->serial;
  r->state = kCallRequested;
  ready = 0;
  Heartbeats(3);
  if (!contains(serial)) return FALSE;
  if (SMP_CALL(r->handle, call_address.data()) == 0) {
    close_record(*r);
    return FALSE;
  }
  if (!contains(serial)) return FALSE;
  Heartbeats(3);
  Heartbeats(10);
  return contains(serial) ? TRUE : FALSE;
}

// With a listen still queued, the stop is queued too and poll() then drops the listen. If the two
// stand listen first, the third ready pass discards the listen and the sixth runs the stop.
void CircuitMgr::stop_listening() {
  listen_wanted = 0;
  if (ready != 0 && !queued(kDeferListen)) {
    Heartbeats(3);
    listen_active = 0;
    if (CircuitRecord* r = is_listening()) {
      ready = 0;
      close_record(*r);
    }
    return;
  }
  defer(kDeferStop);
}

// Mirrors stop_listening(): with a call queued, the queued hang-up makes poll() discard that call
// instead of placing it.
void CircuitMgr::hang_up() {
  if (ready != 0 && !queued(kDeferCall)) {
    // A call that has been answered (state 5) is hung up too.
    if (CircuitRecord* r = call_side()) {
      ready = 0;
      close_record(*r);
    }
    return;
  }
  defer(kDeferHangUp);
}

// Moves the record's state and the manager's flags on as the channel library reports events. A
// handle without a record is ignored.
LONG CircuitMgr::circuit_event(BYTE handle, WORD event, DWORD /*data*/) {
  CircuitRecord* r = find(handle);
  if (r == nullptr) return 0;
  switch (event) {
    case 2:
      if (r->state == kListenRequested) {
        listen_wanted = 0;
        listen_active = 0;
      }
      break;
    case 3:
      if (r->state == kListenRequested) r->state = kListening;
      listen_active = 1;
      ready = 1;
      break;
    case 6:
      if (r->state == kCallRequested) r->state = kCalling;
      call_active = 1;
      ready = 1;
      break;
    case 9:
      call_active = 0;
      break;
    case 10:
      r->state = kDisconnected;
      call_active = 0;
      break;
    case 11:
      r->state = kDisconnected;
      listen_active = 0;
      if (listen_wanted != 0 && relisten != 0) defer(kDeferListen);
      break;
    case SMP_CIRCUIT_CLOSED_EVENT: {
      // A circuit ended by close_record() arrives as kClosing unless another event changed its
      // state, so no new listen is queued here for it. An answered listen circuit that ends by
      // itself does queue one.
      const WORD before = r->state;
      if (before == kListenRequested || before == kListening) listen_active = 0;
      if (before == kListenAnswered) {
        listen_active = 0;
        if (listen_wanted != 0 && relisten != 0) defer(kDeferListen);
      }
      if (CallSide(before)) call_active = 0;
      r->state = kClosed;
      // This destroys the record, so r is dead from here on. ready is set only once the list and
      // the count show the free place.
      std::erase_if(circuits, [&](const auto& x) { return x.get() == r; });
      --circuit_count;
      ready = 1;
      break;
    }
    case 17:
      r->state = kListenAnswered;
      // With listen_active at 0, the next listen() leaves this answered circuit alone and opens
      // another, as long as circuit_count is below max_circuits.
      listen_active = 0;
      break;
    case 18:
      r->state = kCallAnswered;
      call_active = 0;
      break;
    default:
      break;
  }
  return 0;
}

// Handles one request per pass, the oldest, and counts down only while ready is set. The kind is
// copied because pop_front() ends the reference.
void CircuitMgr::poll() {
  if (ready == 0 || deferred.empty()) return;
  DeferredRequest& oldest = deferred.front();
  if (oldest.countdown > 0) --oldest.countdown;
  if (oldest.countdown > 0) return;
  const DWORD kind = oldest.kind;
  deferred.pop_front();
  Heartbeats(3);
  // The heartbeats may have queued the same kind again; one run is enough for both.
  remove_kind(kind);
  switch (kind) {
    case kDeferCall:
      if (!queued(kDeferHangUp)) call(call_address.data());
      break;
    case kDeferHangUp:
      hang_up();
      break;
    case kDeferListen:
      if (!queued(kDeferStop)) {
        // listen() stores what it is given: pass copies of the stored ones.
        const auto address = listen_address;
        const auto password = listen_password;
        listen(address.data(), password[0] != 0 ? password.data() : nullptr);
      }
      break;
    case kDeferStop:
      stop_listening();
      break;
    case kDeferCloseAll:
      close_all(FALSE);
      break;
    default:
      break;
  }
}

// With clear set, queued requests and the wish to listen go too. If a request or close is under
// way, the closing itself is queued.
void CircuitMgr::close_all(BOOL clear) {
  if (clear != 0) {
    deferred.clear();
    call_active = 0;
    listen_wanted = 0;
    listen_active = 0;
  }
  if (ready == 0) {
    defer(kDeferCloseAll);
    return;
  }
  Heartbeats(3);
  // Serials are collected first because each round's heartbeats can erase records, which would
  // break a loop over the list itself.
  std::vector<std::uint64_t> serials;
  for (const auto& r : circuits) serials.push_back(r->serial);
  for (std::uint64_t serial : serials) {
    auto it = std::find_if(circuits.begin(), circuits.end(), [&](const auto& r) { return r->serial == serial; });
    if (it == circuits.end()) continue;
    ready = 0;
    close_record(**it);
    Heartbeats(3);
  }
}

// Reports done only when ready is set and no closing record is found up to and including the one
// with this handle. A handle that matches no record makes it look at all of them.
bool CircuitMgr::wait_pass(BYTE handle) {
  bool closing = false;
  for (const auto& r : circuits) {
    if (r->state == kClosing) closing = true;
    if (r->handle == handle) break;
  }
  if (ready == 0) {
    poll();
    return false;
  }
  return !closing;
}

// Gives up silently when the time or the passes run out, so returning does not prove that the
// circuits are closed.
void CircuitMgr::wait_closed(BYTE handle) {
  for (TickWait wait(GetTickCount(), kWaitClosedMs, kWaitPassLimit); wait.Going();) {
    if (wait_pass(handle)) return;
    Heartbeats(3);
  }
}

void CircuitMgr::shut_down() {
  close_all(TRUE);
  // The qualified call picks the base wait even for derived managers, leaving out the modem's
  // settling time and the TCP/IP message loop. Whatever is left afterwards is closed and dropped
  // without a further wait.
  CircuitMgr::wait_closed(kNoCircuit);
  for (auto& r : circuits) close_record(*r);
  circuits.clear();
  circuit_count = 0;
  deferred.clear();
}

// ------------------------------------------------------------ ModemCircuitMgr

ModemCircuitMgr::ModemCircuitMgr() : CircuitMgr(0, 1) { relisten = 0; }

// Before the first close there is nothing to hold off for. The unsigned difference survives the
// tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
bool ModemCircuitMgr::within(DWORD ms) const { return closedOnce_ && GetTickCount() - last_close < ms; }

// In pending and last_operation, 1 stands for a call and 2 for a listen. A new operation gets one
// retry. Within the hold-off the request is only noted for poll(), and it replaces any pending
// call.
BOOL ModemCircuitMgr::listen(const BYTE* address, LPCSTR password) {
  if (last_operation == 0) retries = 1;
  if (within(kModemListenHoldOff)) {
    pending = 2;
    store_listen(address, password);
    listen_wanted = 1;
    return TRUE;
  }
  last_operation = 2;
  return CircuitMgr::listen(address, password);
}

BOOL ModemCircuitMgr::call(const BYTE* address) {
  if (last_operation == 0) retries = 1;
  if (within(kModemCallHoldOff)) {
    pending = 1;
    std::memcpy(call_address.data(), address, SMP_ADDRESS_SIZE);
    return TRUE;
  }
  last_operation = 1;
  return CircuitMgr::call(address);
}

void ModemCircuitMgr::stop_listening() {
  // A listen that is still held off has no circuit to close, so it is cancelled here before the
  // base deals with a running one.
  if (pending == 2) pending = 0;
  CircuitMgr::stop_listening();
}

void ModemCircuitMgr::hang_up() {
  if (pending == 1) pending = 0;
  CircuitMgr::hang_up();
}

// Starts the held request once the previous circuit has closed and the hold-off is over. retries
// is not refilled, so a call that fails again after its retry is not repeated.
void ModemCircuitMgr::poll() {
  if (pending == 1 && last_operation == 0 && !within(kModemCallHoldOff)) {
    pending = 0;
    last_operation = 1;
    const auto address = call_address;
    CircuitMgr::call(address.data());
  } else if (pending == 2 && last_operation == 0 && !within(kModemListenHoldOff)) {
    pending = 0;
    last_operation = 2;
    const auto address = listen_address;
    const auto password = listen_password;
    CircuitMgr::listen(address.data(), password[0] != 0 ? password.data() : nullptr);
  }
  CircuitMgr::poll();
}

LONG ModemCircuitMgr::circuit_event(BYTE handle, WORD event, DWORD data) {
  // With retries at 1, the first event 2 notes the same operation again and leaves 0; a second
  // event 2 then notes nothing. The retry still waits for the closed event to reset
  // last_operation.
  if (event == 2 && retries > 0) {
    --retries;
    pending = last_operation == 1 ? 1 : 2;
  }
  if (event == SMP_CIRCUIT_CLOSED_EVENT) {
    last_close = GetTickCount();
    closedOnce_ = true;
    last_operation = 0;
    // A listen that is still wanted resumes after the close, but a request already pending goes
    // first.
    if (listen_wanted != 0 && pending == 0) pending = 2;
  }
  return CircuitMgr::circuit_event(handle, event, data);
}

void ModemCircuitMgr::wait_closed(BYTE handle) {
  // The settling time counts from the last close, so the part already gone by is not waited for
  // again.
  if (closedOnce_) {
    for (TickWait settle(last_close, kModemCloseSettle, kWaitPassLimit); settle.Going();) SMP_HEARTBEAT();
  }
  CircuitMgr::wait_closed(handle);
}

// ------------------------------------------------------------ TcpipCircuitMgr

TcpipCircuitMgr::TcpipCircuitMgr() : CircuitMgr(4, 8) {}

void TcpipCircuitMgr::wait_closed(BYTE handle) {
  for (TickWait wait(GetTickCount(), kWaitClosedMs, kWaitPassLimit); wait.Going();) {
    if (wait_pass(handle)) return;
    Heartbeats(10);
    // Windows stay alive while the sockets close.
    MSG msg;
    // One message at most per pass, so a full queue cannot keep the loop from checking its time
    // limit.
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

// ------------------------------------------------------------ the managers

CircuitMgr* FindCircuitMgr(WORD type) {
  if (type >= kTransportTypes) return nullptr;
  return TheManagers().byType[type].get();
}

// Makes the manager on first use. Types 3 and 4 get eight circuits each, the others one.
CircuitMgr* GetCircuitMgr(WORD type) {
  if (type >= kTransportTypes || type == 1) return nullptr;
  auto& slot = TheManagers().byType[type];
  if (!slot) {
    switch (type) {
      case 0: slot = std::make_unique<ModemCircuitMgr>(); break;
      case 3: slot = std::make_unique<CircuitMgr>(3, 8); break;
      case 4: slot = std::make_unique<TcpipCircuitMgr>(); break;
      default: slot = std::make_unique<CircuitMgr>(type, 1); break;
    }
  }
  return slot.get();
}

std::vector<CircuitMgr*> CircuitMgrs() {
  std::vector<CircuitMgr*> out;
  for (WORD t : kTransportOrder) {
    if (CircuitMgr* m = FindCircuitMgr(t)) out.push_back(m);
  }
  return out;
}

void DestroyCircuitMgrs() {
  for (WORD t : kTransportOrder) {
    auto& slot = TheManagers().byType[t];
    if (!slot) continue;
    // Shutting down waits for circuits to close and so needs the manager alive; it is freed only
    // afterwards.
    slot->shut_down();
    slot.reset();
  }
}

}  // namespace cnf

using namespace cnf;

// The manager is made before the address is checked, so a null address is refused but still leaves
// a manager behind. CNF_OK can mean that the listen is only queued.
WORD CnfListen(WORD type, const BYTE* address, LPCSTR password) {
  CircuitMgr* m = GetCircuitMgr(type);
  if (m == nullptr) return CNF_NO_MANAGER;
  if (address == nullptr) return CNF_LISTEN_REFUSED;
  return m->listen(address, password) != 0 ? CNF_OK : CNF_LISTEN_REFUSED;
}

WORD CnfStopListening(WORD type) {
  CircuitMgr* m = FindCircuitMgr(type);
  if (m == nullptr) return CNF_NO_MANAGER;
  m->stop_listening();
  return CNF_OK;
}

WORD CnfCall(WORD type, const BYTE* address) {
  CircuitMgr* m = GetCircuitMgr(type);
  if (m == nullptr) return CNF_NO_MANAGER;
  if (address == nullptr) return CNF_CALL_REFUSED;
  return m->call(address) != 0 ? CNF_OK : CNF_CALL_REFUSED;
}

WORD CnfHangUp(WORD type) {
  CircuitMgr* m = FindCircuitMgr(type);
  if (m == nullptr) return CNF_NO_MANAGER;
  m->hang_up();
  return CNF_OK;
}

BOOL CnfIsListening(WORD type) {
  CircuitMgr* m = FindCircuitMgr(type);
  return m != nullptr && m->is_listening() != nullptr ? TRUE : FALSE;
}

BOOL CnfIsConnected(WORD type) {
  CircuitMgr* m = FindCircuitMgr(type);
  return m != nullptr && m->is_connected() != nullptr ? TRUE : FALSE;
}

// Either pointer may be null. Both answers are written even without a manager, as FALSE, alongside
// CNF_NO_MANAGER. An answered circuit shows on the listen side but not on the call side.
WORD CnfCircuitStatus(WORD type, BOOL* callSide, BOOL* listenSide) {
  CircuitMgr* m = FindCircuitMgr(type);
  const BOOL call = m != nullptr && m->is_connected() != nullptr ? TRUE : FALSE;
  const BOOL listen = m != nullptr && m->is_listening() != nullptr ? TRUE : FALSE;
  if (callSide != nullptr) *callSide = call;
  if (listenSide != nullptr) *listenSide = listen;
  return m != nullptr ? CNF_OK : CNF_NO_MANAGER;
}
