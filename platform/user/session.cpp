// The registry client: one connection per process, a reader thread that
// takes the registry's answers and the messages other programs post and
// send here, and the calls the window system makes.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/user/message.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/sessionlink.h"
#include "platform/kernel/task.h"
#include "platform/session/sessionwire.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

// Links this process to the session registry over a local socket, so that tasks, windows and
// messages reach across processes. Connection is made on first use; callers write frames from
// their own threads, while one reader thread dispatches what comes in. Calls match their answer by
// sequence number in calls_, guarded by mutex_, and sends wait in sends_, guarded by the system
// mutex. Incoming posts go to a queue, incoming sends to a task's inbox, and queries are answered
// on the reader thread. TaskLink and the Session functions build on this and fall back to empty
// results without a session.
extern char** environ;

namespace user::detail {

namespace {

using session::Frame;
using session::FrameType;

// How long a call waits for the registry, which answers at once unless it
// is gone.
constexpr auto kCallLimit = std::chrono::seconds(5);
constexpr std::uintptr_t kBroadcast = 0xFFFF;

#ifndef MD_SESSION_PROGRAM
#define MD_SESSION_PROGRAM "mdsession"
#endif

// fd_, part_ and reader_ are set before the reader thread starts, and fd_ and part_ do not change
// after that, so they can be read without mutex_. From then on reader_ belongs to ReadLoop alone.
class Connection {
 public:
  // The process's one connection, made on first use (never destroyed: the
  // reader thread may still run while the process exits).
  static Connection& Get() {
    static Connection* c = new Connection;
    return *c;
  }

  WORD Part() const { return part_; }
  bool Live() {
    std::lock_guard lock(mutex_);
    return fd_ >= 0 && !lost_;
  }

  // Writes a one-way frame; false when the registry is gone.
  bool Write(const Frame& f) {
    // Several threads write to the one socket; this mutex keeps each frame whole. It is separate
    // from mutex_, so a slow write does not stop the reader from storing answers.
    std::lock_guard lock(writeMutex_);
    if (fd_ < 0) return false;
    return session::WriteFrame(fd_, f);
  }

  // A request and its answer; nullopt when the registry is gone.
  std::optional<Frame> Call(Frame f) {
    std::unique_lock lock(mutex_);
    if (fd_ < 0 || lost_) return std::nullopt;
    f.seq = NextSeqLocked();
    const std::uint32_t seq = f.seq;
    // The empty entry has to exist before the frame goes out, since the reader drops an answer
    // whose number it cannot find.
    calls_[seq] = std::nullopt;
    lock.unlock();
    const bool written = Write(f);
    lock.lock();
    if (written) {
      cv_.wait_for(lock, kCallLimit, [&] { return lost_ || calls_[seq].has_value(); });
    }
    std::optional<Frame> answer = std::move(calls_[seq]);
    calls_.erase(seq);
    return answer;
  }

  // Starts a send: its answer completes request (under System::mutex).
  bool StartSend(const std::shared_ptr<SendRequest>& request, bool hasData) {
    std::uint32_t seq = 0;
    {
      std::lock_guard lock(mutex_);
      if (fd_ < 0 || lost_) return false;
      seq = NextSeqLocked();
    }
    {
      std::lock_guard lock(Sys().mutex);
      // Registered before the write, as the reply may be read before Write returns. The two
      // mutexes are taken one after the other, not nested.
      sends_[seq] = request;
    }
    Frame f{FrameType::kSend, seq,
            {HandleValue(request->hwnd), request->msg, static_cast<std::uint64_t>(request->wParam),
             static_cast<std::uint64_t>(request->lParam), hasData ? 1u : 0u},
            {}};
    if (hasData) f.texts.push_back(request->data);
    if (Write(f)) return true;
    std::lock_guard lock(Sys().mutex);
    sends_.erase(seq);
    return false;
  }

