// The participant table: position = participant index.
#include <algorithm>
#include <memory>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/cfeature.h"
#include "notebook/link/distlist.h"
#include "notebook/model/annot.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/cblob.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/omstate_impl.h"
#include "notebook/protocol/zaddpart.h"
#include "notebook/protocol/zsetindx.h"
#include "notebook/protocol/zuppart.h"
#include "notebook/protocol/zxferarb.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwkitobj.h"
#include "platform/user/message.h"

namespace {

// The participant argument that releases a whole distribution list.
constexpr DWORD kCnfWholeList = 0xFFFFFFFF;

}  // namespace

// The position in the table is the index that peers and owners use; -1 stands for null or unknown.
int CObjectManager::ParticipantIndex(const CCPARTICIPANT* p) const {
  if (p == nullptr) return -1;
  auto it = std::find(m_participants.begin(), m_participants.end(), p);
  return it != m_participants.end() ? static_cast<int>(it - m_participants.begin()) : -1;
}

CCPARTICIPANT* CObjectManager::ParticipantAt(int n) const {
  if (n < 0 || n >= ParticipantCount()) return nullptr;
  return m_participants[static_cast<std::size_t>(n)];
}

// While nobody is absent, the table size is the answer. This relies on m_absent being kept exact
// by each edit of the table.
int CObjectManager::PresentParticipantCount() const {
  if (m_absent == 0) return ParticipantCount();
  return static_cast<int>(
      std::count_if(m_participants.begin(), m_participants.end(), [](const CCPARTICIPANT* p) { return p->IsPresent(); }));
}

// Here n counts present participants only. In a table of present, absent, present, n = 1 gives the
// entry at index 2.
CCPARTICIPANT* CObjectManager::PresentParticipantAt(int n) const {
  if (m_absent == 0) return ParticipantAt(n);
  if (n < 0) return nullptr;
  for (CCPARTICIPANT* p : m_participants) {
    // n is lowered only for present entries, because the && skips the second test for absent ones.
    if (p->IsPresent() && n-- == 0) return p;
  }
  return nullptr;
}

// The walk uses the one shared cursor m_cursor. A second walk inside the first disturbs it, and
// adding or removing a participant sends it back to the start.
CCPARTICIPANT* CObjectManager::FirstParticipant() {
  m_cursor = 0;
  return NextParticipant();
}

CCPARTICIPANT* CObjectManager::NextParticipant() {
  while (m_cursor < m_participants.size()) {
    CCPARTICIPANT* p = m_participants[m_cursor++];
    if (m_absent == 0 || p->IsPresent()) return p;
  }
  // After the closing null the cursor is back at 0, so a further call starts a new walk.
  m_cursor = 0;
  return nullptr;
}

// A participant that left no longer matches its old id, as MarkParticipantAbsent replaces the id
// by kNoId.
CCPARTICIPANT* CObjectManager::FindParticipantById(DWORD id) const {
  auto it = std::find_if(m_participants.begin(), m_participants.end(),
                         [&](const CCPARTICIPANT* p) { return p->GetId() == id; });
  return it != m_participants.end() ? *it : nullptr;
}

void CObjectManager::AppendParticipant(CCPARTICIPANT* p) {
  if (p == nullptr) return;
  m_participants.push_back(p);
  if (!p->IsPresent()) ++m_absent;
  m_cursor = 0;
}

// Only takes the entry out; the object stays with the caller. Later participants move down one
// index, so MarkParticipantAbsent is the way to keep indices stable.
BOOL CObjectManager::RemoveParticipant(CCPARTICIPANT* p) {
  auto it = std::find(m_participants.begin(), m_participants.end(), p);
  if (it == m_participants.end()) return FALSE;
  m_participants.erase(it);
  if (!p->IsPresent()) --m_absent;
  m_cursor = 0;
  return TRUE;
}

// Fills a gap with blank participants so that p lands exactly at n: with 2 entries and n = 4,
// blanks go to 2 and 3. If n is already in use, that entry and the later ones move up by one.
void CObjectManager::InsertParticipantAt(CCPARTICIPANT* p, int n) {
  if (p == nullptr || n < 0) return;
  while (ParticipantCount() < n) AppendParticipant(new CCPARTICIPANT());
  m_participants.insert(m_participants.begin() + n, p);
  if (!p->IsPresent()) ++m_absent;
  m_cursor = 0;
}

// ---------------------------------------------------------------- edits of the table

