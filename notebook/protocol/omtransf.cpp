// File transfers: the records of the files sent and received, their offers,
// acceptance, progress, storing and cancelling (the object manager's part;
// the pieces' bytes move through the blob transfer manager).
#include "notebook/protocol/omtransf.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "notebook/base/vxutil.h"
#include "notebook/link/cnf.h"
#include "notebook/link/distlist.h"
#include "notebook/model/fannotat.h"
#include "notebook/model/fblob.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/zxfrcncl.h"
#include "notebook/protocol/zxfrfile.h"
#include "notebook/protocol/zxfrupdt.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "platform/kit/rwcoll.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"

namespace {

// The receiver's progress throttle: what the step was computed for, the
// step (chunks per hundredth of the file) and the countdown to the next
// report.
struct ThrottleState {
  DWORD fileSize = 0;
  DWORD chunkLength = 0;
  std::int16_t step = 0;
  std::int16_t countdown = 0;
};

ThrottleState& throttle() { return kernel::TaskState<ThrottleState>(); }

// Whether a report is due now. A chunk length of 0 counts as 1, and the
// step stays within its 16 bits.
bool throttleDue(DWORD fileSize, BOOL bComplete) {
  ThrottleState& t = throttle();
  const DWORD chunk = OmLastFileChunkLength();
  if (fileSize != t.fileSize || chunk != t.chunkLength) {
    t.fileSize = fileSize;
    t.chunkLength = chunk;
    // A file of 1,000,000 bytes in chunks of 1,000 gives 1,000,000 / 100 / 1,000 = 10. The
    // countdown of 0 makes the first call due at once; then nine calls are held back and the tenth
    // is due. With 50,000 bytes in the same chunks the step is 0, so each call is due.
    const DWORD step = fileSize / 100 / std::max<DWORD>(chunk, 1);
    t.step = static_cast<std::int16_t>(std::min<DWORD>(step, 0x7FFF));
    t.countdown = 0;
  }
  --t.countdown;
  // A complete piece is due regardless of the countdown, because OnFileDataArrived stores data
  // only behind this gate.
  if (bComplete == 0 && t.countdown > 0) return false;
  t.countdown = t.step;
  return true;
}

CCFILEANNOTATION* recordAt(const RWDlistCollectables& list, std::size_t i) {
  return i < list.entries() ? static_cast<CCFILEANNOTATION*>(list.at(i)) : nullptr;
}

// Whether a piece's ids are free in the dictionary: a peer's piece never
// takes the place or the data of another blob.
bool idsFree(CCFILEBLOB& blob, const RWHashDictionary* pDict) {
  if (pDict == nullptr) return true;
  if (blob.GetObjectId() == nullptr || pDict->findValue(blob.GetObjectId()) != nullptr) return false;
  return blob.GetBlob() == nullptr || blob.GetBlob()->GetId() == nullptr ||
         pDict->findValue(blob.GetBlob()->GetId()) == nullptr;
}

bool blobIdsFree(CCFILEANNOTATION& rec, const RWHashDictionary* pDict) {
  for (CCFILEBLOB* b = rec.GetFirstBlob(); b != nullptr; b = rec.GetNextBlob()) {
    if (!idsFree(*b, pDict)) return false;
  }
  return true;
}

void deleteFile(const RWCString& path) {
  const std::optional<std::string> host = kernel::ResolvePath(std::string_view(path));
  if (host && std::remove(host->c_str()) != 0) std::perror("omtransf: the partial file stays");
}

}  // namespace

std::optional<std::string> OmTransferTargetIn(std::string_view folder, const CCFILEANNOTATION& record) {
  return kernel::FileInFolder(folder, std::string_view(record.GetPath()));
}

// ---------------------------------------------------------------- the list

CCFILEANNOTATION* CObjectManager::FirstTransfer() {
  m_transferCursor = 0;
  return recordAt(*m_transfers, 0);
}

CCFILEANNOTATION* CObjectManager::NextTransfer() {
  if (m_transferCursor >= m_transfers->entries()) return nullptr;
  // With two records FirstTransfer gives entry 0, the next call entry 1, then NULL, and the cursor
  // stops at 2. Adding or removing a record sets the cursor to 0, so a walk that does either must
  // begin again with FirstTransfer.
  return recordAt(*m_transfers, ++m_transferCursor);
}

std::size_t CObjectManager::TransferCount() const { return m_transfers->entries(); }

