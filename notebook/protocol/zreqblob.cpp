/*
 * Turns a request for a byte range of one blob into a queued send at the PC that holds it. Execute
 * picks the step by phase: OnPhase0 only moves the message on to phase 1, and OnPhase1 looks up
 * the requester by sender index and hands the range to CBlobTransferManager. The data does not
 * come back in this message. saveGuts and restoreGuts must keep the same field order.
 */
#include "notebook/protocol/zreqblob.h"

#include "notebook/model/btmanage.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"
#include "notebook/protocol/omwire_impl.h"

CCREQUESTBLOBDATAMESSAGE::CCREQUESTBLOBDATAMESSAGE(CObjectManager* pOM, const CCOBJECTID* pBlobId, DWORD dwOffset,
                                                   DWORD dwLength)
    : CCOMMESSAGE(pOM), m_blobId(omwire::CopyOf(pBlobId)), m_offset(dwOffset), m_length(dwLength) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(0);
}

// The id is held by a unique_ptr, so a member-wise copy is impossible: each message gets its own
// id and frees it alone.
CCREQUESTBLOBDATAMESSAGE::CCREQUESTBLOBDATAMESSAGE(const CCREQUESTBLOBDATAMESSAGE& other)
    : CCOMMESSAGE(other),
      m_version(other.m_version),
      m_blobId(omwire::CopyOf(other.m_blobId.get())),
      m_offset(other.m_offset),
      m_length(other.m_length) {}

CCREQUESTBLOBDATAMESSAGE::~CCREQUESTBLOBDATAMESSAGE() = default;

RW_DEFINE_COLLECTABLE(CCREQUESTBLOBDATAMESSAGE)

void CCREQUESTBLOBDATAMESSAGE::children(RWChildren& out) const {
  out.push_back({"blobId", m_blobId.get(), RWEdge::Owns});
}

void CCREQUESTBLOBDATAMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  omwire::PutObject(s, m_blobId.get());
  s.put(m_offset).put(m_length);
  CheckStream(s);
}

void CCREQUESTBLOBDATAMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  m_blobId = omwire::GetObject<CCOBJECTID>(s);
  s.get(m_offset).get(m_length);
  CheckStream(s);
}

int CCREQUESTBLOBDATAMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      return OnPhase0();
    case 1:
      return OnPhase1();
    default:
      return 1;
  }
}

int CCREQUESTBLOBDATAMESSAGE::OnPhase0() {
  SetPhase(1);
  return 1;
}

// The sender index that travelled with the message is resolved in this PC's participant list, and
// that entry's id becomes the send target. Finishing the phase first leaves the message done on
// every return path.
int CCREQUESTBLOBDATAMESSAGE::OnPhase1() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  // The requester may have left meanwhile: nobody is left to send to.
  CCPARTICIPANT* requester = om->ParticipantAt(GetSenderIndex());
  if (requester == nullptr || !requester->IsPresent()) {
    return ompg::Drop(*this, "zreqblob", "a blob request from a sender index without participant");
  }
  CBlobTransferManager* xfer = CBlobTransferManager::Get();
  // Without a transfer manager the request just ends; the queueing result below is likewise
  // dropped.
  if (xfer == nullptr) return 1;
  static_cast<void>(xfer->QueueBlobSend(requester->GetId(), m_blobId.get(), m_offset, m_length, 1));
  return 1;
}
