// The object manager: owns the public meeting and the private notebook, the
// participant table, the protocol's waiting places, the undo list and the
// conference feature set; turns local changes into protocol messages and
// runs the messages that arrive on link subsystem 6. One per program (per
// task here): what the program keeps once for it lives in the task's state.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"

#include "notebook/base/omisc.h"

class CBlobCache;
class CBlobTransferHost;
class CBlobTransferManager;
class CCANNOTATION;
class CCCACHABLEBLOB;
class CCFILEANNOTATION;
class CCFILEBLOB;
class CCEDITCOMMAND;
class CCAPPFEATURE;
class CCMEETING;
class CCOBJECTID;
class CCOMMESSAGE;
class CCOSTATE;
class CCPAGE;
class CCPARTICIPANT;
class CCUNDOACTION;
class CMemoryLRUList;
class COleDoc;
class RWCollectable;
class RWDlistCollectables;
class RWHashDictionary;
class RWOrdered;
class RWSlistCollectables;
class RWCString;

// Notices to the notify window.
inline constexpr UINT OM_PARTICIPANT = 0x466;
inline constexpr UINT OM_NOTIFY = 0x468;
inline constexpr UINT OM_USERERROR = 0x469;
inline constexpr UINT OM_PRINTCAPTURE = 0x5F4;
inline constexpr WPARAM kOmCodeNewMeeting = 8;
inline constexpr WPARAM kOmCodeAskSave = 12;
inline constexpr WPARAM kOmCodeTitle = 21;
inline constexpr WPARAM kOmCaptureDone = 1001;
// Answers of the save question (code 12).
inline constexpr LRESULT kOmAnswerCancel = 2;

// Memory-manager priorities of the three handlers.
inline constexpr UINT kOmSuspendPriority = 98;
inline constexpr UINT kOmReleasePriority = 99;
inline constexpr UINT kOmEmergencyPriority = 98;

class CObjectManager {
 public:
  // The version of the meeting file that the current task is reading; the
  // same value as OmFileVersion.
  static std::uint32_t& FileVersion();

  // Registers link subsystems 2 and 6 and the memory handlers, opens the
  // blob cache, makes the local participant the arbitrator at index 0 and
  // becomes the task's object manager.
  CObjectManager(HWND hwndNotify, CCPARTICIPANT* pLocal);
  CObjectManager(const CObjectManager&) = delete;
  CObjectManager& operator=(const CObjectManager&) = delete;
  ~CObjectManager();

  // ---------------------------------------------------------- meetings
  int CreateNewMeeting();
  BOOL IsMeetingModified(BOOL bPrivate, BOOL bWithOle);
  void DiscardMeeting(BOOL bPrivate);
  BOOL ResetPublicMeeting(CCOBJECTID* pId);  // takes pId
  BOOL ResetPrivateMeeting();
  // A meeting that was read takes the place of the one of that kind: the
  // undo list is emptied, the store purged, the old meeting discarded; a new
  // public meeting gets a fresh private notebook. Takes pMeeting.
  void ReplaceMeeting(BOOL bPrivate, CCMEETING* pMeeting);
  CCMEETING* GetMeeting(BOOL bPrivate) const { return bPrivate ? m_private : m_public; }
  const RWCString& GetFileName(BOOL bPrivate) const;
  BOOL IsUntitled(BOOL bPrivate) const;
  // Tells the print capture that an operation it waits for has ended.
  void NotifyOperationDone();

