/*
 * Keeps embedded and static objects for client documents and runs the servers that edit them. A
 * server is a child process on a socket pair; a reader thread queues its frames and posts a wake
 * message to a hidden window of the client's task, where the frames are applied to the object and
 * the client's callback is called. Calls that need an answer return OLE_WAIT_FOR_RELEASE, and an
 * object has one such wait at a time, ended by a frame, a lost server or a timer. A document must
 * be registered before objects are made in it and can be revoked only after they are gone.
 */
#include "platform/ole/ole.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/ole/oleserver.h"
#include "platform/ole/olestream.h"
#include "platform/user/clipboard.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

extern char** environ;

namespace {

using ole::ObjectData;
using ole::Presentation;
namespace wire = ole::wire;

constexpr const char* kServerSection = "OLE Servers";
constexpr const char* kWindowClass = "MDOleClientLink";
constexpr UINT kWakeMessage = WM_USER + 0x2E0;
// The descriptor a server finds its end of the socket on.
constexpr int kServerFd = 3;
constexpr std::size_t kMaxName = 255;

// In milliseconds. It is read when a wait starts, so a change does not touch waits already
// running.
std::atomic<DWORD> g_timeLimit{30000};

// ---------------------------------------------------------------- server link

// One running server: the socket, the child and the thread that reads the
// socket and wakes the client's task for each frame.
class Connection {
 public:
  // The thread starts in the body, not in the initialiser list: reader_ is declared before the
  // mutex, the queue and the flags that ReadLoop uses, and these must exist first.
  Connection(int fd, pid_t pid, HWND wnd, std::uint32_t objectId) : fd_(fd), pid_(pid), wnd_(wnd), id_(objectId) {
    reader_ = std::thread([this] { ReadLoop(); });
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    {
      // Set under the mutex, so the reader cannot test the flag, miss the change and then sleep
      // through the notification below.
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    room_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    // The reader may be waiting for room or sitting in recv; the notification ends the one and the
    // shutdown the other. The descriptor is closed only after the join, so its number cannot pass
    // to another file while the reader still uses it.
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    const pid_t pid = pid_;
    const bool ended = ended_;
    // A server that said it closed ends by itself; any other is stopped.
    if (!ended) ::kill(pid, SIGKILL);
    // The child has to be waited for, or it stays behind as a zombie. A thread of its own does
    // this, so the client is not held up; it takes a copy of the pid because the Connection is
    // gone by then.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }

  bool Send(std::uint8_t type, std::span<const std::uint8_t> body) { return wire::WriteFrame(fd_, type, body); }
  // The next frame, or nullopt; *lost once the server is gone.
  std::optional<wire::Frame> Take(bool* lost) {
    std::lock_guard lock(m_);
    // Cleared before the queue is looked at, so a frame arriving after this call posts a fresh
    // wake message. The loss is reported only with the queue empty, which lets the last frames of
    // a server that has ended still be handled.
    wakePending_ = false;
    *lost = frames_.empty() && lost_;
    if (frames_.empty()) return std::nullopt;
    wire::Frame f = std::move(frames_.front());
    frames_.pop_front();
    queued_ -= f.body.size();
    // Only the reader thread waits on room_, so waking one waiter is enough.
    room_.notify_one();
    return f;
  }
  void MarkEnded() { ended_ = true; }

 private:
  void ReadLoop() {
    wire::FrameReader reader;
    std::uint8_t buf[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      reader.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
      bool any = false;
      // One chunk may complete several frames or none; they are all queued first and announced by
      // a single wake.
      while (std::optional<wire::Frame> f = reader.Next()) {
        std::lock_guard lock(m_);
        queued_ += f->body.size();
        frames_.push_back(std::move(*f));
        any = true;
      }
      // The frames queued before the bad one stay in the queue and are taken before the loss
      // shows.
      if (reader.Bad()) break;
      if (any) Wake();
      // A server that sends faster than the client takes is held back here
      // (its socket fills), so what waits in memory stays bounded.
      std::unique_lock lock(m_);
      // The limits are tested after a chunk has been queued, so the queue can pass them by what
      // that chunk completed.
      room_.wait(lock, [this] { return stopping_ || (queued_ < kMaxQueuedBytes && frames_.size() < kMaxQueuedFrames); });
      if (stopping_) break;
    }
    {
      std::lock_guard lock(m_);
      lost_ = true;
    }
    Wake();
  }
  void Wake() {
    {
      // At most one wake message is under way: while wakePending_ is set, the message already
      // posted will find the new frames too, since Drain takes until the queue is empty.
      // PostMessage itself runs outside the lock.
      std::lock_guard lock(m_);
      if (wakePending_) return;
      wakePending_ = true;
    }
    // The client's queue may be full for a moment: the frames wait here,
    // and the next call on the object takes them too.
    if (!PostMessage(wnd_, kWakeMessage, id_, 0)) {
      std::lock_guard lock(m_);
      wakePending_ = false;
    }
  }

  int fd_;
  pid_t pid_;
  HWND wnd_;
  std::uint32_t id_;
  std::thread reader_;
  std::mutex m_;
  static constexpr std::size_t kMaxQueuedBytes = wire::kOleMaxFrame;
  static constexpr std::size_t kMaxQueuedFrames = 256;
  std::deque<wire::Frame> frames_;
  std::size_t queued_ = 0;
  std::condition_variable room_;
  bool stopping_ = false;
  bool lost_ = false;
  bool wakePending_ = false;
  // Set once the server has announced its own closing; the destructor then leaves out the kill.
  std::atomic<bool> ended_{false};
};

// The request whose answer an object waits for. While it is not kNone, further requests on the
// object get OLE_BUSY.
enum class Op { kNone, kActivate, kUpdate, kClose, kRelease };

}  // namespace

// One object with its data and, while a server runs, its link. The link exists from the launch on,
// but open becomes true only when the server reports that it has opened, so a link without open
// means an activation under way. releaseError keeps the result of the last wait that ended.
struct OLEOBJECT {
  std::uint32_t id = 0;
  ObjectData data;
  std::string name;
  LPOLECLIENT client = nullptr;
  LHCLIENTDOC doc = 0;
  std::string hostApp;
  std::string hostTitle;
  bool open = false;
  Op op = Op::kNone;
  OLESTATUS releaseError = OLE_OK;
  HWND wnd = nullptr;
  std::unique_ptr<Connection> link;
  // What OleGetData handed out, kept until the next call or the end.
  HGLOBAL native = nullptr;
  HGLOBAL ownerLink = nullptr;
  HGLOBAL picture = nullptr;
};

namespace {

// The mutex guards the maps and counters, not the contents of the objects. Both counters start at
// 1, so 0 never names a document or an object.
struct Registry {
  std::mutex m;
  std::map<LHCLIENTDOC, std::size_t> docs;  // document -> live objects
  std::map<LHCLIENTDOC, std::pair<std::string, std::string>> docNames;
  LHCLIENTDOC nextDoc = 1;
  std::map<std::uint32_t, std::unique_ptr<OLEOBJECT>> objects;
  std::uint32_t nextObject = 1;
};

Registry& Reg() {
  static Registry r;
  return r;
}

// The pointer is good only until the object is destroyed, and a client callback may do that. After
// anything that can run a callback, look the object up again by its id.
OLEOBJECT* ById(std::uint32_t id) {
  std::lock_guard lock(Reg().m);
  auto it = Reg().objects.find(id);
  return it != Reg().objects.end() ? it->second.get() : nullptr;
}

// A handle is the object's id, never reused, so that a dead handle names
// nothing (it is never followed as a pointer).
LPOLEOBJECT HandleOf(const OLEOBJECT* o) { return reinterpret_cast<LPOLEOBJECT>(static_cast<std::uintptr_t>(o->id)); }

OLEOBJECT* Live(LPOLEOBJECT h) {
  const auto v = reinterpret_cast<std::uintptr_t>(h);
  // Values above 32 bits are refused before the cast narrows them; otherwise 0x100000001 would
  // pass for object 1.
  return v == 0 || v > 0xFFFFFFFFu ? nullptr : ById(static_cast<std::uint32_t>(v));
}

bool DocExists(LHCLIENTDOC h) {
  std::lock_guard lock(Reg().m);
  return Reg().docs.count(h) != 0;
}

// From 1 to 255 characters, not counting the terminator.
bool ValidName(LPCSTR s) { return s != nullptr && s[0] != '\0' && std::strlen(s) <= kMaxName; }

void FreeHandouts(OLEOBJECT& o) {
  if (o.native != nullptr) GlobalFree(o.native);
  if (o.ownerLink != nullptr) GlobalFree(o.ownerLink);
  if (o.picture != nullptr) {
    // The picture block only holds the metafile's handle, so the metafile is deleted first;
    // freeing the block alone would leak it.
    if (auto* p = static_cast<METAFILEPICT*>(GlobalLock(o.picture))) {
      if (p->hMF != nullptr) DeleteMetaFile(p->hMF);
      GlobalUnlock(o.picture);
    }
    GlobalFree(o.picture);
  }
  o.native = o.ownerLink = o.picture = nullptr;
}

// The caller has checked the name and the document: the increment below would create an entry for
// an unknown document. The handle is made before the pointer moves into the map.
LPOLEOBJECT Adopt(ObjectData data, LPCSTR name, LPOLECLIENT client, LHCLIENTDOC doc) {
  auto o = std::make_unique<OLEOBJECT>();
  o->data = std::move(data);
  o->name = name;
  o->client = client;
  o->doc = doc;
  std::lock_guard lock(Reg().m);
  o->id = Reg().nextObject++;
  ++Reg().docs[doc];
  LPOLEOBJECT h = HandleOf(o.get());
  Reg().objects.emplace(o->id, std::move(o));
  return h;
}

// After this call o must not be used. Dropping the link joins the reader thread, and that happens
// before the registry is locked.
void Destroy(OLEOBJECT* o) {
  if (o->wnd != nullptr) KillTimer(o->wnd, o->id);
  o->link.reset();
  FreeHandouts(*o);
  // Declared before the lock so that it is destroyed after it: the object's memory is freed with
  // the registry already unlocked.
  std::unique_ptr<OLEOBJECT> gone;
  std::lock_guard lock(Reg().m);
  auto d = Reg().docs.find(o->doc);
  if (d != Reg().docs.end() && d->second > 0) --d->second;
  auto it = Reg().objects.find(o->id);
  if (it != Reg().objects.end()) gone = std::move(it->second), Reg().objects.erase(it);
}

// The callback's answer is ignored. It may call into this library again and even release o, so
// callers must not rely on o afterwards.
void Notify(OLEOBJECT* o, OLE_NOTIFICATION n) {
  if (o->client != nullptr && o->client->lpvtbl != nullptr && o->client->lpvtbl->CallBack != nullptr)
    static_cast<void>(o->client->lpvtbl->CallBack(o->client, n, HandleOf(o)));
}

// ---------------------------------------------------------------- the task's window

LRESULT LinkWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Kept once for each task; the window goes when the task's state does.
struct TaskLink {
  HWND wnd = nullptr;
  ~TaskLink() {
    if (wnd != nullptr) DestroyWindow(wnd);
  }
};

// The window class is registered once for the process, the window is made for each task on first
// need and again if it has been destroyed. Messages go to the task that created the window, which
// keeps the callbacks on the client's side and off the reader thread.
HWND TaskWindow() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASS wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = LinkWindowProc;
    wc.lpszClassName = kWindowClass;
    registered = RegisterClass(&wc) != 0;
  });
  if (!registered) return nullptr;
  TaskLink& t = kernel::TaskState<TaskLink>();
  if (t.wnd == nullptr || !IsWindow(t.wnd))
    t.wnd = user::FullWindowHandle(CreateWindow(kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  return t.wnd;
}

void StartWait(OLEOBJECT* o, Op op) {
  o->op = op;
  // The timer carries the object's id, from which the window procedure finds the object. A limit
  // of 0 is raised to 1.
  if (o->wnd != nullptr) SetTimer(o->wnd, o->id, std::max<DWORD>(1, g_timeLimit.load()), nullptr);
}

void EndWait(OLEOBJECT* o, OLESTATUS status) {
  o->op = Op::kNone;
  o->releaseError = status;
  if (o->wnd != nullptr) KillTimer(o->wnd, o->id);
}

// The server is gone (it closed, died, broke the protocol or did not
// answer in time). Answers whether the object still lives.
bool ServerGone(OLEOBJECT* o, OLESTATUS status, bool answered) {
  // Must come before the reset, because the destructor looks at the mark to decide whether to kill
  // the child.
  if (o->link && answered) o->link->MarkEnded();
  o->link.reset();
  // Both are read before the fields are cleared and the wait ended, as the decisions below depend
  // on the state until now.
  const bool wasOpen = o->open;
  const Op op = o->op;
  o->open = false;
  // For a release the server's end is what was waited for, however it came about. The object goes
  // and the client gets no OLE_CLOSED.
  if (op == Op::kRelease) {
    Destroy(o);
    return false;
  }
  // A server that closes in good order before it ever opened has not done what the activation
  // asked, so OLE_OK becomes OLE_ERROR_LAUNCH. Other waits end with the status given.
  if (op != Op::kNone) EndWait(o, op == Op::kActivate && !wasOpen && status == OLE_OK ? OLE_ERROR_LAUNCH : status);
  if (wasOpen) Notify(o, OLE_CLOSED);
  return true;
}

// The body is parsed into locals and must end exactly after the two parts, so a malformed frame
// leaves the object as it was. Once new data is in, the blocks handed out earlier are stale and
// are freed.
bool TakeData(OLEOBJECT* o, const wire::Frame& f) {
  wire::Parser p(f.body);
  std::vector<std::uint8_t> native;
  std::optional<Presentation> pres;
  if (!p.Data(native) || !p.Pres(pres) || !p.AtEnd()) return false;
  o->data.native = std::move(native);
  o->data.presentation = std::move(pres);
  FreeHandouts(*o);
  return true;
}

// One frame from the server; false when the object went.
bool OnFrame(OLEOBJECT* o, const wire::Frame& f) {
  switch (f.type) {
    case wire::kOpened:
      // Without an activation waiting, the frame is ignored.
      if (o->op == Op::kActivate) {
        o->open = true;
        EndWait(o, OLE_OK);
      }
      return true;
    case wire::kRefused: {
      wire::Parser p(f.body);
      std::uint16_t status = 0;
      // A refusal without a readable status, or with OLE_OK, must still fail the activation.
      if (!p.U16(status) || status == OLE_OK) status = OLE_ERROR_LAUNCH;
      if (o->op == Op::kActivate) EndWait(o, status);
      o->link.reset();
      o->open = false;
      return true;
    }
    case wire::kData:
    case wire::kChanged:
    case wire::kSaved: {
      if (!TakeData(o, f)) return ServerGone(o, OLE_ERROR_COMM, false);
      // Only kData answers a requested update. kChanged and kSaved come of the server's own accord
      // and leave a running wait alone.
      if (f.type == wire::kData && o->op == Op::kUpdate) EndWait(o, OLE_OK);
      // The id is copied first because the callback may release the object, and o could then no
      // longer be read.
      const std::uint32_t id = o->id;
      Notify(o, f.type == wire::kSaved ? OLE_SAVED : OLE_CHANGED);
      return ById(id) != nullptr;
    }
    case wire::kClosed: return ServerGone(o, OLE_OK, true);
    default: return ServerGone(o, OLE_ERROR_COMM, false);
  }
}

// Handles what the server sent so far.
void Drain(OLEOBJECT* o) {
  const std::uint32_t id = o != nullptr ? o->id : 0;
  while (o != nullptr && o->link) {
    bool lost = false;
    std::optional<wire::Frame> f = o->link->Take(&lost);
    if (lost) {
      static_cast<void>(ServerGone(o, OLE_ERROR_COMM, false));
      return;
    }
    if (!f) return;
    if (!OnFrame(o, *f)) return;
    o = ById(id);
  }
}

LRESULT LinkWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWakeMessage) {
    // A message may arrive after its object has gone; the lookup then gives null and nothing
    // happens.
    Drain(ById(static_cast<std::uint32_t>(wParam)));
    return 0;
  }
  if (msg == WM_TIMER) {
    OLEOBJECT* o = ById(static_cast<std::uint32_t>(wParam));
    // Windows timers repeat until they are killed, and this one is meant to fire once.
    KillTimer(hwnd, static_cast<UINT>(wParam));
    // The answer may already be queued with its wake message still to come, so it is taken before
    // the wait is judged to have failed.
    if (o != nullptr) Drain(o);
    o = ById(static_cast<std::uint32_t>(wParam));
    // Still waiting: the server counts as gone.
    if (o != nullptr && o->op != Op::kNone) {
      OutputDebugString("OLE: the server did not answer in time\n");
      static_cast<void>(ServerGone(o, OLE_ERROR_COMM, false));
    }
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- starting a server

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string ServerCommand(const std::string& className) {
  char buf[1024] = "";
  GetProfileString(kServerSection, className.c_str(), "", buf, sizeof buf);
  return buf;
}

// The child with its end of the socket on kServerFd; -1 when it could not
// be started.
pid_t Spawn(const std::vector<std::string>& words, int childFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 stays open across the exec, while the original is closed there by its
  // close-on-exec flag.
  posix_spawn_file_actions_adddup2(&actions, childFd, kServerFd);
  std::vector<std::string> args = words;
  std::vector<char*> argv;
  // argv, and envp below, point into the strings of args and env, so those vectors must be
  // complete before the pointers are taken and must outlive the spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // An inherited MDOLE_FD is left out, so the child finds just the one entry added below.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "MDOLE_FD=", 9) != 0) env.emplace_back(*e);
  env.push_back(std::string(wire::kFdVariable) + "=" + std::to_string(kServerFd));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn answers an error number rather than setting errno, and it does not search PATH for
  // the program.
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

OLESTATUS Launch(OLEOBJECT* o, UINT verb) {
  const std::vector<std::string> words = Words(ServerCommand(o->data.className));
  // An unregistered class gives an empty command and so no words. This is settled before any
  // socket or process exists, so there is nothing to undo.
  if (words.empty() || ::access(words[0].c_str(), X_OK) != 0) return OLE_ERROR_LAUNCH;
  HWND wnd = TaskWindow();
  if (wnd == nullptr) return OLE_ERROR_MEMORY;
  int fds[2];
  // Close-on-exec keeps both ends out of the programs started here, apart from the copy made on
  // purpose.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return OLE_ERROR_MEMORY;
  // The child's end must not already sit where the child expects it.
  if (fds[1] == kServerFd) {
    // Asks for a number from 4 up. Copying descriptor 3 onto itself would not make a new
    // descriptor free of the close-on-exec flag. If no copy can be had, moved is -1 and the launch
    // fails below.
    const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kServerFd + 1);
    ::close(fds[1]);
    fds[1] = moved;
  }
  const pid_t pid = fds[1] >= 0 ? Spawn(words, fds[1]) : -1;
  // The client must not keep the child's end open, or recv would never report the end after the
  // server has died.
  if (fds[1] >= 0) ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return OLE_ERROR_LAUNCH;
  }
  o->wnd = wnd;
  // From here on the Connection owns the socket and the child; dropping the link cleans up both.
  o->link = std::make_unique<Connection>(fds[0], pid, wnd, o->id);
  // The order of the fields is part of the protocol: verb, class, object name, the two host names,
  // native data, picture.
  const auto body = wire::Writer()
                        .U16(static_cast<std::uint16_t>(verb))
                        .Text(o->data.className)
                        .Text(o->name)
                        .Text(o->hostApp)
                        .Text(o->hostTitle)
                        .Data(o->data.native)
                        .Pres(o->data.presentation)
                        .Take();
  if (!o->link->Send(wire::kOpen, body)) {
    o->link.reset();
    return OLE_ERROR_LAUNCH;
  }
  StartWait(o, Op::kActivate);
  return OLE_WAIT_FOR_RELEASE;
}

// Closing the server: the object stays (kClose) or goes (kRelease).
OLESTATUS CloseServer(OLEOBJECT* o, Op op) {
  const std::uint32_t id = o->id;
  // The server may have closed already with its frame still waiting. Handling it can also destroy
  // the object through the callback, and then there is nothing left to close.
  Drain(o);
  if ((o = ById(id)) == nullptr) return OLE_OK;
  if (o->op != Op::kNone) return OLE_BUSY;
  if (!o->link) {
    if (op == Op::kRelease) Destroy(o);
    return OLE_OK;
  }
  // If the request cannot be sent, the server is taken as gone: the link is dropped at once and
  // the call succeeds without a wait.
  if (!o->link->Send(wire::kClose, {})) {
    if (op == Op::kRelease) {
      Destroy(o);
    } else {
      o->link.reset();
      o->open = false;
    }
    return OLE_OK;
  }
  // The wait ends in ServerGone, which destroys the object for kRelease and keeps it for kClose.
  StartWait(o, op);
  return OLE_WAIT_FOR_RELEASE;
}

}  // namespace

