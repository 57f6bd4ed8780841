// WinExec: a program of the suite started as a process of its own, and the
// started program's side of it.
//
// The caller hands the child a pipe (at descriptor kExecFd) and names
// itself in the environment (MD_EXEC_PPID, its process id, so that a
// grandchild that inherits the variables takes them for nothing);
// the child writes its instance there once its first task registered its
// program, and WinExec returns that.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/exec_impl.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kExecFd = 3;
// How long WinExec waits for the program to register: it does so at its
// start, so this bounds only a program that hangs before it.
constexpr int kRegisterLimitMs = 10'000;
constexpr std::size_t kMaxCommandLine = 4096;

constexpr UINT kNotFound = 2;
constexpr UINT kNoPath = 3;
constexpr UINT kNoMemory = 8;
constexpr UINT kBadFormat = 11;
constexpr UINT kDidNotRun = 0;

constexpr const char* kEnvFd = "MD_EXEC_FD";
constexpr const char* kEnvCaller = "MD_EXEC_PPID";
constexpr const char* kEnvParent = "MD_EXEC_PARENT";
constexpr const char* kEnvFile = "MD_EXEC_FILE";
constexpr const char* kEnvShow = "MD_EXEC_SHOW";

std::optional<std::uint64_t> Number(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::uint64_t v = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(kernel::AnsiLowerChar(static_cast<BYTE>(c)));
  return s;
}

struct Found {
  std::string path;    // the file to run (UTF-8)
  std::string shown;   // the program's file as the DOS side names it
};

struct Search {
  std::optional<Found> found;
  UINT error = kNotFound;
};

std::vector<std::string> ProgramFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("MD_PROGPATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      const auto cut = rest.find(':');
      if (cut != 0) folders.emplace_back(rest.substr(0, cut));
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
  }
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) folders.push_back(exe.parent_path().string());
  folders.push_back(kernel::WindowsFolder());
  return folders;
}

// The entry of a folder named candidate without regard to case.
std::optional<std::string> Entry(const std::string& folder, const std::string& candidate) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!kernel::SameNameNoCase(kernel::Utf8ToAnsi(it->path().filename().string()), candidate)) continue;
    if (it->is_regular_file(ec)) return it->path().string();
  }
  return std::nullopt;
}

std::string ShownName(const std::string& folder, const std::string& dosName) {
  const auto drivePath = kernel::DrivePathOf(folder);
  if (drivePath) return *drivePath + (drivePath->ends_with('\\') ? "" : "\\") + dosName;
  return kernel::Utf8ToAnsi(folder) + "/" + dosName;
}

// "C:\TEMP\STPMAIN.EXE" or "MDDATA": the executable to run.
Search FindProgram(std::string_view token) {
  Search s;
  const auto cut = token.find_last_of("/\\:");
  const std::string_view folder = cut == std::string_view::npos ? std::string_view() : token.substr(0, cut + 1);
  std::string file(cut == std::string_view::npos ? token : token.substr(cut + 1));
  if (file.empty() || file == "." || file == "..") return s;
  const auto dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : Upper(file.substr(dot));
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  if (stem.empty()) return s;
  // A DOS program without an extension is its .EXE.
  const std::string dosName = Upper(ext.empty() ? file + ".EXE" : file);
  std::vector<std::string> folders;
  if (folder.empty()) {
    folders = ProgramFolders();
  } else {
    auto resolved = kernel::ResolvePath(folder);
    std::error_code ec;
    if (!resolved || !fs::is_directory(*resolved, ec)) {
      s.error = kNoPath;
      return s;
    }
    folders.push_back(*resolved);
  }
  std::vector<std::string> candidates;
  if (ext.empty() || ext == ".EXE" || ext == ".COM") candidates.push_back(Lower(stem));
  candidates.push_back(file);
  for (const std::string& f : folders) {
    for (const std::string& candidate : candidates) {
      auto path = Entry(f, candidate);
      if (!path) continue;
      if (::access(path->c_str(), X_OK) != 0) {
        s.error = kBadFormat;  // there, but nothing that runs
        continue;
      }
      s.found = Found{*path, ShownName(f, dosName)};
      return s;
    }
  }
  return s;
}

std::vector<std::string> ChildEnvironment(const Found& program, UINT nCmdShow) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("MD_EXEC_")) continue;
    env.emplace_back(entry);
  }
  env.push_back(std::string(kEnvFd) + "=" + std::to_string(kExecFd));
  env.push_back(std::string(kEnvCaller) + "=" + std::to_string(::getpid()));
  env.push_back(std::string(kEnvParent) + "=" + std::to_string(HandleValue(GetCurrentTask())));
  env.push_back(std::string(kEnvFile) + "=" + program.shown);
  env.push_back(std::string(kEnvShow) + "=" + std::to_string(nCmdShow));
  return env;
}

