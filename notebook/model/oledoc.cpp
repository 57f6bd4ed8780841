/*
 * Ties OLE client items to the annotations that own them and keeps the list of those annotations
 * in a client document. An item wraps the library calls, turning some statuses into plain answers
 * and passing the rest to CheckGeneral. Server notifications come in through OnChange and go on to
 * the main frame or to the owner. The document walks its list to find and close open objects, at
 * most one in a call, so closing them all takes repeated calls. The current document, the activity
 * bits and the wait cursor depth are shared across the task.
 */
#include "notebook/model/oledoc.h"

#include <cstdio>
#include <new>

#include "notebook/base/apperror.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/annot.h"
#include "notebook/model/oannotat.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/page.h"
#include "platform/afx/afxscope.h"
#include "platform/afx/afxwin.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/clipboard.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"

namespace {

constexpr const char* kModule = "oledoc";
constexpr UINT kIdsOleUntitled = 999;
constexpr UINT kIdsOleContinue = 806;
constexpr UINT kIdsOleFirst = 1012;  // + status
constexpr UINT kReportStyle = MB_SYSTEMMODAL | MB_ICONEXCLAMATION;

// What the Part keeps program-wide, per task here.
struct OleTaskState {
  DWORD activity = 0;
  COleDoc* doc = nullptr;
  int waitCursors = 0;
  HCURSOR previousCursor = nullptr;
  // Holds two groups of eight digits, the underscore and the terminating null.
  char uniqueName[18] = "";
};

OleTaskState& Ole() { return kernel::TaskState<OleTaskState>(); }

// The statuses the framework reports itself.
bool FrameworkReports(OLESTATUS s) {
  switch (s) {
    case 2: case 4: case 6: case 28: case 33: case 35: case 36: case 39: case 40: case 42: case 43: case 46:
      return true;
    default:
      return false;
  }
}

// Reduces an exception to a status that can be reported: an OLE exception carries its own, a
// memory exception becomes OLE_ERROR_MEMORY and everything else OLE_ERROR_GENERIC.
OLESTATUS StatusOf(const CException& e) {
  if (const auto* ole = dynamic_cast<const COleException*>(&e)) return ole->m_status;
  if (dynamic_cast<const CMemoryException*>(&e) != nullptr) return OLE_ERROR_MEMORY;
  return OLE_ERROR_GENERIC;
}

}  // namespace

DWORD& OleActivityWord() { return Ole().activity; }

LPCSTR OleAppName() {
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pszAppName != nullptr && app->m_pszAppName[0] != '\0')
    return app->m_pszAppName;
  return "MDData";
}

COleDoc* OleGetDocument() { return Ole().doc; }
void OleSetDocument(COleDoc* pDoc) { Ole().doc = pDoc; }

void OleBeginWaitCursor() {
  OleTaskState& s = Ole();
  // Calls nest, and only the outermost one changes the cursor. After two begins the first end
  // lowers the count to 1 and the second restores the cursor saved here.
  if (s.waitCursors++ > 0) return;
  HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  if (wait == nullptr) AppFatalError(2, kAppPromptInternal, "oannotat", 0);
  s.previousCursor = SetCursor(wait);
}

void OleEndWaitCursor() {
  OleTaskState& s = Ole();
  // An end without a begin is ignored, so the count cannot fall below zero.
  if (s.waitCursors <= 0 || --s.waitCursors > 0) return;
  SetCursor(s.previousCursor);
  s.previousCursor = nullptr;
}

int ReportOleError(OLESTATUS status, UINT fuStyle) {
  // The message strings lie in status order: status 2 shows string 1014.
  const UINT id = kIdsOleFirst + static_cast<UINT>(status);
  const bool ask = (fuStyle & MB_YESNO) == MB_YESNO;
  LPSTR more = ask ? AppStringArg(kIdsOleContinue) : nullptr;
  const int answer = AppMessageBox(id, kAppDefaultCaption, fuStyle | kReportStyle, more != nullptr ? more : "");
  if (ask && answer != IDYES) AppFatalError(2, kAppPromptInternal, kModule, 0);
  return answer;
}

// ---------------------------------------------------------------- the item

CEmbeddedItem::CEmbeddedItem(COleClientDoc* pDoc, CCOLEANNOTATION* pOwner) : COleClientItem(pDoc), m_pOwner(pOwner) {}

