/*
 * Tells the other PCs which page position a participant has moved to. Phase 0 only advances the
 * message for sending; phase 1, at the receiver, stores the position in the sender's record and
 * posts a status notice to the window.
 */
#include "notebook/protocol/zcpcpage.h"

#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "platform/user/message.h"

RW_DEFINE_COLLECTABLE(CCPARTICIPANTCHANGEPAGEMESSAGE)

namespace {

// 0x468 code 5: a participant's status changed (posted, the participant).
constexpr WPARAM kOmCodeParticipantStatus = 5;

}  // namespace

CCPARTICIPANTCHANGEPAGEMESSAGE::CCPARTICIPANTCHANGEPAGEMESSAGE(CObjectManager* pOM, int nPos)
    : CCOMMESSAGE(pOM), m_position(static_cast<std::int16_t>(nPos)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

void CCPARTICIPANTCHANGEPAGEMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  s.put(m_position);
  CheckStream(s);
}

void CCPARTICIPANTCHANGEPAGEMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  s.get(m_position);
  CheckStream(s);
}

int CCPARTICIPANTCHANGEPAGEMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      SetPhase(1);
      return 1;
    case 1: {
      SetPhase(kMsgFinished);
      CObjectManager* om = GetObjectManager();
      CCPARTICIPANT* sender = om->ParticipantAt(GetSenderIndex());
      // An unknown sender, or one that resolves to this PC's own record, changes nothing, and the
      // message still ends as finished.
      if (sender == nullptr || sender == om->GetLocalParticipant()) return 1;
      static_cast<void>(sender->SetCurrentPage(m_position));
      // Posted, so this returns before the window handles it; the record must still exist by then.
      static_cast<void>(PostMessage(om->GetNotifyWindow(), OM_NOTIFY, kOmCodeParticipantStatus,
                                    reinterpret_cast<LPARAM>(sender)));
      return 1;
    }
    default:
      return NoStep();
  }
}
