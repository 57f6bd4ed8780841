// WINSOCK.DLL over POSIX. The version it reports is MD_WINSOCK_VERSION
// (1.1 unless built otherwise, as a test builds a 1.0 library).
#include "platform/winsock/winsock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel/module.h"

#ifndef MD_WINSOCK_VERSION
#define MD_WINSOCK_VERSION 0x0101
#endif

namespace {

constexpr int kMaxAddresses = 16;

// Per thread (a task is a thread), as the library's data was per calling
// task. Plain data only: the library may be unloaded before the thread
// ends, and nothing of it may run then.
struct WsState {
  // Zero when a thread begins, as thread_local storage is zero-filled, so WSACleanup, gethostname
  // and gethostbyname refuse a thread that has not called WSAStartup.
  int startups;
  int lastError;
  char name[256];
  char addrBytes[kMaxAddresses][4];
  char* addrList[kMaxAddresses + 1];
  char* noAliases[1];
  HOSTENT entry;
  char dotted[16];
};
thread_local WsState tState;
WsState& Ws() { return tState; }

int WsStartup(WORD wVersionRequested, WSADATA* lpWSAData) {
  // Failures go back as the return value and leave lastError alone.
  if (lpWSAData == nullptr) return WSAEFAULT;
  *lpWSAData = WSADATA{};
  // The answer is this library's own version whatever was asked: in the default build a request
  // for 2.0 succeeds and reads 1.1 here.
  lpWSAData->wVersion = MD_WINSOCK_VERSION;
  lpWSAData->wHighVersion = MD_WINSOCK_VERSION;
  std::strcpy(lpWSAData->szDescription, "Windows Sockets over POSIX");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  lpWSAData->iMaxSockets = 256;
  lpWSAData->iMaxUdpDg = 8192;
  // A caller that asks for less than this library's lowest version is refused.
  if (LOBYTE(wVersionRequested) < 1) return WSAVERNOTSUPPORTED;
  ++Ws().startups;
  return 0;
}

int WsCleanup() {
  WsState& s = Ws();
  if (s.startups == 0) {
    s.lastError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  // Startups are counted, so a thread that started twice stays started until its second cleanup.
  --s.startups;
  return 0;
}

int WsGetLastError() { return Ws().lastError; }

int WsGethostname(char* name, int namelen) {
  WsState& s = Ws();
  if (s.startups == 0) {
    s.lastError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  // The last byte stays zero because gethostname is told of 255 bytes only, so a cut name still
  // ends.
  char host[256] = {};
  // The NUL counts: a host called "desk" needs a namelen of 5, and with 4 nothing is written.
  if (name == nullptr || namelen <= 0 || ::gethostname(host, sizeof host - 1) != 0 ||
      std::strlen(host) + 1 > static_cast<std::size_t>(namelen)) {
    s.lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  std::memcpy(name, host, std::strlen(host) + 1);
  return 0;
}

HOSTENT* WsGethostbyname(const char* name) {
  WsState& s = Ws();
  if (s.startups == 0 || name == nullptr) {
    s.lastError = s.startups == 0 ? WSANOTINITIALISED : WSAEFAULT;
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    s.lastError = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  std::snprintf(s.name, sizeof s.name, "%s", name);
  int n = 0;
  for (addrinfo* a = found; a != nullptr && n < kMaxAddresses; a = a->ai_next) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    bool seen = false;
    for (int i = 0; i < n; ++i) seen = seen || std::memcmp(s.addrBytes[i], &sin->sin_addr.s_addr, 4) == 0;
    if (seen) continue;
    std::memcpy(s.addrBytes[n], &sin->sin_addr.s_addr, 4);
    // The list points into the thread's own state, not into the resolver's results, so those can
    // be freed below.
    s.addrList[n] = s.addrBytes[n];
    ++n;
  }
  ::freeaddrinfo(found);
  s.addrList[n] = nullptr;
  s.noAliases[0] = nullptr;
  s.entry = HOSTENT{s.name, s.noAliases, AF_INET, 4, s.addrList};
  return &s.entry;
}

char* WsInetNtoa(IN_ADDR in) {
  WsState& s = Ws();
  in_addr a{};
  a.s_addr = in.S_addr;
  if (::inet_ntop(AF_INET, &a, s.dotted, sizeof s.dotted) == nullptr) return nullptr;
  return s.dotted;
}

// Callers cast these to the _PROC types of winsock.h, so a signature must change in both places
// together.
const kernel::LibraryExport kExports[] = {
    {115, "WSAStartup", kernel::ExportProc(&WsStartup)},
    {116, "WSACleanup", kernel::ExportProc(&WsCleanup)},
    {111, "WSAGetLastError", kernel::ExportProc(&WsGetLastError)},
    {57, "gethostname", kernel::ExportProc(&WsGethostname)},
    {52, "gethostbyname", kernel::ExportProc(&WsGethostbyname)},
    {11, "inet_ntoa", kernel::ExportProc(&WsInetNtoa)},
};

const kernel::LibraryExports kTable{"WINSOCK", kExports, sizeof kExports / sizeof kExports[0], nullptr};

}  // namespace

extern "C" const kernel::LibraryExports* MdGetLibraryExports() { return &kTable; }