// ---------------------------------------------------------------- documents

OLESTATUS OleRegisterClientDoc(LPCSTR lpszClass, LPCSTR lpszDoc, LONG, LHCLIENTDOC* lphDoc) {
  if (lphDoc == nullptr) return OLE_ERROR_HANDLE;
  if (!ValidName(lpszClass) || !ValidName(lpszDoc)) return OLE_ERROR_NAME;
  std::lock_guard lock(Reg().m);
  *lphDoc = Reg().nextDoc++;
  // docs and docNames take the same keys and are changed together under the lock.
  Reg().docs.emplace(*lphDoc, 0);
  Reg().docNames.emplace(*lphDoc, std::make_pair(std::string(lpszClass), std::string(lpszDoc)));
  return OLE_OK;
}

OLESTATUS OleRevokeClientDoc(LHCLIENTDOC hDoc) {
  std::lock_guard lock(Reg().m);
  auto it = Reg().docs.find(hDoc);
  if (it == Reg().docs.end()) return OLE_ERROR_HANDLE;
  // Objects still count against their document, including those whose release is waiting for a
  // server.
  if (it->second != 0) return OLE_ERROR_NOT_EMPTY;
  Reg().docs.erase(it);
  Reg().docNames.erase(hDoc);
  return OLE_OK;
}

