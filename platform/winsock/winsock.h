// WINSOCK.DLL, the Windows Sockets 1.1 library, over POSIX sockets: the
// entries the notebook program binds by name at run time ("WSAStartup",
// "WSACleanup", "WSAGetLastError", "gethostname", "gethostbyname",
// "inet_ntoa"), and ZUR.DLL, which is only loaded, never called. Both are
// shared libraries found by the platform's library loader; these types are
// what a caller casts the entries to.
#pragma once

#include "platform/kernel/windef.h"

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int SOCKET_ERROR = -1;

struct WSADATA {
  WORD wVersion = 0;
  WORD wHighVersion = 0;
  char szDescription[WSADESCRIPTION_LEN + 1] = {};
  char szSystemStatus[WSASYS_STATUS_LEN + 1] = {};
  unsigned short iMaxSockets = 0;
  unsigned short iMaxUdpDg = 0;
  char* lpVendorInfo = nullptr;
};

// A host entry as the library answers it (its own storage, per task, valid
// until the task's next call).
struct HOSTENT {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;  // IPv4 addresses in network order, 4 bytes each
};

// The IPv4 address in network order, as Windows Sockets passes in_addr.
struct IN_ADDR {
  DWORD S_addr;
};

using WSASTARTUP_PROC = int (*)(WORD wVersionRequested, WSADATA* lpWSAData);
using WSACLEANUP_PROC = int (*)();
using WSAGETLASTERROR_PROC = int (*)();
using GETHOSTNAME_PROC = int (*)(char* name, int namelen);
using GETHOSTBYNAME_PROC = HOSTENT* (*)(const char* name);
using INET_NTOA_PROC = char* (*)(IN_ADDR in);
