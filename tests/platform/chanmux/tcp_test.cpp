// The real transport on loopback against a peer that this test plays on a
// raw socket with the line format: a hang-up while the peer still sends.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/chanmux/chanmux.h"
#include "platform/chanmux/wire.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"
#include "tests/common/tempdir.h"

namespace {

namespace w = chanmux::wire;
using namespace std::chrono_literals;

constexpr BYTE kChannel = 2;
constexpr int kPackets = 256;  // 128 KB: far more than the peer's small receive buffer holds

struct Member {
  std::atomic<bool> listening{false};
  std::atomic<bool> closed{false};  // circuit event 14
};
Member& TheMember() {
  static Member m;
  return m;
}

LONG OnCircuit(BYTE, WORD event, DWORD, DWORD) {
  if (event == 3) TheMember().listening = true;
  if (event == SMP_CIRCUIT_CLOSED_EVENT) TheMember().closed = true;
  return 0;
}
void OnReceive(LPBYTE, WORD, DWORD, BYTE) {}

// The process holds a transport of its own, asked for once.
bool OwnTransport() {
  static const bool held = chanmux::HoldOwnTransport();
  return held;
}

// Waits (bounded) for what another thread does.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

// The raw peer's end of the line.
class Peer {
 public:
  Peer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // A small window: what the member sends waits on its side.
    const int small = 4096;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  bool Connect(const char* ip, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &sa.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  bool Send(const std::vector<BYTE>& frame) {
    return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  }
  // The next frame; nullopt at the end of the line, on an error (errno in
  // error()) or after limit.
  std::optional<w::Frame> Next(std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    w::Frame f;
    for (;;) {
      const auto r = reader_.Next(f);
      if (r == w::FrameReader::kFrame) return f;
      if (r == w::FrameReader::kBad) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() >= end || ::poll(&p, 1, 100) < 0) return std::nullopt;
      if (p.revents == 0) continue;
      BYTE chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        error_ = n < 0 ? errno : 0;
        return std::nullopt;
      }
      reader_.Feed({chunk, static_cast<std::size_t>(n)});
    }
  }
  int error() const { return error_; }

 private:
  int fd_;
  w::FrameReader reader_;
  int error_ = 0;
};

// The TCP state of this process's socket from local to remote (both as
// the peer sees them, swapped), or -1 when no such socket is open.
int StateOfSocket(const sockaddr_in& local, const sockaddr_in& remote) {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int state = -1;
  while (dirent* e = ::readdir(d)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_in a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 || a.sin_family != AF_INET) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0) continue;
    if (a.sin_port != local.sin_port || a.sin_addr.s_addr != local.sin_addr.s_addr) continue;
    if (b.sin_port != remote.sin_port || b.sin_addr.s_addr != remote.sin_addr.s_addr) continue;
    tcp_info info{};
    socklen_t li = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &li) == 0) state = info.tcpi_state;
  }
  ::closedir(d);
  return state;
}

// A Windows folder of the test's own, whose CHANMUX.INI gives the
// transport a port of the test's own.
struct OwnPort {
  OwnPort(const char* prefix, int salt)
      : dir(prefix), port(20000 + (::getpid() + salt) % 40000), win("MDWINDIR", dir.path().c_str()) {
    std::ofstream(dir / "CHANMUX.INI") << "[TCP/IP]\r\nPort=" << port << "\r\n";
  }
  const mdtest::TempDir dir;
  const int port;
  const mdtest::EnvVar win;
};

// The member's record, as nothing has happened to it yet.
Member& FreshMember() {
  Member& m = TheMember();
  m.listening = false;
  m.closed = false;
  return m;
}

// Tells the member's thread to stop beating however the test ends.
struct StopOnExit {
  std::atomic<bool>& flag;
  ~StopOnExit() { flag = true; }
};

