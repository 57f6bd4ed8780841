// NWCALLS (MD_NWFAKE_CALLS) or NWIPXSPX, answering from its scripted state.
#include "tests/platform/netware/nwfake.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/kernel/module.h"

namespace {

using nwfake::Connection;
using nwfake::Server;

// Both codes mean that a call did not succeed. kFailure answers a scripted failure in part of the
// calls and an unknown connection number, while kNoConnection answers a handle that leads to no
// server.
constexpr NWCCODE kFailure = 0x89FF;
constexpr NWCCODE kNoConnection = 0x880F;

// The static is built on first use. Because it sits in an unnamed namespace, each library built
// from this source has its own copy, so the calls made to NWCALLS and to NWIPXSPX are scripted and
// logged apart.
nwfake::State& S() {
  static nwfake::State state;
  return state;
}
nwfake::State* StateEntry() { return &S(); }

// The call is recorded before the script is consulted, so a failing entry still shows in the log.
// The failing set is searched with the text before the first space: "NWSetPrimaryConnection 2" is
// looked up as "NWSetPrimaryConnection". A call without arguments has no space and is looked up
// whole.
bool Log(const std::string& call) {
  S().calls.push_back(call);
  return S().failing.count(call.substr(0, call.find(' '))) == 0;
}

#ifdef MD_NWFAKE_CALLS

// Handle 1 leads to the default server, but an entry for 1 in the handles map overrides it. The
// range check turns an unset default (-1), an unknown handle and an index past the list into null.
// The pointer goes straight into the servers vector, so it holds only until that vector changes.
Server* ServerOf(NWCONN_HANDLE conn) {
  nwfake::State& s = S();
  int index = -1;
  if (conn == 1) index = s.defaultServer;
  if (auto it = s.handles.find(conn); it != s.handles.end()) index = it->second;
  return index >= 0 && index < static_cast<int>(s.servers.size()) ? &s.servers[static_cast<std::size_t>(index)] : nullptr;
}

// If two connections share a number, the first in the list answers.
Connection* ConnectionOf(Server& server, WORD number) {
  for (Connection& c : server.connections) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

// At most 47 characters and a terminator are written, so the caller's buffer must hold 48 bytes.
// Longer names are cut.
void Copy(char* out, const std::string& text) { std::strcpy(out, text.substr(0, 47).c_str()); }


NWCCODE CallsInit(void*, void*) { return Log("NWCallsInit") ? NW_SUCCESS : kFailure; }

NWCCODE DefaultConnectionId(NWCONN_HANDLE* conn) {
  // Log stands first in the condition, so the query is recorded even when there is no default
  // server. The handle given on success is the 1 that ServerOf maps to defaultServer.
  if (!Log("NWGetDefaultConnectionID") || S().defaultServer < 0) return kNoConnection;
  *conn = 1;
  return NW_SUCCESS;
}

NWCCODE FileServerName(NWCONN_HANDLE conn, char* name) {
  Server* s = ServerOf(conn);
  // The server is looked up earlier, but its null check comes after Log: a call on an unknown
  // handle must still appear in the log. The other calls that take a handle and need its server
  // keep the same order.
  if (!Log("NWGetFileServerName " + std::to_string(conn)) || s == nullptr) return kNoConnection;
  Copy(name, s->name);
  return NW_SUCCESS;
}

NWCCODE ConnectionNumber(NWCONN_HANDLE conn, WORD* number) {
  Server* s = ServerOf(conn);
  if (!Log("NWGetConnectionNumber " + std::to_string(conn)) || s == nullptr) return kNoConnection;
  *number = s->own;
  return NW_SUCCESS;
}

NWCCODE ConnectionInformation(NWCONN_HANDLE conn, WORD number, char* name, WORD* type, DWORD* id, BYTE*) {
  Server* s = ServerOf(conn);
  if (!Log("NWGetConnectionInformation " + std::to_string(conn) + " " + std::to_string(number)) || s == nullptr) {
    return kNoConnection;
  }
  const Connection* c = ConnectionOf(*s, number);
  // A bad handle has already answered kNoConnection, so a caller can tell it from a valid server
  // without this connection number.
  if (c == nullptr) return kFailure;
  Copy(name, c->login);
  *type = c->type;
  *id = c->id;
  return NW_SUCCESS;
}

NWCCODE InternetAddress(NWCONN_HANDLE conn, WORD number, BYTE* address) {
  Server* s = ServerOf(conn);
  if (!Log("NWGetInternetAddress " + std::to_string(conn) + " " + std::to_string(number)) || s == nullptr) {
    return kNoConnection;
  }
  const Connection* c = ConnectionOf(*s, number);
  if (c == nullptr) return kFailure;
  // The caller needs 12 bytes: 4 of the server's network, 6 of the connection's node, then two
  // fixed bytes at 10 and 11.
  std::memcpy(address, s->network.data(), 4);
  std::memcpy(address + 4, c->node.data(), 6);
  address[10] = 0x40;
  address[11] = 0x05;
  return NW_SUCCESS;
}

// The answer is a constant and does not follow the slots of a scripted server; ServerInformation
// reports those.
NWCCODE MaximumConnections(WORD* count) {
  if (!Log("NWGetMaximumConnections")) return kFailure;
  *count = 8;
  return NW_SUCCESS;
}

NWCCODE SetPrimary(NWCONN_HANDLE conn) {
  if (!Log("NWSetPrimaryConnection " + std::to_string(conn))) return kFailure;
  // The handle is stored unchecked, even if no server belongs to it, so a test can read back
  // exactly what was asked for.
  S().primary = conn;
  return NW_SUCCESS;
}

NWCCODE ServerInformation(NWCONN_HANDLE conn, char* name, BYTE*, BYTE*, BYTE*, WORD* maxConns, WORD*, WORD*, WORD*,
                          BYTE*, BYTE*) {
  Server* s = ServerOf(conn);
  if (!Log("NWGetFileServerInformation " + std::to_string(conn)) || s == nullptr) return kNoConnection;
  Copy(name, s->name);
  // Only the name and this count are filled in. The other output buffers stay as the caller left
  // them, and this pointer may be null.
  if (maxConns != nullptr) *maxConns = s->slots;
  return NW_SUCCESS;
}

// Names are compared without regard to case. With servers A and B and nextHandle at 2, attaching
// to "b" gives handle 2 and success; attaching again gives 2 with NW_ALREADY_ATTACHED. The default
// connection counts as attached only if the handles map lists it.
NWCCODE AttachToServer(const char* server, WORD, NWCONN_HANDLE* conn) {
  nwfake::State& st = S();
  if (!Log("NWAttachToFileServer " + std::string(server))) return kFailure;
  for (std::size_t i = 0; i < st.servers.size(); ++i) {
    if (strcasecmp(st.servers[i].name.c_str(), server) != 0) continue;
    for (const auto& [h, index] : st.handles) {
      if (index == static_cast<int>(i)) {
        *conn = h;
        return NW_ALREADY_ATTACHED;
      }
    }
    *conn = st.nextHandle++;
    st.handles[*conn] = static_cast<int>(i);
    return NW_SUCCESS;
  }
  return kNoConnection;
}

NWCCODE DetachFromServer(NWCONN_HANDLE conn) {
  if (!Log("NWDetachFromFileServer " + std::to_string(conn))) return kFailure;
  // Only handles in the map can be detached, so the implicit handle 1 answers kNoConnection. A
  // detached number is not given out again, because nextHandle only grows.
  return S().handles.erase(conn) != 0 ? NW_SUCCESS : kNoConnection;
}

NWCCODE ReadPropertyValue(NWCONN_HANDLE conn, const char* object, WORD type, const char* property, BYTE segment,
                          BYTE* value, BYTE* more, BYTE* flags) {
  Server* s = ServerOf(conn);
  if (!Log("NWReadPropertyValue " + std::to_string(conn) + " " + object + " " + property) || s == nullptr ||
      segment != 1) {
    return kFailure;
  }
  // The whole segment is cleared first, so a short value is followed by zeros. The zero in more
  // tells the caller that there is no second segment, in line with the refusal of segments other
  // than 1.
  std::memset(value, 0, NW_PROPERTY_SEGMENT);
  *more = 0;
  *flags = 0;
  if (type == NW_OT_USER && std::strcmp(property, "IDENTIFICATION") == 0) {
    for (const Connection& c : s->connections) {
      // A matching login with an empty full name is passed over, so a later connection of the same
      // user can still supply it.
      if (strcasecmp(c.login.c_str(), object) == 0 && !c.fullName.empty()) {
        // A full name may fill the whole segment, without a terminator.
        std::memcpy(value, c.fullName.data(), std::min<std::size_t>(c.fullName.size(), NW_PROPERTY_SEGMENT));
        return NW_SUCCESS;
      }
    }
    return NW_NO_SUCH_OBJECT;
  }
  if (type == NW_OT_FILE_SERVER && std::strcmp(property, "NET_ADDRESS") == 0) {
    // The search covers every scripted server, not just the one behind conn. Only the 4 network
    // bytes are set and the rest of the segment stays zero. Clearing netAddressProperty makes a
    // server answer as if it had no such property.
    for (const Server& other : S().servers) {
      if (strcasecmp(other.name.c_str(), object) == 0 && other.netAddressProperty) {
        std::memcpy(value, other.network.data(), 4);
        return NW_SUCCESS;
      }
    }
  }
  return NW_NO_SUCH_OBJECT;
}

// Names that match a pattern ending in "*" (the only wildcard used).
bool Matches(const std::string& name, const std::string& pattern) {
  // "AB*" gives the stem "AB", and only that many characters are compared, without regard to case.
  // A lone "*" leaves an empty stem, which matches every name.
  const std::string stem = pattern.substr(0, pattern.find('*'));
  return strncasecmp(name.c_str(), stem.c_str(), stem.size()) == 0;
}

NWCCODE ScanObject(NWCONN_HANDLE conn, const char* search, WORD type, DWORD* id, char* name, WORD* foundType, BYTE*,
                   BYTE*, BYTE*) {
  Server* s = ServerOf(conn);
  if (!Log("NWScanObject " + std::to_string(conn) + " " + search + " " + std::to_string(type)) || s == nullptr) {
    return kFailure;
  }
  // The list is rebuilt on each call and the caller's id is an index into it, so a scan stays
  // consistent only while the scripted servers and connections do not change.
  std::vector<std::string> names;
  if (type == NW_OT_FILE_SERVER) {
    for (const Server& other : S().servers) names.push_back(other.name);
  } else {
    for (const Connection& c : s->connections) {
      // A user logged in on several connections is listed once.
      if (c.type == NW_OT_USER && std::find(names.begin(), names.end(), c.login) == names.end()) names.push_back(c.login);
    }
  }
  // The position is the index of the last name given, plus one.
  for (DWORD i = *id == NW_SCAN_START ? 0 : *id; i < names.size(); ++i) {
    // With ANNA, BOB, ADAM and the pattern "A*", the first call gives ANNA and id 1, the second
    // skips BOB and gives ADAM with id 3, and the third finds nothing.
    if (!Matches(names[i], search)) continue;
    Copy(name, names[i]);
    *foundType = type;
    *id = i + 1;
    return NW_SUCCESS;
  }
  return NW_NO_SUCH_OBJECT;
}

const kernel::LibraryExport kExports[] = {
    {1, "NWCallsInit", kernel::ExportProc(&CallsInit)},
    {2, "NWGetDefaultConnectionID", kernel::ExportProc(&DefaultConnectionId)},
    {3, "NWGetFileServerName", kernel::ExportProc(&FileServerName)},
    {4, "NWGetConnectionNumber", kernel::ExportProc(&ConnectionNumber)},
    {5, "NWGetConnectionInformation", kernel::ExportProc(&ConnectionInformation)},
    {6, "NWGetInternetAddress", kernel::ExportProc(&InternetAddress)},
    {7, "NWGetMaximumConnections", kernel::ExportProc(&MaximumConnections)},
    {8, "NWSetPrimaryConnection", kernel::ExportProc(&SetPrimary)},
    {9, "NWGetFileServerInformation", kernel::ExportProc(&ServerInformation)},
    {10, "NWAttachToFileServer", kernel::ExportProc(&AttachToServer)},
    {11, "NWDetachFromFileServer", kernel::ExportProc(&DetachFromServer)},
    {12, "NWReadPropertyValue", kernel::ExportProc(&ReadPropertyValue)},
    {13, "NWScanObject", kernel::ExportProc(&ScanObject)},
    {100, "NWFAKESTATE", kernel::ExportProc(&StateEntry)},
};
const kernel::LibraryExports kTable{"NWCALLS", kExports, sizeof kExports / sizeof kExports[0], nullptr};

#else

int IpxInitialize(DWORD* task, WORD, WORD) {
  // A scripted failure leaves the task unwritten. A nonzero ipxInitResult is different: the task
  // is filled in and the result is returned with it.
  if (!Log("IPXInitialize")) return 0xF0;
  *task = S().ipxTask;
  return S().ipxInitResult;
}

// There is no result to carry a failure, so listing this entry as failing has no effect beyond the
// log. The same holds for IpxAddress.
void IpxDeinit(DWORD task) { (void)Log("IPXSPXDeinit " + std::to_string(task)); }

void IpxAddress(DWORD task, BYTE* address) {
  (void)Log("IPXGetInternetworkAddress " + std::to_string(task));
  // The caller needs 12 bytes: the 10 scripted ones and two zeros after them.
  std::memcpy(address, S().ipxAddress.data(), 10);
  address[10] = address[11] = 0;
}

const kernel::LibraryExport kExports[] = {
    {1, "IPXInitialize", kernel::ExportProc(&IpxInitialize)},
    {2, "IPXSPXDeinit", kernel::ExportProc(&IpxDeinit)},
    {3, "IPXGetInternetworkAddress", kernel::ExportProc(&IpxAddress)},
    {100, "NWFAKESTATE", kernel::ExportProc(&StateEntry)},
};
const kernel::LibraryExports kTable{"NWIPXSPX", kExports, sizeof kExports / sizeof kExports[0], nullptr};

#endif

}  // namespace

// C linkage gives both builds the same unmangled entry name; MD_NWFAKE_CALLS has already decided
// which kTable it returns.
extern "C" const kernel::LibraryExports* MdGetLibraryExports() { return &kTable; }
