// The portxfer command on a terminal it is given: one that is no terminal
// is refused, and one whose other side goes away ends the run with an
// error instead of waiting for good.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/pty.h"
#include "tests/common/tempdir.h"

namespace {

struct Exit {
  int status = -1;  // exit status; -1 when it had to be killed
  std::string err;
};

class Portxfer {
 public:
  explicit Portxfer(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    err_ = pipeFds[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 2);
    std::vector<char*> argv{const_cast<char*>(MD_PORTXFER)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, MD_PORTXFER, &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    close(pipeFds[1]);
  }
  ~Portxfer() {
    if (pid_ > 0) Wait(std::chrono::seconds(0));
    if (err_ >= 0) close(err_);
  }

  bool Started() const { return pid_ > 0; }

  // Waits up to limit for the exit, then kills it.
  Exit Wait(std::chrono::milliseconds limit) {
    Exit r;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[256];
        const ssize_t n = read(err_, buf, sizeof buf);
        if (n > 0) r.err.append(buf, static_cast<std::size_t>(n));
      }
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
    }
    for (char buf[256]; ;) {
      const ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      r.err.append(buf, static_cast<std::size_t>(n));
    }
    pid_ = 0;
    return r;
  }

 private:
  pid_t pid_ = 0;
  int err_ = -1;
};

TEST(Portxfer, RefusesAPathThatIsNoTerminal) {
  Portxfer p({"recv", "-p", "zmodem", "--pty", "/dev/null", "/tmp"});
  ASSERT_TRUE(p.Started());
  const Exit r = p.Wait(std::chrono::seconds(20));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/dev/null"), std::string::npos) << r.err;
}

// Both directions: the far side answers nothing and then closes its side.
TEST(Portxfer, EndsWithAnErrorWhenTheTerminalIsHungUp) {
  const mdtest::TempDir dir("mdportxfer");
  const std::string file = (dir / "one.txt").string();
  std::ofstream(file) << "one\n";
  for (const char* mode : {"send", "recv"}) {
    SCOPED_TRACE(mode);
    TestPtyPair pair(0);
    ASSERT_TRUE(pair.Ok());
    Portxfer p({mode, "-p", "zmodem", "--pty", pair.slave(), std::string(mode) == "send" ? file : dir.path().string()});
    ASSERT_TRUE(p.Started());
    // The first header shows the line is up; then the far side goes.
    char buf[64];
    pollfd w{pair.master(), POLLIN, 0};
    EXPECT_GT(poll(&w, 1, 20'000), 0);
    EXPECT_GT(read(pair.master(), buf, sizeof buf), 0);
    pair.CloseMaster();
    const Exit r = p.Wait(std::chrono::seconds(60));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("hung up"), std::string::npos) << r.err;
  }
}

}  // namespace
