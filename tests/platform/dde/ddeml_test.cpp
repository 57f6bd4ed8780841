// DDEML between tasks of one program: a server task (ddetest.h) and a
// client task, under a manual clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dde/ddeml.h"
#include "platform/dde/ddewire.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "tests/platform/dde/ddetest.h"

namespace {

using ddetest::DataText;
using ddetest::Text;

// What the client's callback saw.
struct ClientLog {
  // Guards lines, which the callback fills in the client task and the test body reads from outside
  // it.
  std::mutex mutex;
  std::vector<std::string> lines;
  // The callback is not told its instance, yet needs one to read a string handle, so Client stores
  // it here before the body runs.
  DWORD inst = 0;
};

ClientLog& CL() {
  static ClientLog log;
  return log;
}

// Logs advise data and disconnects; for other types it returns null, which also refuses an
// XTYP_CONNECT. A warm loop announces a change without data, hence "(none)". The data handle is
// not freed, as DDEML owns it during the callback.
HDDEDATA ClientCallback(UINT type, UINT, HCONV, HSZ, HSZ hsz2, HDDEDATA data, DWORD, DWORD) {
  std::string line;
  if (type == XTYP_ADVDATA) line = "advdata " + Text(CL().inst, hsz2) + " " + (data ? DataText(data) : "(none)");
  if (type == XTYP_DISCONNECT) line = "disconnect";
  if (line.empty()) return nullptr;
  std::lock_guard lock(CL().mutex);
  CL().lines.push_back(line);
  return HandleFrom<HDDEDATA>(DDE_FACK);
}

std::vector<std::string> ClientLines() {
  std::lock_guard lock(CL().mutex);
  return CL().lines;
}

class DdemlTest : public ::testing::Test {
 protected:
  // Both logs are statics that outlive a test, so each test starts by emptying them. The manual
  // clock is installed before a task can start.
  void SetUp() override {
    scoped_.emplace(clock_);
    ddetest::ClearServerLog();
    {
      std::lock_guard lock(CL().mutex);
      CL().lines.clear();
    }
  }
  // The server goes first, because its task holds a pointer to clock_ and has to end while that
  // clock is still installed.
  void TearDown() override {
    StopServer();
    scoped_.reset();
  }

  // Returns only once the server has registered its service, so a client may connect right away.
  // The locals are captured by reference, which works because ready is called once, before the
  // wait ends.
  void StartServer(DWORD flags = 0) {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    server_ = std::make_unique<kernel::TaskThread>([&, flags] {
      ddetest::RunServer(
          [&] {
            // Notifying under the lock keeps the waiter from returning, and so from destroying cv,
            // until notify_all is done.
            std::lock_guard lock(m);
            ready = true;
            cv.notify_all();
          },
          &clock_, flags);
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready; });
  }
  // Does nothing without a server, so a test may stop it early and TearDown can still call this.
  // WM_QUIT ends the message loop in RunServer, and after the join the server's log is complete.
  void StopServer() {
    if (!server_) return;
    PostAppMessage(server_->Handle(), WM_QUIT, 0, 0);
    server_->Join();
    server_.reset();
  }

  // Runs body as the client task with an instance of its own.
  void Client(const std::function<void(DWORD)>& body, DWORD flags = 0) {
    // A failed ASSERT in body leaves only body, so the instance is still uninitialized. That also
    // ends the conversations a test left open.
    kernel::RunAsTask([&] {
      DWORD inst = 0;
      ASSERT_EQ(DdeInitialize(&inst, ClientCallback, flags, 0), DMLERR_NO_ERROR);
      CL().inst = inst;
      body(inst);
      EXPECT_TRUE(DdeUninitialize(inst));
    });
  }

