// The real transport: circuits over TCP/IP sockets, a conference of the
// members those circuits join, and the packets between them.
//
// The answering member of a circuit hands out member ids and relays
// between the members that called it, so a conference is a star around
// the member that answered. A member that joined someone else's
// conference neither places nor answers further calls (busy).
//
// Sockets are non-blocking and worked from SMP_HEARTBEAT; every callback
// is queued for the task that registered it and made from that task's own
// heartbeat, never under the transport's lock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <termios.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/chanmux/chanmux_impl.h"
#include "platform/chanmux/desk.h"
#include "platform/chanmux/hayes.h"
#include "platform/chanmux/modemblock.h"
#include "platform/chanmux/wire.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/session/sessionwire.h"

namespace chanmux::real {
namespace {

namespace w = chanmux::wire;

constexpr WORD kModem = 0;
constexpr WORD kTcpip = 4;
constexpr DWORD kModemResponseMs = 3000;  // CHANMUX.INI [Modem] ResponseMs
constexpr DWORD kModemConnectMs = 60000;  // ConnectMs: from the dial to CONNECT
constexpr DWORD kModemGuardMs = 1000;     // GuardMs: silence around the escape
constexpr int kDefaultPort = 27301;
constexpr int kMaxCircuits = 254;  // handles 0..253; 254 means failure
// Unsent bytes of one circuit beyond which nothing is clear to send.
constexpr std::size_t kHighWater = 256 * 1024;
// Bytes read from one circuit in one heartbeat at most.
constexpr std::size_t kReadPerBeat = 1024 * 1024;
constexpr DWORD kConnectTimeoutMs = 10000;
constexpr DWORD kHandshakeTimeoutMs = 10000;
constexpr DWORD kDrainTimeoutMs = chanmux::kHangUpLingerMs;
// A modem's hang-up (guard, "+++", guard and a half, "ATH0") reports its
// close at once, so it is not held to the socket's linger.
constexpr DWORD kModemHangUpMs = 10000;
// The channel library runs the heartbeat several times for every packet
// it sends. A socket read dry is not read again until kReadRest has passed
// (or a wait saw it readable), so a sender's heartbeats do not each cost a
// read that finds nothing.
constexpr std::chrono::microseconds kReadRest{100};
// Small packets go out at once (no Nagle delay), until kBurstBytes were
// written with gaps below kBurstGap: then the kernel joins them into full
// segments, as for a stream, until writing has paused for kBurstGap.
constexpr std::size_t kBurstBytes = 64 * 1024;
constexpr std::chrono::milliseconds kBurstGap{1};
using SteadyClock = std::chrono::steady_clock;

// Circuit events and their details.
enum : WORD {
  kEvListening = 3,
  kEvIncoming = 4,
  kEvListenFailed = 5,
  kEvAttempting = 6,
  kEvInitializing = 0,
  kEvCallFailed = 9,
  kEvLineLost = 10,
  kEvIncomingEnded = 11,
  kEvSameName = 15,
  kEvListenConnected = 17,
  kEvCallConnected = 18,
};
enum : DWORD {
  kDetailBusy = 1,
  kDetailNoAnswer = 2,
  kDetailNoCarrier = 3,
  kDetailNoDialtone = 5,
  kDetailModemError = 6,
  kDetailNoResponse = 7,
  kDetailCheckSetup = 17,
  kDetailHandshake = 11,
};

struct Endpoint {
  in_addr_t ip = 0;  // network order
  in_port_t port = 0;
  auto operator<=>(const Endpoint&) const = default;
};

// A modem line goes through its commands (init, then the answer string or
// the dial) before it carries the handshake like a socket.
enum class Phase { kIdle, kListening, kConnecting, kHandshake, kJoined, kModemInit, kModemAnswer, kModemWait, kModemDial };

// A socket, or the terminal of a modem line (tty).
struct Socket {
  int fd = -1;
  bool tty = false;
  Socket() = default;
  explicit Socket(int f, bool t = false) : fd(f), tty(t) {}
  Socket(Socket&& o) noexcept : fd(o.fd), tty(o.tty) { o.fd = -1; }
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      tty = o.tty;
      o.fd = -1;
    }
    return *this;
  }
  ~Socket() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Circuit {
  WORD transport = 0;
  CIRCUIT_CALLBACK_PROC callback = nullptr;
  HTASK owner = nullptr;
  int deskPeer = 0;  // the attached process it is held for; 0 for this one
  Phase phase = Phase::kIdle;
  bool callSide = false;
  Socket socket;
  Endpoint listenAt;
  std::string password;  // listen side: what a caller must prove
  w::FrameReader reader;
  std::vector<BYTE> out;
  std::size_t outStart = 0;
  w::Hello peer;
  bool helloSeen = false;  // listen side
  w::Nonce nonce{};
  DWORD deadline = 0;
  std::vector<DWORD> members;  // reached through this circuit
  bool modem = false;
  CModemBlock block;
  hayes::ReplyReader replies;
  SteadyClock::time_point readRestUntil{};
  SteadyClock::time_point lastWrite{};
  std::size_t burst = 0;     // bytes written since writing last paused
  bool coalescing = false;   // TCP_NODELAY is off for a burst
  std::size_t Unsent() const { return out.size() - outStart; }
  bool Online() const { return phase == Phase::kHandshake || phase == Phase::kJoined; }
};

struct Item {
  enum Kind { kCircuit, kConf, kReceive } kind = kCircuit;
  HTASK owner = nullptr;
  int deskPeer = 0;
  WORD confHandle = 0;
  CIRCUIT_CALLBACK_PROC circuitProc = nullptr;
  BYTE circuit = 0;
  WORD event = 0;
  DWORD data = 0;
  WORD transport = 0;
  CONF_CALLBACK_PROC confProc = nullptr;
  WORD confKind = 0;
  DWORD member = 0;
  RECEIVE_CALLBACK_PROC receiveProc = nullptr;
  std::vector<BYTE> bytes;
  DWORD source = 0;
  BYTE channel = 0;
};

// A hung-up line whose last bytes (the bye among them) still go out.
// A modem line is hung up with the escape and ATH0 after its bytes. A
// socket, its bytes written, is shut for sending and then read (what comes
// is dropped) until the peer closes: closing it with unread input would
// reset the connection, and the peer would lose what it had not yet
// received of ours. Its circuit's 14 waits for the end, so that a program
// that waits for 14 before it ends does not cut the line short.
struct Draining {
  Socket socket;
  std::vector<BYTE> out;
  std::size_t outStart = 0;
  DWORD deadline = 0;
  enum Step { kFlush, kBeforeEscape, kAfterEscape, kLinger, kLast } step = kFlush;
  bool escape = false;  // the modem is on line
  DWORD at = 0;
  std::optional<Item> closed;  // the circuit's 14, given when the line is done with
};

template <class P>
struct Registered {
  P proc = nullptr;
  HTASK owner = nullptr;
  int deskPeer = 0;
};

class DeskServer;

struct Engine {
  std::mutex mutex;
  std::string name;
  w::Instance instance{};
  DWORD self = 0;
  std::map<BYTE, std::unique_ptr<Circuit>> circuits;
  std::set<BYTE> retiring;  // closed; the handle is free once 14 is delivered
  std::map<Endpoint, Socket> acceptors;
  std::map<DWORD, BYTE> routes;  // member id -> circuit
  int pendingLeaves = 0;         // members that count until their leave is delivered
  std::map<BYTE, Registered<RECEIVE_CALLBACK_PROC>> channels;
  std::map<WORD, Registered<CONF_CALLBACK_PROC>> confs;
  WORD nextConf = 1;
  HeldBuffers buffers;
  std::deque<Item> items;
  std::vector<Draining> draining;
  std::optional<std::string> callPassword;  // set: offered in place of the listen password
  std::string listenPassword;
  std::optional<in_addr_t> localTcp;  // calls leave from the address we listen at
  std::once_flag serving;
  // Last: it stops before the rest goes.
  std::unique_ptr<DeskServer> server;