 private:
  // Leaves part_ at 0, which means no session, when MDSESSION is "none", when there is no session
  // folder or when connecting fails. An unset or empty MDSESSION selects MD_SESSION_PROGRAM.
  Connection() {
    const char* program = std::getenv("MDSESSION");
    if (program != nullptr && std::strcmp(program, "none") == 0) return;
    program_ = program != nullptr && *program != '\0' ? program : MD_SESSION_PROGRAM;
    folder_ = session::SessionFolder();
    if (folder_.empty()) return;
    // The registry may be ending as we come: start one and try again.
    for (int attempt = 0; attempt < 40 && fd_ < 0; ++attempt) {
      if (TryConnect()) break;
      // The registry is started on attempts 0, 10, 20 and 30, with 5 ms after each failed attempt,
      // so 40 of them spend about 200 ms in pauses. A start that fails ends the loop at once.
      if (attempt % 10 == 0 && !StartRegistry()) break;
      Pause();
    }
  }

  static void Pause() {
    const timespec ms5{0, 5'000'000};
    ::nanosleep(&ms5, nullptr);
  }

  bool StartRegistry() {
    pid_t pid = 0;
    std::string prog = program_;
    char* argv[] = {prog.data(), nullptr};
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // It returns once it listens.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Exchanges hellos while the socket is still private to this thread, and only then sets the part
  // and descriptor and starts the reader, which uses them from its first step. A failure before
  // that leaves fd_ at -1 for the next attempt.
  bool TryConnect() {
    const std::string path = session::SocketPath(folder_);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero: in an array of 108 bytes a path of 107
    // characters fits and one of 108 is refused.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return false;
    }
    // The hello is answered before anything else can arrive: read it here.
    Frame hello{FrameType::kHello, 0, {static_cast<std::uint64_t>(::getpid())}, {}};
    session::FrameReader reader;
    std::optional<Frame> answer;
    if (session::WriteFrame(fd, hello)) {
      std::uint8_t buf[256];
      bool bad = false;
      while (!answer && !bad) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reader.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
        answer = reader.Next(bad);
      }
    }
    const std::uint64_t part = answer && answer->type == FrameType::kHello ? answer->Int(0) : 0;
    // A part takes the upper 16 bits of a handle, where 0 stands for no part; 1 to 0xFFFE are
    // accepted here, and a missing or wrong answer counts as 0.
    if (part == 0 || part >= 0xFFFF) {
      ::close(fd);
      return false;
    }
    part_ = static_cast<WORD>(part);
    fd_ = fd;
    // The reader can hold bytes read past the hello; moving it hands them to ReadLoop.
    reader_ = std::move(reader);
    std::thread([this] { ReadLoop(); }).detach();
    return true;
  }

  std::uint32_t NextSeqLocked() {
    // Number 0 marks frames that are not answers to a call of ours, so it is skipped on wrap:
    // after 0xFFFFFFFF comes 1.
    if (++seq_ == 0) seq_ = 1;
    return seq_;
  }

  // Frames already buffered are dispatched before the next recv, which may block. Malformed data,
  // the end of the stream or an error other than EINTR ends the loop, and Lost then releases the
  // waiters.
  void ReadLoop() {
    std::uint8_t buf[4096];
    for (;;) {
      bool bad = false;
      while (std::optional<Frame> f = reader_.Next(bad)) Dispatch(*f);
      if (bad) break;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      reader_.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
    }
    Lost();
  }

  // The registry went: calls and sends waiting on it end with nothing.
  void Lost() {
    {
      std::lock_guard lock(mutex_);
      lost_ = true;
    }
    cv_.notify_all();
    std::lock_guard lock(Sys().mutex);
    // The wait in SessionSendCall has no time limit; completing the requests with 0 is what ends
    // it here.
    for (auto& [seq, request] : sends_) Complete(*request, 0);
    sends_.clear();
  }

  // Works like ReplyLocked but without its check for an earlier reply and without remoteReply,
  // since these requests were started here. The caller holds the system mutex, as the waiting task
  // tests replied under it.
  static void Complete(SendRequest& request, LRESULT result) {
    request.result = result;
    request.replied = true;
    if (request.sender) WakeLocked(*request.sender);
  }

