// The NetWare client libraries, loaded by name when IPX is installed, and
// the NetWare client that the NetWare dialogs use: attaching to servers,
// looking users and their addresses up. Every call goes through an entry
// looked up by name; an entry the library lacks fails its step.
#pragma once

#include <string>

#include "platform/kernel/module.h"
#include "platform/kernel/windef.h"
#include "platform/netware/nwcalls.h"

class CTransportAddress;

// NWCALLS when the shell has a default connection, else NWIPXSPX (with an
// IPX task of its own); neither when IPX is absent.
class CNetWareLibraries {
 public:
  CNetWareLibraries();
  ~CNetWareLibraries();
  CNetWareLibraries(const CNetWareLibraries&) = delete;
  CNetWareLibraries& operator=(const CNetWareLibraries&) = delete;

  // An entry of NWCALLS or NWIPXSPX; NULL when that library is not loaded
  // or lacks it.
  template <class P>
  P Calls(LPCSTR lpszName) const {
    return reinterpret_cast<P>(Entry(m_hNwCalls, lpszName));
  }
  template <class P>
  P Ipx(LPCSTR lpszName) const {
    return reinterpret_cast<P>(Entry(m_hNwIpxSpx, lpszName));
  }

  WORD m_wUnused = 0;
  HINSTANCE m_hNwCalls = nullptr;
  HINSTANCE m_hNwIpxSpx = nullptr;
  DWORD m_dwIpxTaskId = 0;

 private:
  static FARPROC Entry(HINSTANCE h, LPCSTR lpszName);
};

class CNetWareClient {
 public:
  CNetWareClient();
  ~CNetWareClient();
  CNetWareClient(const CNetWareClient&) = delete;
  CNetWareClient& operator=(const CNetWareClient&) = delete;

  // lpBuffer: NW_MAX_SERVER_NAME bytes.
  void GetDefaultServer(LPSTR lpBuffer) const;
  BOOL Attach(LPCSTR lpszServer, WORD& wConnection);
  void Detach(WORD wConnection);
  BOOL GetServerName(WORD wConnection, LPSTR lpBuffer) const;
  WORD GetMaxConnectionIds() const;
  WORD GetConnectionNumber(WORD wConnection) const;
  WORD GetServerMaxConnections(WORD wConnection) const;
  // login and fullName: NW_MAX_OBJECT_NAME bytes each.
  BOOL GetConnectionUser(WORD wConnection, WORD wNumber, LPSTR lpszLogin, LPSTR lpszFullName) const;
  BOOL FindLogin(LPCSTR lpszServer, LPCSTR lpszLogin, WORD& wNumber, LPSTR lpszName);
  // dwPosition: NW_SCAN_START first, then as the last call left it.
  BOOL ScanServers(LPCSTR lpszPattern, LPSTR lpszName, DWORD& dwPosition) const;
  BOOL FillFromConnection(LPCSTR lpszServer, LPCSTR lpszLogin, WORD wConnection, WORD wNumber,
                          CTransportAddress& a) const;
  BOOL FillFromServerConnection(LPCSTR lpszServer, LPCSTR lpszLogin, WORD wNumber, CTransportAddress& a);
  BOOL FillLoginNode(LPCSTR lpszServer, LPCSTR lpszLogin, WORD wNumber, CTransportAddress& a);
  BOOL FillFromServer(LPCSTR lpszServer, CTransportAddress& a);

  WORD m_wDefaultConnection = 0xFFFF;
  char m_szDefaultServer[NW_MAX_SERVER_NAME] = {};
  WORD m_bAttachedBefore = 0;
  CNetWareLibraries m_libraries;

 private:
  // The login at a connection number when a user is logged in there.
  bool ConnectionLogin(WORD wConnection, WORD wNumber, char (&login)[NW_MAX_OBJECT_NAME]) const;
  bool InternetAddress(WORD wConnection, WORD wNumber, BYTE (&address)[NW_INTERNET_ADDRESS]) const;
};