OLESTATUS OleSavedClientDoc(LHCLIENTDOC hDoc) { return DocExists(hDoc) ? OLE_OK : OLE_ERROR_HANDLE; }
OLESTATUS OleRevertClientDoc(LHCLIENTDOC hDoc) { return DocExists(hDoc) ? OLE_OK : OLE_ERROR_HANDLE; }

// ---------------------------------------------------------------- objects

OLESTATUS OleLoadFromStream(LPOLESTREAM lpStream, LPCSTR lpszProtocol, LPOLECLIENT lpClient, LHCLIENTDOC hDoc,
                            LPCSTR lpszObjName, LPOLEOBJECT* lplpObject) {
  if (lplpObject == nullptr) return OLE_ERROR_HANDLE;
  *lplpObject = nullptr;
  if (lpStream == nullptr || lpStream->lpstbl == nullptr || lpStream->lpstbl->Get == nullptr) return OLE_ERROR_STREAM;
  if (!DocExists(hDoc)) return OLE_ERROR_HANDLE;
  if (!ValidName(lpszObjName)) return OLE_ERROR_NAME;
  if (lpszProtocol == nullptr) return OLE_ERROR_PROTOCOL;
  const bool isStatic = std::strcmp(lpszProtocol, "Static") == 0;
  if (!isStatic && std::strcmp(lpszProtocol, "StdFileEditing") != 0) return OLE_ERROR_PROTOCOL;
  ObjectData d;
  const OLESTATUS s = ole::Decode(
      [lpStream](void* buf, std::size_t cb) {
        // Get takes a DWORD, so a request is capped at 0x7FFFFFFF bytes. The count it answers is
        // passed on to the decoder.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(cb, 0x7FFFFFFF));
        return static_cast<std::size_t>(lpStream->lpstbl->Get(lpStream, buf, ask));
      },
      &d);
  if (s != OLE_OK) return s;
  // The protocol named must agree with what the stream holds: a static picture cannot be loaded as
  // editable, nor the reverse.
  if (isStatic != (d.type == OT_STATIC)) return OLE_ERROR_PROTOCOL;
  *lplpObject = Adopt(std::move(d), lpszObjName, lpClient, hDoc);
  return OLE_OK;
}

