// The address-book client: start-up and shut-down, the record and
// connection operations and the notifications.
#include "notebook/link/addrbook.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "notebook/base/vxutil.h"
#include "notebook/link/netaddr.h"
#include "notebook/link/partlist.h"
#include "platform/chanmux/modemblock.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/nummap/nummap.h"
#include "platform/peopledb/peopledb.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"

namespace {

// String ids of the entry names.
enum : UINT {
  // GetEntry turns these ids into names through the string table at call time, so an id whose
  // string is absent behaves like an entry the library lacks.
  kCountCollMembers = 1094, kDisposeABREC = 1095, kDisposeColl = 1096, kGetCollFirst = 1097,
  kGetFieldABREC = 1100, kInvokeABApp = 1103, kModifyABREC = 1105, kRegister = 1106, kUnregister = 1108,
  kUpdateRec = 1109, kUpdateClient = 1110, kConnGetFirstConn = 1111, kConnGetNextConn = 1112,
  kConnUpdateConn = 1115, kConnAddNewConn = 1116, kConnMakeConn = 1117, kConnDisposeConn = 1119,
  kConnGetDefaultConn = 1120, kConnSetDefaultConn = 1121, kConnGetTransport = 1123, kConnGetAddressSize = 1125,
  kConnSetAddress = 1126, kConnGetAddress = 1127, kConnGetCCode = 1131, kConnSetNumber = 1134,
  kConnGetNumber = 1135, kConnGetExt = 1137, kConnAddUse = 1144, kConnIsUseDefined = 1146, kOpenABF = 1153,
  kNewABF = 1154, kCloseABF = 1155, kSingleKeySearch = 1156, kGetList = 1157, kGetABREC = 1158,
  kMakeABREC = 1159, kInsertRec = 1160, kRemoveRec = 1161, kGetFileNameFromRec = 1163,
  kIsABFVisibleInAB = 1164, kDmInit = 1165, kDmUnInit = 1166, kDmMapNumber = 1167,
};
// Message texts and file names.
enum : UINT {
  kIdsPeopleDb = 550, kIdsNumMap = 551, kIdsManualDial = 566, kIdsCannotCall = 748, kIdsNoApp = 766,
  kIdsFirstOnly = 767, kIdsThisCallOnly = 777, kIdsBookInUse = 779,
};

constexpr WORD kClientKind = 8;
constexpr DWORD kSearchFlags = 0x100;
constexpr DWORD kSearchEqual = 0x20;
// FindRecordByName ORs one of these two with kSearchFlags: 0x120 asks for an equal name, 0x110 for
// a prefix.
constexpr DWORD kSearchPrefix = 0x10;
constexpr char kUse[] = "Modem";
// Bounds of the texts exchanged with the libraries. ConnText passes its size on unchanged and
// keeps a spare byte itself; kDial, kRequestText and kPhoneText include the terminator, leaving
// 211, 161 and 79 characters.
constexpr int kTransportName = 9;
constexpr int kCCode = 5;
constexpr int kNumber = 33;
constexpr int kExt = 65;
constexpr int kDial = 212;
constexpr int kRequestText = 162;
constexpr int kBookNameSize = 200;
constexpr int kPhoneText = 80;
// Longest name a settings value may hold before it is taken for a cut one.
constexpr int kReadBuffer = 1024;
// Indexed by the CM_ transport type, so the order is tied to those constants. The longest name,
// "Parallel", has 8 characters and fits kTransportName.
constexpr const char* kInternalNames[] = {"Phone", "Parallel", "NetBIOS", "NetWare", "TCP/IP", "ISDN"};

// No format arguments are passed on, so this suits texts without placeholders. CheckBookInUse
// calls AppMessageBox itself because its text is given the book path.
void Warn(UINT nID) { AppMessageBox(nID, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION); }

std::string Profile(LPCSTR section, LPCSTR key, LPCSTR def, LPCSTR file) {
  char buf[kReadBuffer] = {};
  GetPrivateProfileString(section, key, def, buf, sizeof buf, file);
  return buf;
}

// A string that cannot be loaded gives "", because the buffer starts zeroed. GetEntry and JoinPath
// both treat "" as a failure.
std::string ResString(UINT nID) {
  char buf[64] = {};
  LoadString(kernel::GetTaskInstance(), nID, buf, sizeof buf);
  return buf;
}

// HOMEDIR, a separator when it is not empty, and the file name; "" when
// they do not fit a buffer of size bytes (a cut path would name another file).
std::string JoinPath(const std::string& home, const std::string& file, int size) {
  std::string path = home;
  if (!path.empty()) path += '\\';
  path += file;
  // The strict comparison leaves room for the terminator. "C:\BOOK" and "A.ABF" join to 13
  // characters, which pass with a size of 14 and give "" with 13. An empty file name also gives
  // "", so a bare directory is not returned.
  return static_cast<int>(path.size()) < size && !file.empty() ? path : std::string();
}

// Stops at the first terminator or after max characters, so a field that is filled to its end
// without a terminator can still be read.
std::string Bounded(const char* p, std::size_t max) { return std::string(p, strnlen(p, max)); }

// Reverses what Start does when it registers: the low word of the owner's window handle travels as
// the user value and is widened again here.
HWND WindowOf(DWORD dwUser) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(LOWORD(dwUser))); }

}  // namespace

// ---- Libraries ----

CLinkLibrary::CLinkLibrary(const char* path) {
  // A result below HINSTANCE_ERROR is an error code and not a module. It is not stored, so the
  // destructor does not try to free it and GetEntry answers null.
  HINSTANCE h = LinkLoadLibrary(path);
  if (reinterpret_cast<std::uintptr_t>(h) >= HINSTANCE_ERROR) m_hModule = h;
}

