/*
 * Asks another PC for its page list and reuses the same message object as the answer. Phases 4 and
 * 5 are handled here; the answer then continues with the phases of CCREPLACEPAGELISTMESSAGE.
 */
#include "notebook/protocol/zsreplst.h"

#include "notebook/protocol/omanager.h"

RW_DEFINE_COLLECTABLE(CCSENDREPLACEPAGELISTMESSAGE)

CCSENDREPLACEPAGELISTMESSAGE::CCSENDREPLACEPAGELISTMESSAGE(CObjectManager* pOM, int nReplaced, DWORD dwDest)
    : CCREPLACEPAGELISTMESSAGE(pOM, nullptr, 0, nReplaced, -2, TRUE) {
  SetDestination(dwDest);
  SetPhase(4);
}

void CCSENDREPLACEPAGELISTMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCREPLACEPAGELISTMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCSENDREPLACEPAGELISTMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCREPLACEPAGELISTMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCSENDREPLACEPAGELISTMESSAGE::Execute() {
  switch (GetPhase()) {
    case 4: return OnPhase4();
    case 5: return OnPhase5();
    // Caught here so that a finished message never reaches the base class's Execute.
    case kMsgFinished: return 1;
    default: return CCREPLACEPAGELISTMESSAGE::Execute();
  }
}

int CCSENDREPLACEPAGELISTMESSAGE::OnPhase4() {
  SetPhase(5);
  return 1;
}

// The answer carries this PC's whole page list and replaces the asker's
// pages; it goes to this PC's broadcast destination.
int CCSENDREPLACEPAGELISTMESSAGE::OnPhase5() {
  CObjectManager* om = GetObjectManager();
  // The message still bears the asker's index, and from here on this PC is the sender.
  SetSenderIndex(om->LocalParticipantIndex());
  SetPosition(0);
  UsePublicPages();
  SetDestination(OmBroadcastListId());
  // Phase 2 is set and its step called directly, so the answer is prepared within this same
  // Execute call.
  SetPhase(2);
  BeginPageAdd();
  return OnPhase2();
}