void CObjectManager::ReplaceParticipantAt(int n, CCPARTICIPANT* p, BOOL bKeepOld) {
  if (n < 0 || n >= ParticipantCount()) AppFatalError(2, kAppPromptInternal, "ompartic", 996);
  CCPARTICIPANT* q = m_participants[static_cast<std::size_t>(n)];
  m_participants.erase(m_participants.begin() + n);
  m_cursor = 0;
  // Membership of the broadcast list passes to the new record only if it stands for the same id.
  if (q->IsInDistribution() && q->GetId() == p->GetId()) p->SetInDistribution();
  // The arbitrator pointer must move before the old record is deleted, or it would be left
  // dangling.
  if (q == m_arbitrator) m_arbitrator = p;
  // The entry was erased directly, so its absence is taken off here; InsertParticipantAt counts
  // the new one.
  if (!q->IsPresent()) --m_absent;
  // The local participant's record outlives the table and is not deleted even when replaced.
  if (!bKeepOld && q != m_local) delete q;
  InsertParticipantAt(p, n);
}

// Returns the index of a known id, or creates a participant one past the highest index given out
// so far. Departures do not lower that number, so an index is not reused until the list is reset.
int CObjectManager::AddParticipantById(DWORD id) {
  if (CCPARTICIPANT* known = FindParticipantById(id)) return ParticipantIndex(known);
  auto rec = std::make_unique<CCPARTICIPANT>();
  rec->SetId(id);
  // The sum is narrowed to 16 bits: after 32767 the next value wraps to -32768, which the test
  // below reports as too many participants.
  const auto next = static_cast<std::int16_t>(m_highestIndex + 1);
  if (next <= 0) AppFatalError(3, kIdsTooManyParticipants, "ompartic", 98);
  m_highestIndex = next;
  InsertParticipantAt(rec.release(), m_highestIndex);
  return m_highestIndex;
}

// The entry stays in the table, so the indices of the others and the owner numbers on pages stay
// valid.
void CObjectManager::MarkParticipantAbsent(CCPARTICIPANT* p) {
  if (p == nullptr || !p->IsPresent()) return;
  p->ClearPresent();
  // Must come before the id is replaced, because the distribution entry is looked up by it.
  static_cast<void>(RemoveFromDistribution(p->GetId()));
  p->ClearMerged();
  ++m_absent;
  static_cast<void>(p->SetId(CCPARTICIPANT::kNoId));
}

void CObjectManager::ResetParticipantList() {
  for (CCPARTICIPANT* p : m_participants) {
    if (p != m_local) delete p;
  }
  m_participants.clear();
  m_cursor = 0;
  // Zeroed before the local participant is appended again, so that an absent local record is
  // counted once.
  m_absent = 0;
  m_highestIndex = 0;
  m_arbitrator = nullptr;
  AppendParticipant(m_local);
  // The local index is unknown until it is assigned; ResetConference sets it to 0 straight
  // afterwards.
  m_localIndex = -1;
}

// ---------------------------------------------------------------- the broadcast list

int CObjectManager::AddToDistribution(DWORD id) {
  // Only a merged participant not yet on the list is added; for the others there is nothing to do,
  // and the answer is 0.
  CCPARTICIPANT* p = FindParticipantById(id);
  if (p == nullptr || !p->IsMerged() || p->IsInDistribution()) return 0;
  p->SetInDistribution();
  // The call returns the id of the list to use from now on, which replaces the stored one unless
  // the call failed.
  const DWORD list = CnfAddDistributionParticipant(OmBroadcastListId(), id);
  if (list == kOmNoDestination) return -1;
  OmBroadcastListId() = list;
  ++m_distributionMembers;
  return 0;
}

int CObjectManager::RemoveFromDistribution(DWORD id) {
  CCPARTICIPANT* p = FindParticipantById(id);
  if (p == nullptr || !p->IsInDistribution()) return 0;
  p->ClearInDistribution();
  // With the last member the whole list is released and its id set to kOmNoDestination.
  // OnParticipantLeft takes that value as the sign that nobody is left.
  if (m_distributionMembers < 2) {
    static_cast<void>(CnfRemoveDistributionParticipant(OmBroadcastListId(), kCnfWholeList));
    OmBroadcastListId() = kOmNoDestination;
  } else {
    const DWORD list = CnfRemoveDistributionParticipant(OmBroadcastListId(), id);
    if (list == kOmNoDestination) return -1;
    OmBroadcastListId() = list;
  }
  --m_distributionMembers;
  return 0;
}

// ---------------------------------------------------------------- owners and blob sources

