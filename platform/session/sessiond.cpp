// The registry's event loop and its answers.
#include "platform/session/sessiond.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace session {

namespace {

// Registered message numbers, as in the window system: 0xC000 upward.
constexpr std::uint64_t kFirstAtom = 0xC000;
constexpr std::uint64_t kLastAtom = 0xFFFF;
// A listed window's handle has a part of 1 or more in its upper half, so it is at least 0x10000
// and cannot equal this value.
constexpr std::uint64_t kBroadcast = 0xFFFF;

// Folds only A to Z, so other bytes must match exactly. The sizes are compared first because
// std::equal reads as many characters of b as a has.
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; };
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

// The part is bits 16 to 31: 0x00031234 gives 3. Bits above 31 are cut off, so a caller that takes
// 64-bit values from a client must check the range itself.
std::uint16_t PartOf(std::uint64_t hwnd) { return static_cast<std::uint16_t>(hwnd >> 16); }

}  // namespace

Registry::~Registry() {
  for (auto& [fd, c] : clients_) ::close(fd);
  if (listen_ >= 0) ::close(listen_);
}

void Registry::Run(int idleMs) {
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({listen_, POLLIN, 0});
    for (auto& [fd, c] : clients_) fds.push_back({fd, POLLIN, 0});
    // The idle time runs only while no client is connected; with one or more, poll waits without
    // limit. The list is rebuilt on each pass because reading and accepting change clients_.
    const int n = ::poll(fds.data(), fds.size(), clients_.empty() ? idleMs : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) return;  // idle with no client
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents != 0) Read(fds[i].fd);
    }
    // Accepting comes after the reads. A read may close a socket, and accept4 may hand out the
    // same number again, which an entry still waiting in fds would then take for the old client.
    if (fds[0].revents & POLLIN) Accept();
  }
}

void Registry::Accept() {
  const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred cred{};
  socklen_t len = sizeof cred;
  // Only the user's own programs take part in the session.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    return;
  }
  Client c;
  c.fd = fd;
  clients_.emplace(fd, std::move(c));
}

void Registry::Read(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  std::uint8_t buf[4096];
  // One recv per pass, so a busy client cannot hold up the others; what is left makes poll report
  // the socket again. A result of 0 is the end of the stream and drops the client.
  const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    Drop(fd);
    return;
  }
  it->second.reader.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
  for (;;) {
    // One recv can bring several frames, and handling any of them may drop this client, so it is
    // looked up again before each frame.
    auto cit = clients_.find(fd);
    if (cit == clients_.end()) return;
    bool bad = false;
    std::optional<Frame> f = cit->second.reader.Next(bad);
    if (bad) {
      Drop(fd);
      return;
    }
    if (!f) return;
    Handle(cit->second, *f);
  }
}

// Erasing the client destroys the Client object, so a caller holding a reference to it must not
// touch it afterwards. A second call for the same socket finds nothing and returns.
void Registry::Drop(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  ::close(fd);
  clients_.erase(it);
  std::erase_if(windows_, [&](const auto& e) { return e.second.owner == fd; });
  std::erase_if(tasks_, [&](const auto& e) { return e.second.owner == fd; });
  // Sends waiting on the program that went answer 0; its own sends end.
  for (auto s = sends_.begin(); s != sends_.end();) {
    if (s->second.target == fd) {
      auto sender = clients_.find(s->second.sender);
      if (sender != clients_.end()) {
        Frame reply{FrameType::kReply, s->second.senderSeq, {0}, {}};
        // Calling Drop for a sender that cannot be written to would erase from sends_ while this
        // loop walks it.
        if (!WriteFrame(sender->second.fd, reply)) {
          // dropped on its next read
        }
      }
      s = sends_.erase(s);
    } else if (s->second.sender == fd) {
      s = sends_.erase(s);
    } else {
      ++s;
    }
  }
}

