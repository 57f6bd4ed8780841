// The in-process transport double behind the SMP_ entries, in use while a
// test has a Network installed.
#include "platform/chanmux/chanmux.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/chanmux/chanmux_impl.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/task.h"

namespace chanmuxtest {

namespace {

constexpr int kMaxCircuits = 254;  // handles 0..253; 254 means failure
// Transport numbers 0 to 5 are accepted; OpenCircuit refuses 6 and above.
constexpr WORD kTransportTypes = 6;

// One queued event for a member. Packets, conference notices and circuit events share a single
// queue, so they are delivered in the order they were pushed; only the fields belonging to the
// item's kind are meaningful.
struct InboxItem {
  enum Kind { kPacket, kConf, kCircuit } kind = kPacket;
  DWORD source = 0;  // packet
  BYTE channel = 0;
  std::vector<BYTE> bytes;
  WORD confKind = 0;  // conf
  DWORD member = 0;
  CONF_CALLBACK_PROC confTarget = nullptr;  // only this callback (else every one)
  bool departure = false;                   // a "left" notice of a real departure
  BYTE circuit = 0;                         // circuit
  WORD event = 0;
  DWORD data = 0;
};

// An entry outlives CloseCircuit: closing is set there, and Deliver removes the entry when the
// closing event comes up. Until then the handle counts as taken and OpenCircuit passes over it.
struct Circuit {
  WORD transport = 0;
  CIRCUIT_CALLBACK_PROC callback = nullptr;
  bool closing = false;
};

// Everything known about one attached task. It is owned by Impl::members and may be touched only
// while Impl::mutex is held.
struct Member {
  DWORD id = 0;
  HTASK task = nullptr;
  std::string name;
  std::map<BYTE, RECEIVE_CALLBACK_PROC> channels;
  std::map<WORD, CONF_CALLBACK_PROC> confCallbacks;
  WORD nextConfHandle = 1;
  std::map<BYTE, Circuit> circuits;
  std::deque<InboxItem> inbox;
  // Members whose departure waits in the inbox: CHANMUX still counts them
  // until the member has been told.
  std::multiset<DWORD> departing;
  bool deliverOnHeartbeat = true;
  // Set while Deliver drains this inbox, so a heartbeat made from inside a callback does not start
  // a second drain.
  bool delivering = false;
  bool inConference = false;
  // Both arrays are indexed by priority 0 to 3.
  std::array<bool, 4> clear{true, true, true, true};
  // -1 means no limit, 0 means used up, and a positive value drops by one with each send.
  std::array<int, 4> budget{-1, -1, -1, -1};
  int bufferLimit = 32;
  // Buffers handed out by GetSmpBuffer and not yet sent or freed. The task knows them by address
  // only.
  std::vector<std::unique_ptr<BYTE[]>> held;
  std::set<WORD> failures;
  std::vector<SentPacket> sent;
  std::vector<CircuitRequest> requests;
  int heartbeats = 0;
  std::vector<std::string> misuses;
  std::set<DWORD> transportLists;
  std::vector<DWORD> killed;

  bool Fails(SmpOrdinal entry) const { return failures.count(entry) != 0; }
  // The index is not checked here, so callers must have rejected priorities above 3 first.
  bool Clear(WORD priority) const { return clear[priority] && budget[priority] != 0; }
};

// Keeping SMP_EVERY_MEMBER out of the id range lets Route tell a broadcast from a direct address
// by value alone.
bool Reserved(DWORD id) { return id == 0 || id >= SMP_EVERY_MEMBER; }

InboxItem PacketItem(DWORD source, BYTE channel, std::vector<BYTE> bytes) {
  InboxItem item;
  item.kind = InboxItem::kPacket;
  item.source = source;
  item.channel = channel;
  item.bytes = std::move(bytes);
  return item;
}

InboxItem CircuitItem(BYTE circuit, WORD event, DWORD data) {
  InboxItem item;
  item.kind = InboxItem::kCircuit;
  item.circuit = circuit;
  item.event = event;
  item.data = data;
  return item;
}

// The member's held transport buffer at p, else held.end().
auto FindHeld(Member& m, const BYTE* p) {
  // Only addresses are compared and p is never dereferenced, so a foreign or null pointer can be
  // looked up. A pointer into the middle of a buffer is not found.
  return std::find_if(m.held.begin(), m.held.end(),
                      [p](const std::unique_ptr<BYTE[]>& b) { return b.get() == p; });
}

}  // namespace

// State shared by the Network object and the bindings of attached tasks. The helpers here expect
// the caller to hold mutex, except Deliver, which locks it itself and must be called without it.
struct Network::Impl {
  mutable std::mutex mutex;
  std::map<DWORD, std::unique_ptr<Member>> members;
  bool deliverOutside = false;