  // Runs on the reader thread, so a handler must not use Call: it would wait for an answer that
  // only this thread can read.
  void Dispatch(const Frame& f) {
    switch (f.type) {
      case FrameType::kPost:
        if (f.seq == 0) {
          Delivered(f);
          return;
        }
        // A post with a number is the answer to our own SessionPostCall; the test below fails for
        // it too, and it ends up in calls_.
        [[fallthrough]];
      case FrameType::kPostTask:
        if (f.seq == 0) {
          DeliveredToTask(f);
          return;
        }
        [[fallthrough]];
      case FrameType::kHello:
      case FrameType::kAtom:
      case FrameType::kEnum:
      case FrameType::kSync:
      case FrameType::kTaskAdd:
      case FrameType::kTaskQuery:
      case FrameType::kFind: {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(f.seq);
        if (it != calls_.end()) it->second = f;
        cv_.notify_all();
        return;
      }
      case FrameType::kSend: Sent(f); return;
      case FrameType::kQuery: Queried(f); return;
      case FrameType::kReply: {
        {
          // A query's answer.
          std::lock_guard lock(mutex_);
          // Queries and sends draw their numbers from the same counter, so the table that holds
          // the number tells which of the two the reply is for.
          auto it = calls_.find(f.seq);
          if (it != calls_.end()) {
            it->second = f;
            cv_.notify_all();
            return;
          }
        }
        std::lock_guard lock(Sys().mutex);
        auto it = sends_.find(f.seq);
        if (it == sends_.end()) return;
        it->second->replyData = f.Text(0);
        Complete(*it->second, static_cast<LRESULT>(f.Int(0)));
        sends_.erase(it);
        return;
      }
      default: return;
    }
  }

  // A post from another program that does not reach the queue: one of
  // this program's own messages, whatever its lParam, or a declared
  // message whose pointer means nothing here without its data.
  static bool RefusedFromElsewhereLocked(UINT msg, LPARAM lParam) {
    // The wParam of 0 affects only the size, which is not used here. A message declared as text
    // passes with lParam 0 and is refused with lParam 5, while a plain integer message passes with
    // either.
    const Carry how = CarriageOfLocked(msg, 0).how;
    return how == Carry::kRefused || (lParam != 0 && how != Carry::kIntegers);
  }

  // A message another program posted to a task of ours (PostAppMessage).
  static void DeliveredToTask(const Frame& f) {
    const auto msg = static_cast<UINT>(f.Int(1));
    const auto lParam = static_cast<LPARAM>(f.Int(3));
    std::lock_guard lock(Sys().mutex);
    if (CarriesPointer(msg) || RefusedFromElsewhereLocked(msg, lParam)) return;
    const HTASK task = kernel::LocalTask(HandleFrom<HTASK>(static_cast<std::uintptr_t>(f.Int(0))));
    auto it = Sys().tasks.find(HandleValue(task));
    if (it == Sys().tasks.end() || !it->second->alive) return;
    TaskUser& t = *it->second;
    const MSG m{nullptr, msg, static_cast<WPARAM>(f.Int(2)), lParam,
                static_cast<DWORD>(kernel::CurrentMilliseconds()), t.cursorPos};
    if (!PostLocked(t, m)) {
      // refused as a local post would be: the queue is full
    }
  }

  // A message another program posted to a window of ours.
  static void Delivered(const Frame& f) {
    const auto hwnd = static_cast<std::uintptr_t>(f.Int(0));
    const auto msg = static_cast<UINT>(f.Int(1));
    if (CarriesPointer(msg)) return;
    // A text in the frame means the post carries bytes, which go to one window only: a broadcast
    // is dropped, and the message number decides between a block and a declared message.
    if (!f.texts.empty()) {
      std::lock_guard lock(Sys().mutex);
      Window* w = FindLocked(HandleFrom<HWND>(hwnd));
      if (w == nullptr || hwnd == kBroadcast || !w->task || !w->task->alive) return;
      const WPARAM wParam = static_cast<WPARAM>(f.Int(2));
      const bool posted = IsBlockMessageLocked(msg)
                              ? PostBlockLocked(*w, msg, wParam, f.texts.front(), static_cast<WORD>(f.Int(4)))
                              : PostCarriedLocked(*w, msg, wParam, f.texts.front());
      if (!posted) {
        // refused as a local post would be (the queue is full), or not
        // what this program declared for the number
      }
      return;
    }
    {
      std::lock_guard lock(Sys().mutex);
      if (RefusedFromElsewhereLocked(msg, static_cast<LPARAM>(f.Int(3)))) return;
    }
    auto make = [&](HWND h, TaskUser& t) {
      return MSG{h, msg, static_cast<WPARAM>(f.Int(2)), static_cast<LPARAM>(f.Int(3)),
                 static_cast<DWORD>(kernel::CurrentMilliseconds()), t.cursorPos};
    };
    std::lock_guard lock(Sys().mutex);
    if (hwnd == kBroadcast) {
      for (Window* w : Desktop()->children) {
        if (w->task) PostLocked(*w->task, make(w->hwnd, *w->task));
      }
      return;
    }
    Window* w = FindLocked(HandleFrom<HWND>(hwnd));
    if (w != nullptr && w->task && w->task->alive) PostLocked(*w->task, make(w->hwnd, *w->task));
  }