  // A null service or topic is passed on as a null handle, which DDEML takes as a wildcard. The
  // string handles are needed only for the call and are freed whatever its result.
  static HCONV Connect(DWORD inst, const char* service, const char* topic) {
    HSZ s = service ? DdeCreateStringHandle(inst, service, CP_WINANSI) : nullptr;
    HSZ t = topic ? DdeCreateStringHandle(inst, topic, CP_WINANSI) : nullptr;
    HCONV c = DdeConnect(inst, s, t, nullptr);
    if (s) DdeFreeStringHandle(inst, s);
    if (t) DdeFreeStringHandle(inst, t);
    return c;
  }

  // Runs one synchronous transaction with a limit of 1000 ms on the manual clock, in format 1, the
  // one the server answers requests in. The length is that of data, so callers pass the NUL
  // explicitly: std::string("good", 5) sends five bytes. Empty data goes out as a null pointer.
  static HDDEDATA Xact(DWORD inst, HCONV conv, UINT type, const char* item, const std::string& data = {},
                       DWORD* result = nullptr) {
    HSZ i = item ? DdeCreateStringHandle(inst, item, CP_WINANSI) : nullptr;
    // The API takes a writable pointer, so it gets a copy of the caller's const string.
    std::string bytes = data;
    HDDEDATA h = DdeClientTransaction(data.empty() ? nullptr : reinterpret_cast<LPBYTE>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()), conv, i, 1, type, 1000, result);
    if (i) DdeFreeStringHandle(inst, i);
    return h;
  }

  // Handles what the client's queue holds (advise data arriving).
  static void Pump() { user::PumpMessages(); }

  // In these tests only the server's "hang" moves this clock, so a slow machine can't run into a
  // time limit.
  kernel::ManualClock clock_{1000};
  std::optional<kernel::ScopedClock> scoped_;
  std::unique_ptr<kernel::TaskThread> server_;
};

TEST_F(DdemlTest, StringHandlesAreOnePerTextWhateverItsCase) {
  Client([](DWORD inst) {
    HSZ a = DdeCreateStringHandle(inst, "Topics", CP_WINANSI);
    HSZ b = DdeCreateStringHandle(inst, "TOPICS", CP_WINANSI);
    HSZ c = DdeCreateStringHandle(inst, "Other", CP_WINANSI);
    ASSERT_NE(a, nullptr);
    // Both spellings give one handle, counted twice: two frees succeed and the third fails.
    EXPECT_EQ(a, b);
    EXPECT_EQ(DdeCmpStringHandles(a, b), 0);
    // The order is that of the texts: "Other" sorts before "Topics".
    EXPECT_EQ(DdeCmpStringHandles(c, a), -1);
    EXPECT_EQ(DdeCmpStringHandles(a, c), 1);
    char buf[4];
    // Without a buffer the call gives the length, 6, not counting the NUL. With four bytes it
    // copies three characters and ends them.
    EXPECT_EQ(DdeQueryString(inst, a, nullptr, 0, CP_WINANSI), 6u);
    EXPECT_EQ(DdeQueryString(inst, a, buf, sizeof buf, CP_WINANSI), 3u);
    EXPECT_STREQ(buf, "Top");
    EXPECT_TRUE(DdeFreeStringHandle(inst, a));
    EXPECT_EQ(Text(inst, b), "Topics");  // one reference is left
    EXPECT_TRUE(DdeFreeStringHandle(inst, b));
    EXPECT_FALSE(DdeFreeStringHandle(inst, b));
    EXPECT_EQ(DdeCreateStringHandle(inst, "", CP_WINANSI), nullptr);
    // A text may have at most 255 characters, so 256 are refused.
    EXPECT_EQ(DdeCreateStringHandle(inst, std::string(256, 'x').c_str(), CP_WINANSI), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_INVALIDPARAMETER);
    // Reading the error also resets it.
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_ERROR);
  });
}