void Registry::Handle(Client& c, const Frame& f) {
  // Part 0 marks a client that has not said Hello yet. Without a part it can own no handles, so
  // any other frame ends the connection.
  if (c.part == 0 && f.type != FrameType::kHello) {
    Drop(c.fd);
    return;
  }
  switch (f.type) {
    case FrameType::kHello: Hello(c, f); return;
    case FrameType::kAtom: Atom(c, f); return;
    case FrameType::kWindowAdd:
      // A program can list only handles that carry its own part; others are ignored without an
      // answer. Adding a known handle again replaces its entry and gives it a new, higher order.
      if (PartOf(f.Int(0)) == c.part)
        windows_[f.Int(0)] = WindowEntry{c.fd, f.Text(0), f.Text(1), nextOrder_++};
      return;
    case FrameType::kWindowRemove: {
      auto it = windows_.find(f.Int(0));
      if (it != windows_.end() && it->second.owner == c.fd) windows_.erase(it);
      return;
    }
    case FrameType::kWindowText: {
      auto it = windows_.find(f.Int(0));
      if (it != windows_.end() && it->second.owner == c.fd) it->second.title = f.Text(0);
      return;
    }
    case FrameType::kFind: Find(c, f); return;
    case FrameType::kEnum: Enum(c, f); return;
    case FrameType::kPost: Post(c, f); return;
    case FrameType::kSend:
    case FrameType::kQuery: Send(c, f); return;
    case FrameType::kReply: Reply(c, f); return;
    // Frames of one client are handled in the order sent, so this answer tells it that its earlier
    // frames without answers, such as kWindowAdd, have been dealt with.
    case FrameType::kSync: Answer(c, f, 1); return;
    case FrameType::kTaskAdd: TaskAdd(c, f); return;
    case FrameType::kTaskRemove: {
      auto it = tasks_.find(f.Int(0));
      if (it != tasks_.end() && it->second.owner == c.fd) tasks_.erase(it);
      return;
    }
    case FrameType::kTaskQuery: TaskQuery(c, f); return;
    case FrameType::kPostTask: PostTask(c, f); return;
  }
}

// The reply repeats the request's type and number so the client can match them. A failed write
// drops the client, so c may be gone when this returns.
void Registry::Answer(Client& c, const Frame& request, std::uint64_t value) {
  Frame reply{request.type, request.seq, {value}, {}};
  if (!WriteFrame(c.fd, reply)) Drop(c.fd);
}

std::uint16_t Registry::FreePart() const {
  // Parts 1 to 0xFFFE; a part is free while no live client holds it.
  for (std::uint32_t p = 1; p < 0xFFFF; ++p) {
    const bool used = std::any_of(clients_.begin(), clients_.end(), [&](const auto& e) { return e.second.part == p; });
    if (!used) return static_cast<std::uint16_t>(p);
  }
  return 0;
}

void Registry::Hello(Client& c, const Frame& f) {
  if (c.part != 0) {
    Drop(c.fd);
    return;
  }
  c.pid = static_cast<std::uint32_t>(f.Int(0));
  c.part = FreePart();
  if (c.part == 0) {
    Drop(c.fd);
    return;
  }
  Answer(c, f, c.part);
}

void Registry::Atom(Client& c, const Frame& f) {
  const std::string name = f.Text(0);
  if (name.empty() || name.size() > 255) {
    Answer(c, f, 0);
    return;
  }
  for (std::size_t i = 0; i < atoms_.size(); ++i) {
    if (SameNoCase(atoms_[i], name)) {
      // The number is the index above 0xC000, so the third name registered is 0xC002. Entries must
      // never be removed or reordered, or numbers already given out would change meaning.
      Answer(c, f, kFirstAtom + i);
      return;
    }
  }
  // The range holds 0x4000 names. The last one has index 0x3FFF and gets 0xFFFF; after that only
  // known names are answered.
  if (atoms_.size() > kLastAtom - kFirstAtom) {
    Answer(c, f, 0);
    return;
  }
  atoms_.push_back(name);
  Answer(c, f, kFirstAtom + atoms_.size() - 1);
}

