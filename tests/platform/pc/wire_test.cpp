// Wires: the pseudo-terminal, null-modem pairs and the loopback plug, and
// interrupt-driven transfers over them.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/common/bytes.h"
#include "tests/platform/pc/pc_fixture.h"
#include "tests/common/pty.h"

namespace {

using mdtest::Pattern;
using pc::inp;
using pc::outp;
using pc::UartType;

constexpr WORD kA = 0x3F8, kB = 0x2F8;
enum : WORD { RBR = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6 };

// 115200 bit/s, 8N1, FIFO on where there is one.
void Program(WORD base) {
  outp(base + LCR, 0x83);
  outp(base + RBR, 1);
  outp(base + IER, 0);
  outp(base + LCR, 0x03);
  outp(base + FCR, 0xC7);
}

class OpenSlave {
 public:
  explicit OpenSlave(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~OpenSlave() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // Reads what is there without waiting.
  void ReadInto(std::vector<BYTE>& out) const {
    BYTE buf[512];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  }

 private:
  int fd_;
};

class WireTest : public pctest::PcTest {};

TEST_F(WireTest, PtyMovesBytesBothWaysInOrder) {
  machine.AddUart(kA, 4, UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kA);
  Program(kA);
  const std::vector<BYTE> in = Pattern(1000, 1), out = Pattern(1000, 2);
  {
    OpenSlave slave(pty.SlavePath());
    ASSERT_GE(slave.fd(), 0);
    ASSERT_EQ(write(slave.fd(), in.data(), in.size()), static_cast<ssize_t>(in.size()));
    std::vector<BYTE> got;
    for (int round = 0; round < 5000 && got.size() < in.size(); ++round) {
      while (inp(kA + LSR) & 0x01) got.push_back(static_cast<BYTE>(inp(kA + RBR)));
      pc::Idle();
    }
    EXPECT_EQ(got, in);
  }
  // The peer closed its side; a new one opens it and reads.
  OpenSlave slave(pty.SlavePath());
  std::vector<BYTE> got;
  std::size_t sent = 0;
  for (int round = 0; round < 5000 && got.size() < out.size(); ++round) {
    if (inp(kA + LSR) & 0x20) {
      for (int i = 0; i < 16 && sent < out.size(); ++i) outp(kA + RBR, out[sent++]);
    }
    pc::Idle();
    slave.ReadInto(got);
  }
  EXPECT_EQ(got, out);
}

// A terminal made elsewhere: the wire reads and writes it directly and the
// holder of the pair's other side is the peer; a path that is no terminal
// is refused and the port keeps its wire.
TEST_F(WireTest, GivenTerminalCarriesBytesAndANonTerminalIsRefused) {
  machine.AddUart(kA, 4, UartType::k16550A);
  TestPtyPair pair;
  ASSERT_TRUE(pair.Ok());
  const int master = pair.master();
  pc::Pty& pty = machine.AttachPty(kA, pair.slave());
  EXPECT_EQ(pty.SlavePath(), "");
  EXPECT_THROW(machine.AttachPty(kA, "/dev/null"), std::system_error);
  EXPECT_THROW(machine.AttachPty(kA, "/nonexistent/tty"), std::system_error);
  Program(kA);
  const std::vector<BYTE> in = Pattern(700, 4), out = Pattern(700, 5);
  ASSERT_EQ(write(master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  std::vector<BYTE> got, back;
  std::size_t sent = 0;
  for (int round = 0; round < 5000 && (got.size() < in.size() || back.size() < out.size()); ++round) {
    while (inp(kA + LSR) & 0x01) got.push_back(static_cast<BYTE>(inp(kA + RBR)));
    if (inp(kA + LSR) & 0x20) {
      for (int i = 0; i < 16 && sent < out.size(); ++i) outp(kA + RBR, out[sent++]);
    }
    pc::Idle();
    BYTE buf[512];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) back.insert(back.end(), buf, buf + n);
  }
  EXPECT_EQ(got, in);
  EXPECT_EQ(back, out);  // raw mode: no echo, no translation
}

// Once asked to, the wire lets go of a new pair's slave at the first input
// it reads, whichever step of the machine reads it: the peer's going then
// reads as a hang-up on the master, even when nobody looked at the
// terminal between the peer's bytes and the machine taking them.
TEST_F(WireTest, PtyLetsGoOfTheSlaveAtTheFirstInputItReads) {
  machine.AddUart(kA, 4, UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kA);
  Program(kA);
  const auto hungUp = [&] {
    pollfd p{pty.MasterFd(), POLLIN, 0};
    return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) != 0;
  };
  pty.ReleaseSlaveOnInput();
  {
    OpenSlave peer(pty.SlavePath());
    ASSERT_GE(peer.fd(), 0);
    Run(10);
    EXPECT_FALSE(hungUp()) << "let go before any input";
    const BYTE hello[] = {'C'};
    ASSERT_EQ(write(peer.fd(), hello, 1), 1);
    for (int i = 0; i < 100 && !(inp(kA + LSR) & 0x01); ++i) Run(1);
    ASSERT_TRUE(inp(kA + LSR) & 0x01);
    EXPECT_EQ(inp(kA + RBR), 'C');
  }
  EXPECT_TRUE(hungUp()) << "the peer's going does not read as a hang-up";
}

// Input read before the call counts too.
TEST_F(WireTest, PtyLetsGoAtOnceWhenInputWasReadBefore) {
  machine.AddUart(kA, 4, UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kA);
  Program(kA);
  {
    OpenSlave peer(pty.SlavePath());
    const BYTE hello[] = {'x'};
    ASSERT_EQ(write(peer.fd(), hello, 1), 1);
    for (int i = 0; i < 100 && !(inp(kA + LSR) & 0x01); ++i) Run(1);
    ASSERT_TRUE(inp(kA + LSR) & 0x01);
  }
  pollfd p{pty.MasterFd(), POLLIN, 0};
  ASSERT_GE(poll(&p, 1, 0), 0);
  EXPECT_EQ(p.revents & POLLHUP, 0) << "the slave is still held";
  pty.ReleaseSlaveOnInput();
  ASSERT_GE(poll(&p, 1, 0), 0);
  EXPECT_NE(p.revents & POLLHUP, 0);
}

TEST_F(WireTest, PtyIsReadOnlyWhileTheUartHasRoom) {
  machine.AddUart(kA, 4, UartType::k8250);
  pc::Pty& pty = machine.AttachPty(kA);
  Program(kA);
  OpenSlave slave(pty.SlavePath());
  const std::vector<BYTE> in = Pattern(300, 3);
  ASSERT_EQ(write(slave.fd(), in.data(), in.size()), 300);
  std::vector<BYTE> got;
  for (int round = 0; round < 1000 && got.size() < in.size(); ++round) {
    Run(10);  // a slow program: over a hundred character times between reads
    const int lsr = inp(kA + LSR);
    EXPECT_EQ(lsr & 0x02, 0) << "overrun at " << got.size();
    if (lsr & 0x01) got.push_back(static_cast<BYTE>(inp(kA + RBR)));
  }
  EXPECT_EQ(got, in);
}

// A program behind a line paced in real time reaches the terminal in
// bursts (whenever it, or a relay between, gets the processor). A port
// told so takes waiting characters at twice its rate until it has taken
// what its line could have carried, and never more than that plus the
// wire's read-ahead: from a program that writes far ahead it still takes
// the line's rate. An ordinary port takes its rate throughout.
TEST_F(WireTest, APortBehindAPacedPeerCatchesUpWithinItsLinesRate) {
  constexpr WORD kBases[] = {kA, kB};
  constexpr std::size_t kBurst = 2000;
  std::vector<std::unique_ptr<OpenSlave>> slaves;
  for (const WORD base : kBases) {
    machine.AddUart(base, base == kA ? 4 : 3, UartType::k16550A);
    pc::Pty& pty = machine.AttachPty(base);
    pty.SetPacedPeer(base == kB);
    outp(base + LCR, 0x83);
    outp(base + RBR, 12);  // 9600 bit/s: about 1.04 ms a character
    outp(base + IER, 0);
    outp(base + LCR, 0x03);
    outp(base + FCR, 0xC7);
    slaves.push_back(std::make_unique<OpenSlave>(pty.SlavePath()));
    ASSERT_GE(slaves.back()->fd(), 0);
  }
  Run(300);  // the line idle a while
  const std::vector<BYTE> in = Pattern(kBurst, 9);
  for (const auto& slave : slaves) ASSERT_EQ(write(slave->fd(), in.data(), in.size()), static_cast<ssize_t>(kBurst));
  std::vector<BYTE> got[2];
  std::size_t at100[2] = {};
  for (int ms = 1; ms <= 1000; ++ms) {
    Run(1);
    for (int i = 0; i < 2; ++i) {
      while (inp(kBases[i] + LSR) & 0x01) got[i].push_back(static_cast<BYTE>(inp(kBases[i] + RBR)));
      if (ms == 100) at100[i] = got[i].size();
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_LE(got[i].size(), kBurst);
    EXPECT_TRUE(std::equal(got[i].begin(), got[i].end(), in.begin()));
  }
  // 1000 ms at 960 characters a second.
  EXPECT_NEAR(static_cast<double>(got[0].size()), 960, 30);
  EXPECT_GT(at100[1], at100[0] * 17 / 10) << at100[0] << " " << at100[1];
  EXPECT_GT(got[1].size(), got[0].size() + 200);
  EXPECT_LE(got[1].size(), got[0].size() + 256 + 16);
}

TEST_F(WireTest, PtyModemLinesAndOutputs) {
  machine.AddUart(kA, 4, UartType::k16450);
  pc::Pty& pty = machine.AttachPty(kA);
  EXPECT_EQ(inp(kA + MSR) & 0xF0, 0xB0);
  pty.SetModemLines(0x40);  // CTS, DSR and DCD drop; ring
  EXPECT_EQ(inp(kA + MSR), 0x4B);
  EXPECT_EQ(pty.ModemOutputs(), 0);
  outp(kA + MCR, 0x0B);
  EXPECT_EQ(pty.ModemOutputs(), 0x03);
  outp(kA + MCR, 0x1B);  // local loopback takes them off the wire
  EXPECT_EQ(pty.ModemOutputs(), 0);
}

TEST_F(WireTest, LoopbackPlugReturnsDataAndHandshake) {
  machine.AddUart(kA, 4, UartType::k16450);
  machine.AttachLoopback(kA);
  Program(kA);
  outp(kA + MCR, 0x02);
  EXPECT_EQ(inp(kA + MSR), 0x11);
  outp(kA + MCR, 0x01);
  EXPECT_EQ(inp(kA + MSR), 0xAB);
  outp(kA + RBR, 'L');
  Run(1);
  EXPECT_EQ(inp(kA + RBR), 'L');
  // Attaching another wire replaces the plug.
  machine.AttachPty(kA);
  EXPECT_EQ(inp(kA + MSR) & 0xF0, 0xB0);
}

// A small interrupt-driven port, as a driver would keep it.
struct MiniPort {
  WORD base = 0;
  std::deque<BYTE> tx;
  std::vector<BYTE> rx;
  int overruns = 0;
  int interrupts = 0;
};

std::vector<MiniPort>& Ports() {
  static std::vector<MiniPort> ports;
  return ports;
}

// One pass over a port: true when it had anything pending.
bool ServicePort(MiniPort& p) {
  bool any = false;
  for (int iir; !((iir = inp(p.base + IIR)) & 0x01);) {
    any = true;
    switch (iir & 0x06) {
      case 0x06:
        if (inp(p.base + LSR) & 0x02) ++p.overruns;
        break;
      case 0x04:  // data, or the FIFO's character timeout
        while (inp(p.base + LSR) & 0x01) p.rx.push_back(static_cast<BYTE>(inp(p.base + RBR)));
        break;
      case 0x02:
        if (p.tx.empty()) {
          outp(p.base + IER, inp(p.base + IER) & ~0x02);
        } else {
          for (int i = 0; i < 16 && !p.tx.empty(); ++i) {
            outp(p.base + RBR, p.tx.front());
            p.tx.pop_front();
          }
        }
        break;
      default:
        inp(p.base + MSR);
        break;
    }
  }
  return any;
}

template <unsigned Line>
void MiniIsr() {
  pc::_enable();
  // Passes repeat until one finds nothing, so that a shared line falls.
  for (bool again = true; again;) {
    again = false;
    for (MiniPort& p : Ports()) {
      if (ServicePort(p)) {
        again = true;
        ++p.interrupts;
      }
    }
  }
  pc::_disable();
  outp(pc::kMasterCommand, 0x20);
}

void OpenMini(std::size_t index, WORD base, unsigned line) {
  MiniPort& p = Ports()[index];
  p.base = base;
  Program(base);
  outp(base + MCR, 0x0B);
  outp(base + IER, 0x05);
  pc::_dos_setvect(pc::LineVector(line), line == 4 ? &MiniIsr<4> : &MiniIsr<3>);
  outp(pc::kMasterMask, inp(pc::kMasterMask) & ~(1 << line));
}

void StartSending(MiniPort& p, const std::vector<BYTE>& data) {
  pc::InterruptGuard guard;
  p.tx.assign(data.begin(), data.end());
  outp(p.base + IER, inp(p.base + IER) | 0x02);
}

class NullModemTransfer : public WireTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NullModemTransfer, InterruptDrivenBothWaysWithoutLoss) {
  const bool shared = GetParam();
  const unsigned lineB = shared ? 4 : 3;
  Ports().assign(2, MiniPort{});
  machine.AddUart(kA, 4, UartType::k16550A);
  machine.AddUart(kB, static_cast<int>(lineB), UartType::k16550A);
  machine.AttachNullModem(kA, kB);
  OpenMini(0, kA, 4);
  OpenMini(1, kB, lineB);
  const std::vector<BYTE> ab = Pattern(4096, 4), ba = Pattern(3000, 5);
  StartSending(Ports()[0], ab);
  StartSending(Ports()[1], ba);
  for (int round = 0; round < 20000 && (Ports()[1].rx.size() < ab.size() || Ports()[0].rx.size() < ba.size());
       ++round) {
    pc::Idle();
  }
  EXPECT_EQ(Ports()[1].rx, ab);
  EXPECT_EQ(Ports()[0].rx, ba);
  EXPECT_EQ(Ports()[0].overruns + Ports()[1].overruns, 0);
  // 4096 characters at 115200 bit/s take 356 ms of simulated time.
  EXPECT_GE(clock.Milliseconds(), 355u);
  EXPECT_LE(clock.Milliseconds(), 400u);
}

INSTANTIATE_TEST_SUITE_P(Lines, NullModemTransfer, ::testing::Values(false, true));

TEST_F(WireTest, PtyInterruptDrivenAgainstAPeerThread) {
  Ports().assign(1, MiniPort{});
  machine.AddUart(kA, 4, UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kA);
  OpenMini(0, kA, 4);
  const std::vector<BYTE> toPeer = Pattern(64 * 1024, 6), fromPeer = Pattern(64 * 1024, 7);
  std::vector<BYTE> peerGot;
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    OpenSlave slave(pty.SlavePath());
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && (sent < fromPeer.size() || peerGot.size() < toPeer.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{slave.fd(), static_cast<short>(POLLIN | (sent < fromPeer.size() ? POLLOUT : 0)), 0};
      poll(&pfd, 1, 10);
      if (pfd.revents & POLLOUT) {
        const ssize_t n = write(slave.fd(), fromPeer.data() + sent, std::min<std::size_t>(fromPeer.size() - sent, 256));
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      slave.ReadInto(peerGot);
    }
  });
  StartSending(Ports()[0], toPeer);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Ports()[0].rx.size() < fromPeer.size() && std::chrono::steady_clock::now() < deadline) pc::Idle();
  // Let the last characters out.
  while (!Ports()[0].tx.empty() && std::chrono::steady_clock::now() < deadline) pc::Idle();
  for (int i = 0; i < 100; ++i) pc::Idle();
  stop = true;
  peer.join();
  EXPECT_EQ(Ports()[0].rx, fromPeer);
  EXPECT_EQ(peerGot, toPeer);
  EXPECT_EQ(Ports()[0].overruns, 0);
}

