// DDEML between programs of one session: the test process is the client,
// peer programs serve (ddetest.h), each test with a registry of its own.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dde/ddeml.h"
#include "platform/user/user.h"
#include "tests/common/child.h"
#include "tests/common/tempdir.h"
#include "tests/platform/dde/ddetest.h"

namespace {

using namespace std::chrono_literals;
using ddetest::DataText;
using ddetest::Text;

// Built on first use and shared by the callback, which appends, and the tests, which read. SetUp
// empties it, so entries left by one test do not count in the next.
std::vector<std::string>& AdviseLog() {
  static std::vector<std::string> log;
  return log;
}

// Zero asks DdeInitialize for a new instance; a nonzero id passed in would mean changing an
// existing one. TearDown therefore puts it back to zero for the next test.
DWORD g_inst = 0;

// Keeps the text of advise data as a string of its own, so the log does not depend on the handle
// after the callback returns. DDE_FACK accepts advise data.
HDDEDATA ClientCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, DWORD, DWORD) {
  if (type == XTYP_ADVDATA) AdviseLog().push_back(DataText(data));
  if (type == XTYP_DISCONNECT) AdviseLog().push_back("disconnect");
  return HandleFrom<HDDEDATA>(DDE_FACK);
}

class DdeSessionTest : public ::testing::Test {
 protected:
  // Both variables are set before the suite's first DdeInitialize and first peer; the final 1
  // makes setenv replace a value that is already there.
  static void SetUpTestSuite() {
    dir_ = new mdtest::TempDir("mdddes");
    ::setenv("XDG_RUNTIME_DIR", dir_->path().c_str(), 1);
    ::setenv("MDSESSION", MD_MDSESSION, 1);
  }
  static void TearDownTestSuite() {
    // Read before the directory is deleted, since the file lies in it. A missing file or bad
    // number makes the extraction fail, and the test for pid > 0 matters because kill takes 0 or a
    // negative number as a group of processes.
    std::ifstream pidFile(dir_->path() / "mddata" / "session.pid");
    int pid = 0;
    if (pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    AdviseLog().clear();
    ASSERT_EQ(DdeInitialize(&g_inst, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
  }
  void TearDown() override {
    EXPECT_TRUE(DdeUninitialize(g_inst));
    g_inst = 0;
  }

  // The peer prints "ready" once it serves, so a connect made after this returns finds its names
  // in place. The caller owns the child.
  static std::unique_ptr<mdtest::Child> StartPeer() {
    auto c = std::make_unique<mdtest::Child>(MD_DDEPEER, std::vector<std::string>{});
    EXPECT_TRUE(c->WaitForLine("ready", 10s));
    return c;
  }

  static HSZ Name(const char* s) { return DdeCreateStringHandle(g_inst, s, CP_WINANSI); }

  // The length is the string's own, so a caller that wants the closing NUL sent must count it in.
  // An empty string goes as a null pointer with length 0. Format 1 is CF_TEXT, and the timeout of
  // 10,000 ms makes the transaction synchronous.
  static HDDEDATA Xact(HCONV conv, UINT type, const char* item, std::string data = {}) {
    return DdeClientTransaction(data.empty() ? nullptr : reinterpret_cast<LPBYTE>(data.data()),
                                static_cast<DWORD>(data.size()), conv, item ? Name(item) : nullptr, 1, type,
                                10'000, nullptr);
  }

  static mdtest::TempDir* dir_;
};

mdtest::TempDir* DdeSessionTest::dir_ = nullptr;

TEST_F(DdeSessionTest, TransactionsAndAdviseLoopsReachAnotherProgram) {
  auto peer = StartPeer();
  HCONV conv = DdeConnect(g_inst, Name("TESTSVC"), Name("Chat"), nullptr);
  ASSERT_NE(conv, nullptr);
  CONVINFO ci;
  ASSERT_NE(DdeQueryConvInfo(conv, QID_SYNC, &ci), 0u);
  EXPECT_EQ(Text(g_inst, ci.hszSvcPartner), "TESTSVC");
  // The high words of the window handles tell programs apart; equal ones would mean that the
  // conversation stayed inside this process.
  EXPECT_NE(HIWORD(static_cast<DWORD>(HandleValue(ci.hwndPartner))),
            HIWORD(static_cast<DWORD>(HandleValue(ci.hwnd))));
  // Five bytes: the four letters and the NUL.
  EXPECT_NE(Xact(conv, XTYP_EXECUTE, nullptr, std::string("good", 5)), nullptr);
  EXPECT_EQ(Xact(conv, XTYP_EXECUTE, nullptr, std::string("bad", 4)), nullptr);
  EXPECT_EQ(DdeGetLastError(g_inst), DMLERR_NOTPROCESSED);
  EXPECT_NE(Xact(conv, XTYP_ADVSTART, "Now"), nullptr);
  // A large poke crosses whole.
  const std::string big(40000, 'b');
  EXPECT_NE(Xact(conv, XTYP_POKE, "Now", big + '\0'), nullptr);
  HDDEDATA got = Xact(conv, XTYP_REQUEST, "Now");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(DataText(got), "value:" + big);
  // Data returned by a synchronous request belongs to the client, which frees it.
  DdeFreeDataHandle(got);
  user::PumpMessages();
  // One poke gives one notice; starting the loop gave none.
  ASSERT_EQ(AdviseLog().size(), 1u);
  EXPECT_EQ(AdviseLog()[0], "value:" + big);
  EXPECT_TRUE(DdeDisconnect(conv));
}

TEST_F(DdeSessionTest, WildConnectFindsEveryServerOfTheSession) {
  auto a = StartPeer();
  auto b = StartPeer();
  // The null service name matches any server, so both peers answer on System.
  HCONVLIST list = DdeConnectList(g_inst, nullptr, Name("System"), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  std::vector<WORD> parts;
  // A null previous conversation gives the first of the list, and a null result ends it.
  for (HCONV c = DdeQueryNextServer(list, nullptr); c != nullptr; c = DdeQueryNextServer(list, c)) {
    CONVINFO ci;
    ASSERT_NE(DdeQueryConvInfo(c, QID_SYNC, &ci), 0u);
    EXPECT_EQ(Text(g_inst, ci.hszTopic), "System");
    parts.push_back(HIWORD(static_cast<DWORD>(HandleValue(ci.hwndPartner))));
  }
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NE(parts[0], parts[1]);
  EXPECT_TRUE(DdeDisconnectList(list));
}

TEST_F(DdeSessionTest, AKilledServerFailsTheNextTransactionOnly) {
  auto peer = StartPeer();
  HCONV conv = DdeConnect(g_inst, Name("TestSvc"), Name("Chat"), nullptr);
  ASSERT_NE(conv, nullptr);
  ::kill(peer->Pid(), SIGKILL);
  // 128 + 9 = 137. Waiting for the exit makes sure that the process is gone before the next
  // transaction.
  EXPECT_EQ(peer->Wait(10s), 128 + SIGKILL);
  // Its window leaves the registry with it: the post is refused.
  EXPECT_EQ(Xact(conv, XTYP_REQUEST, "Now"), nullptr);
  // The failure comes from the post itself, not from the timeout.
  EXPECT_EQ(DdeGetLastError(g_inst), DMLERR_POSTMSG_FAILED);
  EXPECT_EQ(DdeConnect(g_inst, Name("TestSvc"), Name("Chat"), nullptr), nullptr);
  auto again = StartPeer();
  EXPECT_NE(DdeConnect(g_inst, Name("TestSvc"), Name("Chat"), nullptr), nullptr);
}

}  // namespace

namespace {

// ddeclient run as a user runs it, against a server in another program.
struct ClientRun {
  int code = -1;
  std::vector<std::string> lines;
};

ClientRun RunDdeClient(const std::vector<std::string>& args) {
  mdtest::Child c(MD_DDECLIENT, args);
  ClientRun r;
  r.code = c.Wait(std::chrono::seconds(20));
  // Read after the wait, when the program has finished its output.
  r.lines = c.Lines();
  return r;
}

// The exit codes checked are 0 for success, 1 for a request or command the server refuses, 2 when
// no server answers and 4 for an option without its value.
TEST_F(DdeSessionTest, DdeClientExecutesRequestsAndLists) {
  auto peer = StartPeer();
  EXPECT_EQ(RunDdeClient({"-s", "TestSvc", "-t", "Chat", "-x", "good"}).code, 0);
  EXPECT_EQ(RunDdeClient({"-s", "TestSvc", "-t", "Chat", "-x", "bad"}).code, 1);
  const ClientRun got = RunDdeClient({"-s", "testsvc", "-t", "chat", "-r", "Now"});
  EXPECT_EQ(got.code, 0);
  // Nothing was poked into this fresh peer, so the value after the colon is empty. The lower-case
  // names show that case does not matter.
  EXPECT_EQ(got.lines, std::vector<std::string>{"value:"});
  EXPECT_EQ(RunDdeClient({"-s", "TestSvc", "-t", "Chat", "-r", "Missing"}).code, 1);
  EXPECT_EQ(RunDdeClient({"-x", "[Print]"}).code, 2);  // no MDDATA in this session
  const ClientRun list = RunDdeClient({"-l"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.lines, (std::vector<std::string>{"TestSvc\tChat", "TestSvc\tSystem"}));
  EXPECT_EQ(RunDdeClient({"-l", "-t", "Chat"}).lines, std::vector<std::string>{"TestSvc\tChat"});
  EXPECT_EQ(RunDdeClient({"-x"}).code, 4);
}

}  // namespace
