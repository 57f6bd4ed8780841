// Blob data, the local transfer percentage, its reports and the wait
// windows; the object manager's side of the blob transfer manager.
#include "notebook/protocol/omblob.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "notebook/link/cnf.h"
#include "notebook/model/annot.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/cblob.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/fannotat.h"
#include "notebook/model/fblob.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/zpercent.h"
#include "notebook/protocol/zreqblob.h"
#include "notebook/protocol/zsndblob.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"
#include "platform/user/message.h"

namespace {

// What the program keeps once for the transfers' progress.
struct ProgressState {
  OmStatusBoxProc statusBox = nullptr;
  // Bytes that LocalTransferPercent adds to both the total and the held amount. The methods that
  // end a wait set it back to zero.
  DWORD transferTotal = 0;
  DWORD lastFileChunk = 0;
  // Starts at -1, which is no percentage, so the first value always differs and is drawn.
  std::int16_t lastRemoteShown = -1;
  std::int16_t lastDataShown = -1;
};

ProgressState& progress() { return kernel::TaskState<ProgressState>(); }

// With no entry installed the answer is 0. openBox then sees a null window and the wait methods go
// on without one.
LRESULT statusBox(HWND hwnd, UINT command, UINT item, LPARAM value) {
  OmStatusBoxProc entry = progress().statusBox;
  return entry != nullptr ? entry(hwnd, command, item, value) : 0;
}

// A missing string gives an empty text, and a longer one is cut at 255 characters.
std::string loadText(UINT id) {
  char buf[256] = {};
  if (LoadString(kernel::GetTaskInstance(), id, buf, sizeof buf) <= 0) return {};
  return buf;
}

std::string percentLine(int nPercent) {
  char buf[64] = {};
  std::snprintf(buf, sizeof buf, "Data transfer is %d%% complete.", nPercent);
  return buf;
}

void setLine(HWND box, UINT line, const std::string& text) {
  // The box gets a pointer into a string that may be a temporary, so the text is valid only during
  // this call.
  static_cast<void>(statusBox(box, kOmBoxSetLine, line, reinterpret_cast<LPARAM>(text.c_str())));
}

// A status window with its two lines (the order the tool library expects:
// create, line attributes, texts).
HWND openBox(HWND owner, UINT style, const std::string& caption, const std::string& line0, const std::string& line1) {
  const auto box = reinterpret_cast<HWND>(statusBox(owner, kOmBoxCreate, style, reinterpret_cast<LPARAM>(caption.c_str())));
  // The window member of the caller stays null then, so a later call tries to create the box
  // again.
  if (box == nullptr) return nullptr;
  for (UINT line : {0u, 1u}) static_cast<void>(statusBox(box, kOmBoxLineAttribute, line, kOmLineAttribute));
  setLine(box, 0, line0);
  setLine(box, 1, line1);
  return box;
}

// Callers store the result back into their window member, so an answer of 0 marks the window as
// closed.
HWND closeBox(HWND box) { return reinterpret_cast<HWND>(statusBox(box, kOmBoxClose, 0, 0)); }

struct SumScan {
  std::uint64_t total = 0;
  std::uint64_t held = 0;
};

void sumEntry(RWCollectable* item, void* data) {
  auto* assoc = dynamic_cast<RWCollectableAssociation*>(item);
  if (assoc == nullptr) return;
  RWCollectable* value = assoc->value();
  if (value == nullptr) {
    std::fprintf(stderr, "omblob: a blob dictionary entry without value is skipped\n");
    return;
  }
  // Exactly the pictures' handles: file pieces are counted with their
  // transfers.
  if (value->isA() != kCCCACHABLEBLOB) return;
  auto* blob = static_cast<CCCACHABLEBLOB*>(value);
  // An incomplete picture with source index -1 is left out. Its missing bytes would otherwise keep
  // the percentage below 100.
  if (!blob->IsComplete() && blob->GetSourceIndex() == -1) return;
  CCANNOTATION* owner = blob->GetOwner();
  // Removed annotations can live on after a replacement, but nobody waits for their pictures.
  if (owner == nullptr || owner->m_removed != 0) return;
  auto* sums = static_cast<SumScan*>(data);
  sums->total += blob->GetTotalSize();
  // Without a blob the full size still counts in the total, with nothing held.
  sums->held += blob->GetBlob() != nullptr ? blob->GetBlob()->GetHeldLength() : 0;
}

// An incoming file transfer counts with its size and what arrived.
void sumTransfer(RWCollectable* item, void* data) {
  auto* rec = dynamic_cast<CCFILEANNOTATION*>(item);
  // Files being sent are left out, as the percentage is about what this side still has to receive.
  if (rec == nullptr || (rec->GetFlags() & kFileXferSending) != 0) return;
  auto* sums = static_cast<SumScan*>(data);
  sums->total += rec->GetFileSize();
  sums->held += rec->GetReceivedBytes();
}

// The picture's progress: what its bands hold of what they total.
int pictureProgress(const CCANNOTATION* owner, const CCCACHABLEBLOB* blob) {
  if (const auto* g = dynamic_cast<const CCGRAPHICANNOTATION*>(owner)) {
    return OmPercentOf(g->GetHeldDataSize(), g->GetTotalDataSize());
  }
  return OmPercentOf(blob->GetHeldLength(), blob->GetTotalSize());
}

}  // namespace

