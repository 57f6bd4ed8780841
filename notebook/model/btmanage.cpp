/*
 * Moves blob bytes between conference participants. On the lacking side QueueRequest records an
 * incomplete blob, OnTimer asks its source for the missing range, and StoreReceivedData writes
 * what arrives until the blob is complete. On the holding side QueueBlobSend turns a peer's
 * request into a send record, and OnTimer works these off from the front of the list in chunks.
 * Both sides share m_open, the pointers to records that hold a data lock. A new manager starts
 * disabled and paused, so the pump does nothing until both switches are changed.
 */
#include "notebook/model/btmanage.h"

#include <algorithm>
#include <utility>

#include "notebook/base/apperror.h"
#include "notebook/model/cblob.h"
#include "notebook/model/classids.h"
#include "notebook/model/objectid.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"

namespace {

constexpr LPCSTR kModule = "btmanage";

[[noreturn]] void fatal(long nLine) { AppFatalError(2, kAppPromptInternal, kModule, nLine); }

// The module's program-wide switches and the one manager, per task.
struct TransferState {
  WORD onRequest = 0;
  WORD enabled = 0;
  WORD paused = 1;
  CBlobTransferManager* manager = nullptr;
  bool pumping = false;  // a pump run is in progress
};

TransferState& state() { return kernel::TaskState<TransferState>(); }

// Two handles can share one CCBLOB, so records are matched by the data behind the handle. Without
// the null check, all handles lacking a blob would match.
bool sameData(const CCCACHABLEBLOB* a, const CCCACHABLEBLOB* b) {
  return a == b || (a->GetBlob() != nullptr && a->GetBlob() == b->GetBlob());
}

}  // namespace

BOOL CBlobTransferManager::GetOnRequest() { return state().onRequest; }
void CBlobTransferManager::SetOnRequest(BOOL b) { state().onRequest = b ? 1 : 0; }
BOOL CBlobTransferManager::IsEnabled() { return state().enabled; }
void CBlobTransferManager::SetEnabled(BOOL b) { state().enabled = b ? 1 : 0; }
BOOL CBlobTransferManager::IsPaused() { return state().paused; }
void CBlobTransferManager::SetPaused(BOOL b) { state().paused = b ? 1 : 0; }
CBlobTransferManager* CBlobTransferManager::Get() { return state().manager; }

// ---------------------------------------------------------------- lifetime

CBlobTransferManager::CBlobTransferManager(CBlobTransferHost* pHost, WORD wPollPeriod,
                                           DWORD dwByteLimit)
    : m_pHost(pHost), m_pollPeriod(wPollPeriod), m_byteLimit(dwByteLimit) {
  TransferState& s = state();
  if (s.manager != nullptr || pHost == nullptr) fatal(__LINE__);
  s.manager = this;
  s.onRequest = 0;
  s.enabled = 0;
  s.paused = 1;
  ComputeChunkSize();
  m_pOldServices = BlobSetServices(this);
}

CBlobTransferManager::~CBlobTransferManager() {
  SetPaused(TRUE);
  RemoveIf(m_requests, [](const Record&) { return true; });
  RemoveIf(m_send, [](const Record&) { return true; });
  BlobSetServices(m_pOldServices);
  state().manager = nullptr;
}

BOOL CBlobTransferManager::IsOnRequest() { return GetOnRequest(); }

int CBlobTransferManager::LocalParticipantIndex() { return m_pHost->LocalParticipantIndex(); }

void CBlobTransferManager::ComputeChunkSize() {
  // An optimal send of 1024 gives chunks of 992 bytes. At 32 or less the chunk is 1, because
  // SendChunks would never advance with 0.
  const WORD optimal = m_pHost->OptimalSend();
  // A chunk leaves room for the data message's own fields.
  m_chunk = optimal > 32 ? optimal - 32u : 1u;
}

void CBlobTransferManager::AddParticipant(DWORD) { ComputeChunkSize(); }

void CBlobTransferManager::RemoveParticipant(DWORD dwId) {
  auto of = [dwId](const Record& r) { return r.participant == dwId; };
  RemoveIf(m_requests, of);
  RemoveIf(m_send, of);
  ComputeChunkSize();
}