  // ---------------------------------------------------------- meeting files (omfile)
  // Saves the public meeting or the private notebook to pszPath (NULL: its
  // own file name), keeping the previous file under a numbered backup name
  // while the save runs. 0, 8, 9 or a code of OmCreateMeetingFile.
  int SaveMeeting(LPCSTR pszPath, BOOL bPrivate);
  // Opens a meeting file in place of the meeting of that kind or merges its
  // pages into it; in a conference the public meeting changes through the
  // open-file message on every PC. 0, 1 (cancelled) or a file result code.
  int OpenMeeting(LPCSTR pszPath, BOOL bMerge, BOOL bPrivate);
  // The reading step of OpenMeeting: 0, 4 or 5; on failure both meetings
  // are as they were.
  int ReadMeetingFile(BOOL bMerge, LPCSTR pszPath, BOOL bPrivate);
  // A fresh id for the public meeting, copied to the private notebook and
  // announced to the other participants.
  void RenewMeetingId();
  // The path of the open that this PC handed to the arbitrator role: taken
  // (TRUE) once, by the open-file message that comes back with it.
  BOOL TakeOpenRequest(const char* pszPath);
  // The meeting of that kind takes the name (an empty name: "Untitled").
  void SetMeetingFileName(BOOL bPrivate, const char* psz) { SetFileName(bPrivate, psz); }

  // ---------------------------------------------------------- pages
  CCPAGE* CurrentPublicPage() const;
  CCPAGE* CurrentPrivatePage() const;
  CCPAGE* CurrentPage(BOOL bPrivate) const;
  CCOBJECTID* CurrentPageId(BOOL bPrivate) const;
  int CurrentPageIndex(BOOL bPrivate) const;
  int PageIndex(CCPAGE* pPage, BOOL bPrivate) const;
  int PageCount(BOOL bPrivate) const;
  int CountCurrentPageAnnotations(BOOL bPrivate) const;
  // 0, or -1 when announcing the position failed.
  int SetLocalPageIndex(int nPos, int nMode);
  std::int16_t GetArbitratedPageCount() const { return m_arbitratedPages; }

  // ---------------------------------------------------------- page operations
  // Modes: 0 the others follow, 1 only the local position is announced,
  // 2 local only. Navigation answers the page that became current, or NULL.
  CCPAGE* GetCurrentPage(int nIgnored, int nMode, BOOL bPrivate);
  CCPAGE* GoToPageById(const CCOBJECTID* pId, int nMode, BOOL bPrivate);
  CCPAGE* GoToPageByIndex(int nPos, int nMode, BOOL bPrivate);
  CCPAGE* GoToFirstPage(int nIgnored, int nMode, BOOL bPrivate);
  CCPAGE* GoToNextPage(int nIgnored, int nMode, BOOL bPrivate);
  // 1, or 0 when the page is not in that meeting.
  int GoToPage(CCPAGE* pPage, int nMode, BOOL bPrivate);
  int AnnounceCurrentPage();
  // Position -1 appends; any other position is the one the page takes.
  int AddPage(CCPAGE* pPage, BOOL bPrivate, CCOBJECTID* pId, int nPos);
  int InsertPage(CCPAGE* pPage, CCOBJECTID* pPublicId, BOOL bPrivate, CCOBJECTID* pPrivateId, int nPos);
  // Takes the collection (the main window frees it after code 34); the
  // pages go to the meeting. Page choice: 0 pShow, -1 the page current
  // before, -2 the first added, -3 the last added, else none.
  int InsertPageList(RWOrdered* pPages, BOOL bPrivate, int nPos, int nChoice, CCPAGE* pShow);
  int DeletePage(CCPAGE* pPage, BOOL bPrivate);
  int DeleteCurrentPage(BOOL bPrivate) { return DeletePage(CurrentPage(bPrivate), bPrivate); }
  int MovePage(CCPAGE* pPage, int nPos, BOOL bPrivate);
  int InsertPlaceholderPages(int nPos, int nCount, const CCOBJECTID* pId);
  // Takes the incoming collection and its pages.
  int MergePageList(CCMEETING* pTarget, RWOrdered* pIncoming, int nCompare, BOOL bPrivate);
  int MergePage(CCPAGE* pExisting, CCPAGE* pIncoming, int nCompare, BOOL bPrivate);
  // Both modified words of the meeting 1; code 21 when the first was 0.
  void MarkModified(BOOL bPrivate);

