// CAddressBook: the client of the product family's address-book library
// (PEOPLEDB) and speed-dial library (NUMMAP), both loaded by name from the
// folder that ZCOMM.INI names ("AddressBook", "HOMEDIR") and bound entry by
// entry through names in the string table. Without the libraries the
// client exists but every operation answers CM_AB_NOLIBRARY (39).
//
// The book is opened for the span of one operation. The library's
// notifications are posted to the owner window as messages 0x432 to
// 0x437, which the owner hands back to OnNotify.
#pragma once

#include <memory>

#include "notebook/link/pername.h"
#include "notebook/link/transaddr.h"
#include "platform/kernel/module.h"
#include "platform/kernel/windef.h"

class CParticipantList;

// Results of the client's operations.
inline constexpr int CM_AB_OK = 0;
inline constexpr int CM_AB_BADADDRESS = 1;     // a network address text does not parse
inline constexpr int CM_AB_NOSPEEDDIAL = 2;    // a speed-dial entry is missing
inline constexpr int CM_AB_NOTFOUND = 8;       // no such record or connection; no connection form
inline constexpr int CM_AB_NORECORD = 14;      // no record given and no current record
inline constexpr int CM_AB_THISCALLONLY = 22;  // a changed modem number is used for this call only
inline constexpr int CM_AB_NOENTRY = 25;       // an address-book entry is missing
inline constexpr int CM_AB_NOCONNECTION = 32;  // the record has no connection of that type
inline constexpr int CM_AB_NOTEXT = 35;        // the address record does not form a text
inline constexpr int CM_AB_NOLIBRARY = 39;     // no address-book library, or the book does not open

// The notifications, posted to the owner window.
inline constexpr UINT WM_AB_CHOSEN = 0x432;   // records chosen; lParam a collection
inline constexpr UINT WM_AB_SHOW = 0x433;     // a record to show (types 2 and 3)
inline constexpr UINT WM_AB_SHOWNEW = 0x434;  // a record to show (type 4)
inline constexpr UINT WM_AB_RECORD = 0x435;   // a record of the book
inline constexpr UINT WM_AB_UPDATE = 0x436;   // the library asks for an update
inline constexpr UINT WM_AB_DIAL = 0x437;     // a dialling request; lParam a global block's handle

// What the client needs of the connection manager.
class CCallManager {
 public:
  virtual ~CCallManager() = default;
  virtual HWND OwnerWindow() const = 0;
  // Calls the address under the name (the connection manager's PlaceCall).
  virtual void PlaceCall(LPCSTR lpszName, const CTransportAddress& addr) = 0;
};

// One library loaded by name; entries are looked up on every call.
class CLinkLibrary {
 public:
  explicit CLinkLibrary(const char* path);
  ~CLinkLibrary();
  CLinkLibrary(const CLinkLibrary&) = delete;
  CLinkLibrary& operator=(const CLinkLibrary&) = delete;

  bool Loaded() const { return m_hModule != nullptr; }
  // The entry whose name is string nID; NULL when the library lacks it.
  FARPROC GetEntry(UINT nID) const;

  HINSTANCE m_hModule = nullptr;
};
class CAddressBookLibrary : public CLinkLibrary {
 public:
  using CLinkLibrary::CLinkLibrary;
};
class CSpeedDialLibrary : public CLinkLibrary {
 public:
  using CLinkLibrary::CLinkLibrary;
};

class CAddressBook {
 public:
  static constexpr int kBookPathSize = 260;
  static constexpr int kLibraryPathSize = 280;

  CAddressBook(CCallManager* pConn, HWND hwndOwner);
  ~CAddressBook();
  CAddressBook(const CAddressBook&) = delete;
  CAddressBook& operator=(const CAddressBook&) = delete;

