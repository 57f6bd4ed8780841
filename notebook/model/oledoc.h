// The notebook as an OLE client: the live OLE object of one OLE annotation
// (CEmbeddedItem), the program's one OLE client document (COleDoc, which
// the object manager makes and owns) with its list of the OLE annotations
// that hold or may load an object, the walks that find and close objects
// open in their servers, the program's OLE error report and the clipboard
// test of the paste commands.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/afx/afxole.h"
#include "platform/kit/rwcoll.h"

class CCOLEANNOTATION;
class CCPAGE;

// Item flags.
inline constexpr DWORD kItemReleasing = 0x01;
inline constexpr DWORD kItemClosing = 0x02;
inline constexpr DWORD kItemClosingNoUpdate = 0x04;
inline constexpr DWORD kItemDestroying = 0x08;
inline constexpr DWORD kItemDrawing = 0x10;
inline constexpr DWORD kItemActivating = 0x20;
inline constexpr DWORD kItemChangePassed = 0x40;
// Any of these: the item is busy.
inline constexpr DWORD kItemBusy = 0xEE;

// The program-wide OLE activity word (the task's).
inline constexpr DWORD kOleObjectsOpen = 0x1000;
inline constexpr DWORD kOleClosingObjects = 0x2000;
DWORD& OleActivityWord();

// The application name the document is registered under and that heads
// the title a server shows: the application's, else "MDData".
LPCSTR OleAppName();

// The notebook's notification of a change the server made (0x468 code 18);
// the record is the main frame's to free.
inline constexpr WPARAM kOmNotifyOleChanged = 18;
inline constexpr WPARAM kOmNotifyOleClosed = 13;
struct OleChangeRecord {
  CCPAGE* pPage;
  CCOLEANNOTATION* pAnnotation;
};

// The wait cursor of the long OLE operations: a nesting count shared by the
// annotations and their items.
void OleBeginWaitCursor();
void OleEndWaitCursor();

class CEmbeddedItem : public COleClientItem {
 public:
  CEmbeddedItem(COleClientDoc* pDoc, CCOLEANNOTATION* pOwner);
  ~CEmbeddedItem() override;

  // A new unique object name in the task's buffer (the next call overwrites
  // it); NULL when none could be made.
  static LPCSTR GetUniqueName();
  // Loads the object (type 1, 2 or 3); raises COleException.
  void LoadFromStream(LPOLESTREAM pStream, WORD nType, LPCSTR lpszName);
  void SaveToStream(LPOLESTREAM pStream);
  // The object's OLE name; empty without one.
  std::string GetName();
  void SetItemHostNames();
  BOOL IsValid() const;
  int CloseObject(WORD wFlag, BOOL bUpdate);
  // Brings the object up to date from its server (OleUpdate, the wait for
  // the server included); raises COleException.
  void UpdateFromServer();
  void OnChange(OLE_NOTIFICATION n) override;
  BOOL OnDataChanged(OLE_NOTIFICATION n);
  void WaitForServer() override;
  BOOL ReportError(OLESTATUS status) override;
  // TRUE when the clipboard offers "Native" before "OwnerLink".
  static BOOL CanPasteEmbeddedObject();

  // The clone's object, made from pSrc under a fresh unique name.
  BOOL CloneFrom(CEmbeddedItem* pSrc);

  CCOLEANNOTATION* GetOwner() const { return m_pOwner; }
  void SetOwner(CCOLEANNOTATION* p) { m_pOwner = p; }
  DWORD m_flags = 0;
  WORD GetNotification() const { return m_notification; }

  // The library's calls on the object (checked: they raise COleException).
  LONG QueryType();
  BOOL QueryOpen();
  // FALSE for OLE_ERROR_BLANK; other failures raise.
  BOOL QueryBounds(RECT* prc);
  // OleActivate, checked (the wait for the server included).
  void ActivateObject(UINT nVerb, HWND hwnd, const RECT* prcBounds);
  // FALSE when nothing was drawn (no presentation, nothing playable).
  BOOL Draw(HDC hdc, const RECT* prcBounds);

 private:
  CCOLEANNOTATION* m_pOwner;
  WORD m_notification = 4;
};

class COleDoc : public COleClientDoc {
 public:
  COleDoc();
  ~COleDoc() override;

  void RegisterDocument(BOOL bRegister);
  int AddAnnotation(CCOLEANNOTATION* p);
  int RemoveAnnotation(CCOLEANNOTATION* p);
  CCOLEANNOTATION* NextOleAnnotation(POSITION* pPos, BOOL* pSelected);
  COleClientItem* GetNextItem(POSITION& pos, BOOL* pSelected) override;
  // A new record of the listed annotations, or NULL when there are none.
  struct ItemArray {
    WORD count;
    std::unique_ptr<CCOLEANNOTATION*[]> items;
  };
  std::unique_ptr<ItemArray> GetItemArray();
  BOOL CheckObjectsClosed(BOOL bNoRecord);
  BOOL CloseOpenObjects(BOOL bClose, int nUpdate, BOOL bNoRecord);
  void SetObjectsOpen(BOOL bOpen);

  std::size_t GetCount() const { return m_list.entries(); }
  WORD IsBusy() const { return m_busy; }
  WORD GetObjectsOpen() const { return m_objectsOpen; }
  WORD GetUpdateChoice() const { return m_update; }

 private:
  void ReportWalkError(const CException& e);
  // The end of a walk over the objects: TRUE when none is open (or the walk
  // failed); unless bNoRecord, records whether one is. The update choice
  // is forgotten once none is open.
  BOOL EndObjectsWalk(bool found, bool failed, BOOL bNoRecord);

  RWDlistCollectables m_list;  // the annotations are not the list's
  std::size_t m_cursor = 0;    // the position of the next one to answer
  WORD m_busy = 0;
  WORD m_objectsOpen = 0;
  WORD m_update = 0;
};

// The notebook's one OLE client document (the object manager's); NULL when
// none was made.
COleDoc* OleGetDocument();
// Called by the object manager that makes and deletes it.
void OleSetDocument(COleDoc* pDoc);

// The message of string 1012 + status with the continuation question when
// fuStyle holds MB_YESNO; then any answer but Yes ends the program.
int ReportOleError(OLESTATUS status, UINT fuStyle);