TEST_F(DdemlTest, DataHandlesGrowAndReadWithinTheirBytes) {
  Client([](DWORD inst) {
    BYTE src[] = {'x', 'a', 'b', 'c'};
    // Takes three bytes from offset 1 of src, so the leading 'x' is left out.
    HDDEDATA h = DdeCreateDataHandle(inst, src, 3, 1, nullptr, 1, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DataText(h), "abc");
    BYTE more[] = {'d', 'e'};
    EXPECT_EQ(DdeAddData(h, more, 2, 5), h);  // a gap of one zero byte
    DWORD size = 0;
    LPBYTE p = DdeAccessData(h, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 7u);
    // Two bytes written at offset 5 make the size 7, and bytes 3 and 4 read as zero. The explicit
    // length keeps std::string from stopping at the first of them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 7), std::string("abc\0\0de", 7));
    EXPECT_TRUE(DdeUnaccessData(h));
    BYTE out[4] = {};
    // Only two of the seven bytes lie at or after offset 5, so two are copied though out has room
    // for four. Offset 9 is past the end and gives none.
    EXPECT_EQ(DdeGetData(h, out, sizeof out, 5), 2u);
    EXPECT_EQ(DdeGetData(h, out, sizeof out, 9), 0u);
    EXPECT_TRUE(DdeFreeDataHandle(h));
    EXPECT_FALSE(DdeFreeDataHandle(h));
    EXPECT_EQ(DdeGetData(h, nullptr, 0, 0), 0u);
  });
}

TEST_F(DdemlTest, ConnectExecuteRequestAndPokeBetweenTasks) {
  StartServer();
  Client([&](DWORD inst) {
    // Lower case on purpose: names match whatever their case, and "chat" then turns up in the log
    // as first spelled here.
    HCONV conv = Connect(inst, "testsvc", "chat");
    ASSERT_NE(conv, nullptr);
    EXPECT_NE(Xact(inst, conv, XTYP_EXECUTE, nullptr, std::string("good", 5)), nullptr);
    // Starts at 1, so the 0 checked below must have been written by the call.
    DWORD flags = 1;
    EXPECT_EQ(Xact(inst, conv, XTYP_EXECUTE, nullptr, std::string("bad", 4), &flags), nullptr);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NOTPROCESSED);
    EXPECT_NE(Xact(inst, conv, XTYP_POKE, "Now", std::string("abc", 4)), nullptr);
    HDDEDATA got = Xact(inst, conv, XTYP_REQUEST, "Now");
    ASSERT_NE(got, nullptr);
    // The answer carries the text of the poke before it. The client owns a handle returned by a
    // request and frees it.
    EXPECT_EQ(DataText(got), "value:abc");
    EXPECT_TRUE(DdeFreeDataHandle(got));
    EXPECT_EQ(Xact(inst, conv, XTYP_REQUEST, "Missing"), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NOTPROCESSED);
    CONVINFO ci;
    ASSERT_EQ(DdeQueryConvInfo(conv, QID_SYNC, &ci), sizeof ci);
    EXPECT_EQ(Text(inst, ci.hszSvcPartner), "TestSvc");
    EXPECT_EQ(Text(inst, ci.hszTopic), "chat");
    // ST_ISSELF is in the mask but not in the expected value, so it has to be clear.
    EXPECT_EQ(ci.wStatus & (ST_CONNECTED | ST_CLIENT | ST_ISSELF), ST_CONNECTED | ST_CLIENT);
    EXPECT_TRUE(DdeDisconnect(conv));
    // This request fails on the client's side: the server's log has nothing between "disconnect"
    // and the next connect.
    EXPECT_EQ(Xact(inst, conv, XTYP_REQUEST, "Now"), nullptr);
    // No such service, a topic the server refuses.
    EXPECT_EQ(Connect(inst, "Nobody", "Chat"), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_CONV_ESTABLISHED);
    // The server is asked about "Nope" and declines, which logs a connect without a confirm.
    // "Nobody" never gets as far as its callback.
    EXPECT_EQ(Connect(inst, "TestSvc", "Nope"), nullptr);
  });
  StopServer();
  // A text keeps the spelling it was first made with, as atoms do.
  const std::vector<std::string> expected = {
      "connect TestSvc chat", "confirm chat", "execute good", "execute bad", "poke Now abc",
      "request Now", "request Missing", "disconnect", "connect TestSvc Nope"};
  EXPECT_EQ(ddetest::ServerLog(), expected);
}

