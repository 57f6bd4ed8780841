// The entries of a process attached to the desktop's transport: each is a
// request to the holder, answered before the entry returns. Callbacks come
// with the replies to the heartbeat and are made from the heartbeat of the
// task that registered them, never under the lock.
//
// When the holder goes (or sends what breaks the format, or does not
// answer within kAnswerMs), every circuit of this process gets 14, every
// member it knew leaves, and from then on the transport is absent here.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/chanmux/chanmux_impl.h"
#include "platform/chanmux/desk.h"
#include "platform/kernel/task.h"

namespace chanmux::attached {
namespace {

namespace w = chanmux::wire;

// Limits one poll, not a whole request: WriteAll and AwaitReply start it anew after each step, so
// an answer that keeps arriving may take longer in total.
constexpr int kAnswerMs = 10000;

// Events for all this process's tasks arrive over one connection, so the owner recorded here
// decides whose heartbeat gives the callback.
template <class P>
struct Registered {
  P proc = nullptr;
  HTASK owner = nullptr;
};

// A callback waiting to be given. Procedure and owner are copied in when it is queued, so the
// registration may be erased before delivery. One of the three procedures is set, and Deliver
// tells the kinds apart by which is not null.
struct Item {
  desk::Message m;
  HTASK owner = nullptr;
  CIRCUIT_CALLBACK_PROC circuitProc = nullptr;
  CONF_CALLBACK_PROC confProc = nullptr;
  RECEIVE_CALLBACK_PROC receiveProc = nullptr;
};

struct Client {
  std::mutex mutex;
  bool started = false;
  int fd = -1;
  w::FrameReader reader = desk::Reader();
  std::map<BYTE, Registered<CIRCUIT_CALLBACK_PROC>> circuits;
  std::map<BYTE, Registered<RECEIVE_CALLBACK_PROC>> channels;
  std::map<WORD, Registered<CONF_CALLBACK_PROC>> confs;
  // Kept so that Lose can announce their leaves. The holder sends a join once per conference
  // registration, and the set absorbs the repeats.
  std::set<DWORD> members;
  HeldBuffers buffers;
  std::deque<Item> items;
  bool Lost() const { return fd < 0; }
};

// One connection per process, as the holder keeps one transport.
Client& TheClient() {
  static Client client;
  std::lock_guard lock(client.mutex);
  // Stays true after a loss, so the socket is taken once and a process that lost its holder does
  // not attach again.
  if (!client.started) {
    client.started = true;
    client.fd = desk::TakeSocket();
  }
  return client;
}

// ------------------------------------------------------------ callbacks

void QueueEvent(Client& c, const desk::Message& m) {
  Item it;
  it.m = m;
  switch (m.type) {
    case desk::kCircuitEvent: {
      auto r = c.circuits.find(m.byte);
      if (r == c.circuits.end()) return;
      it.owner = r->second.owner;
      it.circuitProc = r->second.proc;
      // The closed event is the circuit's last. The item keeps the procedure, so the entry can go
      // now, before the holder gives the same handle out again.
      if (m.word == SMP_CIRCUIT_CLOSED_EVENT) c.circuits.erase(r);
      break;
    }
    case desk::kConfEvent: {
      auto r = c.confs.find(m.word);
      if (r == c.confs.end()) return;
      it.owner = r->second.owner;
      it.confProc = r->second.proc;
      if (m.word2 == SMP_MEMBER_JOINED) c.members.insert(m.dword);
      if (m.word2 == SMP_MEMBER_LEFT) c.members.erase(m.dword);
      if (m.word2 == SMP_CONFERENCE_CLOSED) c.confs.erase(r);
      break;
    }
    case desk::kPacket: {
      auto r = c.channels.find(m.byte);
      if (r == c.channels.end()) return;
      it.owner = r->second.owner;
      it.receiveProc = r->second.proc;
      break;
    }
    default:
      return;
  }
  c.items.push_back(std::move(it));
}

// The holder is gone: what it held for us ends here.
void Lose(Client& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  for (const auto& [h, r] : c.circuits) {
    Item it;
    it.m.type = desk::kCircuitEvent;
    it.m.byte = h;
    it.m.word = SMP_CIRCUIT_CLOSED_EVENT;
    it.owner = r.owner;
    it.circuitProc = r.proc;
    c.items.push_back(std::move(it));
  }
  // The closed events are queued by now. The conference registrations stay, because
  // UnregisterConfCallback still needs their procedures and owners.
  c.circuits.clear();
  const std::vector<DWORD> members(c.members.begin(), c.members.end());
  for (const auto& [handle, r] : c.confs) {
    // A leaving member counts until its leave is given, as at the holder.
    auto count = static_cast<WORD>(members.size() + 1);
    // With two members left, the first leave carries 3 and the second 2, this process's own member
    // included. The count starts again for the next registration.
    for (DWORD m : members) {
      Item it;
      it.m.type = desk::kConfEvent;
      it.m.word2 = SMP_MEMBER_LEFT;
      it.m.dword = m;
      it.m.count = count--;
      it.owner = r.owner;
      it.confProc = r.proc;
      c.items.push_back(std::move(it));
    }
  }
  c.members.clear();
}

// ------------------------------------------------------------ requests

bool WriteAll(Client& c, const std::vector<BYTE>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{c.fd, POLLOUT, 0};
    if (::poll(&p, 1, kAnswerMs) <= 0) return false;
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that could
    // end the process. MSG_DONTWAIT keeps the send from blocking past the poll's limit while the
    // lock is held.
    const ssize_t n = ::send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the reply; the callbacks before it are queued. False when
// the holder is lost.
bool AwaitReply(Client& c, DWORD& value) {
  w::Frame f;
  for (;;) {
    // Asked before the socket, as an earlier read may have brought several frames; polling first
    // could wait for bytes that are already here.
    const auto r = c.reader.Next(f);
    if (r == w::FrameReader::kBad) return false;
    if (r == w::FrameReader::kFrame) {
      const auto m = desk::Decode(f);
      if (!m) return false;
      if (m->type == desk::kReply) {
        value = m->dword;
        return true;
      }
      if (m->type != desk::kCircuitEvent && m->type != desk::kConfEvent && m->type != desk::kPacket) return false;
      QueueEvent(c, *m);
      continue;
    }
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, kAnswerMs) <= 0) return false;
    BYTE chunk[16384];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    c.reader.Feed({chunk, static_cast<std::size_t>(n)});
  }
}

// Sends a request and waits for its answer (under the lock); fallback
// when the holder is lost.
DWORD Ask(Client& c, const desk::Message& m, DWORD fallback) {
  if (c.Lost()) return fallback;
  DWORD value = 0;
  if (!WriteAll(c, desk::Encode(m)) || !AwaitReply(c, value)) {
    // A failed exchange can leave half a frame or a late reply on the stream, which the next
    // request would take for its own answer, so the connection is given up.
    Lose(c);
    return fallback;
  }
  return value;
}

// A request that answers nothing.
void Tell(Client& c, const desk::Message& m) {
  // For kSend, kKillList and kCallPassword, which the holder serves without a reply. Ask would
  // wait for one in vain, and an answered request sent this way would leave its reply to be read
  // as the next request's answer.
  if (!c.Lost() && !WriteAll(c, desk::Encode(m))) Lose(c);
}

desk::Message Request(BYTE type) {
  desk::Message m;
  m.type = type;
  return m;
}

// ------------------------------------------------------------ delivery

struct Delivery {
  bool running = false;
  // Set while a conference callback runs, so that GetParticipantCount called from it gives the
  // count belonging to that event.
  bool inConf = false;
  WORD count = 1;  // the members as the leave or join being given counts them
};

void Deliver(Client& c) {
  Delivery& d = kernel::TaskState<Delivery>();
  DeliverWaiting(d.running, c.items, c.mutex, [&](const Item& item) {
    const desk::Message& m = item.m;
    if (item.circuitProc != nullptr) item.circuitProc(m.byte, m.word, m.dword, m.word2);
    if (item.confProc != nullptr) {
      d.inConf = true;
      d.count = m.count;
      item.confProc(m.word2, m.dword);
      d.inConf = false;
    }
    if (item.receiveProc != nullptr) {
      item.receiveProc(const_cast<LPBYTE>(m.bytes.data()), static_cast<WORD>(m.bytes.size()), m.dword, m.byte);
    }
  });
}

}  // namespace