void CObjectManager::SetOwnerIndex(int n) {
  // Stamps the owner on each page and annotation of both meetings. An index of -1 becomes 0xFFFF
  // in the WORD.
  const auto owner = static_cast<WORD>(n);
  for (CCMEETING* m : {m_public, m_private}) {
    if (m == nullptr) continue;
    for (int i = 0; i < m->GetCount(); ++i) {
      CCPAGE* page = m->GetPage(i);
      if (page == nullptr) continue;
      int count = 0;
      for (int k = 0; k < page->GetCount(); ++k) {
        if (CCANNOTATION* ann = page->GetAt(k)) ann->SetOwner(owner);
        ++count;
      }
      page->SetOwner(owner);
      page->SetStoredCount(static_cast<WORD>(count));
      CCOSTATE* st = page->GetState();
      // Only index 0 goes on to clear the pending marks of the page, which ResetConference uses
      // when the notebook is alone again.
      if (n != 0 || st == nullptr) continue;
      while (st->IsArbitrationPending(1)) static_cast<void>(st->SetArbitrationPending(0));
      if (st->IsDeletePending(1)) static_cast<void>(st->SetDeletePending(0));
    }
  }
}

namespace {

// Passes the participant index through the void pointer of apply(); -2 stands for all sources.
struct BlobSourceScan {
  int source;
};

void forgetDictionarySource(RWCollectable* item, void* data) {
  auto* assoc = dynamic_cast<RWCollectableAssociation*>(item);
  if (assoc == nullptr) return;
  auto* blob = dynamic_cast<CCCACHABLEBLOB*>(assoc->value());
  if (blob == nullptr) return;
  const int n = static_cast<BlobSourceScan*>(data)->source;
  // Skips blobs without a source and, unless all are asked for, those that come from another
  // participant.
  if (blob->GetSourceIndex() == -1 || (n != -2 && blob->GetSourceIndex() != n)) return;
  blob->SetSourceIndex(-1);
}

// Clears the source of stored objects whatever index the scan is for, as the data argument is not
// used. A stored page passes this on to its annotations.
void forgetStoredSource(RWCollectable* item, void*) {
  if (auto* blob = dynamic_cast<CCCACHABLEBLOB*>(item)) {
    blob->SetSourceIndex(-1);
  } else if (auto* page = dynamic_cast<CCPAGE*>(item)) {
    for (int k = 0; k < page->GetCount(); ++k) {
      if (CCANNOTATION* ann = page->GetAt(k)) ann->SetBlobSource(-1);
    }
  } else if (auto* ann = dynamic_cast<CCANNOTATION*>(item)) {
    ann->SetBlobSource(-1);
  }
}

}  // namespace

// Covers blobs still registered in the public dictionary as well as objects in the store, so
// removed objects do not keep pointing at a participant who is gone.
int CObjectManager::ForgetBlobSources(int n) {
  BlobSourceScan scan{n};
  if (RWHashDictionary* ids = GetIdDictionary(0)) ids->apply(&forgetDictionarySource, &scan);
  if (RWDlistCollectables* store = OmState().store.get()) store->apply(&forgetStoredSource, nullptr);
  return 1;
}

// ---------------------------------------------------------------- joins and departures

void CObjectManager::OnParticipantJoined(DWORD id) {
  NotifyMain(kOmCodeRefreshPanes);
  if (m_blobTransfers != nullptr) m_blobTransfers->AddParticipant(id);
  if (m_state1->IsMergePending(0)) {
    static_cast<void>(m_state1->SetMergePending(1));
    NotifyMain(kOmCodeReceivingConnection);
  }
  auto* add = new CCADDPARTICIPANTMESSAGE(this, m_local, id);
  // The message is held, not executed. The local participant is announced later, not at the moment
  // of the join.
  static_cast<void>(add->Hold());
  if (m_local->IsArbitrator()) {
    // Data travels apart from the messages; the pump waits for the merge.
    CBlobTransferManager::SetOnRequest(TRUE);
    CBlobTransferManager::SetEnabled(TRUE);
    CBlobTransferManager::SetPaused(TRUE);
    // The arbitrator hands the newcomer its index; the transfers are paused first.
    CCOMMESSAGE* give = new CCSETPARTICIPANTINDEXMESSAGE(this, id);
    static_cast<void>(OmExecuteMessage(&give));
    RunPendingMessages();
  } else if (m_conferenceEstablished != 0) {
    NotifyMain(kOmCodeMergeProgress);
  }
}