OLESTATUS OleSaveToStream(LPOLEOBJECT lpObject, LPOLESTREAM lpStream) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (lpStream == nullptr || lpStream->lpstbl == nullptr || lpStream->lpstbl->Put == nullptr) return OLE_ERROR_STREAM;
  std::vector<std::uint8_t> bytes;
  // The whole object is encoded before the first Put, so running out of memory leaves the stream
  // untouched.
  try {
    bytes = ole::Encode(o->data);
  } catch (const std::bad_alloc&) {
    return OLE_ERROR_MEMORY;
  }
  constexpr std::size_t kStep = 32 * 1024;
  // 70000 bytes go out as 32768, 32768 and 4464. A Put that takes fewer bytes than asked ends the
  // save, with the earlier pieces already written.
  for (std::size_t at = 0; at < bytes.size(); at += kStep) {
    const DWORD n = static_cast<DWORD>(std::min(kStep, bytes.size() - at));
    if (lpStream->lpstbl->Put(lpStream, bytes.data() + at, n) != n) return OLE_ERROR_STREAM;
  }
  return OLE_OK;
}

OLESTATUS OleQuerySize(LPOLEOBJECT lpObject, DWORD* pdwSize) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (pdwSize == nullptr) return OLE_ERROR_SIZE;
  *pdwSize = static_cast<DWORD>(ole::EncodedSize(o->data));
  return OLE_OK;
}

