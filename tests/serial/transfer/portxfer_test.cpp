// The portxfer command on a terminal it is given: one that is no terminal
// is refused, and one whose other side goes away ends the run with an
// error instead of waiting for good.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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
  // With withOutput, standard output comes through the same pipe as errors.
  explicit Portxfer(const std::vector<std::string>& args, bool withOutput = false) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    err_ = pipeFds[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (withOutput) {
      posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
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

  // Processor time used so far (user and system), from /proc; negative
  // when it cannot be read.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');  // the name may hold spaces
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;  // state .. cmajflt
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // The first line it writes (without the newline), waiting up to limit.
  std::string FirstLine(std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    char ch = 0;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (read(err_, &ch, 1) != 1 || ch == '\n') break;
      line += ch;
    }
    return line;
  }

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

// XMODEM's CRC-16 (polynomial 0x1021, start 0).
unsigned Crc16(const unsigned char* p, std::size_t n) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<unsigned>(p[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return crc;
}

// On a terminal pair it made itself: a peer that names a file and goes
// away ends the receive at once as a hang-up, and the empty file it was
// to fill does not stay.
TEST(Portxfer, AReceiveOnItsOwnTerminalEndsWhenThePeerGoes) {
  const auto dir = std::filesystem::temp_directory_path() / ("mdportxfer_own_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Portxfer p({"recv", "-p", "ymodem", dir.string()}, true);
  ASSERT_TRUE(p.Started());
  const std::string slave = p.FirstLine(std::chrono::seconds(20));
  ASSERT_FALSE(slave.empty());
  const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << slave;
  // The receiver's first 'C', then block 0 naming the file.
  char c = 0;
  pollfd w{fd, POLLIN, 0};
  EXPECT_GT(poll(&w, 1, 20'000), 0);
  EXPECT_EQ(read(fd, &c, 1), 1);
  unsigned char block[3 + 128 + 2] = {0x01, 0x00, 0xFF};
  std::memcpy(block + 3, "a.bin\0" "100", 9);
  const unsigned crc = Crc16(block + 3, 128);
  block[131] = static_cast<unsigned char>(crc >> 8);
  block[132] = static_cast<unsigned char>(crc);
  EXPECT_EQ(write(fd, block, sizeof block), static_cast<ssize_t>(sizeof block));
  EXPECT_GT(poll(&w, 1, 20'000), 0);  // its answer: the file is open
  close(fd);
  const Exit r = p.Wait(std::chrono::seconds(60));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("hung up"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// A send whose pattern names no file ends the batch cleanly for the peer,
// but the run fails and says why.
TEST(Portxfer, ASendOfAPatternThatMatchesNothingFails) {
  const mdtest::TempDir dir("mdportxfer");
  TestPtyPair pair(0);
  ASSERT_TRUE(pair.Ok());
  termios raw{};  // no echo of our 'C' before the program sets the line up
  ASSERT_EQ(tcgetattr(pair.master(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pair.master(), TCSANOW, &raw), 0);
  Portxfer p({"send", "-p", "ymodem", "--pty", pair.slave(), (dir / "NONE*.TXT").string()});
  ASSERT_TRUE(p.Started());
  const char c = 'C';
  EXPECT_EQ(write(pair.master(), &c, 1), 1);
  // Block 0 with an empty name: the end of the batch.
  unsigned char head[4];
  std::size_t got = 0;
  pollfd w{pair.master(), POLLIN, 0};
  while (got < sizeof head && poll(&w, 1, 20'000) > 0) {
    const ssize_t n = read(pair.master(), head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(got, sizeof head);
  EXPECT_TRUE(head[0] == 0x01 || head[0] == 0x02) << int(head[0]);
  EXPECT_EQ(head[1], 0);
  EXPECT_EQ(head[3], 0);
  const char ack = 0x06;
  EXPECT_EQ(write(pair.master(), &ack, 1), 1);
  const Exit r = p.Wait(std::chrono::seconds(60));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("no file matches"), std::string::npos) << r.err;
}

// --line: the port keeps a real line's pace. At 300 bit/s the first
// ZRQINIT (about 20 characters) takes over half a second to arrive, where
// the free-running port hands it over at once. A rate the port cannot keep
// is refused.
TEST(Portxfer, OnALineThePortKeepsItsPace) {
  const mdtest::TempDir dir("mdportxfer");
  for (const char* bad : {"100000", "9601", "115201", "fast", ""}) {
    Portxfer p({"send", "-p", "zmodem", "--line", bad, "--new-pty", (dir / "A.BIN").string()});
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(std::chrono::seconds(20)).status, 2) << bad;
  }
  {
    std::ofstream(dir / "A.BIN") << "line";
  }
  TestPtyPair pair(0);
  ASSERT_TRUE(pair.Ok());
  termios raw{};
  ASSERT_EQ(tcgetattr(pair.master(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pair.master(), TCSANOW, &raw), 0);
  const auto start = std::chrono::steady_clock::now();
  Portxfer p({"send", "-p", "zmodem", "--line", "300", "--pty", pair.slave(), (dir / "A.BIN").string()});
  ASSERT_TRUE(p.Started());
  std::string got;
  std::chrono::steady_clock::time_point last{};
  pollfd w{pair.master(), POLLIN, 0};
  while (got.find('\x8A') == std::string::npos && poll(&w, 1, 20'000) > 0) {
    char buf[64];
    const ssize_t n = read(pair.master(), buf, sizeof buf);
    if (n <= 0) break;
    last = std::chrono::steady_clock::now();
    got.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_NE(got.find("**\x18" "B00"), std::string::npos) << got;
  EXPECT_GE(got.size(), 19u);
  // 19 characters at 30 a second: 630 ms (the terminal gets them in
  // blocks, so the last is what shows the pace).
  EXPECT_GE(last - start, std::chrono::milliseconds(500));
  // Keeping the pace is waiting, not looking at the clock without a break:
  // a process that holds a processor throughout slows every other one on
  // a busy machine, and its own answers with them.
  const double cpu = p.CpuSeconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(cpu, 0);
  EXPECT_LT(cpu, 0.5 * wall) << cpu << " s of processor in " << wall << " s";
}

}  // namespace
