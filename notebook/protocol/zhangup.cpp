#include "notebook/protocol/zhangup.h"

#include "notebook/base/apperror.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/zpercent.h"
#include "platform/user/message.h"

namespace {

void notify(const CObjectManager& om, WPARAM wCode, LPARAM lParam = 0) {
  static_cast<void>(SendMessage(om.GetNotifyWindow(), OM_NOTIFY, wCode, lParam));
}

}  // namespace

CCHANGUPMESSAGE::CCHANGUPMESSAGE() { SetPhase(1); }

CCHANGUPMESSAGE::CCHANGUPMESSAGE(CObjectManager* pOM) : CCOMMESSAGE(pOM) {
  SetSenderIndex(pOM->LocalParticipantIndex());
  SetPhase(1);
}

RW_DEFINE_COLLECTABLE(CCHANGUPMESSAGE)

void CCHANGUPMESSAGE::saveGuts(RWvostream& s) const {
  s.put(m_version);
  CCOMMESSAGE::saveGuts(s);
  CheckStream(s);
}

void CCHANGUPMESSAGE::restoreGuts(RWvistream& s) {
  s.get(m_version);
  CCOMMESSAGE::restoreGuts(s);
  CheckStream(s);
}

int CCHANGUPMESSAGE::Execute() {
  switch (GetPhase()) {
    case 0:
      SetPhase(1);
      return 1;
    case 1:
      return HangUpHere();
    default:
      return 1;
  }
}

int CCHANGUPMESSAGE::HangUpHere() {
  CObjectManager* om = GetObjectManager();
  SetPhase(kMsgFinished);
  // A hang-up is this PC's own: one that arrives from a peer (it has a
  // source) must not end this PC's conference.
  if (GetSource() != kOmNoDestination) return 1;
  CBlobTransferManager::SetOnRequest(FALSE);
  CBlobTransferManager::SetEnabled(FALSE);
  CBlobTransferManager::SetPaused(TRUE);
  if (CBlobTransferManager* xfer = om->GetBlobTransferManager()) {
    xfer->RemoveTransfer(CBlobTransferManager::kAllTransfers, CBlobTransferManager::kSendList);
    xfer->RemoveTransfer(CBlobTransferManager::kAllTransfers, CBlobTransferManager::kRequestList);
  }
  notify(*om, kOmCodePictureProgress, kOmProgressHidden);
  if (om->ForgetBlobSources(-2) == 0) AppFatalError(2, kAppPromptInternal, "zhangup", 178);
  CCPARTICIPANT* local = om->GetLocalParticipant();
  if (local->IsArbitrator()) {
    const int r = om->StartArbitratorTransfer();
    if (r == -1) {
      notify(*om, kOmCodeDisableMain);
    } else if (r == 0 && om->IsConferenceActive() != 0) {
      notify(*om, kOmCodeConferenceEnded);
    }
  } else {
    const bool waitingForRole = om->GetArbitrationState() != 2;
    if (om->IsConferenceActive() != 0) {
      om->ResetConference();
      notify(*om, kOmCodeConferenceEnded);
    }
    if (waitingForRole) notify(*om, kOmCodeEnableMain);
  }
  om->EndRemoteWait();
  return 1;
}

int CObjectManager::HangUp() {
  if (IsConferenceEstablished() == 0) return 0;
  CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(this, new CCHANGUPMESSAGE(this), kIdsCaptionHangUp);
  return OmExecuteMessage(&wait) != 0 ? -1 : 0;
}
