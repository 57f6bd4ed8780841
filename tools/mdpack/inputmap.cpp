#include "tools/mdpack/inputmap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// The signals that end the program, after which the unfinished output is
// removed too.
constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// What the handlers read: the mapping set before it is made, and both only
// by the one thread that makes mappings and registers the file. Plain
// arrays, as a handler may call nothing that allocates. A handler may run
// on any thread, and an ending signal at any time: it removes the file only
// while `armed`, which is cleared before the name changes and set after.
struct Guard {
  std::uintptr_t from = 0;  // the mapping, [from, to)
  std::uintptr_t to = 0;
  std::array<char, 512> message{};
  std::size_t messageLength = 0;
  std::array<char, 4096> unfinished{};
  std::atomic<bool> armed{false};
  struct sigaction previous {};
  bool installed = false;
  bool endingInstalled = false;
};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
Guard guard;

void RemoveUnfinished() {
  if (guard.armed.load(std::memory_order_acquire)) static_cast<void>(::unlink(guard.unfinished.data()));
}

extern "C" void OnInputFault(int signal, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (at < guard.from || at >= guard.to) {
    // Not the input's: the fault it would have been without the guard.
    ::sigaction(signal, &guard.previous, nullptr);
    ::raise(signal);
    return;
  }
  RemoveUnfinished();
  static_cast<void>(::write(STDERR_FILENO, guard.message.data(), guard.messageLength));
  ::_exit(1);
}

// Removes the unfinished output, then lets the signal end the program as it
// would have (the signal is blocked in here, and comes again on return).
extern "C" void OnEndingSignal(int signal) {
  RemoveUnfinished();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// A signal that was ignored when the program started (as for a job started
// in the background or under nohup) stays ignored.
void InstallEnding() {
  if (guard.endingInstalled) return;
  guard.endingInstalled = true;
  for (const int signal : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    static_cast<void>(::sigaction(signal, &action, nullptr));
  }
}

void Install(const std::string& path, const BYTE* data, std::size_t size) {
  const std::string text = "mdpack: " + path + " shrank while it was read\n";
  guard.messageLength = std::min(text.size(), guard.message.size());
  std::memcpy(guard.message.data(), text.data(), guard.messageLength);
  guard.from = reinterpret_cast<std::uintptr_t>(data);
  guard.to = guard.from + size;
  if (guard.installed) return;
  struct sigaction action {};
  action.sa_sigaction = OnInputFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  guard.installed = ::sigaction(SIGBUS, &action, &guard.previous) == 0;
}

}  // namespace

std::optional<MdpackInput> MdpackInput::Map(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                       static_cast<std::uint64_t>(st.st_size) <= std::numeric_limits<DWORD>::max();
  if (!regular) {
    static_cast<void>(::close(fd));
    return std::nullopt;
  }
  static const BYTE kNothing = 0;
  if (st.st_size == 0) {
    static_cast<void>(::close(fd));
    return MdpackInput(&kNothing, 0, false);
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  static_cast<void>(::close(fd));  // the mapping keeps the file
  if (map == MAP_FAILED) return std::nullopt;
  Install(path, static_cast<const BYTE*>(map), size);
  return MdpackInput(static_cast<const BYTE*>(map), size, true);
}

void MdpackInput::Populate() const {
  if (mapped_) static_cast<void>(::madvise(const_cast<BYTE*>(data_), size_, MADV_POPULATE_READ));
}

MdpackInput::~MdpackInput() {
  if (!mapped_) return;
  guard.from = guard.to = 0;
  static_cast<void>(::munmap(const_cast<BYTE*>(data_), size_));
}

MdpackInput::MdpackInput(MdpackInput&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(std::exchange(other.mapped_, false)) {}

void MdpackUnfinishedOutput(const std::string& path) {
  guard.armed.store(false, std::memory_order_release);
  // A path too long to keep whole is kept as none: a cut one could name
  // another file.
  if (path.empty() || path.size() >= guard.unfinished.size()) return;
  InstallEnding();
  std::memcpy(guard.unfinished.data(), path.data(), path.size());
  guard.unfinished[path.size()] = '\0';
  guard.armed.store(true, std::memory_order_release);
}