void Registry::Find(Client& c, const Frame& f) {
  const bool byClass = f.Int(0) != 0;
  const bool byTitle = f.Int(1) != 0;
  const auto skip = static_cast<std::uint16_t>(f.Int(2));
  std::uint64_t best = 0, bestOrder = 0;
  for (const auto& [hwnd, w] : windows_) {
    if (PartOf(hwnd) == skip) continue;
    if (byClass && !SameNoCase(w.cls, f.Text(0))) continue;
    if (byTitle && !SameNoCase(w.title, f.Text(1))) continue;
    // The window added last wins. Since bestOrder starts at 0, an entry needs an order above 0 to
    // be found.
    if (w.order > bestOrder) {
      best = hwnd;
      bestOrder = w.order;
    }
  }
  Answer(c, f, best);
}

void Registry::Enum(Client& c, const Frame& f) {
  const auto skip = static_cast<std::uint16_t>(f.Int(0));
  const std::uint64_t after = f.Int(1);
  const bool byClass = !f.Text(0).empty();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> found;  // order, hwnd
  for (const auto& [hwnd, w] : windows_) {
    if (PartOf(hwnd) == skip || w.order <= after) continue;
    if (byClass && !SameNoCase(w.cls, f.Text(0))) continue;
    found.emplace_back(w.order, hwnd);
  }
  // Sorting must come before the cut: the last order kept is the client's next starting point, and
  // an unsorted cut would lose windows with lower orders. With after at 5 and windows of orders 9
  // and 7, the reply is 9, then the handles of 7 and 9.
  std::sort(found.begin(), found.end());
  if (found.size() > kEnumBatch) found.resize(kEnumBatch);
  Frame reply{f.type, f.seq, {found.empty() ? after : found.back().first}, {}};
  for (const auto& e : found) reply.ints.push_back(e.second);
  if (!WriteFrame(c.fd, reply)) Drop(c.fd);
}

int Registry::OwnerOf(std::uint64_t hwnd) const {
  auto it = windows_.find(hwnd);
  if (it != windows_.end()) return it->second.owner;
  // Child windows are not listed: the part names the program.
  for (const auto& [fd, c] : clients_) {
    if (c.part != 0 && c.part == PartOf(hwnd)) return fd;
  }
  return -1;
}

void Registry::Post(Client& c, const Frame& f) {
  const std::uint64_t hwnd = f.Int(0);
  Frame out{FrameType::kPost, 0, {hwnd, f.Int(1), f.Int(2), f.Int(3), c.part}, {}};
  // A block goes to one window only.
  if (!f.texts.empty()) {
    if (hwnd == kBroadcast) {
      Answer(c, f, 0);
      return;
    }
    out.texts.push_back(f.texts.front());
  }
  // Failed receivers are gathered and dropped later, because Drop erases from clients_ while the
  // broadcast loop walks it.
  std::vector<int> dead;
  bool delivered = false;
  if (hwnd == kBroadcast) {
    for (auto& [fd, other] : clients_) {
      if (fd == c.fd || other.part == 0) continue;
      if (!WriteFrame(fd, out)) dead.push_back(fd);
    }
    delivered = true;
  } else if (const int owner = OwnerOf(hwnd); owner >= 0 && owner != c.fd) {
    delivered = WriteFrame(owner, out);
    if (!delivered) dead.push_back(owner);
  }
  // Copied because Answer may drop the sender, after which c no longer exists.
  const int self = c.fd;
  Answer(c, f, delivered ? 1 : 0);
  for (int fd : dead) {
    if (fd != self) Drop(fd);
  }
}

void Registry::Send(Client& c, const Frame& f) {
  const int owner = OwnerOf(f.Int(0));
  if (owner < 0 || owner == c.fd) {
    Frame reply{FrameType::kReply, f.seq, {0}, {}};
    if (!WriteFrame(c.fd, reply)) Drop(c.fd);
    return;
  }
  // Clients number their own frames, so two may use the same number. If one sends 7 and the
  // registry forwards it as 12, the target replies to 12 and Reply turns that back into 7.
  const std::uint32_t seq = nextSeq_++;
  if (nextSeq_ == 0) nextSeq_ = 1;
  // Recorded before the write, so that if the write fails, Drop finds the entry and answers the
  // sender 0.
  sends_[seq] = PendingSend{c.fd, f.seq, owner};
  Frame out{f.type, seq, f.ints, f.texts};
  if (!WriteFrame(owner, out)) Drop(owner);
}

