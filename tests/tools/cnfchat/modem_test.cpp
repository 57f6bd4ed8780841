// Two cnfchat processes over two modems of one simmodem exchange: dial,
// answer, messages, hang-up, a busy line, no answer and a silent modem.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child.h"
#include "tests/tools/cnfchat/chatenv.h"

namespace {

using namespace std::chrono_literals;
using mdtest::Child;

// Each wait has this limit to itself, so a test with several waits can run longer. The processes
// get the same figure as their own --timeout.
constexpr auto kLimit = 20s;

// Every test gets its own exchange and a CHANMUX.INI that points at its modems. The tests rely on
// the exchange listing the modems in argument order, so that --modem 1 is 555, 2 is 556, 3 is 557
// and 4 is the silent 558.
class ModemChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("modemchat_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // 555 and 556 answer, 557 calls, 558 says nothing.
    exchange_ = std::make_unique<Child>(MD_SIMMODEM, std::vector<std::string>{"--guard-ms", "100", "--ring-ms", "50",
                                                                               "555", "556", "557", "558:silent"});
    // The loop below sees just the lines read so far, so the modem lines must be in before it
    // runs.
    ASSERT_TRUE(exchange_->WaitForLine("ready", kLimit));
    std::ofstream ini(dir_ / "CHANMUX.INI");
    ini << "[Modem]\r\n";
    int com = 1;
    for (const auto& l : exchange_->Lines()) {
      std::istringstream in(l);
      std::string word, number, path;
      // A line such as "modem 555 /dev/pts/4" becomes COM1=/dev/pts/4, and the next one COM2. A
      // line of fewer than three words, such as "ready", fails the extraction and leaves com as it
      // is.
      if (in >> word >> number >> path && word == "modem") ini << "COM" << com++ << "=" << path << "\r\n";
    }
    // GuardMs stays above the exchange's --guard-ms of 100. The stream closes when SetUp returns,
    // so the file is complete before a test starts a process.
    ini << "GuardMs=150\r\nResponseMs=500\r\n";
  }
  void TearDown() override {
    exchange_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Each process on a desktop of its own unless one is named.
  std::unique_ptr<Child> Chat(const std::vector<std::string>& args, std::string desk = {}) {
    if (desk.empty()) desk = "p" + std::to_string(++desks_);
    auto c = std::make_unique<Child>(MD_CNFCHAT, args, mdtest::ChatEnv(dir_, desk));
    // EXPECT and not ASSERT, which needs a function that returns void.
    EXPECT_TRUE(c->Started());
    return c;
  }
  std::string Input(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::vector<std::string> Circuit(const Child& c) {
    std::vector<std::string> out;
    for (const auto& l : c.Lines()) {
      if (l.rfind("circuit ", 0) == 0) out.push_back(l.substr(8));
    }
    return out;
  }
  // With the prefix "recv 2 " what remains is the length and the checksum, the same text that
  // follows "queued " at the sender, so the two lists compare directly and in order.
  static std::vector<std::string> Sums(const Child& c, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : c.Lines()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
  }
  static bool Has(const Child& c, const std::string& line) {
    return std::find(c.Lines().begin(), c.Lines().end(), line) != c.Lines().end();
  }

  std::filesystem::path dir_;
  int desks_ = 0;
  std::unique_ptr<Child> exchange_;
};

TEST_F(ModemChatTest, DialAnswerTalkHangUpAndABusyLine) {
  const std::string big(70000, 'x');
  // Checksums keep the output short: the test reads it only while it waits.
  auto a = Chat({"--modem", "1", "--answer", "--name", "Alpha", "--send", Input("a.txt", "hello\n" + big + "\n"),
                 "--checksum", "--expect", "1", "--hangup", "--timeout", "20"});
  // Beta may dial only once Alpha listens; a number on which nobody listens gives "9 2", as in
  // NoAnswer.
  ASSERT_TRUE(a->WaitForLine("circuit 3 0", kLimit));
  auto b = Chat({"--modem", "2", "--call", "555", "--name", "Beta", "--send", Input("b.txt", "from beta\n"),
                 "--checksum", "--expect", "2", "--exit-on", "14", "--timeout", "20"});
  // This shows that Beta holds the line. Without the wait, Gamma could reach 555 first.
  ASSERT_TRUE(b->WaitForLine("joined 1", kLimit)) << ::testing::PrintToString(b->Lines());
  // While 555 is on line, a third caller finds it busy.
  auto c = Chat({"--modem", "3", "--call", "555", "--name", "Gamma", "--exit-on", "14", "--timeout", "20"});
  EXPECT_EQ(c->Wait(kLimit), 0);
  EXPECT_EQ(Circuit(*c), (std::vector<std::string>{"0 0", "6 0", "9 1", "14 0"}));

  EXPECT_EQ(a->Wait(kLimit), 0);
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(Sums(*a, "recv 2 "), Sums(*b, "queued "));
  EXPECT_EQ(Sums(*b, "recv 1 "), Sums(*a, "queued "));
  // Two empty lists would also be equal, so the count proves that both lines arrived.
  EXPECT_EQ(Sums(*b, "recv 1 ").size(), 2u);
  // The answering side hung up: the caller's line is lost.
  EXPECT_EQ(Circuit(*a), (std::vector<std::string>{"0 0", "3 0", "4 0", "17 0", "14 0"}));
  // The caller did not hang up itself, so "10 3" comes before its 14.
  EXPECT_EQ(Circuit(*b), (std::vector<std::string>{"0 0", "6 0", "18 0", "10 3", "14 0"}));
  EXPECT_TRUE(Has(*b, "left 1"));
  EXPECT_TRUE(Has(*b, "link up 0"));
}

TEST_F(ModemChatTest, NoAnswer) {
  // 556 does not answer: nobody listens on it.
  auto b = Chat({"--modem", "3", "--call", "556", "--name", "Gamma", "--exit-on", "14", "--timeout", "20"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  // The second number tells the failures apart: 2 here, 1 for the busy line above.
  EXPECT_EQ(Circuit(*b), (std::vector<std::string>{"0 0", "6 0", "9 2", "14 0"}));
}

TEST_F(ModemChatTest, ASilentModemFailsItsInitializationTwice) {
  // 14:2 waits for the second 14, so the same three events must appear twice, once for each
  // attempt.
  auto b = Chat({"--modem", "4", "--call", "555", "--name", "Delta", "--exit-on", "14:2", "--timeout", "20"});
  EXPECT_EQ(b->Wait(kLimit), 0);
  EXPECT_EQ(Circuit(*b), (std::vector<std::string>{"0 0", "2 7", "14 0", "0 0", "2 7", "14 0"}));
}

}  // namespace
