// Presence tests and this machine's own addresses.
#include "notebook/link/netaddr.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "notebook/link/transaddr.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/task.h"
#include "platform/zntool/zntool.h"

namespace {

constexpr BYTE kNetBiosInterrupt = 0x5C;
constexpr BYTE kNcbInvalid = 0x7F;
constexpr BYTE kNcbAdapterStatus = 0x33;
constexpr BYTE kRcInvalidCommand = 3;
constexpr BYTE kRcBufferTooSmall = 6;
constexpr int kAdapters = 4;
// Adapter status: 60 bytes, then up to 20 name entries of 18 bytes.
constexpr int kStatusSize = 60;
constexpr int kNameEntries = 20;
constexpr int kNameEntrySize = 18;
constexpr int kStatusBuffer = kStatusSize + kNameEntries * kNameEntrySize;  // 420
constexpr int kNameCountAt = 58;  // 16-bit count of names in the adapter status

// Results of the probes and the Winsock library, held as task state. The flags start out false, so
// they say nothing until the matching probe has run.
struct NetState {
  bool netbiosAbsent = false;
  bool netwareAbsent = false;
  bool shellConnection = false;
  std::unique_ptr<CWinsockLibrary> winsock;
};
NetState& Net() { return kernel::TaskState<NetState>(); }

// The result is null when the library is not loaded or lacks the entry, so callers test it before
// calling.
template <class P>
P Bind(const CWinsockLibrary& w, LPCSTR name) {
  return reinterpret_cast<P>(w.Entry(name));
}

}  // namespace

HINSTANCE LinkLoadLibrary(LPCSTR lpszName) { return ZnLoadLibrary(lpszName); }

namespace {
bool Loaded(HINSTANCE h) { return reinterpret_cast<std::uintptr_t>(h) >= HINSTANCE_ERROR; }

// A missing library answers a handle below 32 and shows no open-file box;
// the task's own error mode is back once the load is done.
HINSTANCE LoadQuietly(LPCSTR lpszName) {
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HINSTANCE h = LinkLoadLibrary(lpszName);
  (void)SetErrorMode(before);
  return h;
}
}  // namespace

BYTE NetBiosCall(kernel::NCB& ncb) { return kernel::CurrentDosQueries().NetBios(ncb); }

int NetBiosProbe() {
  NetState& s = Net();
  const DWORD vector = kernel::CurrentDosQueries().GetInterruptVector(kNetBiosInterrupt);
  // A vector like this counts as no NetBIOS at all, and no command is sent through it.
  if (HIWORD(vector) == 0xF000 || LOWORD(vector) == 0) {
    s.netbiosAbsent = true;
    return 1;
  }
  for (BYTE lana = 0; lana < kAdapters; ++lana) {
    kernel::NCB ncb;
    // The command is invalid on purpose: an adapter that rejects it as such has a working NetBIOS
    // behind it. The first adapter to do so is saved as the address default, where
    // NetBiosLocalAddress picks it up.
    ncb.ncb_command = kNcbInvalid;
    ncb.ncb_lana_num = lana;
    if (NetBiosCall(ncb) == kRcInvalidCommand) {
      CTransportAddress a(CM_NETBIOS);
      a.m_block[CTransportAddress::kNetBiosAdapter] = lana;
      a.SaveDefaults();
      s.netbiosAbsent = false;
      return 0;
    }
  }
  s.netbiosAbsent = true;
  return 1;
}

int NwIpxPresent() {
  NetState& s = Net();
  if (LOBYTE(kernel::CurrentDosQueries().Multiplex(0x7A00)) == 0xFF) {
    // The shell is asked only once IPX has answered. NwHasShellConnection reports this stored
    // result, so it is FALSE until NwIpxPresent has run.
    s.shellConnection = LOBYTE(kernel::CurrentDosQueries().DosCall(0xF002)) != 0;
    s.netwareAbsent = false;
    return 0;
  }
  s.netwareAbsent = true;
  s.shellConnection = false;
  return 2;
}