// A poke makes the server post an advise. The hot loop delivers "value:one" with the first poke,
// the warm one announces the second without data, and after ADVSTOP the third brings nothing.
TEST_F(DdemlTest, HotAndWarmAdviseLoopsAreFedByPostAdvise) {
  StartServer();
  Client([&](DWORD inst) {
    HCONV conv = Connect(inst, "TestSvc", "Chat");
    ASSERT_NE(conv, nullptr);
    EXPECT_NE(Xact(inst, conv, XTYP_ADVSTART, "Now"), nullptr);
    EXPECT_EQ(Xact(inst, conv, XTYP_ADVSTART, "Other"), nullptr);
    EXPECT_NE(Xact(inst, conv, XTYP_POKE, "Now", std::string("one", 4)), nullptr);
    Pump();
    // Starting again on the same item turns the hot loop into a warm one: the second poke gives
    // one line, not two.
    EXPECT_NE(Xact(inst, conv, XTYP_ADVSTART | XTYPF_NODATA, "Now"), nullptr);
    EXPECT_NE(Xact(inst, conv, XTYP_POKE, "Now", std::string("two", 4)), nullptr);
    Pump();
    EXPECT_NE(Xact(inst, conv, XTYP_ADVSTOP, "Now"), nullptr);
    EXPECT_NE(Xact(inst, conv, XTYP_POKE, "Now", std::string("three", 6)), nullptr);
    // Pumped although nothing is due, so that a stray advise would reach the log and fail the
    // comparison.
    Pump();
    CONVINFO ci;
    ASSERT_NE(DdeQueryConvInfo(conv, QID_SYNC, &ci), 0u);
    EXPECT_EQ(ci.wStatus & ST_ADVISE, 0u);
  });
  EXPECT_EQ(ClientLines(), (std::vector<std::string>{"advdata Now value:one", "advdata Now (none)"}));
}

TEST_F(DdemlTest, EitherSideEndingTellsTheOther) {
  StartServer();
  Client([&](DWORD inst) {
    HCONV conv = Connect(inst, "TestSvc", "Chat");
    ASSERT_NE(conv, nullptr);
    StopServer();  // its DdeUninitialize ends the conversation
    // The disconnect waits in the client's queue and reaches the callback only when that is
    // pumped.
    Pump();
    EXPECT_EQ(DdeQueryConvInfo(conv, QID_SYNC, nullptr), 0u);
    CONVINFO ci;
    EXPECT_EQ(DdeQueryConvInfo(conv, QID_SYNC, &ci), 0u);
    EXPECT_EQ(Connect(inst, "TestSvc", "Chat"), nullptr);
  });
  // One line only: neither the failed connect nor the client's own uninitialize adds another.
  EXPECT_EQ(ClientLines(), std::vector<std::string>{"disconnect"});
}

