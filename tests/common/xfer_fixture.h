// The simulated PC under the file transfer tests: ports opened through
// PORTDRV's exports with rings in the test's memory, transfer contexts for
// PORTXF's exports, a folder with "out" and "in" for the files, and a real
// program (lrzsz) run on a terminal at the far end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"
#include "serial/transfer/portxf.h"
#include "tests/common/bytes.h"
#include "tests/common/tempdir.h"

namespace xftest {

using mdtest::Pattern;
using mdtest::ReadFile;
using mdtest::SameFile;
using mdtest::WriteFile;

inline constexpr WORD kCom1 = 0x3F8;
inline constexpr WORD kCom2 = 0x2F8;

// A child program with its stdin and stdout on a terminal, in a process
// group of its own, bounded by a timeout of its own (seconds of real time).
class Peer {
 public:
  Peer(const std::string& tty, const std::vector<std::string>& argv, const std::filesystem::path& cwd,
       int limitSeconds = 60);
  ~Peer();  // kills what still runs
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Waits for the end; the exit status (-1 when killed or not started).
  int Wait();
  // True once the program has ended (Wait then returns at once).
  bool Ended();
  void Kill();

 private:
  int pid_ = -1;
  int status_ = -1;
};

// Where each port's rings lie in the test's memory: port n's receive ring
// at n * stride, its transmit ring after it.
struct RingLayout {
  WORD stride;
  WORD rxCapacity;
  WORD txCapacity;
  std::optional<BYTE> txTimeoutLow;  // none: what the driver gives
};

// TestClock is made with no arguments. It comes first, so that it is
// installed before the machine is made and still installed while the ports
// are closed.
template <class TestClock>
class TransferTest : public ::testing::Test {
 protected:
  explicit TransferTest(RingLayout rings);
  // Closes every port.
  ~TransferTest() override;

  // Opens port on the UART at base (COM1 on line 4, COM2 on line 3):
  // 115200 bit/s, 8N1, flow mode 4, rings as laid out.
  void OpenPort(WORD port, WORD base);
  // A context on port for a send (of a file or pattern) or a receive (into
  // the folder of path), with no file open.
  portxf::TransferContext Context(WORD port, const std::string& path, bool sending);

  TestClock clock;
  kernel::ScopedClock scopedClock{clock};
  pc::Machine machine;
  // Under /tmp: a context holds at most 63 characters of path.
  mdtest::TempDir tempDir{"portxf", "/tmp"};
  const std::filesystem::path dir = tempDir.path();
  std::vector<BYTE> memory = std::vector<BYTE>(0x10000);  // the rings
  std::vector<BYTE> buffers = std::vector<BYTE>(0x1000);  // 0x800 a port for the contexts
  WORD memorySelector = 0;
  WORD bufferSelector = 0;

 private:
  RingLayout rings_;
};

template <class TestClock>
TransferTest<TestClock>::TransferTest(RingLayout rings) : rings_(rings) {
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directories(dir / "in");
  memorySelector = pc::HostSelector(memory.data(), static_cast<DWORD>(memory.size()));
  bufferSelector = pc::HostSelector(buffers.data(), static_cast<DWORD>(buffers.size()));
}

template <class TestClock>
TransferTest<TestClock>::~TransferTest() {
  portdrv::WEP(0);
}

template <class TestClock>
void TransferTest<TestClock>::OpenPort(WORD port, WORD base) {
  portdrv::PortRecord r{};
  ASSERT_EQ(SER_RS232_GETPORT(port, &r), 0);
  r.base = base;
  r.line = base == kCom1 ? 4 : 3;
  r.speed = 11;
  r.dataBits = 3;
  r.flowMode = 4;
  r.lowWater = 0;
  r.highWater = 1;
  r.bufferSelector = memorySelector;
  r.rxOffset = static_cast<WORD>(port * rings_.stride);
  r.rxCapacity = rings_.rxCapacity;
  r.txCapacity = rings_.txCapacity;
  if (rings_.txTimeoutLow) r.txTimeoutLow = *rings_.txTimeoutLow;
  ASSERT_EQ(SER_RS232_SETUP(port, &r), 0);
}

template <class TestClock>
portxf::TransferContext TransferTest<TestClock>::Context(WORD port, const std::string& path, bool sending) {
  portxf::TransferContext c{};
  EXPECT_LT(path.size(), portxf::kFileNameSize) << path;
  std::memcpy(c.fileName, path.data(), std::min(path.size(), portxf::kFileNameSize - 1));
  c.port = port;
  c.state = sending ? portxf::STATE_SEND : portxf::STATE_RECEIVE;
  c.buffer = MAKELONG(static_cast<WORD>(port * 0x800), bufferSelector);
  c.maxSubpacket = 1024;
  c.fileHandle = portxf::kNoFile;
  return c;
}

}  // namespace xftest
