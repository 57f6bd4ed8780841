// Pseudo-terminals in tests: a pair made by the test, as another program
// would make one, and the slave side of one opened as a program at the far
// end opens it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

// The test holds the master, and the slave's path goes to the code under
// test.
class TestPtyPair {
 public:
  explicit TestPtyPair(int flags = O_NONBLOCK) : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | flags)) {
    char name[128];
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 && ptsname_r(master_, name, sizeof name) == 0) {
      slave_ = name;
    }
  }
  ~TestPtyPair() { CloseMaster(); }
  TestPtyPair(const TestPtyPair&) = delete;
  TestPtyPair& operator=(const TestPtyPair&) = delete;

  bool Ok() const { return !slave_.empty(); }
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  // Hangs the slave side up.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_;
  std::string slave_;
};

// A terminal's slave side, not as the controlling terminal, without
// blocking, and raw: bytes, not lines.
class RawTerminal {
 public:
  explicit RawTerminal(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios t{};
    raw_ = fd_ >= 0 && tcgetattr(fd_, &t) == 0;
    if (raw_) {
      cfmakeraw(&t);
      raw_ = tcsetattr(fd_, TCSANOW, &t) == 0;
    }
  }
  ~RawTerminal() {
    if (fd_ >= 0) close(fd_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool Ok() const { return raw_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool raw_ = false;
};