OLESTATUS OleQueryType(LPOLEOBJECT lpObject, LONG* lpType) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (lpType == nullptr) return OLE_ERROR_HANDLE;
  *lpType = o->data.type;
  return OLE_OK;
}

OLESTATUS OleQueryName(LPOLEOBJECT lpObject, LPSTR lpszName, UINT* lpcb) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (lpszName == nullptr || lpcb == nullptr) return OLE_ERROR_HANDLE;
  // On entry *lpcb is the buffer's size with room for the terminator, on success the length
  // without it: "Chart" needs 6 and answers 5. When it does not fit, *lpcb is left alone.
  if (o->name.size() + 1 > *lpcb) return OLE_ERROR_SIZE;
  std::memcpy(lpszName, o->name.c_str(), o->name.size() + 1);
  *lpcb = static_cast<UINT>(o->name.size());
  return OLE_OK;
}

OLESTATUS OleRename(LPOLEOBJECT lpObject, LPCSTR lpszNewName) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (!ValidName(lpszNewName)) return OLE_ERROR_NAME;
  o->name = lpszNewName;
  return OLE_OK;
}

OLESTATUS OleQueryBounds(LPOLEOBJECT lpObject, RECT* lpBounds) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (lpBounds == nullptr) return OLE_ERROR_HANDLE;
  if (!o->data.presentation) return OLE_ERROR_BLANK;
  *lpBounds = RECT{0, 0, o->data.presentation->xExt, -o->data.presentation->yExt};
  return OLE_OK;
}