  // The pointer is good only while mutex stays held, because a task's end erases its member.
  Member* Find(DWORD id) const {
    auto it = members.find(id);
    return it != members.end() ? it->second.get() : nullptr;
  }

  void Push(Member& m, InboxItem item) { m.inbox.push_back(std::move(item)); }

  void PushConf(Member& m, WORD kind, DWORD member) {
    InboxItem item;
    item.kind = InboxItem::kConf;
    item.confKind = kind;
    item.member = member;
    Push(m, std::move(item));
  }

  // Both sides are told. If 5, 7 and 9 are together and 7 leaves, 5 and 9 each get a notice about
  // 7, and 7 gets one about 5 and one about 9. The member stays attached.
  void LeaveLocked(Member& leaver) {
    leaver.inConference = false;
    for (auto& [id, other] : members) {
      if (other.get() == &leaver || !other->inConference) continue;
      PushDeparture(*other, leaver.id);
      PushDeparture(leaver, id);
    }
  }

  void PushDeparture(Member& m, DWORD leaver) {
    PushConf(m, SMP_MEMBER_LEFT, leaver);
    // back() is the notice just pushed, since the lock is still held. The flag ties it to the
    // entry in departing, which Deliver takes out again; injected notices lack the flag and leave
    // the count alone.
    m.inbox.back().departure = true;
    m.departing.insert(leaver);
  }

  // A sender never receives its own packet, even when it addresses itself. A destination that
  // matches no member is not an error; nothing is queued.
  void Route(const Member& sender, DWORD destination, BYTE channel, const std::vector<BYTE>& bytes) {
    for (auto& [id, m] : members) {
      if (m.get() == &sender) continue;
      if (destination != SMP_EVERY_MEMBER && destination != id) continue;
      const bool together = sender.inConference && m->inConference;
      // deliverOutside helps only packets addressed to one id; a broadcast still needs both sides
      // in the conference.
      if (!together && !(deliverOutside && destination == id)) continue;
      Push(*m, PacketItem(sender.id, channel, bytes));
    }
  }

  int Deliver(DWORD id);
};

namespace {

// The installed network (one per process at a time).
struct Registry {
  std::mutex mutex;
  // Weak, so the registry does not keep a network alive.
  std::weak_ptr<Network::Impl> installed;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::shared_ptr<Network::Impl> Installed() {
  Registry& r = TheRegistry();
  // The lock covers only the promotion to a shared_ptr; the returned pointer then keeps the state
  // alive for the caller.
  std::lock_guard lock(r.mutex);
  return r.installed.lock();
}

// The current task's membership; it leaves the network at the task's end.
struct Binding {
  // Weak, so a task that outlives the network finds nothing to leave and its destructor returns
  // early.
  std::weak_ptr<Network::Impl> network;
  DWORD id = 0;
  ~Binding();
};

Binding::~Binding() {
  auto net = network.lock();
  if (!net) return;
  std::lock_guard lock(net->mutex);
  auto it = net->members.find(id);
  if (it == net->members.end()) return;
  // Leaving must come before the erase, or the remaining members would never be told. Notices
  // queued for the leaver itself vanish with its inbox.
  if (it->second->inConference) net->LeaveLocked(*it->second);
  net->members.erase(it);
}

// The current task's member with the network locked; empty when the
// transport is absent for this task.
struct Current {
  // Declared before lock on purpose: members are destroyed in reverse order, so the mutex is
  // released before the state containing it can be freed.
  std::shared_ptr<Network::Impl> net;
  std::unique_lock<std::mutex> lock;
  Member* member = nullptr;