void CBlobTransferManager::RemoveTransfer(DWORD dwId, int nList) {
  auto of = [dwId](const Record& r) { return dwId == kAllTransfers || r.participant == dwId; };
  RemoveIf(nList == kSendList ? m_send : m_requests, of);
}

// ---------------------------------------------------------------- records

void CBlobTransferManager::CloseRecord(Record& r) {
  // The flag is 1 exactly while m_open points to the record, so a second close does nothing and
  // the lock is given back once.
  if (r.locked == 0) return;
  static_cast<void>(r.blob->UnlockData(TRUE));
  r.locked = 0;
  std::erase(m_open, &r);
}

void CBlobTransferManager::OpenRecord(Record& r) {
  // The caller has already taken the lock with LockData. A record closed here to make room is
  // locked again when SendPass or StoreReceivedData next needs it. The stored pointers survive
  // splices because std::list nodes do not move.
  if (m_open.size() >= static_cast<std::size_t>(kMaxOpen)) CloseRecord(*m_open.front());
  r.locked = 1;
  m_open.push_back(&r);
}

void CBlobTransferManager::RemoveRecord(List& list, List::iterator it) {
  // Closing comes first because m_open points into the node erased below.
  CloseRecord(*it);
  // A send cut short still gives back what PrepareData took, unless another
  // send of the same data still needs it.
  const bool release = it->prepared != 0 && !OtherSendOf(it);
  CCCACHABLEBLOB* blob = it->blob;
  list.erase(it);
  if (release) static_cast<void>(blob->ReleaseData());
}

template <class Pred>
void CBlobTransferManager::RemoveIf(List& list, Pred pred) {
  for (auto it = list.begin(); it != list.end();) {
    auto next = std::next(it);
    if (pred(*it)) RemoveRecord(list, it);
    it = next;
  }
}

bool CBlobTransferManager::OtherSendOf(List::iterator it) const {
  return std::any_of(m_send.begin(), m_send.end(),
                     [&](const Record& r) { return &r != &*it && sameData(r.blob, it->blob); });
}

CCCACHABLEBLOB* CBlobTransferManager::FindBlob(const CCOBJECTID* pId) const {
  if (pId == nullptr) return nullptr;
  // Public ids are searched before clipboard ids. The private dictionary is left out, so a blob
  // known only there is not found.
  for (int which : {0, 2}) {
    RWHashDictionary* dict = m_pHost->GetIdDictionary(which);
    if (dict == nullptr) continue;
    RWCollectable* found = dict->findValue(pId);
    // The dictionary also maps the ids of the shared CCBLOBs; handles
    // include file blobs.
    if (auto* handle = dynamic_cast<CCCACHABLEBLOB*>(found)) return handle;
  }
  return nullptr;
}

// ---------------------------------------------------------------- receiving side

int CBlobTransferManager::QueueRequest(CCCACHABLEBLOB* pBlob) {
  if (pBlob == nullptr || pBlob->GetBlob() == nullptr) return -1;
  if (!IsEnabled() || pBlob->IsComplete()) return 0;
  auto it = std::find_if(m_requests.begin(), m_requests.end(),
                         [pBlob](const Record& r) { return sameData(r.blob, pBlob); });
  if (it != m_requests.end()) {
    // One record serves all handles of the same data. A repeat is due only once the first request
    // has gone out; an unsent one will still ask for the missing bytes by itself.
    m_requests.splice(m_requests.begin(), m_requests, it);
    if (it->requestDue == 0) {
      it->repeatDue = 1;
      m_requestsPending = 1;
    }
    return 0;
  }
  const std::int16_t source = pBlob->GetSourceIndex();
  if (source == -1) fatal(__LINE__);
  Record r;
  r.blob = pBlob;
  r.anyRange = 1;
  r.participant = m_pHost->ParticipantIdAt(source);
  r.requestDue = 1;
  m_requests.push_front(r);
  m_newRequests = 1;
  return 0;
}