OLESTATUS OleDraw(LPOLEOBJECT lpObject, HDC hdc, const RECT* lprcBounds, const RECT*, HDC) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (hdc == nullptr || lprcBounds == nullptr) return OLE_ERROR_HANDLE;
  if (!o->data.presentation) return OLE_ERROR_BLANK;
  const Presentation& p = *o->data.presentation;
  HGLOBAL bits = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(p.metafile.size()));
  if (bits == nullptr) return OLE_ERROR_MEMORY;
  if (void* dst = GlobalLock(bits)) {
    std::memcpy(dst, p.metafile.data(), p.metafile.size());
    GlobalUnlock(bits);
  }
  // On success the metafile takes over the memory block, so only the metafile is deleted later; on
  // failure the block is still ours to free.
  HMETAFILE mf = SetMetaFileBits(bits);
  if (mf == nullptr) {
    GlobalFree(bits);
    return OLE_ERROR_METAFILE;
  }
  POINT corners[2] = {{lprcBounds->left, lprcBounds->top}, {lprcBounds->right, lprcBounds->bottom}};
  // The bounds are in the caller's logical units but the viewport needs device units, so they are
  // converted before the mapping mode changes.
  LPtoDP(hdc, corners, 2);
  const int saved = SaveDC(hdc);
  SetMapMode(hdc, MM_ANISOTROPIC);
  // Maps the picture's extent onto the bounds. With an extent of 1000 by 500 and device corners
  // (10,20) and (110,70), the point (500,250) lands on (60,45).
  SetWindowOrg(hdc, 0, 0);
  SetWindowExt(hdc, p.xExt, p.yExt);
  SetViewportOrg(hdc, corners[0].x, corners[0].y);
  SetViewportExt(hdc, corners[1].x - corners[0].x, corners[1].y - corners[0].y);
  const BOOL played = PlayMetaFile(hdc, mf);
  // Undoes the mapping set above and also whatever the played records changed in the DC.
  if (saved != 0) RestoreDC(hdc, saved);
  DeleteMetaFile(mf);
  return played ? OLE_OK : OLE_ERROR_DRAW;
}

