// The framework's OLE client classes over the OLE client library: the item
// (one object of a document, with the library's checks that raise
// COleException and its wait for a busy server) and the client document.
#pragma once

#include "platform/afx/afxcoll.h"
#include "platform/afx/afxexcept.h"
#include "platform/ole/ole.h"

class COleException : public CException {
 public:
  explicit COleException(OLESTATUS status) : m_status(status) {}
  const char* what() const noexcept override { return "COleException"; }
  OLESTATUS m_status;
};

[[noreturn]] void AfxThrowOleException(OLESTATUS status);

class COleClientDoc;

class COleClientItem {
 public:
  explicit COleClientItem(COleClientDoc* pDoc);
  COleClientItem(const COleClientItem&) = delete;
  COleClientItem& operator=(const COleClientItem&) = delete;
  // The object is no longer the item's: a derived class ends it first.
  virtual ~COleClientItem();

  // What the server reports on the object.
  virtual void OnChange(OLE_NOTIFICATION wNotification) = 0;
  // Reads and dispatches the task's messages while the object's server is
  // busy (OleQueryReleaseStatus says OLE_BUSY).
  virtual void WaitForServer();
  // The framework's own report of the statuses it knows (a short text in a
  // message box): TRUE when it showed one, FALSE for any other status.
  virtual BOOL ReportError(OLESTATUS status);

  // TRUE while an item of the task waits for its server.
  static BOOL InWaitForRelease();

  LPOLEOBJECT GetObject() const { return m_lpObject; }
  COleClientDoc* GetDocument() const { return m_pDocument; }
  OLESTATUS GetLastStatus() const { return m_lastStatus; }
  // OleQueryType, checked (OT_LINK, OT_EMBEDDED or OT_STATIC).
  UINT GetType();
  BOOL CreateCloneFrom(COleClientItem* pSrc, LPCSTR lpszItemName);

 protected:
  // A status other than OLE_OK raises COleException; OLE_WAIT_FOR_RELEASE
  // waits for the server first and then checks how the operation ended.
  void CheckGeneral(OLESTATUS status);
  // The check of a call that makes the object: FALSE, with the status
  // kept as the last one, when it failed.
  BOOL CheckCreate(OLESTATUS status);
  LPOLECLIENT GetClient() { return &m_client.client; }

  LPOLEOBJECT m_lpObject = nullptr;
  COleClientDoc* m_pDocument;
  OLESTATUS m_lastStatus = OLE_OK;

 private:
  static int ClientCallBack(LPOLECLIENT lpClient, OLE_NOTIFICATION wNotification, LPOLEOBJECT lpObject);
  OLESTATUS AfterWait(OLESTATUS status);

  struct Client {
    OLECLIENT client;
    COleClientItem* self;
  };
  OLECLIENTVTBL m_vtbl;
  Client m_client;
};

class COleClientDoc {
 public:
  COleClientDoc() = default;
  COleClientDoc(const COleClientDoc&) = delete;
  COleClientDoc& operator=(const COleClientDoc&) = delete;
  virtual ~COleClientDoc();

  // Registers the document with the library; FALSE when it refuses.
  BOOL Register(LPCSTR lpszClass, LPCSTR lpszDoc);
  // Revokes it (nothing when it is not registered).
  void Revoke();
  // Tell the library that the document was saved, or reverted to its saved
  // state (nothing when it is not registered).
  void NotifySaved();
  void NotifyRevert();
  BOOL IsOpen() const { return m_lhClientDoc != 0; }
  LHCLIENTDOC GetHandle() const { return m_lhClientDoc; }

  // The document's items one after the other (pos NULL starts).
  virtual COleClientItem* GetNextItem(POSITION& pos, BOOL* pSelected) = 0;

 protected:
  LHCLIENTDOC m_lhClientDoc = 0;
};