  // A message another program sends: handled by the window's task when it
  // next reads its queue (or waits on a send of its own).
  void Sent(const Frame& f) {
    const std::uint32_t seq = f.seq;
    auto request = std::make_shared<SendRequest>();
    request->hwnd = HandleFrom<HWND>(static_cast<std::uintptr_t>(f.Int(0)));
    request->msg = static_cast<UINT>(f.Int(1));
    request->wParam = static_cast<WPARAM>(f.Int(2));
    request->lParam = static_cast<LPARAM>(f.Int(3));
    request->remote = true;
    // A raw pointer, because the function is stored in the request itself: a shared_ptr would make
    // the request own itself, and it would not be freed.
    SendRequest* self = request.get();  // the reply is made while it lives
    request->remoteReply = [this, seq, self](LRESULT result) {
      Frame reply{FrameType::kReply, seq, {static_cast<std::uint64_t>(result)}, {}};
      if (!self->out.empty()) reply.texts.emplace_back(self->out.data(), ::strnlen(self->out.data(), self->out.size()));
      if (!Write(reply)) {
        // the registry is gone; the sender's wait ends with it
      }
    };
    std::lock_guard lock(Sys().mutex);
    Window* w = FindLocked(request->hwnd);
    // TakeData comes last, once a live target is known. On failure the reply of 0 goes out from
    // here, so the sender in the other process does not wait on.
    if (w == nullptr || !w->task || !w->task->alive || !TakeData(*request, f)) {
      request->replied = true;
      request->remoteReply(0);
      return;
    }
    w->task->inbox.push_back(request);
    WakeLocked(*w->task);
  }

  // Gives a request from another process the copy its lParam points to;
  // false when the message does not cross or its data is malformed.
  static bool TakeData(SendRequest& r, const Frame& f) {
    const Carriage carry = CarriageOfLocked(r.msg, r.wParam);
    const bool has = f.Int(4) != 0 && !f.texts.empty();
    switch (carry.how) {
      case Carry::kIntegers: return true;
      case Carry::kRefused: return false;
      case Carry::kText:
        r.data = has ? f.texts.front().substr(0, carry.size) : std::string();
        r.data = r.data.substr(0, ::strnlen(r.data.c_str(), r.data.size()));
        // Points into the request's own string, so the pointer holds as long as the request lives
        // and data is left unchanged.
        r.lParam = has ? reinterpret_cast<LPARAM>(r.data.c_str()) : 0;
        return true;
      case Carry::kStruct:
        // The size must match exactly: 12 bytes for a message declared here with 16 are refused,
        // so a handler that reads 16 does not run past the copy.
        if (!has || f.texts.front().size() != carry.size) return false;
        r.data = f.texts.front();
        r.lParam = reinterpret_cast<LPARAM>(r.data.data());
        return true;
      case Carry::kTextBack:
        // A request for 10 characters gets a zeroed buffer of 10. wParam is set to the size after
        // the cut to kMaxBlock, so the limit the handler sees matches the buffer.
        if (carry.size == 0) return false;
        r.out.assign(carry.size, '\0');
        r.wParam = carry.size;
        r.lParam = reinterpret_cast<LPARAM>(r.out.data());
        return true;
    }
    return false;
  }