CLinkLibrary::~CLinkLibrary() {
  if (m_hModule != nullptr && FreeLibrary(m_hModule) == FALSE) OutputDebugString("addrbook: a library did not unload\n");
}

// Null stands alike for a library that is not loaded, a name missing from the string table and an
// entry the library does not export. Callers test the pointer before each use.
FARPROC CLinkLibrary::GetEntry(UINT nID) const {
  if (m_hModule == nullptr) return nullptr;
  const std::string name = ResString(nID);
  return name.empty() ? nullptr : GetProcAddress(m_hModule, name.c_str());
}

template <class F>
F CAddressBook::Ab(UINT nID) const {
  // The cast is unchecked: F has to be the peopledb type that belongs to the entry nID names, or
  // the call passes its arguments wrongly.
  return m_pLibrary != nullptr ? reinterpret_cast<F>(m_pLibrary->GetEntry(nID)) : nullptr;
}
template <class F>
F CAddressBook::Dm(UINT nID) const {
  return m_pSpeedDial != nullptr ? reinterpret_cast<F>(m_pSpeedDial->GetEntry(nID)) : nullptr;
}

// The book open for the span of one operation.
class CAddressBook::BookScope {
 public:
  // Scopes must not be nested. m_hBook holds a single handle, and a second OpenBook would
  // overwrite it, after which the inner scope's end would leave the outer operation without a
  // book. Methods that combine operations, such as RemoveRecordById, therefore let one scope end
  // before the next begins.
  explicit BookScope(CAddressBook& ab) : ab_(ab), opened_(ab.OpenBook()) {}
  ~BookScope() {
    if (opened_) ab_.CloseBook();
  }
  BookScope(const BookScope&) = delete;
  BookScope& operator=(const BookScope&) = delete;
  bool ok() const { return opened_; }

 private:
  CAddressBook& ab_;
  bool opened_;
};

// On success m_hBook holds the handle until CloseBook; a refused open leaves it 0. The client
// number must already be registered, since it goes with the call.
bool CAddressBook::OpenBook() {
  auto open = Ab<peopledb::OpenABF>(kOpenABF);
  if (open == nullptr) return false;
  m_hBook = open(m_wClient, 0, 0, m_szBookPath);
  return m_hBook != 0;
}

void CAddressBook::CloseBook() {
  if (m_hBook == 0) return;
  if (auto close = Ab<peopledb::CloseABF>(kCloseABF); close == nullptr || close(m_wClient, m_hBook) != 0) {
    OutputDebugString("addrbook: the book did not close\n");
  }
  // Cleared even when closing failed, so the handle is not used or closed a second time.
  m_hBook = 0;
}

// ---- Start-up and shut-down ----

CAddressBook::CAddressBook(CCallManager* pConn, HWND hwndOwner) : m_hwndOwner(hwndOwner), m_pConn(pConn) {
  // After construction either both library pointers are set or neither is. A null m_pLibrary thus
  // means that start-up failed, and the operations turn it into CM_AB_NOLIBRARY or an empty
  // result.
  if (!Start()) {
    m_pLibrary.reset();
    m_pSpeedDial.reset();
  }
}

bool CAddressBook::Start() {
  const std::string file = Profile("MDDATA User Info", "AddressBookFile", "MUNDEO.ABF", "MDDATA.INI");
  // Written back at once, so that the default name is recorded in the settings when the key was
  // absent. A failure here is only reported, because the name in memory is enough to go on.
  if (WritePrivateProfileString("MDDATA User Info", "AddressBookFile", file.c_str(), "MDDATA.INI") == FALSE) {
    OutputDebugString("addrbook: AddressBookFile could not be written\n");
  }
  const std::string home = Profile("AddressBook", "HOMEDIR", "", "ZCOMM.INI");
  const std::string libPath = JoinPath(home, ResString(kIdsPeopleDb), kLibraryPathSize);
  if (libPath.empty()) return false;
  m_pLibrary = std::make_unique<CAddressBookLibrary>(libPath.c_str());
  if (!m_pLibrary->Loaded()) return false;

  // Registration comes before the first use of the book because it fills in m_wClient, which the
  // later calls pass as the client.
  auto reg = Ab<peopledb::Register>(kRegister);
  WORD unused = 0;
  // The window handle is handed over as its low word; AbNotifyProc gets it back as dwUser and
  // posts to that window.
  const DWORD user = LOWORD(reinterpret_cast<std::uintptr_t>(m_hwndOwner));
  if (reg == nullptr || reg(&m_wClient, kClientKind, &AbNotifyProc, user, &unused) != 0) return false;

  const std::string book = JoinPath(home, file, kBookPathSize);
  if (book.empty()) return false;
  // JoinPath was given kBookPathSize and counts the terminator, so the copy with its final zero
  // stays within that size.
  std::memcpy(m_szBookPath, book.c_str(), book.size() + 1);
  // A trial run: the book is opened, or created when it cannot be opened, and then closed again.
  // Later operations open it for themselves, so that it is not held between them.
  if (!OpenBook()) {
    auto create = Ab<peopledb::OpenABF>(kNewABF);
    m_hBook = create != nullptr ? create(m_wClient, 0, 0, m_szBookPath) : 0;
    if (m_hBook == 0) return false;
  }
  CloseBook();

  const std::string dialPath = JoinPath(home, ResString(kIdsNumMap), kLibraryPathSize);
  if (dialPath.empty()) return false;
  m_pSpeedDial = std::make_unique<CSpeedDialLibrary>(dialPath.c_str());
  auto init = Dm<nummap::Init>(kDmInit);
  if (!m_pSpeedDial->Loaded() || init == nullptr) return false;
  // Any result but 0 is a failed start. The library is dropped here so that UnInit is not called
  // for an Init that did not succeed.
  if (init() != 0) {
    m_pSpeedDial.reset();
    return false;
  }
  return true;
}