// The member's side of a line test: registered as Alpha, the channel
// open and a TCP circuit listening on 127.0.0.2, its handle in *circuit.
void ListenAsAlpha(BYTE channel, BYTE* circuit) {
  ASSERT_NE(SMP_REGISTERNAME("Alpha"), 0);
  ASSERT_NE(SMP_OPENCHANNEL(channel, &OnReceive), 0);
  *circuit = SMP_OPENCIRCUIT(4, &OnCircuit);
  ASSERT_NE(*circuit, SMP_CIRCUIT_FAILED);
  std::vector<BYTE> block(SMP_ADDRESS_SIZE, 0);
  std::memcpy(block.data() + 84, "127.0.0.2", 9);
  ASSERT_NE(SMP_LISTEN(*circuit, block.data(), nullptr), 0);
}

// The peer joins the member as Beta (no password asked); *welcome is what
// the member answered.
void JoinAsBeta(Peer& peer, w::Welcome* welcome) {
  w::Hello hello;
  w::RandomBytes(hello.instance);
  w::RandomBytes(hello.nonce);
  hello.name = "Beta";
  ASSERT_TRUE(peer.Send(w::EncodeHello(hello)));
  auto f = peer.Next();
  ASSERT_TRUE(f && f->type == w::kChallenge);
  ASSERT_TRUE(peer.Send(w::EncodeResponse(w::Mac{})));
  f = peer.Next();
  ASSERT_TRUE(f && f->type == w::kWelcome);
  ASSERT_TRUE(w::DecodeWelcome(f->payload, *welcome));
}

// The member hangs up with its last 128 KB still on its side of the line
// while the peer is still sending. Everything it sent, and its bye, reach
// the peer and the line ends cleanly (no reset); the circuit's 14 comes
// only once the line is done with.
TEST(TcpHangUp, WhatWasSentBeforeTheHangUpArrivesWhileThePeerStillSends) {
  const OwnPort own("mdtcp", 7919);
  const int port = own.port;
  ASSERT_TRUE(OwnTransport());
  Member& m = FreshMember();
  std::atomic<bool> stop{false}, joined{false}, hungUp{false};
  std::atomic<DWORD> peerId{0};

  kernel::TaskThread member([&] {
    BYTE h = SMP_CIRCUIT_FAILED;
    ASSERT_NO_FATAL_FAILURE(ListenAsAlpha(kChannel, &h));
    const auto end = std::chrono::steady_clock::now() + 30s;
    int sent = 0;
    while (!stop && std::chrono::steady_clock::now() < end) {
      SMP_HEARTBEAT();
      if (joined && !hungUp) {
        while (sent < kPackets && SMP_CLEARTOSEND(2) != 0) {
          LPBYTE p = SMP_GETSMPBUFFER();
          ASSERT_NE(p, nullptr);
          std::memset(p, static_cast<BYTE>(sent), SMP_BUFFER_SIZE);
          SMP_SENDDATA(kChannel, peerId, p, SMP_BUFFER_SIZE, 1, 2);
          ++sent;
        }
        if (sent == kPackets) {
          SMP_CLOSECIRCUIT(h);
          hungUp = true;
        }
      }
      (void)chanmux::WaitForTransport(1, -1);
    }
  });

  const StopOnExit stopAtEnd{stop};
  ASSERT_TRUE(WaitUntil([&] { return m.listening.load(); }));
  Peer peer;
  ASSERT_TRUE(peer.Connect("127.0.0.2", port));
  sockaddr_in mine{}, theirs{};
  socklen_t l1 = sizeof mine, l2 = sizeof theirs;
  ASSERT_EQ(::getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&mine), &l1), 0);
  ASSERT_EQ(::getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&theirs), &l2), 0);
  w::Welcome welcome;
  ASSERT_NO_FATAL_FAILURE(JoinAsBeta(peer, &welcome));
  peerId = welcome.yours;
  joined = true;

  // Once the member has hung up, the peer still says something, which
  // the member never takes in.
  ASSERT_TRUE(WaitUntil([&] { return hungUp.load(); }));
  w::Data late;
  late.source = welcome.yours;
  late.destination = welcome.mine;
  late.channel = kChannel;
  late.packet.assign(6, 0x55);
  ASSERT_TRUE(peer.Send(w::EncodeData(late)));
  // The peer reads only once the member's side has finished with the
  // line: closed it, or shut it for sending.
  EXPECT_TRUE(WaitUntil([&] { return StateOfSocket(theirs, mine) != TCP_ESTABLISHED; }));

  int data = 0;
  bool bye = false;
  while (auto frame = peer.Next()) {
    if (frame->type == w::kData) ++data;
    if (frame->type == w::kBye) bye = true;
  }
  EXPECT_EQ(peer.error(), 0) << std::strerror(peer.error());
  EXPECT_EQ(data, kPackets);
  EXPECT_TRUE(bye);
  EXPECT_FALSE(m.closed) << "14 came before the peer had the line's last bytes";
  ::shutdown(peer.fd(), SHUT_RDWR);
  EXPECT_TRUE(WaitUntil([&] { return m.closed.load(); }));
}