bool Active() { return desk::TheRole() == desk::Role::kAttached; }

// ------------------------------------------------------------ the entries

BYTE OpenCircuit(WORD wTransport, CIRCUIT_CALLBACK_PROC lpfnCallback) {
  if (lpfnCallback == nullptr) return SMP_CIRCUIT_FAILED;
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kOpenCircuit);
  m.word = wTransport;
  const DWORD h = Ask(c, m, SMP_CIRCUIT_FAILED);
  // Compared as a DWORD before the cast: an answer of 256 would otherwise become handle 0.
  if (h >= SMP_CIRCUIT_FAILED) return SMP_CIRCUIT_FAILED;
  // Storing this after the answer misses no event: the holder hands events out with a heartbeat's
  // reply, and no heartbeat can ask while the lock is held.
  c.circuits[static_cast<BYTE>(h)] = {lpfnCallback, GetCurrentTask()};
  return static_cast<BYTE>(h);
}

WORD Call(BYTE bCircuit, const BYTE* lpAddress) {
  if (lpAddress == nullptr) return 0;
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kCall);
  m.byte = bCircuit;
  m.bytes.assign(lpAddress, lpAddress + SMP_ADDRESS_SIZE);
  return static_cast<WORD>(Ask(c, m, 0));
}

WORD Listen(BYTE bCircuit, const BYTE* lpAddress, LPCSTR lpszPassword) {
  if (lpAddress == nullptr) return 0;
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kListen);
  m.byte = bCircuit;
  m.bytes.assign(lpAddress, lpAddress + SMP_ADDRESS_SIZE);
  if (lpszPassword != nullptr) {
    // Marks a password as given, even an empty one that adds no bytes. The holder takes what
    // follows the first SMP_ADDRESS_SIZE bytes as the password.
    m.word = 1;
    m.bytes.insert(m.bytes.end(), lpszPassword, lpszPassword + strnlen(lpszPassword, desk::kMaxPassword));
  }
  return static_cast<WORD>(Ask(c, m, 0));
}