// The current record and the book go first, because freeing them still needs the registered
// client. Unregistering follows, then the end of the speed-dial library. The libraries themselves
// are released with the members after this body, so the entries can still be called here.
CAddressBook::~CAddressBook() {
  if (m_pLibrary != nullptr) {
    if (m_hCurrent != 0) FreeRecord(m_hCurrent);
    CloseBook();
    if (auto unreg = Ab<peopledb::Unregister>(kUnregister); unreg == nullptr || unreg(m_wClient, kClientKind) != 0) {
      OutputDebugString("addrbook: the client did not unregister\n");
    }
  }
  if (m_pSpeedDial != nullptr) {
    if (auto uninit = Dm<nummap::UnInit>(kDmUnInit); uninit == nullptr || uninit() != 0) {
      OutputDebugString("addrbook: the speed-dial library did not end\n");
    }
  }
}

// ---- Procedures ----

int CAddressBook::AbNotifyProc(WORD wType, WORD wParam, DWORD lParam, DWORD dwUser) {
  // Runs as a callback of the address-book library and does no work of its own: it posts a message
  // to the owner window and returns. The record, collection or memory handle in lParam is dealt
  // with later, in OnNotify.
  UINT message = 0;
  switch (wType) {
    case 1: message = WM_AB_CHOSEN; break;
    case 2:
    // Types 2 and 3 are not told apart from here on.
    case 3: message = WM_AB_SHOW; break;
    case 4: message = WM_AB_SHOWNEW; break;
    case 5: message = WM_AB_RECORD; break;
    case 6:
      message = WM_AB_UPDATE;
      lParam = 0;
      break;
    case 7: message = WM_AB_DIAL; break;
    // An unknown type is answered with 1 like the others, but nothing is posted.
    default: return 1;
  }
  if (PostMessage(WindowOf(dwUser), message, wParam, static_cast<LPARAM>(lParam)) == FALSE) {
    OutputDebugString("addrbook: a notification could not be posted\n");
  }
  return 1;
}

int CAddressBook::AbSearchProc(DWORD hRecord, void* pResult) {
  // pResult is the local DWORD of FindRecordByName. The handle is stored and not freed here; it
  // becomes that method's result.
  if (pResult != nullptr) *static_cast<DWORD*>(pResult) = hRecord;
  return 0;
}

int CAddressBook::AbListProc(DWORD hRecord, void* pUser) {
  // pUser is the object that ListRecords passed along. The book is open during this call, and
  // neither getter used below opens it again.
  auto* self = static_cast<CAddressBook*>(pUser);
  CPersonName name;
  DWORD id = 0;
  // A record whose name or id cannot be had is left out, and the answer of 1 is the same as for a
  // listed one. The target may be null, in which case nothing is added.
  if (self->GetPersonName(&name, hRecord) == CM_AB_OK && self->GetRecordId(&id, hRecord) == CM_AB_OK &&
      self->m_pListTarget != nullptr) {
    self->m_pListTarget->AddRecord(name, id);
  }
  return 1;
}

// ---- Operations ----

HWND CAddressBook::SetNotifyWindow(HWND hwnd) {
  // This window receives what Forward sends and may be null, which turns forwarding off. It is
  // separate from the owner window, to which AbNotifyProc posts.
  HWND previous = m_hwndNotify;
  m_hwndNotify = hwnd;
  return previous;
}

void CAddressBook::Invoke() {
  auto invoke = Ab<peopledb::InvokeABApp>(kInvokeABApp);
  // The missing library and the missing entry are mapped to error codes first, so that one test
  // covers them together with a refusal by the application itself.
  const int r = m_pLibrary == nullptr ? CM_AB_NOLIBRARY : invoke == nullptr ? CM_AB_NOENTRY : invoke(m_wClient, m_hCurrent, 0, 0, 0);
  if (r != 0) Warn(kIdsNoApp);
}

int CAddressBook::ListRecords(CParticipantList* pList) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  BookScope book(*this);
  if (!book.ok()) return CM_AB_NOLIBRARY;
  auto list = Ab<peopledb::GetList>(kGetList);
  if (list == nullptr) return CM_AB_NOENTRY;
  // Set just for the length of the call, because AbListProc reaches the list through this member.
  // It is cleared afterwards so that no pointer to the caller's list stays behind.
  m_pListTarget = pList;
  const int r = list(m_wClient, m_hBook, 1, 0, 0x100, &AbListProc, this, 100);
  m_pListTarget = nullptr;
  return r;
}

// Needs the book open: with m_hBook 0 it answers 0 at once. The changing operations therefore call
// it before their BookScope ends.
int CAddressBook::CheckBookInUse() {
  if (m_hBook == 0) return 0;
  auto visible = Ab<peopledb::IsABFVisibleInAB>(kIsABFVisibleInAB);
  const int answer = visible != nullptr ? visible(m_wClient, m_hBook) : 0;
  // The path is the argument for the text's placeholder. Other answers are returned without a
  // message.
  if (answer == 1) AppMessageBox(kIdsBookInUse, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, m_szBookPath);
  return answer;
}