CCFILEANNOTATION* CObjectManager::FindTransfer(const CCOBJECTID* pId) const {
  if (pId == nullptr) return nullptr;
  return dynamic_cast<CCFILEANNOTATION*>(m_transferDict->findValue(pId));
}

bool CObjectManager::IsListedTransfer(const CCFILEANNOTATION* p) const {
  // Compares addresses only and does not read the record, so it can be asked about a pointer whose
  // record may already be deleted.
  return p != nullptr && m_transfers->indexOfReference(p) != RW_NPOS;
}

// Deletes the records that RemoveTransferRecord set aside. It belongs at the start of an
// operation, when no caller is still working inside one of them.
void CObjectManager::DropRetiredTransfers() { m_retiredTransfers.clear(); }

void CObjectManager::NotifyTransferStatus() {
  CCFILEANNOTATION* shown = nullptr;
  // The first accepted record is shown; without one, the first listed record if it is being sent.
  // Otherwise the window gets NULL, which also happens when the list is empty.
  for (RWCollectable* p : *m_transfers) {
    auto* rec = static_cast<CCFILEANNOTATION*>(p);
    if ((rec->GetFlags() & kFileXferAccepted) != 0) {
      shown = rec;
      break;
    }
  }
  if (shown == nullptr) {
    CCFILEANNOTATION* first = recordAt(*m_transfers, 0);
    if (first != nullptr && (first->GetFlags() & kFileXferSending) != 0) shown = first;
  }
  static_cast<void>(SendMessage(m_notify, OM_NOTIFY, kOmCodeTransferProgress, reinterpret_cast<LPARAM>(shown)));
}

void CObjectManager::StartNextAcceptedTransfer() {
  // The loop stops at the first accepted record that is not cancelled, so accepted files are
  // requested one at a time in list order. RemoveTransferRecord calls this again when a received
  // one goes.
  for (RWCollectable* p : *m_transfers) {
    auto* rec = static_cast<CCFILEANNOTATION*>(p);
    if ((rec->GetFlags() & kFileXferAccepted) == 0 || (rec->GetFlags() & kFileXferCancelled) != 0) continue;
    // A sender who left sends nothing more.
    CCPARTICIPANT* sender = ParticipantAt(rec->GetSenderIndex());
    if (sender != nullptr && sender->IsPresent()) rec->RequestMissingBlobs();
    break;
  }
  if (CCPAGE* page = CurrentPublicPage()) static_cast<void>(page->RequestMissingBlobs());
}

// ---------------------------------------------------------------- sending

int CObjectManager::SendFiles(const std::vector<std::string>& paths, DWORD dwDest) {
  DropRetiredTransfers();
  if (dwDest == kOmNoDestination) return -1;
  // From here each way out needs its own kOmCodeEnable, or the main window stays disabled by one
  // level.
  NotifyValue(kOmCodeDisable, 1);
  auto list = std::make_unique<RWSlistCollectables>();
  for (const std::string& path : paths) {
    CCFILEANNOTATION* rec = MakeOutgoingTransfer(path.c_str(), dwDest);
    if (rec == nullptr) {
      // The batch is abandoned: the records already made would be offered
      // to nobody, so they go too.
      const std::vector<RWCollectable*> made(list->begin(), list->end());
      list->clear();
      // The pointers were copied because the list is emptied first. -1 skips the count of
      // recipients, and FALSE keeps the user's source file on disk.
      for (RWCollectable* p : made) static_cast<void>(RemoveTransferRecord(static_cast<CCFILEANNOTATION*>(p), -1, FALSE));
      NotifyValue(kOmCodeEnable, 1);
      return -1;
    }
    list->append(rec);
  }
  CCOMMESSAGE* msg = new CCFILETRANSFERMESSAGE(this, list.release(), dwDest);
  if (OmExecuteMessage(&msg) == -1) {
    NotifyValue(kOmCodeEnable, 1);
    return -1;
  }
  NotifyTransferStatus();
  NotifyValue(kOmCodeEnable, 1);
  return 0;
}