void CloseCircuit(BYTE bCircuit) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kCloseCircuit);
  // The entry stays in circuits, since QueueEvent needs its procedure for the closed event that a
  // later heartbeat brings.
  m.byte = bCircuit;
  (void)Ask(c, m, 0);
}

// The name is the holder's: it names this desktop in the conference.
WORD RegisterName(LPCSTR lpszName) { return lpszName != nullptr && !TheClient().Lost() ? 1 : 0; }

WORD GetParticipantCount() {
  const Delivery& d = kernel::TaskState<Delivery>();
  if (d.inConf) return d.count;
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  // The holder stops counting a leave when it hands it over, so an answer of 2 with one leave
  // still queued here gives 3. The request comes before the count of the queue because a loss
  // during it queues further leaves.
  const auto count = static_cast<WORD>(Ask(c, Request(desk::kCount), 1));
  // Leaves not given yet still count, as at the holder.
  const auto waiting = std::count_if(c.items.begin(), c.items.end(), [](const Item& i) {
    return i.m.type == desk::kConfEvent && i.m.word2 == SMP_MEMBER_LEFT;
  });
  return static_cast<WORD>(count + waiting);
}

WORD OpenChannel(BYTE bChannel, RECEIVE_CALLBACK_PROC lpfnCallback) {
  if (lpfnCallback == nullptr) return 0;
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kOpenChannel);
  m.byte = bChannel;
  const auto r = static_cast<WORD>(Ask(c, m, 0));
  if (r != 0) c.channels[bChannel] = {lpfnCallback, GetCurrentTask()};
  return r;
}

void CloseChannel(BYTE bChannel) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kCloseChannel);
  m.byte = bChannel;
  (void)Ask(c, m, 0);
  // Packets already queued carry their own procedure and are still given after this.
  c.channels.erase(bChannel);
}

void SendData(BYTE bChannel, DWORD dwDest, LPBYTE lpPacket, WORD cbPacket, WORD /*wOne*/,
              WORD wPriority) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  // Taken before the checks, so the buffer is used up even when the packet is refused, and the
  // caller must not touch it afterwards.
  const std::unique_ptr<BYTE[]> buffer = c.buffers.Take(lpPacket);
  if (buffer == nullptr) return;
  if (cbPacket < 6 || cbPacket > SMP_BUFFER_SIZE || wPriority > 3) return;
  desk::Message m = Request(desk::kSend);
  m.byte = bChannel;
  m.dword = dwDest;
  m.word = wPriority;
  m.bytes.assign(buffer.get(), buffer.get() + cbPacket);
  Tell(c, m);
}