DWORD CAddressBook::FindRecordByName(const CPersonName& name, WORD wMode) {
  if (m_pLibrary == nullptr) return 0;
  BookScope book(*this);
  auto search = Ab<peopledb::SingleKeySearch>(kSingleKeySearch);
  if (!book.ok() || search == nullptr) return 0;
  const DWORD flags = kSearchFlags | (wMode != 0 ? kSearchEqual : kSearchPrefix);
  // The key is two fixed fields of AB_KEY_FIELD bytes. For Ann Lee in first-last order, "Ann"
  // starts at 0 and "Lee" at AB_KEY_FIELD; in last-first order they change places. Each part is
  // cut at AB_KEY_FIELD - 2, so at least two zero bytes end each field.
  char key[2 * AB_KEY_FIELD] = {};
  const bool firstLast = CPersonName::IsFirstLast() != FALSE;
  const std::string one = firstLast ? name.First() : name.Last();
  const std::string two = firstLast ? name.Last() : name.First();
  std::memcpy(key, one.data(), std::min<std::size_t>(one.size(), AB_KEY_FIELD - 2));
  std::memcpy(key + AB_KEY_FIELD, two.data(), std::min<std::size_t>(two.size(), AB_KEY_FIELD - 2));
  DWORD result = 0;
  const WORD kind = firstLast ? AB_KEY_FIRSTLAST : AB_KEY_LASTFIRST;
  // A failed search gives 0 even if AbSearchProc has already stored a handle. The value is worked
  // out before the scope closes the book.
  return search(m_wClient, m_hBook, kind, key, flags, &AbSearchProc, &result) != 0 ? 0 : result;
}

int CAddressBook::CreateRecord(const CPersonName& name, DWORD* phRecord) {
  if (phRecord == nullptr) return CM_AB_NORECORD;
  *phRecord = 0;
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  BookScope book(*this);
  if (!book.ok()) return CM_AB_NOLIBRARY;
  auto make = Ab<peopledb::MakeABREC>(kMakeABREC);
  auto insert = Ab<peopledb::InsertRec>(kInsertRec);
  if (make == nullptr || insert == nullptr) return CM_AB_NOENTRY;
  // The variable argument list is read as pairs of field and value; AB_FIELD_END has to close it,
  // as it is what marks the end.
  int r = make(m_wClient, m_hBook, phRecord, AB_FIELD_FIRST, name.First(), AB_FIELD_LAST, name.Last(), AB_FIELD_END);
  if (r == 0) {
    // Making the record and putting it into the book are two steps. When the second fails, the
    // record is freed and the caller's handle cleared; on success the caller owns the handle and
    // must free it.
    r = insert(m_wClient, m_hBook, *phRecord, 0);
    if (r != 0) {
      FreeRecord(*phRecord);
      *phRecord = 0;
    }
  }
  // Called while the scope still holds the book open. The result r is already fixed, so the notice
  // does not change what the caller gets.
  CheckBookInUse();
  return r;
}

int CAddressBook::AddPerson(const CPersonName& name, DWORD* pId) {
  DWORD h = 0;
  int r = CreateRecord(name, &h);
  if (r != 0) return r;
  r = GetRecordId(pId, h);
  // A new record is of no use to the caller without its id, so it is taken out of the book again.
  // The error returned is the one from GetRecordId, whatever the removal gives. The handle is
  // freed on both paths.
  if (r != 0 && RemoveRecord(h) != 0) OutputDebugString("addrbook: a record without an id stays in the book\n");
  FreeRecord(h);
  return r;
}

// The methods that take a record handle leave this step to their caller; RenameRecord and the
// setters by id do it after a successful change. The book need not be open here.
int CAddressBook::CommitRecord(DWORD hRecord) {
  if (hRecord == 0) return CM_AB_NORECORD;
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  auto update = Ab<peopledb::UpdateRec>(kUpdateRec);
  return update != nullptr ? update(m_wClient, hRecord, 0) : CM_AB_NOENTRY;
}

// Ends a handle obtained from OpenRecordById or CreateRecord. It does not touch the record in the
// book, which is RemoveRecord's work.
int CAddressBook::FreeRecord(DWORD hRecord) {
  if (hRecord == 0) return CM_AB_NORECORD;
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  auto dispose = Ab<peopledb::DisposeABREC>(kDisposeABREC);
  return dispose != nullptr ? dispose(m_wClient, hRecord) : CM_AB_NOENTRY;
}

int CAddressBook::RemoveRecord(DWORD hRecord) {
  if (hRecord == 0) return CM_AB_NORECORD;
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  BookScope book(*this);
  if (!book.ok()) return CM_AB_NOLIBRARY;
  auto remove = Ab<peopledb::RemoveRec>(kRemoveRec);
  // Takes the record out of the book but leaves the handle alive; the caller still has to free it.
  const int r = remove != nullptr ? remove(m_wClient, m_hBook, hRecord) : CM_AB_NOENTRY;
  CheckBookInUse();
  return r;
}

int CAddressBook::RemoveRecordById(DWORD dwId) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD h = OpenRecordById(dwId);
  if (h == 0) return CM_AB_NOTFOUND;
  const int r = RemoveRecord(h);
  // The removed record's handle is ours as much as any other.
  FreeRecord(h);
  return r;
}

int CAddressBook::GetRecordId(DWORD* pId, DWORD hRecord) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD rec = Record(hRecord);
  if (rec == 0 || pId == nullptr) return CM_AB_NORECORD;
  auto field = Ab<peopledb::GetFieldABREC>(kGetFieldABREC);
  return field != nullptr ? field(m_wClient, rec, AB_FIELD_ID, pId, sizeof(DWORD)) : CM_AB_NOENTRY;
}

// The caller owns the handle and gives it to FreeRecord. It stays in use after the book is closed
// at the end of this method. 0 covers a missing library, book or entry as well as an unknown id.
DWORD CAddressBook::OpenRecordById(DWORD dwId) {
  if (m_pLibrary == nullptr) return 0;
  BookScope book(*this);
  auto get = Ab<peopledb::GetABREC>(kGetABREC);
  DWORD h = 0;
  if (!book.ok() || get == nullptr || get(m_wClient, m_hBook, &h, 0, &dwId) != 0) return 0;
  return h;
}