  // The network stays locked for as long as this object lives. The mutex is not recursive, so no
  // second Current, Network method or Deliver call may run in the same scope.
  Current() {
    Binding& b = kernel::TaskState<Binding>();
    net = b.network.lock();
    // A binding to a network that is no longer the installed one counts as no transport at all.
    if (!net || net != Installed()) {
      net.reset();
      return;
    }
    lock = std::unique_lock(net->mutex);
    member = net->Find(b.id);
  }
  explicit operator bool() const { return member != nullptr; }
  Member* operator->() const { return member; }
};

// Records a wrong call for the test to read through Misuses; the entry decides for itself whether
// to go on.
void Misuse(Member& m, std::string text) { m.misuses.push_back(std::move(text)); }

}  // namespace

// Drains the inbox until it is empty, including items that callbacks add meanwhile. The result
// counts callback calls, not items: a notice heard by two conference callbacks adds 2, a packet
// for a closed channel adds 0.
int Network::Impl::Deliver(DWORD id) {
  int made = 0;
  {
    std::lock_guard lock(mutex);
    Member* m = Find(id);
    if (m == nullptr || m->delivering) return 0;
    m->delivering = true;
  }
  for (;;) {
    // The lock is taken anew for each item and the member looked up again, because a callback or
    // another thread may have changed or removed it in between.
    std::unique_lock lock(mutex);
    Member* m = Find(id);
    if (m == nullptr) return made;
    if (m->inbox.empty()) {
      // Cleared under the same lock that saw the inbox empty, so an item pushed afterwards finds
      // the member ready for a new drain.
      m->delivering = false;
      return made;
    }
    InboxItem item = std::move(m->inbox.front());
    m->inbox.pop_front();
    const HTASK task = m->task;
    // Callbacks are copied out under the lock, so one that registers or unregisters during the
    // calls cannot disturb the loop.
    std::vector<CONF_CALLBACK_PROC> conf;
    RECEIVE_CALLBACK_PROC receive = nullptr;
    CIRCUIT_CALLBACK_PROC circuit = nullptr;
    WORD transport = 0;
    switch (item.kind) {
      case InboxItem::kPacket:
        // The channel is looked up at delivery, not when the packet was sent: opening it in
        // between is early enough, and a packet for a channel not open now is dropped.
        if (auto it = m->channels.find(item.channel); it != m->channels.end()) receive = it->second;
        break;
      case InboxItem::kConf:
        // An unregistered callback is already gone from the map, so its closing notice has to
        // carry the callback itself.
        if (item.confTarget != nullptr) {
          conf.push_back(item.confTarget);
        } else {
          for (auto& [h, cb] : m->confCallbacks) conf.push_back(cb);
        }
        break;
      case InboxItem::kCircuit:
        if (auto it = m->circuits.find(item.circuit); it != m->circuits.end()) {
          // Read before the erase below, which invalidates the iterator. Without a prior
          // CloseCircuit, an injected closing event is passed on but leaves the circuit open.
          circuit = it->second.callback;
          transport = it->second.transport;
          // A circuit ends with its closing event.
          if (item.event == SMP_CIRCUIT_CLOSED_EVENT && it->second.closing) m->circuits.erase(it);
        }
        break;
    }
    // Callbacks may call the SMP_ entries, which lock this same mutex; holding it across the calls
    // would deadlock.
    lock.unlock();

    chanmux::CallbackContext& ctx = kernel::TaskState<chanmux::CallbackContext>();
    // Callbacks run with the member's task as context. The earlier value is put back afterwards,
    // so the context of an enclosing callback survives.
    const HTASK previous = ctx.task;
    ctx.task = task;
    if (receive != nullptr) {
      // The length is passed as a WORD. An injected packet of 70000 bytes is cut to 65535; without
      // the cut the cast would report 4464.
      item.bytes.resize(std::min<std::size_t>(item.bytes.size(), 0xFFFF));
      receive(item.bytes.data(), static_cast<WORD>(item.bytes.size()), item.source, item.channel);
      ++made;
    }
    for (CONF_CALLBACK_PROC cb : conf) {
      cb(item.confKind, item.member);
      ++made;
    }
    // Done after the callbacks, so a participant count taken inside one still includes the leaver.
    // It happens even when no callback is registered.
    if (item.departure) {
      std::lock_guard relock(mutex);
      if (Member* told = Find(id)) {
        // Erasing by iterator removes a single entry; erasing by value would drop every pending
        // departure of the same id.
        if (auto it = told->departing.find(item.member); it != told->departing.end()) told->departing.erase(it);
      }
    }
    if (circuit != nullptr) {
      circuit(item.circuit, item.event, item.data, transport);
      ++made;
    }
    ctx.task = previous;
  }
}

// ------------------------------------------------------------ Network

Network::Network() : impl_(std::make_shared<Impl>()) {
  // Check and installation happen under one registry lock, so two networks cannot both get in.
  // While another network is installed, construction throws.
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!r.installed.expired()) throw std::logic_error("a transport network is installed already");
  r.installed = impl_;
}

Network::~Network() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // From here on the entries treat every task as having no transport, even tasks that still hold a
  // binding.
  r.installed.reset();
}