CEmbeddedItem::~CEmbeddedItem() {
  // Set before the wait below, so that OnDataChanged drops changes the server reports while the
  // item is ending.
  m_flags |= kItemReleasing | kItemDestroying;
  CCOLEANNOTATION* owner = m_pOwner;
  if (m_lpObject != nullptr) {
    try {
      WaitForServer();
      LONG type = 0;
      const bool linked = OleQueryType(m_lpObject, &type) == OLE_OK && type == OT_LINK;
      // A link is only released, while an embedded object is deleted, as is one whose type cannot
      // be read. Exceptions stop at the catch because a destructor must not let them out.
      CheckGeneral(linked ? OleRelease(m_lpObject) : OleDelete(m_lpObject));
    } catch (const CException& e) {
      OutputDebugString("CEmbeddedItem: the object did not end cleanly\n");
    }
  }
  // The owner is touched only if m_pOwner is still the same after the wait. ForgetItem makes its
  // smart pointer let go of this item, which would otherwise be deleted a second time.
  if (owner != nullptr && owner == m_pOwner) {
    static_cast<void>(owner->ClearStateFlags(kAnnOleOpen));
    if (owner->PeekItem() == this) owner->ForgetItem();
  }
  m_lpObject = nullptr;
}

// Formats a fresh id, drawn without a dictionary check, into the task's one buffer. The pointer is
// good until the next call in the task overwrites the text; a failure gives null, which CloneFrom
// tests for.
LPCSTR CEmbeddedItem::GetUniqueName() {
  try {
    const CCOBJECTID id(static_cast<const RWHashDictionary*>(nullptr));
    OleTaskState& s = Ole();
    return id.GetText(s.uniqueName, sizeof s.uniqueName);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const CException&) {
    return nullptr;
  }
}

void CEmbeddedItem::LoadFromStream(LPOLESTREAM pStream, WORD nType, LPCSTR lpszName) {
  LPCSTR protocol = nullptr;
  // Links and embedded objects load through the same protocol and static pictures through their
  // own. Any other type throws before the library is called.
  if (nType == OT_LINK || nType == OT_EMBEDDED)
    protocol = "StdFileEditing";
  else if (nType == OT_STATIC)
    protocol = "Static";
  else
    AfxThrowOleException(OLE_ERROR_GENERIC);
  const LHCLIENTDOC doc = m_pDocument != nullptr ? m_pDocument->GetHandle() : 0;
  if (!CheckCreate(OleLoadFromStream(pStream, protocol, GetClient(), doc, lpszName, &m_lpObject)))
    AfxThrowOleException(m_lastStatus);
}

void CEmbeddedItem::SaveToStream(LPOLESTREAM pStream) { CheckGeneral(OleSaveToStream(m_lpObject, pStream)); }

std::string CEmbeddedItem::GetName() {
  char name[256] = "";
  UINT cb = sizeof name;
  CheckGeneral(OleQueryName(m_lpObject, name, &cb));
  return name;
}

LONG CEmbeddedItem::QueryType() {
  LONG type = 0;
  CheckGeneral(OleQueryType(m_lpObject, &type));
  return type;
}

BOOL CEmbeddedItem::QueryOpen() {
  const OLESTATUS s = OleQueryOpen(m_lpObject);
  // Not being open is an answer here, not an error, so it must be sorted out before CheckGeneral
  // sees the status.
  if (s == OLE_ERROR_NOT_OPEN) return FALSE;
  CheckGeneral(s);
  return TRUE;
}

BOOL CEmbeddedItem::QueryBounds(RECT* prc) {
  const OLESTATUS s = OleQueryBounds(m_lpObject, prc);
  if (s == OLE_ERROR_BLANK) return FALSE;
  CheckGeneral(s);
  return TRUE;
}

BOOL CEmbeddedItem::Draw(HDC hdc, const RECT* prcBounds) {
  const OLESTATUS s = OleDraw(m_lpObject, hdc, prcBounds, nullptr, hdc);
  // These three statuses mean that nothing usable was drawn and come back as FALSE, leaving the
  // caller to deal with it.
  if (s == OLE_ERROR_BLANK || s == OLE_ERROR_DRAW || s == OLE_ERROR_METAFILE) return FALSE;
  CheckGeneral(s);
  return TRUE;
}

