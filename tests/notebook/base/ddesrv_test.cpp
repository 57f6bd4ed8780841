// The DDE server library, answered through DDEML by clients of the same
// task (their waits read the queue, so the server's callback runs there).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "notebook/base/ddesrv.h"
#include "notebook/base/memmgr.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/clipboard.h"
#include "platform/user/user.h"
#include "tests/notebook/base/mmtest.h"

namespace {

std::vector<std::string>& Calls() {
  // The handlers are plain functions and cannot capture anything, so they share this log; SetUp
  // empties it for each test.
  static std::vector<std::string> calls;
  return calls;
}

// Logs "topic:name arg arg" and writes "name done" as the command's result, cut to size by
// lstrcpyn.
BOOL Record(DDESRVTOPIC* topic, LPSTR result, int size, int argc, LPSTR* argv, const char* name) {
  std::string line = std::string(topic->lpszName) + ":" + name;
  for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
  Calls().push_back(line);
  lstrcpyn(result, (std::string(name) + " done").c_str(), size);
  return TRUE;
}

BOOL Connect(DDESRVTOPIC* t, LPSTR r, int n, int c, LPSTR* v) { return Record(t, r, n, c, v, "Connect"); }
BOOL Disconnect(DDESRVTOPIC* t, LPSTR r, int n, int c, LPSTR* v) { return Record(t, r, n, c, v, "Disconnect"); }
BOOL Print(DDESRVTOPIC* t, LPSTR r, int n, int c, LPSTR* v) { return Record(t, r, n, c, v, "Print"); }
BOOL Refuse(DDESRVTOPIC* t, LPSTR r, int n, int c, LPSTR* v) {
  // Logged before refusing, so a test can see that the command ran and that the ones after it did
  // not.
  Record(t, r, n, c, v, "Refuse");
  return FALSE;
}
// Fills the whole buffer, leaving no room for a NUL.
BOOL Fill(DDESRVTOPIC*, LPSTR r, int n, int, LPSTR*) {
  std::memset(r, 'f', static_cast<std::size_t>(n));
  return TRUE;
}

// A list of clipboard formats ended by 0; 1 is CF_TEXT.
WORD kText[] = {1, 0};
HDDEDATA g_fallbackSeen = nullptr;

HDDEDATA ValueRequest(UINT, HSZ, HSZ) { return nullptr; }
BOOL ValuePoke(UINT, HSZ, HSZ, HDDEDATA) {
  Calls().push_back("poke");
  return TRUE;
}

HDDEDATA FallbackCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
  // Only requests are logged, so other transactions that arrive here do not disturb the expected
  // calls.
  if (type == XTYP_REQUEST) Calls().push_back("fallback");
  return nullptr;
}

HDDEDATA ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) { return nullptr; }

class DdeSrvTest : public MmTest {
 protected:
  void SetUp() override {
    MmTest::SetUp();
    Calls().clear();
  }

