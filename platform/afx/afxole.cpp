/*
 * Connects items and documents to the OLE client library, whose calls may finish later than they
 * return. A status that asks for waiting sends the item into a message loop until its server is no
 * longer busy, and the final outcome is then kept as the last status and either thrown or
 * returned. Notifications come back through a static callback that finds the item behind the
 * client structure. The count of running waits is shared by the items of a task. A document must
 * be registered before items are cloned into it.
 */
#include "platform/afx/afxole.h"

#include "platform/afx/afxscope.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"

namespace {

struct OleWaitState {
  // A count and not a flag, because a message dispatched during one wait can start another.
  int waits = 0;
};

// The framework's texts for the statuses it reports itself.
LPCSTR OwnText(OLESTATUS status) {
  switch (status) {
    case OLE_BUSY: return "The server is busy.";
    case OLE_ERROR_MEMORY: return "Not enough memory for the OLE operation.";
    case OLE_ERROR_STATIC: return "The object is a picture and cannot be edited.";
    case 28: return "A network connection the object needs is missing.";
    case 33: return "The server cannot open the object's document.";
    case OLE_ERROR_LAUNCH: return "The server cannot be started.";
    case OLE_ERROR_COMM: return "The server does not answer.";
    case 39: return "The server cannot show the object.";
    case OLE_ERROR_DOVERB: return "The server does not know that action.";
    case 42: return "The server cannot give the object's picture.";
    case 43: return "The server cannot rename the object.";
    case 46: return "The server cannot draw the object.";
    default: return nullptr;
  }
}

}  // namespace

void AfxThrowOleException(OLESTATUS status) { throw COleException(status); }

// ---------------------------------------------------------------- item

COleClientItem::COleClientItem(COleClientDoc* pDoc) : m_pDocument(pDoc) {
  // The library gets pointers into this object, so the item must stay at one address while its
  // object lives.
  m_vtbl.CallBack = &COleClientItem::ClientCallBack;
  m_client.client.lpvtbl = &m_vtbl;
  m_client.self = this;
}

COleClientItem::~COleClientItem() {
  // Whatever the derived class left: the object is released, unwaited.
  if (m_lpObject != nullptr && OleRelease(m_lpObject) == OLE_WAIT_FOR_RELEASE)
    OutputDebugString("COleClientItem: object released while its server closes\n");
  m_lpObject = nullptr;
}

int COleClientItem::ClientCallBack(LPOLECLIENT lpClient, OLE_NOTIFICATION wNotification, LPOLEOBJECT) {
  // The cast works because client is the first member of Client, so both share one address.
  auto* c = reinterpret_cast<Client*>(lpClient);
  if (c == nullptr || c->self == nullptr) return FALSE;
  c->self->OnChange(wNotification);
  return TRUE;
}

BOOL COleClientItem::InWaitForRelease() { return kernel::TaskState<OleWaitState>().waits > 0 ? TRUE : FALSE; }

void COleClientItem::WaitForServer() {
  if (m_lpObject == nullptr) return;
  OleWaitState& st = kernel::TaskState<OleWaitState>();
  ++st.waits;
  // Lowers the count on each way out, including the return on quit and an exception from a
  // dispatched message.
  CScopeExit done([&st] { --st.waits; });
  // m_lpObject is read again on each turn, since a dispatched message may have cleared it.
  while (m_lpObject != nullptr && OleQueryReleaseStatus(m_lpObject) == OLE_BUSY) {
    MSG msg;
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // The quit message was consumed here, so it is posted again for the outer message loop to
      // end on.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

BOOL COleClientItem::ReportError(OLESTATUS status) {
  LPCSTR text = OwnText(status);
  if (text == nullptr) return FALSE;
  static_cast<void>(MessageBox(nullptr, text, "OLE", MB_OK | MB_ICONEXCLAMATION));
  return TRUE;
}

OLESTATUS COleClientItem::AfterWait(OLESTATUS status) {
  if (status != OLE_WAIT_FOR_RELEASE) return status;
  // Kept before the wait, during which m_lpObject may be cleared; the outcome is asked of this
  // copy.
  LPOLEOBJECT object = m_lpObject;
  WaitForServer();
  // An object released while waiting has no outcome left to ask.
  const OLESTATUS ended = OleQueryReleaseError(object);
  return ended == OLE_ERROR_OBJECT ? OLE_OK : ended;
}

void COleClientItem::CheckGeneral(OLESTATUS status) {
  status = AfterWait(status);
  // Stored before the throw, so that a catcher can still read it with GetLastStatus.
  m_lastStatus = status;
  if (status != OLE_OK) AfxThrowOleException(status);
}

BOOL COleClientItem::CheckCreate(OLESTATUS status) {
  status = AfterWait(status);
  m_lastStatus = status;
  return status == OLE_OK ? TRUE : FALSE;
}

UINT COleClientItem::GetType() {
  LONG type = 0;
  CheckGeneral(OleQueryType(m_lpObject, &type));
  return static_cast<UINT>(type);
}

BOOL COleClientItem::CreateCloneFrom(COleClientItem* pSrc, LPCSTR lpszItemName) {
  if (pSrc == nullptr || m_pDocument == nullptr || m_lpObject != nullptr) return FALSE;
  return CheckCreate(OleClone(pSrc->m_lpObject, GetClient(), m_pDocument->GetHandle(), lpszItemName, &m_lpObject));
}

// ---------------------------------------------------------------- document

COleClientDoc::~COleClientDoc() { Revoke(); }

BOOL COleClientDoc::Register(LPCSTR lpszClass, LPCSTR lpszDoc) {
  // A second call succeeds without registering anew, and its names are ignored.
  if (m_lhClientDoc != 0) return TRUE;
  return OleRegisterClientDoc(lpszClass, lpszDoc, 0, &m_lhClientDoc) == OLE_OK ? TRUE : FALSE;
}

void COleClientDoc::NotifySaved() {
  if (m_lhClientDoc != 0 && OleSavedClientDoc(m_lhClientDoc) != OLE_OK)
    OutputDebugString("COleClientDoc: the library refused the saved notice\n");
}

void COleClientDoc::NotifyRevert() {
  if (m_lhClientDoc != 0 && OleRevertClientDoc(m_lhClientDoc) != OLE_OK)
    OutputDebugString("COleClientDoc: the library refused the revert notice\n");
}

void COleClientDoc::Revoke() {
  if (m_lhClientDoc == 0) return;
  const OLESTATUS s = OleRevokeClientDoc(m_lhClientDoc);
  if (s != OLE_OK) OutputDebugString("COleClientDoc: the document still holds objects\n");
  // Cleared even when the library refuses, so the destructor does not revoke a second time.
  m_lhClientDoc = 0;
}