TEST_F(DdemlTest, WildConnectListsEveryServiceAndTopic) {
  StartServer();
  Client([&](DWORD inst) {
    HCONVLIST list = DdeConnectList(inst, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> found;
    // A null previous handle starts the walk, and each handle found leads to the next until null.
    for (HCONV c = DdeQueryNextServer(list, nullptr); c != nullptr; c = DdeQueryNextServer(list, c)) {
      CONVINFO ci;
      ASSERT_NE(DdeQueryConvInfo(c, QID_SYNC, &ci), 0u);
      EXPECT_NE(ci.wStatus & ST_INLIST, 0u);
      found.push_back(Text(inst, ci.hszSvcPartner) + "|" + Text(inst, ci.hszTopic));
    }
    // The order is that in which the server's callback lists its pairs.
    EXPECT_EQ(found, (std::vector<std::string>{"TestSvc|Chat", "TestSvc|System"}));
    // Connecting again adds no conversation the list already has.
    EXPECT_EQ(DdeConnectList(inst, nullptr, nullptr, list, nullptr), list);
    int n = 0;
    for (HCONV c = DdeQueryNextServer(list, nullptr); c != nullptr; c = DdeQueryNextServer(list, c)) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(DdeDisconnectList(list));
    // A wild service with a named topic.
    HCONV conv = Connect(inst, nullptr, "System");
    ASSERT_NE(conv, nullptr);
    CONVINFO ci;
    ASSERT_NE(DdeQueryConvInfo(conv, QID_SYNC, &ci), 0u);
    EXPECT_EQ(Text(inst, ci.hszTopic), "System");
  });
  StopServer();
  // The two of the list and the third; the offers declined were never confirmed.
  const auto log = ddetest::ServerLog();
  // The conversation with "System" is not closed by hand; the client's uninitialize ends it and
  // gives the third disconnect.
  EXPECT_EQ(std::count(log.begin(), log.end(), "disconnect"), 3);
  // The second DdeConnectList was offered "Chat" again but took up nothing, so the confirm count
  // stays at one.
  EXPECT_EQ(std::count(log.begin(), log.end(), "confirm Chat"), 1);
}

TEST_F(DdemlTest, AConversationWithItselfIsSelf) {
  Client([&](DWORD inst) {
    // The client serves too: its callback answers nothing but the connect.
    HSZ svc = DdeCreateStringHandle(inst, "Me", CP_WINANSI);
    ASSERT_NE(DdeNameService(inst, svc, nullptr, DNS_REGISTER), nullptr);
    EXPECT_EQ(Connect(inst, "Me", "Any"), nullptr);  // the callback refuses XTYP_CONNECT
  });
  StartServer();
  kernel::RunAsTask([&] {
    // The server's own instance is in another task; a second instance in
    // this task connects to the server and to nobody else.
    DWORD inst = 0;
    ASSERT_EQ(DdeInitialize(&inst, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    HCONV conv = Connect(inst, "TestSvc", "Chat");
    ASSERT_NE(conv, nullptr);
    CONVINFO ci;
    ASSERT_NE(DdeQueryConvInfo(conv, QID_SYNC, &ci), 0u);
    // The partner lives in the server's task, so the conversation must not be marked as one with
    // itself.
    EXPECT_EQ(ci.wStatus & ST_ISSELF, 0u);
    // A client-only instance serves nobody.
    HSZ svc = DdeCreateStringHandle(inst, "TestSvc", CP_WINANSI);
    EXPECT_EQ(DdeNameService(inst, svc, nullptr, DNS_REGISTER), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_DLL_USAGE);
    EXPECT_TRUE(DdeUninitialize(inst));
  });
}

TEST_F(DdemlTest, ATimeLimitFailsWithTheMatchingError) {
  StartServer();
  Client([&](DWORD inst) {
    HCONV conv = Connect(inst, "TestSvc", "Chat");
    ASSERT_NE(conv, nullptr);
    // The server moves the clock past the limit and holds on.
    EXPECT_EQ(Xact(inst, conv, XTYP_EXECUTE, nullptr, std::string("hang", 5)), nullptr);
    // The limit is 1000 ms and "hang" moves the clock by 60,000, so the call gives up without real
    // waiting. The error names the kind of transaction that ran out of time.
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_EXECACKTIMEOUT);
    // The server's task is blocked inside its callback until this call; without it the next
    // execute would get no answer and stopping the server would not return.
    ddetest::Release();
    // The late answer is dropped; the conversation goes on.
    EXPECT_NE(Xact(inst, conv, XTYP_EXECUTE, nullptr, std::string("good", 5)), nullptr);
    // An execute without a command is refused at once as a bad parameter, also when asynchronous.
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_INVALIDPARAMETER);
  });
}

TEST_F(DdemlTest, FailedServerTransactionsNeverReachTheCallback) {
  // With these flags DDEML itself turns down executes and pokes, so the log shows just the request
  // between connect and disconnect.
  StartServer(CBF_FAIL_EXECUTES | CBF_FAIL_POKES);
  Client([&](DWORD inst) {
    HCONV conv = Connect(inst, "TestSvc", "Chat");
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(Xact(inst, conv, XTYP_EXECUTE, nullptr, std::string("good", 5)), nullptr);
    EXPECT_EQ(Xact(inst, conv, XTYP_POKE, "Now", std::string("x", 2)), nullptr);
    EXPECT_NE(Xact(inst, conv, XTYP_REQUEST, "Now"), nullptr);
  });
  StopServer();
  EXPECT_EQ(ddetest::ServerLog(), (std::vector<std::string>{"connect TestSvc Chat", "confirm Chat", "request Now",
                                                            "disconnect"}));
}

TEST_F(DdemlTest, ForgedAndMalformedPacketsAreDropped) {
  StartServer();
  Client([&](DWORD inst) {
    HCONV conv = Connect(inst, "TestSvc", "Chat");
    ASSERT_NE(conv, nullptr);
    CONVINFO ci;
    ASSERT_NE(DdeQueryConvInfo(conv, QID_SYNC, &ci), 0u);
    // Registering the same name gives the same message number in each task, so the test can post
    // packets to the partner's window itself.
    const UINT msg = RegisterWindowMessage("MDDdePacket");
    // Garbage, and an execute that names the server's conversation but
    // comes from another window than its partner's.
    dde::wire::Packet forged;
    forged.kind = dde::wire::Kind::kTransaction;
    // Gives the server's own window as the sender, while the conversation's partner is the
    // client's window.
    forged.fromWindow = HandleValue(ci.hwndPartner);
    forged.toConv = 1;
    forged.type = XTYP_EXECUTE;
    forged.data = "good";
    for (const std::string& block : {std::string("\x04garbage"), dde::wire::Encode(forged)}) {
      EXPECT_TRUE(user::PostBlockMessage(ci.hwndPartner, msg, 0, block));
    }
    // The genuine execute still works after the bad packets. The forged one carries the same
    // command, so a count of one below means it was not run.
    EXPECT_NE(Xact(inst, conv, XTYP_EXECUTE, nullptr, std::string("good", 5)), nullptr);
  });
  StopServer();
  const auto log = ddetest::ServerLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "execute good"), 1);
}