void CEmbeddedItem::ActivateObject(UINT nVerb, HWND hwnd, const RECT* prcBounds) {
  CheckGeneral(OleActivate(m_lpObject, nVerb, TRUE, TRUE, hwnd, prcBounds));
}

BOOL CEmbeddedItem::CloneFrom(CEmbeddedItem* pSrc) {
  LPCSTR name = GetUniqueName();
  if (pSrc == nullptr || pSrc->m_lpObject == nullptr || name == nullptr) return FALSE;
  return CreateCloneFrom(pSrc, name);
}

void CEmbeddedItem::SetItemHostNames() {
  if (QueryType() != OT_EMBEDDED) return;
  int page = -1;
  int position = -1;
  CCPAGE* p = m_pOwner != nullptr ? m_pOwner->GetPage() : nullptr;
  if (p != nullptr) {
    if (COmServices* om = OmGetServices()) {
      page = om->PageIndex(p, FALSE);
      if (page < 0) page = om->PageIndex(p, TRUE);
      position = om->AnnotationPosition(m_pOwner);
    }
  }
  // Indexes count from 0 and the title from 1: page index 2 and position 0 give "#3.1". An index
  // left at -1 shows as 0. A long application name is cut to fit the buffer.
  char title[64];
  std::snprintf(title, sizeof title, "%s #%u.%u", OleAppName(), static_cast<unsigned>(page + 1),
                static_cast<unsigned>(position + 1));
  CheckGeneral(OleSetHostNames(m_lpObject, OleAppName(), title));
}

BOOL CEmbeddedItem::IsValid() const { return m_lpObject != nullptr && !InWaitForRelease() ? TRUE : FALSE; }

// Returns 0 only when the item is busy and nothing was tried. An item that is no longer valid
// counts as closed and gives 1, and so does an attempt that ended in an exception.
int CEmbeddedItem::CloseObject(WORD wFlag, BOOL bUpdate) {
  if (!IsValid()) return 1;
  if ((m_flags & kItemBusy) != 0) return 0;
  // Closing without an update also raises kItemReleasing, which makes OnDataChanged ignore changes
  // that arrive meanwhile.
  const DWORD set = wFlag | (bUpdate ? 0 : kItemReleasing);
  m_flags |= set;
  try {
    WaitForServer();
    if (bUpdate) {
      CheckGeneral(OleUpdate(m_lpObject));
      // The update runs asynchronously in the server and has to finish before the object is
      // released.
      WaitForServer();
    }
    if (m_lpObject != nullptr) {
      const OLESTATUS s = OleRelease(m_lpObject);
      CheckGeneral(s);
      m_lpObject = nullptr;
    }
  } catch (const CException&) {
  }
  m_flags &= ~set;
  return 1;
}

void CEmbeddedItem::UpdateFromServer() {
  WaitForServer();
  CheckGeneral(OleUpdate(m_lpObject));
  WaitForServer();
}

void CEmbeddedItem::OnChange(OLE_NOTIFICATION n) {
  if (m_pOwner == nullptr) return;
  // Handling one notification can bring in another, so the outer value is kept and put back at the
  // end. Exceptions are caught here because the call comes from the OLE library.
  const WORD saved = m_notification;
  m_notification = static_cast<WORD>(n);
  try {
    if (n == OLE_CHANGED || n == OLE_SAVED || n == OLE_RENAMED) {
      static_cast<void>(OnDataChanged(n));
    } else if (n == OLE_CLOSED) {
      CCOLEANNOTATION* owner = m_pOwner;
      static_cast<void>(owner->Deselect());
      static_cast<void>(OmSendNotify(kOmNotifyOleClosed, reinterpret_cast<LPARAM>(owner)));
      static_cast<void>(owner->ClearStateFlags(kAnnOleOpen));
    }
  } catch (const CException&) {
    MessageBeep(0x10);
  }
  m_notification = saved;
}

BOOL CEmbeddedItem::OnDataChanged(OLE_NOTIFICATION) {
  if (m_pOwner == nullptr) return FALSE;
  if ((m_flags & (kItemClosingNoUpdate | kItemReleasing | kItemChangePassed)) != 0) return FALSE;
  // One change is passed on, and later ones are dropped for as long as this flag stays set. It is
  // not cleared here.
  m_flags |= kItemChangePassed;
  COmServices* om = OmGetServices();
  if (om == nullptr || om->GetMainWindow() == nullptr) return TRUE;
  auto* record = new (std::nothrow) OleChangeRecord{m_pOwner->GetPage(), m_pOwner};
  if (record == nullptr) {
    MessageBeep(0x10);
    return FALSE;
  }
  // The main frame takes the record over.
  static_cast<void>(OmSendNotify(kOmNotifyOleChanged, reinterpret_cast<LPARAM>(record)));
  return TRUE;
}

