// Stand-ins of the NetWare client libraries for the link's tests: one
// source built as NWCALLS and as NWIPXSPX. A test reaches a library's
// scripted state through its entry "NWFAKESTATE" (loading the library by
// the same name gives the same state) and checks the calls it logged.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/netware/nwcalls.h"

namespace nwfake {

struct Connection {
  WORD number = 0;
  std::string login;
  WORD type = NW_OT_USER;
  DWORD id = 1;
  std::array<BYTE, 6> node{};
  std::string fullName;  // the IDENTIFICATION property
};

struct Server {
  std::string name;
  std::array<BYTE, 4> network{};
  WORD slots = 8;
  WORD own = 1;  // this workstation's connection number there
  std::vector<Connection> connections;
  bool netAddressProperty = true;
};

struct State {
  std::vector<Server> servers;
  int defaultServer = -1;  // the shell's default connection (handle 1)
  std::map<NWCONN_HANDLE, int> handles;  // attached: handle -> server
  NWCONN_HANDLE nextHandle = 2;
  NWCONN_HANDLE primary = 0;
  std::set<std::string> failing;  // entries that answer a failure
  std::vector<std::string> calls;  // "entry args" in order
  // NWIPXSPX
  std::array<BYTE, 10> ipxAddress{};
  int ipxInitResult = 0;
  DWORD ipxTask = 0x1234;

  void Reset() { *this = State(); }
};

using STATE_PROC = State* (*)();

}  // namespace nwfake