  // ---------------------------------------------------------- annotation operations
  int AddAnnotation(CCANNOTATION* p, BOOL bPrivate) { return InsertAnnotation(p, -1, bPrivate); }
  int InsertAnnotation(CCANNOTATION* p, int nPos, BOOL bPrivate) {
    return InsertAnnotationOnPage(p, CurrentPage(bPrivate), nPos, bPrivate);
  }
  // The same onto a given page of that meeting, current or not (0 when the
  // page is not in it): what was drawn on a page lands on that page.
  int AddAnnotationToPage(CCANNOTATION* p, CCPAGE* pPage, BOOL bPrivate) {
    return InsertAnnotationOnPage(p, pPage, -1, bPrivate);
  }
  int InsertAnnotationOnPage(CCANNOTATION* p, CCPAGE* pPage, int nPos, BOOL bPrivate);
  int ReplaceAnnotation(CCANNOTATION* pOld, CCANNOTATION* pNew, BOOL bPrivate);
  int DeleteAnnotation(CCANNOTATION* p, BOOL bPrivate, int nMode);
  int EditAnnotation(CCANNOTATION* p, CCEDITCOMMAND* pCmd, BOOL bPrivate, int nFlag);
  int SendAnnotationEdits(CCANNOTATION* p, BOOL bPrivate);
  int SelectAnnotation(CCANNOTATION* p, BOOL bPrivate, int nMode);
  int BeginAnnotationEdit(CCANNOTATION* p, BOOL bPrivate);
  int DeselectAllExcept(CCANNOTATION* pKeep);
  CCANNOTATION* CurrentAnnotation(int nIgnored, BOOL bPrivate) const;
  BOOL SetCurrentAnnotation(CCANNOTATION* p, BOOL bPrivate);
  CCANNOTATION* FirstAnnotation(BOOL bPrivate);
  CCANNOTATION* NextAnnotation(BOOL bPrivate);
  CCANNOTATION* LastAnnotation(int nIgnored, BOOL bPrivate);
  CCANNOTATION* PreviousAnnotation(int nIgnored, BOOL bPrivate);
  CCANNOTATION* AnnotationAtPoint(BOOL bPrivate, POINT pt);
  CCANNOTATION* SelectedOleAnnotation(BOOL bPrivate);
  int InsertPlaceholderAnnotations(CCPAGE* pPage, int nPos, int nCount);

  // ---------------------------------------------------------- waiting places
  BOOL DeferMessage(CCOMMESSAGE* pMsg);
  void RunPendingMessages();
  BOOL AppendToIdleWaitList(CCOMMESSAGE* pMsg);
  void RunIdleWaitList();
  // Marks the message queued and parks it until an arbitrator is known.
  BOOL AppendToArbitratorWaitList(CCOMMESSAGE* pMsg);
  void SendArbitratorWaitList();
  // Marks the message queued and parks it until the local participant has
  // an index.
  BOOL AppendToIndexWaitList(CCOMMESSAGE* pMsg);
  void ReleaseIndexWaitList();
  int ReleaseIndexWaitListFor(DWORD idLink);
  void ExecuteReceivedMessage(CCOMMESSAGE* pMsg);
  std::size_t DeferredCount() const { return m_deferred.size(); }
  std::size_t IdleWaitCount() const { return m_idleWait.size(); }
  std::size_t ArbitratorWaitCount() const { return m_arbitratorWait.size(); }
  std::size_t IndexWaitCount() const { return m_indexWait.size(); }

  // ---------------------------------------------------------- dictionaries, clipboard
  // The blob dictionary of the public meeting (0), the private notebook (1)
  // or the clipboard (2); NULL for another value or a missing meeting.
  RWHashDictionary* GetIdDictionary(int nWhich) const;
  RWCollectable* SetClipboardObject(RWCollectable* pObj);
  RWCollectable* GetClipboardObject() const;

  // ---------------------------------------------------------- undo
  int Undo();
  int GetUndoKind() const;
  void BeginUndoRecord();
  void EndUndoRecord() { m_undoRecording = 0; }
  WORD IsUndoRecording() const { return m_undoRecording; }
  void AddUndoAction(CCUNDOACTION* pAction);  // takes it
  void ClearUndoList();
  void NotifyUndoPageInserted(CCPAGE* pPage, int nPos, BOOL bPrivate);
  void NotifyUndoPageRemoved(CCPAGE* pPage, int nPos, BOOL bPrivate);
  CCUNDOACTION* FindUndoAction(const CCOBJECTID* pId) const;
  std::size_t UndoCount() const { return m_undo.size(); }