CCFILEANNOTATION* CObjectManager::MakeOutgoingTransfer(const char* pszPath, DWORD dwDest) {
  // A file that cannot be read is no transfer (an empty one reads nothing
  // more to tell).
  const std::optional<std::string> host = kernel::ResolvePath(std::string_view(pszPath != nullptr ? pszPath : ""));
  if (!host || std::ifstream(*host, std::ios::binary).fail()) return nullptr;
  auto rec = std::make_unique<CCFILEANNOTATION>(0, pszPath, static_cast<BYTE>(m_localIndex), dwDest);
  rec->SetOwner(static_cast<WORD>(m_localIndex));
  // Until the ids are registered, a failure only has to let the unique_ptr delete the record.
  // After that UnregisterIds must come first, or the dictionaries would keep pointers to a deleted
  // record.
  if (AddTransferRecipients(rec.get(), dwDest) != 0) return nullptr;
  RWHashDictionary* ids = GetIdDictionary(2);
  rec->SetObjectId(new CCOBJECTID(ids));
  rec->RegisterIds(m_transferDict.get(), ids);
  if (rec->AddFirstBlob(ids) != 0) {
    rec->UnregisterIds(m_transferDict.get(), ids);
    return nullptr;
  }
  rec->SetFlags(static_cast<WORD>(rec->GetFlags() | kFileXferSending));
  m_transfers->append(rec.get());
  m_transferCursor = 0;
  return rec.release();
}

int CObjectManager::AddTransferRecipients(CCFILEANNOTATION* p, DWORD dwDest) {
  const DWORD count = CnfDistributionParticipantCount(dwDest);
  p->SetRecipientsLeft(static_cast<WORD>(std::min<DWORD>(count, 0xFFFF)));
  DWORD member = 0;
  for (BOOL more = CnfDistributionSearch(dwDest, &member, TRUE); more; more = CnfDistributionSearch(dwDest, &member, FALSE)) {
    CCPARTICIPANT* who = FindParticipantById(member);
    if (who == nullptr) return -1;
    static_cast<void>(p->AddRecipient(ParticipantIndex(who), 0));
  }
  return 0;
}

// ---------------------------------------------------------------- receiving

void CObjectManager::ReceiveTransferOffer(RWSlistCollectables* pRecords, int nSender) {
  DropRetiredTransfers();
  CCPARTICIPANT* sender = ParticipantAt(nSender);
  const bool fromPeer = sender != nullptr && sender->IsPresent() && sender != m_local;
  auto receipt = std::make_unique<OmTransferReceipt>();
  RWHashDictionary* ids = GetIdDictionary(2);
  for (RWCollectable* item : *pRecords) {
    // Each record is owned here from now on: a refused one is deleted at the continue. pRecords is
    // not emptied, so its entries must not be used after the call.
    std::unique_ptr<CCFILEANNOTATION> rec(static_cast<CCFILEANNOTATION*>(item));
    const CCOBJECTID* id = rec->GetObjectId();
    // A record that fits is registered before the next is looked at, so an id repeated within one
    // batch is refused the second time.
    if (!fromPeer || id == nullptr || FindTransfer(id) != nullptr || rec->GetSenderIndex() != nSender ||
        !blobIdsFree(*rec, ids)) {
      std::fprintf(stderr, "omtransf: an offered file that does not fit is refused\n");
      continue;
    }
    rec->SetFlags(0);
    rec->SetOwner(static_cast<WORD>(nSender));
    // The sender's path is never written to: only its plain file name is
    // proposed, inside the folder the user picks.
    std::string name = kernel::PlainFileName(std::string_view(rec->GetPath()));
    rec->SetPath(RWCString(name.empty() ? kOmUnnamedTransfer : name.c_str()));
    rec->SetBlobSource(static_cast<std::int16_t>(nSender));
    rec->RegisterIds(m_transferDict.get(), ids);
    m_transfers->append(rec.get());
    // The receipt carries ids instead of pointers, since a record may be gone by the time the
    // posted notice is handled.
    receipt->ids.push_back(*id);
    static_cast<void>(rec.release());
  }
  m_transferCursor = 0;
  if (receipt->ids.empty()) return;
  // Ownership passes to the window only when the post succeeds; otherwise the receipt is freed
  // here and the records stay listed.
  if (PostMessage(m_notify, OM_NOTIFY, kOmCodeTransferReceipt, reinterpret_cast<LPARAM>(receipt.get()))) {
    static_cast<void>(receipt.release());
  }
}

int CObjectManager::AddReceivedFileBlob(CCFILEANNOTATION* p, CCFILEBLOB* pBlob) {
  RWHashDictionary* ids = GetIdDictionary(2);
  if (!idsFree(*pBlob, ids)) return -1;
  pBlob->SetSourceIndex(p->GetSenderIndex());
  return p->AddFileBlob(pBlob, ids);
}