  Engine() { w::RandomBytes(instance); }
  ~Engine();
};

void StartDeskServer(Engine& e);

// One transport per process, shared by its tasks as the library was; the
// holder of the desktop's transport serves the desktop's other processes.
Engine& TheEngine() {
  // The task registry is made first, so that it outlives the server's task.
  (void)GetCurrentTask();
  static Engine engine;
  std::call_once(engine.serving, [] {
    if (desk::TheRole() == desk::Role::kHolder) StartDeskServer(engine);
  });
  return engine;
}

// The attached process an entry runs for on the desk server's task (0:
// this process).
struct Acting {
  int peer = 0;
};
int ActingPeer() { return kernel::TaskState<Acting>().peer; }

// ------------------------------------------------------------ items

void PushCircuit(Engine& e, BYTE h, const Circuit& c, WORD event, DWORD data) {
  Item it;
  it.kind = Item::kCircuit;
  it.owner = c.owner;
  it.deskPeer = c.deskPeer;
  it.circuitProc = c.callback;
  it.circuit = h;
  it.event = event;
  it.data = data;
  it.transport = c.transport;
  e.items.push_back(std::move(it));
}

void PushConf(Engine& e, WORD kind, DWORD member) {
  for (auto& [handle, r] : e.confs) {
    Item it;
    it.kind = Item::kConf;
    it.owner = r.owner;
    it.deskPeer = r.deskPeer;
    it.confHandle = handle;
    it.confProc = r.proc;
    it.confKind = kind;
    it.member = member;
    e.items.push_back(std::move(it));
    if (kind == SMP_MEMBER_LEFT) ++e.pendingLeaves;
  }
}

// Takes the packet's bytes.
void PushReceive(Engine& e, w::Data& d) {
  auto ch = e.channels.find(d.channel);
  if (ch == e.channels.end()) return;
  Item it;
  it.kind = Item::kReceive;
  it.owner = ch->second.owner;
  it.deskPeer = ch->second.deskPeer;
  it.receiveProc = ch->second.proc;
  it.bytes = std::move(d.packet);
  it.source = d.source;
  it.channel = d.channel;
  e.items.push_back(std::move(it));
}

// ------------------------------------------------------------ addresses

int Port() {
  const auto port = static_cast<int>(GetPrivateProfileInt("TCP/IP", "Port", kDefaultPort, "CHANMUX.INI"));
  return port > 0 && port < 0x10000 ? port : kDefaultPort;
}

std::string BlockText(const BYTE* block, std::size_t offset, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(block + offset);
  return std::string(p, strnlen(p, size));
}

// The address of a block: the dotted text at 84, else the host name at 4
// (numbers, "localhost" or a name the resolver knows). An empty block
// gives the any address, which only a listen accepts.
std::optional<Endpoint> BlockEndpoint(const BYTE* block) {
  std::string host = BlockText(block, 84, SMP_ADDRESS_SIZE - 84);
  if (host.empty()) host = BlockText(block, 4, 80);
  Endpoint ep;
  ep.port = htons(static_cast<in_port_t>(Port()));
  if (host.empty()) {
    ep.ip = htonl(INADDR_ANY);
    return ep;
  }
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
    ep.ip = a.s_addr;
    return ep;
  }
  if (strcasecmp(host.c_str(), "localhost") == 0) {
    ep.ip = htonl(INADDR_LOOPBACK);
    return ep;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  ep.ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return ep;
}

sockaddr_in SockAddr(const Endpoint& ep) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ep.ip;
  sa.sin_port = ep.port;
  return sa;
}

// Small packets go at once (on) or are joined by the kernel (off); a
// failure here only costs speed.
void SetNoDelay(int fd, bool on) {
  const int value = on ? 1 : 0;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

int NewSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) SetNoDelay(fd, true);
  return fd;
}

// ------------------------------------------------------------ lines

DWORD ModemSetting(const char* key, DWORD fallback) {
  return GetPrivateProfileInt("Modem", key, static_cast<int>(fallback), "CHANMUX.INI");
}

void Append(std::vector<BYTE>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }


void Send(Circuit& c, const std::vector<BYTE>& frame) { c.out.insert(c.out.end(), frame.begin(), frame.end()); }

