// End to end over a pseudo-terminal with a plain program at the other end
// (a thread on the terminal's slave side), through a UART and through each
// smart board, and waits that give the processor back.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/pc/comxiboard.h"
#include "platform/pc/sportboard.h"
#include "tests/common/bytes.h"
#include "tests/serial/driver/driver_fixture.h"

namespace drvtest {
namespace {

using namespace portdrv;

using mdtest::Pattern;

// The program at the far end: writes out and reads back in, at once,
// through the terminal's slave side.
class FarEnd {
 public:
  // The file is opened before the thread starts, so Opened() is valid at once, and the thread is
  // started in the body, after every other member has its value. If the open fails, fd_ stays
  // negative; poll ignores such an entry and times out, so Run only waits for stop_ or its
  // deadline.
  FarEnd(const std::string& path, std::vector<BYTE> out, std::size_t expect)
      : out_(std::move(out)), expect_(expect) {
    // O_NONBLOCK lets a write take part of the data or fail instead of blocking. A blocked write
    // would also stop the reads in the same loop, and both directions could then wait on each
    // other.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~FarEnd() {
    // The flag goes up before the join, or a thread still waiting for bytes would hold the
    // destructor until its deadline. The close comes last, so the descriptor is never closed under
    // a running poll.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool Opened() const { return fd_ >= 0; }
  // Waits for the far end to finish (or give up) and answers what it read.
  const std::vector<BYTE>& Received() {
    // in_ has no lock: it may be read here only because the join has ended the thread that fills
    // it. A second call finds nothing to join and answers the same bytes.
    if (thread_.joinable()) thread_.join();
    return in_;
  }

 private:
  void Run() {
    std::size_t sent = 0;
    BYTE chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both directions must be complete to end early. With expect 0 the loop ends as soon as
    // everything is written. The 60 s limit is longer than the 50 s the tests give their own
    // loops, so the tests give up first.
    while (!stop_ && (sent < out_.size() || in_.size() < expect_) &&
           std::chrono::steady_clock::now() < deadline) {
      // POLLOUT is asked for only while bytes remain to be sent; a terminal that is merely
      // writable would otherwise end every poll at once and make the loop spin.
      pollfd p{fd_, static_cast<short>(POLLIN | (sent < out_.size() ? POLLOUT : 0)), 0};
      // A timeout and an error are treated alike. The 50 ms bound how long a set stop_ or a passed
      // deadline goes unnoticed.
      if (poll(&p, 1, 50) <= 0) continue;
      if ((p.revents & POLLOUT) && sent < out_.size()) {
        const ssize_t n = write(fd_, out_.data() + sent, std::min<std::size_t>(out_.size() - sent, 4096));
        // A short write moves on by what was taken; a failed one leaves sent alone, so the same
        // bytes are offered again in the next round.
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      if (p.revents & POLLIN) {
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        // Bytes beyond expect_ are kept, not cut off, so a surplus shows in the caller's
        // comparison.
        if (n > 0) in_.insert(in_.end(), chunk, chunk + n);
      }
    }
  }

  int fd_ = -1;
  std::vector<BYTE> out_;
  std::vector<BYTE> in_;
  std::size_t expect_;
  // Atomic because the destructor sets it in the test's thread while Run reads it in its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class EndToEnd : public DriverTest {};

TEST_F(EndToEnd, OneMegabyteEachWayAt115200ThroughAPseudoTerminal) {
  constexpr std::size_t kSize = 1 << 20;
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kCom1);
  ASSERT_EQ(Open(0, kCom1, 4, [](PortRecord& r) {
              r.rxOffset = 0;
              r.rxCapacity = 0x8000;
              r.txCapacity = 0x4000;
              r.highWater = 0x4000;
            }),
            0);
  const std::vector<BYTE> toPort = Pattern(kSize, 1);
  const std::vector<BYTE> fromPort = Pattern(kSize, 2);
  FarEnd far(pty.SlavePath(), toPort, kSize);
  ASSERT_TRUE(far.Opened());

  std::vector<BYTE> received;
  received.reserve(kSize);
  std::size_t sent = 0;
  std::vector<BYTE> chunk(0x8000);
  // The deadline uses real time although the machine runs on a manual clock: it only keeps a
  // stalled transfer from hanging the test, and the size check then fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  while ((sent < kSize || received.size() < kSize) && std::chrono::steady_clock::now() < deadline) {
    // One snapshot serves both directions. Only this loop fills the transmit ring and empties the
    // receive ring, so by the time of the calls the room can only have grown and the waiting bytes
    // can only have increased.
    const PortRecord r = Get(0);
    bool moved = false;
    // At most txCapacity, 0x4000, so the cast to WORD loses nothing. The second bound keeps the
    // last packet inside fromPort and gives 0 once all is handed over.
    const std::size_t room = std::min<std::size_t>(r.txCapacity - r.txCount, kSize - sent);
    if (room > 0) {
      ASSERT_EQ(SER_RS232_PUTPACKET(0, static_cast<WORD>(room), fromPort.data() + sent), 0);
      sent += room;
      moved = true;
    }
    if (r.rxCount > 0) {
      // rxCount cannot exceed the ring's 0x8000 bytes, which is the size of chunk.
      ASSERT_EQ(SER_RS232_GETPACKET(0, r.rxCount, chunk.data()), 0);
      received.insert(received.end(), chunk.begin(), chunk.begin() + r.rxCount);
      moved = true;
    }
    if (!moved) pc::Idle();
  }
  ASSERT_EQ(received.size(), kSize);
  EXPECT_TRUE(received == toPort) << "received bytes differ";
  const std::vector<BYTE> atFarEnd = far.Received();
  ASSERT_EQ(atFarEnd.size(), kSize);
  EXPECT_TRUE(atFarEnd == fromPort) << "sent bytes differ";
  const PortRecord r = Get(0);
  EXPECT_EQ(r.rxLost, 0u);
  EXPECT_EQ(r.txDiscarded, 0u);
  EXPECT_EQ(r.sent, kSize);
  EXPECT_EQ(r.delivered, kSize);
  EXPECT_EQ(Stats(0).overruns, 0u);
  // The simulated line really ran at 115200 bit/s: 10 bits, 86.8 us, a
  // character.
  EXPECT_GE(pc::Now(), std::uint64_t{kSize} * 86'805);
}

// One channel of each smart board on a pseudo-terminal: 64 KB each way
// with the far end, nothing lost or out of order.
TEST_F(EndToEnd, ASmartBoardChannelMovesSixtyFourKilobytesEachWay) {
  constexpr std::size_t kSize = 64 * 1024;
  const struct {
    const char* name;
    WORD type, port, window, line, channel;
  } boards[] = {{"ARNET-SPORT", BOARD_ARNET_SPORT, 0x300, 0xD000, 5, 2},
                {"DIGI-COMXI", BOARD_DIGI_COMXI, 0x320, 0xE000, 7, 5}};
  // The channel given to AttachPty must equal the channel in the table above, 2 and 5, or the far
  // end would sit on another line. A window is a segment, so 0xD000 * 16 gives the linear address
  // 0xD0000.
  const std::string slaves[] = {
      pc::SportBoard::Add(machine, boards[0].port, DWORD{boards[0].window} * 16, boards[0].line).AttachPty(2),
      pc::ComxiBoard::Add(machine, boards[1].port, DWORD{boards[1].window} * 16, boards[1].line).AttachPty(5),
  };
  for (std::size_t i = 0; i < std::size(boards); ++i) {
    const auto& b = boards[i];
    SCOPED_TRACE(b.name);
    ASSERT_EQ(Open(0, b.port, b.line, [&](PortRecord& r) {
                r.boardType = b.type;
                r.boardWord = b.window;
                r.channel = b.channel;
                r.speed = 9;
                r.rxOffset = 0;
                r.rxCapacity = 0x8000;
                r.txCapacity = 0x4000;
                r.highWater = 0x4000;
              }),
              0);
    const std::vector<BYTE> toPort = Pattern(kSize, 3);
    const std::vector<BYTE> fromPort = Pattern(kSize, 4);
    FarEnd far(slaves[i], toPort, kSize);
    ASSERT_TRUE(far.Opened());
    std::vector<BYTE> received;
    std::size_t sent = 0;
    std::vector<BYTE> chunk(0x8000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    while ((sent < kSize || received.size() < kSize) && std::chrono::steady_clock::now() < deadline) {
      const PortRecord r = Get(0);
      const std::size_t room = std::min<std::size_t>(r.txCapacity - r.txCount, kSize - sent);
      if (room > 0) {
        ASSERT_EQ(SER_RS232_PUTPACKET(0, static_cast<WORD>(room), fromPort.data() + sent), 0);
        sent += room;
      }
      if (r.rxCount > 0) {
        ASSERT_EQ(SER_RS232_GETPACKET(0, r.rxCount, chunk.data()), 0);
        received.insert(received.end(), chunk.begin(), chunk.begin() + r.rxCount);
      }
      pc::Idle();
    }
    EXPECT_TRUE(received == toPort) << received.size() << " bytes received";
    const std::vector<BYTE> atFarEnd = far.Received();
    EXPECT_TRUE(atFarEnd == fromPort) << atFarEnd.size() << " bytes at the far end";
    EXPECT_EQ(Get(0).rxLost, 0u);
    // Both boards use port 0. Without this close the next round's Open would be a reconfiguration
    // with another board type, which is refused.
    ASSERT_EQ(SER_RS232_CLEANUP(0), 0);
  }
}

// Counts the calling thread alone, so the work of a FarEnd thread does not blur the measurement.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// With the real clock: a read that times out blocks rather than spins, and
// one whose bytes come from the far end in real time completes.
TEST(RealTimeWaits, ReadsWaitWithoutSpinningTheProcessor) {
  pc::Machine machine;
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kCom1);
  std::vector<BYTE> memory(0x1000);
  PortRecord r{};
  ASSERT_EQ(SER_RS232_GETPORT(0, &r), 0);
  // A closed port's record is a free one of the pool: it keeps the
  // address and line of its last user.
  r.base = kCom1;
  r.line = 4;
  r.speed = 11;
  r.bufferSelector = pc::HostSelector(memory.data(), static_cast<DWORD>(memory.size()));
  r.rxOffset = 0;
  r.rxCapacity = 0x400;
  r.txCapacity = 0x400;
  // Three clock ticks of about 54.9 ms. The first may already be partly over when the read starts,
  // so only two whole ticks, about 0.11 s, are demanded below.
  r.rxTimeoutLow = 3;
  ASSERT_EQ(SER_RS232_SETUP(0, &r), 0);

  BYTE got[16];
  auto wallStart = std::chrono::steady_clock::now();
  double cpuStart = ThreadCpuSeconds();
  EXPECT_EQ(SER_RS232_GETPACKET(0, 16, got), SER_ERR_RX_TIMEOUT);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_GE(wall, 2 * 0.0549);
  EXPECT_LT(ThreadCpuSeconds() - cpuStart, wall / 2);

  ASSERT_EQ(SER_RS232_BLOCK(0, 36, 0), 0);
  const std::vector<BYTE> text = Pattern(16, 3);
  // Expecting 0 bytes back, this far end only writes its 16 bytes and finishes.
  FarEnd far(pty.SlavePath(), text, 0);
  ASSERT_TRUE(far.Opened());
  wallStart = std::chrono::steady_clock::now();
  cpuStart = ThreadCpuSeconds();
  EXPECT_EQ(SER_RS232_GETPACKET(0, 16, got), 0);
  EXPECT_EQ(std::vector<BYTE>(got, got + 16), text);
  const double wall2 = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_LT(wall2, 1.0);
  // The bytes may arrive almost at once, and half of a tiny wall time would leave no room for the
  // call's own work; hence the fixed 0.02 s.
  EXPECT_LT(ThreadCpuSeconds() - cpuStart, wall2 / 2 + 0.02);
  // No fixture does this here: the port must be closed before the machine and the ring memory,
  // both locals, go away.
  EXPECT_EQ(portdrv::WEP(0), 1);
}

}  // namespace
}  // namespace drvtest
