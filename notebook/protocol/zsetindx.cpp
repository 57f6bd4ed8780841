/*
 * Hands a joiner its participant index and moves the joiner's own entry to that place in its list.
 * GiveIndex registers the joiner and fills in the fields, which travel through saveGuts and
 * restoreGuts to TakeIndex on the other side. TakeIndex first settles who stays arbitrator, then
 * renumbers the local participant, and only then starts the merge.
 */
#include "notebook/protocol/zsetindx.h"

#include <cstdio>

#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompartic.h"
#include "platform/user/message.h"

CCSETPARTICIPANTINDEXMESSAGE::CCSETPARTICIPANTINDEXMESSAGE(CObjectManager* pOM, DWORD idLink)
    : CCOMMESSAGE(pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetDestination(idLink);
  SetPhase(0);
}

RW_DEFINE_COLLECTABLE(CCSETPARTICIPANTINDEXMESSAGE)

void CCSETPARTICIPANTINDEXMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_index).put(m_senderInConference).put(m_twoConference);
  CheckStream(s);
}

void CCSETPARTICIPANTINDEXMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_index).get(m_senderInConference).get(m_twoConference);
  CheckStream(s);
}

int CCSETPARTICIPANTINDEXMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return GiveIndex();
    case 1:
      return TakeIndex();
    default:
      return NoStep();
  }
}

// The destination link id doubles as the key under which the joiner is added, so it must be set
// before this step.
int CCSETPARTICIPANTINDEXMESSAGE::GiveIndex() {
  CObjectManager* om = GetObjectManager();
  m_index = static_cast<std::int16_t>(om->AddParticipantById(GetDestination()));
  m_senderInConference = om->IsInOwnConference() ? 1 : 0;
  m_twoConference = static_cast<WORD>(om->GetTwoConferenceWord());
  SetPhase(1);
  return 1;
}

int CCSETPARTICIPANTINDEXMESSAGE::TakeIndex() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  if (m_index < 0 || m_index > kOmMaxPeerIndex) {
    std::fprintf(stderr, "zsetindx: index %d from %08lx cannot be held: dropped\n", m_index,
                 static_cast<unsigned long>(GetSource()));
    return 1;
  }
  CCPARTICIPANT* local = om->GetLocalParticipant();
  if (local->IsArbitrator()) {
    // A giver alone keeps its role, and so does this side.
    if (m_senderInConference == 0) return 1;
    // Two running conferences are refused. An arbitrator outside a conference gives up its role
    // and list instead, and goes on to take the index.
    if (om->IsInOwnConference()) {
      RefuseTwoConferences();
      return 1;
    }
    om->ClearArbitrator();
    om->ResetParticipantList();
  }
  // Only a side still at -1 takes an index: a non-arbitrator holding 3 ignores a later 5.
  if (om->LocalParticipantIndex() != -1) return 1;
  om->SetLocalParticipantIndex(m_index);
  // The local participant must leave its old place before it is inserted at the new one. With
  // others present, a blank entry fills that place. The pointer is used again below, so neither
  // call may delete it.
  if (om->ParticipantCount() > 1) {
    om->ReplaceParticipantAt(om->ParticipantIndex(local), new CCPARTICIPANT(), TRUE);
  } else {
    static_cast<void>(om->RemoveParticipant(local));
  }
  om->InsertParticipantAt(local, m_index);
  om->SetOwnerIndex(m_index);
  // Waiters are released only after index, list place and owner index agree.
  om->ReleaseIndexWaitList();
  static_cast<void>(om->StartMerge());
  return 1;
}

void CCSETPARTICIPANTINDEXMESSAGE::RefuseTwoConferences() {
  CObjectManager* om = GetObjectManager();
  char heading[] = "Cannot connect two conferences";
  OmRefusalLines lines{nullptr, nullptr, heading};
  // SendMessage returns after the window has handled it, so the stack-held lines stay valid; a
  // posted message would outlive them.
  SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeRefusal, reinterpret_cast<LPARAM>(&lines));
  SendMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeConferenceEnded, 0);
}