// Writes what the socket takes now; false when the line is broken.
bool WriteOut(const Socket& s, std::vector<BYTE>& out, std::size_t& start) {
  while (start < out.size()) {
    const ssize_t n = s.tty ? ::write(s.fd, out.data() + start, out.size() - start)
                            : ::send(s.fd, out.data() + start, out.size() - start, MSG_NOSIGNAL);
    if (n > 0) {
      start += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  if (start == out.size()) {
    out.clear();
    start = 0;
  } else if (start > (1u << 20)) {
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(start));
    start = 0;
  }
  return true;
}

// Writes a joined or handshaking circuit's bytes, and notes a burst of
// writing; false when the line is broken.
bool WriteCircuit(Circuit& c) {
  const std::size_t before = c.Unsent();
  if (before == 0) return true;
  if (!WriteOut(c.socket, c.out, c.outStart)) return false;
  const std::size_t written = before - c.Unsent();
  if (written == 0 || c.socket.tty) return true;
  const auto now = SteadyClock::now();
  c.burst = now - c.lastWrite < kBurstGap ? c.burst + written : written;
  c.lastWrite = now;
  if (!c.coalescing && c.burst >= kBurstBytes) {
    SetNoDelay(c.socket.fd, false);
    c.coalescing = true;
  }
  return true;
}

// Once writing has paused, small packets go at once again; turning the
// delay off also sends what the kernel was holding back.
void EndBurst(Circuit& c) {
  if (!c.coalescing || c.Unsent() != 0 || SteadyClock::now() - c.lastWrite < kBurstGap) return;
  SetNoDelay(c.socket.fd, true);
  c.coalescing = false;
  c.burst = 0;
}

bool IsHub(const Engine& e) {
  for (const auto& [h, c] : e.circuits) {
    if (c->phase == Phase::kJoined && c->callSide) return false;
  }
  return true;
}

DWORD FreeMemberId(const Engine& e) {
  for (DWORD id = 2; id < 0x10000; ++id) {
    if (id != e.self && e.routes.count(id) == 0) return id;
  }
  return 0;
}

void Broadcast(Engine& e, BYTE except, const std::vector<BYTE>& frame) {
  for (auto& [h, c] : e.circuits) {
    if (h != except && c->phase == Phase::kJoined) Send(*c, frame);
  }
}

void ReleaseAcceptor(Engine& e, const Endpoint& ep) {
  for (const auto& [h, c] : e.circuits) {
    if (c->phase == Phase::kListening && c->listenAt == ep) return;
  }
  e.acceptors.erase(ep);
}

// How a circuit ends: hung up here (the peer gets a bye), lost (the
// events of the loss with a detail), or after its own events were given.
enum class End { kHangUp, kLost, kQuiet };

// Ends a circuit: its members leave, the events of how it ended, then 14.
void EndCircuit(Engine& e, BYTE h, End how, DWORD detail) {
  const bool ownHangUp = how == End::kHangUp;
  auto it = e.circuits.find(h);
  if (it == e.circuits.end()) return;
  Circuit& c = *it->second;
  const bool joined = c.phase == Phase::kJoined;
  if (joined) {
    const bool hub = IsHub(e);
    for (DWORD m : c.members) {
      e.routes.erase(m);
      PushConf(e, SMP_MEMBER_LEFT, m);
      if (hub) Broadcast(e, h, w::EncodeMember(w::kLeft, m));
    }
    if (!ownHangUp && c.callSide) PushCircuit(e, h, c, kEvLineLost, detail);
  } else if (how == End::kLost && c.phase != Phase::kListening && c.phase != Phase::kIdle) {
    PushCircuit(e, h, c, c.callSide ? kEvCallFailed : kEvIncomingEnded, detail);
  }
  if (ownHangUp && joined) {
    Send(c, w::EncodeBye());
  }
  if (c.socket.fd >= 0 && (c.modem || (c.Unsent() > 0 && ownHangUp))) {
    Draining d;
    d.escape = c.modem && c.Online();
    d.socket = std::move(c.socket);
    d.out = std::move(c.out);
    d.outStart = c.outStart;
    if (c.modem && !d.escape) {
      // In command mode: drop what was to go, hang up and stop answering.
      static constexpr char kHangUp[] = "ATH0S0=0\r";
      d.out.assign(kHangUp, kHangUp + sizeof kHangUp - 1);
      d.outStart = 0;
      d.step = Draining::kLast;
    }
    d.deadline = GetTickCount() + (d.socket.tty ? kModemHangUpMs : kDrainTimeoutMs);
    PushCircuit(e, h, c, SMP_CIRCUIT_CLOSED_EVENT, 0);
    if (!d.socket.tty) {
      d.closed = std::move(e.items.back());
      e.items.pop_back();
    }
    e.draining.push_back(std::move(d));
  } else {
    PushCircuit(e, h, c, SMP_CIRCUIT_CLOSED_EVENT, 0);
  }
  const Phase phase = c.phase;
  const Endpoint at = c.listenAt;
  e.circuits.erase(it);
  e.retiring.insert(h);
  if (phase == Phase::kListening) ReleaseAcceptor(e, at);
  if (e.routes.empty()) e.self = 0;
}

void SameName(Engine& e, BYTE h, Circuit& c) {
  PushCircuit(e, h, c, kEvSameName, 0);
  EndCircuit(e, h, End::kQuiet, 0);
}

bool SameIdentity(const Engine& e, const w::Hello& peer) {
  if (peer.instance == e.instance) return true;
  return !e.name.empty() && strcasecmp(peer.name.c_str(), e.name.c_str()) == 0;
}

// The listener admits a caller that proved the password.
void Admit(Engine& e, BYTE h, Circuit& c) {
  if (e.self == 0) e.self = 1;
  const DWORD id = FreeMemberId(e);
  if (id == 0) {
    Send(c, w::EncodeRefuse(w::kRefuseBusy));
    EndCircuit(e, h, End::kLost, kDetailBusy);
    return;
  }
  w::Welcome welcome;
  welcome.yours = id;
  welcome.mine = e.self;
  for (const auto& [m, via] : e.routes) welcome.others.push_back(m);
  if (welcome.others.size() > w::kMaxWelcomeMembers) {
    Send(c, w::EncodeRefuse(w::kRefuseBusy));
    EndCircuit(e, h, End::kLost, kDetailBusy);
    return;
  }
  Send(c, w::EncodeWelcome(welcome));
  Broadcast(e, h, w::EncodeMember(w::kJoined, id));
  c.phase = Phase::kJoined;
  c.members = {id};
  e.routes[id] = h;
  PushConf(e, SMP_MEMBER_JOINED, id);
}

void Joined(Engine& e, BYTE h, Circuit& c, const w::Welcome& welcome) {
  e.self = welcome.yours;
  c.phase = Phase::kJoined;
  c.members = {welcome.mine};
  c.members.insert(c.members.end(), welcome.others.begin(), welcome.others.end());
  PushCircuit(e, h, c, kEvCallConnected, 0);
  for (DWORD m : c.members) {
    e.routes[m] = h;
    PushConf(e, SMP_MEMBER_JOINED, m);
  }
}

void ForwardData(Engine& e, BYTE from, const w::Data& d, const std::vector<BYTE>& frame) {
  if (!IsHub(e)) return;
  if (d.destination == SMP_EVERY_MEMBER) {
    Broadcast(e, from, frame);
    return;
  }
  auto route = e.routes.find(d.destination);
  if (route == e.routes.end() || route->second == from) return;
  if (auto c = e.circuits.find(route->second); c != e.circuits.end()) Send(*c->second, frame);
}

// One frame of a joined circuit; false for one that drops the line.
bool JoinedFrame(Engine& e, BYTE h, Circuit& c, const w::Frame& f) {
  switch (f.type) {
    case w::kData: {
      w::Data d;
      if (!w::DecodeData(f.payload, d)) return false;
      // A member speaks only for itself and those behind it.
      if (std::find(c.members.begin(), c.members.end(), d.source) == c.members.end()) return true;
      // Passed on first: the receive takes the packet.
      if (d.destination != e.self) ForwardData(e, h, d, w::EncodeData(d));
      if (d.destination == e.self || d.destination == SMP_EVERY_MEMBER) PushReceive(e, d);
      return true;
    }
    case w::kJoined:
    case w::kLeft: {
      DWORD id = 0;
      if (!c.callSide || !w::DecodeMember(f.payload, id) || id == e.self) return false;
      auto pos = std::find(c.members.begin(), c.members.end(), id);
      if (f.type == w::kJoined) {
        if (pos != c.members.end() || e.routes.count(id) != 0) return false;
        c.members.push_back(id);
        e.routes[id] = h;
        PushConf(e, SMP_MEMBER_JOINED, id);
      } else {
        if (pos == c.members.end() || *pos == c.members.front()) return false;
        c.members.erase(pos);
        e.routes.erase(id);
        PushConf(e, SMP_MEMBER_LEFT, id);
      }
      return true;
    }
    default:
      return false;
  }
}

// One handshake frame; false for one that drops the line.
bool HandshakeFrame(Engine& e, BYTE h, Circuit& c, const w::Frame& f) {
  if (!c.callSide) {
    if (f.type == w::kHello && !c.helloSeen) {
      if (!w::DecodeHello(f.payload, c.peer)) return false;
      c.helloSeen = true;
      if (SameIdentity(e, c.peer)) {
        Send(c, w::EncodeRefuse(w::kRefuseSameName));
        (void)WriteOut(c.socket, c.out, c.outStart);
        SameName(e, h, c);
        return true;
      }
      if (!IsHub(e)) {
        Send(c, w::EncodeRefuse(w::kRefuseBusy));
        (void)WriteOut(c.socket, c.out, c.outStart);
        EndCircuit(e, h, End::kLost, kDetailBusy);
        return true;
      }
      w::Hello mine;
      mine.instance = e.instance;
      mine.nonce = c.nonce;
      mine.name = e.name;
      Send(c, w::EncodeChallenge(mine));
      return true;
    }
    if (f.type == w::kResponse && c.helloSeen) {
      w::Mac mac{};
      if (!w::DecodeResponse(f.payload, mac)) return false;
      if (!c.password.empty() &&
          !w::SameMac(mac, w::Respond(c.password, c.nonce, c.peer.nonce, c.peer.instance))) {
        Send(c, w::EncodeRefuse(w::kRefusePassword));
        (void)WriteOut(c.socket, c.out, c.outStart);
        EndCircuit(e, h, End::kLost, kDetailHandshake);
        return true;
      }
      Admit(e, h, c);
      return true;
    }
    return false;
  }
  switch (f.type) {
    case w::kChallenge: {
      w::Hello listener;
      if (!w::DecodeChallenge(f.payload, listener)) return false;
      if (SameIdentity(e, listener)) {
        SameName(e, h, c);
        return true;
      }
      const std::string& password = e.callPassword ? *e.callPassword : e.listenPassword;
      Send(c, w::EncodeResponse(w::Respond(password, listener.nonce, c.nonce, e.instance)));
      return true;
    }
    case w::kWelcome: {
      w::Welcome welcome;
      if (!w::DecodeWelcome(f.payload, welcome)) return false;
      Joined(e, h, c, welcome);
      return true;
    }
    case w::kRefuse: {
      BYTE reason = 0;
      if (!w::DecodeRefuse(f.payload, reason)) return false;
      if (reason == w::kRefuseSameName) {
        SameName(e, h, c);
      } else {
        EndCircuit(e, h, End::kLost, reason == w::kRefuseBusy ? kDetailBusy : kDetailHandshake);
      }
      return true;
    }
    default:
      return false;
  }
}

// Reads and handles what arrived; false when the line ended (the circuit
// is gone then).
// Handles the complete frames the circuit has buffered; false when the
// line ended (the circuit is gone then).
bool HandleFrames(Engine& e, BYTE h) {
  w::Frame f;
  for (;;) {
    auto it = e.circuits.find(h);
    if (it == e.circuits.end()) return false;
    Circuit& c = *it->second;
    const auto r = c.reader.Next(f);
    if (r == w::FrameReader::kNeedMore) return true;
    bool ok = r == w::FrameReader::kFrame;
    if (ok && f.type == w::kBye) {
      EndCircuit(e, h, End::kLost, kDetailNoCarrier);
      return false;
    }
    if (ok) ok = c.phase == Phase::kJoined ? JoinedFrame(e, h, c, f) : HandshakeFrame(e, h, c, f);
    if (!ok) {
      EndCircuit(e, h, End::kLost, c.phase == Phase::kJoined ? kDetailNoCarrier : kDetailHandshake);
      return false;
    }
  }
}

// Reads and handles what arrived (and what a modem's CONNECT left
// buffered); false when the line ended.
bool ReadCircuit(Engine& e, BYTE h) {
  std::size_t total = 0;
  BYTE chunk[16384];
  for (;;) {
    if (!HandleFrames(e, h)) return false;
    auto it = e.circuits.find(h);
    if (it == e.circuits.end()) return false;
    Circuit& c = *it->second;
    if (total >= kReadPerBeat) return true;
    if (total == 0 && SteadyClock::now() < c.readRestUntil) return true;
    const ssize_t n = ::read(c.socket.fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      c.readRestUntil = SteadyClock::now() + kReadRest;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      EndCircuit(e, h, End::kLost, c.phase == Phase::kJoined ? kDetailNoCarrier : kDetailHandshake);
      return false;
    }
    total += static_cast<std::size_t>(n);
    c.reader.Feed({chunk, static_cast<std::size_t>(n)});
  }
}

void StartHandshake(Engine& e, Circuit& c) {
  c.phase = Phase::kHandshake;
  c.deadline = GetTickCount() + kHandshakeTimeoutMs;
  w::RandomBytes(c.nonce);
  if (c.callSide) {
    w::Hello hello;
    hello.instance = e.instance;
    hello.nonce = c.nonce;
    hello.name = e.name;
    Send(c, w::EncodeHello(hello));
  }
}

void AcceptCalls(Engine& e) {
  for (auto& [endpoint, acceptor] : e.acceptors) {
    const auto& ep = endpoint;  // clang before 16 cannot capture a structured binding
    for (;;) {
      const int fd = ::accept4(acceptor.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      Socket conn(fd);
      SetNoDelay(fd, true);
      // A structured binding is not captured by a lambda before C++20's
      // later compilers: a reference of its own is.
      const auto& at = ep;
      auto waiting = std::find_if(e.circuits.begin(), e.circuits.end(), [&](const auto& kv) {
        return kv.second->phase == Phase::kListening && kv.second->listenAt == at;
      });
      if (waiting == e.circuits.end()) continue;  // nobody answers: the call is dropped
      Circuit& c = *waiting->second;
      c.socket = std::move(conn);
      c.callSide = false;
      StartHandshake(e, c);
      PushCircuit(e, waiting->first, c, kEvIncoming, 0);
      PushCircuit(e, waiting->first, c, kEvListenConnected, 0);
    }
  }
  // Acceptors whose listeners all answered are closed: later calls are refused.
  for (auto it = e.acceptors.begin(); it != e.acceptors.end();) {
    const Endpoint ep = it->first;
    ++it;
    ReleaseAcceptor(e, ep);
  }
}

bool Connected(int fd) {
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return true;
}

// The modem's replies in command mode; false when the circuit ended.
bool ModemReply(Engine& e, BYTE h, Circuit& c, const hayes::Result& r) {
  using hayes::Reply;
  switch (c.phase) {
    case Phase::kModemInit:
      if (r.reply == Reply::kError) {
        PushCircuit(e, h, c, 2, kDetailCheckSetup);
        EndCircuit(e, h, End::kQuiet, 0);
        return false;
      }
      if (r.reply != Reply::kOk) return true;
      c.deadline = GetTickCount() + ModemSetting("ResponseMs", kModemResponseMs);
      if (c.callSide) {
        Append(c.out, c.block.Text(CModemBlock::kDial) + c.block.Text(CModemBlock::kPhone) + "\r");
        c.phase = Phase::kModemDial;
        c.deadline = GetTickCount() + ModemSetting("ConnectMs", kModemConnectMs);
        PushCircuit(e, h, c, kEvAttempting, 0);
      } else if (!c.block.Text(CModemBlock::kAnswer).empty()) {
        Append(c.out, c.block.Text(CModemBlock::kAnswer));
        c.phase = Phase::kModemAnswer;
      } else {
        c.phase = Phase::kModemWait;
        PushCircuit(e, h, c, kEvListening, 0);
      }
      return true;
    case Phase::kModemAnswer:
      if (r.reply == Reply::kError) {
        PushCircuit(e, h, c, kEvListenFailed, kDetailModemError);
        EndCircuit(e, h, End::kQuiet, 0);
        return false;
      }
      if (r.reply == Reply::kOk) {
        c.phase = Phase::kModemWait;
        PushCircuit(e, h, c, kEvListening, 0);
      }
      return true;
    case Phase::kModemWait:
      if (r.reply == Reply::kRing) PushCircuit(e, h, c, kEvIncoming, 0);
      if (r.reply == Reply::kConnect) {
        PushCircuit(e, h, c, kEvListenConnected, 0);
        StartHandshake(e, c);
      }
      return true;
    case Phase::kModemDial: {
      DWORD detail = 0;
      switch (r.reply) {
        case Reply::kConnect: StartHandshake(e, c); return true;
        case Reply::kBusy: detail = kDetailBusy; break;
        case Reply::kNoAnswer: detail = kDetailNoAnswer; break;
        case Reply::kNoCarrier: detail = kDetailNoCarrier; break;
        case Reply::kNoDialtone: detail = kDetailNoDialtone; break;
        case Reply::kError: detail = kDetailModemError; break;
        default: return true;
      }
      EndCircuit(e, h, End::kLost, detail);
      return false;
    }
    default:
      return true;
  }
}

// A modem line in command mode: its commands out, its replies in, and the
// waits for an answer.
void WorkModem(Engine& e, BYTE h, Circuit& c) {
  if (!WriteOut(c.socket, c.out, c.outStart)) {
    if (c.phase == Phase::kModemInit) PushCircuit(e, h, c, 2, kDetailNoResponse);
    EndCircuit(e, h, c.phase == Phase::kModemInit ? End::kQuiet : End::kLost, kDetailNoResponse);
    return;
  }
  BYTE chunk[4096];
  for (int round = 0; round < 64; ++round) {
    const ssize_t n = ::read(c.socket.fd, chunk, sizeof chunk);
    if (n > 0) {
      c.replies.Feed({chunk, static_cast<std::size_t>(n)});
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    // The terminal went away.
    if (c.phase == Phase::kModemInit) PushCircuit(e, h, c, 2, kDetailNoResponse);
    EndCircuit(e, h, c.phase == Phase::kModemInit ? End::kQuiet : End::kLost, kDetailNoCarrier);
    return;
  }
  hayes::Result r;
  while (c.phase != Phase::kHandshake && c.replies.Next(r)) {
    if (!ModemReply(e, h, c, r)) return;
  }
  if (c.phase == Phase::kHandshake) {
    // What followed CONNECT is the peer's first bytes.
    const std::vector<BYTE> rest = c.replies.TakeRest();
    c.reader.Feed(rest);
    return;
  }
  if (c.phase == Phase::kModemWait || !kernel::TickReached(c.deadline)) return;
  switch (c.phase) {
    case Phase::kModemInit:
      PushCircuit(e, h, c, 2, kDetailNoResponse);
      EndCircuit(e, h, End::kQuiet, 0);
      return;
    case Phase::kModemAnswer:
      PushCircuit(e, h, c, kEvListenFailed, kDetailNoResponse);
      EndCircuit(e, h, End::kQuiet, 0);
      return;
    default:
      EndCircuit(e, h, End::kLost, kDetailNoResponse);
      return;
  }
}

void WorkCircuits(Engine& e) {
  std::vector<BYTE> handles;
  for (const auto& [h, c] : e.circuits) handles.push_back(h);
  for (BYTE h : handles) {
    auto it = e.circuits.find(h);
    if (it == e.circuits.end()) continue;
    Circuit& c = *it->second;
    if (c.modem && !c.Online()) {
      WorkModem(e, h, c);
      if (auto again = e.circuits.find(h); again == e.circuits.end() || !again->second->Online()) continue;
    }
    if (c.phase == Phase::kConnecting) {
      if (Connected(c.socket.fd)) {
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(c.socket.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
          EndCircuit(e, h, End::kLost, kDetailNoResponse);
          continue;
        }
        StartHandshake(e, c);
      } else if (kernel::TickReached(c.deadline)) {
        EndCircuit(e, h, End::kLost, kDetailNoResponse);
        continue;
      } else {
        continue;
      }
    }
    if (c.phase != Phase::kHandshake && c.phase != Phase::kJoined) continue;
    if (c.phase == Phase::kHandshake && kernel::TickReached(c.deadline)) {
      EndCircuit(e, h, End::kLost, kDetailHandshake);
      continue;
    }
    if (!WriteCircuit(c)) {
      EndCircuit(e, h, End::kLost, c.phase == Phase::kJoined ? kDetailNoCarrier : kDetailHandshake);
      continue;
    }
    if (!ReadCircuit(e, h)) continue;
    if (auto again = e.circuits.find(h); again != e.circuits.end()) {
      Circuit& cc = *again->second;
      if (!WriteCircuit(cc)) {
        EndCircuit(e, h, End::kLost, cc.phase == Phase::kJoined ? kDetailNoCarrier : kDetailHandshake);
        continue;
      }
      EndBurst(cc);
    }
  }
}

// Reads and drops what the peer still sends (at most kReadPerBeat in one
// step, so a peer that never stops cannot hold the heartbeat); true once it
// has closed (or the line failed).
bool Lingered(Draining& x) {
  BYTE chunk[16384];
  for (std::size_t total = 0; total < kReadPerBeat;) {
    const ssize_t n = ::read(x.socket.fd, chunk, sizeof chunk);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
  return false;
}

// One step of a hang-up; true when the line is done with.
bool DrainStep(Draining& x) {
  if (kernel::TickReached(x.deadline)) return true;
  if (!WriteOut(x.socket, x.out, x.outStart)) return true;
  if (!x.out.empty()) return false;
  const DWORD guard = ModemSetting("GuardMs", kModemGuardMs);
  switch (x.step) {
    case Draining::kFlush:
      if (!x.socket.tty) {
        if (::shutdown(x.socket.fd, SHUT_WR) != 0) return true;
        x.step = Draining::kLinger;
        return Lingered(x);
      }
      x.step = x.escape ? Draining::kBeforeEscape : Draining::kLast;
      x.at = GetTickCount();
      return false;
    case Draining::kBeforeEscape:
      if (GetTickCount() - x.at < guard) return false;
      Append(x.out, "+++");
      x.step = Draining::kAfterEscape;
      x.at = GetTickCount();
      return false;
    case Draining::kAfterEscape:
      if (GetTickCount() - x.at < guard + guard / 2) return false;
      Append(x.out, "ATH0S0=0\r");
      x.step = Draining::kLast;
      return false;
    case Draining::kLinger:
      return Lingered(x);
    case Draining::kLast:
      return true;
  }
  return true;
}

void WorkDraining(Engine& e) {
  auto& d = e.draining;
  for (auto it = d.begin(); it != d.end();) {
    if (!DrainStep(*it)) {
      ++it;
      continue;
    }
    if (it->closed) e.items.push_back(std::move(*it->closed));
    it = d.erase(it);
  }
}

void Pump(Engine& e) {
  AcceptCalls(e);
  WorkCircuits(e);
  WorkDraining(e);
}

// ------------------------------------------------------------ delivery

struct Delivery {
  bool running = false;
};

// The items held for attached processes belong to the desk server's task,
// which never delivers.
void Deliver(Engine& e) {
  DeliverWaiting(kernel::TaskState<Delivery>().running, e.items, e.mutex, [&](Item& item) {
    switch (item.kind) {
      case Item::kCircuit:
        if (item.circuitProc != nullptr) item.circuitProc(item.circuit, item.event, item.data, item.transport);
        break;
      case Item::kConf:
        if (item.confProc != nullptr) item.confProc(item.confKind, item.member);
        break;
      case Item::kReceive:
        if (item.receiveProc != nullptr) {
          item.receiveProc(item.bytes.data(), static_cast<WORD>(item.bytes.size()), item.source, item.channel);
        }
        break;
    }
    std::lock_guard lock(e.mutex);
    if (item.kind == Item::kConf && item.confKind == SMP_MEMBER_LEFT) --e.pendingLeaves;
    if (item.kind == Item::kCircuit && item.event == SMP_CIRCUIT_CLOSED_EVENT) e.retiring.erase(item.circuit);
  });
}

Circuit* FindCircuit(Engine& e, BYTE h) {
  auto it = e.circuits.find(h);
  return it != e.circuits.end() ? it->second.get() : nullptr;
}

// Opens the terminal of the block's port and sends the init string.
WORD StartModem(Engine& e, BYTE h, Circuit& c, const BYTE* address, bool callSide) {
  std::memcpy(c.block.bytes, address, CModemBlock::kSize);
  c.modem = true;
  c.callSide = callSide;
  PushCircuit(e, h, c, kEvInitializing, 0);
  const WORD port = c.block.Word(CModemBlock::kPort);
  char device[256] = {};
  if (port % 32 < 4 && port < 36) {
    const std::string key = "COM" + std::to_string(port % 32 + 1);
    GetPrivateProfileString("Modem", key.c_str(), "", device, sizeof device, "CHANMUX.INI");
  }
  const int fd = device[0] != 0 ? ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  termios t{};
  if (fd < 0 || !isatty(fd) || tcgetattr(fd, &t) != 0) {
    if (fd >= 0) ::close(fd);
    PushCircuit(e, h, c, 2, kDetailCheckSetup);
    EndCircuit(e, h, End::kQuiet, 0);
    return 1;
  }
  cfmakeraw(&t);
  (void)tcsetattr(fd, TCSANOW, &t);
  c.socket = Socket(fd, true);
  c.phase = Phase::kModemInit;
  c.deadline = GetTickCount() + ModemSetting("ResponseMs", kModemResponseMs);
  Append(c.out, c.block.Text(CModemBlock::kInit));
  return 1;
}

}  // namespace

// ------------------------------------------------------------ the entries

BYTE OpenCircuit(WORD wTransport, CIRCUIT_CALLBACK_PROC lpfnCallback) {
  // TCP/IP and modem lines exist here; NetBIOS, NetWare and ISDN never.
  if (lpfnCallback == nullptr || (wTransport != kTcpip && wTransport != kModem)) return SMP_CIRCUIT_FAILED;
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  for (int i = 0; i < kMaxCircuits; ++i) {
    const auto h = static_cast<BYTE>(i);
    if (e.circuits.count(h) != 0 || e.retiring.count(h) != 0) continue;
    auto c = std::make_unique<Circuit>();
    c->transport = wTransport;
    c->callback = lpfnCallback;
    c->owner = GetCurrentTask();
    c->deskPeer = ActingPeer();
    e.circuits[h] = std::move(c);
    return h;
  }
  return SMP_CIRCUIT_FAILED;
}

WORD Call(BYTE bCircuit, const BYTE* lpAddress) {
  if (lpAddress == nullptr) return 0;
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  Circuit* c = FindCircuit(e, bCircuit);
  if (c == nullptr || c->phase != Phase::kIdle) return 0;
  if (c->transport == kModem) {
    if (!e.routes.empty()) {
      c->callSide = true;
      PushCircuit(e, bCircuit, *c, kEvInitializing, 0);
      c->phase = Phase::kModemDial;
      EndCircuit(e, bCircuit, End::kLost, kDetailBusy);
      return 1;
    }
    return StartModem(e, bCircuit, *c, lpAddress, true);
  }
  const auto ep = BlockEndpoint(lpAddress);
  if (!ep || ep->ip == htonl(INADDR_ANY)) return 0;
  c->callSide = true;
  PushCircuit(e, bCircuit, *c, kEvInitializing, 0);
  PushCircuit(e, bCircuit, *c, kEvAttempting, 0);
  if (!e.routes.empty()) {
    // A member of a conference places no further call.
    c->phase = Phase::kConnecting;
    EndCircuit(e, bCircuit, End::kLost, kDetailBusy);
    return 1;
  }
  c->socket = Socket(NewSocket());
  c->phase = Phase::kConnecting;
  c->deadline = GetTickCount() + kConnectTimeoutMs;
  if (c->socket.fd < 0) {
    EndCircuit(e, bCircuit, End::kLost, kDetailNoResponse);
    return 1;
  }
  if (e.localTcp) {
    Endpoint from{*e.localTcp, 0};
    sockaddr_in sa = SockAddr(from);
    // Without it the call leaves from the default address.
    (void)::bind(c->socket.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  sockaddr_in to = SockAddr(*ep);
  if (::connect(c->socket.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    EndCircuit(e, bCircuit, End::kLost, kDetailNoResponse);
  }
  return 1;
}

WORD Listen(BYTE bCircuit, const BYTE* lpAddress, LPCSTR lpszPassword) {
  if (lpAddress == nullptr) return 0;
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  Circuit* c = FindCircuit(e, bCircuit);
  if (c == nullptr || c->phase != Phase::kIdle) return 0;
  if (c->transport == kModem) {
    c->password = lpszPassword != nullptr ? std::string(lpszPassword, strnlen(lpszPassword, 256)) : "";
    if (!c->password.empty()) e.listenPassword = c->password;
    return StartModem(e, bCircuit, *c, lpAddress, false);
  }
  const auto ep = BlockEndpoint(lpAddress);
  if (!ep) return 0;
  c->password = lpszPassword != nullptr ? std::string(lpszPassword, strnlen(lpszPassword, 256)) : "";
  e.listenPassword = c->password;
  if (ep->ip != htonl(INADDR_ANY)) e.localTcp = ep->ip;
  c->listenAt = *ep;
  if (e.acceptors.count(*ep) == 0) {
    Socket s(NewSocket());
    const int one = 1;
    sockaddr_in sa = SockAddr(*ep);
    if (s.fd < 0 || setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(s.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s.fd, 8) != 0) {
      PushCircuit(e, bCircuit, *c, kEvListenFailed, 0);
      EndCircuit(e, bCircuit, End::kQuiet, 0);
      return 1;
    }
    e.acceptors[*ep] = std::move(s);
  }
  c->phase = Phase::kListening;
  PushCircuit(e, bCircuit, *c, kEvListening, 0);
  return 1;
}

void CloseCircuit(BYTE bCircuit) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  EndCircuit(e, bCircuit, End::kHangUp, 0);
}

WORD RegisterName(LPCSTR lpszName) {
  if (lpszName == nullptr) return 0;
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  e.name.assign(lpszName, strnlen(lpszName, w::kMaxName));
  return 1;
}

WORD GetParticipantCount() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  return static_cast<WORD>(1 + e.routes.size() + static_cast<std::size_t>(e.pendingLeaves));
}

WORD OpenChannel(BYTE bChannel, RECEIVE_CALLBACK_PROC lpfnCallback) {
  if (lpfnCallback == nullptr) return 0;
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  if (e.channels.count(bChannel) != 0) return 0;
  e.channels[bChannel] = {lpfnCallback, GetCurrentTask(), ActingPeer()};
  return 1;
}

void CloseChannel(BYTE bChannel) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  e.channels.erase(bChannel);
}

void SendData(BYTE bChannel, DWORD dwDest, LPBYTE lpPacket, WORD cbPacket, WORD /*wOne*/,
              WORD wPriority) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  const std::unique_ptr<BYTE[]> buffer = e.buffers.Take(lpPacket);
  if (buffer == nullptr) return;
  if (cbPacket < 6 || cbPacket > SMP_BUFFER_SIZE || wPriority > 3 || e.routes.empty()) return;
  w::Data d;
  d.source = e.self;
  d.destination = dwDest;
  d.channel = bChannel;
  d.priority = static_cast<BYTE>(wPriority);
  d.packet.assign(buffer.get(), buffer.get() + cbPacket);
  const std::vector<BYTE> frame = w::EncodeData(d);
  if (dwDest == SMP_EVERY_MEMBER) {
    Broadcast(e, SMP_CIRCUIT_FAILED, frame);
    return;
  }
  auto route = e.routes.find(dwDest);
  if (route == e.routes.end()) return;
  if (Circuit* c = FindCircuit(e, route->second)) Send(*c, frame);
}

WORD RegisterConfCallback(CONF_CALLBACK_PROC lpfnCallback) {
  if (lpfnCallback == nullptr) return SMP_CONFCALLBACK_FAILED;
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  WORD handle = e.nextConf++;
  if (handle == SMP_CONFCALLBACK_FAILED || handle == 0) {
    e.nextConf = 2;
    handle = 1;
  }
  e.confs[handle] = {lpfnCallback, GetCurrentTask(), ActingPeer()};
  return handle;
}

WORD UnregisterConfCallback(WORD wHandle) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  auto it = e.confs.find(wHandle);
  if (it == e.confs.end()) return 1;
  Item item;
  item.kind = Item::kConf;
  item.owner = it->second.owner;
  item.deskPeer = it->second.deskPeer;
  item.confHandle = wHandle;
  item.confProc = it->second.proc;
  item.confKind = SMP_CONFERENCE_CLOSED;
  e.confs.erase(it);
  e.items.push_back(std::move(item));
  return 0;
}

void Heartbeat() {
  Engine& e = TheEngine();
  {
    std::lock_guard lock(e.mutex);
    Pump(e);
  }
  Deliver(e);
}

WORD ClearToSend(WORD wPriority) {
  if (wPriority > 3) return 0;
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  for (const auto& [h, c] : e.circuits) {
    if (c->phase == Phase::kJoined && c->Unsent() >= kHighWater) return 0;
  }
  return 1;
}

LPBYTE GetSmpBuffer() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  return e.buffers.Get();
}