CCCACHABLEBLOB* CBlobTransferManager::StoreReceivedData(const CCOBJECTID* pId, DWORD dwPos,
                                                        DWORD cb, const void* pData) {
  CCCACHABLEBLOB* blob = FindBlob(pId);
  if (blob == nullptr) return nullptr;
  auto it = std::find_if(m_requests.begin(), m_requests.end(),
                         [blob](const Record& r) { return sameData(r.blob, blob); });
  if (it == m_requests.end()) return nullptr;
  // The lock is kept between data messages, until the record is removed or OpenRecord closes it to
  // make room for another.
  if (it->locked == 0 && it->blob->LockData() != nullptr) OpenRecord(*it);
  if (blob->GetBlob()->WriteData(pData, cb, dwPos) == -1) return nullptr;
  if (blob->IsComplete()) {
    // The record may have been made for another handle of the same data, so both handles lose
    // their source.
    it->blob->SetSourceIndex(-1);
    blob->SetSourceIndex(-1);
    RemoveRecord(m_requests, it);
  }
  return blob;
}

void CBlobTransferManager::SendRequests() {
  // Oldest first: the list is served from its back.
  for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
    if (it->requestDue != 0 || it->repeatDue != 0) SendRequest(*it);
  }
  m_requestsPending = 0;
  m_newRequests = 0;
}

void CBlobTransferManager::SendRequest(Record& r) {
  if (m_pHost->LocalParticipantIndex() == -1) fatal(__LINE__);
  // A first request asks for what is missing: with the first 300 of 1000 bytes held, position 300
  // and length 700. If the held part starts past 0, bytes before it are missing too, so the whole
  // blob is asked for. A repeat leaves both values at kRepeat.
  DWORD pos = kRepeat, len = kRepeat;
  if (r.requestDue != 0) {
    const DWORD total = r.blob->GetTotalSize();
    if (r.blob->GetHeldOffset() != 0) {
      pos = 0;
      len = total;
    } else {
      pos = r.blob->GetHeldLength();
      len = total - pos;
    }
    r.requestDue = 0;
  } else {
    r.repeatDue = 0;
  }
  const CCOBJECTID* id = r.blob->GetObjectId();
  if (id == nullptr ||
      m_pHost->ExecuteRequestBlobDataMessage(*id, pos, len, r.participant, kRequestPriority) == 0) {
    fatal(__LINE__);
  }
}

// ---------------------------------------------------------------- holding side

int CBlobTransferManager::QueueBlobSend(DWORD dwRequester, const CCOBJECTID* pId, DWORD dwPos,
                                        DWORD dwLen, int nFlag) {
  CCCACHABLEBLOB* blob = FindBlob(pId);
  if (blob == nullptr) return -1;
  // A repeat adds no record: if the send is already finished, nothing changes and 0 is returned.
  if (dwPos == kRepeat && dwLen == kRepeat) {
    auto it = std::find_if(m_send.begin(), m_send.end(),
                           [blob](const Record& r) { return sameData(r.blob, blob); });
    if (it != m_send.end()) m_send.splice(m_send.begin(), m_send, it);
    return 0;
  }
  // A peer's range is clamped to the blob and to what is held here.
  const std::uint64_t total = blob->GetTotalSize();
  if (dwPos >= total || dwLen == 0) return 0;
  // The sum is made in 64 bits because position plus length can exceed a DWORD. In a blob of 1000
  // bytes, position 900 and length 500 end at 1000. If only the first 950 are held, the request is
  // dropped whole, not shortened.
  const std::uint64_t end = std::min<std::uint64_t>(total, std::uint64_t{dwPos} + dwLen);
  const std::uint64_t heldFrom = blob->GetHeldOffset();
  const std::uint64_t heldTo = heldFrom + blob->GetHeldLength();
  if (dwPos < heldFrom || end > heldTo) return 0;
  Record r;
  r.blob = blob;
  r.participant = dwRequester;
  r.position = dwPos;
  r.end = static_cast<DWORD>(end);
  if (nFlag == 1) {
    m_send.push_front(r);
  } else {
    m_send.push_back(r);
  }
  return 0;
}

