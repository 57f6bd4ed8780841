// ddeclient [-s SERVICE] [-t TOPIC] (-x STRING | -r ITEM | -l)
//
// Executes a string or requests an item (printing its text) on a
// conversation with SERVICE and TOPIC ("MDDATA" and "System" unless
// given), or lists the services and topics that answer (those named with
// -s and -t only). Exit codes: 0 done, 1 refused or not processed, 2 no
// server, 3 time-out, 4 usage.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/dde/ddeml.h"

namespace {

constexpr DWORD kLimitMs = 5000;

enum Exit { kDone = 0, kRefused = 1, kNoServer = 2, kTimeOut = 3, kUsage = 4 };

struct Options {
  std::optional<std::string> service;
  std::optional<std::string> topic;
  char action = 0;  // 'x', 'r' or 'l'
  std::string argument;
};

// Transactions here are synchronous, so results come back from DdeClientTransaction itself and
// whatever still reaches this callback gets a null answer.
HDDEDATA Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) { return nullptr; }

// A second action falls through to the last branch and fails, while a repeated -s or -t replaces
// the earlier value. The word after an option is taken as it is, so "-x -l" executes the string
// "-l".
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takes = a == "-s" || a == "-t" || a == "-x" || a == "-r";
    if (takes && i + 1 >= argc) return false;
    if (a == "-s") {
      o.service = argv[++i];
    } else if (a == "-t") {
      o.topic = argv[++i];
    } else if ((a == "-x" || a == "-r" || a == "-l") && o.action == 0) {
      o.action = a[1];
      if (takes) o.argument = argv[++i];
    } else {
      return false;
    }
  }
  return o.action != 0;
}

class Client {
 public:
  Client() {
    // Zero marks a failed start: main tests it through Inst(), and the destructor then has nothing
    // to end.
    if (DdeInitialize(&inst_, Callback, APPCMD_CLIENTONLY | CBF_FAIL_ALLSVRXACTIONS, 0) != DMLERR_NO_ERROR) inst_ = 0;
  }
  ~Client() {
    if (inst_ != 0 && !DdeUninitialize(inst_)) std::fprintf(stderr, "ddeclient: the DDE instance did not end\n");
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  DWORD Inst() const { return inst_; }
  // No name gives a null handle, which DdeConnectList takes as a wildcard; List relies on this
  // when -s or -t is absent.
  HSZ Name(const std::optional<std::string>& s) const {
    return s ? DdeCreateStringHandle(inst_, s->c_str(), CP_WINANSI) : nullptr;
  }
  std::string Text(HSZ h) const {
    // Zero-filled, so a failed query yields an empty string; a name over 255 characters is cut.
    char buf[256] = {};
    DdeQueryString(inst_, h, buf, sizeof buf, CP_WINANSI);
    return buf;
  }

 private:
  DWORD inst_ = 0;
};

// Call this once, straight after the failed transaction: DdeGetLastError also resets the error,
// and a later DDE call could set another.
int Failure(DWORD inst) {
  switch (DdeGetLastError(inst)) {
    case DMLERR_EXECACKTIMEOUT: case DMLERR_DATAACKTIMEOUT: return kTimeOut;
    case DMLERR_NO_CONV_ESTABLISHED: case DMLERR_POSTMSG_FAILED: case DMLERR_SERVER_DIED: return kNoServer;
    default: return kRefused;
  }
}

int List(const Client& c, const Options& o) {
  HCONVLIST list = DdeConnectList(c.Inst(), c.Name(o.service), c.Name(o.topic), nullptr, nullptr);
  if (list == nullptr) return kNoServer;
  // A null previous conversation starts the walk, and passing the last one back moves it on.
  for (HCONV conv = DdeQueryNextServer(list, nullptr); conv != nullptr; conv = DdeQueryNextServer(list, conv)) {
    CONVINFO ci;
    if (DdeQueryConvInfo(conv, QID_SYNC, &ci) == 0) continue;
    std::printf("%s\t%s\n", c.Text(ci.hszSvcPartner).c_str(), c.Text(ci.hszTopic).c_str());
  }
  if (!DdeDisconnectList(list)) return kRefused;
  return kDone;
}

int Transact(const Client& c, const Options& o) {
  // Both names have defaults here, so unlike List this never connects with a wildcard.
  HCONV conv = DdeConnect(c.Inst(), c.Name(o.service.value_or("MDDATA")), c.Name(o.topic.value_or("System")), nullptr);
  if (conv == nullptr) return kNoServer;
  int code = kDone;
  if (o.action == 'x') {
    std::string text = o.argument;
    // The size counts the terminating null: "[Go]" is sent as 5 bytes.
    HDDEDATA r = DdeClientTransaction(reinterpret_cast<LPBYTE>(text.data()), static_cast<DWORD>(text.size() + 1), conv,
                                      nullptr, 0, XTYP_EXECUTE, kLimitMs, nullptr);
    if (r == nullptr) code = Failure(c.Inst());
  } else {
    HDDEDATA r = DdeClientTransaction(nullptr, 0, conv, c.Name(o.argument), 1, XTYP_REQUEST, kLimitMs, nullptr);
    if (r == nullptr) {
      code = Failure(c.Inst());
    } else {
      DWORD n = 0;
      LPBYTE p = DdeAccessData(r, &n);
      // The text ends at the first null, or after n bytes if there is none. It is copied out
      // because p is valid only until DdeUnaccessData.
      const std::string text(reinterpret_cast<const char*>(p), ::strnlen(reinterpret_cast<const char*>(p), n));
      DdeUnaccessData(r);
      // The data handle of a synchronous request belongs to the client, which has to free it.
      DdeFreeDataHandle(r);
      std::printf("%s\n", text.c_str());
    }
  }
  // A failed disconnect is only reported; the transaction's result still decides the exit code.
  if (!DdeDisconnect(conv)) std::fprintf(stderr, "ddeclient: the conversation had ended\n");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: ddeclient [-s SERVICE] [-t TOPIC] (-x STRING | -r ITEM | -l)\n");
    return kUsage;
  }
  Client c;
  if (c.Inst() == 0) {
    std::fprintf(stderr, "ddeclient: DDE is not available\n");
    return kNoServer;
  }
  const int code = o.action == 'l' ? List(c, o) : Transact(c, o);
  std::fflush(stdout);
  return code;
}