int CAddressBook::GetPersonName(CPersonName* pName, DWORD hRecord) {
  if (pName == nullptr) return CM_AB_NORECORD;
  // Emptied before any check, so that an error does not leave the name of an earlier record in
  // place.
  pName->Clear();
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD rec = Record(hRecord);
  if (rec == 0) return CM_AB_NORECORD;
  auto field = Ab<peopledb::GetFieldABREC>(kGetFieldABREC);
  char first[CM_NAME_PART] = {}, last[CM_NAME_PART] = {};
  // A field that cannot be read becomes an empty part, and the method still answers CM_AB_OK. That
  // result therefore does not promise a name.
  if (field == nullptr || field(m_wClient, rec, AB_FIELD_FIRST, first, sizeof first) != 0) first[0] = 0;
  if (field == nullptr || field(m_wClient, rec, AB_FIELD_LAST, last, sizeof last) != 0) last[0] = 0;
  // Ends the text even if the library filled the whole buffer.
  first[CM_NAME_PART - 1] = last[CM_NAME_PART - 1] = 0;
  pName->SetFirstLast(first, last);
  return CM_AB_OK;
}

int CAddressBook::SetPersonName(const CPersonName& name, DWORD hRecord) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD rec = Record(hRecord);
  if (rec == 0) return CM_AB_NORECORD;
  BookScope book(*this);
  if (!book.ok()) return CM_AB_NOLIBRARY;
  auto modify = Ab<peopledb::ModifyABREC>(kModifyABREC);
  if (modify == nullptr) return CM_AB_NOENTRY;
  // Changes the record behind the handle; RenameRecord commits it afterwards.
  const int r = modify(m_wClient, rec, AB_FIELD_FIRST, name.First(), AB_FIELD_LAST, name.Last(), AB_FIELD_END);
  CheckBookInUse();
  return r;
}

int CAddressBook::RenameRecord(const CPersonName& name, DWORD dwId) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD h = OpenRecordById(dwId);
  if (h == 0) return CM_AB_NOTFOUND;
  int r = SetPersonName(name, h);
  // The change is committed only when it succeeded, and the error of the first failing step is
  // kept. The record is freed either way.
  if (r == 0) r = CommitRecord(h);
  FreeRecord(h);
  return r;
}

void CAddressBook::FreeConnection(DWORD hConn) {
  // 0 is accepted quietly, so error paths can call this without knowing whether a connection was
  // obtained.
  if (hConn == 0) return;
  if (auto dispose = Ab<peopledb::ConnDisposeConn>(kConnDisposeConn); dispose == nullptr || dispose(m_wClient, hConn) != 0) {
    OutputDebugString("addrbook: a connection was not freed\n");
  }
}

std::string CAddressBook::ConnText(UINT nID, DWORD hConn, int size) {
  auto get = Ab<peopledb::ConnGetText>(nID);
  // One byte more than the entry is told about, all zero. For a number, 34 bytes are allocated and
  // 33 announced, so a text that fills its room still ends. A failed call and an empty text both
  // come back as "".
  std::vector<char> buf(static_cast<std::size_t>(size) + 1, 0);
  if (get == nullptr || get(m_wClient, hConn, buf.data(), static_cast<WORD>(size)) != 0) return std::string();
  return Bounded(buf.data(), static_cast<std::size_t>(size));
}

WORD CAddressBook::GetDefaultTransport(DWORD hRecord, DWORD* phConn) {
  if (phConn != nullptr) *phConn = 0;
  if (m_pLibrary == nullptr) return 0;
  const DWORD rec = Record(hRecord);
  auto def = Ab<peopledb::ConnGetDefaultConn>(kConnGetDefaultConn);
  if (rec == 0 || def == nullptr) return 0;
  const DWORD conn = def(m_wClient, rec);
  if (conn == 0) return 0;
  // A transport name that is not recognised gives type 0, yet the connection is still handed over
  // or freed below.
  const WORD type = TransportFromName(ConnText(kConnGetTransport, conn, kTransportName).c_str());
  // With phConn the handle passes to the caller, who must free it or give it to
  // GetConnectionAddress. Without it the handle is freed here.
  if (phConn != nullptr) {
    *phConn = conn;
  } else {
    FreeConnection(conn);
  }
  return type;
}

WORD CAddressBook::GetDefaultTransportById(DWORD dwId) {
  const DWORD h = OpenRecordById(dwId);
  if (h == 0) return 0;
  const WORD type = GetDefaultTransport(h, nullptr);
  FreeRecord(h);
  return type;
}

int CAddressBook::SetDefaultConnection(WORD wType, DWORD hRecord) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD rec = Record(hRecord);
  if (rec == 0) return CM_AB_NORECORD;
  BookScope book(*this);
  if (!book.ok()) return CM_AB_NOLIBRARY;
  // FindConnection hands over a connection that belongs to this method, so it is freed below
  // whether or not setting it worked.
  const DWORD conn = FindConnection(rec, wType);
  if (conn == 0) return CM_AB_NOTFOUND;
  auto set = Ab<peopledb::ConnSetDefaultConn>(kConnSetDefaultConn);
  const int r = set != nullptr ? set(m_wClient, rec, conn) : CM_AB_NOENTRY;
  CheckBookInUse();
  FreeConnection(conn);
  return r;
}

int CAddressBook::SetDefaultConnectionById(WORD wType, DWORD dwId) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD h = OpenRecordById(dwId);
  if (h == 0) return CM_AB_NOTFOUND;
  int r = SetDefaultConnection(wType, h);
  // As in RenameRecord, a failed change is not committed.
  if (r == 0) r = CommitRecord(h);
  FreeRecord(h);
  return r;
}