  // ---------------------------------------------------------- references to own objects
  // A 32-bit reference to an object of this PC that a message carries to
  // the other PC and back: an id of a table that never reuses one. 0 is no
  // object. Resolving gives NULL once the object was forgotten.
  DWORD RegisterObjectRef(RWCollectable* pObj);
  RWCollectable* ResolveObjectRef(DWORD dwRef) const;
  void ReleaseObjectRef(DWORD dwRef);
  // Every reference to pObj resolves to nothing from now on.
  void ForgetObjectRefs(const RWCollectable* pObj);

  // ---------------------------------------------------------- participants
  int ParticipantIndex(const CCPARTICIPANT* p) const;
  int LocalParticipantIndex() const { return m_localIndex; }
  void SetLocalParticipantIndex(int n) { m_localIndex = static_cast<std::int16_t>(n); }
  CCPARTICIPANT* ParticipantAt(int n) const;
  int ParticipantCount() const { return static_cast<int>(m_participants.size()); }
  int PresentParticipantCount() const;
  CCPARTICIPANT* PresentParticipantAt(int n) const;
  CCPARTICIPANT* GetPresentParticipant(int n) const { return PresentParticipantAt(n); }
  CCPARTICIPANT* FirstParticipant();
  CCPARTICIPANT* NextParticipant();
  CCPARTICIPANT* FindParticipantById(DWORD id) const;
  // The table owns every record but the local participant's.
  void AppendParticipant(CCPARTICIPANT* p);
  BOOL RemoveParticipant(CCPARTICIPANT* p);
  void InsertParticipantAt(CCPARTICIPANT* p, int n);
  CCPARTICIPANT* GetLocalParticipant() const { return m_local; }
  CCPARTICIPANT* GetArbitrator() const { return m_arbitrator; }
  void SetArbitrator(CCPARTICIPANT* p) { m_arbitrator = p; }
  std::int16_t GetAbsentCount() const { return m_absent; }
  std::int16_t GetDistributionMembers() const { return m_distributionMembers; }
  void SetDistributionMembers(int n) { m_distributionMembers = static_cast<std::int16_t>(n); }
  CCAPPFEATURE* GetConferenceFeatures() const { return m_features.get(); }

  // Join, leave and the conference reset (the link's events 3 and 4).
  void OnParticipantJoined(DWORD id);
  void OnParticipantLeft(DWORD id);
  void ResetConference();

  // ---------------------------------------------------------- conference membership
  // Table edits, the broadcast list, owners, roles and the feature set of
  // the conference (ompartic).
  // Fatal error when n is not below the count. The old record's list flag
  // (same link id) and the arbitrator role pass to p; it is deleted unless
  // bKeepOld (and never when it is the local record).
  void ReplaceParticipantAt(int n, CCPARTICIPANT* p, BOOL bKeepOld);
  // The joiner's index: its record's, or a new absent record's at the next
  // index given.
  int AddParticipantById(DWORD id);
  void MarkParticipantAbsent(CCPARTICIPANT* p);
  // Only the local record remains, at 0; local index -1, no arbitrator.
  void ResetParticipantList();
  // 0 done or nothing to do, -1 the link refused the list.
  int AddToDistribution(DWORD id);
  int RemoveFromDistribution(DWORD id);
  // Every page and annotation of both meetings owned by index n.
  void SetOwnerIndex(int n);
  // Blob data whose source was participant n (-2: any) is sourced nowhere.
  int ForgetBlobSources(int n);
  void ClearArbitrator();
  int BecomeArbitrator(CCPARTICIPANT* p);
  // 0 when nobody is left to take the role (the conference was reset), -1
  // when the hand-over started.
  int StartArbitratorTransfer();
  void ClearArbitrationAcks();
  int SendLocalParticipantUpdate();
  void SetArbitrationState(int n) { m_arbitrationState = static_cast<WORD>(n); }
  std::int16_t GetHighestIndexGiven() const { return m_highestIndex; }
  void SetHighestIndexGiven(int n) { m_highestIndex = static_cast<std::int16_t>(n); }
  void SetArbitratedPageCount(int n) { m_arbitratedPages = static_cast<std::int16_t>(n); }
  // The defaults, narrowed to what every present participant announced.
  void RebuildConferenceFeatures();
  // Takes the first message of the index-wait list addressed to id out and
  // deletes it; FALSE when there is none.
  BOOL DropIndexWaitMessageFor(DWORD id);
  // Deletes what waits for an arbitrator, neither sent nor run.
  void DropArbitratorWaitList();
  // Whether this side is in a conference of its own: established, or a
  // merge counted in the meeting record.
  BOOL IsInOwnConference() const;
  // The last other participant left: the counters raised for the others
  // are answered and the conference is reset.
  void EndAlone();

