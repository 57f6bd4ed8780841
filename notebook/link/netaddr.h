// Local network address discovery: whether NetBIOS, NetWare IPX/SPX or
// TCP/IP is installed, this machine's own address on each, and the parts
// of the address record that need the network. NetBIOS and IPX are asked
// through the DOS queries; WINSOCK and ZUR are loaded by name.
#pragma once

#include <string>

#include "platform/kernel/dosquery.h"
#include "platform/kernel/module.h"
#include "platform/kernel/windef.h"
#include "platform/winsock/winsock.h"

class CTransportAddress;

// The libraries of the link are loaded through the tool library's guarded
// loader (a handle below 32 means not loaded; no box is shown).
HINSTANCE LinkLoadLibrary(LPCSTR lpszName);

BYTE NetBiosCall(kernel::NCB& ncb);
int NetBiosProbe();       // 0 present, 1 absent
int NwIpxPresent();       // 0 present, 2 absent
BOOL NwHasShellConnection();
int TcpipProbe();         // 0 present, 1 absent

// WINSOCK and ZUR for the program (per task), made on first need.
class CWinsockLibrary {
 public:
  CWinsockLibrary();
  ~CWinsockLibrary();
  CWinsockLibrary(const CWinsockLibrary&) = delete;
  CWinsockLibrary& operator=(const CWinsockLibrary&) = delete;

  bool Present() const { return m_hWinsock != nullptr && m_hZur != nullptr; }
  // The entries; NULL when the library lacks one.
  FARPROC Entry(LPCSTR lpszName) const;

  HINSTANCE m_hWinsock = nullptr;
  HINSTANCE m_hZur = nullptr;

 private:
  bool started_ = false;
};

CWinsockLibrary& TheWinsockLibrary();
// Deletes it (the connection manager's destructor); the next need makes it again.
void DeleteWinsockLibrary();

namespace netaddr {

// The longest host name a resolver gives, with its terminator.
inline constexpr int kHostNameSize = 256;

int NetBiosLocalAddress(CTransportAddress& a, int* pIndex);
int NetWareLocalAddress(CTransportAddress& a);
int TcpipLocalAddress(CTransportAddress& a);
// The dotted address of a host name, or "" when it does not resolve.
std::string Resolve(const std::string& host);
// This machine's own dotted address ("" when unknown).
std::string OwnAddress();
bool IsDotted(const std::string& text);

}  // namespace netaddr