BOOL NwHasShellConnection() { return Net().shellConnection ? TRUE : FALSE; }

int TcpipProbe() { return TheWinsockLibrary().Present() ? 0 : 1; }

// ------------------------------------------------------------ CWinsockLibrary

CWinsockLibrary::CWinsockLibrary() {
  HINSTANCE ws = LoadQuietly("WINSOCK.DLL");
  if (!Loaded(ws)) return;
  // Set before the first Bind, because Entry looks names up through this handle.
  m_hWinsock = ws;
  auto startup = Bind<WSASTARTUP_PROC>(*this, "WSAStartup");
  auto hostname = Bind<GETHOSTNAME_PROC>(*this, "gethostname");
  WSADATA data;
  bool ok = startup != nullptr && startup(0x0101, &data) == 0;
  // Recorded before the version and host name tests, so that a startup which succeeded is still
  // paired with WSACleanup when one of them fails.
  started_ = ok;
  // Only version 1.1 exactly will do.
  ok = ok && data.wVersion == 0x0101;
  char host[netaddr::kHostNameSize] = {};
  ok = ok && hostname != nullptr && hostname(host, sizeof host) == 0;
  if (ok) {
    HINSTANCE zur = LoadQuietly("ZUR.DLL");
    if (Loaded(zur)) {
      m_hZur = zur;
      return;
    }
  }
  // Reached when any step failed, including the load of ZUR.DLL. WSACleanup has to be found and
  // called while WINSOCK.DLL is still loaded; clearing the handle afterwards makes Entry return
  // null and keeps the destructor from freeing it twice.
  if (auto cleanup = Bind<WSACLEANUP_PROC>(*this, "WSACleanup"); started_ && cleanup != nullptr) {
    (void)cleanup();
  }
  started_ = false;
  FreeLibrary(m_hWinsock);
  m_hWinsock = nullptr;
}

CWinsockLibrary::~CWinsockLibrary() {
  if (m_hWinsock != nullptr) {
    if (auto cleanup = Bind<WSACLEANUP_PROC>(*this, "WSACleanup"); started_ && cleanup != nullptr) {
      (void)cleanup();
    }
    FreeLibrary(m_hWinsock);
  }
  if (m_hZur != nullptr) FreeLibrary(m_hZur);
}

FARPROC CWinsockLibrary::Entry(LPCSTR lpszName) const {
  return m_hWinsock != nullptr ? GetProcAddress(m_hWinsock, lpszName) : nullptr;
}

CWinsockLibrary& TheWinsockLibrary() {
  NetState& s = Net();
  // Built on first use and kept even when loading failed, so the load is not tried again until
  // DeleteWinsockLibrary drops the object. References handed out earlier end with it.
  if (!s.winsock) s.winsock = std::make_unique<CWinsockLibrary>();
  return *s.winsock;
}

void DeleteWinsockLibrary() { Net().winsock.reset(); }

// ------------------------------------------------------------ addresses

namespace netaddr {

bool IsDotted(const std::string& text) {
  if (text.empty()) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    return false;
  }
  return std::count(text.begin(), text.end(), '.') == 3;
}

std::string Resolve(const std::string& host) {
  const CWinsockLibrary& w = TheWinsockLibrary();
  auto byname = Bind<GETHOSTBYNAME_PROC>(w, "gethostbyname");
  auto ntoa = Bind<INET_NTOA_PROC>(w, "inet_ntoa");
  if (!w.Present() || byname == nullptr || ntoa == nullptr || host.empty()) return {};
  const HOSTENT* e = byname(host.c_str());
  // Only four-byte addresses are taken, since exactly four bytes are copied into the IN_ADDR
  // below.
  if (e == nullptr || e->h_addr_list == nullptr || e->h_addr_list[0] == nullptr || e->h_length != 4) return {};
  IN_ADDR in{};
  std::memcpy(&in.S_addr, e->h_addr_list[0], 4);
  const char* dotted = ntoa(in);
  return dotted != nullptr ? std::string(dotted) : std::string();
}