  // ---------------------------------------------------------- the merge (ommerge)
  // The joiner, once it has its index, describes its meeting to the
  // arbitrator: the result of running the merge-meeting message.
  int StartMerge();
  // The page shown again when the merge completes (a copy; NULL for none).
  void SetReturnPageId(const CCOBJECTID* pId);
  const CCOBJECTID* GetReturnPageId() const { return m_returnPageId.get(); }
  // The merge ends at this PC without completing: the merge counters go
  // down, the blob pump runs again, code 27 closes the status window.
  void AbandonMerge();

  // ---------------------------------------------------------- blob data and progress (omblob)
  // A chunk of picture data was stored: the meeting is modified, the
  // picture's progress shows while its page does, the page is redrawn once
  // the picture is complete. 1.
  int OnBlobDataStored(CCCACHABLEBLOB* pBlob);
  // A chunk of a file blob was stored: the progress report. 1.
  int OnFileBlobData(CCFILEBLOB* pBlob);
  // 0 to 100: what this PC holds of the data it waits for.
  int LocalTransferPercent();
  // While progress is tracked: the local percentage reported to the others
  // (with bOnlyOnStep only at the next multiple of 5) and shown. 1.
  int ReportLocalProgress(BOOL bOnlyOnStep);
  // The lowest percent complete of the present participants, from 100.
  int LowestPercentComplete() const;
  void ShowRemoteWaitProgress(int nPercent);
  void ShowDataWaitProgress(int nPercent);
  // The held request's result, 1 without one.
  int RunHeldRequest();
  // The main window's OLE action ended: the message it held runs.
  void ResumeHeldMessage();
  // The user closed the data-wait window: the held request stops waiting.
  void CancelDataWait();
  // The operation this PC's remote wait stood for arrived (or will not).
  void EndRemoteWait();
  BOOL IsMergeInProgress() const;
  // Waits for the other participants' transfers, then leaves the
  // conference: 0 without an established conference (nothing done), -1
  // when the wait started (code 19 follows).
  int HangUp();
  // The wait windows and holds of the percentage messages.
  void OpenRemoteWaitWindow();
  // The data-wait window for a local OLE action, with the caption's text
  // (none for 0).
  void OpenOleWaitWindow(UINT idCaption);
  void ShowRemoteOleWait();
  // The data wait with the caption's text and the percentage; tracking on.
  void ShowDataWait(UINT idCaption, int nPercent);
  void CloseDataWait();
  // Takes the message: the request run again whenever progress changes,
  // and the message parked while an OLE action runs.
  void SetHeldRequest(CCOMMESSAGE* pMsg);
  CCOMMESSAGE* GetHeldRequest() const { return m_heldRequest.get(); }
  void HoldForOle(CCOMMESSAGE* pMsg);
  CCOMMESSAGE* GetOleHeld() const { return m_oleHeld.get(); }
  HWND GetDataWaitWindow() const { return m_dataWait; }
  HWND GetRemoteWaitWindow() const { return m_remoteWait; }
  WORD IsProgressTracking() const { return m_progressTracking; }
  void SetIncludeTransfers(WORD w) { m_includeTransfers = w; }
  WORD GetIncludeTransfers() const { return m_includeTransfers; }
  CBlobTransferManager* GetBlobTransferManager() const { return m_blobTransfers.get(); }