  // A question about a window of ours, answered here at once.
  void Queried(const Frame& f) {
    // The window's task takes no part in this, so a task busy in a window procedure does not hold
    // up the answer.
    QueryAnswer a;
    {
      std::lock_guard lock(Sys().mutex);
      Window* w = FindLocked(HandleFrom<HWND>(static_cast<std::uintptr_t>(f.Int(0))));
      if (w != nullptr) AnswerQueryLocked(*w, static_cast<Query>(f.Int(1)), f.Int(2), a);
    }
    Frame reply{FrameType::kReply, f.seq, a.ints, {}};
    // An unknown window still gets a reply, with the single integer 0, so the asker does not sit
    // out its time limit.
    if (reply.ints.empty()) reply.ints.push_back(0);
    if (reply.ints.size() > session::kMaxInts) reply.ints.resize(session::kMaxInts);
    if (!a.text.empty()) reply.texts.push_back(a.text.substr(0, session::kMaxBlock));
    if (!Write(reply)) {
      // the registry is gone; the asker's wait ends with it
    }
  }

  std::string program_;
  std::string folder_;
  int fd_ = -1;
  WORD part_ = 0;
  session::FrameReader reader_;
  std::mutex writeMutex_;
  std::mutex mutex_;  // calls_, seq_, lost_
  std::condition_variable cv_;
  std::uint32_t seq_ = 0;
  bool lost_ = false;
  std::map<std::uint32_t, std::optional<Frame>> calls_;
  std::map<std::uint32_t, std::shared_ptr<SendRequest>> sends_;  // under System::mutex
};

// Connects on first use. The part stays set after the registry is lost, so a non-null result does
// not mean that the link still works; Call and StartSend report that.
Connection* Linked() {
  Connection& c = Connection::Get();
  return c.Part() != 0 ? &c : nullptr;
}

// The kernel's way to the other programs' tasks and modules.
class TaskLink final : public kernel::SessionLink {
 public:
  WORD Part() override { return Connection::Get().Part(); }

  void TaskRegistered(const kernel::SessionTask& t) override {
    Connection* c = Linked();
    if (c == nullptr) return;
    // The task's queue first (this runs in the task itself), so that what
    // another program posts to it as soon as it hears of it is kept.
    Me();
    if (!c->Call(Frame{FrameType::kTaskAdd,
                       0,
                       {HandleValue(t.task), HandleValue(t.parent), HandleValue(t.instance)},
                       {t.module.substr(0, session::kMaxModuleName), t.file.substr(0, session::kMaxModuleFile)}})) {
      // the registry is gone: the task stays this program's own
    }
  }

  void TaskEnded(HTASK task) override {
    if (Connection* c = Linked(); c && !c->Write(Frame{FrameType::kTaskRemove, 0, {HandleValue(task)}, {}})) {
    }
  }

  // The registry's order number is the cursor: if cursor 0 yields a task with order 7, the next
  // call asks for what follows 7. The cursor stays put when nothing is found.
  std::optional<kernel::SessionTask> NextTask(std::uint64_t& cursor) override {
    auto t = Ask(session::TaskQuery::kAfter, cursor, kernel::ProcessPart(), {});
    if (t) cursor = t->order;
    return t;
  }

  std::optional<kernel::SessionTask> FindTask(HTASK task) override {
    return Ask(session::TaskQuery::kTask, HandleValue(task), 0, {});
  }

  std::optional<kernel::SessionTask> FindProgram(std::string_view module, HINSTANCE instance) override {
    if (instance != nullptr) return Ask(session::TaskQuery::kInstance, HandleValue(instance), 0, {});
    return Ask(session::TaskQuery::kModule, 0, kernel::ProcessPart(), std::string(module));
  }