  // Runs body in a task with a memory manager, the server with the
  // notebook's command set, and a client instance.
  void Run(const std::function<void(DWORD)>& body) {
    InTask([&] {
      // Declared first, so the memory manager exists before the server starts and is destroyed
      // only after DdeSrvTerm.
      CMemoryManager mm;
      DWORD srv = 0;
      ASSERT_TRUE(DdeSrvInit(nullptr, "MDDATA", &srv, FallbackCallback));
      // The last two numbers are the least and the most arguments the command accepts, here 0 to
      // 3.
      ASSERT_NE(DdeSrvAddCommand("Actions", "Connect", Connect, 0, 3), nullptr);
      ASSERT_NE(DdeSrvAddCommand("Actions", "Disconnect", Disconnect, 0, 0), nullptr);
      ASSERT_NE(DdeSrvAddCommand("Actions", "Refuse", Refuse, 0, 0), nullptr);
      ASSERT_NE(DdeSrvAddCommand("Actions", "Fill", Fill, 0, 0), nullptr);
      ASSERT_NE(DdeSrvAddCommand("System", "Print", Print, 0, 0), nullptr);
      ASSERT_NE(DdeSrvAddItem("Actions", "Value", kText, ValueRequest, ValuePoke), nullptr);
      DWORD cli = 0;
      ASSERT_EQ(DdeInitialize(&cli, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
      body(cli);
      // The client instance goes first, while the server is still there to see its conversations
      // end.
      DdeUninitialize(cli);
      DdeSrvTerm();
    });
  }

  static HCONV Open(DWORD cli, const char* topic) {
    // The service was registered as "MDDATA"; asking for it in lower case shows that the name is
    // matched without regard to case.
    return DdeConnect(cli, DdeCreateStringHandle(cli, "mddata", CP_WINANSI),
                      DdeCreateStringHandle(cli, topic, CP_WINANSI), nullptr);
  }
  static bool Execute(HCONV conv, std::string text) {
    // The size includes the terminating NUL. The text is taken by value because the transaction
    // wants a pointer to writable bytes.
    return DdeClientTransaction(reinterpret_cast<LPBYTE>(text.data()), static_cast<DWORD>(text.size() + 1), conv,
                                nullptr, 0, XTYP_EXECUTE, 1000, nullptr) != nullptr;
  }
  // The text of a request; "(none)" when it is not served.
  static std::string Request(DWORD cli, HCONV conv, const char* item) {
    HDDEDATA h = DdeClientTransaction(nullptr, 0, conv, DdeCreateStringHandle(cli, item, CP_WINANSI), 1,
                                      XTYP_REQUEST, 1000, nullptr);
    if (h == nullptr) return "(none)";
    // Zero-filled and read with one byte less than its size, so the text is terminated whatever
    // length arrives.
    char buf[512] = {};
    DdeGetData(h, reinterpret_cast<LPBYTE>(buf), sizeof buf - 1, 0);
    // The client owns the handle that a synchronous request returns and has to free it.
    DdeFreeDataHandle(h);
    return buf;
  }
};

TEST_F(DdeSrvTest, SystemItemsDescribeTheService) {
  Run([](DWORD cli) {
    HCONV sys = Open(cli, "System");
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(Request(cli, sys, "Topics"), "Actions\tSystem");
    EXPECT_EQ(Request(cli, sys, "Protocols"), "Execute Control 1");
    EXPECT_EQ(Request(cli, sys, "Formats"), "TEXT");
    // Newest first; the new topic's own two items came before "Topics".
    EXPECT_EQ(Request(cli, sys, "SysItems"), "Protocols\tSysItems\tTopics\tFormats\tTopicItemList");
    HCONV act = Open(cli, "Actions");
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(Request(cli, act, "TopicItemList"), "Value\tFormats\tTopicItemList");
    // An item the topic does not have goes to the fallback callback.
    EXPECT_EQ(Request(cli, act, "Missing"), "(none)");
    // A single entry means that the requests served before it never reached the fallback.
    EXPECT_EQ(Calls(), std::vector<std::string>{"fallback"});
    EXPECT_TRUE(DdeSrvRemoveItem("Actions", "Value"));
    EXPECT_FALSE(DdeSrvRemoveItem("Actions", "Value"));
    EXPECT_EQ(Request(cli, act, "TopicItemList"), "Formats\tTopicItemList");
    EXPECT_EQ(Open(cli, "Nothing"), nullptr);
    // A null service and a null topic match everything, so the list holds one conversation for
    // each topic, Actions and System.
    HCONVLIST list = DdeConnectList(cli, nullptr, nullptr, nullptr, nullptr);
    int n = 0;
    for (HCONV c = DdeQueryNextServer(list, nullptr); c != nullptr; c = DdeQueryNextServer(list, c)) ++n;
    EXPECT_EQ(n, 2);
    DdeDisconnectList(list);
  });
}

TEST_F(DdeSrvTest, ExecuteStringsRunTheirCommandsInOrder) {
  Run([](DWORD cli) {
    HCONV act = Open(cli, "Actions");
    HCONV sys = Open(cli, "System");
    ASSERT_NE(act, nullptr);
    // Quotes let an argument contain a space, and command names ignore case. The log shows
    // "Disconnect" because the handler supplies that name.
    EXPECT_TRUE(Execute(act, "[Connect(a,\"b c\")][disconnect]"));
    EXPECT_FALSE(Execute(act, "[Connect][Refuse][Disconnect]"));  // a refusal stops the string
    EXPECT_FALSE(Execute(act, "[Print]"));                          // a command of another topic
    EXPECT_TRUE(Execute(sys, " [Print] [Print] "));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Actions:Connect a b c", "Actions:Disconnect", "Actions:Connect",
                                                 "Actions:Refuse", "System:Print", "System:Print"}));
  });
}