  // ---------------------------------------------------------- file transfer (omtransf)
  // Offers the files (system paths) to the destination's members: 0, or -1
  // (nobody to send to, or a record could not be made).
  int SendFiles(const std::vector<std::string>& paths, DWORD dwDest);
  // The listed record of an outgoing file, or NULL.
  CCFILEANNOTATION* MakeOutgoingTransfer(const char* pszPath, DWORD dwDest);
  int AddTransferRecipients(CCFILEANNOTATION* p, DWORD dwDest);
  // For a record whose path names the target: 0 receiving; -1 finished,
  // alone, or the sender absent; -2 the target file cannot be prepared.
  int AcceptTransfer(CCFILEANNOTATION* p);
  // nIndex -1: cancelled here (the others are told); else the participant
  // who cancelled. The record may be gone afterwards.
  int CancelTransfer(CCFILEANNOTATION* p, int nIndex);
  // 1 when only that recipient's part ended and others remain, else 0.
  int RemoveTransferRecord(CCFILEANNOTATION* p, int nIndex, BOOL bDeleteFile);
  CCFILEANNOTATION* FindTransfer(const CCOBJECTID* pId) const;
  CCFILEANNOTATION* FirstTransfer();
  CCFILEANNOTATION* NextTransfer();
  std::size_t TransferCount() const;
  // Code 29 with the record to show.
  void NotifyTransferStatus();
  // The first record accepted here asks for its missing data, then the
  // current public page.
  void StartNextAcceptedTransfer();
  int OnFileDataArrived(CCFILEANNOTATION* p, BOOL bComplete);
  int StoreReceivedFile(CCFILEANNOTATION* p);
  // The offer of participant nSender: takes the records it lists (or
  // deletes those that do not fit) and posts code 28.
  void ReceiveTransferOffer(RWSlistCollectables* pRecords, int nSender);
  // A further piece of a received file, announced by its sender: 0, or -1
  // (nothing changed) when its ids are taken.
  int AddReceivedFileBlob(CCFILEANNOTATION* p, CCFILEBLOB* pBlob);
  // A transfer that cannot go on, from inside the record: cancelled here,
  // the record kept until the next transfer operation.
  void AbortTransfer(CCFILEANNOTATION* p);
  // The end of a conference: running transfers are cancelled here, the
  // other unfinished ones marked finished.
  void CancelOpenTransfers();

  // ---------------------------------------------------------- state
  HWND GetNotifyWindow() const { return m_notify; }
  CCOSTATE* GetConferenceState() const { return m_state1.get(); }
  CCOSTATE* GetMeetingState() const { return m_state2.get(); }
  WORD IsConferenceActive() const { return m_conferenceActive; }
  void SetConferenceActive(WORD w) { m_conferenceActive = w; }
  WORD IsConferenceEstablished() const { return m_conferenceEstablished; }
  void SetConferenceEstablished(WORD w) { m_conferenceEstablished = w; }
  void ClearTwoConferenceWord() { m_twoConference = 0; }
  int GetTwoConferenceWord() const { return m_twoConference; }
  WORD GetArbitrationState() const { return m_arbitrationState; }
  // The notebook's one OLE client document, made and deleted with it.
  COleDoc* GetOleDocument() const { return m_oleDoc.get(); }

  // ---------------------------------------------------------- memory handlers (ommisc)
  // The memory manager's entries (dwData the object manager); nothing while
  // the object manager is not running.
  static int OnMemorySuspend(UINT nPriority, std::uintptr_t dwData, int nEvent);
  static int OnMemoryRelease(UINT nPriority, std::uintptr_t dwData, int nEvent);
  static int OnMemoryEmergency(UINT nPriority, std::uintptr_t dwData, int nEvent);
  // Event 0: a recovery starts (blob transfers pause, join and leave events
  // wait); 1: it ended. Others are ignored.
  void OnMemorySuspend(int nEvent);
  // Level 0 restores the cache limits, 1 to 5 release cache memory.
  void OnMemoryRelease(int nLevel);
  void ReleaseCacheMemory(int nLevel);
  void RestoreCacheLimits();
  // OLE items of annotations off the current pages: none without an OLE
  // document.
  void ReleaseIdleOleItems();
  // The conference goes idle, every cache is freed, the meetings are saved
  // to the emergency files. 0 when written, -1 otherwise.
  int OnFatalError(UINT nAction);
  int EmergencySave();