 private:
  static std::optional<kernel::SessionTask> Ask(session::TaskQuery how, std::uint64_t arg, WORD skip,
                                                std::string module) {
    Connection* c = Linked();
    if (c == nullptr || module.size() > session::kMaxModuleName) return std::nullopt;
    auto answer = c->Call(Frame{FrameType::kTaskQuery, 0, {static_cast<std::uint64_t>(how), arg, skip}, {module}});
    if (!answer || answer->Int(0) == 0) return std::nullopt;
    // What the registry says of another program is checked as any input.
    const std::uint64_t task = answer->Int(2), parent = answer->Int(3), instance = answer->Int(4);
    // Handles fit in 32 bits, with the part in the upper 16: 0x00030010 is accepted, 0x100030010
    // is refused. A task of 0 names no task.
    if (task > 0xFFFFFFFFu || parent > 0xFFFFFFFFu || instance > 0xFFFFFFFFu || task == 0) return std::nullopt;
    kernel::SessionTask t;
    t.task = HandleFrom<HTASK>(static_cast<std::uintptr_t>(task));
    t.parent = HandleFrom<HTASK>(static_cast<std::uintptr_t>(parent));
    t.instance = HandleFrom<HINSTANCE>(static_cast<std::uintptr_t>(instance));
    t.module = answer->Text(0).substr(0, session::kMaxModuleName);
    t.file = answer->Text(1).substr(0, session::kMaxModuleFile);
    t.order = answer->Int(1);
    return t;
  }
};

// Installed as the library loads, before any task handle is made (never
// destroyed: tasks may end during exit).
[[maybe_unused]] const bool kTaskLinkInstalled = [] {
  static TaskLink* link = new TaskLink;
  return kernel::InstallSessionLink(link) == nullptr;
}();

}  // namespace

WORD SessionPart() { return Connection::Get().Part(); }

// The upper 16 bits of a handle are its part: 0x00050012 has part 5. A broadcast handle of 0xFFFF
// has part 0 and so is not remote.
bool IsRemoteWindow(HWND hwnd) {
  const std::uintptr_t part = HandleValue(hwnd) >> 16;
  return part != 0 && part != ProcessPart() && SessionPart() != 0;
}

bool CarriesPointer(UINT msg) {
  switch (msg) {
    case WM_CREATE: case WM_NCCREATE: case WM_SETTEXT: case WM_GETTEXT: case WM_WININICHANGE:
    case WM_GETMINMAXINFO: case WM_DRAWITEM: case WM_MEASUREITEM: case WM_DELETEITEM:
    case WM_COMPAREITEM: case WM_WINDOWPOSCHANGING: case WM_WINDOWPOSCHANGED: case WM_NCCALCSIZE:
    case WM_MDICREATE:
      return true;
    default: return false;
  }
}

// Order decides: the fixed text messages come first, then data declarations, then the local list,
// then the pointer list. A message that is both declared with data and listed as local therefore
// crosses. WM_GETTEXT with wParam 10 gives size 10; larger values are cut to kMaxBlock.
Carriage CarriageOfLocked(UINT msg, WPARAM wParam) {
  switch (msg) {
    case WM_SETTEXT:
    case WM_WININICHANGE: return {Carry::kText, session::kMaxBlock};
    case WM_GETTEXT: return {Carry::kTextBack, std::min<std::size_t>(wParam, session::kMaxBlock)};
    default: break;
  }
  for (const System::DataMessage& d : Sys().dataMessages) {
    if (d.msg == msg) return {d.text ? Carry::kText : Carry::kStruct, d.size};
  }
  if (std::find(Sys().localMessages.begin(), Sys().localMessages.end(), msg) != Sys().localMessages.end())
    return {Carry::kRefused, 0};
  return {CarriesPointer(msg) ? Carry::kRefused : Carry::kIntegers, 0};
}

// answered says only that a reply came; an owner that does not know the window sends the integer
// 0, which looks like any other answer of 0.
QueryAnswer SessionQueryCall(HWND hwnd, Query what, std::uint64_t arg) {
  QueryAnswer a;
  Connection* c = Linked();
  if (c == nullptr) return a;
  auto answer = c->Call(Frame{FrameType::kQuery, 0, {HandleValue(hwnd), static_cast<std::uint64_t>(what), arg}, {}});
  if (!answer) return a;
  a.answered = true;
  a.ints = answer->ints;
  a.text = answer->Text(0);
  return a;
}

void SessionWindowAddedLocked(HWND hwnd, const std::string& cls) {
  if (Connection* c = Linked(); c && !c->Write(Frame{FrameType::kWindowAdd, 0, {HandleValue(hwnd)}, {cls, ""}})) {
    // the registry is gone: the window stays this process's own
  }
}