TEST_F(DdeSrvTest, AResultIsTheAskingConversationsAndIsReadOnce) {
  Run([](DWORD cli) {
    HCONV a = Open(cli, "Actions");
    HCONV b = Open(cli, "Actions");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Result runs no handler of its own; it names the item under which the outcome of the
    // following command can be requested.
    EXPECT_TRUE(Execute(a, "[Result(r1)][Disconnect]"));
    // The newer conversation asks for a result of the same name.
    EXPECT_TRUE(Execute(b, "[Result(r1)][Connect(x)]"));
    EXPECT_FALSE(Execute(b, "[Bogus]"));
    // The name r1 stays in force for later strings of the conversation, so the error of [Bogus]
    // has replaced "Connect done".
    EXPECT_EQ(Request(cli, b, "r1"), "Invalid Command");
    EXPECT_EQ(Request(cli, b, "r1"), "(none)");
    // Both conversations used the name r1, yet this one still finds its own result, untouched by
    // the newer one.
    EXPECT_EQ(Request(cli, a, "r1"), "Disconnect done");
    EXPECT_EQ(Request(cli, a, "r1"), "(none)");
    // A handler that fills its buffer gives 255 characters.
    EXPECT_TRUE(Execute(a, "[Result(big)][Fill]"));
    EXPECT_EQ(Request(cli, a, "big"), std::string(255, 'f'));
    // Result needs exactly one argument; a result never asked for is empty.
    EXPECT_FALSE(Execute(a, "[Result]"));
    EXPECT_TRUE(Execute(a, "[Result(empty)]"));
    EXPECT_EQ(Request(cli, a, "empty"), "");
  });
}

TEST_F(DdeSrvTest, PokesReachTheItemsPokeProcedure) {
  Run([](DWORD cli) {
    HCONV act = Open(cli, "Actions");
    ASSERT_NE(act, nullptr);
    std::string v = "12";
    // The 3 bytes are "12" and its NUL.
    EXPECT_NE(DdeClientTransaction(reinterpret_cast<LPBYTE>(v.data()), 3, act,
                                   DdeCreateStringHandle(cli, "Value", CP_WINANSI), 1, XTYP_POKE, 1000, nullptr),
              nullptr);
    // The item lists CF_TEXT only.
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<LPBYTE>(v.data()), 3, act,
                                   DdeCreateStringHandle(cli, "Value", CP_WINANSI), 2, XTYP_POKE, 1000, nullptr),
              nullptr);
    // One entry only: the poke in format 2 was turned away before it reached ValuePoke.
    EXPECT_EQ(Calls(), std::vector<std::string>{"poke"});
  });
}

TEST(DdeSrvFormatName, StandardRegisteredAndUnknownFormats) {
  char buf[32];
  EXPECT_STREQ(DdeSrvFormatName(1, buf, sizeof buf), "TEXT");
  EXPECT_STREQ(DdeSrvFormatName(8, buf, sizeof buf), "DIB");
  EXPECT_STREQ(DdeSrvFormatName(12, buf, sizeof buf), "WAVE");
  // Five bytes hold four characters and the NUL, so the longer name of this format is cut.
  EXPECT_STREQ(DdeSrvFormatName(3, buf, 5), "META");
  const UINT mine = RegisterClipboardFormat("MDData Annotation");
  EXPECT_STREQ(DdeSrvFormatName(mine, buf, sizeof buf), "MDData Annotation");
  // An unknown format gives an empty string, not a null pointer.
  EXPECT_STREQ(DdeSrvFormatName(0xBEEF, buf, sizeof buf), "");
}