UINT SpawnError(int error) {
  switch (error) {
    case ENOENT: return kNotFound;
    case ENOTDIR: return kNoPath;
    case EACCES:
    case ENOEXEC:
    case ELIBBAD: return kBadFormat;
    case ENOMEM:
    case EAGAIN: return kNoMemory;
    default: return kDidNotRun;
  }
}

// The instance the child writes, read within the limit; 0 when it ended,
// wrote something else or did not answer in time.
UINT AwaitInstance(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRegisterLimitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return kDidNotRun;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kDidNotRun;
    char buf[32];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return kDidNotRun;
    text.append(buf, static_cast<std::size_t>(got));
    if (text.size() > 24) return kDidNotRun;
    const auto end = text.find('\n');
    if (end == std::string::npos) continue;
    const auto v = Number(text.substr(0, end).c_str());
    return v && *v >= HINSTANCE_ERROR && *v <= 0xFFFFFFFFu ? static_cast<UINT>(*v) : kDidNotRun;
  }
}

// Spawns and waits for the program's word; the process is reaped when it ends.
UINT Run(const Found& program, const std::vector<std::string>& words, UINT nCmdShow) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return kNoMemory;
  // The write end must not already sit where the child expects it.
  if (fds[1] == kExecFd) {
    const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kExecFd + 1);
    ::close(fds[1]);
    if (moved < 0) {
      ::close(fds[0]);
      return kNoMemory;
    }
    fds[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kExecFd);
  // The program starts in the caller's current folder, which is the
  // task's own once it changed it, not the process's.
  const std::string folder = kernel::CurrentHostFolder();
  if (posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    ::close(fds[1]);
    return kNoMemory;
  }
  std::vector<std::string> argStore{program.path};
  argStore.insert(argStore.end(), words.begin() + 1, words.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = ChildEnvironment(program, nCmdShow);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return SpawnError(spawned);
  }
  const UINT result = AwaitInstance(fds[0]);
  ::close(fds[0]);
  // The program lives on by itself; its exit status is collected here.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return result;
}

kernel::detail::ExecOriginInfo ReadOrigin() {
  kernel::detail::ExecOriginInfo origin;
  const auto caller = Number(std::getenv(kEnvCaller));
  if (!caller || *caller != static_cast<std::uint64_t>(::getppid())) return origin;
  const auto fd = Number(std::getenv(kEnvFd));
  struct stat st {};
  if (fd && *fd <= 1024 && ::fstat(static_cast<int>(*fd), &st) == 0 && S_ISFIFO(st.st_mode)) {
    origin.fd = static_cast<int>(*fd);
    // Not for the programs this one starts.
    if (::fcntl(origin.fd, F_SETFD, FD_CLOEXEC) != 0) origin.fd = -1;
  }
  if (const auto parent = Number(std::getenv(kEnvParent)); parent && *parent <= 0xFFFFFFFFu) {
    origin.parent = HandleFrom<HTASK>(static_cast<std::uintptr_t>(*parent));
  }
  if (const char* file = std::getenv(kEnvFile); file != nullptr && std::strlen(file) < 260) origin.file = file;
  if (const auto show = Number(std::getenv(kEnvShow)); show && *show <= 11) origin.show = static_cast<UINT>(*show);
  return origin;
}

}  // namespace

namespace kernel::detail {

const ExecOriginInfo& ExecOrigin() {
  static const ExecOriginInfo origin = ReadOrigin();
  return origin;
}

void TellExecCaller(HINSTANCE fullInstance) {
  static std::atomic<bool> told{false};
  const ExecOriginInfo& origin = ExecOrigin();
  if (origin.fd < 0 || told.exchange(true)) return;
  const std::string text = std::to_string(HandleValue(fullInstance)) + "\n";
  if (::write(origin.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // the caller is gone or gave up waiting; the program runs all the same
  }
  ::close(origin.fd);
}

}  // namespace kernel::detail

namespace {
// Read as the library loads, so that the caller's pipe is closed on exec
// before this program starts any other (the session registry among them).
[[maybe_unused]] const bool kOriginRead = (kernel::detail::ExecOrigin(), true);
}  // namespace

namespace kernel {

std::optional<UINT> ExecShowCommand() { return detail::ExecOrigin().show; }

}  // namespace kernel

UINT WinExec(LPCSTR lpCmdLine, UINT nCmdShow) {
  if (lpCmdLine == nullptr) return kNotFound;
  const std::string_view line(lpCmdLine, ::strnlen(lpCmdLine, kMaxCommandLine + 1));
  if (line.size() > kMaxCommandLine) return kNotFound;
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return kNotFound;
  const Search s = FindProgram(words.front());
  if (!s.found) return s.error;
  return Run(*s.found, words, nCmdShow);
}