 private:
  class Services;
  class BlobHost;
  void MakeBlobTransferManager();
  void DropBlobTransferManager();
  // The wait windows go with the object manager.
  void CloseWaitWindows();
  void NotifyValue(WPARAM wCode, LPARAM lValue);
  // Whether a waiting place holds pMsg.
  bool IsWaiting(const CCOMMESSAGE* pMsg) const;
  // After a held message ran: what still waits goes back into slot.
  void KeepHeld(CCOMMESSAGE* pMsg, std::unique_ptr<CCOMMESSAGE>& slot);
  // Whether a waiting place other than the deferred list holds pMsg.
  bool IsInOtherPlace(const CCOMMESSAGE* pMsg) const;
  void SetFileName(BOOL bPrivate, const char* psz);
  void NotifyMain(WPARAM wCode);

  // While set, a removed transfer record is retired rather than deleted.
  class Retiring {
   public:
    explicit Retiring(CObjectManager& om) : m_om(om), m_old(om.m_retiringTransfers) { om.m_retiringTransfers = true; }
    ~Retiring() { m_om.m_retiringTransfers = m_old; }
    Retiring(const Retiring&) = delete;
    Retiring& operator=(const Retiring&) = delete;

   private:
    CObjectManager& m_om;
    bool m_old;
  };
  bool IsListedTransfer(const CCFILEANNOTATION* p) const;
  void DropRetiredTransfers();
  std::vector<std::unique_ptr<CCFILEANNOTATION>> m_retiredTransfers;
  bool m_retiringTransfers = false;
  std::size_t m_transferCursor = 0;
  std::unique_ptr<CCOMMESSAGE> m_heldRequest;
  std::unique_ptr<CCOMMESSAGE> m_oleHeld;
  std::unique_ptr<COleDoc> m_oleDoc;
  std::unique_ptr<RWDlistCollectables> m_transfers;
  std::unique_ptr<RWHashDictionary> m_transferDict;
  std::vector<CCPARTICIPANT*> m_participants;
  std::int16_t m_absent = 0;
  std::size_t m_cursor = 0;
  CCPARTICIPANT* m_local = nullptr;
  CCPARTICIPANT* m_arbitrator = nullptr;
  std::unique_ptr<RWCString> m_publicName;
  std::unique_ptr<RWCString> m_privateName;
  CCMEETING* m_public = nullptr;
  CCMEETING* m_private = nullptr;
  HWND m_notify = nullptr;
  std::list<CCOMMESSAGE*> m_idleWait;        // owned while they wait
  std::list<CCOMMESSAGE*> m_deferred;        // owned while they wait
  std::list<CCOMMESSAGE*> m_arbitratorWait;  // owned while they wait
  std::list<CCOMMESSAGE*> m_indexWait;       // owned while they wait
  std::unique_ptr<CCOSTATE> m_state1;
  std::unique_ptr<CCOSTATE> m_state2;
  WORD m_conferenceActive = 0;
  std::int16_t m_localIndex = 0;
  WORD m_conferenceEstablished = 0;
  std::list<std::unique_ptr<CCUNDOACTION>> m_undo;  // newest first
  WORD m_undoRecording = 0;
  std::int16_t m_distributionMembers = 0;
  WORD m_twoConference = 0;
  std::int16_t m_highestIndex = 0;
  std::int16_t m_arbitratedPages = 0;
  WORD m_arbitrationState = 2;
  HWND m_dataWait = nullptr;
  WORD m_progressTracking = 0;
  HWND m_remoteWait = nullptr;
  WORD m_includeTransfers = 0;
  std::unique_ptr<CCAPPFEATURE> m_features;
  std::unique_ptr<CCOBJECTID> m_returnPageId;
  bool m_runningDeferred = false;
  bool m_rerunDeferred = false;
  std::map<DWORD, RWCollectable*> m_refs;
  DWORD m_nextRef = 1;
  std::unique_ptr<Services> m_services;
  std::string m_dataWaitCaption;
  std::unique_ptr<CBlobTransferHost> m_blobHost;
  std::unique_ptr<CBlobTransferManager> m_blobTransfers;
  std::string m_openRequest;
  // Whether the suspend handler paused the blob transfers.
  bool m_suspendPaused = false;
  // Whether it holds the link's critical section of subsystem 2.
  bool m_suspendEntered = false;
};