// The parser against a topic with the notebook's argument counts.
class DdeSrvParse : public ::testing::Test {
 protected:
  DdeSrvParse() {
    Add("Connect", 0, 3);
    Add("ShareStart", 1, 4);
    Add("SetCapture", 0, 1);
    Add("DisplayError", 1, 1);
    Add("Print", 0, 0);
    Add("FileExit", 0, 0);
    Add("Many", 0, 300);
  }
  void Add(const char* name, WORD lo, WORD hi) {
    commands_.push_back(DDESRVCOMMAND{nullptr, &topic_, name, Print, lo, hi});
    // Every link is set again after each addition, and the head below as well, so the chain always
    // points into the vector's current storage.
    for (std::size_t i = 0; i + 1 < commands_.size(); ++i) commands_[i].pNext = &commands_[i + 1];
    topic_.pCommands = &commands_.front();
  }
  // "Name a|b" per command, or the error text.
  std::string Parse(const std::string& text) {
    std::string out;
    // A failed command contributes only its error text; its name and arguments are left out.
    for (const auto& c : ddesrv::ParseExecute(&topic_, text)) {
      if (!out.empty()) out += " ; ";
      if (!c.ok) {
        out += c.error;
        continue;
      }
      out += c.name;
      // A space precedes the first argument and '|' each later one, so two empty arguments show as
      // "Connect |".
      for (std::size_t i = 0; i < c.args.size(); ++i) out += (i == 0 ? " " : "|") + c.args[i];
    }
    return out;
  }
  static BOOL Print(DDESRVTOPIC*, LPSTR, int, int, LPSTR*) { return TRUE; }

  DDESRVTOPIC topic_{};
  std::vector<DDESRVCOMMAND> commands_ = [] {
    std::vector<DDESRVCOMMAND> v;
    // Room for 16 keeps the elements in place while the constructor adds its seven commands.
    v.reserve(16);
    return v;
  }();
};

TEST_F(DdeSrvParse, ExecuteStringsAndTheirEdges) {
  // Blanks may surround brackets and names, and may follow a bare argument before ')' but not
  // before a comma. A backslash is accepted only inside quotes, where it takes the next character
  // literally; a doubled quote there stands for one. Empty parentheses mean no argument, while a
  // lone comma means two empty ones. Parsing stops at the first error, so in the case with Bogus
  // the FileExit behind it does not appear.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[Connect]", "Connect"},
      {"[Connect()]", "Connect"},
      {"[Connect(a ,b)]", "Missing ')'"},
      {"[Connect(a,b)]", "Connect a|b"},
      {"[Connect(a )]", "Connect a"},
      {"[Connect(,)]", "Connect |"},
      {"[ShareStart]", "Too few arguments"},
      {"[SetCapture(1,2)]", "Too many arguments"},
      {"[DisplayError(\"say \"\"hi\"\"\")]", "DisplayError say \"hi\""},
      {"[DisplayError(\"a\\,b\")]", "DisplayError a,b"},
      {"[DisplayError(\"a\\\"b\")]", "DisplayError a\"b"},
      {"[Connect(a\\b)]", "Missing ')'"},
      {"[Connect(\"abc", "Missing ')'"},
      {"[Connect(\"", "Missing ')'"},
      {"[Connect(\"ab\\", "Missing ')'"},
      {"[Connect(a]", "Missing ')'"},
      {"[Connect", "Missing ']'"},
      {"Connect", "Missing '['"},
      {"[Bogus]", "Invalid Command"},
      {"[9Print]", "Invalid Command"},
      {"[print][FILEEXIT]", "Print ; FileExit"},
      {" [ Print ]\t[FileExit] ", "Print ; FileExit"},
      {"[Print][Bogus][FileExit]", "Print ; Invalid Command"},
      {"[Connect($x.y_z)]", "Connect $x.y_z"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Parse(text), expected) << text;
}

TEST_F(DdeSrvParse, TheParseListBoundsTheArgumentCount) {
  // Builds a call with n numbered arguments; many(3) gives "[Many(0,1,2)]".
  auto many = [](int n) {
    std::string s = "[Many(";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i);
    return s + ")]";
  };
  // Many itself accepts up to 300 arguments, so the refusal of 127 below comes from the parser's
  // own limit and not from the command's.
  const auto ok = ddesrv::ParseExecute(&topic_, many(126));
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_TRUE(ok[0].ok);
  EXPECT_EQ(ok[0].args.size(), 126u);
  // Numbering starts at 0, so the last of 126 arguments is "125"; this shows that none was lost at
  // the limit.
  EXPECT_EQ(ok[0].args.back(), "125");
  EXPECT_EQ(Parse(many(127)), "Too many arguments");
  EXPECT_EQ(Parse(many(1000)), "Too many arguments");
}

}  // namespace