void FreeSmpBuffer(LPBYTE lpBuffer) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mutex);
  e.buffers.Free(lpBuffer);
}

// This transport keeps no distribution lists of its own.
WORD IsDistributionList(DWORD /*dwValue*/) { return 0; }
void KillDistributionList(DWORD /*dwList*/) {}

// ------------------------------------------------------------ the desk

namespace {

// The attached processes' callbacks are never called here: what is meant
// for them is handed to them when their heartbeat asks.
void PeerReceive(LPBYTE, WORD, DWORD, BYTE) {}
LONG PeerCircuit(BYTE, WORD, DWORD, DWORD) { return 0; }
void PeerConf(WORD, DWORD) {}

// Callbacks waiting for one attached process beyond which it is taken for
// stuck and let go.
constexpr std::size_t kMaxPeerItems = 65536;
constexpr std::size_t kMaxPeerOut = 8u << 20;

struct Peer {
  Socket socket;
  w::FrameReader reader = desk::Reader();
  std::vector<BYTE> out;
  std::size_t outStart = 0;
};

std::size_t Backlog(const Peer& p) { return p.out.size() - p.outStart; }

// Serves the desktop's other processes on a task of its own, so that they
// are answered while this process's tasks are busy.
class DeskServer {
 public:
  DeskServer(Engine& e, int listenFd) : e_(e), listen_(listenFd) {
    if (::pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~DeskServer() {
    // Calls that come now find nobody; a process that starts holds anew.
    const std::string folder = session::SessionFolder();
    if (!folder.empty()) (void)::unlink((folder + "/chanmux").c_str());
    if (stop_[1] >= 0) {
      const BYTE b = 1;
      (void)!::write(stop_[1], &b, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : stop_) {
      if (fd >= 0) ::close(fd);
    }
  }
  DeskServer(const DeskServer&) = delete;
  DeskServer& operator=(const DeskServer&) = delete;

 private:
  void Run() {
    task_ = GetCurrentTask();
    while (Round()) {
    }
    std::vector<int> ids;
    for (const auto& [id, p] : peers_) ids.push_back(id);
    for (int id : ids) Drop(id);
  }

  // One wait and what it brought; false once told to stop.
  bool Round() {
    std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_.fd, POLLIN, 0}};
    std::vector<int> ids;
    for (const auto& [id, p] : peers_) {
      fds.push_back({p.socket.fd, static_cast<short>(POLLIN | (p.out.size() > p.outStart ? POLLOUT : 0)), 0});
      ids.push_back(id);
    }
    if (stop_[0] < 0) return false;
    const int n = ::poll(fds.data(), fds.size(), 1000);
    if (n < 0 && errno != EINTR) return false;
    if (fds[0].revents != 0) return false;
    if (fds[1].revents & POLLIN) Accept();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (fds[i + 2].revents != 0 && !Read(ids[i])) Drop(ids[i]);
    }
    for (int id : ids) {
      auto it = peers_.find(id);
      if (it == peers_.end()) continue;
      Peer& p = it->second;
      if (!WriteOut(p.socket, p.out, p.outStart) || Backlog(p) > kMaxPeerOut || Stuck(id)) {
        Drop(id);
      }
    }
    return true;
  }