TEST(DdeWire, PacketsRoundTripAndCutOrOverlongOnesAreRefused) {
  dde::wire::Packet p;
  p.kind = dde::wire::Kind::kInitiateAnswer;
  p.request = 7;
  p.fromWindow = 0x12345678;
  p.service = "TestSvc";
  // The NUL inside the data checks that its length is sent and not found by looking for an end.
  p.data = std::string("a\0b", 3);
  p.pairs = {{5, "TestSvc", "Chat"}};
  const std::string bytes = dde::wire::Encode(p);
  // The span owns nothing. The temporaries passed to it below live until the end of the full
  // expression, so Decode still reads valid bytes.
  auto span = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  auto back = dde::wire::Decode(span(bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, p.data);
  EXPECT_EQ(back->pairs.at(0).topic, "Chat");
  // Tries each shorter prefix, from no bytes to all but the last.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(dde::wire::Decode(span(bytes.substr(0, cut))));
  EXPECT_FALSE(dde::wire::Decode(span(bytes + "x")));
  p.item = std::string(256, 'i');
  // Encode reports a field over its limit with an empty result. The item is cleared afterwards so
  // that the next refusal is due to the data alone.
  EXPECT_TRUE(dde::wire::Encode(p).empty());
  p.item.clear();
  p.data.assign(dde::wire::kMaxData + 1, 'd');
  EXPECT_TRUE(dde::wire::Encode(p).empty());
}

}  // namespace
