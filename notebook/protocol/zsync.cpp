/*
 * Ends a wait at the other participant: OnPhase0 moves the message to phase 1 if a conference is
 * established, and OnPhase1 ends the wait there. It carries no data beyond the CCOMMESSAGE part,
 * since its arrival is the whole signal.
 */
#include "notebook/protocol/zsync.h"

#include "notebook/protocol/omanager.h"

CCSYNCRONIZEMESSAGE::CCSYNCRONIZEMESSAGE(CObjectManager* pOM) : CCOMMESSAGE(pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

RW_DEFINE_COLLECTABLE(CCSYNCRONIZEMESSAGE)

void CCSYNCRONIZEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCSYNCRONIZEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCSYNCRONIZEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return 1;
  }
}

int CCSYNCRONIZEMESSAGE::OnPhase0() {
  // Outside a conference nobody waits.
  SetPhase(GetObjectManager()->IsConferenceEstablished() != 0 ? 1 : kMsgFinished);
  return 1;
}

int CCSYNCRONIZEMESSAGE::OnPhase1() {
  // Marked finished before the wait ends, so code resumed by that call sees a completed message.
  SetPhase(kMsgFinished);
  GetObjectManager()->EndRemoteWait();
  return 1;
}