// With the real clock: the pseudo-terminal moves data at about the
// programmed rate.
TEST(WireRealClock, PtyMovesDataAtTheProgrammedRate) {
  pc::Machine machine;
  machine.AddUart(kA, 4, UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kA);
  Program(kA);
  OpenSlave slave(pty.SlavePath());
  const std::vector<BYTE> out = Pattern(1152, 8);  // 100 ms at 115200 bit/s
  std::vector<BYTE> got;
  std::size_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  while (got.size() < out.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    if (inp(kA + LSR) & 0x20) {
      for (int i = 0; i < 16 && sent < out.size(); ++i) outp(kA + RBR, out[sent++]);
    }
    pc::Idle();
    slave.ReadInto(got);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got, out);
  EXPECT_GE(took, std::chrono::milliseconds(95));
  EXPECT_LT(took, std::chrono::seconds(5));
}

// The service thread runs interrupts while the program waits elsewhere.
TEST(WireRealClock, ServiceThreadRunsInterruptsWhileTheProgramWaits) {
  Ports().assign(1, MiniPort{});
  pc::Machine machine;
  machine.AddUart(kA, 4, UartType::k16550A);
  pc::Pty& pty = machine.AttachPty(kA);
  OpenMini(0, kA, 4);
  OpenSlave slave(pty.SlavePath());
  const std::vector<BYTE> in = Pattern(200, 9);
  machine.StartService();
  ASSERT_EQ(write(slave.fd(), in.data(), in.size()), 200);
  std::size_t have = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (have < in.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    pc::CpuLock cpu;  // look at the port's state as a program would
    have = Ports()[0].rx.size();
  }
  machine.StopService();
  EXPECT_EQ(Ports()[0].rx, in);
}

}  // namespace