void CObjectManager::OnParticipantLeft(DWORD id) {
  CCPARTICIPANT* p = FindParticipantById(id);
  if (p == nullptr) {
    // Left before the arbitrator's index reached it: only what waited for
    // it goes.
    static_cast<void>(DropIndexWaitMessageFor(id));
    // The merge ends only when no other joiner still waits for an index.
    if (m_indexWait.empty() && m_state1->IsMergePending(1)) {
      PostMessage(m_notify, OM_NOTIFY, kOmCodeMergeEnded, 0);
      NotifyOperationDone();
      static_cast<void>(m_state1->SetMergePending(0));
    }
    RunPendingMessages();
    return;
  }
  // Merged state, candidate state and index are read up front: MarkParticipantAbsent clears the
  // merged mark, and the record itself may be gone further down.
  const bool wasCandidate = p->IsArbitrationCandidate();
  const bool wasMerged = p->IsMerged();
  const int index = ParticipantIndex(p);
  if (m_blobTransfers != nullptr) {
    m_blobTransfers->RemoveParticipant(id);
    // The progress display is hidden only if it was showing data from the one who left.
    if (m_blobTransfers->GetProgressSource() == index) {
      NotifyValue(kOmCodePictureProgress, kOmProgressHidden);
      m_blobTransfers->SetProgress(-1, nullptr);
    }
  }
  static_cast<void>(ForgetBlobSources(index));
  MarkParticipantAbsent(p);
  // A joiner that leaves an established conference unmerged (refused, or
  // gone before its merge completed) takes the merge count of its join.
  if (!wasMerged && m_conferenceEstablished != 0 && m_state1->IsMergePending(1)) {
    PostMessage(m_notify, OM_NOTIFY, kOmCodeMergeEnded, 0);
    static_cast<void>(m_state1->SetMergePending(0));
    NotifyOperationDone();
  }
  EndRemoteWait();
  // EndAlone resets the conference and deletes each participant except the local one, so p must
  // not be touched from here on.
  if (OmBroadcastListId() == kOmNoDestination) EndAlone();
  // The wait for the participants' progress no longer counts the one who
  // left.
  static_cast<void>(RunHeldRequest());
  // The candidate left during a transfer of the role, so another is chosen. A result of 0 means no
  // other was found and the conference was reset. After EndAlone the state is 2, so this does not
  // run.
  if (m_arbitrationState == 3 && wasCandidate && StartArbitratorTransfer() == 0) {
    NotifyMain(kOmCodeConferenceEnded);
    NotifyMain(kOmCodeEnableMain);
  }
  PostMessage(m_notify, OM_NOTIFY, kOmCodeStatus, 0);
  RebuildConferenceFeatures();
  RunPendingMessages();
}

// Nobody else is left: what was raised for the others is answered, then
// the notebook is alone again.
void CObjectManager::EndAlone() {
  if (m_arbitrationState != 2) NotifyMain(kOmCodeEnableMain);
  // Each pending deletion, like each pending ownership change below, gets its own notice that
  // enables the main window; pending arbitration is cleared without one.
  while (m_state1->IsDeletePending(1)) {
    NotifyMain(kOmCodeEnableMain);
    static_cast<void>(m_state1->SetDeletePending(0));
  }
  while (m_state1->IsArbitrationPending(1)) static_cast<void>(m_state1->SetArbitrationPending(0));
  while (m_state1->IsOwnershipPending(1)) {
    NotifyMain(kOmCodeEnableMain);
    static_cast<void>(m_state1->SetOwnershipPending(0));
  }
  ResetConference();
}

// Puts the notebook back to a lone one: own list, index 0, own arbitrator, default features. The
// steps build on each other, since the participant list must be reset before the local marks,
// index and role are set.
void CObjectManager::ResetConference() {
  if (m_distributionMembers > 0) {
    static_cast<void>(CnfRemoveDistributionParticipant(OmBroadcastListId(), kCnfWholeList));
  }
  OmBroadcastListId() = kOmNoDestination;
  m_distributionMembers = 0;
  m_twoConference = 0;
  m_arbitrationState = 2;
  // The time is set while the established flag still shows that there was a conference; a later
  // merge with nCompare 1 compares against it.
  if (m_conferenceEstablished != 0 && m_public != nullptr) {
    m_public->SetConferenceTime(new RWCollectableTime(RWTime::now()));
  }
  m_conferenceEstablished = 0;
  m_conferenceActive = 0;
  CancelOpenTransfers();
  ResetParticipantList();
  m_local->SetPresent();
  m_local->ClearMerged();
  m_local->ClearArbitrationCandidate();
  m_local->ClearArbitrationAcked();
  m_localIndex = 0;
  SetOwnerIndex(0);
  m_features->SetDefaults();
  // Works because ResetParticipantList cleared m_arbitrator; otherwise BecomeArbitrator would
  // return at once. With the conference inactive, it sends no indices.
  static_cast<void>(BecomeArbitrator(m_local));
  m_arbitratedPages = static_cast<std::int16_t>(PageCount(FALSE));
  PostMessage(m_notify, OM_NOTIFY, kOmCodeStatus, 0);
  // However many merges m_state2 counts, the operation is reported done once; m_state1 below
  // reports once for each count.
  if (m_state2->IsMergePending(1)) {
    NotifyOperationDone();
    while (m_state2->IsMergePending(1)) static_cast<void>(m_state2->SetMergePending(0));
  }
  while (m_state1->IsMergePending(1)) {
    NotifyOperationDone();
    static_cast<void>(m_state1->SetMergePending(0));
  }
  PostMessage(m_notify, OM_NOTIFY, kOmCodeMergeEnded, 0);
}