// The copy gets the data only. It has no server, is not open and starts without host names, even
// when the original is being edited.
OLESTATUS OleClone(LPOLEOBJECT lpObject, LPOLECLIENT lpClient, LHCLIENTDOC hDoc, LPCSTR lpszObjName,
                   LPOLEOBJECT* lplpObject) {
  if (lplpObject == nullptr) return OLE_ERROR_HANDLE;
  *lplpObject = nullptr;
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (!DocExists(hDoc)) return OLE_ERROR_HANDLE;
  if (!ValidName(lpszObjName)) return OLE_ERROR_NAME;
  try {
    *lplpObject = Adopt(o->data, lpszObjName, lpClient, hDoc);
  } catch (const std::bad_alloc&) {
    return OLE_ERROR_MEMORY;
  }
  return OLE_OK;
}

OLESTATUS OleSetHostNames(LPOLEOBJECT lpObject, LPCSTR lpszClient, LPCSTR lpszClientObj) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (!ValidName(lpszClient) || !ValidName(lpszClientObj)) return OLE_ERROR_NAME;
  o->hostApp = lpszClient;
  o->hostTitle = lpszClientObj;
  // The names are kept for a later launch in any case; a running server is told at once, and a
  // failed send is not reported.
  if (o->link) static_cast<void>(o->link->Send(wire::kHostNames, wire::Writer().Text(o->hostApp).Text(o->hostTitle).Take()));
  return OLE_OK;
}

// Format 0 starts the list and each answer is passed back to get the next; 0 marks the end and
// also answers an unknown format. An editable object with a picture gives Native, OwnerLink,
// CF_METAFILEPICT, then 0.
UINT OleEnumFormats(LPOLEOBJECT lpObject, UINT cfFormat) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return 0;
  std::vector<UINT> formats;
  if (o->data.type != OT_STATIC) {
    formats.push_back(RegisterClipboardFormat("Native"));
    formats.push_back(RegisterClipboardFormat("OwnerLink"));
  }
  if (o->data.presentation) formats.push_back(CF_METAFILEPICT);
  if (cfFormat == 0) return formats.empty() ? 0 : formats.front();
  auto it = std::find(formats.begin(), formats.end(), cfFormat);
  return it == formats.end() || it + 1 == formats.end() ? 0 : *(it + 1);
}

namespace {

HGLOBAL BlockOf(const void* p, std::size_t n) {
  // At least one byte is asked for, so empty data still gets a block and null can only mean a
  // failure.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(std::max<std::size_t>(n, 1)));
  if (h == nullptr) return nullptr;
  if (void* d = GlobalLock(h)) {
    if (n > 0) std::memcpy(d, p, n);
    GlobalUnlock(h);
  }
  return h;
}

HGLOBAL PictureOf(const Presentation& p) {
  HGLOBAL bits = BlockOf(p.metafile.data(), p.metafile.size());
  if (bits == nullptr) return nullptr;
  HMETAFILE mf = SetMetaFileBits(bits);
  if (mf == nullptr) {
    GlobalFree(bits);
    return nullptr;
  }
  const METAFILEPICT pict{MM_ANISOTROPIC, p.xExt, p.yExt, mf};
  HGLOBAL h = BlockOf(&pict, sizeof pict);
  // If the outer block cannot be made, nobody else holds the metafile, so it is deleted here.
  if (h == nullptr) DeleteMetaFile(mf);
  return h;
}

}  // namespace

OLESTATUS OleGetData(LPOLEOBJECT lpObject, UINT cfFormat, HANDLE* lphData) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  if (lphData == nullptr) return OLE_ERROR_HANDLE;
  *lphData = nullptr;
  const bool editable = o->data.type != OT_STATIC;
  // Points at the field that owns blocks of the chosen format. A new block replaces only the last
  // one of that format; the other formats' blocks stay valid.
  HGLOBAL* slot = nullptr;
  HGLOBAL made = nullptr;
  if (editable && cfFormat == RegisterClipboardFormat("Native")) {
    slot = &o->native;
    made = BlockOf(o->data.native.data(), o->data.native.size());
  } else if (editable && cfFormat == RegisterClipboardFormat("OwnerLink")) {
    // Class, document and item names, each ending in a zero, then a zero.
    std::string link = o->data.className + '\0' + o->name + '\0' + o->name + '\0' + '\0';
    slot = &o->ownerLink;
    made = BlockOf(link.data(), link.size());
  } else if (cfFormat == CF_METAFILEPICT && o->data.presentation) {
    slot = &o->picture;
    made = PictureOf(*o->data.presentation);
  } else {
    return OLE_ERROR_FORMAT;
  }
  // The old block is freed only after the new one exists, so a failure leaves the earlier handout
  // intact.
  if (made == nullptr) return OLE_ERROR_MEMORY;
  if (*slot != nullptr) {
    HGLOBAL old = *slot;
    *slot = nullptr;
    if (slot == &o->picture) {
      if (auto* p = static_cast<METAFILEPICT*>(GlobalLock(old))) {
        DeleteMetaFile(p->hMF);
        GlobalUnlock(old);
      }
    }
    GlobalFree(old);
  }
  *slot = made;
  *lphData = made;
  return OLE_OK;
}