void SessionWindowRemovedLocked(HWND hwnd) {
  if (Connection* c = Linked(); c && !c->Write(Frame{FrameType::kWindowRemove, 0, {HandleValue(hwnd)}, {}})) {
  }
}

void SessionWindowTextLocked(HWND hwnd, const std::string& title) {
  if (Connection* c = Linked(); c && !c->Write(Frame{FrameType::kWindowText, 0, {HandleValue(hwnd)}, {title}})) {
  }
}

void SessionSync() {
  if (Connection* c = Linked()) static_cast<void>(c->Call(Frame{FrameType::kSync, 0, {}, {}}));
}

std::optional<UINT> SessionAtomCall(std::string_view name) {
  Connection* c = Linked();
  if (c == nullptr) return std::nullopt;
  auto answer = c->Call(Frame{FrameType::kAtom, 0, {}, {std::string(name)}});
  if (!answer) return std::nullopt;
  return static_cast<UINT>(answer->Int(0));
}

HWND SessionFindCall(const char* cls, const char* title) {
  Connection* c = Linked();
  if (c == nullptr) return nullptr;
  // The two flags tell NULL from an empty string, as both travel as empty text.
  auto answer = c->Call(Frame{FrameType::kFind,
                              0,
                              {cls != nullptr ? 1u : 0u, title != nullptr ? 1u : 0u, ProcessPart()},
                              {cls != nullptr ? cls : "", title != nullptr ? title : ""}});
  return answer ? HandleFrom<HWND>(static_cast<std::uintptr_t>(answer->Int(0))) : nullptr;
}

BOOL SessionPostCall(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Connection* c = Linked();
  if (c == nullptr || CarriesPointer(msg)) return FALSE;
  Carriage carry;
  {
    // The lock ends before Call: the reader may need this mutex for other frames before it reaches
    // our answer.
    std::lock_guard lock(Sys().mutex);
    carry = CarriageOfLocked(msg, wParam);
  }
  Frame f{FrameType::kPost,
          0,
          {HandleValue(hwnd), msg, static_cast<std::uint64_t>(wParam), static_cast<std::uint64_t>(lParam)},
          {}};
  if (lParam != 0 && (carry.how == Carry::kText || carry.how == Carry::kStruct)) {
    // A declared message posts a copy of what its lParam points to; one
    // window only, as a block goes.
    if (hwnd == HandleFrom<HWND>(kBroadcast)) return FALSE;
    const char* p = reinterpret_cast<const char*>(lParam);
    f.texts.emplace_back(p, carry.how == Carry::kText ? ::strnlen(p, carry.size) : carry.size);
    f.ints[3] = 0;
  } else if (carry.how == Carry::kStruct) {
    return FALSE;  // a structure needs its bytes
  }
  auto answer = c->Call(std::move(f));
  return answer && answer->Int(0) != 0 ? TRUE : FALSE;
}

BOOL SessionPostTaskCall(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam) {
  Connection* c = Linked();
  if (c == nullptr || CarriesPointer(msg)) return FALSE;
  {
    std::lock_guard lock(Sys().mutex);
    if (lParam != 0 && CarriageOfLocked(msg, wParam).how != Carry::kIntegers) return FALSE;
  }
  auto answer = c->Call(Frame{FrameType::kPostTask,
                              0,
                              {HandleValue(task), msg, static_cast<std::uint64_t>(wParam),
                               static_cast<std::uint64_t>(lParam)},
                              {}});
  return answer && answer->Int(0) != 0 ? TRUE : FALSE;
}

BOOL SessionPostBlockCall(HWND hwnd, UINT msg, WPARAM wParam, std::string_view block) {
  Connection* c = Linked();
  if (c == nullptr || block.size() > session::kMaxBlock) return FALSE;
  auto answer = c->Call(Frame{FrameType::kPost,
                              0,
                              {HandleValue(hwnd), msg, static_cast<std::uint64_t>(wParam), 0},
                              {std::string(block)}});
  return answer && answer->Int(0) != 0 ? TRUE : FALSE;
}

