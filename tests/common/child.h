// A program the test runs as a child process: its standard output is read
// line by line, with every wait bounded by a deadline (no sleeping).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace mdtest {

class Child {
 public:
  using Clock = std::chrono::steady_clock;

  // Runs program with args; env entries ("NAME=value") come first.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(env);
    for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::vector<std::string>& Lines() const { return lines_; }

  // Reads until a line satisfies pred (true) or the deadline or the end of
  // the output (false).
  bool WaitFor(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit) {
    std::size_t seen = 0;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (; seen < lines_.size(); ++seen) {
        if (pred(lines_[seen])) return true;
      }
      if (eof_ || !ReadSome(deadline)) return false;
    }
  }
  bool WaitForLine(const std::string& line, std::chrono::milliseconds limit) {
    return WaitFor([&](const std::string& l) { return l == line; }, limit);
  }

  // Reads the rest of the output and the exit status (-1 after the limit,
  // when the child is killed).
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!eof_ && ReadSome(deadline)) {
    }
    if (!eof_) return -1;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  bool ReadSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
      eof_ = true;
      if (!partial_.empty()) lines_.push_back(std::move(partial_));
      return true;
    }
    partial_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  bool exited_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
};

// Runs work(0) .. work(n - 1) at once, each in a process forked from this
// one, and waits for them all: true when every one returned true. A child
// leaves by _exit, so none of the test machinery it inherited runs in it.
inline bool EachInItsOwnProcess(int n, const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work(i) ? 0 : 1);
    if (pid < 0) {
      ok = false;
      break;
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    const bool exited = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ok = exited && ok;
  }
  return ok;
}

}  // namespace mdtest