OLESTATUS OleActivate(LPOLEOBJECT lpObject, UINT wVerb, BOOL, BOOL, HWND, const RECT*) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  Drain(o);
  if ((o = Live(lpObject)) == nullptr) return OLE_ERROR_OBJECT;
  if (o->data.type == OT_STATIC) return OLE_ERROR_STATIC;
  if (o->op != Op::kNone) return OLE_BUSY;
  // With a server already running, it is only asked to show itself. The verb is not sent, and
  // there is no answer to wait for.
  if (o->link) return o->link->Send(wire::kShow, {}) ? OLE_OK : OLE_ERROR_COMM;
  return Launch(o, wVerb);
}

OLESTATUS OleUpdate(LPOLEOBJECT lpObject) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  Drain(o);
  if ((o = Live(lpObject)) == nullptr) return OLE_ERROR_OBJECT;
  if (o->op != Op::kNone) return OLE_BUSY;
  // Without a server nothing can have changed, so the data held is already up to date.
  if (!o->link) return OLE_OK;
  if (!o->link->Send(wire::kUpdate, {})) return OLE_ERROR_COMM;
  StartWait(o, Op::kUpdate);
  return OLE_WAIT_FOR_RELEASE;
}

OLESTATUS OleClose(LPOLEOBJECT lpObject) {
  OLEOBJECT* o = Live(lpObject);
  return o == nullptr ? OLE_ERROR_OBJECT : CloseServer(o, Op::kClose);
}

OLESTATUS OleRelease(LPOLEOBJECT lpObject) {
  OLEOBJECT* o = Live(lpObject);
  return o == nullptr ? OLE_ERROR_OBJECT : CloseServer(o, Op::kRelease);
}

OLESTATUS OleDelete(LPOLEOBJECT lpObject) { return OleRelease(lpObject); }

OLESTATUS OleQueryOpen(LPOLEOBJECT lpObject) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  Drain(o);
  if ((o = Live(lpObject)) == nullptr) return OLE_ERROR_OBJECT;
  return o->open ? OLE_OK : OLE_ERROR_NOT_OPEN;
}

OLESTATUS OleQueryReleaseStatus(LPOLEOBJECT lpObject) {
  OLEOBJECT* o = Live(lpObject);
  if (o == nullptr) return OLE_ERROR_OBJECT;
  // Taking the frames here lets a client that polls see its wait end even before the wake message
  // is dispatched. After a finished release the handle is dead, and the answer is
  // OLE_ERROR_OBJECT.
  Drain(o);
  if ((o = Live(lpObject)) == nullptr) return OLE_ERROR_OBJECT;
  return o->op != Op::kNone ? OLE_BUSY : OLE_OK;
}

OLESTATUS OleQueryReleaseError(LPOLEOBJECT lpObject) {
  OLEOBJECT* o = Live(lpObject);
  // OLE_OK until a first wait has ended. Waiting frames are not handled here, unlike in
  // OleQueryReleaseStatus.
  return o == nullptr ? OLE_ERROR_OBJECT : o->releaseError;
}

BOOL OleRegisterServer(LPCSTR lpszClass, LPCSTR lpszCommand) {
  if (!ValidName(lpszClass)) return FALSE;
  // Writes the entry that ServerCommand reads at each launch, so servers already running are not
  // affected.
  return WriteProfileString(kServerSection, lpszClass, lpszCommand);
}

namespace ole {

// Answers the limit that applied before, so that a caller can put it back.
DWORD SetServerTimeLimit(DWORD ms) { return g_timeLimit.exchange(ms); }

bool QueryClientDoc(LHCLIENTDOC hDoc, std::string* app, std::string* doc) {
  std::lock_guard lock(Reg().m);
  auto it = Reg().docNames.find(hDoc);
  if (it == Reg().docNames.end()) return false;
  // Either output may be null when the caller does not want it.
  if (app != nullptr) *app = it->second.first;
  if (doc != nullptr) *doc = it->second.second;
  return true;
}

std::size_t LiveObjects() {
  std::lock_guard lock(Reg().m);
  return Reg().objects.size();
}

}  // namespace ole
