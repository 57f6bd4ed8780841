/*
 * Takes a participant's resent record into the table of each peer, leaving all but the receive
 * step to the add-participant message. Phase 0 goes to the base class; phase 1 swaps the record
 * held at the sender index, posts a status notice and, for a merged participant, narrows the
 * conference features. The stream form is the base's with one more version byte in front.
 */
#include "notebook/protocol/zuppart.h"

#include <cstdio>

#include "notebook/base/cfeature.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "platform/user/message.h"

CCUPDATEPARTICIPANTMESSAGE::CCUPDATEPARTICIPANTMESSAGE(CObjectManager* pOM)
    : CCADDPARTICIPANTMESSAGE(pOM, pOM->GetLocalParticipant(), OmBroadcastListId()) {}

RW_DEFINE_COLLECTABLE(CCUPDATEPARTICIPANTMESSAGE)

void CCUPDATEPARTICIPANTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_updateVersion);
  CheckStream(s);
  CCADDPARTICIPANTMESSAGE::saveGuts(s);
}

void CCUPDATEPARTICIPANTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_updateVersion);
  CheckStream(s);
  CCADDPARTICIPANTMESSAGE::restoreGuts(s);
}

int CCUPDATEPARTICIPANTMESSAGE::Execute() {
  if (GetPhase() == 1) return ReplaceRecord();
  return CCADDPARTICIPANTMESSAGE::Execute();
}

int CCUPDATEPARTICIPANTMESSAGE::ReplaceRecord() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  CCPARTICIPANT* rec = ReceivedRecord("zuppart");
  if (rec == nullptr) return 1;
  const int n = GetSenderIndex();
  CCPARTICIPANT* q = om->ParticipantAt(n);
  // Only a record the table holds for another participant is replaced.
  if (q == nullptr || q == om->GetLocalParticipant()) {
    std::fprintf(stderr, "zuppart: update from %08lx for index %d, which holds no peer: dropped\n",
                 static_cast<unsigned long>(GetSource()), n);
    return 1;
  }
  // The checks come first, so a dropped update leaves the record with the message. From here on
  // rec is used and not q, whose place in the table the next call fills anew.
  ReleaseRecord();
  om->ReplaceParticipantAt(n, rec, FALSE);
  PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeStatus, 0);
  if (rec->IsMerged()) om->GetConferenceFeatures()->Intersect(rec->GetFeatures());
  return 1;
}
