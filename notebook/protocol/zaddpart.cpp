/*
 * Sends a participant record to a peer and enters the records that peers send. Phase 0 readies the
 * message, parking it while the sender index is still -1; phase 1 checks the record at the
 * receiver and puts it in the table under the sender's index. A record read from the wire belongs
 * to the message until the table takes it, which m_owned tracks. Entering a record also releases
 * messages that waited for that peer or for an arbitrator, and can end a merge.
 */
#include "notebook/protocol/zaddpart.h"

#include <cstdio>

#include "notebook/base/cfeature.h"
#include "notebook/base/omisc.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "platform/afx/afxexcept.h"
#include "platform/user/message.h"

CCADDPARTICIPANTMESSAGE::CCADDPARTICIPANTMESSAGE(CObjectManager* pOM, CCPARTICIPANT* pParticipant,
                                                 DWORD idLink)
    : CCOMMESSAGE(pOM), m_participant(pParticipant) {
  SetDestination(idLink);
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

// m_owned keeps its default of false, so the record must outlive the copy.
CCADDPARTICIPANTMESSAGE::CCADDPARTICIPANTMESSAGE(const CCADDPARTICIPANTMESSAGE& other)
    : CCOMMESSAGE(other), m_version(other.m_version), m_participant(other.m_participant) {}

CCADDPARTICIPANTMESSAGE::~CCADDPARTICIPANTMESSAGE() {
  if (m_owned) delete m_participant;
}

RW_DEFINE_COLLECTABLE(CCADDPARTICIPANTMESSAGE)

void CCADDPARTICIPANTMESSAGE::children(RWChildren& out) const {
  out.push_back({"participant", m_participant, m_owned ? RWEdge::OwnsDeep : RWEdge::Ref});
}

void CCADDPARTICIPANTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  CheckStream(s);
  if (OmSaveObjectToStream(m_participant, s) != 0) AfxThrowFileException(CFileException::generic);
}

void CCADDPARTICIPANTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  CheckStream(s);
  if (m_owned) delete m_participant;
  // Pointer and flag are cleared before the read, so that an exception from it does not leave the
  // destructor a record already deleted.
  m_participant = nullptr;
  m_owned = false;
  m_participant = OmRestoreOwnedObject<CCPARTICIPANT>(s, CFileException::generic);
  m_owned = m_participant != nullptr;
  CheckStream(s);
}

int CCADDPARTICIPANTMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return SendWhenIndexed();
    case 1:
      return EnterRecord();
    default:
      return NoStep();
  }
}

int CCADDPARTICIPANTMESSAGE::Hold() {
  return GetObjectManager()->AppendToIndexWaitList(this) ? 1 : 0;
}

int CCADDPARTICIPANTMESSAGE::SendWhenIndexed() {
  if (GetObjectManager()->IsConferenceActive() == 0) return NoStep();
  // Raised before parking, so that the message is already in the receiver's phase when the wait
  // list lets it go. The result is 0 only if the list refuses it.
  SetPhase(1);
  if (GetSenderIndex() == -1 && !GetObjectManager()->AppendToIndexWaitList(this)) return 0;
  return 1;
}

CCPARTICIPANT* CCADDPARTICIPANTMESSAGE::ReceivedRecord(const char* pszWhat) {
  CObjectManager* om = GetObjectManager();
  const int n = GetSenderIndex();
  const char* fault = nullptr;
  if (m_participant == nullptr || !m_owned) {
    fault = "no participant record";
  } else if (n < 0 || n > kOmMaxPeerIndex) {
    // The index becomes a table position, so it must lie between 0 and kOmMaxPeerIndex. The
    // arbitrator also compares it with the highest index given: if that is 3, index 4 is refused.
    fault = "a sender index that cannot be held";
  } else if (om->GetLocalParticipant()->IsArbitrator() && n > om->GetHighestIndexGiven()) {
    fault = "a sender index that was never given";
  }
  if (fault == nullptr) {
    // The record is known here by the link it came over, whatever id it carried.
    m_participant->SetId(GetSource());
    return m_participant;
  }
  std::fprintf(stderr, "%s: message from %08lx (sender index %d) with %s: dropped\n", pszWhat,
               static_cast<unsigned long>(GetSource()), n, fault);
  return nullptr;
}

int CCADDPARTICIPANTMESSAGE::EnterRecord() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCPARTICIPANT* rec = ReceivedRecord("zaddpart");
  if (rec == nullptr) return 1;
  const int n = GetSenderIndex();
  CCPARTICIPANT* q = om->ParticipantAt(n);
  // Ownership is given up before the table gets the record, otherwise the message's destructor
  // would delete an entry in use.
  ReleaseRecord();
  if (q == nullptr || q == om->GetLocalParticipant()) {
    om->InsertParticipantAt(rec, n);
  } else {
    om->ReplaceParticipantAt(n, rec, FALSE);
  }
  // The arbitrator must be set before the waiting requests go out, as they are addressed to it.
  // Its record is marked merged here, so the merged branch below runs for it too.
  if (rec->IsArbitrator()) {
    om->SetArbitrator(rec);
    rec->SetMerged();
    om->SendArbitratorWaitList();
  }
  static_cast<void>(om->ReleaseIndexWaitListFor(GetSource()));
  if (rec->IsMerged()) {
    om->GetConferenceFeatures()->Intersect(rec->GetFeatures());
    CCOSTATE* conf = om->GetConferenceState();
    // The merge ends here only when no message waits for an index any more and this PC is not the
    // arbitrator, in an established conference.
    if (om->IndexWaitCount() == 0 && conf->IsMergePending(1) && om->IsConferenceEstablished() != 0 &&
        !om->GetLocalParticipant()->IsArbitrator()) {
      PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeMergeEnded, 0);
      static_cast<void>(conf->SetMergePending(0));
      om->NotifyOperationDone();
    }
  }
  return om->AddToDistribution(GetSource()) == 0 ? 1 : 0;
}