void CEmbeddedItem::WaitForServer() {
  if (m_pOwner == nullptr) {
    COleClientItem::WaitForServer();
    return;
  }
  OleBeginWaitCursor();
  // Runs on an exception too; otherwise the count would stay raised and the wait cursor would
  // remain.
  CScopeExit done([] { OleEndWaitCursor(); });
  COleClientItem::WaitForServer();
}

BOOL CEmbeddedItem::ReportError(OLESTATUS status) {
  static_cast<void>(COleClientItem::ReportError(status));
  // The base class has already shown a message for the statuses in FrameworkReports, so a second
  // box appears only for the others.
  if (!FrameworkReports(status)) static_cast<void>(ReportOleError(status, MB_SYSTEMMODAL));
  return TRUE;
}

BOOL CEmbeddedItem::CanPasteEmbeddedObject() {
  const UINT native = RegisterClipboardFormat("Native");
  const UINT ownerLink = RegisterClipboardFormat("OwnerLink");
  if (native == 0 || ownerLink == 0) return FALSE;
  const bool opened = OpenClipboard(nullptr) != FALSE;
  bool sawNative = false;
  BOOL result = FALSE;
  // Formats are listed in the order they were placed on the clipboard, and that order decides:
  // Native ahead of OwnerLink means an embedded object. If OwnerLink comes first the answer is
  // FALSE, even when Native follows.
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
    if (f == native) sawNative = true;
    if (f == ownerLink) {
      result = sawNative ? TRUE : FALSE;
      break;
    }
  }
  if (opened) static_cast<void>(CloseClipboard());
  return result;
}

// ---------------------------------------------------------------- the document

COleDoc::COleDoc() { RegisterDocument(TRUE); }

COleDoc::~COleDoc() {
  RegisterDocument(FALSE);
  m_list.clear();
  if (OleGetDocument() == this) OleSetDocument(nullptr);
}

// Registering a document that is already open does nothing. If the title string or the
// registration fails, the user is told and the failure goes to AppFatalError.
void COleDoc::RegisterDocument(BOOL bRegister) {
  if (!bRegister) {
    Revoke();
    return;
  }
  if (IsOpen()) return;
  char name[64] = "";
  const bool loaded = LoadString(kernel::GetTaskInstance(), kIdsOleUntitled, name, sizeof name) > 0;
  if (!loaded || !Register(OleAppName(), name)) {
    static_cast<void>(AppMessageBox(kIdsOleRegisterFailed, kAppDefaultCaption, MB_ICONEXCLAMATION));
    AppFatalError(2, kAppPromptInternal, kModule, 0);
  }
}

int COleDoc::AddAnnotation(CCOLEANNOTATION* p) {
  if (p == nullptr || m_list.append(p) == nullptr) return -1;
  m_cursor = 0;
  return 0;
}

int COleDoc::RemoveAnnotation(CCOLEANNOTATION* p) {
  // Searches for this very object, not for one that compares equal.
  const std::size_t at = p != nullptr ? m_list.indexOfReference(p) : RW_NPOS;
  if (at == RW_NPOS) return -1;
  static_cast<void>(m_list.removeAt(at));
  // The cursor stays on the annotation it stood on.
  if (at < m_cursor) --m_cursor;
  return 0;
}

// The place in the walk is m_cursor; the position handed back is only the annotation's address,
// and a null one restarts the walk. Two walks over one document therefore disturb each other. A
// null pPos continues from the cursor.
CCOLEANNOTATION* COleDoc::NextOleAnnotation(POSITION* pPos, BOOL* pSelected) {
  if (pPos != nullptr && *pPos == nullptr) m_cursor = 0;
  CCOLEANNOTATION* a = nullptr;
  if (m_cursor < m_list.entries()) a = static_cast<CCOLEANNOTATION*>(m_list.at(m_cursor++));
  if (pPos != nullptr) *pPos = reinterpret_cast<POSITION>(a);
  if (pSelected != nullptr) *pSelected = a != nullptr && a->IsSelected() ? TRUE : FALSE;
  return a;
}