bool CAddressBook::MapNumber(const std::string& number, const std::string& ccode, std::string& dial) {
  auto map = Dm<nummap::MapNumber>(kDmMapNumber);
  // False means just that the entry is missing; dial is then left as the caller set it, which
  // GetConnectionAddress relies on.
  if (map == nullptr) return false;
  char out[kDial] = {};
  // Its result is not examined: the text it leaves is what is dialled.
  static_cast<void>(map(number.c_str(), ccode.c_str(), 0, 0, 1, out, kDial));
  dial = Bounded(out, kDial - 1);
  return true;
}

// Takes over hConn: it is freed here on success and on failure alike, so the caller must not use
// it again. With hConn 0 the connection is looked up by type.
int CAddressBook::GetConnectionAddress(WORD wType, CTransportAddress* pAddr, DWORD hRecord, DWORD hConn) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD rec = Record(hRecord);
  if (rec == 0 || pAddr == nullptr) {
    FreeConnection(hConn);
    return CM_AB_NORECORD;
  }
  pAddr->m_wType = wType;
  pAddr->LoadDefaults();  // valid, with the type's defaults
  const DWORD conn = hConn != 0 ? hConn : FindConnection(rec, wType);
  if (conn == 0) return CM_AB_NOCONNECTION;
  int r = CM_AB_OK;
  if (wType == CM_MODEM || wType == CM_ISDN) {
    const std::string ccode = ConnText(kConnGetCCode, conn, kCCode);
    const std::string number = ConnText(kConnGetNumber, conn, kNumber);
    const std::string ext = ConnText(kConnGetExt, conn, kExt);
    std::string dial = number;
    // Without the mapping entry the plain number stays in dial and the address is still filled in;
    // the caller just gets CM_AB_NOSPEEDDIAL.
    if (m_pSpeedDial != nullptr && !MapNumber(number, ccode, dial)) r = CM_AB_NOSPEEDDIAL;
    // A mapped number is not the stored one, so the mark set by LoadDefaults is cleared. With
    // "5551234" mapped to "9,5551234" and an extension "42", dial becomes "9,555123442" and the
    // mark is 0.
    if (dial != number) pAddr->m_wValid = 0;
    if (!ext.empty()) {
      // The extension is added whole or not at all: 150 and 61 characters give 211 and pass, 150
      // and 62 are too many. The mark is cleared in both cases. The result is then cut to 79
      // characters for the phone field.
      if (dial.size() + ext.size() < kDial) dial += ext;
      pAddr->m_wValid = 0;
    }
    dial = dial.substr(0, kPhoneText - 1);
    pAddr->SetText(CModemBlock::kPhone, kPhoneText, dial);
    pAddr->SetName(dial);
  } else if (wType >= CM_NETBIOS && wType <= CM_TCPIP) {
    auto size = Ab<peopledb::ConnGetAddressSize>(kConnGetAddressSize);
    auto get = Ab<peopledb::ConnGetText>(kConnGetAddress);
    const int n = size != nullptr ? size(m_wClient, conn) : 0;
    std::vector<char> text(static_cast<std::size_t>(n) + 1, 0);
    // Tested in this order: no entry, then an address without length, which includes a missing
    // size entry, and only then the read itself.
    r = get == nullptr ? CM_AB_NOENTRY : n == 0 ? CM_AB_BADADDRESS : get(m_wClient, conn, text.data(), static_cast<WORD>(n));
    if (r == CM_AB_OK) {
      const std::string address = Bounded(text.data(), static_cast<std::size_t>(n));
      if (pAddr->Parse(wType, address.c_str(), "") != CM_OK) r = CM_AB_BADADDRESS;
    }
  } else {
    r = CM_AB_NOTFOUND;
  }
  FreeConnection(conn);
  return r;
}

int CAddressBook::GetDefaultAddress(CTransportAddress* pAddr, DWORD hRecord) {
  // The type comes from the default connection, whose handle is freed at once; the 0 passed next
  // makes GetConnectionAddress look a connection up by that type.
  const WORD type = GetDefaultTransport(hRecord, nullptr);
  return GetConnectionAddress(type, pAddr, hRecord, 0);
}

int CAddressBook::GetConnectionAddressById(WORD wType, CTransportAddress* pAddr, DWORD dwId) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD h = OpenRecordById(dwId);
  if (h == 0) return CM_AB_NOTFOUND;
  const int r = GetConnectionAddress(wType, pAddr, h, 0);
  FreeRecord(h);
  return r;
}

int CAddressBook::SetConnectionAddress(CTransportAddress* pAddr, DWORD hRecord) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD rec = Record(hRecord);
  if (rec == 0 || pAddr == nullptr) return CM_AB_NORECORD;
  const WORD type = pAddr->m_wType;
  // An existing connection of this type is changed in place; without one a new connection is made.
  // created decides at the end whether it is added or updated.
  DWORD conn = FindConnection(rec, type);
  const bool created = conn == 0;
  if (created) {
    auto make = Ab<peopledb::ConnMakeConn>(kConnMakeConn);
    auto use = Ab<peopledb::ConnSetText>(kConnAddUse);
    if (make == nullptr || use == nullptr) return CM_AB_NOENTRY;
    int r = make(m_wClient, rec, &conn, InternalName(type));
    // The use has to be set on a new connection, because FindConnection passes over connections
    // that do not have it.
    if (r == 0) r = use(m_wClient, conn, kUse);
    if (r != 0) {
      FreeConnection(conn);
      return r;
    }
  } else if (type == CM_MODEM && IsNumberSavable(CM_MODEM, conn) == FALSE) {
    Warn(kIdsThisCallOnly);
    FreeConnection(conn);
    return CM_AB_THISCALLONLY;
  }
  int r = CM_AB_NOTFOUND;
  if (type == CM_MODEM || type == CM_ISDN) {
    auto set = Ab<peopledb::ConnSetText>(kConnSetNumber);
    r = set != nullptr ? set(m_wClient, conn, pAddr->Text(CModemBlock::kPhone, kPhoneText).c_str()) : CM_AB_NOENTRY;
  } else if (type >= CM_NETBIOS && type <= CM_TCPIP) {
    char text[CM_NAME_SIZE + 1] = {};
    auto set = Ab<peopledb::ConnSetText>(kConnSetAddress);
    if (pAddr->FormatWithName(text, sizeof text) != CM_OK) {
      r = CM_AB_NOTEXT;
    } else {
      r = set != nullptr ? set(m_wClient, conn, text) : CM_AB_NOENTRY;
    }
  }
  // Stored in the record only after the text was accepted. Up to here a new connection is not yet
  // part of it.
  if (r == 0) {
    auto store = Ab<peopledb::ConnUpdateConn>(created ? kConnAddNewConn : kConnUpdateConn);
    r = store != nullptr ? store(m_wClient, rec, conn) : CM_AB_NOENTRY;
  }
  FreeConnection(conn);
  return r;
}