OmStatusBoxProc& OmStatusBoxEntry() { return progress().statusBox; }
DWORD& OmTransferByteTotal() { return progress().transferTotal; }
DWORD& OmLastFileChunkLength() { return progress().lastFileChunk; }

// An empty total counts as complete, and a held amount above the total is cut to it. The division
// rounds down: 999 of 1000 gives 99, so 100 appears only when everything has arrived.
int OmPercentOf(std::uint64_t held, std::uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int>(std::min<std::uint64_t>(held, total) * 100 / total);
}

// Adds to the caller's sums instead of replacing them, so LocalTransferPercent can start from its
// own amounts. A null dictionary leaves them as they are.
void OmSumBlobBytes(std::uint64_t* pTotal, std::uint64_t* pHeld, RWHashDictionary* pDict, CObjectManager*) {
  if (pDict == nullptr) return;
  SumScan sums;
  pDict->apply(&sumEntry, &sums);
  *pTotal += sums.total;
  *pHeld += sums.held;
}

// ---------------------------------------------------------------- the transfer manager's host

class CObjectManager::BlobHost : public CBlobTransferHost {
 public:
  // Keeps only a reference, so the object manager must outlive this host.
  explicit BlobHost(CObjectManager& om) : m_om(om) {}
  RWHashDictionary* GetIdDictionary(int nWhich) override { return m_om.GetIdDictionary(nWhich); }
  DWORD ParticipantIdAt(int nIndex) override {
    CCPARTICIPANT* p = m_om.ParticipantAt(nIndex);
    // An index that names nobody gives 0xFFFFFFFF, so the transfer manager gets a value instead of
    // a null participant.
    return p != nullptr ? p->GetId() : 0xFFFFFFFF;
  }
  int LocalParticipantIndex() override { return m_om.LocalParticipantIndex(); }
  int ExecuteRequestBlobDataMessage(const CCOBJECTID& id, DWORD dwPos, DWORD dwLen, DWORD dwDest,
                                    WORD wPriority) override {
    CCOMMESSAGE* msg = new CCREQUESTBLOBDATAMESSAGE(&m_om, &id, dwPos, dwLen);
    return Run(msg, dwDest, wPriority);
  }
  int ExecuteSendBlobDataMessage(const CCOBJECTID& id, const void* pData, DWORD dwPos, DWORD dwLen, DWORD dwDest,
                                 WORD wPriority) override {
    CCOMMESSAGE* msg = new CCSENDBLOBDATAMESSAGE(&m_om, &id, pData, dwPos, dwLen);
    return Run(msg, dwDest, wPriority);
  }
  WORD ClearToSend(DWORD dwDest, DWORD dwLength, WORD wPriority) override {
    return CnfClearToSend(dwDest, dwLength, wPriority);
  }
  WORD OptimalSend() override { return CnfOptimalSend(); }
  void NotifyProgress(LPARAM l) override {
    static_cast<void>(SendMessage(m_om.GetNotifyWindow(), OM_NOTIFY, kOmCodePictureProgress, l));
  }

 private:
  // Priority and destination have to be set before the execution, which is what acts on them.
  static int Run(CCOMMESSAGE* msg, DWORD dwDest, WORD wPriority) {
    msg->SetPriority(wPriority);
    msg->SetDestination(dwDest);
    return OmExecuteMessage(&msg);
  }
  CObjectManager& m_om;
};

// The transfer manager works with a plain pointer to the host, so the host is made first.
void CObjectManager::MakeBlobTransferManager() {
  m_blobHost = std::make_unique<BlobHost>(*this);
  m_blobTransfers = std::make_unique<CBlobTransferManager>(m_blobHost.get(), 1, 0xFFFFFFFF);
}

