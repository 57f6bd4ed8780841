// The NetWare client libraries and the NetWare client.
#include "notebook/link/netware.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "notebook/link/netaddr.h"
#include "notebook/link/transaddr.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/resstr.h"

namespace {

// Loads the NetWare client libraries by name and asks them for servers, connections, logins and
// addresses, which it writes into a CTransportAddress. CNetWareLibraries ends up with NWCALLS,
// NWIPXSPX or neither; NetWareLocalAddress uses a short-lived one to describe this machine, and
// CNetWareClient keeps one for its whole life. The client remembers the default connection it
// started with, and Attach makes another server's connection primary until Detach puts the default
// back. One flag set by Attach tells Detach whether to drop the connection, so a successful Attach
// needs its Detach before the next Attach.
constexpr int kNotLoggedIn = 565;
constexpr WORD kIpxEcbs = 1;
constexpr WORD kIpxPacket = 576;

// Handles below HINSTANCE_ERROR are error codes, so a plain null test would take a failed load for
// a library.
bool Loaded(HINSTANCE h) { return reinterpret_cast<std::uintptr_t>(h) >= HINSTANCE_ERROR; }

// The error mode outlasts the call, so the former one is put back after the load. Error codes
// become null, which leaves callers a single test.
HINSTANCE LoadQuietly(LPCSTR lpszName) {
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HINSTANCE h = LinkLoadLibrary(lpszName);
  (void)SetErrorMode(before);
  return Loaded(h) ? h : nullptr;
}

// A text of at most size - 1 characters into a buffer of size bytes.
void CopyText(LPSTR out, std::size_t size, const char* text) {
  // Stops at size - 1 so that the terminator still fits; size must be at least 1, since 0 would
  // wrap around.
  const std::size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// A name from a library's buffer, which need not be terminated.
std::string Bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// The cast matters: toupper is undefined for negative values, which a plain char above 127 can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The record becomes a NetWare one named server ":" login.
void NameRecord(CTransportAddress& a, const std::string& server, const std::string& login) {
  a.m_wType = CM_NETWARE;
  (void)a.SetName(server + ":" + login);
}

// An address from the library starts with the network number in bytes 0 to 3, followed by the node
// in bytes 4 to 9. The parts are stored separately because FillLoginNode replaces only the node
// and FillFromServer only the network.
void SetNetwork(CTransportAddress& a, const BYTE* address) {
  std::memcpy(a.m_block.data() + CTransportAddress::kNwNetwork, address, 4);
}
void SetNode(CTransportAddress& a, const BYTE* address) {
  std::memcpy(a.m_block.data() + CTransportAddress::kNwNode, address + 4, 6);
}

}  // namespace

// ------------------------------------------------------------ libraries

CNetWareLibraries::CNetWareLibraries() {
  // Without IPX both handles stay null. Entry then gives null for any name, and the callers treat
  // that as a failed step.
  if (NwIpxPresent() != 0) return;
  if (NwHasShellConnection()) {
    m_hNwCalls = LoadQuietly("NWCALLS.DLL");
    auto init = Calls<NWCALLSINIT_PROC>("NWCallsInit");
    // A library whose init entry is lacking or fails is unloaded at once, so a non-null handle
    // means an initialised NWCALLS.
    if (m_hNwCalls != nullptr && (init == nullptr || init(nullptr, nullptr) != NW_SUCCESS)) {
      FreeLibrary(m_hNwCalls);
      m_hNwCalls = nullptr;
    }
    // With a shell connection NWIPXSPX is not tried, even when NWCALLS did not load; at most one
    // of the two handles is set.
    return;
  }
  m_hNwIpxSpx = LoadQuietly("NWIPXSPX.DLL");
  auto init = Ipx<IPXINITIALIZE_PROC>("IPXInitialize");
  // Asks for one ECB and 576-byte packets. The task id received here is needed for the address
  // query and for the deinit call.
  if (m_hNwIpxSpx != nullptr && (init == nullptr || init(&m_dwIpxTaskId, kIpxEcbs, kIpxPacket) != 0)) {
    FreeLibrary(m_hNwIpxSpx);
    m_hNwIpxSpx = nullptr;
  }
}

CNetWareLibraries::~CNetWareLibraries() {
  if (m_hNwCalls != nullptr) FreeLibrary(m_hNwCalls);
  if (m_hNwIpxSpx != nullptr) {
    // The IPX task has to end before FreeLibrary, which takes the code of deinit away.
    if (auto deinit = Ipx<IPXSPXDEINIT_PROC>("IPXSPXDeinit")) deinit(m_dwIpxTaskId);
    FreeLibrary(m_hNwIpxSpx);
  }
}

FARPROC CNetWareLibraries::Entry(HINSTANCE h, LPCSTR lpszName) {
  return h != nullptr ? GetProcAddress(h, lpszName) : nullptr;
}

// ------------------------------------------------------------ the local address

namespace netaddr {

int NetWareLocalAddress(CTransportAddress& a) {
  a.Reset(CM_NETWARE);
  a.LoadDefaults();
  const CNetWareLibraries libs;
  // No library at all is CM_ABSENT when IPX is missing. IPX without a usable library is
  // CM_MALFORMED, as is an address that cannot be read below.
  if (libs.m_hNwCalls == nullptr && libs.m_hNwIpxSpx == nullptr) return NwIpxPresent() != 0 ? CM_ABSENT : CM_MALFORMED;
  char server[NW_MAX_SERVER_NAME] = {};
  char login[NW_MAX_OBJECT_NAME] = {};
  NWCONN_HANDLE conn = 0;
  WORD number = 0;
  auto defaultId = libs.Calls<NWGETDEFAULTCONNECTIONID_PROC>("NWGetDefaultConnectionID");
  auto serverName = libs.Calls<NWGETFILESERVERNAME_PROC>("NWGetFileServerName");
  auto connNumber = libs.Calls<NWGETCONNECTIONNUMBER_PROC>("NWGetConnectionNumber");
  auto info = libs.Calls<NWGETCONNECTIONINFORMATION_PROC>("NWGetConnectionInformation");
  WORD type = 0;
  DWORD id = 0;
  // Each call feeds the next: the connection gives the server name and the number, and these two
  // handles give the login. The chain stops at the first failure, so a server name may be known
  // without a login. With only NWIPXSPX loaded the entries are null and loggedIn is false.
  const bool loggedIn = defaultId != nullptr && serverName != nullptr && connNumber != nullptr && info != nullptr &&
                        defaultId(&conn) == NW_SUCCESS && serverName(conn, server) == NW_SUCCESS &&
                        connNumber(conn, &number) == NW_SUCCESS &&
                        info(conn, number, login, &type, &id, nullptr) == NW_SUCCESS;
  std::string serverText = Bounded(server, sizeof server);
  std::string loginText = Bounded(login, sizeof login);
  // A string resource stands in for the missing login, while a server name already read is kept.
  if (!loggedIn) {
    char text[NW_MAX_OBJECT_NAME] = {};
    (void)LoadString(kernel::GetTaskInstance(), kNotLoggedIn, text, sizeof text);
    loginText = text;
  }
  BYTE address[NW_INTERNET_ADDRESS] = {};
  bool haveAddress = false;
  // NWCALLS looks the address up by the connection and number from the chain above. NWIPXSPX needs
  // only its task id, and its answer is taken as given.
  if (libs.m_hNwCalls != nullptr) {
    auto internet = libs.Calls<NWGETINTERNETADDRESS_PROC>("NWGetInternetAddress");
    haveAddress = internet != nullptr && internet(conn, number, address) == NW_SUCCESS;
  } else if (auto ipx = libs.Ipx<IPXGETINTERNETWORKADDRESS_PROC>("IPXGetInternetworkAddress")) {
    ipx(libs.m_dwIpxTaskId, address);
    haveAddress = true;
  }
  if (!haveAddress) return CM_MALFORMED;
  if (!a.SetText(CTransportAddress::kNwServer, NW_MAX_SERVER_NAME, serverText) ||
      !a.SetText(CTransportAddress::kNwLogin, NW_MAX_OBJECT_NAME, loginText)) {
    return CM_TOO_LONG;
  }
  SetNetwork(a, address);
  SetNode(a, address);
  // With neither server nor login there is nothing to join with a colon, so Format supplies the
  // name. Network and node are stored first so that the record is complete by then.
  if (serverText.empty() && loginText.empty()) {
    char formatted[CM_NAME_SIZE] = {};
    (void)a.Format(formatted, sizeof formatted);
    (void)a.SetName(formatted);
  } else {
    NameRecord(a, serverText, loginText);
  }
  return CM_OK;
}

}  // namespace netaddr

// ------------------------------------------------------------ the client

CNetWareClient::CNetWareClient() {
  // m_libraries is built before this body runs, so its entries can be used here. Without a default
  // connection m_szDefaultServer stays empty, which switches off the default-server shortcuts in
  // Attach and FillFromServer.
  NWCONN_HANDLE conn = 0;
  auto defaultId = m_libraries.Calls<NWGETDEFAULTCONNECTIONID_PROC>("NWGetDefaultConnectionID");
  if (defaultId != nullptr && defaultId(&conn) == NW_SUCCESS) {
    m_wDefaultConnection = conn;
    (void)GetServerName(conn, m_szDefaultServer);
  }
}

// m_libraries is destroyed only after this body, so NWCALLS is still loaded when the primary
// connection is put back.
CNetWareClient::~CNetWareClient() {
  if (auto primary = m_libraries.Calls<NWSETPRIMARYCONNECTION_PROC>("NWSetPrimaryConnection")) {
    (void)primary(m_wDefaultConnection);
  }
}

void CNetWareClient::GetDefaultServer(LPSTR lpBuffer) const {
  CopyText(lpBuffer, NW_MAX_SERVER_NAME, m_szDefaultServer);
}

// wConnection is written only on success. The flag is cleared first, so it describes this call and
// not an earlier one.
BOOL CNetWareClient::Attach(LPCSTR lpszServer, WORD& wConnection) {
  m_bAttachedBefore = 0;
  if (lpszServer == nullptr) return FALSE;
  // The default server is connected already and is what Detach returns to, so no library call is
  // needed. Setting the flag keeps Detach from dropping the connection the user had before.
  if (m_szDefaultServer[0] != '\0' && strcasecmp(lpszServer, m_szDefaultServer) == 0) {
    wConnection = m_wDefaultConnection;
    m_bAttachedBefore = 1;
    return TRUE;
  }
  auto attach = m_libraries.Calls<NWATTACHTOFILESERVER_PROC>("NWAttachToFileServer");
  if (attach == nullptr) return FALSE;
  NWCONN_HANDLE conn = 0;
  const NWCCODE r = attach(lpszServer, 0, &conn);
  // An existing attachment counts as success, but the flag records that it was not made here and
  // must survive Detach.
  if (r == NW_ALREADY_ATTACHED) {
    m_bAttachedBefore = 1;
  } else if (r != NW_SUCCESS) {
    return FALSE;
  }
  wConnection = conn;
  if (auto primary = m_libraries.Calls<NWSETPRIMARYCONNECTION_PROC>("NWSetPrimaryConnection")) {
    (void)primary(conn);
  }
  return TRUE;
}

// The default becomes primary again before the other connection goes, so the primary is not one
// about to vanish. The flag belongs to the latest Attach, whichever connection is passed in.
void CNetWareClient::Detach(WORD wConnection) {
  if (auto primary = m_libraries.Calls<NWSETPRIMARYCONNECTION_PROC>("NWSetPrimaryConnection")) {
    (void)primary(m_wDefaultConnection);
  }
  if (m_bAttachedBefore != 0) return;
  if (auto detach = m_libraries.Calls<NWDETACHFROMFILESERVER_PROC>("NWDetachFromFileServer")) {
    (void)detach(wConnection);
  }
}

// The name goes through a local buffer, so lpBuffer is left untouched on failure.
BOOL CNetWareClient::GetServerName(WORD wConnection, LPSTR lpBuffer) const {
  auto name = m_libraries.Calls<NWGETFILESERVERNAME_PROC>("NWGetFileServerName");
  char text[NW_MAX_SERVER_NAME] = {};
  if (name == nullptr || name(wConnection, text) != NW_SUCCESS) return FALSE;
  CopyText(lpBuffer, NW_MAX_SERVER_NAME, text);
  return TRUE;
}

WORD CNetWareClient::GetMaxConnectionIds() const {
  auto max = m_libraries.Calls<NWGETMAXIMUMCONNECTIONS_PROC>("NWGetMaximumConnections");
  WORD count = 0;
  return max != nullptr && max(&count) == NW_SUCCESS ? count : 0;
}

// Zero means unknown. FindLogin counts slots from 1, so a zero here makes it skip none.
WORD CNetWareClient::GetConnectionNumber(WORD wConnection) const {
  auto number = m_libraries.Calls<NWGETCONNECTIONNUMBER_PROC>("NWGetConnectionNumber");
  WORD n = 0;
  return number != nullptr && number(wConnection, &n) == NW_SUCCESS ? n : 0;
}

// Only the maximum is wanted, so the other optional outputs are null. Failure gives 0, with which
// FindLogin visits no slot.
WORD CNetWareClient::GetServerMaxConnections(WORD wConnection) const {
  auto info = m_libraries.Calls<NWGETFILESERVERINFORMATION_PROC>("NWGetFileServerInformation");
  char name[NW_MAX_SERVER_NAME] = {};
  WORD max = 0;
  if (info == nullptr ||
      info(wConnection, name, nullptr, nullptr, nullptr, &max, nullptr, nullptr, nullptr, nullptr, nullptr) != NW_SUCCESS) {
    return 0;
  }
  return max;
}

// A successful call is not enough: the object must be a user with a non-zero id, so other object
// types and slots without an object are refused.
bool CNetWareClient::ConnectionLogin(WORD wConnection, WORD wNumber, char (&login)[NW_MAX_OBJECT_NAME]) const {
  auto info = m_libraries.Calls<NWGETCONNECTIONINFORMATION_PROC>("NWGetConnectionInformation");
  WORD type = 0;
  DWORD id = 0;
  std::fill(std::begin(login), std::end(login), '\0');
  if (info == nullptr || info(wConnection, wNumber, login, &type, &id, nullptr) != NW_SUCCESS) return false;
  // Callers treat the login as a C string, so the last byte is forced to a terminator.
  login[sizeof login - 1] = '\0';
  return type == NW_OT_USER && id != 0;
}

BOOL CNetWareClient::GetConnectionUser(WORD wConnection, WORD wNumber, LPSTR lpszLogin, LPSTR lpszFullName) const {
  char login[NW_MAX_OBJECT_NAME];
  if (!ConnectionLogin(wConnection, wNumber, login)) return FALSE;
  CopyText(lpszLogin, NW_MAX_OBJECT_NAME, login);
  BYTE value[NW_PROPERTY_SEGMENT] = {};
  BYTE more = 0, flags = 0;
  auto read = m_libraries.Calls<NWREADPROPERTYVALUE_PROC>("NWReadPropertyValue");
  // The full name is the first segment of the IDENTIFICATION property. When it cannot be read or
  // is empty the login takes its place, so a TRUE result has both output texts filled in.
  const bool named = read != nullptr &&
                     read(wConnection, login, NW_OT_USER, "IDENTIFICATION", 1, value, &more, &flags) == NW_SUCCESS;
  const std::string full = named ? Bounded(reinterpret_cast<const char*>(value), sizeof value) : std::string();
  // The full name has room for 47 characters.
  CopyText(lpszFullName, NW_MAX_OBJECT_NAME, full.empty() ? login : full.c_str());
  return TRUE;
}

// Finds the connection number of another logged-in user from the beginning of a login name. The
// server is attached only for the search, and wNumber and lpszName are written only on a match.
BOOL CNetWareClient::FindLogin(LPCSTR lpszServer, LPCSTR lpszLogin, WORD& wNumber, LPSTR lpszName) {
  if (lpszLogin == nullptr) return FALSE;
  WORD conn = 0;
  if (!Attach(lpszServer, conn)) return FALSE;
  auto scan = m_libraries.Calls<NWSCANOBJECT_PROC>("NWScanObject");
  // Two bytes are held back for the asterisk and the terminator: a 48-byte name leaves 46
  // characters. For example, "jo" becomes "JO*", in upper case as NetWare keeps its object names.
  const std::string search = Upper(Bounded(lpszLogin, NW_MAX_OBJECT_NAME - 2) + "*");
  char found[NW_MAX_OBJECT_NAME] = {};
  // One scan from the start yields the first matching object; the slots are then searched for that
  // exact name.
  DWORD position = NW_SCAN_START;
  WORD type = 0;
  BYTE hasProps = 0, objFlags = 0, security = 0;
  BOOL result = FALSE;
  if (scan != nullptr &&
      scan(conn, search.c_str(), NW_OT_USER, &position, found, &type, &hasProps, &objFlags, &security) == NW_SUCCESS) {
    found[sizeof found - 1] = '\0';
    const WORD own = GetConnectionNumber(conn);
    const WORD slots = GetServerMaxConnections(conn);
    // The test for 0 ends the loop when the WORD wraps: with 65535 slots, the step after 65535
    // gives 0, which would pass n <= slots again.
    for (WORD n = 1; n != 0 && n <= slots && !result; ++n) {
      if (n == own) continue;
      char login[NW_MAX_OBJECT_NAME];
      if (ConnectionLogin(conn, n, login) && strcasecmp(login, found) == 0) {
        wNumber = n;
        CopyText(lpszName, NW_MAX_OBJECT_NAME, found);
        result = TRUE;
      }
    }
  }
  Detach(conn);
  return result;
}

// Gives one server per call and lets the scan move dwPosition on, so the caller repeats until
// FALSE. The default connection is asked, and lpszName is untouched on failure.
BOOL CNetWareClient::ScanServers(LPCSTR lpszPattern, LPSTR lpszName, DWORD& dwPosition) const {
  auto scan = m_libraries.Calls<NWSCANOBJECT_PROC>("NWScanObject");
  if (scan == nullptr || lpszPattern == nullptr) return FALSE;
  const std::string search = Upper(Bounded(lpszPattern, NW_MAX_SERVER_NAME - 2) + "*");
  char found[NW_MAX_SERVER_NAME] = {};
  WORD type = 0;
  BYTE hasProps = 0, objFlags = 0, security = 0;
  if (scan(m_wDefaultConnection, search.c_str(), NW_OT_FILE_SERVER, &dwPosition, found, &type, &hasProps, &objFlags,
           &security) != NW_SUCCESS) {
    return FALSE;
  }
  found[sizeof found - 1] = '\0';
  CopyText(lpszName, NW_MAX_SERVER_NAME, found);
  return TRUE;
}

bool CNetWareClient::InternetAddress(WORD wConnection, WORD wNumber, BYTE (&address)[NW_INTERNET_ADDRESS]) const {
  auto internet = m_libraries.Calls<NWGETINTERNETADDRESS_PROC>("NWGetInternetAddress");
  return internet != nullptr && internet(wConnection, wNumber, address) == NW_SUCCESS;
}

// The address is fetched before the record is touched, so a failed lookup leaves the record as it
// was.
BOOL CNetWareClient::FillFromConnection(LPCSTR lpszServer, LPCSTR lpszLogin, WORD wConnection, WORD wNumber,
                                        CTransportAddress& a) const {
  BYTE address[NW_INTERNET_ADDRESS] = {};
  if (lpszServer == nullptr || lpszLogin == nullptr || !InternetAddress(wConnection, wNumber, address)) return FALSE;
  if (!a.SetText(CTransportAddress::kNwLogin, NW_MAX_OBJECT_NAME, lpszLogin) ||
      !a.SetText(CTransportAddress::kNwServer, NW_MAX_SERVER_NAME, lpszServer)) {
    return FALSE;
  }
  NameRecord(a, lpszServer, lpszLogin);
  SetNetwork(a, address);
  SetNode(a, address);
  return TRUE;
}

// The result is held until after Detach, so the attachment is released on failure too.
BOOL CNetWareClient::FillFromServerConnection(LPCSTR lpszServer, LPCSTR lpszLogin, WORD wNumber,
                                              CTransportAddress& a) {
  WORD conn = 0;
  if (!Attach(lpszServer, conn)) return FALSE;
  const BOOL r = FillFromConnection(lpszServer, lpszLogin, conn, wNumber, a);
  Detach(conn);
  return r;
}

BOOL CNetWareClient::FillLoginNode(LPCSTR lpszServer, LPCSTR lpszLogin, WORD wNumber, CTransportAddress& a) {
  if (lpszLogin == nullptr) return FALSE;
  // The node is zeroed before anything can fail, so a new login is not left beside the former
  // user's node. The record's network number stays.
  std::fill_n(a.m_block.begin() + CTransportAddress::kNwNode, 6, BYTE{0});
  if (!a.SetText(CTransportAddress::kNwLogin, NW_MAX_OBJECT_NAME, lpszLogin)) return FALSE;
  WORD conn = 0;
  if (!Attach(lpszServer, conn)) return FALSE;
  BYTE address[NW_INTERNET_ADDRESS] = {};
  const bool ok = InternetAddress(conn, wNumber, address);
  if (ok) {
    // The server half of the name comes from the record, not from lpszServer, which only says
    // where to look.
    NameRecord(a, a.Text(CTransportAddress::kNwServer, NW_MAX_SERVER_NAME), lpszLogin);
    SetNode(a, address);
  }
  Detach(conn);
  return ok ? TRUE : FALSE;
}

BOOL CNetWareClient::FillFromServer(LPCSTR lpszServer, CTransportAddress& a) {
  if (lpszServer == nullptr) return FALSE;
  // Only server and network are replaced here; the login and node in the record stay, and the
  // login is read back for the new name.
  std::fill_n(a.m_block.begin() + CTransportAddress::kNwNetwork, 4, BYTE{0});
  if (!a.SetText(CTransportAddress::kNwServer, NW_MAX_SERVER_NAME, lpszServer)) return FALSE;
  const std::string login = a.Text(CTransportAddress::kNwLogin, NW_MAX_OBJECT_NAME);
  BYTE address[NW_INTERNET_ADDRESS] = {};
  bool found = false;
  // Three sources are tried in turn: the default connection if it is to this server, a brief
  // attachment, and last the server's NET_ADDRESS property read over the default connection. Only
  // the first four bytes are used.
  if (m_szDefaultServer[0] != '\0' && strcasecmp(lpszServer, m_szDefaultServer) == 0) {
    found = InternetAddress(m_wDefaultConnection, GetConnectionNumber(m_wDefaultConnection), address);
  }
  if (!found) {
    WORD conn = 0;
    if (Attach(lpszServer, conn)) {
      char user[NW_MAX_OBJECT_NAME] = {}, full[NW_MAX_OBJECT_NAME] = {};
      const WORD own = GetConnectionNumber(conn);
      // GetConnectionUser serves as a check that a user is logged in on this connection; the names
      // it returns are not used.
      found = GetConnectionUser(conn, own, user, full) && InternetAddress(conn, own, address);
      Detach(conn);
    }
  }
  if (!found) {
    auto read = m_libraries.Calls<NWREADPROPERTYVALUE_PROC>("NWReadPropertyValue");
    BYTE value[NW_PROPERTY_SEGMENT] = {};
    BYTE more = 0, flags = 0;
    found = read != nullptr && read(m_wDefaultConnection, lpszServer, NW_OT_FILE_SERVER, "NET_ADDRESS", 1, value,
                                    &more, &flags) == NW_SUCCESS;
    // NET_ADDRESS begins with the network number.
    if (found) std::memcpy(address, value, 4);
  }
  if (!found) return FALSE;
  SetNetwork(a, address);
  NameRecord(a, lpszServer, login);
  return TRUE;
}