// ---------------------------------------------------------------- program-wide
// What the program keeps once for its object manager; here the task's.

// The task's object manager, NULL when none lives.
CObjectManager* OmGetObjectManager();
// The broadcast distribution list id: kOmNoDestination while nobody else is
// connected.
DWORD& OmBroadcastListId();
// Participant-joined events minus participant-left events.
std::int16_t& OmJoinedCount();
// The running flag and the emergency-save switch.
WORD& OmRunningFlag();
WORD& OmEmergencySaveSwitch();
// Set while a print capture waits for the object manager.
WORD& OmCapturePending();
// The null object id (both halves 0); valid while an object manager lives.
const CCOBJECTID* OmNullObjectId();
// The display caches; NULL without an object manager.
CMemoryLRUList* OmLargeDisplayCache();
CMemoryLRUList* OmSmallDisplayCache();
CBlobCache* OmBlobCache();

// ---------------------------------------------------------------- object store
// Pages, annotations and blobs that left a meeting wait in the task's store
// until nothing holds them.
RWCollectable* OmDiscardObject(RWCollectable* pObj);
RWCollectable* OmFindObject(RWCollectable* pObj);
int OmPurgeObjectStore();
// Objects in the store (0 without an object manager).
std::size_t OmObjectStoreCount();
BOOL OmObjectStoreHolds(const RWCollectable* pObj);

// Annotations of the page that are no plain placeholders; 0 for none.
int OmCountAnnotations(CCPAGE* pPage);
// 1 when the inner rectangle is not all zeros and lies within the outer.
int OmRectEncloses(const CCANNOTATION* pInner, const CCANNOTATION* pOuter);
// The annotation's list position on its page, -1 without one.
int OmAnnotationPosition(CCANNOTATION* p);
// Selected or in one of the states 0x5f, and its OLE object not open.
BOOL OmCanDeleteAnnotation(CCANNOTATION* p);

// The record of 0x468 code 34: the collection of added pages, which the
// main window empties and deletes (not the pages).
struct OmPageListRecord {
  RWOrdered* pPages;
  DWORD dwZero;
  int nPane;
};
// Posts code 34 for the added pages; the collection goes with it (it is
// emptied and deleted here when there is no window to take it).
void OmPostPageList(RWOrdered* pPages, BOOL bPrivate);
// The record of 0x468 code 38, answered at once and freed by the sender.
struct OmBusyQueryRecord {
  CCPAGE* pPage;
  WORD wAnswer;
};
inline constexpr WPARAM kOmCodeChange = 3;
inline constexpr WPARAM kOmCodeDisable = 10;
inline constexpr WPARAM kOmCodeEnable = 11;
inline constexpr WPARAM kOmCodeRemoved = 15;
inline constexpr WPARAM kOmCodeMergePageProgress = 23;
inline constexpr WPARAM kOmCodeMergeAdded = 26;
inline constexpr WPARAM kOmCodePageMoved = 32;
inline constexpr WPARAM kOmCodePagesAdded = 34;
inline constexpr WPARAM kOmCodePageBusy = 38;
// 0x469 code 1: a page that may not be deleted now.
inline constexpr WPARAM kOmErrorPageBusy = 1;

// The callbacks of link subsystems 2 (participant events) and 6 (messages).
void OmLinkEventCallback(WORD nEvent, WORD w, std::uintptr_t dwParam);
void OmMessageCallback(WORD nEvent, WORD w, std::uintptr_t pRecord);