// Closes both windows without telling the notify window or reporting the operation as done, unlike
// CloseDataWait and EndRemoteWait.
void CObjectManager::CloseWaitWindows() {
  if (m_dataWait != nullptr) m_dataWait = closeBox(m_dataWait);
  if (m_remoteWait != nullptr) m_remoteWait = closeBox(m_remoteWait);
}

void CObjectManager::DropBlobTransferManager() {
  // The transfer manager goes first because it still points to the host.
  m_blobTransfers.reset();
  m_blobHost.reset();
}

// ---------------------------------------------------------------- stored data

int CObjectManager::OnBlobDataStored(CCCACHABLEBLOB* pBlob) {
  MarkModified(FALSE);
  // TRUE limits the report to steps of five percent, so that not every stored piece sends a
  // message. It comes before the held request is run, which happens on each way out.
  static_cast<void>(ReportLocalProgress(TRUE));
  CCANNOTATION* owner = pBlob->GetOwner();
  CCPAGE* page = owner != nullptr ? owner->GetPage() : nullptr;
  if (page == nullptr) {
    std::fprintf(stderr, "omblob: stored picture data without %s is not shown\n",
                 owner == nullptr ? "owner annotation" : "page");
    return RunHeldRequest();
  }
  // Only a picture on the current public page moves the picture progress. For other pages just the
  // completed annotation is announced.
  const bool shown = page == CurrentPublicPage();
  if (shown) {
    // More bands or pieces are still to come: show how far the picture is, tell the transfer
    // manager which one is shown, and leave the annotation notice for later.
    if (!owner->HasAllBlobData()) {
      NotifyValue(kOmCodePictureProgress, pictureProgress(owner, pBlob));
      if (m_blobTransfers != nullptr) m_blobTransfers->SetProgress(pBlob->GetSourceIndex(), pBlob);
      return RunHeldRequest();
    }
    NotifyValue(kOmCodePictureProgress, 100);
  }
  if (owner->HasAllBlobData()) {
    static_cast<void>(OmSendNotify(kOmNotifyAnnotation, new OmNotifyRecord{page, owner, 0}));
  }
  if (shown) {
    // The display is hidden only after the annotation notice, and the transfer manager then
    // forgets the picture it was given for progress.
    NotifyValue(kOmCodePictureProgress, kOmProgressHidden);
    if (m_blobTransfers != nullptr) m_blobTransfers->SetProgress(-1, nullptr);
  }
  return RunHeldRequest();
}

void CObjectManager::NotifyValue(WPARAM wCode, LPARAM lValue) {
  static_cast<void>(SendMessage(m_notify, OM_NOTIFY, wCode, lValue));
}

// ---------------------------------------------------------------- percentages

int CObjectManager::LocalTransferPercent() {
  std::uint64_t total = progress().transferTotal;
  // The kept transfer bytes count as already held. With 1000 of them and pictures holding 200 of
  // 1000 bytes, the sums are 1200 of 2000, which gives 60 percent.
  std::uint64_t held = total;
  OmSumBlobBytes(&total, &held, GetIdDictionary(0), this);
  // File transfers count only during a wait that asked for them; ending the wait clears the flag.
  if (m_includeTransfers != 0) {
    SumScan sums;
    m_transfers->apply(&sumTransfer, &sums);
    total += sums.total;
    held += sums.held;
  }
  return OmPercentOf(held, total);
}

int CObjectManager::ReportLocalProgress(BOOL bOnlyOnStep) {
  // Tracking is switched on when a wait window is requested and off once 100 is reached, so stored
  // data outside a wait costs no reports.
  if (m_progressTracking == 0) return 1;
  const int last = m_local->GetPercentComplete();
  const int p = LocalTransferPercent();
  // A last value of -1 makes the first step 5.
  const int step = last / 5 * 5 + 5;
  // After a last report of 12 the next step is 15: 14 stays silent and 17 is reported. FALSE
  // reports at once, whatever the step.
  if (!bOnlyOnStep || p >= step) {
    static_cast<void>(m_local->SetPercentComplete(static_cast<std::int16_t>(p)));
    if (m_conferenceEstablished != 0) {
      CCOMMESSAGE* report = new CCPERCENTCOMPLETEMESSAGE(this, p);
      static_cast<void>(OmExecuteMessage(&report));
    }
  }
  // The windows follow the slowest participant, not the local value, and are brought up to date
  // even when no report was sent.
  const int lowest = LowestPercentComplete();
  ShowRemoteWaitProgress(lowest);
  ShowDataWaitProgress(lowest);
  if (p == 100) m_progressTracking = 0;
  return 1;
}