  void Accept() {
    for (;;) {
      const int fd = ::accept4(listen_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      Socket s(fd);
      // Only the user's own programs share the transport.
      if (!desk::SameUser(fd)) continue;
      Peer p;
      p.socket = std::move(s);
      peers_.emplace(nextPeer_++, std::move(p));
    }
  }

  // What a peer sent; false when it went or broke the format.
  bool Read(int id) {
    BYTE chunk[16384];
    for (;;) {
      auto it = peers_.find(id);
      if (it == peers_.end()) return false;
      const ssize_t n = ::read(it->second.socket.fd, chunk, sizeof chunk);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      it->second.reader.Feed({chunk, static_cast<std::size_t>(n)});
      w::Frame f;
      for (;;) {
        const auto r = it->second.reader.Next(f);
        if (r == w::FrameReader::kNeedMore) break;
        if (r == w::FrameReader::kBad) return false;
        const auto m = desk::Decode(f);
        if (!m || !Handle(id, *m)) return false;
      }
      // A peer that keeps asking and never reads its answers is let go as
      // soon as they pile up, not once it stops asking.
      it = peers_.find(id);
      if (it == peers_.end() || Backlog(it->second) > kMaxPeerOut) return false;
    }
  }

  void Reply(int id, DWORD value) {
    desk::Message m;
    m.type = desk::kReply;
    m.dword = value;
    Queue(id, m);
  }
  void Queue(int id, const desk::Message& m) {
    Peer& p = peers_.at(id);
    const std::vector<BYTE> bytes = desk::Encode(m);
    p.out.insert(p.out.end(), bytes.begin(), bytes.end());
  }

  bool OwnsCircuit(int id, BYTE h) {
    std::lock_guard lock(e_.mutex);
    const Circuit* c = FindCircuit(e_, h);
    return c != nullptr && c->deskPeer == id;
  }
  template <class M>
  bool Owns(const M& table, typename M::key_type key, int id) {
    std::lock_guard lock(e_.mutex);
    auto it = table.find(key);
    return it != table.end() && it->second.deskPeer == id;
  }

  // Runs one request for the peer; false for one that no peer sends.
  bool Handle(int id, const desk::Message& m) {
    Acting& acting = kernel::TaskState<Acting>();
    acting.peer = id;
    const bool ok = Serve(id, m);
    acting.peer = 0;
    return ok;
  }

  bool Serve(int id, const desk::Message& m) {
    switch (m.type) {
      case desk::kOpenCircuit: Reply(id, OpenCircuit(m.word, &PeerCircuit)); return true;
      case desk::kCall: Reply(id, OwnsCircuit(id, m.byte) ? Call(m.byte, m.bytes.data()) : 0); return true;
      case desk::kListen: {
        const std::string pw(m.bytes.begin() + SMP_ADDRESS_SIZE, m.bytes.end());
        const WORD r = OwnsCircuit(id, m.byte) ? Listen(m.byte, m.bytes.data(), m.word != 0 ? pw.c_str() : nullptr) : 0;
        Reply(id, r);
        return true;
      }
      case desk::kCloseCircuit:
        if (OwnsCircuit(id, m.byte)) CloseCircuit(m.byte);
        Reply(id, 0);
        return true;
      case desk::kCount: Reply(id, GetParticipantCount()); return true;
      case desk::kOpenChannel: Reply(id, OpenChannel(m.byte, &PeerReceive)); return true;
      case desk::kCloseChannel:
        if (Owns(e_.channels, m.byte, id)) CloseChannel(m.byte);
        Reply(id, 0);
        return true;
      case desk::kSend: Send(id, m); return true;
      case desk::kRegisterConf: Reply(id, RegisterConfCallback(&PeerConf)); return true;
      case desk::kUnregisterConf: Reply(id, Owns(e_.confs, m.word, id) ? UnregisterConfCallback(m.word) : 1); return true;
      case desk::kBeat: Beat(id); return true;
      case desk::kClearToSend: Reply(id, ClearToSend(m.word)); return true;
      case desk::kIsList: Reply(id, IsDistributionList(m.dword)); return true;
      case desk::kKillList: KillDistributionList(m.dword); return true;
      case desk::kCallPassword: {
        const std::string pw(m.bytes.begin(), m.bytes.end());
        SetCallPassword(m.HasPassword() ? pw.c_str() : nullptr);
        return true;
      }
      default:
        return false;
    }
  }

  // A peer sends only on the channels it opened.
  void Send(int id, const desk::Message& m) {
    if (!Owns(e_.channels, m.byte, id)) return;
    LPBYTE buffer = GetSmpBuffer();
    if (buffer == nullptr) return;  // no buffer left: the packet is dropped, as an unguaranteed one
    std::memcpy(buffer, m.bytes.data(), m.bytes.size());
    SendData(m.byte, m.dword, buffer, static_cast<WORD>(m.bytes.size()), 1, m.word);
  }

  // The peer's heartbeat: the transport works, then the callbacks waiting
  // for the peer go to it, then the reply.
  void Beat(int id) {
    std::vector<desk::Message> events;
    {
      std::lock_guard lock(e_.mutex);
      Pump(e_);
      for (auto it = e_.items.begin(); it != e_.items.end();) {
        if (it->owner != task_ || it->deskPeer != id) {
          ++it;
          continue;
        }
        events.push_back(Event(*it));
        it = e_.items.erase(it);
      }
    }
    for (const auto& m : events) Queue(id, m);
    Reply(id, 0);
  }

  // An item as the peer gets it; under the lock. What delivery settles
  // (a leave counted until given, a handle free after 14) is settled here.
  desk::Message Event(const Item& item) {
    desk::Message m;
    switch (item.kind) {
      case Item::kCircuit:
        m.type = desk::kCircuitEvent;
        m.byte = item.circuit;
        m.word = item.event;
        m.dword = item.data;
        m.word2 = item.transport;
        if (item.event == SMP_CIRCUIT_CLOSED_EVENT) e_.retiring.erase(item.circuit);
        break;
      case Item::kConf:
        m.type = desk::kConfEvent;
        m.word = item.confHandle;
        m.word2 = item.confKind;
        m.dword = item.member;
        m.count = static_cast<WORD>(1 + e_.routes.size() + static_cast<std::size_t>(e_.pendingLeaves));
        if (item.confKind == SMP_MEMBER_LEFT) --e_.pendingLeaves;
        break;
      case Item::kReceive:
        m.type = desk::kPacket;
        m.byte = item.channel;
        m.dword = item.source;
        m.bytes = item.bytes;
        break;
    }
    return m;
  }

  bool Stuck(int id) {
    std::lock_guard lock(e_.mutex);
    std::size_t n = 0;
    for (const Item& i : e_.items) n += i.owner == task_ && i.deskPeer == id;
    return n > kMaxPeerItems;
  }

  // A peer that went: its circuits are hung up and all it held let go.
  void Drop(int id) {
    peers_.erase(id);
    std::lock_guard lock(e_.mutex);
    std::vector<BYTE> held;
    for (const auto& [h, c] : e_.circuits) {
      if (c->deskPeer == id) held.push_back(h);
    }
    for (BYTE h : held) EndCircuit(e_, h, End::kHangUp, 0);
    std::erase_if(e_.channels, [&](const auto& kv) { return kv.second.deskPeer == id; });
    std::erase_if(e_.confs, [&](const auto& kv) { return kv.second.deskPeer == id; });
    for (auto it = e_.items.begin(); it != e_.items.end();) {
      if (it->owner != task_ || it->deskPeer != id) {
        ++it;
        continue;
      }
      (void)Event(*it);
      it = e_.items.erase(it);
    }
    // Its hung-up lines still drain, but nobody is told of their end.
    for (Draining& d : e_.draining) {
      if (!d.closed || d.closed->owner != task_ || d.closed->deskPeer != id) continue;
      (void)Event(*d.closed);
      d.closed.reset();
    }
  }

  Engine& e_;
  Socket listen_;
  int stop_[2] = {-1, -1};
  HTASK task_ = nullptr;
  std::map<int, Peer> peers_;
  int nextPeer_ = 1;
  std::thread thread_;
};

}  // namespace

namespace {

void StartDeskServer(Engine& e) {
  const int fd = desk::TakeSocket();
  if (fd >= 0) e.server = std::make_unique<DeskServer>(e, fd);
}

Engine::~Engine() { server.reset(); }

}  // namespace

}  // namespace chanmux::real