COleClientItem* COleDoc::GetNextItem(POSITION& pos, BOOL* pSelected) {
  CCOLEANNOTATION* a = NextOleAnnotation(&pos, pSelected);
  // The item is not loaded for the walk, so null can also mean an annotation without a live item.
  // The end of the list shows in pos being null.
  return a != nullptr ? a->PeekItem() : nullptr;
}

std::unique_ptr<COleDoc::ItemArray> COleDoc::GetItemArray() {
  if (m_list.entries() == 0) return nullptr;
  auto r = std::make_unique<ItemArray>();
  // The count is a WORD, so a list of 70000 would give its first 65535 entries. The array holds
  // plain pointers and does not own the annotations.
  r->count = static_cast<WORD>(std::min<std::size_t>(m_list.entries(), 0xFFFF));
  r->items = std::make_unique<CCOLEANNOTATION*[]>(r->count);
  for (WORD i = 0; i < r->count; ++i) r->items[i] = static_cast<CCOLEANNOTATION*>(m_list.at(i));
  return r;
}

void COleDoc::SetObjectsOpen(BOOL bOpen) {
  m_objectsOpen = bOpen ? 1 : 0;
  if (bOpen)
    OleActivityWord() |= kOleObjectsOpen;
  else
    OleActivityWord() &= ~kOleObjectsOpen;
}

void COleDoc::ReportWalkError(const CException& e) { static_cast<void>(ReportOleError(StatusOf(e), 0)); }

// TRUE means that no open object was found, or that the walk failed, in which case the records
// stay untouched. With recording on, a found object leaves m_update alone, so the next closing
// pass keeps the same update mode.
BOOL COleDoc::EndObjectsWalk(bool found, bool failed, BOOL bNoRecord) {
  if (failed) return TRUE;
  if (!bNoRecord) {
    SetObjectsOpen(found ? TRUE : FALSE);
    if (found) return FALSE;
  }
  m_update = 0;
  return found ? FALSE : TRUE;
}

BOOL COleDoc::CheckObjectsClosed(BOOL bNoRecord) {
  if (m_list.entries() == 0) return TRUE;
  // While this is set, CloseOpenObjects returns FALSE at once if it is entered during the walk.
  m_busy = 1;
  bool found = false;
  bool failed = false;
  try {
    for (std::size_t i = 0; i < m_list.entries() && !found; ++i)
      found = static_cast<CCOLEANNOTATION*>(m_list.at(i))->IsItemOpen() != FALSE;
  } catch (const CException& e) {
    ReportWalkError(e);
    failed = true;
  }
  m_busy = 0;
  return EndObjectsWalk(found, failed, bNoRecord);
}

// Handles the first open object and stops. With two open objects that close as asked, the first
// two calls return FALSE and the third TRUE.
BOOL COleDoc::CloseOpenObjects(BOOL bClose, int nUpdate, BOOL bNoRecord) {
  // The first nonzero mode holds until a walk resets it: after a recorded pass with 1 that found
  // an object, a call with 0 still updates.
  if (m_update == 0) m_update = static_cast<WORD>(nUpdate & 0xFF);
  if (m_busy != 0) return FALSE;
  if (m_list.entries() == 0) return TRUE;
  m_busy = 1;
  OleActivityWord() |= kOleClosingObjects;
  bool found = false;
  bool failed = false;
  try {
    for (std::size_t i = 0; i < m_list.entries() && !found; ++i) {
      auto* a = static_cast<CCOLEANNOTATION*>(m_list.at(i));
      if ((a->GetStateFlags() & kAnnOleOpen) == 0 || !a->IsItemOpen()) continue;
      found = true;
      // An object in the middle of drawing is left alone but counts as found, so the caller learns
      // that the work is not done.
      if (a->PeekItem() != nullptr && (a->PeekItem()->m_flags & kItemDrawing) != 0) break;
      if (bClose)
        static_cast<void>(a->CloseItem(m_update == 1 ? TRUE : FALSE));
      else
        static_cast<void>(a->ReleaseItem());
    }
  } catch (const CException& e) {
    ReportWalkError(e);
    failed = true;
  }
  // Reached after a caught exception as well, so neither the activity bit nor m_busy stays set and
  // blocks later passes.
  OleActivityWord() &= ~kOleClosingObjects;
  m_busy = 0;
  return EndObjectsWalk(found, failed, bNoRecord);
}
