// What the annotations ask of the object manager, the page and the page
// window. Those parts implement this interface; until they exist, and in
// tests, a stand-in is installed for the task. Every call tolerates a task
// without one: the annotation then behaves as if its page had no window and
// nothing else on it.
#pragma once

#include <cstdint>

#include "platform/gdi/wingdi.h"

class CCANNOTATION;
class CCFILEANNOTATION;
class CCFILEBLOB;
class CCMEETING;
class CCOBJECTID;
class CCPAGE;
class RWCollectable;
class RWCollection;
class RWHashDictionary;

class COmServices {
 public:
  virtual ~COmServices() = default;

  // CObjectManager::PageIndex: the page's position in the private notebook
  // (bPrivate) or the public meeting, -1 when it is not there.
  virtual int PageIndex(CCPAGE* pPage, BOOL bPrivate) = 0;

  // OmAnnotationPosition: the annotation's position in its page's list;
  // -1 when it has no page or the page no list. By default the page's own
  // answer.
  virtual int AnnotationPosition(CCANNOTATION* pAnnotation);

  // The window that shows the page, or NULL.
  virtual HWND GetPageWindow(CCPAGE* pPage) = 0;
  // The main frame's public page window, or NULL.
  virtual HWND GetPublicPageWindow() = 0;
  // The page's scroll origin: the window origin of its page coordinates.
  virtual POINT GetScrollOrigin(CCPAGE* pPage) = 0;

  // The page's largest right and bottom coordinates reached by annotations.
  virtual void GetPageExtent(CCPAGE* pPage, std::int16_t* pRight, std::int16_t* pBottom) = 0;
  virtual void SetPageExtent(CCPAGE* pPage, std::int16_t nRight, std::int16_t nBottom) = 0;
  // CCPAGE::GetFirstAnnotation and CCPAGE::GetNextAnnotation: the page's
  // annotations in list order; NULL at the end.
  virtual CCANNOTATION* GetFirstAnnotation(CCPAGE* pPage) = 0;
  virtual CCANNOTATION* GetNextAnnotation(CCPAGE* pPage) = 0;

  // CPageWnd::DrawPageRect of the page window hwndPage: repaints prc (window
  // coordinates) of its current page into hdc, or into its off-screen bitmap
  // when hdc is NULL.
  virtual void DrawPageRect(HWND hwndPage, const RECT* prc, BOOL bErase, HDC hdc) = 0;

  // ------------------------------------------------ pages, meetings and undo
  // The calls below answer "nothing there" until the object manager
  // implements them.

  // The main frame, which receives the model's 0x468 notifications.
  virtual HWND GetMainWindow() { return nullptr; }
  // Whether the blob transfer manager is enabled (missing blob data is asked
  // for at insertion only then).
  virtual BOOL IsBlobTransferEnabled() { return FALSE; }
  // CObjectManager::GetIdDictionary: 0 public, 1 private, 2 clipboard.
  virtual RWHashDictionary* GetIdDictionary(int) { return nullptr; }
  // The public meeting (FALSE) or the private notebook (TRUE).
  virtual CCMEETING* GetMeeting(BOOL) { return nullptr; }
  // OmFindObject: p while the store of live shared objects holds it.
  virtual RWCollectable* OmFindObject(RWCollectable*) { return nullptr; }
  // OmDiscardObject: hands p to the store, which frees it once nothing holds
  // it; p, or NULL when there is no store (p then stays the caller's).
  virtual RWCollectable* OmDiscardObject(RWCollectable*) { return nullptr; }
  // The in-conference flag of the object manager.
  virtual BOOL IsInConference() { return FALSE; }
  // Whether the local participant is the arbitrator.
  virtual BOOL IsLocalArbitrator() { return FALSE; }
  // Builds a CCREPLACEPAGEMESSAGE (pages, nPos, 0, pPageId, 1) with its
  // undo word 1 and runs it: executed and followed by the pending messages
  // when the local participant is the arbitrator, else wrapped in a
  // CCARBITRATORMESSAGE. The result of OmExecuteMessage. The message takes
  // over the list (it may outlive the call); without an object manager the
  // list is dropped.
  virtual int ExecuteReplacePageMessage(RWCollection* pages, int nPos, const CCOBJECTID* pPageId);
  // CObjectManager::InsertPage.
  virtual BOOL InsertPage(CCPAGE*, CCOBJECTID*, BOOL, CCOBJECTID*, int) { return FALSE; }
  // CObjectManager::GoToPageById, GoToPage, CurrentPublicPage, CurrentPrivatePage.
  virtual CCPAGE* GoToPageById(CCOBJECTID*, int, BOOL) { return nullptr; }
  virtual CCPAGE* GoToPage(CCPAGE*, int, BOOL) { return nullptr; }
  virtual CCPAGE* CurrentPublicPage() { return nullptr; }
  virtual CCPAGE* CurrentPrivatePage() { return nullptr; }
  // CObjectManager::ReplaceAnnotation.
  virtual BOOL ReplaceAnnotation(CCANNOTATION*, CCANNOTATION*, BOOL) { return FALSE; }