void Registry::Reply(Client& c, const Frame& f) {
  auto it = sends_.find(f.seq);
  if (it == sends_.end() || it->second.target != c.fd) return;  // late or not its own
  const PendingSend s = it->second;
  sends_.erase(it);
  auto sender = clients_.find(s.sender);
  if (sender == clients_.end()) return;
  Frame reply{FrameType::kReply, s.senderSeq, f.ints, f.texts};
  // The sender always gets at least one value, 0 when the target gave none.
  if (reply.ints.empty()) reply.ints.push_back(0);
  if (!WriteFrame(s.sender, reply)) Drop(s.sender);
}

}  // namespace session

namespace session {

namespace {

// A task handle of a program: its part, and a local part in the upper half
// of 16 bits as the kernel gives them.
bool IsTaskOf(std::uint64_t task, std::uint16_t part) {
  // For part 3, 0x00038004 passes and 0x00030004 does not. The upper limit is needed because
  // PartOf ignores higher bits.
  return task <= 0xFFFFFFFFu && PartOf(task) == part && (task & 0xFFFF) >= 0x8000;
}

}  // namespace

void Registry::TaskAdd(Client& c, const Frame& f) {
  const std::uint64_t task = f.Int(0);
  const std::uint64_t instance = f.Int(2);
  // Only its own tasks and modules, and names of a sane length: anything
  // else is a broken or hostile client.
  if (!IsTaskOf(task, c.part) || instance > 0xFFFFFFFFu || PartOf(instance) != c.part ||
      f.Text(0).size() > kMaxModuleName || f.Text(1).size() > kMaxModuleFile) {
    Drop(c.fd);
    return;
  }
  auto it = tasks_.find(task);
  // A task added again keeps its order, so a client stepping through the list does not meet it
  // twice.
  const std::uint64_t order = it != tasks_.end() ? it->second.order : nextOrder_++;
  tasks_[task] = TaskEntry{c.fd, f.Int(1), instance, f.Text(0), f.Text(1), order};
  Answer(c, f, 1);
}

void Registry::TaskQuery(Client& c, const Frame& f) {
  // Inside the class the method TaskQuery hides the enum of that name, hence the session:: prefix.
  const auto how = static_cast<session::TaskQuery>(f.Int(0));
  const std::uint64_t arg = f.Int(1);
  const auto skip = static_cast<std::uint16_t>(f.Int(2));
  const TaskEntry* best = nullptr;
  std::uint64_t bestTask = 0;
  for (const auto& [task, t] : tasks_) {
    bool match = false;
    switch (how) {
      case session::TaskQuery::kAfter: match = t.order > arg && PartOf(task) != skip; break;
      case session::TaskQuery::kTask: match = task == arg; break;
      case session::TaskQuery::kInstance: match = t.instance == arg; break;
      case session::TaskQuery::kModule: match = PartOf(task) != skip && SameNoCase(t.module, f.Text(0)); break;
    }
    // The lowest matching order wins, so kAfter steps through tasks one per request: with orders 4
    // and 9, asking after 4 gives 9, and asking after 9 gives the single value 0.
    if (match && (best == nullptr || t.order < best->order)) {
      best = &t;
      bestTask = task;
    }
  }
  Frame reply{f.type, f.seq, {0}, {}};
  if (best != nullptr) {
    reply.ints = {1, best->order, bestTask, best->parent, best->instance};
    reply.texts = {best->module, best->file};
  }
  if (!WriteFrame(c.fd, reply)) Drop(c.fd);
}

void Registry::PostTask(Client& c, const Frame& f) {
  auto it = tasks_.find(f.Int(0));
  // The task must be listed itself; its part alone is not enough, unlike in OwnerOf. Texts and a
  // program's own tasks are refused with 0.
  if (!f.texts.empty() || it == tasks_.end() || it->second.owner == c.fd) {
    Answer(c, f, 0);
    return;
  }
  const int owner = it->second.owner;
  const Frame out{FrameType::kPostTask, 0, {f.Int(0), f.Int(1), f.Int(2), f.Int(3), c.part}, {}};
  const bool delivered = WriteFrame(owner, out);
  Answer(c, f, delivered ? 1 : 0);
  if (!delivered) Drop(owner);
}

}  // namespace session