// Participants who are not present are skipped so that they cannot hold the wait back. With nobody
// present the result is 100.
int CObjectManager::LowestPercentComplete() const {
  int lowest = 100;
  for (const CCPARTICIPANT* p : m_participants) {
    if (p->IsPresent()) lowest = std::min<int>(lowest, p->GetPercentComplete());
  }
  return lowest;
}

// ---------------------------------------------------------------- wait windows

void CObjectManager::ShowRemoteWaitProgress(int nPercent) {
  ProgressState& s = progress();
  // The same percentage is not drawn twice. The last value is outside the window, so opening a new
  // one has to reset it.
  if (m_remoteWait == nullptr || nPercent == s.lastRemoteShown) return;
  s.lastRemoteShown = static_cast<std::int16_t>(nPercent);
  // At 100 the data is there and only the other side's action is awaited, so the text changes
  // instead of showing a full percentage.
  if (nPercent == 100) {
    setLine(m_remoteWait, 0, "Waiting for remote user action");
    setLine(m_remoteWait, 1, "to complete.");
  } else {
    setLine(m_remoteWait, 0, "Remote user is waiting");
    setLine(m_remoteWait, 1, percentLine(nPercent));
  }
}

void CObjectManager::ShowDataWaitProgress(int nPercent) {
  ProgressState& s = progress();
  if (m_dataWait == nullptr || nPercent == s.lastDataShown) return;
  s.lastDataShown = static_cast<std::int16_t>(nPercent);
  static_cast<void>(statusBox(m_dataWait, kOmBoxShow, kOmShowWaiting, 0));
  // The first line goes back to the stored caption, since an OLE wait may have put its own text
  // there.
  setLine(m_dataWait, 0, m_dataWaitCaption);
  setLine(m_dataWait, 1, percentLine(nPercent));
}

void CObjectManager::OpenRemoteWaitWindow() {
  if (m_remoteWait == nullptr) {
    m_remoteWait = openBox(m_notify, kOmWaitStyle, loadText(kIdsCaptionDefault), "Remote user action requires",
                           "synchronization");
    // Forgets the value shown in an earlier window; without this an equal first percentage would
    // not be drawn.
    progress().lastRemoteShown = -1;
  }
  // Switched on even if the window was already open, because an earlier wait may have reached 100
  // and stopped the tracking.
  m_progressTracking = 1;
}

void CObjectManager::OpenOleWaitWindow(UINT idCaption) {
  const std::string caption = idCaption != 0 ? loadText(idCaption) : std::string();
  // An open window is reused with new lines, but its stored caption stays. A caption id of 0 gives
  // a new window an empty caption.
  if (m_dataWait == nullptr) {
    m_dataWaitCaption = caption;
    m_dataWait = openBox(m_notify, kOmWaitStyle, caption, "Waiting for OLE action", "to complete.");
    progress().lastDataShown = -1;
  } else {
    setLine(m_dataWait, 0, "Waiting for OLE action");
    setLine(m_dataWait, 1, "to complete.");
  }
  NotifyValue(kOmCodeDataWaitWindow, reinterpret_cast<LPARAM>(m_dataWait));
}

void CObjectManager::ShowRemoteOleWait() {
  // Only a new window is announced to the notify window. One that is already open changes its
  // display and its lines.
  if (m_dataWait == nullptr) {
    m_dataWaitCaption = loadText(kIdsCaptionDefault);
    m_dataWait = openBox(m_notify, kOmWaitStyle, m_dataWaitCaption, "Waiting for remote OLE action", "to complete.");
    progress().lastDataShown = -1;
    NotifyValue(kOmCodeDataWaitWindow, reinterpret_cast<LPARAM>(m_dataWait));
    return;
  }
  static_cast<void>(statusBox(m_dataWait, kOmBoxShow, kOmShowProgress, 0));
  setLine(m_dataWait, 0, "Waiting for remote OLE action");
  setLine(m_dataWait, 1, "to complete.");
}

void CObjectManager::ShowDataWait(UINT idCaption, int nPercent) {
  // The caption id matters only for a new window. An open one is switched back to waiting and
  // keeps the caption it was opened with.
  if (m_dataWait == nullptr) {
    m_dataWaitCaption = loadText(idCaption);
    m_dataWait = openBox(m_notify, kOmDataWaitStyle, m_dataWaitCaption, m_dataWaitCaption, percentLine(nPercent));
  } else {
    static_cast<void>(statusBox(m_dataWait, kOmBoxShow, kOmShowWaiting, 0));
    setLine(m_dataWait, 0, m_dataWaitCaption);
    setLine(m_dataWait, 1, percentLine(nPercent));
  }
  // The percentage has just been drawn, so ShowDataWaitProgress does nothing until the value
  // changes.
  progress().lastDataShown = static_cast<std::int16_t>(nPercent);
  m_progressTracking = 1;
  NotifyValue(kOmCodeDataWaitWindow, reinterpret_cast<LPARAM>(m_dataWait));
}

