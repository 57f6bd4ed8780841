/*
 * Runs a small DDEML server with fixed answers and records what its callback sees. RunServer
 * registers the service, reports that it is ready and pumps messages; DDEML calls Callback from
 * that loop, and Execute and the data helpers build the replies. They share one static
 * ServerState, so a process can run one server at a time. Other threads reach it through Release
 * and the log functions, which take its mutex. The log outlives a server and has to be cleared
 * between runs.
 */
#include "tests/platform/dde/ddetest.h"

#include <condition_variable>
#include <cstring>
#include <strings.h>
#include <mutex>

#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace ddetest {

namespace {

struct ServerState {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> log;
  DWORD inst = 0;
  HTASK task = nullptr;
  std::string value;
  kernel::ManualClock* clock = nullptr;
  // Set by Release and taken back by the "hang" it frees.
  bool released = false;
};

ServerState& St() {
  static ServerState s;
  return s;
}

void Log(std::string line) {
  std::lock_guard lock(St().mutex);
  St().log.push_back(std::move(line));
}

// Sends the final NUL too: "value:abc" becomes ten bytes.
HDDEDATA TextData(DWORD inst, const std::string& text) {
  return DdeCreateDataHandle(inst, reinterpret_cast<LPBYTE>(const_cast<char*>(text.c_str())),
                             static_cast<DWORD>(text.size() + 1), 0, nullptr, 1, 0);
}

// Answers a wild connect: an empty topic gets both pairs, a named one only its match, compared
// through handles and so whatever its case. A pair of nulls ends the array.
HDDEDATA Pairs(DWORD inst, const std::string& topic) {
  std::vector<HSZPAIR> pairs;
  HSZ svc = DdeCreateStringHandle(inst, "TestSvc", CP_WINANSI);
  for (const char* t : {"Chat", "System"}) {
    if (topic.empty() || DdeCmpStringHandles(DdeCreateStringHandle(inst, t, CP_WINANSI),
                                             DdeCreateStringHandle(inst, topic.c_str(), CP_WINANSI)) == 0)
      pairs.push_back(HSZPAIR{svc, DdeCreateStringHandle(inst, t, CP_WINANSI)});
  }
  pairs.push_back(HSZPAIR{nullptr, nullptr});
  return DdeCreateDataHandle(inst, reinterpret_cast<LPBYTE>(pairs.data()),
                             static_cast<DWORD>(pairs.size() * sizeof(HSZPAIR)), 0, nullptr, 0, 0);
}

HDDEDATA Execute(const std::string& command) {
  if (command == "good") return HandleFrom<HDDEDATA>(DDE_FACK);
  if (command == "hang") {
    // Moved before the lock is taken, and far past the client's limit of 1000 ms, so the client
    // gives up while this task waits.
    if (St().clock != nullptr) user::AdvanceClock(*St().clock, 60'000);
    std::unique_lock lock(St().mutex);
    St().cv.wait(lock, [] { return St().released; });
    // Reset, so the next "hang" waits for a Release of its own.
    St().released = false;
    return HandleFrom<HDDEDATA>(DDE_FACK);
  }
  return HandleFrom<HDDEDATA>(DDE_FNOTPROCESSED);
}

HDDEDATA Callback(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, DWORD, DWORD d2) {
  const DWORD inst = St().inst;
  const std::string s1 = Text(inst, hsz1), s2 = Text(inst, hsz2);
  // An extra line here breaks the tests that compare the log as a whole.
  if (GetCurrentTask() != St().task) Log("wrong task");
  switch (type) {
    case XTYP_CONNECT: Log("connect " + s2 + " " + s1 + (d2 ? " self" : "")); return HandleFrom<HDDEDATA>(::strcasecmp(s1.c_str(), "Chat") == 0 || ::strcasecmp(s1.c_str(), "System") == 0);
    case XTYP_WILDCONNECT: Log("wildconnect " + s2 + "|" + s1); return Pairs(inst, s1);
    case XTYP_CONNECT_CONFIRM: Log("confirm " + s1); return nullptr;
    case XTYP_DISCONNECT: Log(std::string("disconnect") + (d2 ? " self" : "")); return nullptr;
    case XTYP_EXECUTE: {
      const std::string command = DataText(data);
      Log("execute " + command);
      return Execute(command);
    }
    case XTYP_REQUEST:
    case XTYP_ADVREQ:
      Log((type == XTYP_REQUEST ? "request " : "advreq ") + s2);
      if (s2 != "Now" || fmt != 1) return nullptr;
      return TextData(inst, "value:" + St().value);
    case XTYP_POKE:
      Log("poke " + s2 + " " + DataText(data));
      if (s2 != "Now") return HandleFrom<HDDEDATA>(DDE_FNOTPROCESSED);
      // Stored before the advise is posted, because the XTYP_ADVREQ that follows reads it; the
      // other way round, the loops would be fed the old text.
      St().value = DataText(data);
      if (!DdePostAdvise(inst, hsz1, hsz2)) Log("advise failed");
      return HandleFrom<HDDEDATA>(DDE_FACK);
    case XTYP_ADVSTART: Log("advstart " + s2); return HandleFrom<HDDEDATA>(s2 == "Now");
    case XTYP_ADVSTOP: Log("advstop " + s2); return nullptr;
    default: (void)conv; return nullptr;
  }
}

}  // namespace

void RunServer(const std::function<void()>& ready, kernel::ManualClock* clock, DWORD flags) {
  DWORD inst = 0;
  {
    std::lock_guard lock(St().mutex);
    St().task = GetCurrentTask();
    St().clock = clock;
    St().value.clear();
  }
  if (DdeInitialize(&inst, Callback, flags, 0) != DMLERR_NO_ERROR) return;
  // Set before the service is registered, since the callback reads string handles with it.
  St().inst = inst;
  HSZ service = DdeCreateStringHandle(inst, "TestSvc", CP_WINANSI);
  if (DdeNameService(inst, service, nullptr, DNS_REGISTER) == nullptr) return;
  ready();
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  DdeUninitialize(inst);
}

void Release() {
  std::lock_guard lock(St().mutex);
  St().released = true;
  St().cv.notify_all();
}

std::vector<std::string> ServerLog() {
  std::lock_guard lock(St().mutex);
  return St().log;
}

void ClearServerLog() {
  std::lock_guard lock(St().mutex);
  St().log.clear();
}

HTASK ServerTask() {
  std::lock_guard lock(St().mutex);
  return St().task;
}

// A null handle gives an empty text. The buffer holds the longest DDEML string, 255 characters,
// and its NUL.
std::string Text(DWORD inst, HSZ hsz) {
  if (hsz == nullptr) return {};
  char buf[256] = {};
  DdeQueryString(inst, hsz, buf, sizeof buf, CP_WINANSI);
  return buf;
}

// The first call only asks for the size. All NULs at the end are dropped, while those inside the
// text stay.
std::string DataText(HDDEDATA h) {
  const DWORD n = DdeGetData(h, nullptr, 0, 0);
  std::string s(n, '\0');
  if (n > 0) DdeGetData(h, reinterpret_cast<LPBYTE>(s.data()), n, 0);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

}  // namespace ddetest