// Binds the calling task to id. It fails for a reserved or taken id and for a task that already
// has a member here. The new member is outside the conference until Join.
bool Network::Attach(DWORD id) {
  if (Reserved(id)) return false;
  Binding& b = kernel::TaskState<Binding>();
  std::lock_guard lock(impl_->mutex);
  if (impl_->Find(id) != nullptr) return false;
  // Only a live membership in this network blocks; a binding left over from an earlier network is
  // overwritten below.
  if (b.network.lock() == impl_ && impl_->Find(b.id) != nullptr) return false;
  auto m = std::make_unique<Member>();
  m->id = id;
  m->task = GetCurrentTask();
  impl_->members.emplace(id, std::move(m));
  b.network = impl_;
  b.id = id;
  return true;
}

// Tells existing members and the newcomer about each other. When 9 joins 5 and 7, it gets two
// notices and they get one each.
bool Network::Join(DWORD id) {
  std::lock_guard lock(impl_->mutex);
  Member* m = impl_->Find(id);
  if (m == nullptr || m->inConference) return false;
  for (auto& [otherId, other] : impl_->members) {
    if (!other->inConference) continue;
    impl_->PushConf(*other, SMP_MEMBER_JOINED, id);
    impl_->PushConf(*m, SMP_MEMBER_JOINED, otherId);
  }
  // Set after the loop, so the newcomer is not announced to itself.
  m->inConference = true;
  return true;
}

bool Network::Leave(DWORD id) {
  std::lock_guard lock(impl_->mutex);
  Member* m = impl_->Find(id);
  if (m == nullptr || !m->inConference) return false;
  impl_->LeaveLocked(*m);
  return true;
}

bool Network::InConference(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr && m->inConference;
}

// Skips Route: neither conference membership nor the existence of source is checked. An unknown id
// is ignored.
void Network::InjectPacket(DWORD id, DWORD source, BYTE channel, std::vector<BYTE> bytes) {
  std::lock_guard lock(impl_->mutex);
  if (Member* m = impl_->Find(id)) impl_->Push(*m, PacketItem(source, channel, std::move(bytes)));
}

// An injected SMP_MEMBER_LEFT reaches the callbacks but changes neither membership nor the
// participant count.
void Network::InjectConfEvent(DWORD id, WORD kind, DWORD member) {
  std::lock_guard lock(impl_->mutex);
  if (Member* m = impl_->Find(id)) impl_->PushConf(*m, kind, member);
}

void Network::InjectCircuitEvent(DWORD id, BYTE circuit, WORD event, DWORD data) {
  std::lock_guard lock(impl_->mutex);
  if (Member* m = impl_->Find(id)) impl_->Push(*m, CircuitItem(circuit, event, data));
}

int Network::Deliver(DWORD id) { return impl_->Deliver(id); }

std::size_t Network::Pending(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? m->inbox.size() : 0;
}

// Locks until the end of the enclosing function and runs body only if the member exists. It relies
// on a parameter called id, and a comma outside parentheses in body would split the macro
// argument.
#define MD_WITH_MEMBER(body)                 \
  std::lock_guard lock(impl_->mutex);        \
  if (Member* m = impl_->Find(id)) {         \
    body;                                    \
  }

void Network::SetDeliverOnHeartbeat(DWORD id, bool on) { MD_WITH_MEMBER(m->deliverOnHeartbeat = on) }

void Network::SetClearToSend(DWORD id, WORD priority, bool clear) {
  // The arrays have four slots, so higher priorities are ignored rather than indexed.
  if (priority > 3) return;
  MD_WITH_MEMBER(m->clear[priority] = clear)
}

void Network::SetSendBudget(DWORD id, WORD priority, int packets) {
  if (priority > 3) return;
  // Any negative number means unlimited. With 2, two sends pass as clear, and from then on the
  // priority reads as not clear.
  MD_WITH_MEMBER(m->budget[priority] = packets < 0 ? -1 : packets)
}