  BOOL IsOpen() const { return m_pLibrary != nullptr ? TRUE : FALSE; }
  BOOL MapsNumbers() const { return m_pSpeedDial != nullptr ? TRUE : FALSE; }
  LPCSTR BookPath() const { return m_szBookPath; }
  WORD ClientId() const { return m_wClient; }
  DWORD CurrentRecord() const { return m_hCurrent; }

  HWND SetNotifyWindow(HWND hwnd);
  void Invoke();
  int ListRecords(CParticipantList* pList);
  int CheckBookInUse();
  DWORD FindRecordByName(const CPersonName& name, WORD wMode);
  int CreateRecord(const CPersonName& name, DWORD* phRecord);
  int AddPerson(const CPersonName& name, DWORD* pId);
  int CommitRecord(DWORD hRecord);
  int FreeRecord(DWORD hRecord);
  int RemoveRecord(DWORD hRecord);
  int RemoveRecordById(DWORD dwId);
  int GetRecordId(DWORD* pId, DWORD hRecord);
  DWORD OpenRecordById(DWORD dwId);
  int GetPersonName(CPersonName* pName, DWORD hRecord);
  int SetPersonName(const CPersonName& name, DWORD hRecord);
  int RenameRecord(const CPersonName& name, DWORD dwId);
  WORD GetDefaultTransport(DWORD hRecord, DWORD* phConn);
  WORD GetDefaultTransportById(DWORD dwId);
  int SetDefaultConnection(WORD wType, DWORD hRecord);
  int SetDefaultConnectionById(WORD wType, DWORD dwId);
  int GetConnectionAddress(WORD wType, CTransportAddress* pAddr, DWORD hRecord, DWORD hConn);
  int GetDefaultAddress(CTransportAddress* pAddr, DWORD hRecord);
  int GetConnectionAddressById(WORD wType, CTransportAddress* pAddr, DWORD dwId);
  int SetConnectionAddress(CTransportAddress* pAddr, DWORD hRecord);
  int SetConnectionAddressById(CTransportAddress* pAddr, DWORD dwId);
  DWORD FindConnection(DWORD hRecord, WORD wType);
  static WORD TransportFromName(LPCSTR lpszName);
  // The address book's name of a transport type ("Phone", "TCP/IP" ...).
  static LPCSTR InternalName(WORD wType);
  BOOL IsNumberSavable(WORD wType, DWORD hConn);
  void OnNotify(UINT message, WPARAM wParam, LPARAM lParam);

  // The procedures given to the library.
  static int AbNotifyProc(WORD wType, WORD wParam, DWORD lParam, DWORD dwUser);
  static int AbSearchProc(DWORD hRecord, void* pResult);
  static int AbListProc(DWORD hRecord, void* pUser);

 private:
  class BookScope;
  template <class F>
  F Ab(UINT nID) const;
  template <class F>
  F Dm(UINT nID) const;
  DWORD Record(DWORD hRecord) const { return hRecord != 0 ? hRecord : m_hCurrent; }
  bool OpenBook();
  void CloseBook();
  void FreeConnection(DWORD hConn);
  std::string ConnText(UINT nID, DWORD hConn, int size);
  bool MapNumber(const std::string& number, const std::string& ccode, std::string& dial);
  bool BelongsToBook(DWORD hRecord);
  void Forward(UINT message, WPARAM wParam, LPARAM lParam) const;
  void OnChosen(WPARAM wParam, DWORD hColl);
  void OnDialRequest(WPARAM wParam, DWORD dwBlock);
  bool Start();

  HWND m_hwndOwner = nullptr;
  CCallManager* m_pConn = nullptr;
  std::unique_ptr<CAddressBookLibrary> m_pLibrary;
  std::unique_ptr<CSpeedDialLibrary> m_pSpeedDial;
  HWND m_hwndNotify = nullptr;
  DWORD m_hBook = 0;
  char m_szBookPath[kBookPathSize] = {};
  WORD m_wClient = 0;
  DWORD m_hCurrent = 0;
  CParticipantList* m_pListTarget = nullptr;
};
