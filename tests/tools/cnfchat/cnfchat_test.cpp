// Two cnfchat processes on loopback addresses: messages both ways, the
// hang-up, and calls that fail.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child.h"
#include "tests/tools/cnfchat/chatenv.h"

namespace {

using namespace std::chrono_literals;
using mdtest::Child;

// An upper bound only: a run ends as soon as both ends are done. The 5 MB
// exchange takes some 20 s under the sanitizers on a busy machine.
constexpr auto kLimit = 120s;

// A Windows folder with CHANMUX.INI on a port of this test process's own,
// so that tests running side by side do not meet.
class CnfChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("cnfchat_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    port_ = 20000 + ::getpid() % 40000;
    std::ofstream(dir_ / "CHANMUX.INI") << "[TCP/IP]\r\nPort=" << port_ << "\r\n";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Each process on a desktop of its own unless one is named.
  std::unique_ptr<Child> Chat(const std::vector<std::string>& args, std::string desk = {}) {
    if (desk.empty()) desk = "p" + std::to_string(++desks_);
    auto c = std::make_unique<Child>(MD_CNFCHAT, args, mdtest::ChatEnv(dir_, desk));
    EXPECT_TRUE(c->Started());
    return c;
  }
  // Lines of the given sizes, bytes without a line end.
  std::string Input(const std::string& name, const std::vector<std::size_t>& sizes, unsigned seed) {
    std::mt19937 rng(seed);
    std::string all;
    for (std::size_t n : sizes) {
      for (std::size_t i = 0; i < n; ++i) all.push_back(static_cast<char>(11 + rng() % 245));
      all.push_back('\n');
    }
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << all;
    return path.string();
  }
  static std::vector<std::string> With(const Child& c, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : c.Lines()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
  }
  // "recv ID LENGTH SUM" lines as "LENGTH SUM", checking the sender.
  static std::vector<std::string> Received(const Child& c, const std::string& from) {
    std::vector<std::string> out;
    for (const auto& l : With(c, "recv ")) {
      EXPECT_EQ(l.substr(0, l.find(' ')), from) << l;
      out.push_back(l.substr(l.find(' ') + 1));
    }
    return out;
  }
  static bool Has(const Child& c, const std::string& line) {
    return std::find(c.Lines().begin(), c.Lines().end(), line) != c.Lines().end();
  }
  std::unique_ptr<Child> Listener(std::vector<std::string> extra, std::string desk = {}) {
    std::vector<std::string> args{"--listen", "127.0.0.2", "--name", "Alpha", "--timeout", "110"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto a = Chat(args, std::move(desk));
    EXPECT_TRUE(a->WaitForLine("circuit 3 0", kLimit)) << "the listener does not listen";
    return a;
  }

  std::filesystem::path dir_;
  int desks_ = 0;
  int port_ = 0;
};

TEST_F(CnfChatTest, MessagesOfEverySizeBothWaysThenHangUp) {
  const std::vector<std::size_t> sizes{1, 502, 507, 70000, 5u << 20};
  const std::string fa = Input("a.txt", sizes, 1), fb = Input("b.txt", sizes, 2);
  auto a = Listener({"--send", fa, "--checksum", "--expect", "5", "--exit-on", "3:2"});
  auto b = Chat({"--call", "127.0.0.2", "--local", "127.0.0.3", "--name", "Beta", "--send", fb, "--checksum",
                 "--expect", "5", "--hangup", "--timeout", "110"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(a->Wait(kLimit), 0);
  // Each sees the other join with its member id.
  const auto aJoined = With(*a, "joined "), bJoined = With(*b, "joined ");
  ASSERT_EQ(aJoined.size(), 1u);
  ASSERT_EQ(bJoined.size(), 1u);
  EXPECT_NE(aJoined[0], bJoined[0]);
  EXPECT_NE(aJoined[0], "0");
  EXPECT_NE(bJoined[0], "0");
  // Everything arrives identical and in order, both ways.
  EXPECT_EQ(Received(*a, aJoined[0]), With(*b, "queued "));
  EXPECT_EQ(Received(*b, bJoined[0]), With(*a, "queued "));
  EXPECT_EQ(With(*a, "queued ").size(), sizes.size());
  // The hang-up: both see the leave and 14; the listener listens again.
  EXPECT_TRUE(Has(*a, "left " + aJoined[0]));
  EXPECT_TRUE(Has(*b, "left " + bJoined[0]));
  EXPECT_TRUE(Has(*b, "circuit 14 0"));
  const auto aEvents = With(*a, "circuit ");
  EXPECT_EQ(aEvents, (std::vector<std::string>{"3 0", "4 0", "17 0", "14 0", "3 0"}));
  EXPECT_EQ(With(*b, "circuit "), (std::vector<std::string>{"3 0", "0 0", "6 0", "18 0", "14 0"}));
}

TEST_F(CnfChatTest, WrongPasswordFailsTheCallAndTheListenerGoesOn) {
  auto a = Listener({"--password", "sesame", "--exit-on", "3:2"});
  auto b = Chat({"--call", "127.0.0.2", "--password", "simsim", "--name", "Beta", "--exit-on", "14"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(a->Wait(kLimit), 0);
  EXPECT_EQ(With(*b, "circuit "), (std::vector<std::string>{"0 0", "6 0", "9 11", "14 0"}));
  EXPECT_TRUE(Has(*b, "link down 4"));
  EXPECT_EQ(With(*a, "circuit "), (std::vector<std::string>{"3 0", "4 0", "17 0", "11 11", "14 0", "3 0"}));
  EXPECT_TRUE(With(*a, "joined ").empty());
  EXPECT_TRUE(With(*b, "joined ").empty());
}

TEST_F(CnfChatTest, RightPasswordJoins) {
  auto a = Listener({"--password", "sesame", "--expect", "0", "--exit-on", "3:2"});
  auto b = Chat({"--call", "127.0.0.2", "--password", "sesame", "--name", "Beta", "--expect", "0", "--hangup"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(a->Wait(kLimit), 0);
  EXPECT_EQ(With(*b, "joined "), (std::vector<std::string>{"1"}));
}

TEST_F(CnfChatTest, NobodyListening) {
  auto b = Chat({"--call", "127.0.0.4", "--name", "Beta", "--exit-on", "14"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(With(*b, "circuit "), (std::vector<std::string>{"0 0", "6 0", "9 7", "14 0"}));
}

TEST_F(CnfChatTest, CallToItselfAndOneNameAtBothEnds) {
  {
    auto b = Chat({"--local", "127.0.0.3", "--call", "127.0.0.3", "--name", "Beta", "--exit-on", "15:2"});
    EXPECT_EQ(b->Wait(kLimit), 0);
    EXPECT_TRUE(With(*b, "joined ").empty());
    EXPECT_TRUE(Has(*b, "link down 4"));
  }
  auto a = Listener({"--exit-on", "15"});
  auto b = Chat({"--call", "127.0.0.2", "--name", "alpha", "--exit-on", "15"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(a->Wait(kLimit), 0);
}

// What a peer sends that is no circuit: the listener drops the line with
// its event and listens again.
TEST_F(CnfChatTest, GarbageFromThePeerDropsTheLine) {
  const std::vector<std::vector<unsigned char>> cases{
      {'Z', 0, 0},                                          // unknown frame
      {'H', 0xFF, 0xFF},                                    // oversized
      {'H', 5, 0, 'C', 'M', 'U', 'X', 9},                   // bad hello (version)
      {'R', 32, 0, 1, 2, 3},                                // response before any hello, truncated
      {'H', 3, 0, 'C', 'M'},                                // truncated hello, then the line ends
  };
  auto a = Listener({"--exit-on", "3:" + std::to_string(cases.size() + 1)});
  for (const auto& bytes : cases) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.2", &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    const std::size_t before = With(*a, "circuit 3").size();
    EXPECT_TRUE(a->WaitFor([&](const std::string&) { return With(*a, "circuit 3").size() > before; }, kLimit));
    ::close(fd);
  }
  EXPECT_EQ(a->Wait(kLimit), 0);
  EXPECT_EQ(With(*a, "circuit 11 11").size(), cases.size());
}

// A raw connection to the desktop's transport in a runtime folder; -1 when
// it cannot be made.
int ConnectDesk(const std::filesystem::path& folder) {
  const std::string path = (folder / "chanmux").string();
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return -1;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A second process of A's desktop (as the sharing viewer) attaches to A's
// transport and talks on channel 3 over A's circuit; A's own channel hears
// none of it.
TEST_F(CnfChatTest, ASecondProcessTalksOnChannelThreeOverTheHoldersCircuit) {
  const std::vector<std::size_t> sizes{1, 507, 70000};
  const std::string fv = Input("v.txt", sizes, 3), fb = Input("b.txt", sizes, 4);
  auto a = Listener({"--exit-on", "3:2"}, "a");
  // Owner only: the folder is the user's alone, the socket in it.
  const auto folder = dir_ / "run_a" / "mddata";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "chanmux").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // A connection that breaks the format is dropped, and A goes on.
  {
    const int fd = ConnectDesk(folder);
    ASSERT_GE(fd, 0);
    const unsigned char bad[] = {'Z', 0, 0, 'b', 0, 0};
    ASSERT_EQ(::send(fd, bad, sizeof bad, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bad));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c = 0;
    EXPECT_EQ(::read(fd, &c, 1), 0) << "the holder answered a broken frame";
    ::close(fd);
  }
  // A connection that asks without end and never reads its answers is
  // dropped while it is still asking, once 8 MB of answers wait (some 3.6
  // MB of questions), not after it stops (its answers would pile up in A).
  {
    const int fd = ConnectDesk(folder);
    ASSERT_GE(fd, 0);
    const timeval limit{30, 0};
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), 0);
    std::vector<unsigned char> asks;
    for (int i = 0; i < 21845; ++i) asks.insert(asks.end(), {'p', 0, 0});  // the member count
    std::size_t sent = 0;
    ssize_t n = 0;
    int error = 0;
    while (sent < (8u << 20) && (n = ::send(fd, asks.data(), asks.size(), MSG_NOSIGNAL)) > 0) {
      sent += static_cast<std::size_t>(n);
    }
    if (n < 0) error = errno;
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << "sent " << sent << " bytes, error " << error;
    ::close(fd);
  }
  auto v = Chat({"--channel", "3", "--name", "Viewer", "--send", fv, "--checksum", "--expect", "3", "--hangup"}, "a");
  ASSERT_TRUE(v->WaitForLine("ready", kLimit));
  auto b = Chat({"--call", "127.0.0.2", "--local", "127.0.0.3", "--name", "Beta", "--channel", "3", "--send", fb,
                 "--checksum", "--expect", "3", "--hangup", "--timeout", "110"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(v->Wait(kLimit), 0);
  EXPECT_EQ(a->Wait(kLimit), 0);
  const auto bJoined = With(*b, "joined "), vJoined = With(*v, "joined ");
  ASSERT_EQ(bJoined.size(), 1u);
  ASSERT_EQ(vJoined, With(*a, "joined "));
  ASSERT_EQ(vJoined.size(), 1u);
  // B hears the viewer as A's member, the viewer hears B; A hears nothing.
  EXPECT_EQ(Received(*b, bJoined[0]), With(*v, "queued "));
  EXPECT_EQ(Received(*v, vJoined[0]), With(*b, "queued "));
  EXPECT_EQ(With(*v, "queued ").size(), sizes.size());
  EXPECT_TRUE(With(*a, "recv ").empty());
  // The circuit was A's.
  EXPECT_EQ(With(*a, "circuit "), (std::vector<std::string>{"3 0", "4 0", "17 0", "14 0", "3 0"}));
  EXPECT_TRUE(With(*v, "circuit ").empty());
}

}  // namespace