// A peer that takes nothing more and never closes: the member's hang-up
// still ends, with its 14, once the linger has passed on the clock.
TEST(TcpHangUp, ALineThePeerHoldsEndsWhenTheLingerIsOver) {
  const OwnPort own("mdtcphold", 4099);
  const int port = own.port;
  kernel::ManualClock clock(50000);
  const kernel::ScopedClock useClock(clock);
  ASSERT_TRUE(OwnTransport());
  Member& m = FreshMember();
  std::atomic<bool> stop{false}, joined{false}, hungUp{false};
  std::atomic<DWORD> peerId{0};
  std::atomic<int> beats{0};

  constexpr BYTE kOwnChannel = kChannel + 1;  // the other test's stays open
  kernel::TaskThread member([&] {
    BYTE h = SMP_CIRCUIT_FAILED;
    ASSERT_NO_FATAL_FAILURE(ListenAsAlpha(kOwnChannel, &h));
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!stop && std::chrono::steady_clock::now() < end) {
      SMP_HEARTBEAT();
      ++beats;
      if (joined && !hungUp) {
        // Until the transport holds more than the line takes: hung up
        // with that still to go.
        if (SMP_CLEARTOSEND(2) == 0) {
          SMP_CLOSECIRCUIT(h);
          hungUp = true;
          continue;
        }
        LPBYTE p = SMP_GETSMPBUFFER();
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x33, SMP_BUFFER_SIZE);
        SMP_SENDDATA(kOwnChannel, peerId, p, SMP_BUFFER_SIZE, 1, 2);
        continue;
      }
      (void)chanmux::WaitForTransport(1, -1);
    }
    SMP_CLOSECHANNEL(kOwnChannel);
  });
  const StopOnExit stopAtEnd{stop};
  ASSERT_TRUE(WaitUntil([&] { return m.listening.load(); }));
  Peer peer;
  ASSERT_TRUE(peer.Connect("127.0.0.2", port));
  w::Welcome welcome;
  ASSERT_NO_FATAL_FAILURE(JoinAsBeta(peer, &welcome));
  peerId = welcome.yours;
  joined = true;
  ASSERT_TRUE(WaitUntil([&] { return hungUp.load(); }, 20s));

  auto beatsMore = [&](int n) {
    const int from = beats;
    return WaitUntil([&] { return beats >= from + n; });
  };
  clock.Advance(chanmux::kHangUpLingerMs - 1);
  ASSERT_TRUE(beatsMore(50));
  EXPECT_FALSE(m.closed) << "the line still had bytes to go";
  clock.Advance(1);
  EXPECT_TRUE(WaitUntil([&] { return m.closed.load(); }));
}

}  // namespace