  // ------------------------------------------------ file transfer
  // Builds a CCADDBLOBFILETRANSFERMESSAGE (the transfer's id, the blob) and
  // runs it through OmExecuteMessage: its result (0 failure). The blob stays
  // the record's.
  virtual int ExecuteAddBlobFileTransferMessage(const CCOBJECTID*, CCFILEBLOB*) { return 0; }
  // CObjectManager::CancelTransfer (pTransfer, -1) for a transfer that
  // cannot go on; the others are told. The caller is still inside the
  // record: it may be deleted only after the call has returned.
  virtual void AbortTransfer(CCFILEANNOTATION*) {}

  // CMainFrame::GetColorDepth: the bits per pixel at which pictures are
  // held; by default the main frame's rule (PictureDefaultColorDepth).
  virtual WORD GetColorDepth();
};

// What the page windows of the user interface offer the layers below; the
// user interface installs it for its task. Without one there are no page
// windows.
class COmPageWindows {
 public:
  virtual ~COmPageWindows() = default;
  // The public pane's window, or NULL.
  virtual HWND GetPublicPageWindow() = 0;
  // CPageWnd::DrawPageRect of the page window hwndPage (nothing when hwndPage
  // is no page window).
  virtual void DrawPageRect(HWND hwndPage, const RECT* prc, BOOL bErase, HDC hdc) = 0;
  // The page is being destroyed: a window that shows it shows no page.
  virtual void PageDestroyed(CCPAGE* pPage) = 0;
};
COmPageWindows* OmGetPageWindows();
// Installs p for the current task (NULL removes it); returns the previous.
COmPageWindows* OmSetPageWindows(COmPageWindows* p);

// The current task's services; NULL when none is installed.
COmServices* OmGetServices();
// Installs p for the current task (NULL removes it); returns the previous.
COmServices* OmSetServices(COmServices* p);

// The model's notifications to the main frame (message 0x468, code in wParam).
inline constexpr UINT kOmNotifyMessage = 0x468;
inline constexpr WPARAM kOmNotifyPageList = 2;
inline constexpr WPARAM kOmNotifyPage = 16;
inline constexpr WPARAM kOmNotifyAnnotation = 17;
inline constexpr WPARAM kOmNotifyTitle = 21;
inline constexpr WPARAM kOmNotifyPageReplaced = 33;

// The record that codes 16, 17 and 33 carry in lParam; the main frame frees
// what it receives (delete).
struct OmNotifyRecord {
  CCPAGE* pPage;
  CCANNOTATION* pAnnotation;
  int nPane;
};

// The file notice of 0x468 code 9 (value: the merge flag) and 0x469 code 3
// (value: the file result code, the ask flag in its high word): the path is
// valid during the send only; the main frame deletes the record.
struct OmFileNoticeRecord {
  DWORD dwValue;
  LPCSTR pszPath;
  DWORD dwZero;
};
// Sends a file notice (nMessage 0x468 or 0x469) to the main window; the
// record is freed here when there is no window to take it. The answer.
LRESULT OmSendFileNotice(UINT nMessage, WPARAM wCode, DWORD dwValue, LPCSTR pszPath);

// SendMessage / PostMessage of a notification to the main window; nothing
// without one (a posted record is freed when there is no window to take it).
LRESULT OmSendNotify(WPARAM wCode, LPARAM lParam);
void OmPostNotify(WPARAM wCode, OmNotifyRecord* pRecord);
// Sends a record; freed here when there is no window to take it.
LRESULT OmSendNotify(WPARAM wCode, OmNotifyRecord* pRecord);

// The page-list notice flag: set by whoever posts code 2, cleared by the
// main window when it handles codes 1 and 2.
WORD& OmPageListNoticePending();
// Posts code 2 unless a page-list notice is pending already.
void OmNotifyPageListChanged();

// The insert-time request switch of the document model: on at start; the
// add-page-list message turns it off while it inserts its pages.
WORD& OmInsertRequestSwitch();