std::vector<HWND> SessionEnumCall(const std::string& cls) {
  std::vector<HWND> found;
  Connection* c = Linked();
  if (c == nullptr) return found;
  std::uint64_t after = 0;
  for (;;) {
    auto answer = c->Call(Frame{FrameType::kEnum, 0, {ProcessPart(), after}, {cls}});
    if (!answer || answer->ints.empty()) return found;
    for (std::size_t i = 1; i < answer->ints.size(); ++i) {
      found.push_back(HandleFrom<HWND>(static_cast<std::uintptr_t>(answer->ints[i])));
    }
    // Integer 0 of the answer is the next cursor and the rest are handles. A full batch leads to
    // another request, a short one is the last. A cursor that does not advance also ends the loop,
    // which could otherwise repeat for ever. If a later call fails, what was found so far is
    // returned.
    if (answer->ints.size() - 1 < session::kEnumBatch || answer->Int(0) <= after) return found;
    after = answer->Int(0);
  }
}

LRESULT SessionSendCall(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Connection* c = Linked();
  if (c == nullptr) return 0;
  auto me = MePtr();
  Carriage carry;
  {
    std::lock_guard lock(Sys().mutex);
    carry = CarriageOfLocked(msg, wParam);
  }
  if (carry.how == Carry::kRefused) return 0;
  auto request = std::make_shared<SendRequest>();
  request->hwnd = hwnd;
  request->msg = msg;
  request->wParam = wParam;
  request->lParam = lParam;
  request->sender = me;
  const bool hasData = lParam != 0 && (carry.how == Carry::kText || carry.how == Carry::kStruct);
  if (hasData) {
    const char* p = reinterpret_cast<const char*>(lParam);
    // A text is copied up to its terminator or carry.size, whichever comes first. A structure is
    // copied at its declared size, so lParam must point to at least that many bytes.
    request->data.assign(p, carry.how == Carry::kText ? ::strnlen(p, carry.size) : carry.size);
  }
  if (carry.how == Carry::kStruct && !hasData) return 0;
  if (!c->StartSend(request, hasData)) return 0;
  std::unique_lock lock(Sys().mutex);
  // The wait ends with the reply or with Lost. Serving the inbox meanwhile lets two programs send
  // to each other without both stopping. DeliverOneSent drops the lock while it runs, so replied
  // is tested again after it.
  while (!request->replied) {
    if (DeliverOneSent(*me, lock)) continue;
    me->wake.wait(lock);
  }
  if (carry.how == Carry::kTextBack) {
    // The answer's text, cut to the caller's buffer.
    if (lParam == 0 || wParam == 0) return 0;
    char* buffer = reinterpret_cast<char*>(lParam);
    // One place is kept for the terminator: with wParam 5 and an answer of 8 characters, n is 4,
    // the buffer gets 4 characters and a zero, and a result of 8 becomes 4.
    const std::size_t n = std::min<std::size_t>(request->replyData.size(), wParam - 1);
    std::memcpy(buffer, request->replyData.data(), n);
    buffer[n] = '\0';
    return std::min<LRESULT>(request->result, static_cast<LRESULT>(n));
  }
  return request->result;
}



}  // namespace user::detail

using namespace user::detail;

// A new declaration replaces the old one for the number, text or structure, so the table holds one
// entry for each message.
void user::DeclareTextMessage(UINT msg, std::size_t size) {
  std::lock_guard lock(Sys().mutex);
  std::erase_if(Sys().dataMessages, [&](const System::DataMessage& d) { return d.msg == msg; });
  Sys().dataMessages.push_back(System::DataMessage{msg, true, std::min(size, session::kMaxBlock)});
}

// Erased first, so repeated calls leave one entry. With local false the message comes off the
// list, and the other rules of CarriageOfLocked decide how it crosses.
void user::DeclarePointerMessage(UINT msg, bool local) {
  std::lock_guard lock(Sys().mutex);
  std::erase(Sys().localMessages, msg);
  if (local) Sys().localMessages.push_back(msg);
}

// TakeData compares a sent structure with the receiver's own declaration, so both programs must
// declare the same size for the message.
void user::DeclareStructMessage(UINT msg, std::size_t size) {
  std::lock_guard lock(Sys().mutex);
  std::erase_if(Sys().dataMessages, [&](const System::DataMessage& d) { return d.msg == msg; });
  Sys().dataMessages.push_back(System::DataMessage{msg, false, std::min(size, session::kMaxBlock)});
}