// Starts from the defaults and narrows them by each present participant, so a departure can bring
// features back. Participants without a feature record do not limit the result.
void CObjectManager::RebuildConferenceFeatures() {
  m_features->SetDefaults();
  for (CCPARTICIPANT* p : m_participants) {
    if (p->IsPresent() && p->GetFeatures() != nullptr) m_features->Intersect(p->GetFeatures());
  }
}

// Deletes the first waiting message for this id and tells whether there was one.
BOOL CObjectManager::DropIndexWaitMessageFor(DWORD id) {
  auto it = std::find_if(m_indexWait.begin(), m_indexWait.end(),
                         [&](const CCOMMESSAGE* m) { return m->GetDestination() == id; });
  if (it == m_indexWait.end()) return FALSE;
  delete *it;
  m_indexWait.erase(it);
  return TRUE;
}

void CObjectManager::DropArbitratorWaitList() {
  for (CCOMMESSAGE* m : m_arbitratorWait) delete m;
  m_arbitratorWait.clear();
}

BOOL CObjectManager::IsInOwnConference() const {
  return m_conferenceEstablished != 0 || m_state2->IsMergePending(1) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- the arbitrator role

void CObjectManager::ClearArbitrator() {
  m_local->ClearArbitrator();
  m_arbitrator = nullptr;
  m_localIndex = -1;
}

// Does nothing if there is already an arbitrator, so ClearArbitrator or a list reset has to come
// first. In an active conference, the joiners still waiting then receive their indices.
int CObjectManager::BecomeArbitrator(CCPARTICIPANT* p) {
  if (m_arbitrator != nullptr || p == nullptr) return 1;
  m_localIndex = 0;
  p->SetArbitrator();
  m_arbitrator = p;
  if (m_conferenceActive == 0) return 1;
  // The destinations are copied out first, so the loop does not depend on m_indexWait staying
  // unchanged while the messages run.
  std::vector<DWORD> waiting;
  for (const CCOMMESSAGE* m : m_indexWait) waiting.push_back(m->GetDestination());
  for (DWORD id : waiting) {
    CCOMMESSAGE* give = new CCSETPARTICIPANTINDEXMESSAGE(this, id);
    if (OmExecuteMessage(&give) != 1) AppFatalError(2, kAppPromptInternal, "ommerge", 255);
  }
  DropArbitratorWaitList();
  RunPendingMessages();
  return 1;
}

void CObjectManager::ClearArbitrationAcks() {
  for (CCPARTICIPANT* p : m_participants) {
    if (p->IsPresent()) p->ClearArbitrationAcked();
  }
}

// Offers the role to the first present participant in table order who is neither local nor the
// current arbitrator. Returns -1 while the transfer is under way, and 0 when nobody qualifies and
// the conference was reset.
int CObjectManager::StartArbitratorTransfer() {
  CCPARTICIPANT* c = nullptr;
  for (CCPARTICIPANT* p : m_participants) {
    if (p->IsPresent() && p != m_local && p != m_arbitrator) {
      c = p;
      break;
    }
  }
  if (c == nullptr) {
    ResetConference();
    return 0;
  }
  // The state and cleared acknowledgements must be in place before the message goes out, so that
  // answers from an earlier attempt do not count.
  m_arbitrationState = 3;
  ClearArbitrationAcks();
  c->SetArbitrationCandidate();
  CCOMMESSAGE* xfer = new CCTRANSFERARBITRATORMESSAGE(this, c->GetId());
  static_cast<void>(OmExecuteMessage(&xfer));
  return -1;
}

int CObjectManager::SendLocalParticipantUpdate() {
  // Without an established conference or an assigned index there is nothing to send, and this
  // counts as success.
  if (m_conferenceEstablished == 0 || m_localIndex == -1) return 1;
  CCOMMESSAGE* update = new CCUPDATEPARTICIPANTMESSAGE(this);
  return OmExecuteMessage(&update);
}
