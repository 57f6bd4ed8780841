// The blob transfer manager: in a conference the bytes of pictures, OLE
// objects and files do not ride inside the annotation messages. The
// participant who lacks them keeps a request record per incomplete blob and
// asks the holder; the holder keeps send records for the ranges asked of it
// and sends them in chunks while the link is clear to send, pumped by the
// main frame's timer. One manager per program (task).
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "notebook/model/blob.h"
#include "platform/kernel/windef.h"

class CCCACHABLEBLOB;
class CCOBJECTID;
class RWHashDictionary;

// What the manager needs of the object manager and the conference link. The
// object manager fills it; the two data messages are built and run there.
class CBlobTransferHost {
 public:
  virtual ~CBlobTransferHost() = default;
  // CObjectManager::GetIdDictionary: 0 public, 1 private, 2 clipboard.
  virtual RWHashDictionary* GetIdDictionary(int nWhich) = 0;
  // The conference id of CObjectManager::ParticipantAt(nIndex);
  // 0xFFFFFFFF when there is no participant at that index.
  virtual DWORD ParticipantIdAt(int nIndex) = 0;
  // CObjectManager::LocalParticipantIndex; -1 when there is none.
  virtual int LocalParticipantIndex() = 0;
  // A CCREQUESTBLOBDATAMESSAGE (id, position, length) with that destination
  // and priority, run through OmExecuteMessage: its result (0 failure).
  virtual int ExecuteRequestBlobDataMessage(const CCOBJECTID& id, DWORD dwPos, DWORD dwLen,
                                            DWORD dwDest, WORD wPriority) = 0;
  // A CCSENDBLOBDATAMESSAGE carrying a copy of the bytes, run likewise.
  virtual int ExecuteSendBlobDataMessage(const CCOBJECTID& id, const void* pData, DWORD dwPos,
                                         DWORD dwLen, DWORD dwDest, WORD wPriority) = 0;
  // CnfClearToSend and CnfOptimalSend of the channel library.
  virtual WORD ClearToSend(DWORD dwDest, DWORD dwLength, WORD wPriority) = 0;
  virtual WORD OptimalSend() = 0;
  // Message 0x468 code 20 (transfer progress; 65535 hides it) to the main
  // window.
  virtual void NotifyProgress(LPARAM) {}
};

class CBlobTransferManager : public CBlobServices {
 public:
  // The program-wide switches (of the current task).
  static BOOL GetOnRequest();
  static void SetOnRequest(BOOL b);
  static BOOL IsEnabled();
  static void SetEnabled(BOOL b);
  static BOOL IsPaused();
  static void SetPaused(BOOL b);
  // The task's manager, NULL when none exists.
  static CBlobTransferManager* Get();

  static constexpr DWORD kRepeat = 0xFFFFFFFF;  // position and length of a repeat request
  static constexpr WORD kDataPriority = 3;
  static constexpr WORD kRequestPriority = 2;
  static constexpr int kMaxOpen = 3;  // records holding data locks at once
  static constexpr LPARAM kProgressHidden = 65535;

  // A second manager in the task is a fatal error. Installs itself as the
  // blobs' transfer services (the previous ones come back at destruction).
  CBlobTransferManager(CBlobTransferHost* pHost, WORD wPollPeriod, DWORD dwByteLimit);
  CBlobTransferManager(const CBlobTransferManager&) = delete;
  CBlobTransferManager& operator=(const CBlobTransferManager&) = delete;
  ~CBlobTransferManager() override;

  // CBlobServices.
  BOOL IsOnRequest() override;
  int LocalParticipantIndex() override;
  int QueueRequest(CCCACHABLEBLOB* pBlob) override;
  void CancelTransfers(CCCACHABLEBLOB* pBlob) override { Cancel(pBlob); }

  // Drops the records of one list (kSendList or kRequestList) that concern
  // participant dwId, or all of them for kAllTransfers.
  static constexpr DWORD kAllTransfers = 0xFFFFFFFF;
  static constexpr int kSendList = 0;
  static constexpr int kRequestList = 1;
  void RemoveTransfer(DWORD dwId, int nList);

  // Recompute the chunk size; RemoveParticipant first drops every record
  // of that participant.
  void AddParticipant(DWORD dwId);
  void RemoveParticipant(DWORD dwId);

  // A request message from dwRequester: queues a send record for the range
  // (front when nFlag is 1). A repeat request (kRepeat, kRepeat) moves the
  // blob's first send record to the front. The range is clamped to the
  // blob's size; a request for bytes not held here is ignored (0). -1 when
  // the id is missing or not found.
  int QueueBlobSend(DWORD dwRequester, const CCOBJECTID* pId, DWORD dwPos, DWORD dwLen, int nFlag);
  // A data message: the bytes go into the blob; the handle, or NULL when
  // the blob or its request record is missing or the range is refused.
  CCCACHABLEBLOB* StoreReceivedData(const CCOBJECTID* pId, DWORD dwPos, DWORD cb,
                                    const void* pData);
  // Drops every send and request record of the handle.
  void Cancel(CCCACHABLEBLOB* pBlob);
  // The pump: 0 idle or done, -1 when re-entered or the pass stopped.
  int OnTimer();

  DWORD GetChunkSize() const { return m_chunk; }
  std::int16_t GetProgressSource() const { return m_progressSource; }
  CCCACHABLEBLOB* GetProgressBlob() const { return m_pProgressBlob; }
  void SetProgress(std::int16_t nSource, CCCACHABLEBLOB* pBlob) {
    m_progressSource = nSource;
    m_pProgressBlob = pBlob;
  }
  // Records in list order (front first), for the object manager's status
  // and for tests.
  struct Record {
    CCCACHABLEBLOB* blob = nullptr;
    WORD locked = 0;
    WORD prepared = 0;
    WORD anyRange = 0;
    DWORD participant = 0;
    DWORD position = 0;
    DWORD end = 0;
    WORD requestDue = 0;
    WORD repeatDue = 0;
  };
  const std::list<Record>& SendRecords() const { return m_send; }
  const std::list<Record>& RequestRecords() const { return m_requests; }
  // The records holding data locks, oldest first.
  std::size_t OpenCount() const { return m_open.size(); }

 private:
  using List = std::list<Record>;

  CCCACHABLEBLOB* FindBlob(const CCOBJECTID* pId) const;
  void ComputeChunkSize();
  // Takes the record out of the open list and gives its lock back.
  void CloseRecord(Record& r);
  // Marks r locked and appends it, closing the oldest when kMaxOpen are open.
  void OpenRecord(Record& r);
  void RemoveRecord(List& list, List::iterator it);
  // Whether a send record other than it is for the same data.
  bool OtherSendOf(List::iterator it) const;
  template <class Pred>
  void RemoveIf(List& list, Pred pred);
  void SendRequests();
  void SendRequest(Record& r);
  int SendPass();
  // -1: the link is busy, the limit was reached or a step failed; 1: the
  // record is finished and gone.
  int SendChunks(List::iterator it);

  CBlobTransferHost* m_pHost;
  CBlobServices* m_pOldServices = nullptr;
  WORD m_requestsPending = 0;
  WORD m_newRequests = 0;
  List m_send;
  List m_requests;
  std::vector<Record*> m_open;
  DWORD m_chunk = 0;
  WORD m_pollPeriod;
  WORD m_ticks = 0;
  DWORD m_sentThisRun = 0;
  DWORD m_byteLimit;
  std::int16_t m_progressSource = -1;
  CCCACHABLEBLOB* m_pProgressBlob = nullptr;
};
