/*
 * Carries the progress of one file transfer from its receiver to its sender. Execute runs one step
 * for each phase: phase 2 only moves the message on to 3, and phase 3 looks the transfer up by id
 * and stores the percent under the reporting party's index. saveGuts and restoreGuts must keep the
 * same field order.
 */
#include "notebook/protocol/zxfrupdt.h"

#include <algorithm>

#include "notebook/model/fannotat.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/ompgmsg_impl.h"

CCUPDATEFILETRANSFERMESSAGE::CCUPDATEFILETRANSFERMESSAGE(CObjectManager* pOM, const CCOBJECTID* pTransferId,
                                                         int nPercent)
    : CCCANCELFILETRANSFERMESSAGE(pOM, pTransferId), m_percent(static_cast<std::int16_t>(nPercent)) {
  SetPhase(2);
}

RW_DEFINE_COLLECTABLE(CCUPDATEFILETRANSFERMESSAGE)

void CCUPDATEFILETRANSFERMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCCANCELFILETRANSFERMESSAGE::saveGuts(s);
  s.put(m_percent);
  CheckStream(s);
}

void CCUPDATEFILETRANSFERMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCCANCELFILETRANSFERMESSAGE::restoreGuts(s);
  s.get(m_percent);
  CheckStream(s);
}

int CCUPDATEFILETRANSFERMESSAGE::Execute() {
  switch (GetPhase()) {
    case 2:
      return OnPhase2();
    case 3:
      return OnPhase3();
    default:
      return NoStep();
  }
}

int CCUPDATEFILETRANSFERMESSAGE::OnPhase2() {
  SetPhase(3);
  return 1;
}

int CCUPDATEFILETRANSFERMESSAGE::OnPhase3() {
  SetPhase(kMsgFinished);
  CObjectManager* om = GetObjectManager();
  CCFILEANNOTATION* rec = om->FindTransfer(GetTransferId());
  if (rec == nullptr) return 1;
  // Only a recipient of this file reports on it.
  if ((rec->GetFlags() & kFileXferSending) == 0 || rec->GetRecipientPercent(GetSenderIndex()) < 0) {
    return ompg::Drop(*this, "zxfrupdt", "a progress report from no recipient of the file");
  }
  // The percent may have come from the stream, so it is clamped: 130 is stored as 100 and -5 as 0.
  // A negative stored value would fail the recipient test above on the next report.
  static_cast<void>(rec->SetRecipientPercent(GetSenderIndex(), std::clamp<int>(m_percent, 0, 100)));
  om->NotifyTransferStatus();
  // Recipients at 100 and 60 keep the record; it is removed once the slowest one reaches 100.
  if (rec->GetLowestRecipientPercent() >= 100) static_cast<void>(om->RemoveTransferRecord(rec, GetSenderIndex(), FALSE));
  return 1;
}