void CObjectManager::CloseDataWait() {
  // Without an open window nothing is reset and no end is reported, so a second call has no
  // effect.
  if (m_dataWait == nullptr) return;
  m_includeTransfers = 0;
  progress().transferTotal = 0;
  m_dataWait = closeBox(m_dataWait);
  // The window member was cleared by the closing, so the notify window learns that the handle is
  // gone.
  NotifyValue(kOmCodeDataWaitWindow, reinterpret_cast<LPARAM>(m_dataWait));
  NotifyOperationDone();
}

// ---------------------------------------------------------------- ending and cancelling waits

void CObjectManager::SetHeldRequest(CCOMMESSAGE* pMsg) { m_heldRequest.reset(pMsg); }

// Takes over the message and deletes one that was held here before.
void CObjectManager::HoldForOle(CCOMMESSAGE* pMsg) { m_oleHeld.reset(pMsg); }

int CObjectManager::RunHeldRequest() {
  // With nothing held the answer is 1, the same as success, so OnBlobDataStored can return it
  // directly.
  if (m_heldRequest == nullptr) return 1;
  // The execution owns the message while it runs; what it leaves waiting
  // is held again.
  CCOMMESSAGE* msg = m_heldRequest.release();
  const int r = OmExecuteMessage(&msg);
  KeepHeld(msg, m_heldRequest);
  return r;
}

void CObjectManager::ResumeHeldMessage() {
  if (m_oleHeld == nullptr) return;
  CCOMMESSAGE* msg = m_oleHeld.release();
  // The queued mark is taken off before the message is executed anew.
  msg->ClearQueued();
  static_cast<void>(OmExecuteMessage(&msg));
  // The execution may have moved the message to the other hold, which owns it now. Keeping it here
  // as well would give it two owners.
  if (msg != nullptr && msg == m_heldRequest.get()) return;
  KeepHeld(msg, m_oleHeld);
}

// Unlike CloseDataWait this runs to the end even without a window, since a held request can exist
// without one.
void CObjectManager::CancelDataWait() {
  m_includeTransfers = 0;
  progress().transferTotal = 0;
  if (m_dataWait != nullptr) m_dataWait = closeBox(m_dataWait);
  NotifyValue(kOmCodeDataWaitWindow, reinterpret_cast<LPARAM>(m_dataWait));
  // The move empties the hold before StopWaiting is called, so RunHeldRequest finds nothing if it
  // is reached from there. The message is deleted when this block ends, before the operation is
  // reported as done.
  if (std::unique_ptr<CCOMMESSAGE> held = std::move(m_heldRequest)) {
    if (auto* request = dynamic_cast<CCREQUESTPERCENTAGESMESSAGE*>(held.get())) {
      static_cast<void>(request->StopWaiting());
    }
  }
  NotifyOperationDone();
}

void CObjectManager::EndRemoteWait() {
  m_includeTransfers = 0;
  progress().transferTotal = 0;
  // The counters above are reset in any case, but the end is reported only if there was a window
  // to close.
  if (m_remoteWait == nullptr) return;
  m_remoteWait = closeBox(m_remoteWait);
  NotifyOperationDone();
}

// An open remote wait window counts as a merge too, even when neither state has one pending.
BOOL CObjectManager::IsMergeInProgress() const {
  return m_state1->IsMergePending(1) || m_state2->IsMergePending(1) || m_remoteWait != nullptr ? TRUE : FALSE;
}

// Decides who owns a message after its execution. The test for other owners must come before the
// deletion, or a message still held elsewhere would be freed under its owner. A free slot takes
// the message, a filled one keeps its own.
void CObjectManager::KeepHeld(CCOMMESSAGE* pMsg, std::unique_ptr<CCOMMESSAGE>& slot) {
  // Gone, or owned by a waiting place or the other hold.
  if (pMsg == nullptr || IsWaiting(pMsg) || pMsg == m_heldRequest.get() || pMsg == m_oleHeld.get()) return;
  // The slot took another message meanwhile: this one has nobody to run it.
  if (slot != nullptr) {
    delete pMsg;
    return;
  }
  slot.reset(pMsg);
}

bool CObjectManager::IsWaiting(const CCOMMESSAGE* pMsg) const {
  // Compares pointers, not contents, so an equal message in the deferred list does not count as
  // this one.
  return IsInOtherPlace(pMsg) || std::find(m_deferred.begin(), m_deferred.end(), pMsg) != m_deferred.end();
}