WORD RegisterConfCallback(CONF_CALLBACK_PROC lpfnCallback) {
  if (lpfnCallback == nullptr) return SMP_CONFCALLBACK_FAILED;
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  const auto h = static_cast<WORD>(Ask(c, Request(desk::kRegisterConf), SMP_CONFCALLBACK_FAILED));
  if (h != SMP_CONFCALLBACK_FAILED) c.confs[h] = {lpfnCallback, GetCurrentTask()};
  return h;
}

WORD UnregisterConfCallback(WORD wHandle) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  if (c.confs.count(wHandle) == 0) return 1;
  desk::Message m = Request(desk::kUnregisterConf);
  m.word = wHandle;
  const auto r = static_cast<WORD>(Ask(c, m, 1));
  // A loss gives Ask's fallback of 1. Lose keeps the registration, so the procedure and owner are
  // still there to build the notification from.
  if (r != 0) {
    // Lost: the conference-closed notification is given here.
    Item it;
    it.m.type = desk::kConfEvent;
    it.m.word = wHandle;
    it.m.word2 = SMP_CONFERENCE_CLOSED;
    it.m.count = 1;
    it.owner = c.confs[wHandle].owner;
    it.confProc = c.confs[wHandle].proc;
    c.confs.erase(wHandle);
    // Goes behind the leaves Lose has queued, so the callback hears of the members going before
    // the conference closes.
    c.items.push_back(std::move(it));
    return 0;
  }
  // The handle goes once its notification comes.
  return 0;
}

void Heartbeat() {
  Client& c = TheClient();
  {
    // The holder works the transport and sends the events waiting for this process ahead of the
    // reply, so they are in items when Ask returns.
    std::lock_guard lock(c.mutex);
    (void)Ask(c, Request(desk::kBeat), 0);
  }
  // Runs after the lock is released, because a callback may use these entries and the mutex is not
  // recursive. After a loss it still gives what Lose queued.
  Deliver(c);
}

WORD ClearToSend(WORD wPriority) {
  if (wPriority > 3) return 0;
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kClearToSend);
  m.word = wPriority;
  return static_cast<WORD>(Ask(c, m, 0));
}

LPBYTE GetSmpBuffer() {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  return c.Lost() ? nullptr : c.buffers.Get();
}

void FreeSmpBuffer(LPBYTE lpBuffer) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  c.buffers.Free(lpBuffer);
}

WORD IsDistributionList(DWORD dwValue) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kIsList);
  m.dword = dwValue;
  return static_cast<WORD>(Ask(c, m, 0));
}

void KillDistributionList(DWORD dwList) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kKillList);
  m.dword = dwList;
  Tell(c, m);
}

void SetCallPassword(LPCSTR lpszPassword) {
  Client& c = TheClient();
  std::lock_guard lock(c.mutex);
  desk::Message m = Request(desk::kCallPassword);
  // Null clears the holder's call password, so that calls offer the listen password again, while
  // an empty string sets an empty one. The byte goes with a given password.
  if (lpszPassword != nullptr) {
    m.byte = 1;
    m.bytes.assign(lpszPassword, lpszPassword + strnlen(lpszPassword, desk::kMaxPassword));
  }
  Tell(c, m);
}

// The holder writes only in answer to a request, so its socket is not watched. Traffic on the
// transport does not end the wait, and timeoutMs bounds how long it goes unnoticed.
bool WaitForTransport(int timeoutMs, int extraFd) {
  Client& c = TheClient();
  const HTASK task = GetCurrentTask();
  {
    std::lock_guard lock(c.mutex);
    // Callbacks waiting for this task's heartbeat: no wait.
    if (AnyWaitingFor(c.items, task)) timeoutMs = 0;
  }
  if (extraFd < 0) {
    pollfd none{-1, 0, 0};
    (void)::poll(&none, 1, timeoutMs);
    return false;
  }
  pollfd p{extraFd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace chanmux::attached