int CAddressBook::SetConnectionAddressById(CTransportAddress* pAddr, DWORD dwId) {
  if (m_pLibrary == nullptr) return CM_AB_NOLIBRARY;
  const DWORD h = OpenRecordById(dwId);
  if (h == 0) return CM_AB_NOTFOUND;
  int r = SetConnectionAddress(pAddr, h);
  if (r == 0) r = CommitRecord(h);
  FreeRecord(h);
  // The user has already seen the warning, so the refusal counts as handled. Nothing was committed
  // in that case, since r was not 0 above.
  return r == CM_AB_THISCALLONLY ? CM_AB_OK : r;
}

DWORD CAddressBook::FindConnection(DWORD hRecord, WORD wType) {
  // Types above CM_ISDN are turned away here. InternalName would give "" for them, and that would
  // match a connection whose transport name could not be read.
  if (m_pLibrary == nullptr || hRecord == 0 || wType > CM_ISDN) return 0;
  auto first = Ab<peopledb::ConnGetFirstConn>(kConnGetFirstConn);
  auto next = Ab<peopledb::ConnGetNextConn>(kConnGetNextConn);
  auto used = Ab<peopledb::ConnIsUseDefined>(kConnIsUseDefined);
  if (first == nullptr || next == nullptr || used == nullptr) return 0;
  for (DWORD conn = first(m_wClient, hRecord); conn != 0;) {
    // Both the transport name and the use must fit. The first match is returned without being
    // freed and belongs to the caller.
    if (ConnText(kConnGetTransport, conn, kTransportName) == InternalName(wType) && used(m_wClient, conn, kUse) != 0) {
      return conn;
    }
    // The next connection is fetched before the current one is freed, because the walk needs the
    // current handle to go on from.
    const DWORD following = next(m_wClient, hRecord, conn);
    FreeConnection(conn);
    conn = following;
  }
  return 0;
}

LPCSTR CAddressBook::InternalName(WORD wType) { return wType <= CM_ISDN ? kInternalNames[wType] : ""; }

// 0 is the answer for a null name and for a name that matches none of the types from CM_MODEM to
// CM_TCPIP.
WORD CAddressBook::TransportFromName(LPCSTR lpszName) {
  if (lpszName == nullptr) return 0;
  for (WORD t = CM_MODEM; t <= CM_TCPIP; ++t) {
    if (std::strcmp(lpszName, kInternalNames[t]) == 0) return t;
  }
  return 0;
}

// A modem number can be saved only when the text dialled equals the text stored: no extension, and
// a mapping that changes nothing. "5551234" that maps to itself gives TRUE, one that maps to
// "9,5551234" gives FALSE. A missing mapping entry gives FALSE too.
BOOL CAddressBook::IsNumberSavable(WORD wType, DWORD hConn) {
  if (m_pLibrary == nullptr || hConn == 0) return FALSE;
  if (wType != CM_MODEM) return TRUE;
  if (!ConnText(kConnGetExt, hConn, kExt).empty()) return FALSE;
  if (m_pSpeedDial != nullptr) {
    const std::string number = ConnText(kConnGetNumber, hConn, kNumber);
    std::string dial;
    if (!MapNumber(number, ConnText(kConnGetCCode, hConn, kCCode), dial) || dial != number) return FALSE;
  }
  return TRUE;
}

// ---- Notifications ----

bool CAddressBook::BelongsToBook(DWORD hRecord) {
  auto name = Ab<peopledb::GetFileNameFromRec>(kGetFileNameFromRec);
  char book[kBookNameSize + 1] = {};
  if (name == nullptr || name(m_wClient, hRecord, book, kBookNameSize) != 0) return false;
  // An exact comparison, case included, with the path built in Start. A name that cannot be had
  // counts as another book.
  return Bounded(book, kBookNameSize) == m_szBookPath;
}

void CAddressBook::Forward(UINT message, WPARAM wParam, LPARAM lParam) const {
  // Sent and not posted: the window has finished with the message when this returns. OnNotify
  // frees a record right after it, and OnDialRequest passes the address of a local object.
  if (m_hwndNotify != nullptr) SendMessage(m_hwndNotify, message, wParam, lParam);
}