int CObjectManager::AcceptTransfer(CCFILEANNOTATION* p) {
  DropRetiredTransfers();
  if (!IsListedTransfer(p)) return -1;
  constexpr WORD notHere = kFileXferCancelled | kFileXferSending | kFileXferAccepted;
  // Only a fresh offer can be accepted, and not by a PC alone in the conference. Refusals give -1;
  // a target that cannot be created gives -2 with the old flags back, so the offer can be accepted
  // again.
  if ((p->GetFlags() & notHere) != 0 || PresentParticipantCount() == 1) return -1;
  CCPARTICIPANT* sender = ParticipantAt(p->GetSenderIndex());
  if (sender == nullptr || !sender->IsPresent() || sender == m_local) return -1;
  const WORD before = p->GetFlags();
  // The target is prepared only for a record accepted here.
  p->SetFlags(static_cast<WORD>(before | kFileXferAccepted | kFileXferReceiving));
  if (p->CreateTargetFile() != 0) {
    p->SetFlags(before);
    return -2;
  }
  p->SetBlobOwner();
  static_cast<void>(p->AddRecipient(m_localIndex, 0));
  // This may request another file: an earlier accepted record in the list comes first, and this
  // one waits until that one goes.
  StartNextAcceptedTransfer();
  // An empty file is complete at once; its record goes (the empty file stays).
  if (p->GetFileSize() == 0) static_cast<void>(OnFileDataArrived(p, TRUE));
  return 0;
}

int CObjectManager::OnFileBlobData(CCFILEBLOB* pBlob) {
  static_cast<void>(ReportLocalProgress(TRUE));
  CCFILEANNOTATION* rec = pBlob->GetTransfer();
  if (!IsListedTransfer(rec)) return 1;
  return OnFileDataArrived(rec, pBlob->IsComplete());
}

int CObjectManager::OnFileDataArrived(CCFILEANNOTATION* p, BOOL bComplete) {
  if (p == nullptr || !IsListedTransfer(p) || (p->GetFlags() & kFileXferCancelled) != 0) return 0;
  if (!throttleDue(p->GetFileSize(), bComplete)) return 1;
  const int percent = p->GetReceivedPercent();
  static_cast<void>(p->SetRecipientPercent(m_localIndex, percent));
  NotifyTransferStatus();
  if (p->IsProgressStep(m_localIndex)) {
    CCOMMESSAGE* report = new CCUPDATEFILETRANSFERMESSAGE(this, p->GetObjectId(), percent);
    static_cast<void>(OmExecuteMessage(&report));
    ShowRemoteWaitProgress(LowestPercentComplete());
  }
  if (bComplete != 0 && StoreReceivedFile(p) == -1) {
    // A record that stopped itself (a bad piece) is retired already, and
    // the others were told.
    static_cast<void>(AppMessageBox(kIdsCannotSaveFile, kAppDefaultCaption, MB_ICONEXCLAMATION,
                                    p->GetPath().data()));
    if (IsListedTransfer(p)) static_cast<void>(CancelTransfer(p, -1));
    return 0;
  }
  return RunHeldRequest();
}

int CObjectManager::StoreReceivedFile(CCFILEANNOTATION* p) {
  if (p->GetFileSize() == 0) {
    static_cast<void>(RemoveTransferRecord(p, -1, FALSE));
    return 0;
  }
  int written = 0;
  {
    // A bad piece stops the transfer inside the write (AbortTransfer): the
    // record is retired, not deleted under the caller.
    Retiring retiring(*this);
    written = p->WriteReceivedBlobs();
  }
  if (written != 0) return -1;
  // Each complete piece comes through here, but the record goes only when the stored bytes reach
  // the file size: with 3,000 of 5,000 bytes stored it stays. FALSE keeps the finished file.
  if (p->GetBytesStored() >= p->GetFileSize()) static_cast<void>(RemoveTransferRecord(p, -1, FALSE));
  return 0;
}

// ---------------------------------------------------------------- cancelling

