// A pseudo-terminal pair made by a test, as another program would make one:
// the test holds the master, and the slave's path goes to the code under
// test.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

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