void CAddressBook::OnChosen(WPARAM wParam, DWORD hColl) {
  WORD count = 0;
  auto members = Ab<peopledb::CountCollMembers>(kCountCollMembers);
  // The warning informs and does not stop the call; the first member is used below.
  if (members != nullptr && members(m_wClient, hColl, &count) == 0 && count > 1) Warn(kIdsFirstOnly);
  // m_hCurrent owns its record, so the old one is freed before the new handle takes its place.
  if (m_hCurrent != 0) FreeRecord(m_hCurrent);
  m_hCurrent = 0;
  auto firstOf = Ab<peopledb::GetCollFirst>(kGetCollFirst);
  if (firstOf == nullptr || firstOf(m_wClient, hColl, &m_hCurrent) != 0) m_hCurrent = 0;
  if (m_hCurrent != 0) {
    Forward(WM_AB_CHOSEN, wParam, static_cast<LPARAM>(m_hCurrent));
    DWORD conn = 0;
    // conn is received here and passed on below to GetConnectionAddress, which frees it. That way
    // the address comes from the default connection itself and not from a search by type.
    const WORD type = GetDefaultTransport(m_hCurrent, &conn);
    CTransportAddress addr(type);
    if (GetConnectionAddress(type, &addr, m_hCurrent, conn) != CM_AB_OK) {
      // A failed read may have filled part of the address, so it is replaced by a fresh one of the
      // same type before HasAddress is asked.
      addr = CTransportAddress(type);
    }
    CPersonName name;
    GetPersonName(&name, m_hCurrent);
    if (CmCheckTransport(type) == 0 && addr.HasAddress() != FALSE && m_pConn != nullptr) {
      m_pConn->PlaceCall(name.Display(), addr);
    } else {
      Warn(kIdsCannotCall);
    }
  } else {
    Warn(kIdsCannotCall);
  }
  // The collection belongs to this method and is given back whether or not a call was placed. The
  // record taken from it stays in m_hCurrent.
  if (auto dispose = Ab<peopledb::DisposeColl>(kDisposeColl); dispose == nullptr || dispose(m_wClient, hColl) != 0) {
    OutputDebugString("addrbook: a collection was not freed\n");
  }
}

// The block comes from another program: its size is checked and each
// text is read only inside its field and the block.
void CAddressBook::OnDialRequest(WPARAM wParam, DWORD dwBlock) {
  HGLOBAL h = reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(dwBlock));
  const DWORD size = GlobalSize(h);
  const auto* p = static_cast<const char*>(GlobalLock(h));
  // The block must reach at least one byte into the third field. This also keeps size -
  // AB_DIAL_THIRD below from wrapping around, as both are unsigned.
  if (p == nullptr || size <= static_cast<DWORD>(AB_DIAL_THIRD)) {
    if (p != nullptr) GlobalUnlock(h);
    // GlobalFree answers null on success, so any other value means that the block is still there.
    // A size of 0 is no usable block and is not freed.
    if (size != 0 && GlobalFree(h) != nullptr) OutputDebugString("addrbook: a dialling request was not freed\n");
    OutputDebugString("addrbook: a dialling request that is no block of its size\n");
    Warn(kIdsCannotCall);
    return;
  }
  // The three fields are joined without separators into one text, which is copied before the block
  // is unlocked and freed.
  std::string text = Bounded(p + AB_DIAL_FIRST, AB_DIAL_SECOND - AB_DIAL_FIRST);
  text += Bounded(p + AB_DIAL_SECOND, AB_DIAL_THIRD - AB_DIAL_SECOND);
  text += Bounded(p + AB_DIAL_THIRD, size - AB_DIAL_THIRD);
  GlobalUnlock(h);
  if (GlobalFree(h) != nullptr) OutputDebugString("addrbook: a dialling request was not freed\n");
  text = text.substr(0, kRequestText - 1);
  CTransportAddress addr(CM_MODEM);
  const int parsed = addr.Parse(CM_MODEM, text.c_str(), "");
  // The window gets a pointer to the local address, good only during this call. HasAddress is
  // asked afterwards and so sees any change the window made, while parsed keeps the result from
  // before.
  Forward(WM_AB_DIAL, wParam, reinterpret_cast<LPARAM>(&addr));
  if (parsed == CM_OK && addr.HasAddress() != FALSE && m_pConn != nullptr) {
    m_pConn->PlaceCall(ResString(kIdsManualDial).c_str(), addr);
  } else {
    Warn(kIdsCannotCall);
  }
}

void CAddressBook::OnNotify(UINT message, WPARAM wParam, LPARAM lParam) {
  // Without the library none of the handles could be used. The range test relies on the WM_AB_
  // messages lying between WM_AB_CHOSEN and WM_AB_DIAL.
  if (m_pLibrary == nullptr || message < WM_AB_CHOSEN || message > WM_AB_DIAL) return;
  const auto value = static_cast<DWORD>(lParam);
  switch (message) {
    case WM_AB_CHOSEN:
      OnChosen(wParam, value);
      break;
    case WM_AB_SHOW:
    case WM_AB_SHOWNEW:
      if (m_hCurrent != 0) FreeRecord(m_hCurrent);
      // The record is kept as the current one even when it comes from another book; only the
      // forwarding depends on BelongsToBook. It is freed when the next record replaces it or in
      // the destructor.
      m_hCurrent = value;
      if (m_hwndNotify != nullptr && BelongsToBook(value)) Forward(message, wParam, lParam);
      break;
    case WM_AB_RECORD:
      if (m_hwndNotify != nullptr && BelongsToBook(value)) Forward(message, wParam, lParam);
      // Unlike the shown record, this one is not kept: it is freed once the window has dealt with
      // it, or straight away when it was not forwarded.
      FreeRecord(value);
      break;
    case WM_AB_UPDATE:
      if (auto update = Ab<peopledb::UpdateClient>(kUpdateClient); update == nullptr || update(m_wClient) != 0) {
        OutputDebugString("addrbook: the update was not answered\n");
      }
      break;
    case WM_AB_DIAL:
      OnDialRequest(wParam, value);
      break;
    default:
      break;
  }
}
