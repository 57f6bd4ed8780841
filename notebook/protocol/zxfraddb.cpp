/*
 * Adds a further piece to a file transfer that the receiver already knows. The message borrows the
 * piece at the sender and owns it after a read or a copy; phase 3 checks who sent it, then hands
 * it to the transfer's record. The id and its stream form come from the cancel message, but the
 * phases do not.
 */
#include "notebook/protocol/zxfraddb.h"

#include "notebook/model/fannotat.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"

CCADDBLOBFILETRANSFERMESSAGE::CCADDBLOBFILETRANSFERMESSAGE(CObjectManager* pOM, const CCOBJECTID* pTransferId,
                                                           CCFILEBLOB* pBlob)
    : CCCANCELFILETRANSFERMESSAGE(pOM, pTransferId), m_blob(pBlob) {
  // Replaces the phase 0 set by the base constructor, for which Execute here has no step.
  SetPhase(2);
}

CCADDBLOBFILETRANSFERMESSAGE::CCADDBLOBFILETRANSFERMESSAGE(const CCADDBLOBFILETRANSFERMESSAGE& other)
    : CCCANCELFILETRANSFERMESSAGE(other), m_version(other.m_version) {
  // Tests m_blob and not m_owned, so a borrowed piece is cloned as well and the copy does not
  // depend on the record.
  if (other.m_blob != nullptr) {
    m_owned = std::make_unique<CCFILEBLOB>(*other.m_blob);
    m_blob = m_owned.get();
  }
}

CCADDBLOBFILETRANSFERMESSAGE::~CCADDBLOBFILETRANSFERMESSAGE() = default;

RW_DEFINE_COLLECTABLE(CCADDBLOBFILETRANSFERMESSAGE)

void CCADDBLOBFILETRANSFERMESSAGE::children(RWChildren& out) const {
  CCCANCELFILETRANSFERMESSAGE::children(out);
  // Lists m_owned and not m_blob: a piece borrowed from the sender's record is not this message's
  // to own.
  out.push_back({"blob", m_owned.get(), RWEdge::OwnsDeep});
}

void CCADDBLOBFILETRANSFERMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCCANCELFILETRANSFERMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_blob);
  CheckStream(s);
}

void CCADDBLOBFILETRANSFERMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCCANCELFILETRANSFERMESSAGE::restoreGuts(s);
  m_owned = omwire::GetObject<CCFILEBLOB>(s);
  m_blob = m_owned.get();
  CheckStream(s);
}

int CCADDBLOBFILETRANSFERMESSAGE::Execute() {
  switch (GetPhase()) {
    case 2:
      return OnPhase2();
    case 3:
      return OnPhase3();
    default:
      return NoStep();
  }
}

int CCADDBLOBFILETRANSFERMESSAGE::OnPhase2() {
  SetPhase(3);
  return 1;
}

int CCADDBLOBFILETRANSFERMESSAGE::OnPhase3() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  CCFILEANNOTATION* rec = om->FindTransfer(GetTransferId());
  if (rec == nullptr) return 1;
  if (m_owned == nullptr) return ompg::Drop(*this, "zxfraddb", "a further piece without its piece");
  // Only the sender of the file announces its pieces, and never to itself.
  if ((rec->GetFlags() & kFileXferSending) != 0 || rec->GetSenderIndex() != GetSenderIndex()) {
    return ompg::Drop(*this, "zxfraddb", "a further piece from another than the file's sender");
  }
  // Nonzero means the piece was refused; m_owned still holds it then, and it is deleted with the
  // message.
  if (om->AddReceivedFileBlob(rec, m_owned.get()) != 0) {
    return ompg::Drop(*this, "zxfraddb", "a further piece whose ids are taken");
  }
  // Given up only after acceptance, since the record holds the piece from here on. m_blob keeps
  // pointing at it for GetBlob.
  m_blob = m_owned.release();
  om->StartNextAcceptedTransfer();
  return 1;
}