std::string OwnAddress() {
  const CWinsockLibrary& w = TheWinsockLibrary();
  auto hostname = Bind<GETHOSTNAME_PROC>(w, "gethostname");
  // Room for the longest name a resolver gives (a short buffer made a long
  // host name look like no TCP/IP at all).
  char host[kHostNameSize] = {};
  if (!w.Present() || hostname == nullptr || hostname(host, sizeof host) != 0) return {};
  return Resolve(host);
}

int TcpipLocalAddress(CTransportAddress& a) {
  a.Reset(CM_TCPIP);
  a.LoadDefaults();
  const CWinsockLibrary& w = TheWinsockLibrary();
  auto hostname = Bind<GETHOSTNAME_PROC>(w, "gethostname");
  auto lastError = Bind<WSAGETLASTERROR_PROC>(w, "WSAGetLastError");
  char host[kHostNameSize] = {};
  if (!w.Present() || hostname == nullptr || hostname(host, sizeof host) != 0) {
    return lastError != nullptr ? lastError() : CM_MALFORMED;
  }
  if (!a.SetText(CTransportAddress::kTcpHost, 80, host)) return CM_TOO_LONG;
  // A host name that does not resolve gives an empty dotted address, and the result is still
  // CM_OK.
  a.SetText(CTransportAddress::kTcpDotted, 16, Resolve(host));
  return CM_OK;
}

int NetBiosLocalAddress(CTransportAddress& a, int* pIndex) {
  a.Reset(CM_NETBIOS);
  a.LoadDefaults();
  if (NetBiosProbe() != 0) return CM_ABSENT;
  // Loaded again because NetBiosProbe has just saved the number of the adapter that answered,
  // which the status call below uses.
  a.LoadDefaults();
  BYTE status[kStatusBuffer] = {};
  kernel::NCB ncb;
  ncb.ncb_command = kNcbAdapterStatus;
  std::memset(ncb.ncb_callname, ' ', sizeof ncb.ncb_callname);
  ncb.ncb_callname[0] = '*';
  ncb.ncb_buffer = status;
  ncb.ncb_length = kStatusBuffer;
  ncb.ncb_lana_num = a.m_block[CTransportAddress::kNetBiosAdapter];
  const BYTE rc = NetBiosCall(ncb);
  // A buffer that is too small is accepted, since the entries that did fit can still be searched.
  if (rc != 0 && rc != kRcBufferTooSmall) return CM_MALFORMED;
  // The count the adapter reports may exceed what the buffer holds.
  const int names = std::min<int>(kernel::GetLe16(status + kNameCountAt), kNameEntries);
  if (names == 0) return CM_OK;
  // pIndex lets a caller step through the names: starting at 0 with a match in entry 1, at byte 60
  // + 18 = 78, it is set to 2, where the next call goes on. Without it the search starts at the
  // first entry.
  for (int i = pIndex != nullptr ? std::max(*pIndex, 0) : 0; i < names; ++i) {
    const BYTE* entry = status + kStatusSize + i * kNameEntrySize;
    const int state = entry[17] & 7;
    // Only the low three bits count, so a flag byte of 0x84 passes as state 4.
    if (state != 4 && state != 0) continue;
    if (pIndex != nullptr) *pIndex = i + 1;
    const std::string name(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 15));
    std::string padded = name;
    // The address holds the name filled with blanks to 17 characters, which with the terminator
    // makes 18; SetName gets it unpadded, at most 15 characters.
    padded.resize(17, ' ');
    a.SetText(CTransportAddress::kNetBiosName, 18, padded);
    a.SetName(name);
    return CM_OK;
  }
  return CM_MALFORMED;
}

}  // namespace netaddr