int CObjectManager::CancelTransfer(CCFILEANNOTATION* p, int nIndex) {
  if (p == nullptr) return 0;
  p->SetFlags(static_cast<WORD>(p->GetFlags() | kFileXferCancelled));
  constexpr WORD running = kFileXferSending | kFileXferReceiving;
  // An offer never accepted stays listed as finished.
  if (nIndex != -1 && (p->GetFlags() & running) == 0) return 1;
  // -1 means the transfer ends on this PC's account, so the others are told; any other index names
  // one participant, and nothing is sent.
  if (nIndex == -1 && m_conferenceEstablished != 0) {
    CCOMMESSAGE* msg = new CCCANCELFILETRANSFERMESSAGE(this, p->GetObjectId());
    static_cast<void>(OmExecuteMessage(&msg));
  }
  // Only an accepted record has its file deleted, which is the partial target. AcceptTransfer
  // refuses records being sent, so the sender's source file is kept.
  return RemoveTransferRecord(p, nIndex, (p->GetFlags() & kFileXferAccepted) != 0 ? TRUE : FALSE);
}

int CObjectManager::RemoveTransferRecord(CCFILEANNOTATION* p, int nIndex, BOOL bDeleteFile) {
  if (p == nullptr) return 0;
  const bool outgoing = (p->GetFlags() & kFileXferSending) != 0;
  // One recipient leaving ends an outgoing transfer only when it was the last: 3 left become 2 and
  // the record stays with answer 1, while 1 becomes 0 and falls through to the removal.
  if (nIndex != -1 && outgoing) {
    static_cast<void>(p->RemoveRecipient(nIndex));
    if (p->GetRecipientsLeft() > 0) p->SetRecipientsLeft(static_cast<WORD>(p->GetRecipientsLeft() - 1));
    if (p->GetRecipientsLeft() > 0) return 1;
  }
  const std::size_t pos = m_transfers->indexOfReference(p);
  // An unlisted record is either already removed and held in m_retiredTransfers, which will delete
  // it, or held there by nobody and deleted here.
  if (pos == RW_NPOS) {
    const bool retired = std::any_of(m_retiredTransfers.begin(), m_retiredTransfers.end(),
                                     [p](const auto& r) { return r.get() == p; });
    if (!retired) delete p;
    return 0;
  }
  // The record leaves the list before the status notice, so the window is not shown one about to
  // go. Its ids leave the dictionaries and its path is used before the delete.
  static_cast<void>(m_transfers->removeAt(pos));
  m_transferCursor = 0;
  NotifyTransferStatus();
  p->UnregisterIds(m_transferDict.get(), GetIdDictionary(2));
  if (m_includeTransfers != 0) {
    // The sum is formed in 64 bits and stops at 0xFFFFFFFF: 4,294,967,000 plus 1,000 gives
    // 4,294,967,295 instead of wrapping to a small total.
    OmTransferByteTotal() = static_cast<DWORD>(
        std::min<std::uint64_t>(std::uint64_t{OmTransferByteTotal()} + p->GetFileSize(), 0xFFFFFFFFu));
  }
  if (bDeleteFile != 0) deleteFile(p->GetPath());
  if (m_retiringTransfers) {
    // Its caller is still inside the record: it goes at the next operation.
    m_retiredTransfers.emplace_back(p);
  } else {
    delete p;
  }
  // The outgoing flag was read at the top because p may be deleted by now. A received file that
  // goes makes room for the next accepted one.
  if (!outgoing) StartNextAcceptedTransfer();
  return 0;
}

void CObjectManager::AbortTransfer(CCFILEANNOTATION* p) {
  if (!IsListedTransfer(p)) return;
  // The call can come from within the record's own write, so the guard makes RemoveTransferRecord
  // retire p instead of deleting it. A second call finds p unlisted and does nothing.
  Retiring retiring(*this);
  static_cast<void>(CancelTransfer(p, -1));
}

void CObjectManager::CancelOpenTransfers() {
  // The walk uses a copy because CancelTransfer removes entries from m_transfers.
  const std::vector<RWCollectable*> open(m_transfers->begin(), m_transfers->end());
  constexpr WORD running = kFileXferSending | kFileXferReceiving;
  for (RWCollectable* item : open) {
    auto* rec = static_cast<CCFILEANNOTATION*>(item);
    // A record an earlier cancel removed is gone.
    if (!IsListedTransfer(rec) || (rec->GetFlags() & kFileXferCancelled) != 0) continue;
    if ((rec->GetFlags() & running) != 0) {
      static_cast<void>(CancelTransfer(rec, -1));
    } else {
      // An offer not accepted here is only marked and stays listed; no message goes out for it.
      rec->SetFlags(static_cast<WORD>(rec->GetFlags() | kFileXferCancelled));
    }
  }
}