void Network::SetBufferLimit(DWORD id, int buffers) {
  // Lowering the limit takes back no buffers; it only makes GetSmpBuffer fail while the number
  // held is at or above it.
  MD_WITH_MEMBER(m->bufferLimit = buffers < 0 ? 0 : buffers)
}

int Network::BuffersHeld(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? static_cast<int>(m->held.size()) : 0;
}

void Network::SetFailure(DWORD id, SmpOrdinal entry, bool fail) {
  MD_WITH_MEMBER(if (fail) m->failures.insert(entry); else m->failures.erase(entry))
}

void Network::SetDeliverOutsideConference(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->deliverOutside = on;
}

// Returns a copy, so the caller can examine it without the lock while sending continues.
std::vector<SentPacket> Network::Sent(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? m->sent : std::vector<SentPacket>{};
}

void Network::ClearSent(DWORD id) { MD_WITH_MEMBER(m->sent.clear()) }

std::vector<CircuitRequest> Network::CircuitRequests(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? m->requests : std::vector<CircuitRequest>{};
}

int Network::Heartbeats(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? m->heartbeats : 0;
}

std::vector<std::string> Network::Misuses(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? m->misuses : std::vector<std::string>{};
}

std::string Network::Name(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? m->name : std::string{};
}

bool Network::ChannelOpen(DWORD id, BYTE channel) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr && m->channels.count(channel) != 0;
}

bool Network::ConfCallbackRegistered(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr && !m->confCallbacks.empty();
}

bool Network::CircuitOpen(DWORD id, BYTE circuit) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr && m->circuits.count(circuit) != 0;
}

void Network::AddTransportList(DWORD id, DWORD value) { MD_WITH_MEMBER(m->transportLists.insert(value)) }

std::vector<DWORD> Network::KilledTransportLists(DWORD id) const {
  std::lock_guard lock(impl_->mutex);
  const Member* m = impl_->Find(id);
  return m != nullptr ? m->killed : std::vector<DWORD>{};
}

#undef MD_WITH_MEMBER

}  // namespace chanmuxtest

// ------------------------------------------------------------ the entries

using chanmuxtest::Current;
using chanmuxtest::Member;