namespace chanmux {

bool HoldOwnTransport() { return desk::HoldOwnTransport(); }

void SetCallPassword(LPCSTR lpszPassword) {
  if (attached::Active()) {
    attached::SetCallPassword(lpszPassword);
    return;
  }
  auto& e = real::TheEngine();
  std::lock_guard lock(e.mutex);
  if (lpszPassword == nullptr) {
    e.callPassword.reset();
  } else {
    e.callPassword = std::string(lpszPassword, strnlen(lpszPassword, 256));
  }
}

bool WaitForTransport(int timeoutMs, int extraFd) {
  if (attached::Active()) return attached::WaitForTransport(timeoutMs, extraFd);
  std::vector<pollfd> fds;
  std::vector<BYTE> polled;  // the circuit of each circuit's entry in fds, in order
  std::size_t firstCircuit = 0;
  auto& e = real::TheEngine();
  const HTASK task = GetCurrentTask();
  {
    std::lock_guard lock(e.mutex);
    // Callbacks waiting for this task's heartbeat: no wait.
    if (AnyWaitingFor(e.items, task)) timeoutMs = 0;
    for (auto& [ep, s] : e.acceptors) fds.push_back({s.fd, POLLIN, 0});
    firstCircuit = fds.size();
    for (auto& [h, c] : e.circuits) {
      if (c->socket.fd < 0) continue;
      short events = POLLIN;
      if (c->Unsent() > 0 || c->phase == real::Phase::kConnecting) events |= POLLOUT;
      fds.push_back({c->socket.fd, events, 0});
      polled.push_back(h);
    }
    for (auto& d : e.draining) {
      fds.push_back({d.socket.fd, static_cast<short>(d.step == real::Draining::kLinger ? POLLIN : POLLOUT), 0});
    }
  }
  if (extraFd >= 0) fds.push_back({extraFd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
  {
    // What the wait saw readable is read at the next heartbeat.
    std::lock_guard lock(e.mutex);
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if ((fds[firstCircuit + i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      auto it = e.circuits.find(polled[i]);
      if (it != e.circuits.end() && it->second->socket.fd == fds[firstCircuit + i].fd) {
        it->second->readRestUntil = {};
      }
    }
  }
  return extraFd >= 0 && (fds.back().revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace chanmux
