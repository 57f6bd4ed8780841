// Two cnfchat processes on loopback addresses: messages both ways, the
// hang-up, and calls that fail.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child.h"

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
  std::unique_ptr<Child> Chat(const std::vector<std::string>& args) {
    auto c = std::make_unique<Child>(MD_CNFCHAT, args, std::vector<std::string>{"MDWINDIR=" + dir_.string()});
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
  std::unique_ptr<Child> Listener(std::vector<std::string> extra) {
    std::vector<std::string> args{"--listen", "127.0.0.2", "--name", "Alpha", "--timeout", "110"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto a = Chat(args);
    EXPECT_TRUE(a->WaitForLine("circuit 3 0", kLimit)) << "the listener does not listen";
    return a;
  }

  std::filesystem::path dir_;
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

}  // namespace
