/*
 * Moves the arbitrator role in three phases: phase 0 only passes the message on, phase 1 turns it
 * into a request for the role, and phase 2, run by the copy inside that request, sets the
 * arbitration state.
 */
#include "notebook/protocol/zxferarb.h"

#include "notebook/protocol/omanager.h"
#include "notebook/protocol/zarbi.h"

CCTRANSFERARBITRATORMESSAGE::CCTRANSFERARBITRATORMESSAGE(CObjectManager* pOM, DWORD idLink)
    : CCOMMESSAGE(pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetDestination(idLink);
  SetPhase(0);
}

RW_DEFINE_COLLECTABLE(CCTRANSFERARBITRATORMESSAGE)

void CCTRANSFERARBITRATORMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCTRANSFERARBITRATORMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCTRANSFERARBITRATORMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      SetPhase(1);
      return 1;
    case 1:
      return AskForRole();
    case 2:
      GetObjectManager()->SetArbitrationState(2);
      return NoStep();
    default:
      return NoStep();
  }
}

int CCTRANSFERARBITRATORMESSAGE::AskForRole() {
  // The copy takes over the phase set at that moment, so 2 has to be set before copying and the
  // finished phase after it; otherwise the copy would not start at phase 2.
  SetPhase(2);
  CCOMMESSAGE* ask = new CCARBITRATORMESSAGE(GetObjectManager(), new CCTRANSFERARBITRATORMESSAGE(*this));
  SetPhase(kMsgFinished);
  return OmExecuteMessage(&ask);
}