void CBlobTransferManager::Cancel(CCCACHABLEBLOB* pBlob) {
  if (pBlob == nullptr) return;
  // The host hears of it only while transfers are enabled, but the stored progress handle is
  // dropped either way.
  if (pBlob == m_pProgressBlob) {
    if (IsEnabled()) m_pHost->NotifyProgress(kProgressHidden);
    m_pProgressBlob = nullptr;
    m_progressSource = -1;
  }
  // Records go even while disabled: none may outlive its handle.
  auto of = [pBlob](const Record& r) { return r.blob == pBlob; };
  RemoveIf(m_send, of);
  RemoveIf(m_requests, of);
}

int CBlobTransferManager::OnTimer() {
  TransferState& s = state();
  if (s.enabled == 0) return 0;
  // If a message run by the host leads back here, the inner call must not touch the list the outer
  // run is walking. It does not count as a tick either.
  if (s.pumping) return -1;
  // With a poll period of 5, four calls only count and the fifth runs the pump. A pause does not
  // set the count back to 0.
  if (++m_ticks < m_pollPeriod) return 0;
  if (s.paused != 0) return 0;
  // Clears the flag on each way out, exceptions included; left set, it would make later calls
  // return -1.
  struct Running {
    explicit Running(bool& b) : flag(b) { flag = true; }
    ~Running() { flag = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    bool& flag;
  } running(s.pumping);
  m_ticks = 0;
  if (m_requestsPending != 0 || m_newRequests != 0) SendRequests();
  return SendPass();
}

int CBlobTransferManager::SendPass() {
  m_sentThisRun = 0;
  for (;;) {
    if (m_send.empty()) return 0;
    auto first = m_send.begin();
    // A record that was open before can reach the front unlocked, because OpenRecord may have
    // closed it in the meantime.
    if (first->locked == 0) {
      if (first->blob->LockData() == nullptr) return -1;
      OpenRecord(*first);
    }
    if (first->prepared == 0) {
      if (first->blob->PrepareData() == -1) return -1;
      first->prepared = 1;
    }
    // 1 means the front record is gone, so the loop takes the new front. Otherwise the record
    // stays and the next run continues from its position.
    if (SendChunks(first) == 1) continue;
    // The link is busy: get the next record's data ready meanwhile.
    if (m_send.size() > 1) {
      Record& second = *std::next(m_send.begin());
      if (second.prepared == 0) {
        if (second.blob->PrepareData() == -1) return -1;
        second.prepared = 1;
      }
    }
    return 0;
  }
}

int CBlobTransferManager::SendChunks(List::iterator it) {
  Record& r = *it;
  for (;;) {
    if (m_pHost->ClearToSend(r.participant, m_chunk, kDataPriority) == 0) return -1;
    const CCOBJECTID* id = r.blob->GetObjectId();
    const auto* data = static_cast<const BYTE*>(r.blob->GetBlob()->GetData());
    if (r.position >= r.end || id == nullptr || data == nullptr) {
      // Nothing left to send: the record goes.
      RemoveRecord(m_send, it);
      return 1;
    }
    // A range of 2500 bytes with chunks of 992 goes out as 992, 992 and 516.
    const DWORD len = std::min(m_chunk, r.end - r.position);
    if (m_pHost->ExecuteSendBlobDataMessage(*id, data + r.position, r.position, len, r.participant,
                                            kDataPriority) == 0) {
      fatal(__LINE__);
    }
    r.position += len;
    if (r.position >= r.end) {
      CloseRecord(r);
      r.prepared = 0;
      // Another participant's send of the same data may still be waiting.
      const bool release = !OtherSendOf(it);
      CCCACHABLEBLOB* blob = r.blob;
      m_send.erase(it);
      if (release) static_cast<void>(blob->ReleaseData());
      return 1;
    }
    // Only full chunks get here, since a shorter one ends its record above, so m_chunk is what was
    // just sent. At the limit the record keeps its position for the next run.
    m_sentThisRun += m_chunk;
    if (m_sentThisRun >= m_byteLimit) return -1;
  }
}