namespace chanmux::dbl {

bool Installed() { return chanmuxtest::Installed() != nullptr; }

namespace {

// Reads exactly SMP_ADDRESS_SIZE bytes, so the caller must have ruled out null.
std::vector<BYTE> AddressCopy(const BYTE* lpAddress) {
  return std::vector<BYTE>(lpAddress, lpAddress + SMP_ADDRESS_SIZE);
}

}  // namespace

BYTE OpenCircuit(WORD wTransport, CIRCUIT_CALLBACK_PROC lpfnCallback) {
  Current c;
  if (!c || c->Fails(SMP_ORD_OPENCIRCUIT) || lpfnCallback == nullptr ||
      wTransport >= chanmuxtest::kTransportTypes) {
    return SMP_CIRCUIT_FAILED;
  }
  // The lowest free handle wins: with 0 and 2 in use, the next circuit gets 1.
  for (int h = 0; h < chanmuxtest::kMaxCircuits; ++h) {
    const auto handle = static_cast<BYTE>(h);
    if (c->circuits.count(handle) != 0) continue;
    c->circuits[handle] = chanmuxtest::Circuit{wTransport, lpfnCallback, false};
    return handle;
  }
  return SMP_CIRCUIT_FAILED;
}

namespace {

// Only records the request and reports acceptance. The circuit itself does not change; a test
// produces the outcome with InjectCircuitEvent.
WORD CircuitRequest(BYTE bCircuit, const BYTE* lpAddress, LPCSTR lpszPassword, bool listen) {
  Current c;
  if (!c || c->Fails(listen ? SMP_ORD_LISTEN : SMP_ORD_CALL) || lpAddress == nullptr) return 0;
  auto it = c->circuits.find(bCircuit);
  if (it == c->circuits.end() || it->second.closing) return 0;
  chanmuxtest::CircuitRequest r;
  r.circuit = bCircuit;
  r.listen = listen;
  r.address = AddressCopy(lpAddress);
  // At most 256 characters are read, which bounds the scan if the terminator is absent. A null
  // password is stored as an empty string.
  if (lpszPassword != nullptr) r.password.assign(lpszPassword, strnlen(lpszPassword, 256));
  c->requests.push_back(std::move(r));
  return 1;
}

}  // namespace

WORD Call(BYTE bCircuit, const BYTE* lpAddress) {
  return CircuitRequest(bCircuit, lpAddress, nullptr, false);
}

WORD Listen(BYTE bCircuit, const BYTE* lpAddress, LPCSTR lpszPassword) {
  return CircuitRequest(bCircuit, lpAddress, lpszPassword, true);
}

void CloseCircuit(BYTE bCircuit) {
  Current c;
  if (!c) return;
  auto it = c->circuits.find(bCircuit);
  if (it == c->circuits.end()) {
    chanmuxtest::Misuse(*c.member, "SMP_CLOSECIRCUIT: no circuit " + std::to_string(bCircuit));
    return;
  }
  // The closing event is queued already; a repeated close must not queue another.
  if (it->second.closing) return;
  it->second.closing = true;
  // The circuit's callback hears of the close at the next delivery, not from within this call.
  c.net->Push(*c.member, chanmuxtest::CircuitItem(bCircuit, SMP_CIRCUIT_CLOSED_EVENT, 0));
}

WORD RegisterName(LPCSTR lpszName) {
  Current c;
  if (!c || c->Fails(SMP_ORD_REGISTERNAME) || lpszName == nullptr) return 0;
  c->name.assign(lpszName, strnlen(lpszName, 256));
  return 1;
}

// If 7 leaves 5 and 9, it first sees 3 (itself plus two untold departures), then 2 and 1 as the
// notices arrive. Member 5 also sees 3 until told, then 2.
WORD GetParticipantCount() {
  Current c;
  if (!c) return 0;
  // Members self included, counting those whose departure this member has
  // not been told yet.
  WORD count = static_cast<WORD>(c->departing.size());
  if (!c->inConference) return count + 1;
  for (auto& [id, m] : c.net->members) count += m->inConference ? 1 : 0;
  return count;
}

WORD OpenChannel(BYTE bChannel, RECEIVE_CALLBACK_PROC lpfnCallback) {
  Current c;
  if (!c || c->Fails(SMP_ORD_OPENCHANNEL) || lpfnCallback == nullptr) return 0;
  // A channel already open keeps its first callback, and the second open fails.
  if (c->channels.count(bChannel) != 0) return 0;
  c->channels[bChannel] = lpfnCallback;
  return 1;
}

void CloseChannel(BYTE bChannel) {
  Current c;
  // Closing a channel that is not open does nothing. Packets still queued for it are dropped at
  // delivery unless it is reopened first.
  if (c) c->channels.erase(bChannel);
}

void SendData(BYTE bChannel, DWORD dwDest, LPBYTE lpPacket, WORD cbPacket, WORD wOne,
                  WORD wPriority) {
  Current c;
  if (!c) return;
  Member& m = *c.member;
  auto held = chanmuxtest::FindHeld(m, lpPacket);
  if (held == m.held.end()) {
    // Not ours: never read it.
    chanmuxtest::Misuse(m, "SMP_SENDDATA: not a held transport buffer");
    return;
  }
  // The buffer leaves the task's hands before the checks below, so it is freed on each return
  // path. Sending or freeing the same pointer again is then recorded as misuse.
  std::unique_ptr<BYTE[]> buffer = std::move(*held);
  m.held.erase(held);
  // The upper bound also keeps the copy further down inside the buffer.
  if (cbPacket < 6 || cbPacket > SMP_BUFFER_SIZE) {
    chanmuxtest::Misuse(m, "SMP_SENDDATA: length " + std::to_string(cbPacket));
    return;
  }
  // Must come before Clear and budget, which use the priority as an index.
  if (wPriority > 3) {
    chanmuxtest::Misuse(m, "SMP_SENDDATA: priority " + std::to_string(wPriority));
    return;
  }
  // A wrong word or a priority that is not clear is noted, but the packet still goes out.
  if (wOne != 1) chanmuxtest::Misuse(m, "SMP_SENDDATA: word " + std::to_string(wOne));
  if (!m.Clear(wPriority)) chanmuxtest::Misuse(m, "SMP_SENDDATA: not clear to send");
  // -1 stays unlimited and 0 stays 0; only a positive budget is used up.
  if (m.budget[wPriority] > 0) --m.budget[wPriority];
  chanmuxtest::SentPacket p;
  p.channel = bChannel;
  p.destination = dwDest;
  p.wOne = wOne;
  p.priority = wPriority;
  p.bytes.assign(buffer.get(), buffer.get() + cbPacket);
  // With a failure set, the packet reaches nobody but still appears in Sent.
  if (!m.Fails(SMP_ORD_SENDDATA)) c.net->Route(m, dwDest, bChannel, p.bytes);
  m.sent.push_back(std::move(p));
}

WORD RegisterConfCallback(CONF_CALLBACK_PROC lpfnCallback) {
  Current c;
  if (!c || c->Fails(SMP_ORD_REGISTERCONFCALLBACK) || lpfnCallback == nullptr) {
    return SMP_CONFCALLBACK_FAILED;
  }
  WORD handle = c->nextConfHandle++;
  // When the counter reaches the failure value or wraps to 0, numbering restarts at 1, so neither
  // value is handed out as a handle.
  if (handle == SMP_CONFCALLBACK_FAILED || handle == 0) {
    c->nextConfHandle = 2;
    handle = 1;
  }
  c->confCallbacks[handle] = lpfnCallback;
  return handle;
}

// Returns 0 for success and 1 for failure, the reverse of most entries here.
WORD UnregisterConfCallback(WORD wHandle) {
  Current c;
  if (!c || c->Fails(SMP_ORD_UNREGISTERCONFCALLBACK)) return 1;
  auto it = c->confCallbacks.find(wHandle);
  if (it == c->confCallbacks.end()) return 1;
  chanmuxtest::InboxItem item;
  item.kind = chanmuxtest::InboxItem::kConf;
  item.confKind = SMP_CONFERENCE_CLOSED;
  item.confTarget = it->second;
  c->confCallbacks.erase(it);
  // Unregistering any conference callback also takes the member out of the conference. Its
  // departure notices are queued ahead of the closing notice.
  if (c->inConference) c.net->LeaveLocked(*c.member);
  c.net->Push(*c.member, std::move(item));
  return 0;
}

void Heartbeat() {
  std::shared_ptr<chanmuxtest::Network::Impl> net;
  DWORD id = 0;
  {
    // The inner scope releases the network lock before Deliver takes it again; net keeps the state
    // alive in between.
    Current c;
    if (!c) return;
    // Counted even when delivery on heartbeat is off or a delivery is already running.
    ++c->heartbeats;
    if (!c->deliverOnHeartbeat) return;
    net = c.net;
    id = c->id;
  }
  net->Deliver(id);
}

WORD ClearToSend(WORD wPriority) {
  Current c;
  if (!c) return 0;
  if (wPriority > 3) {
    chanmuxtest::Misuse(*c.member, "SMP_CLEARTOSEND: priority " + std::to_string(wPriority));
    return 0;
  }
  if (c->Fails(SMP_ORD_CLEARTOSEND)) return 0;
  return c->Clear(wPriority) ? 1 : 0;
}

LPBYTE GetSmpBuffer() {
  Current c;
  if (!c || c->Fails(SMP_ORD_GETSMPBUFFER)) return nullptr;
  // With the default limit of 32, the 33rd buffer is refused until one is sent or freed.
  if (static_cast<int>(c->held.size()) >= c->bufferLimit) return nullptr;
  c->held.push_back(std::make_unique<BYTE[]>(SMP_BUFFER_SIZE));
  return c->held.back().get();
}

void FreeSmpBuffer(LPBYTE lpBuffer) {
  Current c;
  if (!c) return;
  auto held = chanmuxtest::FindHeld(*c.member, lpBuffer);
  if (held == c->held.end()) {
    chanmuxtest::Misuse(*c.member, "SMP_FREESMPBUFFER: not a held transport buffer");
    return;
  }
  // Erasing the entry frees the memory, so the pointer is dead from here on.
  c->held.erase(held);
}

WORD IsDistributionList(DWORD dwValue) {
  Current c;
  if (!c) return 0;
  return c->transportLists.count(dwValue) != 0 ? 1 : 0;
}

void KillDistributionList(DWORD dwList) {
  Current c;
  if (!c) return;
  // Recorded before the lookup, so attempts on unknown lists show up in KilledTransportLists as
  // well as in the misuses.
  c->killed.push_back(dwList);
  if (c->transportLists.erase(dwList) == 0) {
    chanmuxtest::Misuse(*c.member, "SMP_KILLDISTRIBUTIONLIST: no list " + std::to_string(dwList));
  }
}

}  // namespace chanmux::dbl
