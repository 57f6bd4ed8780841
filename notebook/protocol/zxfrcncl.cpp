/*
 * Spreads the end of a file transfer by its id. Phase 0 only passes the message on; phase 1 looks
 * the id up at the receiver and cancels the record found there, naming the sender index. The
 * message owns its copy of the id, so it does not depend on the record that the id came from.
 */
#include "notebook/protocol/zxfrcncl.h"

#include "notebook/model/fannotat.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omwire_impl.h"

CCCANCELFILETRANSFERMESSAGE::CCCANCELFILETRANSFERMESSAGE(CObjectManager* pOM, const CCOBJECTID* pTransferId)
    : CCOMMESSAGE(pOM), m_id(omwire::CopyOf(pTransferId)) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

// The id is cloned because both messages delete their own; a shared one would be deleted twice.
CCCANCELFILETRANSFERMESSAGE::CCCANCELFILETRANSFERMESSAGE(const CCCANCELFILETRANSFERMESSAGE& other)
    : CCOMMESSAGE(other), m_version(other.m_version), m_id(omwire::CopyOf(other.m_id.get())) {}

CCCANCELFILETRANSFERMESSAGE::~CCCANCELFILETRANSFERMESSAGE() = default;

RW_DEFINE_COLLECTABLE(CCCANCELFILETRANSFERMESSAGE)

void CCCANCELFILETRANSFERMESSAGE::children(RWChildren& out) const {
  out.push_back({"transferId", m_id.get(), RWEdge::Owns});
}

void CCCANCELFILETRANSFERMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_id.get());
  CheckStream(s);
}

void CCCANCELFILETRANSFERMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  // The assignment deletes an id held before the read, so restoring into a used message leaks
  // nothing.
  m_id = omwire::GetObject<CCOBJECTID>(s);
  CheckStream(s);
}

int CCCANCELFILETRANSFERMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return NoStep();
  }
}

// No transfer is touched at this end; the call to CancelTransfer is made in phase 1 alone.
int CCCANCELFILETRANSFERMESSAGE::OnPhase0() {
  SetPhase(1);
  return 1;
}

int CCCANCELFILETRANSFERMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  // A cancel for a transfer this PC does not know (any more) is ignored.
  if (CCFILEANNOTATION* rec = om->FindTransfer(m_id.get())) static_cast<void>(om->CancelTransfer(rec, GetSenderIndex()));
  return 1;
}
